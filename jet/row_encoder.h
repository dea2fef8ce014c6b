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
#include "jet/text_encoding.h"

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

// StoreValue for one column, with what depends on the column alone worked out once: a table
// writer keeps one for each column. The usual values (Jet 4 text and memos that bring their
// UTF-16 form, YESNO and integers given as integers, nulls) are stored without the general
// dispatch and with its very result; any other value, one against the rule among them, takes
// StoreValue.
class ColumnEncoder {
 public:
  explicit ColumnEncoder(const ColumnDescription& column);

  void Store(std::string_view table, const FieldValue& value, StoredValue& out) const {
    if (!StoredDirectly(value, out)) StoreValue(table, *column_, value, out);
  }

 private:
  enum class Shortcut : std::uint8_t { kNone, kText, kMemo, kInteger };

  // Stores `value` as StoreValue would and returns true, or returns false for StoreValue to do it.
  bool StoredDirectly(const FieldValue& value, StoredValue& out) const {
    if (shortcut_ == Shortcut::kNone) return false;
    if (std::holds_alternative<std::monostate>(value)) {
      Clear(out, false);
      return true;
    }
    if (shortcut_ != Shortcut::kInteger) return StoredText(value, out);
    const auto* integer = std::get_if<std::int64_t>(&value);
    if (!integer || *integer < low_ || *integer > high_) return false;
    // A YESNO column (no bytes) keeps its value in the null mask.
    Clear(out, width_ > 0 || *integer == 1);
    for (std::size_t i = 0; i < width_; ++i) {
      out.bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint64_t>(*integer) >> 8 * i));
    }
    return true;
  }
  // Text that fits the column, its UCS-2 the stored form: borrowed as it is, or copied for a
  // memo, which the long-value writer makes the row's field in place.
  bool StoredText(const FieldValue& value, StoredValue& out) const {
    const auto* text = std::get_if<TextInput>(&value);
    if (!text || !text->utf16 || text->utf16->size() > limit_) return false;
    Clear(out, true);
    if (shortcut_ == Shortcut::kMemo) {
      AppendUcs2(*text->utf16, out.bytes);
    } else {
      out.borrowed = {reinterpret_cast<const std::uint8_t*>(text->utf16->data()),
                      2 * text->utf16->size()};
    }
    return true;
  }
  static void Clear(StoredValue& out, bool present) {
    out.present = present;
    out.bytes.clear();
    out.borrowed = {};
  }

  const ColumnDescription* column_;
  Shortcut shortcut_ = Shortcut::kNone;
  std::size_t limit_ = 0;  // text: the characters the column holds
  std::int64_t low_ = 0;   // integers: the range the column holds
  std::int64_t high_ = 0;
  std::size_t width_ = 0;  // integers: the bytes stored, none for YESNO
};

}  // namespace drelko::jet
