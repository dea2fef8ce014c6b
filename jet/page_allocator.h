// The allocation of pages, and the upkeep of every usage map.
//
// The database's map of free pages is the first row of page 1; its set bits are free pages. It
// describes the pages from its first page on: a page of the file before that first page, or in a
// slot of a reference map that has no page of bits, is in use; a page past the end of the file is
// free. This program keeps the map describing the file up to its end, the bits past the end set,
// as Access keeps it. A new page is the lowest free page inside the file, else one more at its
// end; a page given back is wiped and marked free. A page that the map calls free but that still
// holds live rows of a table (Access leaves such pages behind) is never handed out.
//
// The usage maps of tables, long-value columns and indexes (which pages they own, which have
// free space) change here too. Every map, the database's included, takes either form:
//   inline (type 0): a window of pages, from any first page, and its bits. When a page outside
//     the window must be described, the window widens in steps of 32 pages (as Access widens
//     its maps) while the row still fits its page, else it moves along at its width if every
//     page it lists stays inside, else the map turns into the reference form;
//   reference (type 1): as many slots as the format's record holds (17 in Jet 4), each naming a
//     page of bits (type 0x05) for the pages one page of bits describes (32,736 in Jet 4),
//     which covers every page of a file.
// In Jet 3 an inline map neither widens nor moves: Access 97 writes every one from page 0 with
// 128 bytes of bits, so a map that must describe page 1024 or later takes the reference form
// (33 slots of map pages of 16,352 pages each).
// A file holds at most the format's pages (2 GB in Jet 4): the allocation that would pass that
// is refused. The records and pages of bits are encoded by usage_map.h.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "jet/jet_format.h"
#include "jet/pager/pager.h"
#include "jet/row_location.h"

namespace drelko::jet {

class PageAllocator {
 public:
  // Allocates in `pager`, a file laid out by `format`.
  PageAllocator(Pager& pager, const JetFormat& format) : pager_(pager), format_(format) {}

  const JetFormat& format() const { return format_; }

  // Puts `contents` (one page) into a free page and returns its number.
  std::uint32_t Allocate(std::vector<std::uint8_t>&& contents);
  // Puts `contents` into `page`, a page that must be free (past the end of the file, the pages
  // before it are added and stay free); for structures whose page number is fixed.
  void Place(std::uint32_t page, std::vector<std::uint8_t>&& contents);
  // Gives `page` back to the database: its bytes become zeros and it is marked free.
  void Free(std::uint32_t page);
  // Drops what is remembered about the free pages; after a rollback.
  void Forget() { lowestMaybeFree_ = kFirstAllocatable; }

  // Adds `page` to, or removes it from, the map whose row lies at `record`.
  void AddToMap(RowLocation record, std::uint32_t page) { SetInMap(record, page, true); }
  void RemoveFromMap(RowLocation record, std::uint32_t page) { SetInMap(record, page, false); }
  // Empties the map at `record`; a map through map pages gives them back.
  void ClearMap(RowLocation record);

  // Pages 0 (the header) and 1 (the free-page map) are never free.
  static constexpr std::uint32_t kFirstAllocatable = 2;

 private:
  void SetInMap(RowLocation record, std::uint32_t page, bool on);
  // Sets the bit of `page` in the map at `record` to `on`, whatever the map's form; for the
  // database's map (`global`), the bits of new pages past the end of the file are set.
  void SetBitInMap(RowLocation record, std::uint32_t page, bool on, bool global);
  bool RewindowInline(RowLocation record, const std::vector<std::uint8_t>& row, std::uint32_t page,
                      bool global);
  void SetInReference(RowLocation record, std::vector<std::uint8_t>& row, std::uint32_t page,
                      bool on, bool global);
  void ToReference(RowLocation record, const std::vector<std::uint8_t>& inlineRow, bool global);
  bool TryWriteRecord(RowLocation record, const std::vector<std::uint8_t>& row);
  void WriteRecord(RowLocation record, const std::vector<std::uint8_t>& row);
  std::vector<std::uint8_t> ReadRecord(RowLocation record);

  void MarkGlobal(std::uint32_t page, bool isFree);
  bool IsFree(std::uint32_t page);
  std::optional<std::uint32_t> LowestFree();
  bool HoldsTableRows(std::uint32_t page);
  std::uint32_t Append(std::vector<std::uint8_t>&& contents);

  Pager& pager_;
  const JetFormat& format_;
  // Every page below it is known not to be free, or to be free but not to be handed out.
  std::uint32_t lowestMaybeFree_ = kFirstAllocatable;
};

}  // namespace drelko::jet
