/*
 * Chooses pages for an owner's rows, writes and deletes the rows there, and keeps the two usage
 * maps in step with the pages. Reserve() settles only the place; Add() then writes the row and
 * checks that the place still holds. Between calls, current_, checked_ and listedFree_ each
 * remember one page, with 0 for none, to save repeated scans, layout checks and map updates.
 */
#include "jet/row_pages.h"

#include <vector>

#include "jet/data_page_writer.h"
#include "jet/usage_map.h"

namespace drelko::jet {

RowPages::RowPages(Pager& pager, PageAllocator& allocator, RowLocation ownedMap,
                   RowLocation freeMap, std::uint32_t owner, std::size_t usefulFreeSpace)
    : pager_(pager),
      allocator_(allocator),
      format_(allocator.format()),
      ownedMap_(ownedMap),
      freeMap_(freeMap),
      owner_(owner),
      usefulFreeSpace_(usefulFreeSpace) {}

std::optional<std::uint16_t> RowPages::NextRowIfFits(std::uint32_t page, std::size_t length) {
  PageRef bytes = pager_.Page(page);
  ByteView view(bytes->data(), bytes->size(), page);
  // A listed page of another type or owner is passed over, not treated as damage.
  if (view.U8(0) != static_cast<std::uint8_t>(PageType::kData) ||
      view.U32(format_.dataOwnerOffset) != owner_) {
    return std::nullopt;
  }
  std::uint16_t rows = view.U16(format_.dataRowCountOffset);
  if (!DataPageWriter::Fits(format_, rows, view.U16(format_.dataFreeSpaceOffset), length)) {
    return std::nullopt;
  }
  return rows;
}

RowLocation RowPages::Reserve(std::size_t length) {
  // The scan is used up even if no row is added afterwards: a page found here becomes current only
  // in Add().
  if (current_ == 0 && !scannedFreeMap_) {
    scannedFreeMap_ = true;
    UsageMap map = UsageMap::DecodeFrom(pager_, freeMap_, format_);
    for (std::uint32_t page : map.pages()) {
      if (auto row = NextRowIfFits(page, length)) return {page, static_cast<std::uint8_t>(*row)};
    }
  }
  if (current_ != 0) {
    if (auto row = NextRowIfFits(current_, length)) {
      return {current_, static_cast<std::uint8_t>(*row)};
    }
  }
  return {NewPage(), 0};
}

std::uint32_t RowPages::NewPage() {
  std::uint32_t page = allocator_.Allocate(DataPageWriter::NewPage(owner_, format_));
  allocator_.AddToMap(ownedMap_, page);
  allocator_.AddToMap(freeMap_, page);
  current_ = page;
  listedFree_ = page;
  return page;
}

// The page is changed in place: a row takes a slot and bytes only once nothing can refuse it. A
// page that takes row after row has its layout checked once.
void RowPages::Add(RowLocation at, std::span<const std::uint8_t> row) {
  std::vector<std::uint8_t>& bytes = pager_.Modify(at.page);
  DataPageWriter writer = at.page == checked_
                              ? DataPageWriter(bytes, at.page, format_, DataPageWriter::Checked{})
                              : DataPageWriter(bytes, at.page, format_);
  // Rows are numbered by the page's row count, so a row reserved as number 3 needs a count of 3
  // still.
  if (writer.row_count() != at.row) ThrowDamaged(at.page, "a row went to another slot");
  writer.Add(row);
  checked_ = at.page;
  std::size_t freeSpace = writer.free_space();
  current_ = at.page;
  UpdateFreeMap(at.page, freeSpace);
}

void RowPages::UpdateFreeMap(std::uint32_t page, std::size_t freeSpace) {
  // With a threshold of 100, a page left with 100 free bytes stays listed; at 99 it is unlisted
  // and stops being current.
  if (freeSpace >= usefulFreeSpace_) {
    if (page == listedFree_) return;
    allocator_.AddToMap(freeMap_, page);
    listedFree_ = page;
  } else {
    allocator_.RemoveFromMap(freeMap_, page);
    if (current_ == page) current_ = 0;
    if (listedFree_ == page) listedFree_ = 0;
  }
}

void RowPages::Delete(RowLocation at) {
  if (checked_ == at.page) checked_ = 0;
  // Works on a copy, so a throw from the writer leaves the stored page as it was.
  std::vector<std::uint8_t> bytes = pager_.CopyOfPage(at.page);
  DataPageWriter writer(bytes, at.page, format_);
  writer.Delete(at.row);
  // The emptied copy is dropped unwritten. The remembered numbers must go too, or Reserve() could
  // pick a freed page.
  if (writer.Empty()) {
    allocator_.RemoveFromMap(ownedMap_, at.page);
    allocator_.RemoveFromMap(freeMap_, at.page);
    allocator_.Free(at.page);
    if (current_ == at.page) current_ = 0;
    if (listedFree_ == at.page) listedFree_ = 0;
    return;
  }
  std::size_t freeSpace = writer.free_space();
  pager_.Write(at.page, std::move(bytes));
  UpdateFreeMap(at.page, freeSpace);
}

void RowPages::Clear() {
  // The owned map is the list of pages to free, so it is read before it is cleared.
  UsageMap map = UsageMap::DecodeFrom(pager_, ownedMap_, format_);
  for (std::uint32_t page : map.pages()) allocator_.Free(page);
  allocator_.ClearMap(ownedMap_);
  allocator_.ClearMap(freeMap_);
  current_ = 0;
  checked_ = 0;
  listedFree_ = 0;
}

}  // namespace drelko::jet
