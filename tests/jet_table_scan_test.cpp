// Table scans over every fixture database (Access 2000, Japanese editions, Access 97, another
// writer's): a scan that only moves from row to row meets the rows that a scan laying each out
// meets, at the same locations and homes, and lays out the same row when asked; a row whose
// layout is damaged fails the scan that lays it out, and the other one only when the row is read.
// The virtual tables count through the scan that lays nothing out, to the same figures.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/jet_storage.h"
#include "jet/data_page.h"
#include "jet/database.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

std::vector<std::string> EveryFixture() {
  std::vector<std::string> paths = testing::Access2000Fixtures();
  for (const std::string& path : testing::JapaneseFixtures()) paths.push_back(path);
  for (const char* name : {"testV1997.mdb", "overflowTestV1997.mdb", "indexTestV1997.mdb"}) {
    paths.push_back(testing::Access97Fixture(name));
  }
  for (const char* name : {"grown-map.mdb", "mixed-2003.mdb"}) {
    paths.push_back(testing::OtherWriterFixture(name));
  }
  return paths;
}

std::string Bytes(const RowView& row) {
  return std::string(reinterpret_cast<const char*>(row.bytes().data()), row.bytes().size());
}

TEST(TableScanTest, MovingWithoutLayingOutMeetsTheSameRows) {
  std::size_t rows = 0, moved = 0;
  for (const std::string& path : EveryFixture()) {
    Database database(path);
    for (const CatalogObject* object : database.catalog().Tables(true)) {
      SCOPED_TRACE(testing::BaseName(path) + " " + object->name);
      const TableDefinition& table = database.Definition(*object);
      TableScan laying(database.pager(), table);
      TableScan moving(database.pager(), table);
      for (;;) {
        const bool more = laying.Next();
        ASSERT_EQ(moving.NextLocation(), more);
        if (!more) break;
        ASSERT_EQ(moving.location(), laying.location());
        EXPECT_EQ(moving.moved(), laying.moved());
        EXPECT_EQ(moving.home(), laying.home());
        // Every second row is laid out: the row asked for, not one left from before.
        if (rows++ % 2) {
          EXPECT_EQ(Bytes(moving.row()), Bytes(laying.row()));
        }
        moved += laying.moved();
      }
    }
  }
  EXPECT_GT(rows, 1000u);
  EXPECT_GT(moved, 0u);
}

// A row whose variable-column count is far past its bytes.
TEST(TableScanTest, ADamagedRowFailsWhereItIsLaidOut) {
  testing::TempDir dir;
  const std::string path = testing::WritableFixtureCopy(dir.path(), "testV2000.mdb");
  std::size_t count;
  {
    Database database(path);
    const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
    TableScan scan(database.pager(), table);
    ASSERT_TRUE(scan.Next());
    const RowLocation at = scan.location();
    PageRef page = database.pager().Page(at.page);
    const DataPage data =
        DataPage::DecodeFrom(ByteView(page->data(), page->size(), at.page), database.format());
    const ByteView row = data.Row(at.row);
    // The count of variable columns lies right before the null mask.
    count = at.page * database.format().pageSize + (row.data() - page->data()) + row.size() -
            (scan.row().column_count() + 7u) / 8u - 2;
  }
  std::string file = testing::ReadFile(path);
  file[count] = '\xFF';
  file[count + 1] = '\x7F';
  testing::WriteFile(path, file);

  Database database(path);
  const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  TableScan laying(database.pager(), table);
  EXPECT_THROW(laying.Next(), JetError);
  TableScan moving(database.pager(), table);
  ASSERT_TRUE(moving.NextLocation());
  EXPECT_THROW(moving.row(), JetError);
  ASSERT_TRUE(moving.NextLocation());
  EXPECT_NO_THROW(moving.row());
}

TEST(TableScanTest, VirtualTablesCountWhatTheyRead) {
  for (const std::string& path : EveryFixture()) {
    db::Connection connection;
    connection.SetMode(db::Access::ReadOnly);
    testing::OpenJet(connection, path);
    Database database(path);
    for (const CatalogObject* object : database.catalog().Tables(false)) {
      SCOPED_TRACE(testing::BaseName(path) + " " + object->name);
      const std::string name = db::QuoteIdentifier(object->name);
      const std::int64_t counted =
          testing::QueryRows(connection, "SELECT count(*) FROM " + name)[0][0].integer();
      const std::size_t read = testing::QueryRows(connection, "SELECT * FROM " + name).size();
      EXPECT_EQ(counted, static_cast<std::int64_t>(read));
    }
  }
}

}  // namespace
}  // namespace drelko::jet
