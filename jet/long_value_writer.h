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

  // Stores `value` and makes it the column's field for the row: the reference, and the value
  // itself when it stays inline (then in place, without a copy). With `mayStayInline` false a
  // short value goes to a page too, for a row that has no room for it.
  void Store(std::vector<std::uint8_t>& value, bool mayStayInline = true);
  // The length of the field Store makes of a value of `length` bytes.
  static std::size_t FieldLength(std::size_t length, bool mayStayInline, const JetFormat& format);
  // Deletes the LVAL rows of the value whose row field is `field`; a page left without rows
  // goes back to the database.
  void Remove(ByteView field);
  // Gives back every page of the column.
  void RemoveAll();

 private:
  // The field of a value too long to stay inline, stored on LVAL pages.
  std::vector<std::uint8_t> Stored(std::span<const std::uint8_t> value);
  Pager& pager_;
  const JetFormat& format_;
  RowPages pages_;
};

}  // namespace drelko::jet
