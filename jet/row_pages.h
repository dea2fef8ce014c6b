// The data pages that one owner fills with rows: a table, or the long values of one column. They
// are the pages of the owner's usage map of owned pages; those that still have room for a row
// of useful size are in its free-space map too. A new row goes into the page that took the
// last one while it fits, else into a page of the free-space map (looked at once, for the first
// row), else into a new page; a page whose rows are all deleted goes back to the database.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "jet/page_allocator.h"
#include "jet/pager/pager.h"
#include "jet/row_location.h"

namespace drelko::jet {

class RowPages {
 public:
  // `owner` is what the pages name as theirs (a table definition page, or kLongValueOwner); a
  // page stays in the free-space map while it has at least `usefulFreeSpace` bytes free.
  RowPages(Pager& pager, PageAllocator& allocator, RowLocation ownedMap, RowLocation freeMap,
           std::uint32_t owner, std::size_t usefulFreeSpace);

  // Where a row of `length` bytes goes next: a page and the number the row will have there.
  RowLocation Reserve(std::size_t length);
  // Adds `row` at `at`, which Reserve() or NewPage() gave and nothing has taken since.
  void Add(RowLocation at, std::span<const std::uint8_t> row);
  // A new, empty page of the owner.
  std::uint32_t NewPage();
  // Deletes the row at `at`.
  void Delete(RowLocation at);
  // Gives back every page and empties both maps.
  void Clear();

 private:
  std::optional<std::uint16_t> NextRowIfFits(std::uint32_t page, std::size_t length);
  void UpdateFreeMap(std::uint32_t page, std::size_t freeSpace);

  Pager& pager_;
  PageAllocator& allocator_;
  const JetFormat& format_;
  RowLocation ownedMap_;
  RowLocation freeMap_;
  std::uint32_t owner_;
  std::size_t usefulFreeSpace_;
  std::uint32_t current_ = 0;  // the page that took the last row, or 0
  // The page whose layout Add() found sound, changed since by nothing but Add(), or 0.
  std::uint32_t checked_ = 0;
  std::uint32_t listedFree_ = 0;  // a page known to be in the free-space map, or 0
  bool scannedFreeMap_ = false;
};

}  // namespace drelko::jet
