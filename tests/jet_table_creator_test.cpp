// New tables: the layout Jet gives a table described in SQL (numbers, offsets, flags, indexes),
// its definition page read back by the reader, and the descriptions Jet refuses; in Access 97
// files, definitions compared byte for byte with the pages Access 97 wrote.
#include <gtest/gtest.h>

#include <set>

#include "db/connection.h"
#include "db/jet_storage.h"
#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/integrity_check.h"
#include "jet/jet_format.h"
#include "jet/pager/pager.h"
#include "jet/table_creator.h"
#include "jet/table_definition_writer.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"
#include "text/cp932.h"

namespace drelko::jet {
namespace {

// The conversion's postal table, as its CREATE TABLE describes it.
NewTable PostalTable() {
  NewTable table;
  table.name = "郵便番号";
  table.columns = {{"PKey", ColumnType::kLong},
                   {"公共団体コード", ColumnType::kText, 5},
                   {"旧郵便番号", ColumnType::kText, 5},
                   {"新郵便番号", ColumnType::kText, 7},
                   {"町域名カナ", ColumnType::kMemo},
                   {"複数郵便番号", ColumnType::kBoolean},
                   {"小字毎番地", ColumnType::kBoolean},
                   {"更新表示", ColumnType::kByte},
                   {"変更理由", ColumnType::kByte, 0, false, false}};
  table.indexes = {{"Cnst", {"PKey"}, true, false}};
  return table;
}

TEST(TableCreatorTest, LaysOutColumnsAsJetDoes) {
  TableDefinition table = LayOutTable(PostalTable());
  ASSERT_EQ(table.columns.size(), 9u);
  EXPECT_EQ(table.maxColumns, 9);
  EXPECT_EQ(table.variableColumnSlots, 4);
  struct Expected {
    std::uint16_t varIndex, fixedOffset, length;
    std::uint8_t flags;
  } expected[] = {{0, 0, 4, 0x03},  {0, 0, 10, 0x02}, {1, 0, 10, 0x02},
                  {2, 0, 14, 0x02}, {3, 0, 0, 0x02},  {4, 0, 1, 0x03},
                  {4, 0, 1, 0x03},  {4, 4, 1, 0x03},  {4, 5, 1, 0x03}};
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDescription& column = table.columns[i];
    EXPECT_EQ(column.number, i);
    EXPECT_EQ(column.varIndex, expected[i].varIndex) << column.name;
    EXPECT_EQ(column.fixedOffset, expected[i].fixedOffset) << column.name;
    EXPECT_EQ(column.length, expected[i].length) << column.name;
    EXPECT_EQ(column.flags, expected[i].flags) << column.name;
    EXPECT_EQ(column.extFlags, 0) << column.name;  // no WITH COMPRESSION
    EXPECT_EQ(column.sortOrder, 0x0409) << column.name;
  }
  ASSERT_EQ(table.physicalIndexes.size(), 1u);
  EXPECT_EQ(table.physicalIndexes[0].flags, 0x89);  // unique, required, as Access's primary keys
  ASSERT_EQ(table.logicalIndexes.size(), 1u);
  EXPECT_TRUE(table.logicalIndexes[0].IsPrimaryKey());
  ASSERT_EQ(table.longValueMaps.size(), 1u);
  EXPECT_EQ(table.longValueMaps[0].columnNumber, 4);
}

TEST(TableCreatorTest, TheDefinitionPageReadsBack) {
  testing::TempDir dir;
  std::string path = testing::WritableFixtureCopy(dir.path(), "empty2000.mdb");
  Pager pager(path, Pager::Access::ReadWrite, kJet4Format.pageSize);
  pager.Begin();
  NewTable description = PostalTable();
  description.columns[1].compressed = true;
  description.indexes.push_back({"ByCode", {"新郵便番号", "PKey"}, false, true});
  TableDefinition table = LayOutTable(description);
  table.ownedPages = {30, 0};
  table.freePages = {30, 1};
  table.longValueMaps[0].ownedPages = {30, 2};
  table.longValueMaps[0].freePages = {30, 3};
  table.physicalIndexes[0].usageMap = {30, 4};
  table.physicalIndexes[0].firstPage = 31;
  table.physicalIndexes[1].usageMap = {30, 5};
  table.physicalIndexes[1].firstPage = 32;
  table.rowCount = 12;
  std::vector<std::uint8_t> page = EncodeTableDefinition(table, kJet4Format);
  std::uint32_t number = pager.Append(page);
  TableDefinition read = TableDefinition::DecodeFrom(pager, number, kJet4Format);
  ASSERT_EQ(read.columns.size(), table.columns.size());
  for (std::size_t i = 0; i < read.columns.size(); ++i) {
    EXPECT_EQ(read.columns[i].name, table.columns[i].name);
    EXPECT_EQ(read.columns[i].type, table.columns[i].type);
    EXPECT_EQ(read.columns[i].flags, table.columns[i].flags);
    EXPECT_EQ(read.columns[i].extFlags, table.columns[i].extFlags);
    EXPECT_EQ(read.columns[i].length, table.columns[i].length);
    EXPECT_EQ(read.columns[i].fixedOffset, table.columns[i].fixedOffset);
    EXPECT_EQ(read.columns[i].varIndex, table.columns[i].varIndex);
  }
  EXPECT_EQ(read.rowCount, 12u);
  EXPECT_EQ(read.ownedPages, table.ownedPages);
  EXPECT_EQ(read.freePages, table.freePages);
  ASSERT_EQ(read.physicalIndexes.size(), 2u);
  EXPECT_EQ(read.physicalIndexes[1].columns.size(), 2u);
  EXPECT_EQ(read.physicalIndexes[1].flags, 0x81);
  EXPECT_EQ(read.physicalIndexes[1].firstPage, 32u);
  ASSERT_EQ(read.logicalIndexes.size(), 2u);
  EXPECT_EQ(read.logicalIndexes[0].name, "ByCode");  // sorted by name
  EXPECT_EQ(read.logicalIndexes[1].name, "Cnst");
  ASSERT_EQ(read.longValueMaps.size(), 1u);
  EXPECT_EQ(read.longValueMaps[0].freePages, table.longValueMaps[0].freePages);
  // The free-space field: the page less the definition and 8, as Access's definitions have it.
  std::uint32_t length = page[8] | page[9] << 8;
  EXPECT_EQ(page[2] | page[3] << 8, kJet4Format.pageSize - length - 8);
}

TEST(TableCreatorTest, RefusesWhatJetRefuses) {
  struct Case {
    const char* name;
    NewTable table;
    const char* problem;
  } cases[] = {
      {"no columns", {"t", {}, {}}, "has no columns"},
      {"two columns of one name", {"t", {{"a"}, {"A"}}, {}}, "two columns called 'A'"},
      {"TEXT(0)", {"t", {{"a", ColumnType::kText, 0}}, {}}, "TEXT holds 1 to 255"},
      {"TEXT(256)", {"t", {{"a", ColumnType::kText, 256}}, {}}, "TEXT holds 1 to 255"},
      {"an index of a missing column", {"t", {{"a"}}, {{"i", {"b"}}}}, "names column 'b'"},
      {"a name of 65 characters", {std::string(65, 'n'), {{"a"}}, {}}, "1 to 64 characters"},
      {"a counter that is not LONG",
       {"t", {{"a", ColumnType::kText, 5, false, true}}, {}},
       "not a LONG"},
  };
  for (const Case& c : cases) {
    try {
      LayOutTable(c.table);
      ADD_FAILURE() << c.name;
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

// --- Access 97 (Jet 3) ---

std::string Access97Fixture(const std::string& name) {
  return testing::SharedDir() + "/fixtures/access/v1997/" + name;
}

std::vector<std::uint8_t> PageBytes(Database& database, std::uint32_t page) {
  PageRef bytes = database.pager().Page(page);
  return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

std::uint32_t DefinitionLength(const std::vector<std::uint8_t>& page) {
  return page[8] | page[9] << 8 | page[10] << 16 | static_cast<std::uint32_t>(page[11]) << 24;
}

// The offsets of a Jet 3 definition page whose bytes Access leaves as it found them in memory, so
// that no writer can repeat them: the order byte of each unused column slot of a physical index
// (testV1997.mdb page 29: 23, 5C, 4E...), and, with `variableFixedOffsets`, the fixed-offset field
// of each variable column, which no reader uses (FF FF and 40 00 on the same page).
std::set<std::size_t> LeftOverOffsets(const TableDefinition& table,
                                      const std::vector<std::uint8_t>& page,
                                      bool variableFixedOffsets) {
  const JetFormat& format = kJet3Format;
  std::set<std::size_t> offsets;
  std::size_t at =
      format.indexStatisticsOffset + format.indexStatisticsLength * table.physicalIndexes.size();
  for (const ColumnDescription& column : table.columns) {
    if (variableFixedOffsets && !column.IsFixed()) {
      offsets.insert(at + format.columnFixedOffsetOffset);
      offsets.insert(at + format.columnFixedOffsetOffset + 1);
    }
    at += format.columnBlockLength;
  }
  for (std::size_t i = 0; i < table.columns.size(); ++i) at += 1 + page.at(at);
  for (const PhysicalIndex& index : table.physicalIndexes) {
    for (std::size_t slot = index.columns.size(); slot < kIndexColumnSlots; ++slot) {
      offsets.insert(at + format.physicalColumnsOffset + kIndexColumnSlotLength * slot + 2);
    }
    at += format.physicalIndexBlockLength;
  }
  return offsets;
}

// Ours against Access's: every byte of the definition but the left-over ones, where ours are 0,
// and zeros after its end, where Access's page holds left-over memory too.
void ExpectSameDefinition(const std::vector<std::uint8_t>& ours,
                          const std::vector<std::uint8_t>& access,
                          const std::set<std::size_t>& leftOver, const std::string& what) {
  ASSERT_EQ(ours.size(), access.size()) << what;
  const std::uint32_t length = DefinitionLength(access);
  EXPECT_EQ(DefinitionLength(ours), length) << what;
  int differences = 0;
  for (std::size_t i = 0; i < ours.size() && differences < 5; ++i) {
    const bool matches = i >= length || leftOver.count(i) ? ours[i] == 0 : ours[i] == access[i];
    if (!matches) {
      ++differences;
      ADD_FAILURE() << what << ": byte 0x" << std::hex << i << " is 0x" << int{ours[i]}
                    << ", Access wrote 0x" << int{access[i]};
    }
  }
}

// Every table of the Access 97 files whose definition fits a page, system tables included,
// decoded and encoded again: the encoder writes Access 97's bytes. The columns' locale is put
// back from page 0, as a new column takes it, and not from the decoded columns.
TEST(Jet3TableDefinitionTest, EncodesEveryAccess97DefinitionAsAccessWroteIt) {
  int compared = 0;
  int userTables = 0;
  for (const std::string& path : testing::FixturesIn("access/v1997")) {
    Database database(path);
    for (const CatalogObject* object : database.catalog().Tables(true)) {
      TableDefinition table = database.Definition(*object);
      const std::string what = testing::BaseName(path) + " " + object->name;
      for (ColumnDescription& column : table.columns)
        column.locale = database.header().columnLocale;
      if (table.pages.size() > 1) {
        // testV1997.mdb's Table2, 89 columns over two pages: refused, as the writer promises.
        EXPECT_THROW(EncodeTableDefinition(table, database.format()), JetError) << what;
        continue;
      }
      std::vector<std::uint8_t> access = PageBytes(database, table.firstPage);
      ExpectSameDefinition(EncodeTableDefinition(table, database.format()), access,
                           LeftOverOffsets(table, access, false), what);
      ++compared;
      if (table.tableType == TableDefinition::kUserTable) ++userTables;
    }
  }
  // Of 95 tables in the eight files, all but testV1997.mdb's Table2; 62 typed as user tables: the
  // other 42 of the users and Access's own (MSysAccessObjects, MSysModules2...).
  EXPECT_EQ(compared, 94);
  EXPECT_EQ(userTables, 62);
}

struct Access97Table {
  const char* file;
  const char* table;
  NewTable description;
  bool variableFixedOffsets;  // Access left old bytes in the variable columns' fixed offsets
};

// Tables of the Access 97 files, described as CREATE TABLE would describe them.
std::vector<Access97Table> Access97Tables() {
  return {
      {"delColTestV1997.mdb",
       "Table1",
       {"Table1",
        {{"id"}, {"id2"}, {"data", ColumnType::kText, 50}, {"data2", ColumnType::kText, 50}},
        {{"id", {"id"}}, {"id2", {"id2"}}}},
       false},
      {"testV1997.mdb",
       "Table1",
       {"Table1",
        {{"A", ColumnType::kText, 50},
         {"B", ColumnType::kText, 100},
         {"C", ColumnType::kByte},
         {"D", ColumnType::kInteger},
         {"E", ColumnType::kLong},
         {"F", ColumnType::kDouble},
         {"G", ColumnType::kDateTime},
         {"H", ColumnType::kCurrency},
         {"I", ColumnType::kBoolean}},
        // Declared in the other order than Access numbered them: the layout puts B first.
        {{"PrimaryKey", {"A"}, true}, {"B", {"B"}}}},
       true},
      {"delTestV1997.mdb",
       "Table",
       {"Table", {{"a", ColumnType::kText, 50}, {"b", ColumnType::kText, 50}}, {}},
       true},
  };
}

// The layout of a new table in an Access 97 file is Access 97's: with the facts that depend on
// the pages and rows (map records, first pages, counts) taken from Access's definition, the
// encoded page equals Access's.
TEST(Jet3TableDefinitionTest, LaysOutNewTablesAsAccess97Did) {
  for (const Access97Table& c : Access97Tables()) {
    Database database(Access97Fixture(c.file));
    const TableDefinition& access = database.Definition(database.RequireTable(c.table));
    TableDefinition ours =
        LayOutTable(c.description, {&database.format(), {}, database.header().columnLocale});
    ASSERT_EQ(ours.physicalIndexes.size(), access.physicalIndexes.size()) << c.table;
    ours.firstPage = access.firstPage;
    ours.rowCount = access.rowCount;
    ours.ownedPages = access.ownedPages;
    ours.freePages = access.freePages;
    for (std::size_t i = 0; i < ours.physicalIndexes.size(); ++i) {
      PhysicalIndex& index = ours.physicalIndexes[i];
      index.usageMap = access.physicalIndexes[i].usageMap;
      index.firstPage = access.physicalIndexes[i].firstPage;
      index.rowCountStatistic = access.physicalIndexes[i].rowCountStatistic;
      index.distinctKeyStatistic = access.physicalIndexes[i].distinctKeyStatistic;
    }
    std::vector<std::uint8_t> page = PageBytes(database, access.firstPage);
    ExpectSameDefinition(EncodeTableDefinition(ours, database.format()), page,
                         LeftOverOffsets(access, page, c.variableFixedOffsets),
                         std::string(c.file) + " " + c.table);
  }
}

// Names go into a Jet 3 definition in the database's code page: Shift-JIS in a code page 932
// file, with a length byte that counts bytes, and TEXT(n) holds n bytes; a code page 1252 file
// cannot hold them, and the table is refused before any page is written.
TEST(Jet3TableDefinitionTest, NamesAreInTheDatabasesCodePage) {
  const ColumnLocale locale932 = {0x01, 0x00, 0x09, 0x04, 0xA4, 0x03};
  JetFormat format932 = kJet3Format;
  format932.codePage = 932;
  TableDefinition table = LayOutTable(PostalTable(), {&format932, {}, locale932});
  EXPECT_EQ(table.columns[3].length, 7);            // 新郵便番号 TEXT(7): 7 bytes
  EXPECT_EQ(table.physicalIndexes[0].flags, 0x09);  // no Jet 4 flag 0x80
  std::vector<std::uint8_t> page = EncodeTableDefinition(table, format932);
  const std::string name = text::Utf8ToCp932("公共団体コード");
  std::vector<std::uint8_t> stored{static_cast<std::uint8_t>(name.size())};
  stored.insert(stored.end(), name.begin(), name.end());
  EXPECT_EQ(stored[0], 14);
  EXPECT_NE(std::search(page.begin(), page.end(), stored.begin(), stored.end()), page.end());
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    std::size_t at = 0x2B + 8 * table.physicalIndexes.size() + 18 * i + 7;
    EXPECT_TRUE(std::equal(locale932.begin(), locale932.end(), page.begin() + at)) << i;
  }

  testing::TempDir dir;
  std::string path = testing::WritableCopy(dir.path(), Access97Fixture("delTestV1997.mdb"));
  Pager pager(path, Pager::Access::ReadWrite, kJet3Format.pageSize);
  pager.Begin();
  TableDefinition read = TableDefinition::DecodeFrom(pager, pager.Append(page), format932);
  ASSERT_EQ(read.columns.size(), table.columns.size());
  for (std::size_t i = 0; i < read.columns.size(); ++i) {
    EXPECT_EQ(read.columns[i].name, table.columns[i].name);
    EXPECT_EQ(read.columns[i].CharacterLength(), table.columns[i].length);
  }
  pager.Rollback();

  JetFormat format1252 = kJet3Format;
  format1252.codePage = 1252;
  const ColumnLocale locale1252 = {0x01, 0x00, 0x09, 0x04, 0xE4, 0x04};
  try {
    LayOutTable(PostalTable(), {&format1252, {}, locale1252});
    ADD_FAILURE() << "a Japanese name went into code page 1252";
  } catch (const JetError& e) {
    EXPECT_NE(std::string(e.what()).find("code page 1252"), std::string::npos) << e.what();
  }
}

// The run's three tables with names that code page 1252 holds.
const char* const kAccess97RunTables[] = {
    "CREATE TABLE Postal (  PKey LONG CONSTRAINT Cnst PRIMARY KEY, Code TEXT (5), OldCode TEXT "
    "(5), NewCode TEXT (7), PrefKana TEXT (20), CityKana TEXT (100), TownKana MEMO, Pref TEXT "
    "(20), City TEXT (100), Town MEMO, Several YESNO, Koaza YESNO, Chome YESNO, Areas YESNO, "
    "Updated BYTE, Reason BYTE);",
    "CREATE TABLE Prefecture (  PrefCode TEXT (2) CONSTRAINT Cnst PRIMARY KEY, PrefKana TEXT "
    "(20), Pref TEXT (20));",
    "CREATE TABLE Municipality (  Code TEXT (5) CONSTRAINT Cnst PRIMARY KEY, Pref TEXT (20), "
    "CityKana TEXT (100), City TEXT (100));",
};

std::vector<db::Values> QueryStorage(const std::string& path, const std::string& sql) {
  db::JetStorage storage(path, db::Access::ReadOnly);
  std::vector<db::Values> rows;
  storage.Query(sql, {}, [&](const std::vector<std::string>&, const db::Values& row) {
    rows.push_back(row);
  });
  return rows;
}

std::string Padded(int n, int width) {
  std::string text = std::to_string(n);
  return std::string(static_cast<std::size_t>(width) - text.size(), '0') + text;
}

// A town of the row `i`: text of code page 1252 of every length from 1 to past what a row keeps
// inline, so that memos go inline and onto long-value pages. (mdb-export prints an empty memo as
// it prints a null, so the exports are compared without one.)
std::string Town(int i) {
  std::string town;
  for (int k = 0; k <= i % 90; ++k) town += k % 5 ? "a" : "é";
  return town;
}

// CREATE TABLE into copies of Access 97 files, then rows into the new tables: the tables are
// made as Access 97 makes them (definition, map page, index roots; the catalog row and the
// rights Access gave the file's own table), and our reader, the integrity check, drelko-mdb and
// mdbtools all read them, the rows equal to what went in.
TEST(Jet3CreateTableTest, NewTablesReadBackEverywhere) {
  for (const char* fixture : {"delTestV1997.mdb", "testIndexCodesV1997.mdb"}) {
    SCOPED_TRACE(fixture);
    testing::TempDir dir;
    const std::string path = testing::WritableCopy(dir.path(), Access97Fixture(fixture));
    db::Connection connection;
    testing::OpenJet(connection, path);
    for (const char* statement : kAccess97RunTables) connection.ExecuteStatement(statement);
    connection.ExecuteStatement("CREATE TABLE Empty (Id LONG CONSTRAINT PrimaryKey PRIMARY KEY)");
    connection.BeginTrans();
    constexpr int kRows = 300;
    for (int i = 0; i < kRows; ++i) {
      connection.ExecuteStatement(
          "INSERT INTO Postal (PKey, Code, NewCode, Town, Several, Updated) VALUES (?, ?, ?, ?, ?, "
          "?)",
          {db::Value::Integer(i + 1), db::Value::Text(Padded(i % 50, 5)),
           db::Value::Text(Padded(i, 7)), db::Value::Text(Town(i)), db::Value::Boolean(i % 2),
           db::Value::Integer(i % 256)});
    }
    connection.ExecuteStatement(
        "INSERT INTO Prefecture (PrefCode, PrefKana, Pref) VALUES ('01', 'Hokkaidô', 'Hokkaido')");
    connection.ExecuteStatement(
        "INSERT INTO Municipality (Code, Pref, City) VALUES ('01101', 'Hokkaido', 'Sapporo')");
    connection.CommitTrans();
    EXPECT_EQ(testing::QueryRows(connection, "SELECT count(*) FROM Postal")[0][0],
              db::Value::Integer(kRows));
    for (int i : {0, 1, 5, 77, 89, 299}) {
      auto rows =
          testing::QueryRows(connection, "SELECT Town, Several, Updated FROM Postal WHERE PKey = " +
                                             std::to_string(i + 1));
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0][0], db::Value::Text(Town(i))) << i;
      EXPECT_EQ(rows[0][1].integer() != 0, i % 2 != 0) << i;
      EXPECT_EQ(rows[0][2], db::Value::Integer(i % 256)) << i;
    }
    connection.Close();

    Database database(path);
    EXPECT_EQ(CheckDatabase(database).problems, std::vector<std::string>{});
    for (const char* name : {"Postal", "Prefecture", "Municipality"}) {
      const TableDefinition& table = database.Definition(database.RequireTable(name));
      // Definition, map page, index root, in that order; the maps start at page 0.
      ASSERT_EQ(table.physicalIndexes.size(), 1u) << name;
      EXPECT_LT(table.firstPage, table.ownedPages.page) << name;
      EXPECT_LT(table.ownedPages.page, table.physicalIndexes[0].firstPage) << name;
      EXPECT_EQ(table.physicalIndexes[0].flags, 0x09) << name;
      std::vector<std::uint8_t> maps = PageBytes(database, table.ownedPages.page);
      DataPage mapPage = DataPage::DecodeFrom(
          ByteView(maps.data(), maps.size(), table.ownedPages.page), database.format());
      EXPECT_EQ(mapPage.owner(), 0u) << name;
      EXPECT_EQ(mapPage.row_count(), 2 + 2 * table.longValueMaps.size() + 1) << name;
      for (std::uint16_t row = 0; row < mapPage.row_count(); ++row) {
        ByteView record = mapPage.Row(row);
        EXPECT_EQ(record.size(), 133u) << name << " row " << row;
        EXPECT_EQ(record.U32(1), 0u) << name << " row " << row;
      }
      std::vector<std::uint8_t> definition = PageBytes(database, table.firstPage);
      EXPECT_EQ(ByteView(definition.data(), definition.size(), 0).U32(0), 0x43560102u) << name;
    }
    // An index without rows is one empty leaf, as Access 97's: 04 01, free space 0x708, owner.
    const TableDefinition& empty = database.Definition(database.RequireTable("Empty"));
    std::vector<std::uint8_t> leaf = PageBytes(database, empty.physicalIndexes[0].firstPage);
    std::vector<std::uint8_t> expected(leaf.size(), 0);
    ByteWriter(expected, 0).U32(0, 0x07080104);
    ByteWriter(expected, 0).U32(4, empty.firstPage);
    EXPECT_TRUE(leaf == expected);

    // The catalog row and the rights: those of the table Access made in the same file.
    const std::string owner =
        QueryStorage(path, "SELECT hex(Owner) FROM MSysObjects WHERE Name = 'MSysDb'")[0][0].text();
    auto object = QueryStorage(
        path,
        "SELECT Id, ParentId, Type, Flags, hex(Owner), LvProp IS NULL, DateUpdate = DateCreate "
        "FROM MSysObjects WHERE Name = 'Postal'");
    ASSERT_EQ(object.size(), 1u);
    EXPECT_EQ(object[0][0].integer(), database.RequireTable("Postal").DefinitionPage());
    EXPECT_EQ(object[0][1].integer(), 251658241);  // the Tables container
    EXPECT_EQ(object[0][2].integer(), 1);
    EXPECT_EQ(object[0][3].integer(), 0);
    EXPECT_EQ(object[0][4].text(), owner);
    EXPECT_EQ(object[0][5].integer(), 1);
    EXPECT_EQ(object[0][6].integer(), 1);
    const std::string rights =
        "SELECT hex(SID), ACM, FInheritable FROM MSysACEs WHERE ObjectId = (SELECT Id FROM "
        "MSysObjects WHERE Name = '%s' AND Type = 1) ORDER BY hex(SID)";
    auto Rights = [&](const std::string& table) {
      std::string sql = rights;
      sql.replace(sql.find("%s"), 2, table);
      return QueryStorage(path, sql);
    };
    auto accessRights = Rights(std::string(fixture) == "delTestV1997.mdb" ? "Table" : "Table11");
    EXPECT_EQ(accessRights.size(), 3u);
    EXPECT_EQ(Rights("Postal"), accessRights);

    const std::string quoted = testing::ShellQuote(path);
    const std::string tool = testing::ShellQuote(testing::BinDir() + "/drelko-mdb");
    EXPECT_EQ(testing::RunCommand(tool + " check " + quoted).status, 0);
    testing::CommandResult schema = testing::RunCommand(tool + " schema " + quoted);
    EXPECT_NE(schema.out.find("Municipality"), std::string::npos) << schema.out;
    const std::string mdb = "MDB_JET3_CHARSET=CP1252 ";
    testing::CommandResult tables = testing::RunCommand(mdb + "mdb-tables -1 " + quoted);
    ASSERT_EQ(tables.status, 0) << tables.err;
    for (const char* name : {"Postal\n", "Prefecture\n", "Municipality\n"}) {
      EXPECT_NE(tables.out.find(name), std::string::npos) << tables.out;
    }
    testing::CommandResult theirSchema = testing::RunCommand(mdb + "mdb-schema " + quoted);
    EXPECT_NE(theirSchema.out.find("[NewCode]\t\t\tText (7)"), std::string::npos)
        << theirSchema.out;
    testing::CommandResult postal = testing::RunCommand(mdb + "mdb-export " + quoted + " Postal");
    ASSERT_EQ(postal.status, 0) << postal.err;
    EXPECT_EQ(std::count(postal.out.begin(), postal.out.end(), '\n'), kRows + 1);
    for (int i : {5, 89}) {
      EXPECT_NE(postal.out.find(std::to_string(i + 1) + ",\"" + Padded(i % 50, 5) + "\",,\"" +
                                Padded(i, 7) + "\",,,,,,\"" + Town(i) + "\","),
                std::string::npos)
          << i;
    }
    for (const char* name : {"Postal", "Prefecture", "Municipality"}) {
      testing::CommandResult ours = testing::RunCommand(tool + " export " + quoted + " " + name);
      testing::CommandResult theirs = testing::RunCommand(
          mdb + "mdb-export -D '%Y-%m-%d %H:%M:%S' -b hex " + quoted + " " + name);
      EXPECT_EQ(ours.status, 0) << name << ": " << ours.err;
      EXPECT_TRUE(ours.out == theirs.out) << name;
    }
    testing::CommandResult prefecture =
        testing::RunCommand(mdb + "mdb-export " + quoted + " Prefecture");
    EXPECT_NE(prefecture.out.find("\"01\",\"Hokkaidô\",\"Hokkaido\""), std::string::npos)
        << prefecture.out;
  }
}

// A table whose names code page 1252 cannot hold (the run's own, in Japanese) is refused with
// the reason, and the file stays byte for byte as it was.
TEST(Jet3CreateTableTest, NamesCodePage1252CannotHoldFailCleanly) {
  testing::TempDir dir;
  const std::string path =
      testing::WritableCopy(dir.path(), Access97Fixture("delColTestV1997.mdb"));
  const std::string before = testing::ReadFile(path);
  const char* const statements[] = {
      ("CREATE TABLE 都道府県 (  都道府県コード TEXT (2) CONSTRAINT Cnst PRIMARY KEY, "
       "都道府県名カナ TEXT (20), 都道府県名 TEXT (20));"),
      ("CREATE TABLE Prefecture (  Code TEXT (2) CONSTRAINT Cnst PRIMARY KEY, 都道府県名 TEXT "
       "(20));"),
      "CREATE TABLE Prefecture (  Code TEXT (2) CONSTRAINT 主キー PRIMARY KEY);",
  };
  db::Connection connection;
  testing::OpenJet(connection, path);
  for (const char* statement : statements) {
    try {
      connection.ExecuteStatement(statement);
      ADD_FAILURE() << statement;
    } catch (const db::DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("code page 1252"), std::string::npos) << e.what();
    }
  }
  connection.Close();
  EXPECT_TRUE(testing::ReadFile(path) == before);
  EXPECT_EQ(testing::Listing(dir.path()), std::vector<std::string>{"delColTestV1997.mdb"});
}

// Whatever refuses a new table refuses it before any page changes: after each refusal, in the
// still open transaction, every page holds the file's bytes and no page was added. A table name
// that ends in a space is stored fine, but its key in the catalog's index on names follows a rule
// no Access 97 key shows.
TEST(Jet3CreateTableTest, RefusalsComeBeforeAnyPageChanges) {
  testing::TempDir dir;
  const std::string path =
      testing::WritableCopy(dir.path(), Access97Fixture("delColTestV1997.mdb"));
  const std::string file = testing::ReadFile(path);
  NewTable wide{"Wide", {}, {}};
  for (int i = 0; i < 100; ++i) {
    wide.columns.push_back({"column number " + std::to_string(i), ColumnType::kText, 10});
  }
  struct Case {
    const char* name;
    NewTable table;
    const char* problem;
  } cases[] = {
      {"a name ending in a space", {"Trailing ", {{"a"}}, {}}, "ends in a space"},
      {"a name code page 1252 lacks", {"T", {{"列"}}, {}}, "code page 1252"},
      {"a definition over a page", wide, "does not fit one page"},
      {"a table of that name", {"Table1", {{"a"}}, {}}, "already exists"},
  };
  Database database(path, Pager::Access::ReadWrite);
  DatabaseWriter writer(database);
  Pager& pager = database.pager();
  const std::uint32_t pages = pager.page_count();
  pager.Begin();
  for (const Case& c : cases) {
    try {
      CreateTable(database, writer, c.table, JetNow());
      ADD_FAILURE() << c.name;
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_EQ(pager.page_count(), pages) << c.name;
    for (std::uint32_t page = 0; page < pages; ++page) {
      std::vector<std::uint8_t> bytes = pager.CopyOfPage(page);
      ASSERT_TRUE(std::string(bytes.begin(), bytes.end()) == file.substr(page * 2048, 2048))
          << c.name << ": page " << page;
    }
  }
  pager.Rollback();
}

}  // namespace
}  // namespace drelko::jet
