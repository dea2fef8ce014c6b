/*
 * Turns one value into the stored form of one column, or refuses it with a JetError that names the
 * table and column. StoreValue resets the output, settles nulls and YESNO columns itself and hands
 * the rest to a Store function chosen by column type. That function coerces the value, checks its
 * length, digits or range, and only then writes bytes, relying on the output having been emptied.
 * The ColumnEncoder constructor works out whether a column can take a shortcut past this path;
 * both ways must yield the same stored form.
 */
#include "jet/row_encoder.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "jet/byte_writer.h"
#include "jet/column_rules.h"
#include "jet/jet_error.h"
#include "jet/text_encoding.h"
#include "text/code_page.h"

namespace drelko::jet {
namespace {

// A memo value is compressed only while it has at most this many characters.
constexpr std::size_t kMaxCompressedMemo = 1024;
// Currency is kept as a whole number of ten-thousandths: 1.5 is stored as 15000.
constexpr double kCurrencyScale = 10000.0;
constexpr std::size_t kGuidLength = 16;
constexpr std::size_t kNumericLength = 17;

// Names the column in error messages. It holds a view and a reference, so it must not outlive the
// StoreValue call that makes it. Its throwing methods are [[noreturn]], which lets the functions
// below end in one without returning a value.
struct Rule {
  std::string_view table;
  const ColumnDescription& column;

  std::string Name() const { return std::string(table) + "." + column.name; }
  [[noreturn]] void Broken(const std::string& rule) const { throw JetError(Name() + " " + rule); }
  [[noreturn]] void WrongKind(const char* given, const char* wanted) const {
    throw JetError(std::string("cannot store ") + given + " value in " + wanted + " column " +
                   Name());
  }
};

// The cases follow the order of the alternatives in FieldValue; reordering the variant means
// reordering them too.
const char* KindName(const FieldValue& value) {
  switch (value.index()) {
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    case 3:
      return "TEXT";
    case 4:
      return "BLOB";
    default:
      return "NULL";
  }
}

// The whole text must be the number: "12 " and "12.0" stop short of the end and are refused, "+5"
// does not parse, and a number beyond 64 bits fails through the error code.
bool ParseInteger(std::string_view text, std::int64_t& out) {
  auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

// As strict about leftovers as ParseInteger, but "1e3" passes, and so do "inf" and "nan", which
// from_chars accepts. The decimal sign is a point whatever the locale.
bool ParseReal(std::string_view text, double& out) {
  auto result = std::from_chars(text.data(), text.data() + text.size(), out);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && !text.empty();
}

std::int64_t IntegerOf(const Rule& rule, const FieldValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) return *integer;
  if (const auto* real = std::get_if<double>(&value)) {
    // 3.0 is taken as 3, while 3.5 and NaN fail the comparison. The bound lies just under 2^63
    // (about 9.223e18), so the cast cannot overflow; it also stops the infinities, which equal
    // their own truncation.
    if (std::trunc(*real) == *real && std::fabs(*real) < 9.2e18) {
      return static_cast<std::int64_t>(*real);
    }
  } else if (const auto* text = std::get_if<TextInput>(&value)) {
    std::int64_t parsed;
    if (ParseInteger(text->utf8, parsed)) return parsed;
  }
  rule.WrongKind(KindName(value), "INTEGER");
}

double RealOf(const Rule& rule, const FieldValue& value) {
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    return static_cast<double>(*integer);
  }
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* text = std::get_if<TextInput>(&value)) {
    double parsed;
    if (ParseReal(text->utf8, parsed)) return parsed;
  }
  rule.WrongKind(KindName(value), "REAL");
}

// The value as UTF-16: the form the value brings, or one made in `scratch`.
std::u16string_view TextOf(const Rule& rule, const FieldValue& value, std::u16string& scratch) {
  // The result views either the caller's string or `scratch`, and StoreText tells the two apart by
  // address. Numbers are written out as text; blobs and nulls are refused.
  if (const auto* input = std::get_if<TextInput>(&value)) {
    if (input->utf16) return *input->utf16;
    scratch.clear();
    AppendUtf16(input->utf8, scratch);
    return scratch;
  }
  scratch.clear();
  if (const auto* integer = std::get_if<std::int64_t>(&value)) {
    AppendUtf16(std::to_string(*integer), scratch);
  } else if (const auto* real = std::get_if<double>(&value)) {
    char buffer[32];
    // to_chars gives the shortest text that reads back as the same double, so 0.1 becomes "0.1"
    // and 1.0 becomes "1". That takes at most 24 characters, within the buffer.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, *real);
    AppendUtf16(std::string_view(buffer, result.ptr), scratch);
  } else {
    rule.WrongKind(KindName(value), "TEXT");
  }
  return scratch;
}

std::string_view BytesOf(const Rule& rule, const FieldValue& value) {
  // Text given for a binary column is stored as its UTF-8 bytes; numbers are refused. The view
  // points into the caller's memory.
  if (const auto* blob = std::get_if<BlobInput>(&value)) return blob->bytes;
  if (const auto* text = std::get_if<TextInput>(&value)) return text->utf8;
  rule.WrongKind(KindName(value), "BLOB");
}

// The bytes an integer column stores; none for YESNO, whose value is its bit.
std::size_t IntegerWidth(ColumnType type) {
  switch (type) {
    case ColumnType::kByte:
      return 1;
    case ColumnType::kInteger:
      return 2;
    case ColumnType::kLong:
      return 4;
    default:
      return 0;
  }
}

// The integer of `value` within the range rule of the column's type.
std::int64_t IntegerInRange(const Rule& rule, const FieldValue& value) {
  const std::int64_t n = IntegerOf(rule, value);
  // Callers come here only with BYTE, INTEGER, LONG and YESNO columns, and RangeRuleOf must have a
  // rule for each of them. The check is what lets StoreNumber narrow the result without losing
  // bits.
  const RangeRule& range = *RangeRuleOf(rule.column.type);
  if (!range.Holds(n)) rule.Broken(range.Description());
  return n;
}

// Jet 3 text: the bytes of the column's code page, each character held exactly or the value
// refused; TEXT(n) counts those bytes.
void StoreCodePageText(const Rule& rule, std::u16string_view text, StoredValue& stored) {
  const ColumnDescription& column = rule.column;
  const text::CodePage* codePage = nullptr;
  try {
    codePage = &text::CodePage::Get(column.codePage);
  } catch (const text::UnknownCodePage&) {
    throw JetError("column " + rule.Name() + " keeps its text in code page " +
                   std::to_string(column.codePage) + ", which this system cannot convert");
  }
  std::string bytes;
  try {
    bytes = codePage->Encode(text);
  } catch (const text::ConversionError& e) {
    rule.Broken("cannot hold this text: " + std::string(e.what()) + "; nothing was written");
  }
  if (column.type == ColumnType::kText) {
    // The count is taken after encoding, since a character may need more than one byte: three
    // characters of two bytes each do not fit a column of 5. Memos skip this limit.
    if (bytes.size() > column.length) {
      rule.Broken("holds at most " + std::to_string(column.length) + " bytes of code page " +
                  std::to_string(column.codePage) + ", and this text takes " +
                  std::to_string(bytes.size()));
    }
    // The length has been checked, so this only grows the text: "ab" in a fixed column of 5 gets
    // three spaces.
    if (column.IsFixed()) bytes.resize(column.length, ' ');
  }
  stored.bytes.assign(bytes.begin(), bytes.end());
}

// Jet 4 text as UCS-2, or compressed where the column asks and that is shorter. UCS-2 that is
// the caller's own UTF-16 (`borrowable`: not this encoder's scratch) is borrowed, not copied.
void StoreUnicodeText(std::u16string_view text, bool borrowable, bool compress,
                      StoredValue& stored) {
  // A length of 0 stands for "store as UCS-2", whether compression was not asked for or does not
  // pay.
  const std::size_t compressed = compress ? CompressedLength(text) : 0;
  if (compressed > 0) return AppendCompressed(text, compressed, stored.bytes);
  // The stored form is little-endian, so only on a little-endian machine are the caller's units
  // already the right bytes.
  if constexpr (std::endian::native == std::endian::little) {
    if (borrowable) {
      // The span counts bytes, two for each UTF-16 unit. Empty text is borrowed too: a string's
      // data pointer is not null, which is how StoredValue::Bytes recognises a borrowed value.
      stored.borrowed = {reinterpret_cast<const std::uint8_t*>(text.data()), 2 * text.size()};
      return;
    }
  }
  AppendUcs2(text, stored.bytes);
}

void StoreText(const Rule& rule, const FieldValue& value, StoredValue& stored) {
  // Where the UTF-16 form is made when the value does not bring it, kept from row to row to
  // spare an allocation each time.
  static thread_local std::u16string scratch;
  // `text` may now point into `scratch`, which the next StoreText on this thread overwrites.
  // Nothing that outlives this call may refer to it.
  std::u16string_view text = TextOf(rule, value, scratch);
  const ColumnDescription& column = rule.column;
  if (column.textInCodePage) return StoreCodePageText(rule, text, stored);
  if (column.type == ColumnType::kText) {
    // A pair of surrogates counts as two characters, as in Access: the limit is one of UTF-16
    // units, which no count of code points can change.
    auto limit = static_cast<std::size_t>(column.CharacterLength());
    if (text.size() > limit) rule.Broken(TextLengthRule(limit));
    if (column.IsFixed()) {
      // Padding happens inside `scratch`, so a caller's text is copied there first; text that
      // TextOf made there is already in place.
      if (text.data() != scratch.data()) scratch.assign(text.begin(), text.end());
      scratch.resize(limit, u' ');
      // The view is taken anew because resizing changes the length and may move the buffer.
      text = scratch;
    }
    // Padded text now lies in `scratch`, so the address test makes it a copy rather than a
    // borrowed span. Fixed columns are not compressed, which keeps their stored length constant.
    StoreUnicodeText(text, text.data() != scratch.data(),
                     column.IsCompressedUnicode() && !column.IsFixed(), stored);
  } else {
    // The long-value writer turns a memo into its field in place: it keeps its own bytes.
    bool compress = column.IsCompressedUnicode() && text.size() <= kMaxCompressedMemo;
    AppendStoredText(text, compress, stored.bytes);
  }
}

void StoreBytes(const Rule& rule, const FieldValue& value, StoredValue& stored) {
  std::string_view bytes = BytesOf(rule, value);
  const ColumnDescription& column = rule.column;
  // OLE values are long values and have no length limit here.
  bool limited = column.type == ColumnType::kBinary || column.type == ColumnType::kBigBinary;
  if (limited && bytes.size() > column.length) {
    rule.Broken("holds at most " + std::to_string(column.length) + " bytes");
  }
  stored.bytes.assign(bytes.begin(), bytes.end());
  // Short values in a fixed column are filled up with zero bytes, where text would get spaces.
  if (column.IsFixed()) stored.bytes.resize(column.length, 0);
}

// Returns -1 for a character that is not a hex digit; StoreGuid uses that to validate before it
// converts.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}": the first three fields are stored little-endian.
void StoreGuid(const Rule& rule, const FieldValue& value, StoredValue& stored) {
  const auto* text = std::get_if<TextInput>(&value);
  if (!text) rule.WrongKind(KindName(value), "GUID");
  std::string_view input = text->utf8;
  // The braces are optional, but must come as a pair: 38 characters with them, 36 without.
  if (input.size() == 38 && input.front() == '{' && input.back() == '}') {
    input = input.substr(1, 36);
  }
  if (input.size() != 36) rule.Broken("holds a GUID");
  std::string digits;
  for (std::size_t i = 0; i < input.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? input[i] != '-' : HexDigit(input[i]) < 0) rule.Broken("holds a GUID");
    if (!dash) digits.push_back(input[i]);
  }
  // Entry i is the place in the row of the i-th byte as written. A GUID that starts
  // 01020304-0506-0708 is stored as 04 03 02 01 06 05 08 07, and its last eight bytes keep their
  // order.
  static constexpr int kOrder[kGuidLength] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  stored.bytes.assign(kGuidLength, 0);
  for (std::size_t i = 0; i < kGuidLength; ++i) {
    auto byte =
        static_cast<std::uint8_t>(HexDigit(digits[2 * i]) << 4 | HexDigit(digits[2 * i + 1]));
    stored.bytes[static_cast<std::size_t>(kOrder[i])] = byte;
  }
}

// NUMERIC: a sign byte, then the unscaled magnitude as four 32-bit words, the most significant
// first. Values whose unscaled magnitude fits 63 bits are written.
void StoreNumeric(const Rule& rule, const FieldValue& value, StoredValue& stored) {
  double number = RealOf(rule, value);
  // With scale 2, 12.34 becomes 1234. Rounding comes before the digit check, so with precision 4
  // the value 99.996 rounds to 10000 and is refused, while 99.99 gives 9999 and fits.
  double scaled = std::round(number * std::pow(10.0, rule.column.scale));
  double digits = std::pow(10.0, rule.column.precision);
  if (!std::isfinite(scaled) || std::fabs(scaled) >= digits || std::fabs(scaled) >= 9.2e18) {
    rule.Broken("holds at most " + std::to_string(rule.column.precision) + " digits");
  }
  auto magnitude = static_cast<std::uint64_t>(std::fabs(scaled));
  stored.bytes.reserve(kNumericLength);
  // A small negative that rounds to zero gets the positive sign byte, because -0.0 is not less
  // than 0.
  stored.bytes.push_back(scaled < 0 ? 0x80 : 0x00);
  ByteAppender out(stored.bytes);
  // The upper two words of the magnitude stay zero, as the value fits the lower two. With the sign
  // byte this makes 1 + 8 + 4 + 4 = 17 bytes.
  out.Zeros(8);
  out.U32(static_cast<std::uint32_t>(magnitude >> 32));
  out.U32(static_cast<std::uint32_t>(magnitude));
}

void StoreNumber(const Rule& rule, const FieldValue& value, StoredValue& stored) {
  // Negative integers are stored in two's complement through the unsigned casts: -2 in an INTEGER
  // column becomes 0xFFFE.
  switch (rule.column.type) {
    case ColumnType::kByte:
      ByteAppender(stored.bytes).U8(static_cast<std::uint8_t>(IntegerInRange(rule, value)));
      break;
    case ColumnType::kInteger:
      ByteAppender(stored.bytes).U16(static_cast<std::uint16_t>(IntegerInRange(rule, value)));
      break;
    case ColumnType::kLong:
      ByteAppender(stored.bytes).U32(static_cast<std::uint32_t>(IntegerInRange(rule, value)));
      break;
    case ColumnType::kCurrency: {
      double n = std::round(RealOf(rule, value) * kCurrencyScale);
      // Written as a negated "less than" so that NaN, which fails every comparison, is refused as
      // well.
      if (!(std::fabs(n) < 9.2e18)) rule.Broken("holds an amount of currency");
      ByteAppender(stored.bytes).U64(static_cast<std::uint64_t>(static_cast<std::int64_t>(n)));
      break;
    }
    case ColumnType::kSingle: {
      auto n = static_cast<float>(RealOf(rule, value));
      std::uint32_t bits;
      std::memcpy(&bits, &n, sizeof bits);
      ByteAppender(stored.bytes).U32(bits);
      break;
    }
    // StoreValue sends only DOUBLE and date columns this far; both store the bit pattern of the
    // double, so a date must arrive as its number.
    default: {
      double n = RealOf(rule, value);
      std::uint64_t bits;
      std::memcpy(&bits, &n, sizeof bits);
      ByteAppender(stored.bytes).U64(bits);
      break;
    }
  }
}

}  // namespace

void StoreValue(std::string_view table, const ColumnDescription& column, const FieldValue& value,
                StoredValue& out) {
  Rule rule{table, column};
  // clear() keeps the capacity, so a StoredValue reused from row to row seldom allocates. The
  // borrowed span must be reset too, or Bytes() would go on returning the previous row's text.
  out.bytes.clear();
  out.borrowed = {};
  out.present = false;
  if (column.type == ColumnType::kBoolean) {
    // A null given for a YESNO column ends up the same as false, since its mask bit is the value.
    if (std::holds_alternative<std::monostate>(value)) return;
    out.present = IntegerInRange(rule, value) == 1;
    return;
  }
  if (std::holds_alternative<std::monostate>(value)) return;
  // Set before the value is checked, so after a JetError `out` must not be used as a value.
  out.present = true;
  switch (column.type) {
    case ColumnType::kText:
    case ColumnType::kMemo:
      return StoreText(rule, value, out);
    case ColumnType::kBinary:
    case ColumnType::kOle:
    case ColumnType::kBigBinary:
      return StoreBytes(rule, value, out);
    case ColumnType::kGuid:
      return StoreGuid(rule, value, out);
    case ColumnType::kNumeric:
      return StoreNumeric(rule, value, out);
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
    case ColumnType::kCurrency:
    case ColumnType::kSingle:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      return StoreNumber(rule, value, out);
    default:
      throw JetError("column " + rule.Name() + " has type " + std::to_string(column.rawType) +
                     ", which this program cannot write");
  }
}

// Keeps a pointer to the column, which must outlive the encoder. A column that matches no branch
// keeps Shortcut::kNone, and all its values go through StoreValue.
ColumnEncoder::ColumnEncoder(const ColumnDescription& column) : column_(&column) {
  const bool unicode = !column.textInCodePage && !column.IsCompressedUnicode();
  // The text shortcut borrows the caller's UTF-16 as it stands, so it is closed to columns that
  // need padding, compression or a code page, and to big-endian machines. The memo shortcut below
  // copies through AppendUcs2 and needs no test of byte order.
  if (column.type == ColumnType::kText && unicode && !column.IsFixed() &&
      std::endian::native == std::endian::little) {
    shortcut_ = Shortcut::kText;
    limit_ = static_cast<std::size_t>(column.CharacterLength());
  } else if (column.type == ColumnType::kMemo && unicode) {
    shortcut_ = Shortcut::kMemo;
    // Memos have no character limit, so the length test in StoredText passes for all of them.
    limit_ = std::numeric_limits<std::size_t>::max();
  } else if (const RangeRule* range = RangeRuleOf(column.type)) {
    // The bounds are copied so that an integer outside them falls back to StoreValue, which words
    // the error. A width of 0 marks a YESNO column.
    shortcut_ = Shortcut::kInteger;
    low_ = range->low;
    high_ = range->high;
    width_ = IntegerWidth(column.type);
  }
}

}  // namespace drelko::jet
