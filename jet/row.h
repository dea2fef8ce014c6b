// The layout of one Jet 4 row:
//   column count (2) | fixed columns | variable columns | end of data (2) |
//   variable-column offsets (2 each, last column first) | variable-column count (2) | null mask
// The null mask holds one bit per column (set: not null); a YESNO column's value is its bit.
// A variable section exists only when the table has variable columns. A RowView checks that
// every part it hands out lies inside the row.
#pragma once

#include <cstdint>

#include "jet/byte_view.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class RowView {
 public:
  // Lays out `bytes`, a row of `table`. Throws JetError naming the page on damage.
  static RowView DecodeFrom(ByteView bytes, const TableDefinition& table);

  std::uint16_t column_count() const { return columnCount_; }
  std::uint16_t variable_count() const { return variableCount_; }

  bool IsNull(const ColumnDescription& column) const;
  // The bit of a YESNO column: its value.
  bool Bit(const ColumnDescription& column) const { return !IsNull(column); }
  // The stored bytes of a non-null column (empty for a YESNO column).
  ByteView Value(const ColumnDescription& column) const;

  const ByteView& bytes() const { return bytes_; }

 private:
  ByteView bytes_;
  std::uint16_t columnCount_ = 0;
  std::uint16_t variableCount_ = 0;
  std::size_t nullMask_ = 0;       // offset of the null mask
  std::size_t variableTable_ = 0;  // offset of the first variable-column offset (column 0)
  std::size_t dataEnd_ = 0;        // end of the variable data
};

}  // namespace drelko::jet
