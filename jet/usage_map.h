// A usage map: the set of pages that a table, an index or a long-value column owns (or that has
// free space, or, for the database's map on page 1, that is free). It is stored in a row of a
// data page, in one of two forms:
//   type 0, inline: 1 byte type, 4 bytes first page, then a bitmap of the pages from there;
//   type 1, through map pages: 1 byte type, then 4-byte numbers of usage-map pages (type 0x05),
//     the i-th of which holds, after its 4-byte header, the bitmap of pages from i * (its bits).
// A set bit stands for a page in the set; bits count from the low bit of each byte.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/row_location.h"

namespace drelko::jet {

class Pager;

class UsageMap {
 public:
  enum class Kind : std::uint8_t { kInline = 0, kReference = 1 };

  // Reads the map whose record lies at `record`. Throws JetError naming the page on damage.
  static UsageMap DecodeFrom(Pager& pager, RowLocation record);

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

}  // namespace drelko::jet
