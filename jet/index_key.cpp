// Index key encoding. Each column's part is a flag byte and the value's bytes, arranged so that
// plain byte comparison orders the values (facts from the public documentation of the format,
// the mdbtools HACKING file and the jackcess project's notes, checked against the entries of the
// Access-made fixtures):
//   flag       7F ascending, 80 descending; a null is the flag 00 (FF descending) alone
//   YESNO      the flag, then 00 for yes and FF for no (inverted descending); never null
//   BYTE       the byte
//   SHORT, LONG, CURRENCY   big-endian two's complement with the sign bit inverted
//   SINGLE, DOUBLE, DATETIME   big-endian IEEE bits: a positive number with the sign bit
//              inverted, a negative one with every bit inverted
//   GUID       its sixteen bytes in written order (the first three fields big-endian) as
//              segments of eight bytes, each followed by 09 when more follow or else by the
//              count of bytes it holds
//   BINARY     its bytes as segments in the same way, the last one padded with 00 to eight
//              bytes (MSysQueries' four-byte Order: 00 00 00 01 00 00 00 00 04); an empty
//              value and a descending column appear in no Access-made key and are refused
//   TEXT, MEMO the text key of the column's sort order, General or Japanese (sort_order.h); in a
//              Jet 3 file Access 97's General, of the code page's bytes (general97_sort_order.h):
//              any text of code page 1252, the ASCII text of code page 932
// A descending part is the ascending one with every byte after the flag inverted, except the 09
// markers of a GUID's inner segments.
#include "jet/index_key.h"

#include <bit>
#include <limits>
#include <string>
#include <string_view>

#include "jet/general97_sort_order.h"
#include "jet/jet_error.h"
#include "jet/learned_text_keys.h"

namespace drelko::jet {
namespace {

constexpr std::uint8_t kYes = 0x00;
constexpr std::uint8_t kNo = 0xFF;
constexpr std::uint8_t kSignBit = 0x80;
constexpr std::size_t kBinarySegment = 8;
constexpr std::uint8_t kMoreSegments = 0x09;

const char* TypeName(IndexedType type) {
  switch (type) {
    case IndexedType::kBoolean:
      return "YESNO";
    case IndexedType::kByte:
      return "BYTE";
    case IndexedType::kInteger:
      return "SHORT";
    case IndexedType::kLong:
      return "LONG";
    case IndexedType::kCurrency:
      return "CURRENCY";
    case IndexedType::kSingle:
      return "SINGLE";
    case IndexedType::kDouble:
      return "DOUBLE";
    case IndexedType::kDateTime:
      return "DATETIME";
    case IndexedType::kText:
      return "TEXT";
    case IndexedType::kMemo:
      return "MEMO";
    case IndexedType::kGuid:
      return "GUID";
    case IndexedType::kBinary:
      return "BINARY";
  }
  return "unknown";
}

[[noreturn]] void Refuse(const std::string& why) {
  throw JetError("The index key cannot be written: " + why + ".");
}

[[noreturn]] void RefuseUnknown(const std::string& why) {
  throw UnknownKeyRule("The index key cannot be written: " + why + ".");
}

template <typename T>
const T& ValueAs(const IndexKeyValue& value, IndexedType type) {
  const T* v = std::get_if<T>(&value);
  if (!v) Refuse(std::string("the value does not suit a ") + TypeName(type) + " column");
  return *v;
}

// Inverts the bytes of `bytes` from `from` on.
void Invert(std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
  for (std::size_t i = from; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

void AppendBigEndian(std::uint64_t bits, std::size_t length, std::vector<std::uint8_t>& out) {
  for (std::size_t i = 0; i < length; ++i)
    out.push_back(static_cast<std::uint8_t>(bits >> (8 * (length - 1 - i))));
}

void AppendInteger(std::int64_t v, IndexedType type, std::vector<std::uint8_t>& out) {
  std::size_t length = 8;
  std::int64_t low = std::numeric_limits<std::int64_t>::min();
  std::int64_t high = std::numeric_limits<std::int64_t>::max();
  if (type == IndexedType::kByte) {
    length = 1, low = 0, high = 255;
  } else if (type == IndexedType::kInteger) {
    length = 2, low = std::numeric_limits<std::int16_t>::min();
    high = std::numeric_limits<std::int16_t>::max();
  } else if (type == IndexedType::kLong) {
    length = 4, low = std::numeric_limits<std::int32_t>::min();
    high = std::numeric_limits<std::int32_t>::max();
  }
  if (v < low || v > high)
    Refuse(std::to_string(v) + " does not fit a " + TypeName(type) + " column");
  const std::size_t at = out.size();
  AppendBigEndian(static_cast<std::uint64_t>(v), length, out);
  if (type != IndexedType::kByte) out[at] ^= kSignBit;
}

void AppendFloat(double v, IndexedType type, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  if (type == IndexedType::kSingle) {
    AppendBigEndian(std::bit_cast<std::uint32_t>(static_cast<float>(v)), 4, out);
  } else {
    AppendBigEndian(std::bit_cast<std::uint64_t>(v), 8, out);
  }
  if (out[at] & kSignBit)
    Invert(out, at);
  else
    out[at] ^= kSignBit;
}

// Segments of eight bytes, the last one padded; the descending form keeps the inner segments'
// markers as they are.
void AppendSegments(std::span<const std::uint8_t> bytes, bool ascending,
                    std::vector<std::uint8_t>& out) {
  for (std::size_t at = 0; at < bytes.size(); at += kBinarySegment) {
    const std::size_t left = bytes.size() - at;
    std::vector<std::uint8_t> segment(bytes.begin() + at,
                                      bytes.begin() + at + std::min(left, kBinarySegment));
    const bool last = left <= kBinarySegment;
    if (last) {
      segment.resize(kBinarySegment, 0);
      segment.push_back(static_cast<std::uint8_t>(left));
    }
    if (!ascending) Invert(segment);
    if (!last) segment.push_back(kMoreSegments);
    out.insert(out.end(), segment.begin(), segment.end());
  }
}

void AppendGuid(const GuidValue& guid, bool ascending, std::vector<std::uint8_t>& out) {
  const auto& g = guid.bytes;
  const std::array<std::uint8_t, 16> written = {g[3],  g[2],  g[1],  g[0], g[5],  g[4],
                                                g[7],  g[6],  g[8],  g[9], g[10], g[11],
                                                g[12], g[13], g[14], g[15]};
  AppendSegments(written, ascending, out);
}

void AppendBinary(const BinaryValue& value, bool ascending, std::vector<std::uint8_t>& out) {
  if (value.bytes.empty()) RefuseUnknown("no Access-made key shows an empty BINARY value");
  if (!ascending) RefuseUnknown("no Access-made key shows a BINARY value in a descending index");
  // Keys of one segment (short values) and of two (GUIDs) are seen; none of three or more.
  if (value.bytes.size() > 2 * kBinarySegment) {
    RefuseUnknown("no Access-made key shows a BINARY value longer than 16 bytes");
  }
  AppendSegments(value.bytes, ascending, out);
}

// The offset of the first byte of `bytes` at or above 0x80, or npos when all are ASCII.
std::size_t FirstNonAscii(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (static_cast<std::uint8_t>(bytes[i]) >= 0x80) return i;
  }
  return std::string_view::npos;
}

std::string HexByte(std::uint8_t byte) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return std::string("0x") + kDigits[byte >> 4] + kDigits[byte & 0x0F];
}

// A Jet 3 text: Access 97's General key of the code page's bytes, the one Access 97 order known.
// Its codes are given for the bytes of code page 1252. A Japanese database (code page 932) has
// the same bytes for the same characters below 0x80, ASCII, so an ASCII text there takes the same
// key; what General gives a byte of a Shift-JIS character no Access-made key shows.
void AppendJet3Text(const IndexKeyValue& value, const IndexKeyColumn& column,
                    std::vector<std::uint8_t>& out) {
  if (column.sortOrder.lcid != kGeneral97SortOrder) {
    RefuseUnknown("the column's text sort order is Access 97's " +
                  std::to_string(column.sortOrder.lcid) +
                  ", whose keys this engine does not compute (only Access 97's General, " +
                  std::to_string(kGeneral97SortOrder) + ", is known)");
  }
  const CodePageText& text = ValueAs<CodePageText>(value, column.type);
  if (text.codePage == kGeneral97AsciiCodePage) {
    const std::size_t at = FirstNonAscii(text.bytes);
    if (at != std::string_view::npos) {
      RefuseUnknown("the text's byte " + std::to_string(at + 1) + " is " +
                    HexByte(static_cast<std::uint8_t>(text.bytes[at])) + ", and Access 97's " +
                    "General keys of a code page " + std::to_string(kGeneral97AsciiCodePage) +
                    " database are known for ASCII text only (bytes below 0x80)");
    }
  } else if (text.codePage != kGeneral97CodePage) {
    RefuseUnknown("the database's text is in code page " + std::to_string(text.codePage) +
                  ", and Access 97's General keys are known for code page " +
                  std::to_string(kGeneral97CodePage) + " (and the ASCII text of code page " +
                  std::to_string(kGeneral97AsciiCodePage) + ") only");
  }
  AppendGeneral97TextKey(std::string_view(text.bytes), column.ascending, out);
}

void AppendText(const IndexKeyValue& value, const IndexKeyColumn& column,
                std::vector<std::uint8_t>& out) {
  if (column.sortOrder.version == kJet3SortVersion >> 8) {
    AppendJet3Text(value, column, out);
    return;
  }
  const std::u16string& text = ValueAs<std::u16string>(value, column.type);
  if (column.learned) {
    column.learned->Append(text, column.ascending, out);
    return;
  }
  if (column.sortOrder == kJapaneseSortOrder) {
    AppendJapaneseTextKey(text, column.ascending, out);
    return;
  }
  if (!CanEncodeTextKeys(column.sortOrder)) {
    RefuseUnknown(
        "the column's text sort order " + std::to_string(column.sortOrder.lcid) + " (version " +
        std::to_string(column.sortOrder.version) +
        ") is neither General (1033, version 0) nor Japanese (1041, version 0), the orders "
        "this engine writes");
  }
  AppendGeneralTextKey(text, column.ascending, out);
}

// The value's bytes after the flag, ascending; returns whether they are descending already (a
// text, GUID or binary key comes in its descending form).
bool AppendValueBytes(const IndexKeyValue& value, const IndexKeyColumn& column,
                      std::vector<std::uint8_t>& out) {
  switch (column.type) {
    case IndexedType::kBoolean:
      out.push_back(std::holds_alternative<std::monostate>(value) ||
                            !ValueAs<bool>(value, column.type)
                        ? kNo
                        : kYes);
      return false;
    case IndexedType::kByte:
    case IndexedType::kInteger:
    case IndexedType::kLong:
    case IndexedType::kCurrency:
      AppendInteger(ValueAs<std::int64_t>(value, column.type), column.type, out);
      return false;
    case IndexedType::kSingle:
    case IndexedType::kDouble:
    case IndexedType::kDateTime:
      AppendFloat(ValueAs<double>(value, column.type), column.type, out);
      return false;
    case IndexedType::kGuid:
      AppendGuid(ValueAs<GuidValue>(value, column.type), column.ascending, out);
      return true;
    case IndexedType::kBinary:
      AppendBinary(ValueAs<BinaryValue>(value, column.type), column.ascending, out);
      return true;
    case IndexedType::kText:
    case IndexedType::kMemo:
      AppendText(value, column, out);
      return true;
  }
  return false;
}

}  // namespace

IndexedType IndexedTypeOf(std::uint8_t typeCode) {
  const auto type = static_cast<IndexedType>(typeCode);
  switch (type) {
    case IndexedType::kBoolean:
    case IndexedType::kByte:
    case IndexedType::kInteger:
    case IndexedType::kLong:
    case IndexedType::kCurrency:
    case IndexedType::kSingle:
    case IndexedType::kDouble:
    case IndexedType::kDateTime:
    case IndexedType::kText:
    case IndexedType::kMemo:
    case IndexedType::kGuid:
    case IndexedType::kBinary:
      return type;
  }
  Refuse("a column of type code " + std::to_string(typeCode) + " cannot be in an index");
}

bool CanEncodeTextKeys(SortOrder order) {
  return order == kGeneralSortOrder || order == kJapaneseSortOrder;
}

void AppendIndexKey(const IndexKeyValue& value, const IndexKeyColumn& column,
                    std::vector<std::uint8_t>& out) {
  if (column.type != IndexedType::kBoolean && std::holds_alternative<std::monostate>(value)) {
    out.push_back(column.ascending ? kAscendingNull : kDescendingNull);
    return;
  }
  // A part that fails leaves `out` as it was.
  const std::size_t flag = out.size();
  out.push_back(column.ascending ? kAscendingFlag : kDescendingFlag);
  try {
    const bool invertedAlready = AppendValueBytes(value, column, out);
    if (!column.ascending && !invertedAlready) Invert(out, flag + 1);
  } catch (...) {
    out.resize(flag);
    throw;
  }
}

std::vector<std::uint8_t> IndexEntryKey(std::span<const IndexKeyColumn> columns,
                                        std::span<const IndexKeyValue> values) {
  if (columns.size() != values.size()) {
    Refuse("the index has " + std::to_string(columns.size()) + " columns but " +
           std::to_string(values.size()) + " values were given");
  }
  // Most keys are a flag and a few bytes per column.
  std::vector<std::uint8_t> key;
  key.reserve(16 * columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) AppendIndexKey(values[i], columns[i], key);
  RequireIndexKeyLength(key);
  return key;
}

void RequireIndexKeyLength(const std::vector<std::uint8_t>& key) {
  if (key.size() > kMaxIndexKeyLength) {
    Refuse("it would be " + std::to_string(key.size()) + " bytes long, over the " +
           std::to_string(kMaxIndexKeyLength) + " an entry holds");
  }
}

}  // namespace drelko::jet
