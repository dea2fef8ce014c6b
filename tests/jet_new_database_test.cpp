// New databases and new tables as Access makes them: an empty database made by the engine holds
// what Access's own empty database holds (every system table's rows, its header fields, its
// first page) and passes the check; a table made by CREATE TABLE gets the catalog row and the
// rights that Access gives the tables it makes (compared with a fixture of the same workgroup),
// reads back through mdbtools, and goes again with a rollback.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <tuple>

#include "db/connection.h"
#include "db/jet_storage.h"
#include "jet/csv_export.h"
#include "jet/database.h"
#include "jet/index_reader.h"
#include "jet/integrity_check.h"
#include "jet/new_database.h"
#include "jet/table_scan.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using testing::Access2000Fixture;
using testing::RunCommand;
using testing::ShellQuote;

// The export goes through an unnamed temporary file because ExportCsv writes to a FILE. The
// position after the last write gives the text's length, so ftell has to come before rewind;
// fclose also deletes the file.
std::string Exported(Database& database, const std::string& table) {
  std::FILE* out = std::tmpfile();
  ExportCsv(database, database.RequireTable(table), out);
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  std::size_t read = std::fread(text.data(), 1, text.size(), out);
  std::fclose(out);
  text.resize(read);
  return text;
}

// Gives the keys in the order the reader visits the entries, so comparing two results checks order
// and duplicates as well as content. The rows that the entries point to are left out.
std::vector<std::vector<std::uint8_t>> IndexKeys(Database& database, const std::string& name,
                                                 std::size_t index) {
  const TableDefinition& table = database.Definition(database.RequireTable(name));
  std::vector<std::vector<std::uint8_t>> keys;
  IndexReader(database.pager(), table, table.physicalIndexes.at(index))
      .ForEach([&](const IndexEntry& entry, const IndexPage&) { keys.push_back(entry.key); });
  return keys;
}

TEST(NewDatabaseTest, HoldsWhatAccessEmptyDatabaseHolds) {
  testing::TempDir dir;
  std::string path = dir.File("new.mdb");
  CreateEmptyDatabase(path);
  std::string empty = Access2000Fixture("empty2000.mdb");
  Database ours(path);
  Database access(empty);
  EXPECT_TRUE(CheckDatabase(ours).ok());
  std::vector<std::string> names;
  for (const CatalogObject* table : access.catalog().Tables(true)) names.push_back(table->name);
  // The count stops the test before the loop, which would otherwise pass without comparing
  // anything if the catalog gave no names.
  ASSERT_EQ(names.size(), 5u);
  for (const std::string& name : names) {
    EXPECT_EQ(Exported(ours, name), Exported(access, name)) << name;
    EXPECT_EQ(ours.RequireTable(name).id, access.RequireTable(name).id) << name;
    const TableDefinition& table = ours.Definition(ours.RequireTable(name));
    // The indexes are counted in our table and looked up with at() in both files, so an index that
    // Access's table lacks throws instead of being skipped.
    for (std::size_t i = 0; i < table.physicalIndexes.size(); ++i) {
      EXPECT_EQ(IndexKeys(ours, name, i), IndexKeys(access, name, i)) << name << " " << i;
    }
    // A second reader, independent of this library, must agree too: an error shared by our writer
    // and our reader would not show in the exports above. Hex keeps binary columns comparable as
    // text.
    std::string args = " -b hex " + ShellQuote(name);
    EXPECT_EQ(RunCommand("mdb-export " + ShellQuote(path) + args).out,
              RunCommand("mdb-export " + ShellQuote(empty) + args).out)
        << name;
  }
  EXPECT_EQ(ours.header().codePage, 1252);
  EXPECT_EQ(ours.header().databaseKey, 0u);
  EXPECT_EQ(ours.header().SortOrderLcid(), kGeneralSortOrderLcid);
  // The date must be the fixture's and not the time of the run, or the comparison of the whole of
  // page 0 below could not hold.
  EXPECT_EQ(ours.header().creationDate, access.header().creationDate);
  EXPECT_EQ(*ours.pager().Page(0), *access.pager().Page(0));
}

TEST(NewDatabaseTest, AnExistingFileStaysAsItWas) {
  testing::TempDir dir;
  std::string path = dir.File("there.mdb");
  // The content is plain text, so the refusal has to come from the file being there, whatever it
  // holds.
  testing::WriteFile(path, "not a database");
  EXPECT_THROW(CreateEmptyDatabase(path), JetError);
  EXPECT_EQ(testing::ReadFile(path), "not a database");
  std::string tool = ShellQuote(testing::BinDir() + "/drelko-mdb");
  // The command line tool must refuse the same path with status 1, then create and check a fresh
  // file with status 0.
  EXPECT_EQ(RunCommand(tool + " create " + ShellQuote(path)).status, 1);
  std::string fresh = dir.File("fresh.mdb");
  EXPECT_EQ(RunCommand(tool + " create " + ShellQuote(fresh)).status, 0);
  EXPECT_EQ(RunCommand(tool + " check " + ShellQuote(fresh)).status, 0);
}

// MSysACEs rows of an object: SID, rights, inheritable.
std::set<std::tuple<std::string, std::int64_t, bool>> Rights(const std::string& path,
                                                             std::int32_t object) {
  // Opened read-only because one caller passes the shared fixture itself and not a copy.
  db::JetStorage storage(path, db::Access::ReadOnly);
  std::set<std::tuple<std::string, std::int64_t, bool>> rights;
  // hex() turns the binary SID into text that the set can order. As a set, the result does not
  // depend on the order in which the rows are stored.
  storage.Query(
      "SELECT hex(SID), ACM, FInheritable FROM MSysACEs WHERE ObjectId = " + std::to_string(object),
      {}, [&](const std::vector<std::string>&, const db::Values& row) {
        rights.emplace(row[0].text(), row[1].integer(), row[2].integer() != 0);
      });
  return rights;
}

TEST(CreateTableTest, ATableGetsTheCatalogRowsAccessGivesIt) {
  testing::TempDir dir;
  std::string path = testing::WritableFixtureCopy(dir.path(), "empty2000.mdb");
  std::string before = testing::ReadFile(path);
  const char* create =
      "CREATE TABLE 郵便番号 (PKey LONG CONSTRAINT Cnst PRIMARY KEY, 公共団体コード TEXT (5), "
      "町域名 MEMO, 複数町域 YESNO, 更新表示 BYTE)";
  {
    // The block closes the connection before the file's bytes are compared with those read at the
    // start.
    db::Connection connection;
    testing::OpenJet(connection, path);
    connection.BeginTrans();
    connection.ExecuteStatement(create);
    connection.RollbackTrans();
    std::vector<std::string> names;
    // With false the list leaves out the system tables, so it must be empty once the new table is
    // rolled back.
    connection.GetTableNames(names, false);
    EXPECT_TRUE(names.empty());
  }
  EXPECT_EQ(testing::ReadFile(path), before);
  {
    db::Connection connection;
    testing::OpenJet(connection, path);
    connection.ExecuteStatement(create);
    try {
      // The second CREATE must fail with a DatabaseError; an exception of another type passes the
      // handler and fails the test. The same connection must still take the INSERT afterwards.
      connection.ExecuteStatement(create);
      ADD_FAILURE() << "created twice";
    } catch (const db::DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("already exists"), std::string::npos) << e.what();
    }
    connection.ExecuteStatement("INSERT INTO 郵便番号 VALUES (1, '01101', '中央区', 1, 0)");
  }
  Database bigIndex(Access2000Fixture("bigIndexTestV2000.mdb"));
  const CatalogObject& accessTable = bigIndex.RequireTable("Table1");
  // A copy, because the catalog object belongs to the Database, which is closed at the end of the
  // block, while the id and flags are needed after it.
  CatalogObject table;
  {
    Database database(path);
    EXPECT_TRUE(CheckDatabase(database).ok());
    table = database.RequireTable("郵便番号");
  }
  EXPECT_EQ(table.parentId, accessTable.parentId);
  EXPECT_EQ(table.flags, 0u);
  // bigIndexTestV2000.mdb comes from the same workgroup as empty2000.mdb: a table Access made
  // there has the rights a new table must have here.
  auto rights = Rights(path, table.id);
  EXPECT_EQ(rights, Rights(Access2000Fixture("bigIndexTestV2000.mdb"), accessTable.id));
  // Two empty sets would also be equal, so the count makes sure that there were rights to compare.
  EXPECT_EQ(rights.size(), 3u);
  testing::CommandResult schema = RunCommand("mdb-schema " + ShellQuote(path) + " 2>/dev/null");
  EXPECT_NE(schema.out.find("[公共団体コード]\t\t\tText (5)"), std::string::npos) << schema.out;
  testing::CommandResult rows =
      RunCommand("mdb-export " + ShellQuote(path) + " " + ShellQuote("郵便番号"));
  // The inserted row comes back with its text quoted and its numbers bare: the YESNO value 1 reads
  // as 1 and the BYTE value as 0.
  EXPECT_EQ(rows.out, "PKey,公共団体コード,町域名,複数町域,更新表示\n1,\"01101\",\"中央区\",1,0\n");
}

}  // namespace
}  // namespace drelko::jet
