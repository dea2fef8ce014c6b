// New rows: the value each column receives, checked against the column's Jet rule and turned
// into its stored bytes, and the row built from those bytes in the layout RowView reads:
//   column count | fixed columns | variable columns | end of data | variable-column offsets,
//   last first | variable-column count | null mask.
// Like Access 2000, a row counts every column of the table (deleted ones included) and keeps an
// offset for every variable-column slot, null ones too; a null fixed column keeps its zero bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jet/table_definition.h"

namespace drelko::jet {

struct TextInput {
  std::string_view utf8;
  // The same text as UTF-16, when the caller has it already; it spares converting again.
  const std::u16string* utf16 = nullptr;
};
struct BlobInput {
  std::string_view bytes;
};
// A value handed over for a column: null, an integer, a floating-point number, UTF-8 text or
// bytes, as SQLite's values are.
using FieldValue = std::variant<std::monostate, std::int64_t, double, TextInput, BlobInput>;

// A column's stored form. A YESNO column stores its value in the null mask: present is true.
// For MEMO and OLE columns `bytes` is the value itself until the long-value writer turns it
// into the row's field.
struct StoredValue {
  bool present = false;
  std::vector<std::uint8_t> bytes;
};

// Checks `value` against the rule of `column` of the table called `table` and makes `out` its
// stored form (reusing the memory `out` holds). Throws JetError with the rule's description ("T.C
// holds at most 5 characters", "T.C holds a number from 0 to 255", "cannot store TEXT value in
// INTEGER column T.C").
void StoreValue(std::string_view table, const ColumnDescription& column, const FieldValue& value,
                StoredValue& out);
inline StoredValue StoreValue(std::string_view table, const ColumnDescription& column,
                              const FieldValue& value) {
  StoredValue out;
  StoreValue(table, column, value, out);
  return out;
}

// Makes `out` the bytes of a row of `table` whose column table.columns[i] holds values[i] (long
// values as their row fields). Throws JetError when the row is longer than a page holds.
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

}  // namespace drelko::jet
