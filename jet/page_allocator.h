// The allocation of pages. The database's map of free pages is the first row of page 1, an inline
// usage map whose set bits are free pages; every page past the end of the file counts as free,
// and the map covers the file rounded up to a multiple of 32 pages, at least 512, as Access
// keeps it. A new page is the lowest free page inside the file, else one more at its end; a page
// given back is wiped and marked free.
//
// The usage maps of tables, long-value columns and indexes (which pages they own, which have
// free space) change here too. An inline map starts at a multiple of 32 pages and grows by 32
// pages at a time, as Access grows them, while its row still fits its page; beyond that the map
// turns into one through map pages (type 1: 17 slots, each naming a page of bits for 32,736
// pages), which then covers any page of a Jet 4 file.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/pager.h"
#include "jet/row_location.h"

namespace drelko::jet {

class PageAllocator {
 public:
  explicit PageAllocator(Pager& pager) : pager_(pager) {}

  // Puts `contents` (one page) into a free page and returns its number.
  std::uint32_t Allocate(std::vector<std::uint8_t>&& contents);
  // Puts `contents` into `page`, a page that must be free (past the end of the file, the pages
  // before it are added and stay free); for structures whose page number is fixed.
  void Place(std::uint32_t page, std::vector<std::uint8_t>&& contents);
  // Gives `page` back to the database: its bytes become zeros and it is marked free.
  void Free(std::uint32_t page);
  // Drops what is remembered about the free pages; after a rollback.
  void Forget() { lowestMaybeFree_ = kFirstAllocatable; }

  // The row of a new, empty inline usage map whose bits start at `firstPage` (rounded down to a
  // multiple of 32).
  static std::vector<std::uint8_t> NewMapRecord(std::uint32_t firstPage);
  // Adds `page` to, or removes it from, the map whose row lies at `record`.
  void AddToMap(RowLocation record, std::uint32_t page) { SetInMap(record, page, true); }
  void RemoveFromMap(RowLocation record, std::uint32_t page) { SetInMap(record, page, false); }
  // Empties the map at `record`; a map through map pages gives them back.
  void ClearMap(RowLocation record);

  // Pages 0 (the header) and 1 (this map) are never free.
  static constexpr std::uint32_t kFirstAllocatable = 2;

 private:
  void SetInMap(RowLocation record, std::uint32_t page, bool on);
  void SetInReference(RowLocation record, std::vector<std::uint8_t>& row, std::uint32_t page,
                      bool on);
  void ToReference(RowLocation record, const std::vector<std::uint8_t>& inlineRow);
  void WriteRecord(RowLocation record, const std::vector<std::uint8_t>& row);
  std::vector<std::uint8_t> ReadRecord(RowLocation record);
  void MarkGlobal(std::uint32_t page, bool isFree);

  Pager& pager_;
  // Every page below it is known to be in use.
  std::uint32_t lowestMaybeFree_ = kFirstAllocatable;
};

}  // namespace drelko::jet
