// The layout of one row, its decoding (RowView) and its encoding (EncodeRow):
//   column count | fixed columns | variable columns | end of data |
//   variable-column offsets (last column first) | variable-column count | null mask
// The counts and offsets are as wide as the table's format says (2 bytes each in Jet 4). The
// null mask holds one bit per column (set: not null); a YESNO column's value is its bit. A
// variable section exists only when the table has variable columns. A RowView checks that every
// part it hands out lies inside the row. Like Access 2000, an encoded row counts every column of
// the table (deleted ones included) and keeps an offset for every variable-column slot, null
// ones too; a null fixed column keeps its zero bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "jet/byte_view.h"
#include "jet/table_definition.h"

namespace drelko::jet {

// A column's stored form. A YESNO column stores its value in the null mask: present is true.
// For MEMO and OLE columns `bytes` is the value itself until the long-value writer turns it
// into the row's field.
struct StoredValue {
  bool present = false;
  std::vector<std::uint8_t> bytes;
};

class RowView {
 public:
  // Lays out `bytes`, a row of `table` in the table's format. Throws JetError naming the page
  // on damage.
  static RowView DecodeFrom(ByteView bytes, const TableDefinition& table);

  std::uint16_t column_count() const { return columnCount_; }
  std::uint16_t variable_count() const { return variableCount_; }

  bool IsNull(const ColumnDescription& column) const;
  // The bit of a YESNO column: its value.
  bool Bit(const ColumnDescription& column) const { return !IsNull(column); }
  // The stored bytes of a non-null column (empty for a YESNO column).
  ByteView Value(const ColumnDescription& column) const;

  const ByteView& bytes() const { return bytes_; }
  // The format of the file the row lies in; its long values are read through it.
  const JetFormat& format() const { return *format_; }

 private:
  ByteView bytes_;
  const JetFormat* format_ = nullptr;
  std::uint16_t columnCount_ = 0;
  std::uint16_t variableCount_ = 0;
  std::size_t nullMask_ = 0;       // offset of the null mask
  std::size_t variableTable_ = 0;  // offset of the first variable-column offset (column 0)
  std::size_t dataEnd_ = 0;        // end of the variable data
  std::uint8_t countLength_ = 2;   // bytes of the column count
  std::uint8_t offsetLength_ = 2;  // bytes of each variable-column offset and count
  std::uint8_t jumps_ = 0;         // entries of a Jet 3 row's jump table

  // Where the variable column of slot `slot` starts (slot variableCount_: the end of data).
  std::size_t VariableOffset(std::size_t slot) const {
    if (offsetLength_ == 2) return bytes_.U16(variableTable_ - 2 * slot);
    return NarrowVariableOffset(slot);
  }
  // The same for one-byte offsets and their jump table.
  std::size_t NarrowVariableOffset(std::size_t slot) const;
};

// Makes `out` the bytes of a row of `table` whose column table.columns[i] holds values[i] (long
// values as their row fields). Throws JetError when the row is longer than a page holds, or, in a
// Jet 3 table with variable columns, than kMaxRowWithoutJumps.
void EncodeRow(const TableDefinition& table, std::span<const StoredValue> values,
               std::vector<std::uint8_t>& out);
inline std::vector<std::uint8_t> EncodeRow(const TableDefinition& table,
                                           std::span<const StoredValue> values) {
  std::vector<std::uint8_t> out;
  EncodeRow(table, values, out);
  return out;
}

// The length of the shortest row of `table`: all columns null.
std::size_t MinimumRowLength(const TableDefinition& table);

// A Jet 3 row with variable columns reaches past 256 bytes only through a jump table (the public
// description of the format has one; no Access-made file shows it, the longest rows seen have
// 250 bytes), so the encoder writes none and refuses the row instead.
inline constexpr std::size_t kMaxRowWithoutJumps = 256;
// The longest row of `table` that EncodeRow writes, and the error for a longer one.
std::size_t MaxEncodedRowLength(const TableDefinition& table);
std::string RowTooLong(const TableDefinition& table, std::size_t length);

}  // namespace drelko::jet
