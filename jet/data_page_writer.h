// Changes to a data page held in memory, the way Access makes them: a new row goes into the gap
// between the row table and the rows, below the rows already there; a deleted row gives its
// bytes back (the rows stored after it move up) and keeps its slot, flagged deleted and empty,
// so that the numbers of the other rows, which index entries name, never change; a row may be
// replaced by bytes of another length. The rows always lie packed from the end of the page, and
// the free-space field always equals the gap.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/byte_view.h"
#include "jet/jet_format.h"

namespace drelko::jet {

class DataPageWriter {
 public:
  // The bytes of an empty data page of `owner` (a table definition page, kLongValueOwner, or 0
  // for a page of usage maps).
  static std::vector<std::uint8_t> NewPage(std::uint32_t owner, const JetFormat& format);

  // Works on `page`, a data page of `format`; throws JetError naming `number` when its row table
  // or rows are not laid out as this class keeps them.
  DataPageWriter(std::vector<std::uint8_t>& page, std::uint32_t number, const JetFormat& format);
  // Works on a page that a writer of this class has checked or made, and that nothing but such a
  // writer has changed since: its layout is not checked again.
  struct Checked {};
  DataPageWriter(std::vector<std::uint8_t>& page, std::uint32_t number, const JetFormat& format,
                 Checked)
      : page_(page), number_(number), format_(format) {}

  std::uint16_t row_count() const;
  // Bytes between the row table and the rows.
  std::size_t free_space() const;
  // True when a new row of `length` bytes fits, with its slot.
  bool Fits(std::size_t length) const { return Fits(format_, row_count(), free_space(), length); }
  // The same for a page of `format` with `rows` slots and `freeSpace` bytes free.
  static bool Fits(const JetFormat& format, std::uint16_t rows, std::size_t freeSpace,
                   std::size_t length) {
    return rows < kMaxRowsPerPage && length <= MaxRowLength(format) && length + 2 <= freeSpace;
  }

  // Adds a row after the last slot and returns its number. The row must fit.
  std::uint16_t Add(std::span<const std::uint8_t> row);
  // Gives the bytes of row `row` back and flags its slot deleted.
  void Delete(std::uint16_t row);
  // Replaces the bytes of live row `row`; false (nothing changed) when the page cannot hold them.
  bool Replace(std::uint16_t row, std::span<const std::uint8_t> bytes);

  // The bytes of row `row` (empty for a deleted row).
  ByteView Row(std::uint16_t row) const;
  bool IsDeleted(std::uint16_t row) const;
  // True when every slot is deleted (or there is none).
  bool Empty() const;

 private:
  std::uint16_t Offset(std::uint16_t row) const;
  void SetOffset(std::uint16_t row, std::uint16_t value);
  // Where the row before `row` ends: its own offset, or the end of the page for row 0.
  std::size_t End(std::uint16_t row) const;
  // The first byte of the row area.
  std::size_t RowsStart() const;
  // Moves the bytes of the rows after `row` by `delta` (positive: towards the end of the page)
  // and fixes their offsets.
  void ShiftRowsAfter(std::uint16_t row, std::ptrdiff_t delta);
  void SetFreeSpace();

  std::vector<std::uint8_t>& page_;
  std::uint32_t number_;
  const JetFormat& format_;
};

}  // namespace drelko::jet
