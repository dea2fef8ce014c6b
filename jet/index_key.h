// Index keys of Jet 4, and of Jet 3 (whose text keys are Access 97's): the bytes an index entry
// holds for a row's values, ordered as Access orders them by plain byte comparison. Promises the
// bytes Access 2000 writes for every column type a Jet 4 index holds (ascending and descending,
// nulls, several columns, text in the General and Japanese sort orders), and a JetError, never a
// guessed key, for what it cannot encode exactly.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "jet/jet_error.h"
#include "jet/sort_order.h"

namespace drelko::jet {

// The column types an index can hold, by the codes a table definition stores.
enum class IndexedType : std::uint8_t {
  kBoolean = 0x01,
  kByte = 0x02,
  kInteger = 0x03,  // 16-bit
  kLong = 0x04,
  kCurrency = 0x05,
  kSingle = 0x06,
  kDouble = 0x07,
  kDateTime = 0x08,
  kBinary = 0x09,  // up to 255 bytes
  kText = 0x0A,
  kMemo = 0x0C,
  kGuid = 0x0F,
};

// The type of a column definition's type code. Throws JetError for a type no index can hold
// here (OLE, decimal...).
IndexedType IndexedTypeOf(std::uint8_t typeCode);

class LearnedTextKeys;

// Each column's part of a key begins with a flag byte: a value, in ascending or descending order,
// or a null. A text part ends with kEndOfKey (in both orders, after the inverted bytes of a
// descending one).
inline constexpr std::uint8_t kAscendingFlag = 0x7F;
inline constexpr std::uint8_t kDescendingFlag = 0x80;
inline constexpr std::uint8_t kAscendingNull = 0x00;
inline constexpr std::uint8_t kDescendingNull = 0xFF;
inline constexpr std::uint8_t kEndOfKey = 0x00;

// One column of an index as its definition gives it.
struct IndexKeyColumn {
  IndexedType type = IndexedType::kLong;
  bool ascending = true;
  SortOrder sortOrder = kGeneralSortOrder;  // the column's collation; used by text and memo
  // Text and memo in an order without rules here: the codes learned from the index, if any.
  const LearnedTextKeys* learned = nullptr;
};

// A GUID as a row stores it: the first three fields little-endian, then the last eight bytes.
struct GuidValue {
  std::array<std::uint8_t, 16> bytes{};
};

// A BINARY value's bytes as a row stores them.
struct BinaryValue {
  std::vector<std::uint8_t> bytes;
};

// A Jet 3 text as its row stores it: bytes of the database's code page.
struct CodePageText {
  std::string bytes;
  std::uint16_t codePage = 0;
  friend bool operator==(const CodePageText&, const CodePageText&) = default;
};

// One column's value: null; a yes/no; an integer (BYTE, INTEGER, LONG, and CURRENCY in
// ten-thousandths); a number (SINGLE, DOUBLE, and DATETIME as the days since 1899-12-30 a row
// stores); a text (Jet 4's in UTF-16, Jet 3's in its code page); a GUID; or binary bytes. A null
// yes/no is no.
using IndexKeyValue = std::variant<std::monostate, bool, std::int64_t, double, std::u16string,
                                   GuidValue, BinaryValue, CodePageText>;

// The longest key an index entry holds. Access cuts a longer one and ends it with a digest; the
// engine refuses it instead (see IndexEntryKey).
inline constexpr std::size_t kMaxIndexKeyLength = 510;

// Whether keys can be written for a text or memo column in `order`.
bool CanEncodeTextKeys(SortOrder order);

// Appends one column's part of a key: its flag byte, then the value's bytes. Throws JetError,
// leaving `out` as it was, for a value that does not fit the column's type or range; throws
// UnknownKeyRule for a text in a sort order other than General and Japanese (in a Jet 3 file:
// other than Access 97's General, of code page 1252 or of the ASCII bytes of code page 932), a
// text its order does not cover, and a binary value that is empty or in a descending column.
void AppendIndexKey(const IndexKeyValue& value, const IndexKeyColumn& column,
                    std::vector<std::uint8_t>& out);

// The key of the entry for one row: the columns' parts in index order. `values[i]` is the value
// of `columns[i]`. Throws JetError as AppendIndexKey does, when the counts differ, and when the
// key is longer than kMaxIndexKeyLength.
std::vector<std::uint8_t> IndexEntryKey(std::span<const IndexKeyColumn> columns,
                                        std::span<const IndexKeyValue> values);
// Throws JetError when `key`, whole, is longer than kMaxIndexKeyLength.
void RequireIndexKeyLength(const std::vector<std::uint8_t>& key);

}  // namespace drelko::jet
