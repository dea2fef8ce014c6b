// An Access database behind Connection: opening by its first bytes, the catalog, SELECT through
// the virtual tables (values in SQLite's types), every write refused as "read only" without
// touching the file when it is opened for reading, no opening for writing of a file that may
// not be written, the files it cannot open, and a damaged row.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "db/jet_sql.h"
#include "db/jet_storage.h"
#include "jet/database.h"
#include "jet/rc4.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::db {
namespace {

using testing::Access2000Fixture;

class JetStorageTest : public ::testing::Test {
 protected:
  void Open(const std::string& path) {
    connection_.SetMode(Access::ReadOnly);
    connection_.SetProvider(kJetProvider);
    connection_.SetConnectionString(std::string("Provider=") + kJetProvider +
                                    ";Data Source=" + path);
    connection_.Open();
  }

  std::vector<Values> Rows(const std::string& sql) {
    std::vector<Values> rows;
    connection_.storage()->Query(
        sql, {}, [&](const std::vector<std::string>&, const Values& row) { rows.push_back(row); });
    return rows;
  }

  Connection connection_;
};

TEST_F(JetStorageTest, ListsTablesThroughTheCatalog) {
  Open(Access2000Fixture("testV2000.mdb"));
  std::vector<std::string> names;
  connection_.GetTableNames(names, false);
  EXPECT_EQ(names, (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
  connection_.GetTableNames(names, true);
  EXPECT_NE(std::find(names.begin(), names.end(), "MSysObjects"), names.end());
  EXPECT_EQ(names.size(), 9u);
  for (const CatalogEntry& entry : connection_.storage()->Catalog()) {
    bool system = entry.name.starts_with("MSys");
    EXPECT_EQ(entry.type, system ? "SYSTEM TABLE" : "TABLE") << entry.name;
  }
}

// The count a table's definition keeps is the count of its rows, in every table of the files
// Access and other programs made but one: the row counts a run prints after a commit come from
// it. Access left the count of testV2000.mdb's MSysACEs at 61 for its 64 rows.
TEST_F(JetStorageTest, ARowCountIsTheCountOfTheRows) {
  std::vector<std::string> files;
  for (const char* folder : {"access/v2000", "access/v1997", "access/japanese", "other-writer"}) {
    const std::vector<std::string> more = testing::FixturesIn(folder);
    files.insert(files.end(), more.begin(), more.end());
  }
  for (const std::string& file : files) {
    Open(file);
    for (const CatalogEntry& entry : connection_.storage()->Catalog()) {
      if (entry.type == "VIEW") continue;
      const std::string& name = entry.name;
      const Value counted = Rows("SELECT count(*) FROM " + QuoteIdentifier(name)).at(0).at(0);
      const std::int64_t kept = connection_.storage()->RowCount(name);
      if (testing::BaseName(file) == "testV2000.mdb" && name == "MSysACEs") {
        EXPECT_EQ(kept + 3, counted.integer());
      } else {
        EXPECT_EQ(Value::Integer(kept), counted) << file << ": " << name;
      }
    }
    EXPECT_THROW(connection_.storage()->RowCount("NoSuchTable"), DatabaseError) << file;
    connection_.Close();
  }
}

TEST_F(JetStorageTest, SelectReadsEveryColumnType) {
  Open(Access2000Fixture("testV2000.mdb"));
  auto rows = Rows("SELECT A, B, C, D, E, F, G, H, I FROM Table1 ORDER BY A DESC");
  ASSERT_EQ(rows.size(), 2u);
  const Values& first = rows[0];
  EXPECT_EQ(first[0], Value::Text("abcdefg"));
  EXPECT_EQ(first[1], Value::Text("hijklmnop"));
  EXPECT_EQ(first[2], Value::Integer(2));
  EXPECT_EQ(first[3], Value::Integer(222));
  EXPECT_EQ(first[4], Value::Integer(333333333));
  EXPECT_EQ(first[5], Value::Double(444.555));
  EXPECT_EQ(first[6], Value::Double(27293.0));  // 1974-09-21, as days since 1899-12-30
  EXPECT_EQ(first[7], Value::Double(3.5));
  EXPECT_EQ(first[8], Value::Integer(1));
  EXPECT_EQ(rows[1][8], Value::Integer(0));
}

TEST_F(JetStorageTest, SelectReadsMemosNullsAndJoins) {
  Open(Access2000Fixture("test2V2000.mdb"));
  auto rows = Rows(
      "SELECT length(PROJ_PROP_AUTHOR), PROJ_PROP_TITLE, PROJ_INFO_STATUS_DATE, "
      "length(RESERVED_BINARY_DATA) > 4096 FROM MSP_PROJECTS");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Value::Integer(348));
  EXPECT_EQ(rows[0][1], Value::Text("Project1"));
  EXPECT_TRUE(rows[0][2].is_null());
  EXPECT_EQ(rows[0][3], Value::Integer(1));
  connection_.Close();
  Open(Access2000Fixture("indexTestV2000.mdb"));
  auto joined = Rows(
      "SELECT t1.id, t2.data FROM Table1 t1 JOIN Table2 t2 ON t1.otherfk1 = t2.id "
      "ORDER BY t1.id");
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[3][1], Value::Text("foo2"));
}

// The file may be written; opened for reading, it is not.
TEST_F(JetStorageTest, EveryWriteIsRefusedAndTheFileStaysAsItWas) {
  testing::TempDir dir;
  std::string path = testing::WritableCopy(dir.path(), Access2000Fixture("testV2000.mdb"));
  std::string before = testing::ReadFile(path);
  Open(path);
  EXPECT_EQ(connection_.BeginTrans(), 1);
  for (const char* statement : {"DELETE FROM Table1", "INSERT INTO Table3 (a, b) VALUES (1, 'x')",
                                "UPDATE Table1 SET C = 3", "CREATE TABLE T (a LONG)"}) {
    try {
      connection_.ExecuteStatement(statement);
      ADD_FAILURE() << statement;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("read only"), std::string::npos) << e.what();
    }
  }
  connection_.RollbackTrans();
  EXPECT_EQ(Rows("SELECT count(*) FROM Table1")[0][0], Value::Integer(2));
  connection_.Close();
  EXPECT_EQ(testing::ReadFile(path), before);
}

// Marked read only, a file is not opened for writing, not even by the superuser; nothing is
// left beside it, and it still opens for reading.
TEST_F(JetStorageTest, AFileThatMayNotBeWrittenIsNotOpenedForWriting) {
  testing::TempDir dir;
  std::string sqlite = dir.File("marked.sqlite");
  CreateDatabase(sqlite);
  for (const std::string& path :
       {testing::WritableCopy(dir.path(), Access2000Fixture("testV2000.mdb")), sqlite}) {
    ::chmod(path.c_str(), 0444);
    const std::string before = testing::ReadFile(path);
    const std::vector<std::string> listing = testing::Listing(dir.path());
    try {
      OpenStorage(path, Access::ReadWrite);
      ADD_FAILURE() << "opened for writing: " << path;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("cannot open '" + path + "' for writing: "),
                std::string::npos)
          << e.what();
    }
    EXPECT_NO_THROW(OpenStorage(path, Access::ReadOnly)->Catalog()) << path;
    EXPECT_EQ(testing::ReadFile(path), before) << path;
    EXPECT_EQ(testing::Listing(dir.path()), listing) << path;
  }
}

TEST_F(JetStorageTest, RefusesWhatItCannotOpen) {
  testing::TempDir dir;
  std::string header = testing::ReadFile(Access2000Fixture("testV2000.mdb"));
  std::string locked = header;
  static const std::uint8_t kKey[] = {0xC7, 0xDA, 0x39, 0x6B};
  auto* masked = reinterpret_cast<std::uint8_t*>(locked.data()) + 0x18;
  jet::Rc4Apply(kKey, std::span(masked, 128));
  masked[0x42 - 0x18] ^= 'p';
  jet::Rc4Apply(kKey, std::span(masked, 128));
  testing::WriteFile(dir.File("password.mdb"), locked);
  const std::string access97 =
      testing::ReadFile(testing::SharedDir() + "/fixtures/access/v1997/testV1997.mdb");
  testing::WriteFile(dir.File("v97.mdb"), access97);
  struct Case {
    std::string path;
    const char* description;
    Access mode = Access::ReadOnly;
  } cases[] = {
      {dir.File("password.mdb"), "protected by a password"},
  };
  for (const Case& c : cases) {
    Connection connection;
    connection.SetMode(c.mode);
    connection.SetConnectionString(std::string("Provider=") + kJetProvider +
                                   ";Data Source=" + c.path);
    try {
      connection.Open();
      ADD_FAILURE() << c.path;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.description), std::string::npos) << e.what();
    }
  }
  // An Access 97 file opens for writing, and opening and closing it change nothing.
  Connection connection;
  connection.SetMode(Access::ReadWrite);
  connection.SetConnectionString(std::string("Provider=") + kJetProvider +
                                 ";Data Source=" + dir.File("v97.mdb"));
  connection.Open();
  connection.Close();
  EXPECT_EQ(testing::ReadFile(dir.File("v97.mdb")), access97);
}

TEST_F(JetStorageTest, ADamagedRowFailsTheQueryWithThePage) {
  testing::TempDir dir;
  std::string bytes = testing::ReadFile(Access2000Fixture("testV2000.mdb"));
  // The first entry of the row table of Table1's first data page points into the page header.
  std::uint32_t page;
  {
    jet::Database database(Access2000Fixture("testV2000.mdb"));
    const auto& table = database.Definition(database.RequireTable("Table1"));
    page = jet::UsageMap::DecodeFrom(database.pager(), table.ownedPages, jet::kJet4Format)
               .pages()
               .at(0);
  }
  bytes[page * 4096 + 14] = 5;
  bytes[page * 4096 + 15] = 0;
  std::string path = dir.File("damaged.mdb");
  testing::WriteFile(path, bytes);
  Open(path);
  try {
    Rows("SELECT * FROM Table1");
    ADD_FAILURE() << "no error";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("page " + std::to_string(page)), std::string::npos)
        << e.what();
  }
}

}  // namespace
}  // namespace drelko::db
