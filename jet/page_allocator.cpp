/*
 * Hands out and takes back pages, and keeps the bits of the database's free-page map and of the
 * other usage maps through the same code. A bit change works on a copy of the map's record;
 * SetBitInMap() reshapes a map that cannot describe the page, then starts again. Allocation and
 * map upkeep call each other: Allocate() clears a bit in the free-page map, and a reference map
 * with an empty slot calls Allocate() for a page of bits. A record read before an allocation may
 * therefore be stale after it. Searches share lowestMaybeFree_, which a rollback makes wrong until
 * Forget() resets it.
 */
#include "jet/page_allocator.h"

#include <algorithm>
#include <limits>
#include <string>

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/jet_format.h"
#include "jet/usage_map.h"

namespace drelko::jet {
namespace {

constexpr auto kInlineType = static_cast<std::uint8_t>(UsageMap::Kind::kInline);
constexpr auto kReferenceType = static_cast<std::uint8_t>(UsageMap::Kind::kReference);
// Inline maps start, and grow, in steps of 32 pages (4 bytes of bits).
constexpr std::uint32_t kMapStep = 32;
constexpr RowLocation kGlobalMap{kGlobalMapPage, 0};
// For a table's map: no page counts as set unless its bit says so.
constexpr std::uint64_t kNothingFree = std::numeric_limits<std::uint64_t>::max();

// In Jet 4, 17 slots of 32,736 pages reach 556,512 pages, while 2 GB in pages of 4,096 bytes is
// 524,288. SetInReference() relies on this: a page number below maxPages has a slot.
static_assert(std::uint64_t{PagesPerMapPage(kJet4Format)} * ReferenceMapSlots(kJet4Format) >=
                  kJet4Format.maxPages,
              "a reference map covers every page of a Jet 4 file");
static_assert(std::uint64_t{PagesPerMapPage(kJet3Format)} * ReferenceMapSlots(kJet3Format) >=
                  kJet3Format.maxPages,
              "a reference map covers every page of a Jet 3 file");

// Rounds up to a whole step and leaves exact multiples alone: 33 gives 64 / 32 * 32 = 64, 32 gives
// 32, and 0 stays 0.
std::uint64_t RoundUp(std::uint64_t pages) {
  return (pages + kMapStep - 1) / kMapStep * kMapStep;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return ByteView(bytes.data(), bytes.size(), 0).U32(at);
}

// `at` is the byte where the bits begin; `bit` counts from the first page the map describes, so
// callers subtract that page first.
bool Bit(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t bit) {
  return MapBit(bytes.data() + at, bit);
}

}  // namespace

std::vector<std::uint8_t> PageAllocator::ReadRecord(RowLocation record) {
  PageRef ref = pager_.Page(record.page);
  DataPage page = DataPage::DecodeFrom(ByteView(ref->data(), ref->size(), record.page), format_);
  if (record.row >= page.row_count() || page.State(record.row) != DataPage::RowState::kLive) {
    ThrowDamaged(record.page,
                 "a usage map names row " + std::to_string(record.row) + ", which is not there");
  }
  ByteView row = page.Row(record.row);
  if (row.size() < kInlineMapHeaderLength) row.Damaged("a usage map row is too short");
  // The caller gets a copy, which stays valid while pages change; an edit to it reaches the
  // database when it is written back.
  std::vector<std::uint8_t> bytes(row.data(), row.data() + row.size());
  if (bytes[0] != kInlineType && bytes[0] != kReferenceType) {
    row.Damaged("usage map of unknown type " + std::to_string(bytes[0]));
  }
  return bytes;
}

// Replace() changes nothing when the row does not fit, so the page can change in place.
bool PageAllocator::TryWriteRecord(RowLocation record, const std::vector<std::uint8_t>& row) {
  return DataPageWriter(pager_.Modify(record.page), record.page, format_).Replace(record.row, row);
}

// For callers with no other shape to fall back on. RewindowInline() uses TryWriteRecord() instead,
// as it can still try another window.
void PageAllocator::WriteRecord(RowLocation record, const std::vector<std::uint8_t>& row) {
  if (!TryWriteRecord(record, row)) {
    throw JetError("the usage map at " + record.ToString() + " has no room to grow");
  }
}

// Adds the page without touching the free-page map, so the caller has to mark it as used or free
// afterwards.
std::uint32_t PageAllocator::Append(std::vector<std::uint8_t>&& contents) {
  if (pager_.page_count() >= format_.maxPages) {
    throw JetError("the database has reached " +
                   std::to_string(std::uint64_t{format_.maxPages} * format_.pageSize >> 30) +
                   " GB (" + std::to_string(format_.maxPages) +
                   " pages), the most a database of its version may hold");
  }
  return pager_.Append(std::move(contents));
}

bool PageAllocator::IsFree(std::uint32_t page) {
  // This test comes first because the map need not reach past the end of the file, and a page it
  // does not describe would otherwise count as in use.
  if (page >= pager_.page_count()) return true;
  std::vector<std::uint8_t> row = ReadRecord(kGlobalMap);
  if (row[0] == kInlineType) {
    std::uint32_t first = InlineMapFirst(row);
    return page >= first && page < InlineMapEnd(row) &&
           Bit(row, kInlineMapHeaderLength, page - first);
  }
  const std::uint32_t pagesPerMapPage = PagesPerMapPage(format_);
  std::size_t at = kReferenceMapHeaderLength + 4 * std::size_t{page / pagesPerMapPage};
  std::uint32_t mapPage = at + 4 <= row.size() ? U32At(row, at) : 0;
  if (mapPage == 0) return false;
  PageRef bits = pager_.Page(mapPage);
  return MapBit(bits->data() + kMapPageHeaderLength, page % pagesPerMapPage);
}

// A data page of a table that still holds rows: Access may leave one marked free (a system
// table's page that its usage map has lost), and its rows must not be overwritten.
bool PageAllocator::HoldsTableRows(std::uint32_t page) {
  PageRef ref = pager_.Page(page);
  if ((*ref)[0] != static_cast<std::uint8_t>(PageType::kData)) return false;
  ByteView view(ref->data(), ref->size(), page);
  std::uint32_t owner = view.U32(format_.dataOwnerOffset);
  // The range is tested before the owner page is read, since Page() throws for a number outside
  // the file and a stale page may hold any number here.
  if (owner < kFirstAllocatable || owner >= pager_.page_count() ||
      (*pager_.Page(owner))[0] != static_cast<std::uint8_t>(PageType::kTableDefinition)) {
    return false;
  }
  // A stale page whose header no longer holds together holds no rows either.
  try {
    DataPage data = DataPage::DecodeFrom(view, format_);
    for (std::uint16_t row = 0; row < data.row_count(); ++row) {
      // A row in any state other than deleted keeps the page from being handed out, not just a
      // live one.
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
    // The search begins at the remembered bound and stops at the end of the file: set bits past
    // the end are no pages yet, and Allocate() appends when nothing is found inside.
    for (std::uint64_t page = std::max<std::uint64_t>(first, lowestMaybeFree_);
         page < std::min<std::uint64_t>(end, count); ++page) {
      if (MapBit(bits, page - first) && !HoldsTableRows(static_cast<std::uint32_t>(page))) {
        return static_cast<std::uint32_t>(page);
      }
    }
    return std::nullopt;
  };
  if (row[0] == kInlineType) {
    if (auto page =
            scan(row.data() + kInlineMapHeaderLength, InlineMapFirst(row), InlineMapEnd(row))) {
      return page;
    }
  } else {
    const std::uint32_t pagesPerMapPage = PagesPerMapPage(format_);
    for (std::size_t at = kReferenceMapHeaderLength, slot = 0; at + 4 <= row.size();
         at += 4, ++slot) {
      std::uint32_t mapPage = U32At(row, at);
      std::uint64_t first = std::uint64_t{pagesPerMapPage} * slot;
      // A slot that ends at or below the bound is passed over without reading its page of bits.
      // With the bound at 40,000 in Jet 4, slot 0 ends at 32,736 and is skipped.
      if (mapPage == 0 || first + pagesPerMapPage <= lowestMaybeFree_) continue;
      PageRef bits = pager_.Page(mapPage);
      if (auto page = scan(bits->data() + kMapPageHeaderLength, first, first + pagesPerMapPage)) {
        return page;
      }
    }
  }
  // After a search without result, the next one looks just at pages added since, until Free()
  // lowers the bound.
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
  // For an appended page this call does more than clear a bit: an inline free-page map that ended
  // at the old end of the file is made to reach the new one.
  MarkGlobal(number, false);
  lowestMaybeFree_ = std::max(lowestMaybeFree_, number + 1);
  return number;
}

void PageAllocator::Place(std::uint32_t page, std::vector<std::uint8_t>&& contents) {
  // Everything is checked before the loop below, so a refused page number does not make the file
  // longer.
  if (page < kFirstAllocatable || page >= format_.maxPages || !IsFree(page)) {
    throw JetError("page " + std::to_string(page) + " is not free");
  }
  // With 2 pages in the file and `page` 5, pages 2, 3 and 4 are appended as zeros and marked free;
  // page 5 is then appended with its contents.
  while (pager_.page_count() < page) {
    MarkGlobal(Append(std::vector<std::uint8_t>(format_.pageSize, 0)), true);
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
  // Wiping the page also removes old rows that would make HoldsTableRows() withhold it from the
  // next search. The file does not get shorter.
  pager_.Write(page, std::vector<std::uint8_t>(format_.pageSize, 0));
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
  const std::uint32_t first = InlineMapFirst(row);
  const std::uint64_t end = InlineMapEnd(row);
  if (page >= first && page < end) {
    // A bit that already has the wanted value ends the call here, so setting it twice is harmless
    // and leaves the record's page unmodified.
    if (Bit(row, kInlineMapHeaderLength, page - first) == on) return;
    SetMapBit(row, kInlineMapHeaderLength, page - first, on);
    WriteRecord(record, row);
    return;
  }
  // Outside the window a page is not in a table's map; in the database's map it is in use, but
  // the window must still reach the end of the file.
  if (!on && !(global && page >= end)) return;
  // Either step leaves a map that can describe `page`, so the call that follows finishes in one of
  // the branches above. Where inline maps do not move, the first test leads straight to the
  // reference form.
  if (!format_.inlineMapsMove || !RewindowInline(record, row, page, global)) {
    ToReference(record, row, global);
  }
  SetBitInMap(record, page, on, global);
}

// Tries a wider window, then a shifted one of the same width. On false the record is unchanged,
// and the caller turns the map into the reference form.
bool PageAllocator::RewindowInline(RowLocation record, const std::vector<std::uint8_t>& row,
                                   std::uint32_t page, bool global) {
  const std::uint32_t first = InlineMapFirst(row);
  const std::uint64_t end = InlineMapEnd(row);
  const std::uint64_t fileEnd = pager_.page_count();
  const std::uint64_t freeFrom = global ? fileEnd : kNothingFree;
  // Wider, as Access grows its maps.
  const std::uint32_t wideFirst = page < first ? page / kMapStep * kMapStep : first;
  // If the free-page map covers pages 0 to 63 and page 64 was just appended, `needed` is 65 and
  // the window grows to 96 pages; bits from page 65 on are set as free.
  std::uint64_t needed = std::max<std::uint64_t>(end, std::uint64_t{page} + 1);
  if (global) needed = std::max(needed, fileEnd);
  const std::uint64_t wideEnd = wideFirst + RoundUp(needed - wideFirst);
  // No row longer than a page is ever tried.
  if ((wideEnd - wideFirst) / 8 < format_.pageSize &&
      TryWriteRecord(record, RewindowedInlineMap(row, wideFirst, wideEnd, freeFrom))) {
    return true;
  }
  // Moved at the same width, when every page that the map lists (a free page inside the file,
  // for the database's map, which must also reach the end of the file) stays inside.
  std::uint64_t low = page;
  std::uint64_t high = global ? std::max<std::uint64_t>(page, fileEnd - 1) : page;
  // The scan stops at `freeFrom`: set bits past the end of the file are made anew for the new
  // window, so they need not hold it in place.
  for (std::uint64_t at = first; at < std::min(end, freeFrom); ++at) {
    if (!Bit(row, kInlineMapHeaderLength, at - first)) continue;
    low = std::min(low, at);
    high = std::max(high, at);
  }
  const std::uint64_t width = end - first;
  // The coarsest alignment that keeps `high` inside wins. For width 64, low 45 and high 107,
  // starts 32 and 40 end at 96 and 104, too early; start 45 ends at 109 and fits. If even low +
  // width does not pass high, no shift can work.
  for (std::uint32_t align : {kMapStep, 8u, 1u}) {
    std::uint64_t start = low / align * align;
    if (start + width > high) {
      return TryWriteRecord(record, RewindowedInlineMap(row, static_cast<std::uint32_t>(start),
                                                        start + width, freeFrom));
    }
  }
  return false;
}

void PageAllocator::ToReference(RowLocation record, const std::vector<std::uint8_t>& inlineRow,
                                bool global) {
  std::vector<std::uint8_t> reference = NewReferenceMapRecord(format_);
  // The new record is written before the bits are carried over, because SetInReference() may
  // allocate, and an allocation for the database's map reads this same record.
  WriteRecord(record, reference);
  const std::uint32_t first = InlineMapFirst(inlineRow);
  // The end is fixed before the loop. Pages of bits appended during it lie past this end, where
  // the old free-page map has set bits; visiting them would mark those pages free while in use.
  const std::uint64_t end =
      global ? std::min<std::uint64_t>(InlineMapEnd(inlineRow), pager_.page_count())
             : InlineMapEnd(inlineRow);
  for (std::uint64_t page = first; page < end; ++page) {
    if (Bit(inlineRow, kInlineMapHeaderLength, page - first)) {
      SetInReference(record, reference, static_cast<std::uint32_t>(page), true, global);
    }
  }
}

// `row` is the caller's copy of the record and is refreshed when a slot is filled, so
// ToReference() can pass it again for the next page.
void PageAllocator::SetInReference(RowLocation record, std::vector<std::uint8_t>& row,
                                   std::uint32_t page, bool on, bool global) {
  const std::uint32_t pagesPerMapPage = PagesPerMapPage(format_);
  const std::size_t slot = page / pagesPerMapPage;
  const std::size_t at = kReferenceMapHeaderLength + 4 * slot;
  // Page 40,000 in Jet 4 falls in slot 1 (40,000 / 32,736) at bit 7,264.
  const std::uint32_t bit = page % pagesPerMapPage;
  if (slot >= ReferenceMapSlots(format_)) {
    if (!on) return;
    throw JetError("page " + std::to_string(page) + " lies beyond what a usage map can hold");
  }
  std::uint32_t mapPage = at + 4 <= row.size() ? U32At(row, at) : 0;
  if (mapPage != 0) {
    {
      PageRef bits = pager_.Page(mapPage);
      // The type is checked before a bit is changed, so a damaged slot cannot lead to a write into
      // a page of another kind.
      if ((*bits)[0] != static_cast<std::uint8_t>(PageType::kUsageMap)) {
        ThrowDamaged(mapPage, "expected a usage map page");
      }
      if (Bit(*bits, kMapPageHeaderLength, bit) == on) return;
    }
    SetMapBit(pager_.Modify(mapPage), kMapPageHeaderLength, bit, on);
    return;
  }
  // A slot without a page of bits lists no page (the database's map: no free page).
  if (!on) return;
  // A blank page is placed first to learn its number; its bits are built afterwards, as the
  // allocation may lengthen the file. If the page of bits becomes page 32,740, the free-page map
  // sets bits from 32,741 on, and the new page stays marked as in use.
  mapPage = Allocate(NewMapPage(format_));
  std::vector<std::uint8_t> bits = NewMapPage(format_);
  if (global) {
    std::uint64_t slotFirst = std::uint64_t{pagesPerMapPage} * slot;
    for (std::uint64_t past = std::max<std::uint64_t>(slotFirst, pager_.page_count());
         past < slotFirst + pagesPerMapPage; ++past) {
      SetMapBit(bits, kMapPageHeaderLength, past - slotFirst, true);
    }
  }
  SetMapBit(bits, kMapPageHeaderLength, bit, true);
  pager_.Write(mapPage, std::move(bits));
  // The allocation may have changed the record: it is read again.
  row = ReadRecord(record);
  // A record may be stored shorter than its full set of slots. It grows just far enough for this
  // one, and the zeros in between mean slots without a page of bits.
  if (row.size() < at + 4) row.resize(at + 4, 0);
  ByteWriter(row, record.page).U32(at, mapPage);
  WriteRecord(record, row);
}

// The map keeps its form: an inline one its window, a reference one its length with zeroed slots.
// The pages it listed are not freed here, just its pages of bits.
void PageAllocator::ClearMap(RowLocation record) {
  std::vector<std::uint8_t> row = ReadRecord(record);
  if (row[0] == kInlineType) {
    std::fill(row.begin() + kInlineMapHeaderLength, row.end(), 0);
  } else {
    for (std::size_t at = kReferenceMapHeaderLength; at + 4 <= row.size(); at += 4) {
      if (std::uint32_t mapPage = U32At(row, at)) Free(mapPage);
      ByteWriter(row, record.page).U32(at, 0);
    }
  }
  WriteRecord(record, row);
}

}  // namespace drelko::jet
