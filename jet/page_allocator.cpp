#include "jet/page_allocator.h"

#include <algorithm>
#include <string>

#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

constexpr std::uint8_t kInlineType = 0;
constexpr std::uint8_t kReferenceType = 1;
// Inline map row: type (1), first page (4), bits.
constexpr std::size_t kInlineHeaderLength = 5;
// A new inline map has 64 bytes of bits (512 pages), the size of every map in a new database.
constexpr std::size_t kNewMapBytes = 64;
// Inline maps start, and grow, in steps of 32 pages (4 bytes of bits).
constexpr std::uint32_t kMapStep = 32;
// A map through map pages: type (1), then 17 slots of 4 bytes, the length of a new inline row.
constexpr std::size_t kReferenceSlots = 17;
constexpr std::size_t kMapPageHeaderLength = 4;
constexpr std::uint32_t kPagesPerMapPage = 8 * (kPageSize - kMapPageHeaderLength);
constexpr RowLocation kGlobalMap{kGlobalMapPage, 0};

std::uint32_t RoundUp(std::uint64_t page) {
  return static_cast<std::uint32_t>((page + kMapStep - 1) / kMapStep * kMapStep);
}

std::uint32_t U32At(const std::vector<std::uint8_t>& bytes, std::size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

bool Bit(const std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t bit) {
  return bytes[at + bit / 8] >> (bit % 8) & 1;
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
  return U32At(row, 1);
}
std::uint64_t InlineEnd(const std::vector<std::uint8_t>& row) {
  return InlineFirst(row) + 8ull * (row.size() - kInlineHeaderLength);
}

// The inline row that describes the pages [first, end), with the pages set in `row`.
std::vector<std::uint8_t> Regrown(const std::vector<std::uint8_t>& row, std::uint32_t first,
                                  std::uint32_t end) {
  std::vector<std::uint8_t> grown(kInlineHeaderLength + (end - first) / 8, 0);
  PutU32(grown, 1, first);
  std::uint32_t oldFirst = InlineFirst(row);
  std::uint64_t oldEnd = InlineEnd(row);
  for (std::uint64_t page = oldFirst; page < oldEnd; ++page) {
    if (Bit(row, kInlineHeaderLength, page - oldFirst)) {
      SetBit(grown, kInlineHeaderLength, page - first, true);
    }
  }
  return grown;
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
  PutU32(row, 1, firstPage / kMapStep * kMapStep);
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
  return std::vector<std::uint8_t>(row.data(), row.data() + row.size());
}

void PageAllocator::WriteRecord(RowLocation record, const std::vector<std::uint8_t>& row) {
  std::vector<std::uint8_t> page(*pager_.Page(record.page));
  if (!DataPageWriter(page, record.page).Replace(record.row, row)) {
    throw JetError("the usage map at " + record.ToString() + " has no room to grow");
  }
  pager_.Write(record.page, std::move(page));
}

void PageAllocator::MarkGlobal(std::uint32_t page, bool isFree) {
  std::vector<std::uint8_t> row = ReadRecord(kGlobalMap);
  if (row[0] != kInlineType || InlineFirst(row) != 0) {
    throw JetError("the database keeps its free pages in a form this program does not write");
  }
  std::uint64_t end = InlineEnd(row);
  if (page >= end) {
    std::uint32_t newEnd = RoundUp(std::uint64_t{page} + 1);
    std::vector<std::uint8_t> grown = Regrown(row, 0, newEnd);
    for (std::uint64_t past = end; past < newEnd; ++past) {
      SetBit(grown, kInlineHeaderLength, past, past >= pager_.page_count());
    }
    row = std::move(grown);
  }
  SetBit(row, kInlineHeaderLength, page, isFree);
  try {
    WriteRecord(kGlobalMap, row);
  } catch (const JetError&) {
    throw JetError("the database has grown past the " + std::to_string(end) +
                   " pages that this program can keep track of");
  }
}

std::uint32_t PageAllocator::Allocate(std::vector<std::uint8_t>&& contents) {
  std::vector<std::uint8_t> row = ReadRecord(kGlobalMap);
  std::uint64_t limit = std::min<std::uint64_t>(InlineEnd(row), pager_.page_count());
  if (row[0] == kInlineType && InlineFirst(row) == 0) {
    for (std::uint64_t page = lowestMaybeFree_; page < limit; ++page) {
      if (!Bit(row, kInlineHeaderLength, page)) continue;
      auto number = static_cast<std::uint32_t>(page);
      pager_.Write(number, std::move(contents));
      MarkGlobal(number, false);
      lowestMaybeFree_ = number + 1;
      return number;
    }
  }
  std::uint32_t number = pager_.Append(std::move(contents));
  MarkGlobal(number, false);
  lowestMaybeFree_ = number + 1;
  return number;
}

void PageAllocator::Place(std::uint32_t page, std::vector<std::uint8_t>&& contents) {
  std::vector<std::uint8_t> row = ReadRecord(kGlobalMap);
  bool isFree = page >= InlineEnd(row) || Bit(row, kInlineHeaderLength, page);
  if (page < kFirstAllocatable || !isFree) {
    throw JetError("page " + std::to_string(page) + " is not free");
  }
  while (pager_.page_count() <= page) pager_.Append(std::vector<std::uint8_t>(kPageSize, 0));
  pager_.Write(page, std::move(contents));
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
  std::vector<std::uint8_t> row = ReadRecord(record);
  if (row[0] == kReferenceType) {
    SetInReference(record, row, page, on);
    return;
  }
  if (row[0] != kInlineType) {
    ThrowDamaged(record.page, "usage map of unknown type " + std::to_string(row[0]));
  }
  std::uint32_t first = InlineFirst(row);
  std::uint64_t end = InlineEnd(row);
  if (page >= first && page < end) {
    if (Bit(row, kInlineHeaderLength, page - first) == on) return;
    SetBit(row, kInlineHeaderLength, page - first, on);
    WriteRecord(record, row);
    return;
  }
  if (!on) return;
  std::uint32_t newFirst = std::min(first, page / kMapStep * kMapStep);
  std::uint32_t newEnd = std::max(RoundUp(end), RoundUp(std::uint64_t{page} + 1));
  std::vector<std::uint8_t> grown = Regrown(row, newFirst, newEnd);
  SetBit(grown, kInlineHeaderLength, page - newFirst, true);
  std::vector<std::uint8_t> mapPage(*pager_.Page(record.page));
  if (DataPageWriter(mapPage, record.page).Replace(record.row, grown)) {
    pager_.Write(record.page, std::move(mapPage));
    return;
  }
  ToReference(record, row);
  SetInMap(record, page, true);
}

void PageAllocator::ToReference(RowLocation record, const std::vector<std::uint8_t>& inlineRow) {
  std::vector<std::uint8_t> reference(1 + 4 * kReferenceSlots, 0);
  reference[0] = kReferenceType;
  WriteRecord(record, reference);
  std::uint32_t first = InlineFirst(inlineRow);
  std::uint64_t end = InlineEnd(inlineRow);
  for (std::uint64_t page = first; page < end; ++page) {
    if (Bit(inlineRow, kInlineHeaderLength, page - first)) {
      SetInReference(record, reference, static_cast<std::uint32_t>(page), true);
    }
  }
}

void PageAllocator::SetInReference(RowLocation record, std::vector<std::uint8_t>& row,
                                   std::uint32_t page, bool on) {
  std::size_t slot = page / kPagesPerMapPage;
  std::size_t at = 1 + 4 * slot;
  std::uint32_t bit = page % kPagesPerMapPage;
  if (at + 4 > row.size()) {
    if (!on) return;
    throw JetError("page " + std::to_string(page) + " lies beyond what a usage map can hold");
  }
  std::uint32_t mapPage = U32At(row, at);
  if (mapPage == 0) {
    if (!on) return;
    std::vector<std::uint8_t> bits = NewMapPage();
    SetBit(bits, kMapPageHeaderLength, bit, true);
    PutU32(row, at, Allocate(std::move(bits)));
    WriteRecord(record, row);
    return;
  }
  std::vector<std::uint8_t> bits(*pager_.Page(mapPage));
  if (bits[0] != static_cast<std::uint8_t>(PageType::kUsageMap)) {
    ThrowDamaged(mapPage, "expected a usage map page");
  }
  if (Bit(bits, kMapPageHeaderLength, bit) == on) return;
  SetBit(bits, kMapPageHeaderLength, bit, on);
  pager_.Write(mapPage, std::move(bits));
}

void PageAllocator::ClearMap(RowLocation record) {
  std::vector<std::uint8_t> row = ReadRecord(record);
  if (row[0] == kInlineType) {
    std::fill(row.begin() + kInlineHeaderLength, row.end(), 0);
  } else {
    for (std::size_t at = 1; at + 4 <= row.size(); at += 4) {
      if (std::uint32_t mapPage = U32At(row, at)) Free(mapPage);
      PutU32(row, at, 0);
    }
  }
  WriteRecord(record, row);
}

}  // namespace drelko::jet
