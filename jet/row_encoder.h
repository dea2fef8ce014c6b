// New rows' values: the value each column receives, checked against the column's Jet rule and
// turned into its stored bytes, from which EncodeRow (row.h) builds the row.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "jet/row.h"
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

// Checks `value` against the rule of `column` of the table called `table` and makes `out` its
// stored form (reusing the memory `out` holds). Throws JetError with the rule's description ("T.C
// holds at most 5 characters", "T.C holds a number from 0 to 255", "cannot store TEXT value in
// INTEGER column T.C"). A Jet 3 text column takes the bytes of its code page: a character the
// code page cannot hold fails the value ("T.C cannot hold this text: the character ... cannot
// be stored in code page 1252"), never a '?', and TEXT(n) counts bytes.
void StoreValue(std::string_view table, const ColumnDescription& column, const FieldValue& value,
                StoredValue& out);
inline StoredValue StoreValue(std::string_view table, const ColumnDescription& column,
                              const FieldValue& value) {
  StoredValue out;
  StoreValue(table, column, value, out);
  return out;
}

}  // namespace drelko::jet
