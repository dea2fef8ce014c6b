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
// into the row's field. Text whose stored form is the very UTF-16 its caller handed over is not
// copied into `bytes`: it is borrowed, and must outlive every use of the value.
struct StoredValue {
  bool present = false;
  std::vector<std::uint8_t> bytes;
  std::span<const std::uint8_t> borrowed;  // null unless borrowed

  // The stored bytes.
  std::span<const std::uint8_t> Bytes() const {
    return borrowed.data() ? borrowed : std::span<const std::uint8_t>(bytes);
  }
};

class RowLayout;

class RowView {
 public:
  // Lays out `bytes`, a row of `table` in the table's format. Throws JetError naming the page
  // on damage.
  static RowView DecodeFrom(ByteView bytes, const TableDefinition& table);

  std::uint16_t column_count() const { return columnCount_; }
  std::uint16_t variable_count() const { return variableCount_; }

  bool IsNull(const ColumnDescription& column) const {
    if (column.number >= columnCount_) return true;
    return !(bytes_.U8(nullMask_ + column.number / 8u) >> (column.number % 8u) & 1u);
  }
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

  // The encoder lays out the row it writes itself: it knows every part without reading it back.
  friend RowView EncodeRow(const RowLayout& layout, std::span<const StoredValue> values,
                           std::vector<std::uint8_t>& out);
};

// What the rows of one table share: the widths of its format, its column count, the extent of
// its fixed area, its variable-column slots, where each column's value goes and the longest row
// the encoder writes. Made once for a table, it spares working these out for every row; the
// table's columns must not change while it is in use.
class RowLayout {
 public:
  explicit RowLayout(const TableDefinition& table);

  const TableDefinition& table() const { return *table_; }
  // The length of the table's shortest row: all columns null.
  std::size_t minimum_length() const { return fixedEnd_ + variableTableLength_ + maskLength_; }

 private:
  // A table has at most 255 columns, and so at most as many variable ones.
  static constexpr std::size_t kMaxColumns = 256;

  // Where the value of one column goes: its bit in the null mask, and its bytes, if any.
  struct Place {
    std::uint16_t maskByte = 0;
    std::uint8_t maskBit = 0;
    bool variable = false;     // a variable column that has a slot
    std::uint32_t at = 0;      // a fixed column's offset in the row; a variable column's slot
    std::uint32_t length = 0;  // a fixed column's bytes
  };

  // Throws JetError for a table whose rows cannot be written.
  void RequireWritable() const;

  const TableDefinition* table_;
  std::vector<Place> places_;       // by position in table.columns
  std::vector<std::size_t> fixed_;  // the positions of the fixed columns, YESNO ones aside
  std::size_t columnCount_ = 0;
  std::size_t countLength_ = 0;
  std::size_t offsetLength_ = 0;
  std::size_t slots_ = 0;
  std::size_t fixedEnd_ = 0;  // the column count and the fixed area
  std::size_t variableTableLength_ = 0;
  std::size_t maskLength_ = 0;
  std::size_t maxLength_ = 0;

  friend RowView EncodeRow(const RowLayout& layout, std::span<const StoredValue> values,
                           std::vector<std::uint8_t>& out);
};

// Makes `out` the bytes of a row of the layout's table whose column table.columns[i] holds
// values[i] (long values as their row fields), and returns the row laid out over `out`, as
// RowView::DecodeFrom would read it (valid while `out` is not changed). Throws JetError when the
// row is longer than a page holds, or, in a Jet 3 table with variable columns, than
// kMaxRowWithoutJumps.
RowView EncodeRow(const RowLayout& layout, std::span<const StoredValue> values,
                  std::vector<std::uint8_t>& out);

// A Jet 3 row with variable columns reaches past 256 bytes only through a jump table (the public
// description of the format has one; no Access-made file shows it, the longest rows seen have
// 250 bytes), so the encoder writes none and refuses the row instead.
inline constexpr std::size_t kMaxRowWithoutJumps = 256;
// The longest row of `table` that EncodeRow writes, and the error for a longer one.
std::size_t MaxEncodedRowLength(const TableDefinition& table);
std::string RowTooLong(const TableDefinition& table, std::size_t length);

}  // namespace drelko::jet
