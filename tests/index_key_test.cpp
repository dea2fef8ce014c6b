// Tests of index key encoding: against entries that Access wrote into the fixture databases,
// the order of the keys of each type, the bytes of the types the fixtures do not index, and the
// values the encoder must refuse.
#include "jet/index_key.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "jet/jet_error.h"
#include "jet/table_definition.h"
#include "tests/index_key_hex.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<IndexKeyValue>;
using Columns = std::vector<IndexKeyColumn>;

Bytes Key(const IndexKeyValue& value, IndexedType type, bool ascending = true) {
  Bytes key;
  AppendIndexKey(value, IndexKeyColumn{type, ascending, kGeneralSortOrder}, key);
  return key;
}

// Test support: one entry of an index leaf page as Access wrote it. A leaf page (type 04) marks
// where each entry starts in a bit mask at 0x1B, entries from 0x1E0 on; every entry after the
// first leaves out the first `prefix length` (u16 at 0x18) bytes of the first one; an entry
// ends with its row's page (3 bytes) and row number, big-endian.
struct LeafEntry {
  Bytes key;
  std::uint32_t page = 0;
  std::uint32_t row = 0;
};

LeafEntry AccessLeafEntry(const std::string& fixture, std::uint32_t page, std::size_t entry) {
  constexpr std::size_t kPage = 4096, kMask = 0x1B, kFirstEntry = 0x1E0, kPrefix = 0x18;
  const std::string file =
      testing::ReadFile(testing::SharedDir() + "/fixtures/access/v2000/" + fixture);
  if (file.size() < (page + 1) * kPage) throw std::runtime_error("no such page");
  const auto* p = reinterpret_cast<const std::uint8_t*>(file.data()) + page * kPage;
  if (p[0] != 0x04) throw std::runtime_error("not a leaf page");
  std::vector<std::size_t> starts = {kFirstEntry};
  for (std::size_t bit = 0; bit < (kFirstEntry - kMask) * 8; ++bit)
    if (p[kMask + bit / 8] >> (bit % 8) & 1) starts.push_back(kFirstEntry + bit);
  if (entry + 1 >= starts.size()) throw std::runtime_error("no such entry");
  const std::size_t prefix = p[kPrefix] | p[kPrefix + 1] << 8;
  Bytes bytes(p + starts[0], p + starts[0] + (entry == 0 ? 0 : prefix));
  bytes.insert(bytes.end(), p + starts[entry], p + starts[entry + 1]);
  LeafEntry e;
  e.page = bytes[bytes.size() - 4] << 16 | bytes[bytes.size() - 3] << 8 | bytes[bytes.size() - 2];
  e.row = bytes.back();
  e.key.assign(bytes.begin(), bytes.end() - 4);
  return e;
}

struct FixtureCase {
  const char* what;  // table and index
  const char* fixture;
  std::uint32_t leafPage;
  std::size_t entry;
  std::uint32_t rowPage, row;  // the row the entry points to, whose values follow
  Columns columns;
  Values values;
};

constexpr IndexKeyColumn kLongAsc{IndexedType::kLong, true, kGeneralSortOrder};
constexpr IndexKeyColumn kLongDesc{IndexedType::kLong, false, kGeneralSortOrder};
constexpr IndexKeyColumn kTextAsc{IndexedType::kText, true, kGeneralSortOrder};
constexpr IndexKeyColumn kDateAsc{IndexedType::kDateTime, true, kGeneralSortOrder};

// The values are the rows' as mdb-export shows them.
const FixtureCase kFixtureCases[] = {
    {"users.Users2CID_0 (primary key)", "fixedTextTestV2000.mdb", 29, 1, 23, 1, {kLongAsc}, {2LL}},
    {"users.Users2_1_idx", "fixedTextTestV2000.mdb", 24, 0, 23, 1, {kTextAsc}, {u"admin"}},
    {"users.Users2_1_idx", "fixedTextTestV2000.mdb", 24, 1, 23, 0, {kTextAsc}, {u"CORE USER"}},
    {"users.Users2_3_idx", "fixedTextTestV2000.mdb", 25, 0, 23, 0, {kTextAsc}, {u"-1"}},
    {"users.Users2_4_idx", "fixedTextTestV2000.mdb", 26, 0, 23, 1, {kTextAsc}, {u"Admin User"}},
    {"users.Users2_8_idx (fixed-length text)",
     "fixedTextTestV2000.mdb",
     27,
     0,
     23,
     0,
     {kTextAsc},
     {u"N"}},
    {"users.Users2_9_idx", "fixedTextTestV2000.mdb", 28, 0, 23, 1, {kDateAsc}, {40108.16473379629}},
    {"users.Users2_9_idx",
     "fixedTextTestV2000.mdb",
     28,
     1,
     23,
     0,
     {kDateAsc},
     {40122.987129629626}},
    // A descending index on a page with a shared prefix of three bytes.
    {"Table1.CD_AGENTE", "compIndexTestV2000.mdb", 32, 0, 20, 56, {kLongDesc}, {4813LL}},
    {"Table1.CD_AGENTE", "compIndexTestV2000.mdb", 32, 199, 19, 8, {kLongDesc}, {4081LL}},
    {"Table1.CD_AGENTE", "compIndexTestV2000.mdb", 32, 509, 17, 0, {kLongDesc}, {19LL}},
    {"MSysObjects.ParentIdName",
     "empty2000.mdb",
     7,
     1,
     14,
     1,
     {kLongAsc, kTextAsc},
     {251658240LL, u"Databases"}},
    {"MSysObjects.ParentIdName",
     "test2V2000.mdb",
     7,
     9,
     14,
     15,
     {kLongAsc, kTextAsc},
     {251658241LL, u"MSP_PROJECTS"}},
    {"MSysObjects.ParentIdName",
     "indexTestV2000.mdb",
     7,
     27,
     14,
     29,
     {kLongAsc, kTextAsc},
     {251658243LL, u"MSysNavPaneGroupCategoriesMSysNavPaneGroups"}},
    {"TableIgnoreNulls2.DataIndex",
     "testIndexPropertiesV2000.mdb",
     42,
     0,
     49,
     11,
     {kTextAsc, kLongAsc},
     {std::monostate{}, -5453LL}},
    {"TableIgnoreNulls2.DataIndex",
     "testIndexPropertiesV2000.mdb",
     42,
     4,
     49,
     7,
     {kTextAsc, kLongAsc},
     {u"another row", -3462LL}},
    {"TableIgnoreNulls2.DataIndex",
     "testIndexPropertiesV2000.mdb",
     42,
     6,
     49,
     2,
     {kTextAsc, kLongAsc},
     {u"more", std::monostate{}}},
    {"TableIgnoreNulls2.DataIndex",
     "testIndexPropertiesV2000.mdb",
     42,
     8,
     49,
     9,
     {kTextAsc, kLongAsc},
     {u"still more rows", -12LL}},
};

TEST(IndexKeyAgainstAccess, EntriesOfTheFixturesAreRebuilt) {
  for (const FixtureCase& c : kFixtureCases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + c.what + " entry " + std::to_string(c.entry));
    const LeafEntry access = AccessLeafEntry(c.fixture, c.leafPage, c.entry);
    EXPECT_EQ(access.page, c.rowPage);
    EXPECT_EQ(access.row, c.row);
    EXPECT_EQ(Hex(IndexEntryKey(c.columns, c.values)), Hex(access.key));
  }
}

// Values of each type in ascending order; their keys must be strictly ascending, and strictly
// descending in a descending column. A null comes first ascending and last descending.
struct OrderCase {
  IndexedType type;
  Values values;
};

const OrderCase kOrderCases[] = {
    {IndexedType::kByte, {0LL, 1LL, 127LL, 128LL, 255LL}},
    {IndexedType::kInteger, {-32768LL, -256LL, -1LL, 0LL, 1LL, 255LL, 256LL, 32767LL}},
    {IndexedType::kLong, {-2147483648LL, -65536LL, -1LL, 0LL, 1LL, 16777216LL, 2147483647LL}},
    {IndexedType::kCurrency,
     {std::numeric_limits<std::int64_t>::min(), -15000LL, -1LL, 0LL, 1LL, 15000LL,
      std::numeric_limits<std::int64_t>::max()}},
    {IndexedType::kSingle, {-3e38, -2.0, -1.5, -1e-30, 0.0, 1e-30, 0.5, 1.0, 2.0, 3e38}},
    {IndexedType::kDouble,
     {-std::numeric_limits<double>::infinity(), -1e300, -2.0, -1.0, -1e-300, 0.0, 1e-300, 1.0, 1.5,
      1e300, std::numeric_limits<double>::infinity()}},
    {IndexedType::kDateTime, {-657434.0, -1.25, 0.0, 0.5, 36526.0, 40108.16473379629, 2958465.0}},
    {IndexedType::kText, {u"", u"0", u"9", u"A", u"b", u"Z", u"あ", u"東"}},
    {IndexedType::kMemo, {u"a", u"aa", u"ab", u"b"}},
};

TEST(IndexKeyOrder, KeysSortAsTheValues) {
  for (const OrderCase& c : kOrderCases) {
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + (ascending ? " asc" : " desc"));
      const Bytes null = Key(std::monostate{}, c.type, ascending);
      EXPECT_EQ(null, Bytes{static_cast<std::uint8_t>(ascending ? 0x00 : 0xFF)});
      std::vector<Bytes> keys;
      for (const IndexKeyValue& v : c.values) keys.push_back(Key(v, c.type, ascending));
      for (const Bytes& key : keys) {
        EXPECT_EQ(key[0], ascending ? 0x7F : 0x80);
        EXPECT_EQ(null < key, ascending) << Hex(key);
      }
      for (std::size_t i = 1; i < keys.size(); ++i) {
        EXPECT_NE(keys[i - 1], keys[i]) << Hex(keys[i]);
        EXPECT_EQ(keys[i - 1] < keys[i], ascending) << Hex(keys[i]);
      }
    }
  }
}

// Bytes of the types that no fixture indexes, worked out from the documented layout.
TEST(IndexKeyBytes, FollowTheDocumentedLayout) {
  GuidValue guid;  // {00112233-4455-6677-8899-AABBCCDDEEFF} as a row stores it
  guid.bytes = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const struct {
    IndexKeyValue value;
    IndexedType type;
    bool ascending;
    const char* hex;
  } cases[] = {
      {true, IndexedType::kBoolean, true, "7F 00 "},
      {false, IndexedType::kBoolean, true, "7F FF "},
      {std::monostate{}, IndexedType::kBoolean, true, "7F FF "},
      {true, IndexedType::kBoolean, false, "80 FF "},
      {200LL, IndexedType::kByte, true, "7F C8 "},
      {200LL, IndexedType::kByte, false, "80 37 "},
      {-1LL, IndexedType::kInteger, true, "7F 7F FF "},
      {-1LL, IndexedType::kInteger, false, "80 80 00 "},
      {15000LL, IndexedType::kCurrency, true, "7F 80 00 00 00 00 00 3A 98 "},
      {1.0, IndexedType::kSingle, true, "7F BF 80 00 00 "},
      {-2.0, IndexedType::kDouble, true, "7F 3F FF FF FF FF FF FF FF "},
      {-2.0, IndexedType::kDouble, false, "80 C0 00 00 00 00 00 00 00 "},
      {guid, IndexedType::kGuid, true, "7F 00 11 22 33 44 55 66 77 09 88 99 AA BB CC DD EE FF 08 "},
      {guid, IndexedType::kGuid, false,
       "80 FF EE DD CC BB AA 99 88 09 77 66 55 44 33 22 11 00 F7 "},
      {u"abc", IndexedType::kText, false, "80 B5 B3 B2 FE FF 00 "},
      // MSysQueries' Order of the Japanese fixtures: four bytes, padded to a segment of eight.
      {BinaryValue{{0x00, 0x00, 0x00, 0x0A}}, IndexedType::kBinary, true,
       "7F 00 00 00 0A 00 00 00 00 04 "},
  };
  for (const auto& c : cases) EXPECT_EQ(Hex(Key(c.value, c.type, c.ascending)), c.hex) << c.hex;
}

TEST(IndexKeyBytes, TypeCodesOfTheDefinition) {
  EXPECT_EQ(IndexedTypeOf(0x04), IndexedType::kLong);
  EXPECT_EQ(IndexedTypeOf(0x0A), IndexedType::kText);
  EXPECT_EQ(IndexedTypeOf(0x0F), IndexedType::kGuid);
  EXPECT_EQ(IndexedTypeOf(0x09), IndexedType::kBinary);
  for (std::uint8_t code : {0x00, 0x0B, 0x10, 0x11, 0xFF})
    EXPECT_THROW(IndexedTypeOf(code), JetError) << int(code);
}

// What the encoder must refuse, leaving the key it was appending to as it was.
TEST(IndexKeyRefusals, BadValuesLeaveTheKeyAlone) {
  const struct {
    IndexKeyValue value;
    IndexKeyColumn column;
  } cases[] = {
      {256LL, {IndexedType::kByte, true, kGeneralSortOrder}},
      {-1LL, {IndexedType::kByte, true, kGeneralSortOrder}},
      {32768LL, {IndexedType::kInteger, true, kGeneralSortOrder}},
      {2147483648LL, {IndexedType::kLong, true, kGeneralSortOrder}},
      {u"1", {IndexedType::kLong, true, kGeneralSortOrder}},
      {1.0, {IndexedType::kLong, true, kGeneralSortOrder}},
      {1LL, {IndexedType::kText, true, kGeneralSortOrder}},
      {1LL, {IndexedType::kBoolean, true, kGeneralSortOrder}},
      {u"a", {IndexedType::kText, true, SortOrder{1034, 0}}},       // Spanish
      {u"\u4E02", {IndexedType::kText, true, kJapaneseSortOrder}},  // a kanji beyond code page 932
      {u"a", {IndexedType::kMemo, true, SortOrder{1033, 1}}},       // Access 2010 General
      {u"a\xD800", {IndexedType::kText, true, kGeneralSortOrder}},
      {BinaryValue{}, {IndexedType::kBinary, true, kGeneralSortOrder}},
      {BinaryValue{{0x01}}, {IndexedType::kBinary, false, kGeneralSortOrder}},
      {BinaryValue{std::vector<std::uint8_t>(17, 0x01)},
       {IndexedType::kBinary, true, kGeneralSortOrder}},
  };
  for (const auto& c : cases) {
    Bytes key = {0x7F, 0x01};
    EXPECT_THROW(AppendIndexKey(c.value, c.column, key), JetError);
    EXPECT_EQ(key, (Bytes{0x7F, 0x01}));
  }
}

// Jet 3 text columns: Access 97's General key of the code page's bytes after the flag, the whole
// part inverted when descending; any other Access 97 order or code page, and a text whose rule no
// Access 97 key shows, is an unknown rule (an index the check cannot verify, never a wrong key).
TEST(IndexKeyJet3, GeneralKeysOfCodePageTextAndUnknownRules) {
  constexpr SortOrder kJet3General{1033, kJet3SortVersion >> 8};
  const IndexKeyColumn ascending{IndexedType::kText, true, kJet3General};
  const IndexKeyColumn descending{IndexedType::kText, false, kJet3General};
  Bytes key;
  AppendIndexKey(CodePageText{"AA", 1252}, ascending, key);
  EXPECT_EQ(Hex(key), "7F 60 60 00 ");
  key.clear();
  AppendIndexKey(CodePageText{"AA", 1252}, descending, key);
  EXPECT_EQ(Hex(key), "80 9F 9F FF ");
  key.clear();
  AppendIndexKey(std::monostate{}, descending, key);
  EXPECT_EQ(Hex(key), "FF ");

  const struct {
    IndexKeyValue value;
    IndexKeyColumn column;
  } unknown[] = {
      {CodePageText{"a", 932}, {IndexedType::kText, true, SortOrder{1041, kJet3SortVersion >> 8}}},
      {CodePageText{"a", 1252}, {IndexedType::kText, true, SortOrder{1034, kJet3SortVersion >> 8}}},
      {CodePageText{"a", 1250}, ascending},  // General, but not in the code page of its codes
      {CodePageText{"a ", 1252}, ascending},
      {CodePageText{"", 1252}, descending},
  };
  for (const auto& c : unknown) {
    key = {0x7F, 0x01};
    EXPECT_THROW(AppendIndexKey(c.value, c.column, key), UnknownKeyRule);
    EXPECT_EQ(key, (Bytes{0x7F, 0x01}));
  }
  // A Jet 4 value in a Jet 3 column, and the other way round, is a misuse, not an unknown rule.
  key.clear();
  EXPECT_THROW(AppendIndexKey(u"AA", ascending, key), JetError);
  EXPECT_THROW(AppendIndexKey(CodePageText{"AA", 1252}, {IndexedType::kText, true}, key), JetError);
  EXPECT_TRUE(key.empty());
}

// A Japanese Access 97 database (code page 932) in General: an ASCII text is the same bytes and
// characters as in code page 1252, and takes the key those bytes have there; a text with a byte
// of a Shift-JIS character (a lead byte, or a half-width katakana) has no known key and is
// refused, naming the byte.
TEST(IndexKeyJet3, AsciiTextOfAJapaneseDatabaseTakesTheGeneralKeyOfItsBytes) {
  constexpr SortOrder kJet3General{1033, kJet3SortVersion >> 8};
  const struct {
    std::string text;
    bool ascending;
    const char* key;  // the key in either code page
  } known[] = {
      {"AA", true, "7F 60 60 00 "}, {"AA", false, "80 9F 9F FF "}, {"13101", true, nullptr},
      {"Tokyo-to", true, nullptr},  {"a B_c", false, nullptr},
  };
  for (const auto& c : known) {
    const IndexKeyColumn column{IndexedType::kText, c.ascending, kJet3General};
    Bytes japanese, western;
    AppendIndexKey(CodePageText{c.text, 932}, column, japanese);
    AppendIndexKey(CodePageText{c.text, 1252}, column, western);
    EXPECT_EQ(japanese, western) << c.text;
    EXPECT_GT(japanese.size(), c.text.size()) << c.text;
    if (c.key) {
      EXPECT_EQ(Hex(japanese), c.key) << c.text;
    }
  }

  const struct {
    std::string text;
    const char* names;  // what the refusal names
  } refused[] = {
      {"\x93\x8C\x8B\x9E", "byte 1 is 0x93"},  // 東京
      {"13\x82\x50", "byte 3 is 0x82"},        // a full-width digit after ASCII
      {"A\xB1", "byte 2 is 0xB1"},             // half-width katakana, one byte
      {"\x81\x40", "byte 1 is 0x81"},          // the full-width space
  };
  for (const auto& c : refused) {
    Bytes key = {0x7F, 0x01};
    try {
      AppendIndexKey(CodePageText{c.text, 932}, {IndexedType::kText, true, kJet3General}, key);
      ADD_FAILURE() << "a key was made for " << c.names;
    } catch (const UnknownKeyRule& e) {
      const std::string message = e.what();
      for (const char* part : {c.names, "932", "ASCII"})
        EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
    }
    EXPECT_EQ(key, (Bytes{0x7F, 0x01}));
  }
}

TEST(IndexKeyRefusals, SortOrderMessageNamesTheOrder) {
  Bytes key;
  try {
    AppendIndexKey(u"a", {IndexedType::kText, true, SortOrder{1034, 0}}, key);
    ADD_FAILURE() << "no error";
  } catch (const JetError& e) {
    EXPECT_NE(std::string(e.what()).find("1034"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(CanEncodeTextKeys(kGeneralSortOrder));
  EXPECT_TRUE(CanEncodeTextKeys(kJapaneseSortOrder));
  EXPECT_FALSE(CanEncodeTextKeys(SortOrder{1041, 1}));
  EXPECT_FALSE(CanEncodeTextKeys(SortOrder{1033, 1}));
}

TEST(IndexKeyRefusals, EntryKeysLongerThanAnEntryHolds) {
  const Columns text = {kTextAsc};
  // 255 letters: the flag, 255 primary bytes, 01 and 00.
  EXPECT_EQ(IndexEntryKey(text, Values{std::u16string(255, u'a')}).size(), 258u);
  // 255 kanji: two primary bytes each.
  EXPECT_THROW(IndexEntryKey(text, Values{std::u16string(255, u'東')}), JetError);
  const Columns two = {kTextAsc, kTextAsc};
  const Values halves = {std::u16string(255, u'a'), std::u16string(255, u'b')};
  EXPECT_THROW(IndexEntryKey(two, halves), JetError);
  EXPECT_THROW(IndexEntryKey(two, Values{u"a"}), JetError);
}

}  // namespace
}  // namespace drelko::jet
