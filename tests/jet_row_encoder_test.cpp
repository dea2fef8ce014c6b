// New rows as Access writes them: every row of every table in the Access-made fixtures, read and
// written again from its values, comes out byte for byte as Access wrote it; the column rules
// fail with their descriptions; text is compressed only where the column asks and it is shorter.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>

#include "jet/column_value.h"
#include "jet/jet_text.h"
#include "jet/row_encoder.h"
#include "jet/row_value.h"
#include "jet/table_scan.h"
#include "jet/text_encoding.h"
#include "tests/index_key_hex.h"
#include "tests/jet_fixtures.h"
#include "text/code_page.h"

namespace drelko::jet {
namespace {

using testing::Access2000Fixtures;
using testing::BaseName;

// The value a reader gets from a stored column, as the storage would hand it back, and the
// text or bytes it points to. Text comes with its UTF-16 form where `withUtf16`, as the run hands
// it over.
struct ReadValue {
  FieldValue field;
  std::string text;
  std::u16string utf16;
};

void ReadInto(Pager& pager, const ColumnDescription& column, const RowView& row, bool withUtf16,
              ReadValue& read) {
  std::string longValue;
  const RowValue value = ReadRowValue(pager, column, row, longValue);
  switch (value.kind) {
    case RowValue::Kind::kNull:
      return;
    case RowValue::Kind::kBoolean:
    case RowValue::Kind::kInteger:
      read.field = value.integer;
      return;
    case RowValue::Kind::kCurrency:
      read.field = static_cast<double>(value.integer) / 10000.0;
      return;
    case RowValue::Kind::kSingle:
    case RowValue::Kind::kDouble:
    case RowValue::Kind::kDateTime:
      read.field = value.real;
      return;
    case RowValue::Kind::kNumeric:
      read.field = value.decimal.ToDouble();
      return;
    case RowValue::Kind::kText:
      value.AppendText(read.text);
      break;
    case RowValue::Kind::kGuid:
      read.text = FormatGuid(value.bytes);
      break;
    case RowValue::Kind::kBinary:
    case RowValue::Kind::kOther:
      read.text.assign(reinterpret_cast<const char*>(value.bytes.data()), value.bytes.size());
      read.field = BlobInput{read.text};
      return;
  }
  read.field = TextInput{read.text};
  if (withUtf16) {
    AppendUtf16(read.text, read.utf16);
    read.field = TextInput{read.text, &read.utf16};
  }
}

// Traces of a change made in place: slack between the end of the data and the field that
// names it, or the old bytes of a fixed column set to null.
bool ChangedInPlace(const TableDefinition& table, const RowView& row) {
  const std::size_t countLength = table.format->rowColumnCountLength;
  const std::size_t width = table.format->rowVariableOffsetLength;
  for (const ColumnDescription& column : table.columns) {
    if (!column.IsFixed() || column.type == ColumnType::kBoolean || !row.IsNull(column)) continue;
    ByteView old = row.bytes().Sub(countLength + column.fixedOffset, column.length);
    for (std::size_t i = 0; i < old.size(); ++i) {
      if (old.U8(i) != 0) return true;
    }
  }
  if (row.variable_count() == 0) return false;
  ByteView bytes = row.bytes();
  std::size_t mask = (row.column_count() + 7u) / 8u;
  std::size_t endField = bytes.size() - mask - width - width * row.variable_count() - width;
  return (width == 1 ? bytes.U8(endField) : bytes.U16(endField)) != endField;
}

// Whether every text of the row is text of its code page: 1252 leaves five bytes undefined,
// which a reader shows as '?' and so cannot give back.
bool TextReadsBack(const TableDefinition& table, const RowView& row) {
  for (const ColumnDescription& column : table.columns) {
    if (column.type != ColumnType::kText || row.IsNull(column)) continue;
    ByteView bytes = row.Value(column);
    try {
      text::CodePage::Get(table.format->codePage)
          .Decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const text::ConversionError&) {
      return false;
    }
  }
  return true;
}

// The parts of `encoded` are the ones a reader finds in its bytes.
void ExpectLaidOutAsDecoded(const TableDefinition& table, const RowView& encoded) {
  const RowView decoded = RowView::DecodeFrom(encoded.bytes(), table);
  EXPECT_EQ(encoded.column_count(), decoded.column_count());
  EXPECT_EQ(encoded.variable_count(), decoded.variable_count());
  for (const ColumnDescription& column : table.columns) {
    EXPECT_EQ(encoded.IsNull(column), decoded.IsNull(column)) << column.name;
    const ByteView ours = encoded.Value(column), theirs = decoded.Value(column);
    EXPECT_EQ(ours.data(), theirs.data()) << column.name;
    EXPECT_EQ(ours.size(), theirs.size()) << column.name;
  }
}

// The row written again from the values read from it.
std::vector<std::uint8_t> Reencoded(Pager& pager, const TableDefinition& table, const RowView& row,
                                    bool withUtf16) {
  std::vector<ReadValue> read(table.columns.size());  // what the stored values may borrow
  std::vector<StoredValue> stored(table.columns.size());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDescription& column = table.columns[i];
    if (IsLongValueType(column.type)) {
      // The field of a long value names where the value lies; it is kept as it is.
      stored[i].present = !row.IsNull(column);
      if (stored[i].present) {
        ByteView bytes = row.Value(column);
        stored[i].bytes.assign(bytes.data(), bytes.data() + bytes.size());
      }
      continue;
    }
    ReadInto(pager, column, row, withUtf16, read[i]);
    StoreValue("t", column, read[i].field, stored[i]);
  }
  std::vector<std::uint8_t> bytes;
  ExpectLaidOutAsDecoded(table, EncodeRow(RowLayout(table), stored, bytes));
  return bytes;
}

TEST(RowEncoderTest, EveryAccessRowIsWrittenAgainByteForByte) {
  std::size_t compared = 0;
  for (const std::string& path : Access2000Fixtures()) {
    Database database(path);
    for (const CatalogObject* object : database.catalog().Tables(true)) {
      const TableDefinition& table = database.Definition(*object);
      // The rows of a table that lost a column still hold its bytes.
      if (table.columns.size() != table.maxColumns) continue;
      for (TableScan scan(database.pager(), table); scan.Next();) {
        const RowView& row = scan.row();
        // Rows written before a column was added count fewer columns than the table, and a row
        // changed in place may keep slack after its data.
        if (row.column_count() != table.maxColumns || ChangedInPlace(table, row)) continue;
        ByteView original = row.bytes();
        std::vector<std::uint8_t> theirs(original.data(), original.data() + original.size());
        for (bool withUtf16 : {false, true}) {
          std::vector<std::uint8_t> ours = Reencoded(database.pager(), table, row, withUtf16);
          auto differ = std::mismatch(theirs.begin(), theirs.end(), ours.begin(), ours.end());
          EXPECT_TRUE(theirs == ours)
              << BaseName(path) << " " << object->name << " " << scan.location().ToString()
              << (withUtf16 ? " (text with its UTF-16)" : "") << ": the bytes differ from offset "
              << (differ.first - theirs.begin()) << " of " << theirs.size() << " (ours "
              << ours.size() << ")\n"
              << Hex(theirs) << "\n"
              << Hex(ours);
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

// Access 97 rows: one-byte counts and offsets, text as code-page bytes, no padding; written
// again from their values, byte for byte.
TEST(RowEncoderTest, EveryAccess97RowIsWrittenAgainByteForByte) {
  std::size_t compared = 0;
  for (const std::string& path : testing::FixturesIn("access/v1997")) {
    Database database(path);
    for (const CatalogObject* object : database.catalog().Tables(true)) {
      const TableDefinition& table = database.Definition(*object);
      for (TableScan scan(database.pager(), table); scan.Next();) {
        const RowView& row = scan.row();
        if (row.column_count() != table.maxColumns || ChangedInPlace(table, row) ||
            !TextReadsBack(table, row)) {
          continue;
        }
        ByteView original = row.bytes();
        std::vector<std::uint8_t> theirs(original.data(), original.data() + original.size());
        for (bool withUtf16 : {false, true}) {
          std::vector<std::uint8_t> ours = Reencoded(database.pager(), table, row, withUtf16);
          EXPECT_TRUE(theirs == ours)
              << BaseName(path) << " " << object->name << " " << scan.location().ToString()
              << (withUtf16 ? " (text with its UTF-16)" : "") << "\n"
              << Hex(theirs) << "\n"
              << Hex(ours);
        }
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

ColumnDescription Column(ColumnType type, std::uint16_t length = 0, std::uint8_t extFlags = 0) {
  ColumnDescription column;
  column.name = "c";
  column.type = type;
  column.rawType = static_cast<std::uint8_t>(type);
  column.length = length;
  column.extFlags = extFlags;
  return column;
}

TEST(RowEncoderTest, BrokenRulesFailWithTheirDescription) {
  struct Case {
    const char* name;
    ColumnDescription column;
    FieldValue value;
    const char* description;  // empty: accepted
  } cases[] = {
      {"text of 5 in TEXT(5)", Column(ColumnType::kText, 10), TextInput{"五文字です"}, ""},
      {"text of 6 in TEXT(5)", Column(ColumnType::kText, 10), TextInput{"六文字ですよ"},
       "t.c holds at most 5 characters"},
      {"a pair of surrogates counts twice", Column(ColumnType::kText, 2), TextInput{"a😀"},
       "t.c holds at most 1 characters"},
      {"number into TEXT", Column(ColumnType::kText, 10), std::int64_t{12345}, ""},
      {"byte 255", Column(ColumnType::kByte), std::int64_t{255}, ""},
      {"byte 256", Column(ColumnType::kByte), std::int64_t{256},
       "t.c holds a number from 0 to 255"},
      {"byte -1", Column(ColumnType::kByte), std::int64_t{-1}, "t.c holds a number from 0 to 255"},
      {"short 32768", Column(ColumnType::kInteger), std::int64_t{32768},
       "t.c holds a number from -32768 to 32767"},
      {"long 2^31", Column(ColumnType::kLong), std::int64_t{2147483648LL},
       "t.c holds a number from -2147483648 to 2147483647"},
      {"long from whole REAL", Column(ColumnType::kLong), 7.0, ""},
      {"long from REAL", Column(ColumnType::kLong), 7.5,
       "cannot store REAL value in INTEGER column t.c"},
      {"long from digits", Column(ColumnType::kLong), TextInput{"-12"}, ""},
      {"long from text", Column(ColumnType::kLong), TextInput{"abc"},
       "cannot store TEXT value in INTEGER column t.c"},
      {"yes/no 2", Column(ColumnType::kBoolean), std::int64_t{2}, "t.c holds true or false"},
      {"double from text", Column(ColumnType::kDouble), TextInput{"x"},
       "cannot store TEXT value in REAL column t.c"},
      {"blob into TEXT", Column(ColumnType::kText, 10), BlobInput{"ab"},
       "cannot store BLOB value in TEXT column t.c"},
      {"GUID", Column(ColumnType::kGuid, 16), TextInput{"{8F096CA0-FC16-4288-801E-119F26C0B6FC}"},
       ""},
      {"not a GUID", Column(ColumnType::kGuid, 16), TextInput{"{8F096CA0-FC16}"},
       "t.c holds a GUID"},
      {"binary too long", Column(ColumnType::kBinary, 2), BlobInput{"abc"},
       "t.c holds at most 2 bytes"},
  };
  for (const Case& c : cases) {
    try {
      StoreValue("t", c.column, c.value);
      EXPECT_STREQ(c.description, "") << c.name << ": accepted";
    } catch (const JetError& e) {
      EXPECT_EQ(std::string(e.what()), c.description) << c.name;
    }
  }
}

// Access 97 text is stored in the column's code page: TEXT(n) counts its bytes (TEXT(20) of code
// page 932 holds ten full-width characters or twenty half-width ones), a memo is one byte a
// character in 1252, and a character the code page cannot hold fails the value, never a '?'.
TEST(RowEncoderTest, Access97TextIsCodePageBytes) {
  auto column = [](ColumnType type, std::uint16_t length, std::uint16_t codePage) {
    ColumnDescription c = Column(type, length);
    c.textInCodePage = true;
    c.codePage = codePage;
    return c;
  };
  struct Case {
    const char* name;
    ColumnDescription column;
    std::string text;
    std::size_t bytes;        // the stored length, when accepted
    const char* description;  // empty: accepted
  } cases[] = {
      {"ten full-width in TEXT(20)", column(ColumnType::kText, 20, 932), "東京都千代田区千代田", 20,
       ""},
      {"eleven full-width in TEXT(20)", column(ColumnType::kText, 20, 932),
       "東京都千代田区千代田一", 0,
       "t.c holds at most 20 bytes of code page 932, and this text takes 22"},
      {"twenty half-width katakana in TEXT(20)", column(ColumnType::kText, 20, 932),
       "ﾄｳｷｮｳﾄﾁﾖﾀﾞｸﾁﾖﾀﾞｲﾁﾊﾞﾝ", 20, ""},
      {"twenty-one half-width katakana in TEXT(20)", column(ColumnType::kText, 20, 932),
       "ﾄｳｷｮｳﾄﾁﾖﾀﾞｸﾁﾖﾀﾞｲﾁﾊﾞﾝﾁ", 0,
       "t.c holds at most 20 bytes of code page 932, and this text takes 21"},
      {"ten half-width katakana in TEXT(10)", column(ColumnType::kText, 10, 932), "ﾄｳｷｮｳﾄﾁﾖﾀﾞ", 10,
       ""},
      {"a letter 932 lacks", column(ColumnType::kText, 20, 932), "Zürich", 0,
       "t.c cannot hold this text: the character U+00FC \"ü\" at character 1 cannot be stored "
       "in code page 932; nothing was written"},
      {"1252 in TEXT(6)", column(ColumnType::kText, 6, 1252), "Zürich", 6, ""},
      {"1252 memo", column(ColumnType::kMemo, 0, 1252), "Ça coûte 5€", 11, ""},
      {"a kanji in a 1252 memo", column(ColumnType::kMemo, 0, 1252), "Tōkyō 東京", 0,
       "t.c cannot hold this text: the character U+014D \"ō\" at character 1 cannot be stored "
       "in code page 1252; nothing was written"},
  };
  for (const Case& c : cases) {
    try {
      StoredValue stored = StoreValue("t", c.column, TextInput{c.text});
      EXPECT_STREQ(c.description, "") << c.name << ": accepted";
      EXPECT_EQ(stored.bytes.size(), c.bytes) << c.name;
      const std::string back(stored.bytes.begin(), stored.bytes.end());
      EXPECT_EQ(text::CodePage::Get(c.column.codePage).DecodeToUtf8(back), c.text) << c.name;
    } catch (const JetError& e) {
      EXPECT_EQ(std::string(e.what()), c.description) << c.name;
    }
  }
  // The bytes themselves: ü and € of code page 1252, 東 of 932.
  const StoredValue zurich = StoreValue("t", column(ColumnType::kText, 6, 1252), TextInput{"ü€"});
  EXPECT_EQ(zurich.bytes, (std::vector<std::uint8_t>{0xFC, 0x80}));
  const StoredValue east = StoreValue("t", column(ColumnType::kText, 6, 932), TextInput{"東ｱ"});
  EXPECT_EQ(east.bytes, (std::vector<std::uint8_t>{0x93, 0x8C, 0xB1}));
}

std::vector<std::uint8_t> BytesOf(const StoredValue& stored) {
  const std::span<const std::uint8_t> bytes = stored.Bytes();
  return {bytes.begin(), bytes.end()};
}

// Text handed over with its UTF-16 form already made is stored as the same text alone would be,
// under the same limits. Where that form is the stored one (UCS-2 in a TEXT column that does not
// pad it), it is borrowed, not copied; a memo keeps bytes of its own for the long-value writer.
TEST(RowEncoderTest, TextWithItsUtf16FormStoresTheSame) {
  ColumnDescription fixed = Column(ColumnType::kText, 8);
  fixed.flags |= ColumnDescription::kFixedLength;
  const ColumnDescription columns[] = {
      Column(ColumnType::kText, 10),
      Column(ColumnType::kText, 10, ColumnDescription::kCompressedUnicode),
      Column(ColumnType::kMemo),
      fixed,
  };
  const std::string texts[] = {"",    "abc",        "北海道",      "ab東京cd",
                               "a😀b", "五文字です", "六文字ですよ"};
  for (const ColumnDescription& column : columns) {
    for (const std::string& text : texts) {
      std::u16string utf16;
      AppendUtf16(text, utf16);
      std::string alone, given;
      try {
        const StoredValue stored = StoreValue("t", column, TextInput{text});
        EXPECT_EQ(stored.borrowed.data(), nullptr);
        alone = Hex(BytesOf(stored));
      } catch (const JetError& e) {
        alone = e.what();
      }
      try {
        const StoredValue stored = StoreValue("t", column, TextInput{text, &utf16});
        std::vector<std::uint8_t> ucs2;
        AppendUcs2(utf16, ucs2);
        const bool storedAsGiven = std::endian::native == std::endian::little &&
                                   column.type == ColumnType::kText && !column.IsFixed() &&
                                   BytesOf(stored) == ucs2;
        const auto* utf16Bytes = reinterpret_cast<const std::uint8_t*>(utf16.data());
        EXPECT_EQ(stored.borrowed.data(), storedAsGiven ? utf16Bytes : nullptr)
            << text << " in a column of type " << int(column.rawType);
        given = Hex(BytesOf(stored));
      } catch (const JetError& e) {
        given = e.what();
      }
      EXPECT_EQ(given, alone) << text << " in a column of type " << int(column.rawType);
    }
  }
  // The limit counts the characters of the form given: six of them do not go into TEXT(5).
  std::u16string six = u"六文字ですよ";
  EXPECT_THROW(StoreValue("t", columns[0], TextInput{"", &six}), JetError);
}

// What storing a value gave: the error, or whether the value is present, its bytes and whether
// they are borrowed from the UTF-16 handed over.
std::string Outcome(const std::function<void(StoredValue&)>& store, StoredValue& stored) {
  try {
    store(stored);
  } catch (const JetError& e) {
    return std::string("error: ") + e.what();
  }
  const void* borrowed = stored.borrowed.data();
  return (stored.present ? "present " : "absent ") + Hex(BytesOf(stored)) +
         (borrowed ? "borrowed from " + std::to_string(reinterpret_cast<std::uintptr_t>(borrowed))
                   : std::string());
}

// A column's encoder stores every value as StoreValue does: the values it takes itself (text
// with its UTF-16 form into TEXT(n) and memos, integers into YESNO and integer columns, nulls)
// and the ones it leaves to StoreValue (text too long, numbers out of range, other kinds and
// other columns), one after another into the same stored value, as a table writer reuses it.
TEST(RowEncoderTest, ColumnEncoderStoresAsStoreValueDoes) {
  ColumnDescription fixed = Column(ColumnType::kText, 8);
  fixed.flags |= ColumnDescription::kFixedLength;
  ColumnDescription codePage = Column(ColumnType::kText, 6);
  codePage.textInCodePage = true;
  codePage.codePage = 1252;
  const ColumnDescription columns[] = {
      Column(ColumnType::kText, 10),
      Column(ColumnType::kText, 10, ColumnDescription::kCompressedUnicode),
      fixed,
      codePage,
      Column(ColumnType::kMemo),
      Column(ColumnType::kMemo, 0, ColumnDescription::kCompressedUnicode),
      Column(ColumnType::kBoolean),
      Column(ColumnType::kByte),
      Column(ColumnType::kInteger),
      Column(ColumnType::kLong),
      Column(ColumnType::kDouble),
  };
  const std::u16string abc = u"abc", five = u"五文字です", six = u"六文字ですよ", twelve = u"12";
  const FieldValue values[] = {
      FieldValue(),
      std::int64_t{0},
      std::int64_t{1},
      std::int64_t{2},
      std::int64_t{-1},
      std::int64_t{255},
      std::int64_t{256},
      std::int64_t{-32768},
      std::int64_t{32768},
      std::int64_t{2147483647},
      std::int64_t{-2147483649LL},
      7.0,
      TextInput{"abc"},
      TextInput{"abc", &abc},
      TextInput{"五文字です", &five},
      TextInput{"六文字ですよ", &six},
      TextInput{"12", &twelve},
      BlobInput{"ab"},
      FieldValue(),
  };
  for (const ColumnDescription& column : columns) {
    const ColumnEncoder encoder(column);
    StoredValue general, encoded;
    for (const FieldValue& value : values) {
      const std::string expected =
          Outcome([&](StoredValue& out) { StoreValue("t", column, value, out); }, general);
      EXPECT_EQ(Outcome([&](StoredValue& out) { encoder.Store("t", value, out); }, encoded),
                expected)
          << "column of type " << int(column.rawType) << ", value of kind " << value.index();
    }
  }
}

std::string Stored(std::u16string_view text, bool compress) {
  std::vector<std::uint8_t> out;
  AppendStoredText(text, compress, out);
  return Hex(out);
}

TEST(TextEncodingTest, CompressesOnlyWhereAskedAndShorter) {
  struct Case {
    std::u16string text;
    bool compress;
    const char* stored;
  } cases[] = {
      {u"abc", false, "61 00 62 00 63 00 "},
      {u"abc", true, "FF FE 61 62 63 "},
      {u"ab", true, "61 00 62 00 "},  // the compressed form would be no shorter
      {u"", true, ""},
      {u"ab日本cd", true, "61 00 62 00 E5 65 2C 67 63 00 64 00 "},  // as long either way
      {u"abcd日本efgh", true, "FF FE 61 62 63 64 00 E5 65 2C 67 00 65 66 67 68 "},
      {u"日本語", true, "E5 65 2C 67 9E 8A "},  // two-byte runs only: longer compressed
      {u"abc\u3000def", true, "61 00 62 00 63 00 00 30 64 00 65 00 66 00 "},  // a zero byte
      {u"é ü", true, "FF FE E9 20 FC "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Stored(c.text, c.compress), c.stored);
    std::vector<std::uint8_t> out;
    AppendStoredText(c.text, c.compress, out);
    std::u16string back;
    AppendUtf16(DecodeJetText(ByteView(out.data(), out.size(), 0)), back);
    EXPECT_EQ(back, c.text);
  }
}

// UTF-8 into UTF-16 counts code points, pairs what lies beyond the first plane, and refuses any
// byte sequence that is not UTF-8.
TEST(TextEncodingTest, Utf8BecomesUtf16OrIsRefused) {
  struct Valid {
    const char* utf8;
    std::u16string utf16;
    std::size_t points;
  } valid[] = {
      {"", u"", 0},
      {"abc", u"abc", 3},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9", 3},
      {"\xE6\x9D\xB1\xE4\xBA\xAC\xEF\xBD\xB1", u"\u6771\u4EAC\uFF71", 3},  // 東京ｱ
      {"\xEE\x80\x80\xEF\xBF\xBD", u"\uE000\uFFFD", 2},  // either side of the surrogates
      {"a\xF0\x9F\x98\x80", u"a\xD83D\xDE00", 2},
  };
  for (const Valid& c : valid) {
    std::u16string out = u"x";
    EXPECT_EQ(AppendUtf16(c.utf8, out), c.points) << c.utf8;
    EXPECT_EQ(out, u"x" + c.utf16) << c.utf8;
  }
  const char* invalid[] = {
      "\xE6\x9D",          // cut short
      "\xE6\x41\xB1",      // not a continuation byte
      "\xE0\x80\x80",      // too long a form of a small value
      "\xED\xA0\x80",      // a surrogate
      "\x80",              // a continuation byte alone
      "\xF5\x80\x80\x80",  // beyond U+10FFFF
      "\xC0\xAF",          // too long a form of '/'
  };
  for (const char* text : invalid) {
    std::u16string out;
    EXPECT_THROW(AppendUtf16(text, out), JetError) << text;
  }
}

}  // namespace
}  // namespace drelko::jet
