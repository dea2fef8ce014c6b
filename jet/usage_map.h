// A usage map: the set of pages that a table, an index or a long-value column owns (or that has
// free space, or, for the database's map on page 1, that is free). It is stored in a row of a
// data page, in one of two forms:
//   type 0, inline: 1 byte type, 4 bytes first page, then a bitmap of the pages from there;
//   type 1, through map pages: 1 byte type, then 4-byte numbers of usage-map pages (type 0x05),
//     the i-th of which holds, after its 4-byte header, the bitmap of pages from i * (its bits).
// A set bit stands for a page in the set; bits count from the low bit of each byte. A new
// inline map has the format's bitmap length, and a reference map as many slots as fit a record
// of the same length. UsageMap decodes a map; the functions after it encode records and pages
// of bits, which PageAllocator changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/jet_format.h"
#include "jet/row_location.h"

namespace drelko::jet {

class Pager;

// An inline record: type (1), first page (4), bits. A reference record: type (1), then a 4-byte
// page number per slot. A map page: type 0x05, 1, two unused bytes, then bits.
inline constexpr std::size_t kInlineMapFirstPageOffset = 1;
inline constexpr std::size_t kInlineMapHeaderLength = 5;
inline constexpr std::size_t kReferenceMapHeaderLength = 1;
inline constexpr std::size_t kMapPageHeaderLength = 4;

class UsageMap {
 public:
  enum class Kind : std::uint8_t { kInline = 0, kReference = 1 };

  // Reads the map whose record lies at `record` in a file laid out by `format`. Throws JetError
  // naming the page on damage.
  static UsageMap DecodeFrom(Pager& pager, RowLocation record, const JetFormat& format);

  Kind kind() const { return kind_; }
  RowLocation record() const { return record_; }
  // The map pages of a reference map, in map order (0 where a slot is empty).
  const std::vector<std::uint32_t>& map_pages() const { return mapPages_; }
  // The pages in the set, ascending. Pages past the end of the file are left out, except that
  // `beyond_file()` counts them.
  const std::vector<std::uint32_t>& pages() const { return pages_; }
  std::size_t beyond_file() const { return beyondFile_; }
  // The first and one past the last page the map can describe.
  std::uint32_t first_page() const { return firstPage_; }
  std::uint64_t end_page() const { return endPage_; }

  bool Contains(std::uint32_t page) const;

 private:
  void AddBits(const std::uint8_t* bits, std::size_t count, std::uint32_t first,
               std::uint32_t pageCount);

  Kind kind_ = Kind::kInline;
  RowLocation record_;
  std::vector<std::uint32_t> mapPages_;
  std::vector<std::uint32_t> pages_;
  std::size_t beyondFile_ = 0;
  std::uint32_t firstPage_ = 0;
  std::uint64_t endPage_ = 0;
};

// How many pages one map page describes, and how many map pages a reference record names.
constexpr std::uint32_t PagesPerMapPage(const JetFormat& format) {
  return 8 * (format.pageSize - static_cast<std::uint32_t>(kMapPageHeaderLength));
}
constexpr std::size_t ReferenceMapSlots(const JetFormat& format) {
  return (kInlineMapHeaderLength + format.usageMapBitmapLength - kReferenceMapHeaderLength) / 4;
}

// The record of a new, empty inline map whose bits start at `firstPage` (rounded down to a
// multiple of `step` pages; at page 0 in a format whose inline maps do not move), with the
// format's bitmap length.
std::vector<std::uint8_t> NewInlineMapRecord(std::uint32_t firstPage, const JetFormat& format,
                                             std::uint32_t step = 32);
// The record of a reference map without map pages.
std::vector<std::uint8_t> NewReferenceMapRecord(const JetFormat& format);
// A map page without bits set.
std::vector<std::uint8_t> NewMapPage(const JetFormat& format);

// The first page and one past the last page an inline record describes.
std::uint32_t InlineMapFirst(const std::vector<std::uint8_t>& record);
std::uint64_t InlineMapEnd(const std::vector<std::uint8_t>& record);
// The inline record that describes the pages [first, end) (a multiple of 8 pages): the pages set
// in `record` that lie inside, and each page new to the window that lies at or past `setFrom`.
std::vector<std::uint8_t> RewindowedInlineMap(const std::vector<std::uint8_t>& record,
                                              std::uint32_t first, std::uint64_t end,
                                              std::uint64_t setFrom);

// The bit of `page` in bits that start at `bits`, and its change in bytes from `at`.
inline bool MapBit(const std::uint8_t* bits, std::uint64_t page) {
  return bits[page / 8] >> (page % 8) & 1;
}
void SetMapBit(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t page, bool on);

}  // namespace drelko::jet
