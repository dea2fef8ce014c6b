// The Access-made fixture databases read through the engine: every one passes the integrity
// check, and every index walk gives the table's rows in the order of their keys and finds each
// row again by its key.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "jet/database.h"
#include "jet/index_reader.h"
#include "jet/integrity_check.h"
#include "jet/jet_format.h"
#include "jet/row_key.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using testing::Access2000Fixture;
using testing::Access2000Fixtures;
using testing::BaseName;

TEST(FixtureCheckTest, EveryAccessMadeDatabasePassesTheCheck) {
  // An empty fixture list would skip the loop and pass without checking a file, so the test stops
  // here in that case.
  ASSERT_FALSE(Access2000Fixtures().empty());
  for (const std::string& path : Access2000Fixtures()) {
    Database database(path);
    CheckReport report = CheckDatabase(database);
    // The message is built only when the expectation fails, so front() is not called on the empty
    // problem list of a good report.
    EXPECT_TRUE(report.ok()) << BaseName(path) << ": " << report.problems.front();
    // Nonzero counts show that the check reached tables and indexes; a check that visited nothing
    // would also report no problems.
    EXPECT_GT(report.tables, 0u);
    EXPECT_GT(report.indexes, 0u);
  }
}

TEST(FixtureCatalogTest, ListsUserTablesInCatalogOrder) {
  Database database(Access2000Fixture("testV2000.mdb"));
  std::vector<std::string> names;
  // Passing false leaves the system tables out; the index walk below passes true to include them.
  for (const CatalogObject* table : database.catalog().Tables(false)) names.push_back(table->name);
  EXPECT_EQ(names, (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
  // The lower-case spelling must find the same table, so the lookup ignores case.
  EXPECT_TRUE(database.catalog().FindTable("msysobjects"));
  EXPECT_TRUE(database.catalog().FindTable("MSysObjects")->IsSystem());
  EXPECT_EQ(database.catalog().FindTable("MSysObjects")->DefinitionPage(), 2u);
  EXPECT_THROW(database.RequireTable("NoSuchTable"), JetError);
}

TEST(FixtureTableTest, ReadsADefinitionThatSpansPages) {
  Database database(Access2000Fixture("testV2000.mdb"));
  const TableDefinition& table = database.Definition(database.RequireTable("Table2"));
  EXPECT_EQ(table.pages.size(), 2u);
  // An assertion that ends the test, because back() below needs a column to be there.
  ASSERT_EQ(table.columns.size(), 89u);
  EXPECT_EQ(table.columns.back().name, "column89");
  // Column numbers start at 0, so the 89th column has number 88.
  EXPECT_EQ(table.columns.back().number, 88);
  EXPECT_FALSE(table.logicalIndexes.empty());
}

TEST(FixtureTableTest, DescribesColumnsAndIndexes) {
  Database database(Access2000Fixture("testV2000.mdb"));
  const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  std::vector<std::pair<std::string, ColumnType>> columns;
  for (const ColumnDescription& column : table.columns)
    columns.emplace_back(column.name, column.type);
  EXPECT_EQ(columns,
            (std::vector<std::pair<std::string, ColumnType>>{{"A", ColumnType::kText},
                                                             {"B", ColumnType::kText},
                                                             {"C", ColumnType::kByte},
                                                             {"D", ColumnType::kInteger},
                                                             {"E", ColumnType::kLong},
                                                             {"F", ColumnType::kDouble},
                                                             {"G", ColumnType::kDateTime},
                                                             {"H", ColumnType::kCurrency},
                                                             {"I", ColumnType::kBoolean}}));
  EXPECT_EQ(table.FindColumn("A")->CharacterLength(), 50);
  EXPECT_TRUE(table.FindColumn("A")->IsCompressedUnicode());
  EXPECT_FALSE(table.FindColumn("B")->IsCompressedUnicode());
  EXPECT_EQ(table.rowCount, 2u);
  // Stays null when no logical index is the primary key; the assertion after the loop then ends
  // the test before the pointer is used.
  const LogicalIndex* primary = nullptr;
  for (const LogicalIndex& index : table.logicalIndexes) {
    if (index.IsPrimaryKey()) primary = &index;
  }
  ASSERT_TRUE(primary);
  EXPECT_EQ(primary->name, "PrimaryKey");
  // The name and the primary-key mark sit on the logical index, the key columns and root page on
  // the physical one. The link between them is a position in physicalIndexes.
  const PhysicalIndex& physical = table.physicalIndexes[primary->physicalIndex];
  ASSERT_EQ(physical.columns.size(), 1u);
  // An index column holds a column number rather than a position in table.columns, so it is looked
  // up by number.
  EXPECT_EQ(table.ColumnByNumber(physical.columns[0].columnNumber)->name, "A");
  EXPECT_TRUE(physical.IsUnique());
  EXPECT_NE(physical.firstPage, 0u);
}

// Every live row of the table, under the location that index entries name (a moved row's home).
std::set<RowLocation> RowHomes(Database& database, const TableDefinition& table) {
  std::set<RowLocation> rows;
  // Collects home() instead of location() because index entries keep naming the place a row had
  // before it moved. The set's sort order is also what std::includes relies on in the walk test.
  for (TableScan scan(database.pager(), table); scan.Next();) rows.insert(scan.home());
  return rows;
}

TEST(FixtureIndexTest, WalksGiveRowsInKeyOrderAndSearchesFindEveryRow) {
  // These two totals guard against a hollow pass: with no entries, or only single-page indexes,
  // the loops below would prove little.
  std::size_t walked = 0;
  std::size_t multiPage = 0;
  for (const std::string& path : Access2000Fixtures()) {
    Database database(path);
    for (const CatalogObject* object : database.catalog().Tables(true)) {
      const TableDefinition& table = database.Definition(*object);
      std::set<RowLocation> rows = RowHomes(database, table);
      for (const PhysicalIndex& index : table.physicalIndexes) {
        std::string where =
            BaseName(path) + " " + object->name + " #" + std::to_string(index.number);
        IndexReader reader(database.pager(), table, index);
        std::vector<IndexEntry> entries;
        std::set<std::uint32_t> pages;
        // One walk feeds both collections: the entries in the order the index gives them, and the
        // distinct pages they came from.
        reader.ForEach([&](const IndexEntry& entry, const IndexPage& page) {
          entries.push_back(entry);
          pages.insert(page.number());
        });
        for (std::size_t i = 1; i < entries.size(); ++i) {
          // Neighbours must rise by key, and entries with equal keys must rise by row. The
          // comparison is strict, so the same key and row twice in succession fails.
          int order = CompareKeys(entries[i - 1].key, entries[i].key);
          EXPECT_TRUE(order < 0 || (order == 0 && entries[i - 1].row < entries[i].row))
              << where << " entry " << i;
        }
        std::set<RowLocation> indexed;
        for (const IndexEntry& entry : entries) {
          EXPECT_TRUE(indexed.insert(entry.row).second)
              << where << " twice: " << entry.row.ToString();
          // A key may belong to several rows in a non-unique index, so the search returns a list
          // and the test asks only that this row is in it.
          std::vector<RowLocation> found = reader.Find(entry.key);
          EXPECT_NE(std::find(found.begin(), found.end(), entry.row), found.end())
              << where << " cannot find " << entry.row.ToString();
        }
        // An index that ignores nulls may leave rows out, so the exact match is required only of
        // the others. The subset test below holds for both kinds: an entry must never name a row
        // that the scan did not give.
        if (!index.IgnoresNulls()) {
          EXPECT_EQ(indexed, rows) << where;
        }
        EXPECT_TRUE(std::includes(rows.begin(), rows.end(), indexed.begin(), indexed.end()))
            << where;
        walked += entries.size();
        // More than one page means that the walk had to pass from one page of entries to another.
        if (pages.size() > 1) ++multiPage;
      }
    }
  }
  EXPECT_GT(walked, 500u);
  // compIndexTestV2000's index spans a node, a full leaf and a tail leaf.
  EXPECT_GT(multiPage, 0u);
}

TEST(FixtureIndexTest, RowKeysAreTheEntriesAccessWrote) {
  Database database(Access2000Fixture("compIndexTestV2000.mdb"));
  const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  ASSERT_FALSE(table.physicalIndexes.empty());
  for (const PhysicalIndex& index : table.physicalIndexes) {
    std::map<RowLocation, std::vector<std::uint8_t>> keys;
    IndexReader(database.pager(), table, index)
        .ForEach([&](const IndexEntry& entry, const IndexPage&) { keys[entry.row] = entry.key; });
    std::size_t rows = 0;
    for (TableScan scan(database.pager(), table); scan.Next(); ++rows) {
      // Builds the key afresh from the row's values and compares it with the stored bytes. at()
      // throws if the row has no entry, which fails the test. Looking up by location() works only
      // while this table has no moved rows, since entries name the home.
      EXPECT_EQ(RowIndexKey(database.pager(), table, index, scan.row()), keys.at(scan.location()))
          << scan.location().ToString();
    }
    // The loop has shown that each scanned row has an entry; equal counts then show that no entry
    // is left without a row.
    EXPECT_EQ(rows, keys.size());
  }
}

TEST(FixtureIndexTest, SearchForAnAbsentKeyFindsNothing) {
  Database database(Access2000Fixture("compIndexTestV2000.mdb"));
  const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  IndexReader reader(database.pager(), table, table.physicalIndexes[0]);
  std::vector<std::uint8_t> last;
  // Each call overwrites the last one, so the walk ends with the greatest key in the index.
  reader.ForEach([&](const IndexEntry& entry, const IndexPage&) { last = entry.key; });
  std::vector<std::uint8_t> beyond = last;
  // A longer key that begins with the greatest one sorts after it in byte order, so the search has
  // to run off the end of the index and still return nothing.
  beyond.push_back(0xFF);
  EXPECT_TRUE(reader.Find(beyond).empty());
  // The empty key must not act as a prefix that matches the entries.
  EXPECT_TRUE(reader.Find({}).empty());
}

TEST(FixtureRowsTest, MovedRowsAreReadWhereTheyLie) {
  // overflowTestV2000's Table1 has rows that grew and moved to other pages, leaving pointers.
  Database database(Access2000Fixture("overflowTestV2000.mdb"));
  const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  std::size_t rows = 0;
  std::size_t moved = 0;
  std::set<RowLocation> homes;
  for (TableScan scan(database.pager(), table); scan.Next(); ++rows) {
    RowLocation home = scan.home();
    // A scan that gave a moved row both at its pointer and at its new place would insert the same
    // home twice and fail here.
    EXPECT_TRUE(homes.insert(home).second);
    if (!scan.moved()) {
      EXPECT_EQ(home, scan.location());
      continue;
    }
    ++moved;
    // The home is a pointer slot on another page that leads back here.
    EXPECT_NE(home.page, scan.location().page);
    // The view below is made from a raw pointer and a length, so this reference stays in scope for
    // as long as the decoded page is used.
    PageRef bytes = database.pager().Page(home.page);
    DataPage page =
        DataPage::DecodeFrom(ByteView(bytes->data(), bytes->size(), home.page), kJet4Format);
    EXPECT_EQ(page.State(home.row), DataPage::RowState::kPointer);
    EXPECT_EQ(page.PointerTarget(home.row), scan.location());
  }
  // A moved row counts once: its pointer slot is not a row of its own. Counting the slots too
  // would give two more than the definition says.
  EXPECT_EQ(rows, table.rowCount);
  EXPECT_EQ(moved, 2u);
}

// The fixtures keep every usage map inline. A copy whose table map is rewritten into the other
// form, a reference to a usage-map page appended to the file, must read the same.
TEST(FixtureUsageMapTest, AMapThroughMapPagesReadsLikeTheInlineOne) {
  std::string original = Access2000Fixture("compIndexTestV2000.mdb");
  std::string bytes = testing::ReadFile(original);
  std::vector<std::uint32_t> pages;
  RowLocation record;
  std::string exported;
  {
    Database database(original);
    const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
    // The record and page list are copied out because the definition belongs to the database,
    // which closes at the end of this block.
    record = table.ownedPages;
    pages = UsageMap::DecodeFrom(database.pager(), record, kJet4Format).pages();
    // The rewrite below overwrites the record on the assumption that it has the inline layout, so
    // any other kind ends the test.
    ASSERT_EQ(UsageMap::DecodeFrom(database.pager(), record, kJet4Format).kind(),
              UsageMap::Kind::kInline);
  }
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    // Writes the lowest byte first: 0x00000123 becomes 23 01 00 00.
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(v >> (8 * i));
  };
  // Pages count from 0, so the number of whole pages in the file is the number of the page about
  // to be appended: a file of 40 pages gets page 40.
  std::uint32_t mapPage = static_cast<std::uint32_t>(bytes.size() / kJet4Format.pageSize);
  std::string map(kJet4Format.pageSize, '\0');
  map[0] = static_cast<char>(PageType::kUsageMap);
  map[1] = 1;
  // The bits start at byte 4 of the map page and count from page 0, eight to a byte, lowest bit
  // first. Page 21 is in byte 4 + 2 = 6 as bit 5, which is 0x20.
  for (std::uint32_t page : pages)
    map[4 + page / 8] = static_cast<char>(map[4 + page / 8] | 1 << (page % 8));
  bytes += map;
  // Finds a row through its page's table of 2-byte offsets. The mask drops the bits of the slot
  // that are not part of the offset.
  auto rowStart = [&](RowLocation at) {
    std::size_t page = std::size_t{at.page} * kJet4Format.pageSize;
    std::size_t slot = page + kJet4Format.dataRowTableOffset + 2u * at.row;
    return page + ((static_cast<std::uint8_t>(bytes[slot]) |
                    static_cast<std::uint8_t>(bytes[slot + 1]) << 8) &
                   kRowOffsetMask);
  };
  // The new page is in use: the database's free-page map (inline, from page 0) must say so.
  std::size_t global = rowStart({kGlobalMapPage, 0}) + 5;
  // A clear bit means in use. The 5 added above skips the type byte and the 4-byte first page;
  // page 40 would then be bit 0 of the fifth byte after that. Left set, the bit would mark a page
  // as free that the table's map refers to.
  bytes[global + mapPage / 8] =
      static_cast<char>(bytes[global + mapPage / 8] & ~(1 << (mapPage % 8)));
  std::size_t start = rowStart(record);
  bytes[start] = static_cast<char>(UsageMap::Kind::kReference);
  put32(start + 1, mapPage);
  // The inline bits began here, and in the new form these twelve bytes are three more 4-byte page
  // references. Bits left behind would be read as page numbers; zero marks them as unused.
  for (std::size_t i = start + 5; i < start + 5 + 4 * 3; ++i) bytes[i] = 0;
  testing::TempDir dir;
  std::string path = dir.File("reference.mdb");
  testing::WriteFile(path, bytes);

  Database database(path);
  UsageMap rewritten = UsageMap::DecodeFrom(database.pager(), record, kJet4Format);
  EXPECT_EQ(rewritten.kind(), UsageMap::Kind::kReference);
  EXPECT_EQ(rewritten.map_pages().at(0), mapPage);
  // Compared with the list taken from the untouched file, so both forms must give the same pages
  // in the same order.
  EXPECT_EQ(rewritten.pages(), pages);
  const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  std::size_t rows = 0;
  for (TableScan scan(database.pager(), table); scan.Next();) ++rows;
  EXPECT_EQ(rows, table.rowCount);
  // The full check also covers the free-page map changed above, which reading Table1 alone does
  // not compare with the pages in use.
  CheckReport report = CheckDatabase(database);
  EXPECT_TRUE(report.ok()) << report.problems.front();
}

TEST(CatalogObjectTest, KnowsTablesSystemObjectsAndSelectQueries) {
  // Sets only the fields given here, so the rules can be tried on flag values without a database
  // file.
  auto object = [](std::int16_t type, std::uint32_t flags, const char* name) {
    CatalogObject o;
    o.type = type;
    o.flags = flags;
    o.name = name;
    return o;
  };
  EXPECT_TRUE(object(CatalogObject::kTable, 0, "T").IsTable());
  EXPECT_TRUE(object(CatalogObject::kTable, 0x80000000, "MSysObjects").IsSystem());
  EXPECT_TRUE(object(CatalogObject::kTable, 0x00000002, "MSysAccessObjects").IsSystem());
  EXPECT_TRUE(object(CatalogObject::kQuery, 0, "Q").IsSelectQuery());
  // Query kinds in the flags: 0x30 update, 0x80 union; "~sq_" queries are Access's own.
  EXPECT_FALSE(object(CatalogObject::kQuery, 0x30, "U").IsSelectQuery());
  EXPECT_FALSE(object(CatalogObject::kQuery, 0x80, "Union").IsSelectQuery());
  EXPECT_FALSE(object(CatalogObject::kQuery, 0, "~sq_fForm").IsSelectQuery());
  // The flags are 0, as for the select query above, so the type has to be tested as well.
  EXPECT_FALSE(object(CatalogObject::kTable, 0, "T").IsSelectQuery());
  CatalogObject table = object(CatalogObject::kTable, 0, "T");
  // The page number is in the low part of the id: the 0x0F in the top byte is dropped and 0x123 is
  // left.
  table.id = 0x0F000123;
  EXPECT_EQ(table.DefinitionPage(), 0x123u);
}

}  // namespace
}  // namespace drelko::jet
