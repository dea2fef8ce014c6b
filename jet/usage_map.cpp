/*
 * Turns usage-map records into ascending page lists and builds the bytes of new or moved maps.
 * DecodeFrom reads a record's type byte and feeds the bitmaps, from the record itself or from the
 * map pages it names, to AddBits, which gathers the page numbers that Contains searches. The
 * functions after these work on plain byte vectors without a Pager, so storing what they return is
 * up to the caller.
 */
#include "jet/usage_map.h"

#include <algorithm>

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/pager/pager.h"

namespace drelko::jet {

UsageMap UsageMap::DecodeFrom(Pager& pager, RowLocation record, const JetFormat& format) {
  UsageMap map;
  map.record_ = record;
  PageRef ref = pager.Page(record.page);
  DataPage page = DataPage::DecodeFrom(ByteView(ref->data(), ref->size(), record.page), format);
  ByteView row = page.Row(record.row);
  std::uint8_t kind = row.U8(0);
  std::uint32_t pageCount = pager.page_count();
  if (kind == static_cast<std::uint8_t>(Kind::kInline)) {
    map.kind_ = Kind::kInline;
    ByteView bits = row.From(kInlineMapHeaderLength);
    map.firstPage_ = row.U32(kInlineMapFirstPageOffset);
    // This branch can return without sorting: one bitmap is walked from its low pages to its high
    // ones.
    map.AddBits(bits.data(), bits.size(), map.firstPage_, pageCount);
    map.endPage_ = map.firstPage_ + 8ull * bits.size();
    return map;
  }
  if (kind != static_cast<std::uint8_t>(Kind::kReference)) {
    row.Damaged("usage map at row " + std::to_string(record.row) + " has unknown type " +
                std::to_string(kind));
  }
  map.kind_ = Kind::kReference;
  const std::uint64_t pagesPerMapPage = PagesPerMapPage(format);
  for (std::size_t at = kReferenceMapHeaderLength; at + 4 <= row.size(); at += 4) {
    std::uint32_t mapPage = row.U32(at);
    map.mapPages_.push_back(mapPage);
    // An empty slot still takes up its range, so the slots after it keep theirs and end_page()
    // counts it. With 4096-byte pages a map page describes 8 * 4092 = 32736 pages, and slot 2
    // starts at page 65472.
    std::uint64_t first = pagesPerMapPage * (map.mapPages_.size() - 1);
    map.endPage_ = first + pagesPerMapPage;
    if (mapPage == 0) continue;
    PageRef bitsRef = pager.Page(mapPage);
    ByteView bits(bitsRef->data(), bitsRef->size(), mapPage);
    if (bits.U8(0) != static_cast<std::uint8_t>(PageType::kUsageMap)) {
      bits.Damaged("expected a usage map page, found page type " + std::to_string(bits.U8(0)));
    }
    // A map page whose range starts past the end of the file has its type checked but adds
    // nothing, not even to beyond_file(). The test also keeps the cast of `first` to 32 bits
    // lossless.
    if (first >= pageCount) continue;
    ByteView body = bits.From(kMapPageHeaderLength);
    map.AddBits(body.data(), body.size(), static_cast<std::uint32_t>(first), pageCount);
  }
  std::sort(map.pages_.begin(), map.pages_.end());
  map.pages_.erase(std::unique(map.pages_.begin(), map.pages_.end()), map.pages_.end());
  return map;
}

void UsageMap::AddBits(const std::uint8_t* bits, std::size_t count, std::uint32_t first,
                       std::uint32_t pageCount) {
  for (std::size_t byte = 0; byte < count; ++byte) {
    if (bits[byte] == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(bits[byte] >> bit & 1)) continue;
      // The sum is made in 64 bits, so a first page near the 32-bit limit cannot wrap round to a
      // low page. With `first` 64, bit 2 of byte 1 is page 64 + 8 + 2 = 74.
      std::uint64_t page = first + 8ull * byte + static_cast<unsigned>(bit);
      if (page < pageCount) {
        pages_.push_back(static_cast<std::uint32_t>(page));
      } else {
        ++beyondFile_;
      }
    }
  }
}

bool UsageMap::Contains(std::uint32_t page) const {
  return std::binary_search(pages_.begin(), pages_.end(), page);
}

std::vector<std::uint8_t> NewInlineMapRecord(std::uint32_t firstPage, const JetFormat& format,
                                             std::uint32_t step) {
  std::vector<std::uint8_t> record(kInlineMapHeaderLength + format.usageMapBitmapLength, 0);
  record[0] = static_cast<std::uint8_t>(UsageMap::Kind::kInline);
  // Access 97 starts every map at page 0, wherever its record lies.
  const std::uint32_t first = format.inlineMapsMove ? firstPage / step * step : 0;
  ByteWriter(record, 0).U32(kInlineMapFirstPageOffset, first);
  return record;
}

// With a bitmap length of 64 there are (5 + 64 - 1) / 4 = 17 slots, and the record is 1 + 68 = 69
// bytes long, just like an inline one.
std::vector<std::uint8_t> NewReferenceMapRecord(const JetFormat& format) {
  std::vector<std::uint8_t> record(kReferenceMapHeaderLength + 4 * ReferenceMapSlots(format), 0);
  record[0] = static_cast<std::uint8_t>(UsageMap::Kind::kReference);
  return record;
}

std::vector<std::uint8_t> NewMapPage(const JetFormat& format) {
  std::vector<std::uint8_t> page(format.pageSize, 0);
  page[0] = static_cast<std::uint8_t>(PageType::kUsageMap);
  page[1] = 1;
  return page;
}

std::uint32_t InlineMapFirst(const std::vector<std::uint8_t>& record) {
  return ByteView(record.data(), record.size(), 0).U32(kInlineMapFirstPageOffset);
}

std::uint64_t InlineMapEnd(const std::vector<std::uint8_t>& record) {
  return InlineMapFirst(record) + 8ull * (record.size() - kInlineMapHeaderLength);
}

// Moving the window [0, 512) to [64, 576) with `setFrom` 512 copies old bytes 8 to 63 into new
// bytes 0 to 55 and fills the last eight with 0xFF.
std::vector<std::uint8_t> RewindowedInlineMap(const std::vector<std::uint8_t>& record,
                                              std::uint32_t first, std::uint64_t end,
                                              std::uint64_t setFrom) {
  std::vector<std::uint8_t> out(kInlineMapHeaderLength + (end - first) / 8, 0);
  out[0] = static_cast<std::uint8_t>(UsageMap::Kind::kInline);
  ByteWriter(out, 0).U32(kInlineMapFirstPageOffset, first);
  const std::uint32_t oldFirst = InlineMapFirst(record);
  const std::uint64_t oldEnd = InlineMapEnd(record);
  const std::uint8_t* oldBits = record.data() + kInlineMapHeaderLength;
  auto bit = [&](std::uint64_t page) {
    // Inside the old window the old bit decides, even at or past `setFrom`.
    return page >= oldFirst && page < oldEnd ? MapBit(oldBits, page - oldFirst) : page >= setFrom;
  };
  // Maps move in steps of whole bytes almost always: a byte of eight pages that lies wholly in
  // the old window at a byte boundary, or wholly outside it, is made at once.
  for (std::size_t byte = 0; byte < (end - first) / 8; ++byte) {
    const std::uint64_t page = first + 8 * byte;
    std::uint8_t& bits = out[kInlineMapHeaderLength + byte];
    const bool outside = page >= oldEnd || page + 8 <= oldFirst;
    if (page >= oldFirst && page + 8 <= oldEnd && (page - oldFirst) % 8 == 0) {
      bits = oldBits[(page - oldFirst) / 8];
    } else if (outside && (page >= setFrom || page + 8 <= setFrom)) {
      bits = page >= setFrom ? 0xFF : 0x00;
    } else {
      // A byte cut by an edge of the old window or by `setFrom` is built bit by bit on the zero it
      // starts with: for page 512 outside the window and `setFrom` 516 it becomes 0xF0.
      for (unsigned k = 0; k < 8; ++k) bits |= static_cast<std::uint8_t>(bit(page + k) << k);
    }
  }
  return out;
}

// `page` counts from the first page of the bitmap, not of the file: page 10 is bit 2 of byte `at`
// + 1. The vector must already reach that byte.
void SetMapBit(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t page, bool on) {
  auto mask = static_cast<std::uint8_t>(1u << (page % 8));
  if (on) {
    bytes[at + page / 8] |= mask;
  } else {
    bytes[at + page / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

}  // namespace drelko::jet
