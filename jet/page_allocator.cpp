#include "jet/page_allocator.h"

#include <algorithm>
#include <limits>
#include <string>

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

constexpr std::uint8_t kInlineType = 0;
constexpr std::uint8_t kReferenceType = 1;
// Inline map row: type (1), first page (4), bits.
constexpr std::size_t kInlineFirstPageOffset = 1;
constexpr std::size_t kInlineHeaderLength = 5;
// A new inline map has 64 bytes of bits (512 pages), the size of every map in a new database.
constexpr std::size_t kNewMapBytes = 64;
// Inline maps start, and grow, in steps of 32 pages (4 bytes of bits).
constexpr std::uint32_t kMapStep = 32;
// A map through map pages: type (1), then 17 slots of 4 bytes, the length of a new inline row.
constexpr std::size_t kReferenceSlots = 17;
// A map page: type 0x05, 1, two unused bytes, then bits.
constexpr std::size_t kMapPageHeaderLength = 4;
constexpr std::uint32_t kPagesPerMapPage = 8 * (kPageSize - kMapPageHeaderLength);
constexpr RowLocation kGlobalMap{kGlobalMapPage, 0};
// For a table's map: no page counts as set unless its bit says so.
constexpr std::uint64_t kNothingFree = std::numeric_limits<std::uint64_t>::max();

static_assert(std::uint64_t{kPagesPerMapPage} * kReferenceSlots >= PageAllocator::kMaxPages,
              "a reference map covers every page of a Jet 4 file");

std::uint64_t RoundUp(std::uint64_t pages) {
  return (pages + kMapStep - 1) / kMapStep * kMapStep;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

bool Bit(const std::uint8_t* bits, std::uint64_t bit) {
  return bits[bit / 8] >> (bit % 8) & 1;
}

bool Bit(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t bit) {
  return Bit(bytes.data() + at, bit);
}

void SetBit(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t bit, bool on) {
  auto mask = static_cast<std::uint8_t>(1u << (bit % 8));
  if (on) {
    bytes[at + bit / 8] |= mask;
  } else {
    bytes[at + bit / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

// The first page and one past the last page an inline row describes.
std::uint32_t InlineFirst(const std::vector<std::uint8_t>& row) {
  return U32At(row, kInlineFirstPageOffset);
}
std::uint64_t InlineEnd(const std::vector<std::uint8_t>& row) {
  return InlineFirst(row) + 8ull * (row.size() - kInlineHeaderLength);
}

// The inline row that describes the pages [first, end) (a multiple of 8 pages): the pages set in
// `row` that lie inside, and each page new to the window that lies at or past `freeFrom`.
std::vector<std::uint8_t> Rewindowed(const std::vector<std::uint8_t>& row, std::uint32_t first,
                                     std::uint64_t end, std::uint64_t freeFrom) {
  std::vector<std::uint8_t> out(kInlineHeaderLength + (end - first) / 8, 0);
  out[0] = kInlineType;
  ByteWriter(out, 0).U32(kInlineFirstPageOffset, first);
  const std::uint32_t oldFirst = InlineFirst(row);
  const std::uint64_t oldEnd = InlineEnd(row);
  for (std::uint64_t page = first; page < end; ++page) {
    bool inOld = page >= oldFirst && page < oldEnd;
    if (inOld ? Bit(row, kInlineHeaderLength, page - oldFirst) : page >= freeFrom) {
      SetBit(out, kInlineHeaderLength, page - first, true);
    }
  }
  return out;
}

std::vector<std::uint8_t> NewMapPage() {
  std::vector<std::uint8_t> page(kPageSize, 0);
  page[0] = static_cast<std::uint8_t>(PageType::kUsageMap);
  page[1] = 1;
  return page;
}

}  // namespace

std::vector<std::uint8_t> PageAllocator::NewMapRecord(std::uint32_t firstPage) {
  std::vector<std::uint8_t> row(kInlineHeaderLength + kNewMapBytes, 0);
  ByteWriter(row, 0).U32(kInlineFirstPageOffset, firstPage / kMapStep * kMapStep);
  return row;
}

std::vector<std::uint8_t> PageAllocator::ReadRecord(RowLocation record) {
  PageRef ref = pager_.Page(record.page);
  DataPage page = DataPage::DecodeFrom(ByteView(ref->data(), ref->size(), record.page));
  if (record.row >= page.row_count() || page.State(record.row) != DataPage::RowState::kLive) {
    ThrowDamaged(record.page,
                 "a usage map names row " + std::to_string(record.row) + ", which is not there");
  }
  ByteView row = page.Row(record.row);
  if (row.size() < kInlineHeaderLength) row.Damaged("a usage map row is too short");
  std::vector<std::uint8_t> bytes(row.data(), row.data() + row.size());
  if (bytes[0] != kInlineType && bytes[0] != kReferenceType) {
    row.Damaged("usage map of unknown type " + std::to_string(bytes[0]));
  }
  return bytes;
}

bool PageAllocator::TryWriteRecord(RowLocation record, const std::vector<std::uint8_t>& row) {
  std::vector<std::uint8_t> page = pager_.CopyOfPage(record.page);
  if (!DataPageWriter(page, record.page).Replace(record.row, row)) return false;
  pager_.Write(record.page, std::move(page));
  return true;
}

void PageAllocator::WriteRecord(RowLocation record, const std::vector<std::uint8_t>& row) {
  if (!TryWriteRecord(record, row)) {
    throw JetError("the usage map at " + record.ToString() + " has no room to grow");
  }
}

std::uint32_t PageAllocator::Append(std::vector<std::uint8_t>&& contents) {
  if (pager_.page_count() >= kMaxPages) {
    throw JetError("the database has reached 2 GB (" + std::to_string(kMaxPages) +
                   " pages), the most an Access 2000 database may hold");
  }
  return pager_.Append(std::move(contents));
}

bool PageAllocator::IsFree(std::uint32_t page) {
  if (page >= pager_.page_count()) return true;
  std::vector<std::uint8_t> row = ReadRecord(kGlobalMap);
  if (row[0] == kInlineType) {
    std::uint32_t first = InlineFirst(row);
    return page >= first && page < InlineEnd(row) && Bit(row, kInlineHeaderLength, page - first);
  }
  std::size_t at = 1 + 4 * std::size_t{page / kPagesPerMapPage};
  std::uint32_t mapPage = at + 4 <= row.size() ? U32At(row, at) : 0;
  if (mapPage == 0) return false;
  PageRef bits = pager_.Page(mapPage);
  return Bit(bits->data() + kMapPageHeaderLength, page % kPagesPerMapPage);
}

// A data page of a table that still holds rows: Access may leave one marked free (a system
// table's page that its usage map has lost), and its rows must not be overwritten.
bool PageAllocator::HoldsTableRows(std::uint32_t page) {
  PageRef ref = pager_.Page(page);
  if ((*ref)[0] != static_cast<std::uint8_t>(PageType::kData)) return false;
  ByteView view(ref->data(), ref->size(), page);
  std::uint32_t owner = view.U32(kDataOwnerOffset);
  if (owner < kFirstAllocatable || owner >= pager_.page_count() ||
      (*pager_.Page(owner))[0] != static_cast<std::uint8_t>(PageType::kTableDefinition)) {
    return false;
  }
  // A stale page whose header no longer holds together holds no rows either.
  try {
    DataPage data = DataPage::DecodeFrom(view);
    for (std::uint16_t row = 0; row < data.row_count(); ++row) {
      if (data.State(row) != DataPage::RowState::kDeleted) return true;
    }
  } catch (const JetError&) {
  }
  return false;
}

std::optional<std::uint32_t> PageAllocator::LowestFree() {
  const std::uint32_t count = pager_.page_count();
  std::vector<std::uint8_t> row = ReadRecord(kGlobalMap);
  // Each free page of the bits `bits`, which describe the pages from `first` to `end`.
  auto scan = [&](const std::uint8_t* bits, std::uint64_t first,
                  std::uint64_t end) -> std::optional<std::uint32_t> {
    for (std::uint64_t page = std::max<std::uint64_t>(first, lowestMaybeFree_);
         page < std::min<std::uint64_t>(end, count); ++page) {
      if (Bit(bits, page - first) && !HoldsTableRows(static_cast<std::uint32_t>(page))) {
        return static_cast<std::uint32_t>(page);
      }
    }
    return std::nullopt;
  };
  if (row[0] == kInlineType) {
    if (auto page = scan(row.data() + kInlineHeaderLength, InlineFirst(row), InlineEnd(row))) {
      return page;
    }
  } else {
    for (std::size_t at = 1, slot = 0; at + 4 <= row.size(); at += 4, ++slot) {
      std::uint32_t mapPage = U32At(row, at);
      std::uint64_t first = std::uint64_t{kPagesPerMapPage} * slot;
      if (mapPage == 0 || first + kPagesPerMapPage <= lowestMaybeFree_) continue;
      PageRef bits = pager_.Page(mapPage);
      if (auto page = scan(bits->data() + kMapPageHeaderLength, first, first + kPagesPerMapPage)) {
        return page;
      }
    }
  }
  lowestMaybeFree_ = std::max(lowestMaybeFree_, count);
  return std::nullopt;
}

void PageAllocator::MarkGlobal(std::uint32_t page, bool isFree) {
  SetBitInMap(kGlobalMap, page, isFree, true);
}

std::uint32_t PageAllocator::Allocate(std::vector<std::uint8_t>&& contents) {
  std::uint32_t number = 0;
  if (std::optional<std::uint32_t> free = LowestFree()) {
    number = *free;
    pager_.Write(number, std::move(contents));
  } else {
    number = Append(std::move(contents));
  }
  MarkGlobal(number, false);
  lowestMaybeFree_ = std::max(lowestMaybeFree_, number + 1);
  return number;
}

void PageAllocator::Place(std::uint32_t page, std::vector<std::uint8_t>&& contents) {
  if (page < kFirstAllocatable || page >= kMaxPages || !IsFree(page)) {
    throw JetError("page " + std::to_string(page) + " is not free");
  }
  while (pager_.page_count() < page) {
    MarkGlobal(Append(std::vector<std::uint8_t>(kPageSize, 0)), true);
  }
  if (page < pager_.page_count()) {
    pager_.Write(page, std::move(contents));
  } else {
    Append(std::move(contents));
  }
  MarkGlobal(page, false);
}

void PageAllocator::Free(std::uint32_t page) {
  if (page < kFirstAllocatable || page >= pager_.page_count()) {
    throw JetError("page " + std::to_string(page) + " cannot be given back");
  }
  pager_.Write(page, std::vector<std::uint8_t>(kPageSize, 0));
  MarkGlobal(page, true);
  lowestMaybeFree_ = std::min(lowestMaybeFree_, page);
}

void PageAllocator::SetInMap(RowLocation record, std::uint32_t page, bool on) {
  SetBitInMap(record, page, on, false);
}

void PageAllocator::SetBitInMap(RowLocation record, std::uint32_t page, bool on, bool global) {
  std::vector<std::uint8_t> row = ReadRecord(record);
  if (row[0] == kReferenceType) {
    SetInReference(record, row, page, on, global);
    return;
  }
  const std::uint32_t first = InlineFirst(row);
  const std::uint64_t end = InlineEnd(row);
  if (page >= first && page < end) {
    if (Bit(row, kInlineHeaderLength, page - first) == on) return;
    SetBit(row, kInlineHeaderLength, page - first, on);
    WriteRecord(record, row);
    return;
  }
  // Outside the window a page is not in a table's map; in the database's map it is in use, but
  // the window must still reach the end of the file.
  if (!on && !(global && page >= end)) return;
  if (!RewindowInline(record, row, page, global)) ToReference(record, row, global);
  SetBitInMap(record, page, on, global);
}

bool PageAllocator::RewindowInline(RowLocation record, const std::vector<std::uint8_t>& row,
                                   std::uint32_t page, bool global) {
  const std::uint32_t first = InlineFirst(row);
  const std::uint64_t end = InlineEnd(row);
  const std::uint64_t fileEnd = pager_.page_count();
  const std::uint64_t freeFrom = global ? fileEnd : kNothingFree;
  // Wider, as Access grows its maps.
  const std::uint32_t wideFirst = page < first ? page / kMapStep * kMapStep : first;
  std::uint64_t needed = std::max<std::uint64_t>(end, std::uint64_t{page} + 1);
  if (global) needed = std::max(needed, fileEnd);
  const std::uint64_t wideEnd = wideFirst + RoundUp(needed - wideFirst);
  // No row longer than a page is ever tried.
  if ((wideEnd - wideFirst) / 8 < kPageSize &&
      TryWriteRecord(record, Rewindowed(row, wideFirst, wideEnd, freeFrom))) {
    return true;
  }
  // Moved at the same width, when every page that the map lists (a free page inside the file,
  // for the database's map, which must also reach the end of the file) stays inside.
  std::uint64_t low = page;
  std::uint64_t high = global ? std::max<std::uint64_t>(page, fileEnd - 1) : page;
  for (std::uint64_t at = first; at < std::min(end, freeFrom); ++at) {
    if (!Bit(row, kInlineHeaderLength, at - first)) continue;
    low = std::min(low, at);
    high = std::max(high, at);
  }
  const std::uint64_t width = end - first;
  for (std::uint32_t align : {kMapStep, 8u, 1u}) {
    std::uint64_t start = low / align * align;
    if (start + width > high) {
      return TryWriteRecord(
          record, Rewindowed(row, static_cast<std::uint32_t>(start), start + width, freeFrom));
    }
  }
  return false;
}

void PageAllocator::ToReference(RowLocation record, const std::vector<std::uint8_t>& inlineRow,
                                bool global) {
  std::vector<std::uint8_t> reference(1 + 4 * kReferenceSlots, 0);
  reference[0] = kReferenceType;
  WriteRecord(record, reference);
  const std::uint32_t first = InlineFirst(inlineRow);
  const std::uint64_t end = global
                                ? std::min<std::uint64_t>(InlineEnd(inlineRow), pager_.page_count())
                                : InlineEnd(inlineRow);
  for (std::uint64_t page = first; page < end; ++page) {
    if (Bit(inlineRow, kInlineHeaderLength, page - first)) {
      SetInReference(record, reference, static_cast<std::uint32_t>(page), true, global);
    }
  }
}

void PageAllocator::SetInReference(RowLocation record, std::vector<std::uint8_t>& row,
                                   std::uint32_t page, bool on, bool global) {
  const std::size_t slot = page / kPagesPerMapPage;
  const std::size_t at = 1 + 4 * slot;
  const std::uint32_t bit = page % kPagesPerMapPage;
  if (slot >= kReferenceSlots) {
    if (!on) return;
    throw JetError("page " + std::to_string(page) + " lies beyond what a usage map can hold");
  }
  std::uint32_t mapPage = at + 4 <= row.size() ? U32At(row, at) : 0;
  if (mapPage != 0) {
    std::vector<std::uint8_t> bits = pager_.CopyOfPage(mapPage);
    if (bits[0] != static_cast<std::uint8_t>(PageType::kUsageMap)) {
      ThrowDamaged(mapPage, "expected a usage map page");
    }
    if (Bit(bits, kMapPageHeaderLength, bit) == on) return;
    SetBit(bits, kMapPageHeaderLength, bit, on);
    pager_.Write(mapPage, std::move(bits));
    return;
  }
  // A slot without a page of bits lists no page (the database's map: no free page).
  if (!on) return;
  mapPage = Allocate(NewMapPage());
  std::vector<std::uint8_t> bits = NewMapPage();
  if (global) {
    std::uint64_t slotFirst = std::uint64_t{kPagesPerMapPage} * slot;
    for (std::uint64_t past = std::max<std::uint64_t>(slotFirst, pager_.page_count());
         past < slotFirst + kPagesPerMapPage; ++past) {
      SetBit(bits, kMapPageHeaderLength, past - slotFirst, true);
    }
  }
  SetBit(bits, kMapPageHeaderLength, bit, true);
  pager_.Write(mapPage, std::move(bits));
  // The allocation may have changed the record: it is read again.
  row = ReadRecord(record);
  if (row.size() < at + 4) row.resize(at + 4, 0);
  ByteWriter(row, record.page).U32(at, mapPage);
  WriteRecord(record, row);
}

void PageAllocator::ClearMap(RowLocation record) {
  std::vector<std::uint8_t> row = ReadRecord(record);
  if (row[0] == kInlineType) {
    std::fill(row.begin() + kInlineHeaderLength, row.end(), 0);
  } else {
    for (std::size_t at = 1; at + 4 <= row.size(); at += 4) {
      if (std::uint32_t mapPage = U32At(row, at)) Free(mapPage);
      ByteWriter(row, record.page).U32(at, 0);
    }
  }
  WriteRecord(record, row);
}

}  // namespace drelko::jet
