// Writes and deletes the long values (MEMO, OLE) of one column, in the long-value ("LVAL") pages
// that the column's usage maps list. Where a value goes is decided by its size, as Access
// decides it: at most the format's maxInlineLongValue bytes (64 in Jet 4, 31 in Jet 3) stay in
// the row after the 12-byte reference (kind 0x80); at most the longest row a page holds (4,076
// bytes in Jet 4, 2,036 in Jet 3) make one LVAL row (kind 0x40); a longer value becomes a chain
// of LVAL rows of 4 bytes (the pointer to the next row) and the rest of a longest row of the
// value (4,072 bytes in Jet 4, 2,032 in Jet 3), each full one filling a page of its own
// (kind 0x00).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/byte_view.h"
#include "jet/page_allocator.h"
#include "jet/pager/pager.h"
#include "jet/row_pages.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class LongValueWriter {
 public:
  LongValueWriter(Pager& pager, PageAllocator& allocator, const LongValueMaps& maps);

  // A row is made in two steps, so that nothing is written before everything that can refuse it
  // has been checked: MakeInline() gives the field of a value that stays in the row, and a row
  // whose value goes to pages is first encoded with the placeholder PagedField() in its place;
  // once the row is accepted, StoreOnPages() writes the value and gives the true field, of the
  // same length. With `mayStayInline` false a short value goes to a page too, for a row that
  // has no room for it.
  //
  // Makes `value` its field when it stays in the row (the reference, then the value, in place
  // without a copy) and returns true; returns false, leaving it as it is, when it goes to pages.
  static bool MakeInline(std::vector<std::uint8_t>& value, bool mayStayInline,
                         const JetFormat& format);
  // A field of the length and kind StoreOnPages() makes for a value of `length` bytes, pointing
  // nowhere. Throws JetError for a value longer than a long value may be.
  static std::vector<std::uint8_t> PagedField(std::size_t length, const JetFormat& format);
  // Writes `value` on LVAL pages; its field.
  std::vector<std::uint8_t> StoreOnPages(std::span<const std::uint8_t> value);
  // The length of the field made of a value of `length` bytes.
  static std::size_t FieldLength(std::size_t length, bool mayStayInline, const JetFormat& format);
  // Deletes the LVAL rows of the value whose row field is `field`; a page left without rows
  // goes back to the database.
  void Remove(ByteView field);
  // Gives back every page of the column.
  void RemoveAll();

 private:
  Pager& pager_;
  const JetFormat& format_;
  RowPages pages_;
};

}  // namespace drelko::jet
