// Tests of index key encoding: against entries that Access wrote into the fixture databases,
// the order of the keys of each type, the bytes of the types the fixtures do not index, and the
// values the encoder must refuse.
#include "jet/index_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/index_page.h"
#include "jet/index_reader.h"
#include "jet/jet_error.h"
#include "jet/table_scan.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = std::vector<IndexKeyValue>;
using Columns = std::vector<IndexKeyColumn>;

std::string Hex(const Bytes& bytes) {
  std::string s;
  char b[4];
  for (std::uint8_t byte : bytes) {
    std::snprintf(b, sizeof b, "%02X ", byte);
    s += b;
  }
  return s;
}

Bytes Key(const IndexKeyValue& value, ColumnType type, bool ascending = true) {
  Bytes key;
  AppendIndexKey(value, IndexKeyColumn{type, ascending, kGeneralSortOrder}, key);
  return key;
}

std::string FixturePath(const std::string& fixture) {
  return testing::SharedDir() + "/fixtures/access/v2000/" + fixture;
}

// Entry `entry` of the index leaf page `page` of a fixture, as Access wrote it.
IndexEntry AccessLeafEntry(const std::string& fixture, std::uint32_t page, std::size_t entry) {
  Database db(FixturePath(fixture));
  const PageRef bytes = db.pager().Page(page);
  const IndexPage leaf = IndexPage::DecodeFrom(ByteView(bytes->data(), bytes->size(), page));
  if (!leaf.is_leaf())
    throw std::runtime_error("not a leaf page");
  return leaf.entries().at(entry);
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

constexpr IndexKeyColumn kLongAsc{ColumnType::kLong, true, kGeneralSortOrder};
constexpr IndexKeyColumn kLongDesc{ColumnType::kLong, false, kGeneralSortOrder};
constexpr IndexKeyColumn kTextAsc{ColumnType::kText, true, kGeneralSortOrder};
constexpr IndexKeyColumn kDateAsc{ColumnType::kDateTime, true, kGeneralSortOrder};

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
    const IndexEntry access = AccessLeafEntry(c.fixture, c.leafPage, c.entry);
    EXPECT_EQ(access.row, (RowLocation{c.rowPage, static_cast<std::uint8_t>(c.row)}));
    EXPECT_EQ(Hex(IndexEntryKey(c.columns, c.values)), Hex(access.key));
  }
}

// Values of each type in ascending order; their keys must be strictly ascending, and strictly
// descending in a descending column. A null comes first ascending and last descending.
struct OrderCase {
  ColumnType type;
  Values values;
};

const OrderCase kOrderCases[] = {
    {ColumnType::kByte, {0LL, 1LL, 127LL, 128LL, 255LL}},
    {ColumnType::kInteger, {-32768LL, -256LL, -1LL, 0LL, 1LL, 255LL, 256LL, 32767LL}},
    {ColumnType::kLong, {-2147483648LL, -65536LL, -1LL, 0LL, 1LL, 16777216LL, 2147483647LL}},
    {ColumnType::kCurrency,
     {std::numeric_limits<std::int64_t>::min(), -15000LL, -1LL, 0LL, 1LL, 15000LL,
      std::numeric_limits<std::int64_t>::max()}},
    {ColumnType::kSingle, {-3e38, -2.0, -1.5, -1e-30, 0.0, 1e-30, 0.5, 1.0, 2.0, 3e38}},
    {ColumnType::kDouble,
     {-std::numeric_limits<double>::infinity(), -1e300, -2.0, -1.0, -1e-300, 0.0, 1e-300, 1.0, 1.5,
      1e300, std::numeric_limits<double>::infinity()}},
    {ColumnType::kDateTime, {-657434.0, -1.25, 0.0, 0.5, 36526.0, 40108.16473379629, 2958465.0}},
    {ColumnType::kText, {u"", u"0", u"9", u"A", u"b", u"Z", u"あ", u"東"}},
    {ColumnType::kMemo, {u"a", u"aa", u"ab", u"b"}},
};

TEST(IndexKeyOrder, KeysSortAsTheValues) {
  for (const OrderCase& c : kOrderCases) {
    for (bool ascending : {true, false}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(c.type)) + (ascending ? " asc" : " desc"));
      const Bytes null = Key(std::monostate{}, c.type, ascending);
      EXPECT_EQ(null, Bytes{static_cast<std::uint8_t>(ascending ? 0x00 : 0xFF)});
      std::vector<Bytes> keys;
      for (const IndexKeyValue& v : c.values)
        keys.push_back(Key(v, c.type, ascending));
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
    ColumnType type;
    bool ascending;
    const char* hex;
  } cases[] = {
      {true, ColumnType::kBoolean, true, "7F 00 "},
      {false, ColumnType::kBoolean, true, "7F FF "},
      {std::monostate{}, ColumnType::kBoolean, true, "7F FF "},
      {true, ColumnType::kBoolean, false, "80 FF "},
      {200LL, ColumnType::kByte, true, "7F C8 "},
      {200LL, ColumnType::kByte, false, "80 37 "},
      {-1LL, ColumnType::kInteger, true, "7F 7F FF "},
      {-1LL, ColumnType::kInteger, false, "80 80 00 "},
      {15000LL, ColumnType::kCurrency, true, "7F 80 00 00 00 00 00 3A 98 "},
      {1.0, ColumnType::kSingle, true, "7F BF 80 00 00 "},
      {-2.0, ColumnType::kDouble, true, "7F 3F FF FF FF FF FF FF FF "},
      {-2.0, ColumnType::kDouble, false, "80 C0 00 00 00 00 00 00 00 "},
      {guid, ColumnType::kGuid, true, "7F 00 11 22 33 44 55 66 77 09 88 99 AA BB CC DD EE FF 08 "},
      {guid, ColumnType::kGuid, false, "80 FF EE DD CC BB AA 99 88 09 77 66 55 44 33 22 11 00 F7 "},
      {u"abc", ColumnType::kText, false, "80 B5 B3 B2 FE FF 00 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Hex(Key(c.value, c.type, c.ascending)), c.hex) << c.hex;
}

TEST(IndexKeyColumns, ComeFromTheColumnDescription) {
  ColumnDescription text;
  text.type = ColumnType::kText;
  text.sortOrder = 1033;
  const IndexKeyColumn general = KeyColumnOf(text, false);
  EXPECT_EQ(general.type, ColumnType::kText);
  EXPECT_FALSE(general.ascending);
  EXPECT_TRUE(CanEncodeTextKeys(general.sortOrder));
  text.sortVersion = 0x0100;  // version 1: Access 2010's General
  EXPECT_EQ(KeyColumnOf(text, true).sortOrder, (SortOrder{1033, 0, 1}));
  EXPECT_FALSE(CanEncodeTextKeys(KeyColumnOf(text, true).sortOrder));
  text.sortVersion = 0x0001;  // a collation variant
  EXPECT_FALSE(CanEncodeTextKeys(KeyColumnOf(text, true).sortOrder));
}

// What the encoder must refuse, leaving the key it was appending to as it was.
TEST(IndexKeyRefusals, BadValuesLeaveTheKeyAlone) {
  const struct {
    IndexKeyValue value;
    IndexKeyColumn column;
  } cases[] = {
      {256LL, {ColumnType::kByte, true, kGeneralSortOrder}},
      {-1LL, {ColumnType::kByte, true, kGeneralSortOrder}},
      {32768LL, {ColumnType::kInteger, true, kGeneralSortOrder}},
      {2147483648LL, {ColumnType::kLong, true, kGeneralSortOrder}},
      {u"1", {ColumnType::kLong, true, kGeneralSortOrder}},
      {1.0, {ColumnType::kLong, true, kGeneralSortOrder}},
      {1LL, {ColumnType::kText, true, kGeneralSortOrder}},
      {1LL, {ColumnType::kBoolean, true, kGeneralSortOrder}},
      {u"a", {ColumnType::kText, true, SortOrder{1041, 0, 0}}},  // Japanese
      {u"a", {ColumnType::kMemo, true, SortOrder{1033, 0, 1}}},  // Access 2010 General
      {u"a\xD800", {ColumnType::kText, true, kGeneralSortOrder}},
      {std::monostate{}, {ColumnType::kBinary, true, kGeneralSortOrder}},
      {1LL, {ColumnType::kNumeric, true, kGeneralSortOrder}},
      {u"a", {ColumnType::kOle, true, kGeneralSortOrder}},
  };
  for (const auto& c : cases) {
    Bytes key = {0x7F, 0x01};
    EXPECT_THROW(AppendIndexKey(c.value, c.column, key), JetError);
    EXPECT_EQ(key, (Bytes{0x7F, 0x01}));
  }
}

TEST(IndexKeyRefusals, SortOrderMessageNamesTheOrder) {
  Bytes key;
  try {
    AppendIndexKey(u"a", {ColumnType::kText, true, SortOrder{1041, 0, 0}}, key);
    ADD_FAILURE() << "no error";
  } catch (const JetError& e) {
    EXPECT_NE(std::string(e.what()).find("1041"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(CanEncodeTextKeys(kGeneralSortOrder));
  EXPECT_FALSE(CanEncodeTextKeys(SortOrder{1033, 0, 1}));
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

// Every index of every fixture rebuilt from its table's rows. A moved row's entry names its home
// slot, which a scan does not see, so entries are compared by key, and by key and row for the
// rows that lie at home.
struct RebuiltEntry {
  Bytes key;
  RowLocation row;
  bool home = true;
};

// Entries a fixture's index lacks although their rows are there; every other index holds its
// rows with null keys. These two rows (null CD_AGENTE) sit among rows added after the others.
const std::map<std::string, std::vector<RowLocation>> kRowsAccessLeftOut = {
    {"compIndexTestV2000.mdb Table1 0", {{20, 57}, {20, 58}}},
};

std::vector<RebuiltEntry> Rebuild(Database& db, const TableDefinition& table,
                                  const PhysicalIndex& index,
                                  const std::vector<RowLocation>& leftOut) {
  std::vector<IndexKeyColumn> columns;
  for (const IndexColumn& c : index.columns)
    columns.push_back(KeyColumnOf(*table.ColumnByNumber(c.columnNumber), c.ascending));
  std::vector<RebuiltEntry> entries;
  TableScan scan(db.pager(), table);
  while (scan.Next()) {
    if (std::find(leftOut.begin(), leftOut.end(), scan.location()) != leftOut.end())
      continue;
    Values values;
    for (const IndexColumn& c : index.columns)
      values.push_back(RowKeyValue(db.pager(), scan.row(), *table.ColumnByNumber(c.columnNumber)));
    const bool allNull = std::all_of(values.begin(), values.end(), [](const IndexKeyValue& v) {
      return std::holds_alternative<std::monostate>(v);
    });
    if (allNull && index.IgnoresNulls())
      continue;
    entries.push_back({IndexEntryKey(columns, values), scan.location(), !scan.moved()});
  }
  return entries;
}

TEST(IndexKeyAgainstAccess, EveryIndexOfEveryFixtureIsRebuilt) {
  int indexes = 0, entries = 0;
  for (const auto& file : std::filesystem::directory_iterator(FixturePath(""))) {
    const std::string fixture = file.path().filename().string();
    Database db(file.path().string());
    for (const CatalogObject* object : db.catalog().Tables(true)) {
      const TableDefinition& table = db.Definition(*object);
      for (const PhysicalIndex& index : table.physicalIndexes) {
        const std::string where = fixture + " " + object->name + " " + std::to_string(index.number);
        SCOPED_TRACE(where);
        const auto gap = kRowsAccessLeftOut.find(where);
        const std::vector<RebuiltEntry> ours =
            Rebuild(db, table, index,
                    gap == kRowsAccessLeftOut.end() ? std::vector<RowLocation>{} : gap->second);
        std::vector<Bytes> accessKeys, ourKeys;
        std::vector<std::pair<Bytes, RowLocation>> accessEntries;
        IndexReader(db.pager(), table, index).ForEach([&](const IndexEntry& e, const IndexPage&) {
          accessKeys.push_back(e.key);
          accessEntries.emplace_back(e.key, e.row);
        });
        for (const RebuiltEntry& e : ours) {
          ourKeys.push_back(e.key);
          if (!e.home)
            continue;
          const std::pair<Bytes, RowLocation> entry(e.key, e.row);
          EXPECT_NE(std::find(accessEntries.begin(), accessEntries.end(), entry),
                    accessEntries.end())
              << Hex(e.key) << e.row.ToString();
        }
        std::sort(accessKeys.begin(), accessKeys.end());
        std::sort(ourKeys.begin(), ourKeys.end());
        EXPECT_EQ(ourKeys, accessKeys);
        ++indexes;
        entries += static_cast<int>(accessKeys.size());
      }
    }
  }
  // Every fixture, system tables included: a run that read nothing proves nothing.
  EXPECT_GE(indexes, 150);
  EXPECT_GE(entries, 1000);
}

}  // namespace
}  // namespace drelko::jet
