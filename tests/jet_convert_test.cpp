// The conversion run into Access databases, judged by readers that no one here wrote: into a copy
// of Access's own empty database, into one the program makes, and into copies of the databases
// users have (every fixture made by Access 2000, by Japanese editions of Access and by another
// Jet library), mdb-export (mdbtools) and the npm package mdb-reader read every row of the three
// tables equal to what the SQLite storage holds after the same run; the integrity check finds
// nothing; a second run into the same file (the tables exist: the DELETE path) gives the same
// contents; every table that was there before reads as before, and the new tables' text columns
// carry the database's sort order. Once with the sample data, and with the whole real data file
// into a new database and into a Japanese one. A database whose own table has a name the run
// uses, with another shape, makes the run fail and stays byte for byte as it was. In a sort order
// without rules here, the run takes what the indexes teach (a second run writes the keys the
// first one wrote) and fails, changing nothing, where they teach too little.
// Access 97 databases: a copy relabelled as a Japanese Access 97 writes it (code page 932) takes
// the rows of the sample and of the whole real file with their Japanese text, read back by
// mdb-export as the SQLite storage holds them, a second time through DELETE; the run itself
// fails there, cleanly, since the catalog's name index has no known key for a Japanese table
// name; and it fails, changing nothing, in an Access 97 database of code page 1252 and in one of
// the Japanese order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>

#include "convert/conversion_run.h"
#include "db/connection.h"
#include "db/storage.h"
#include "jet/database.h"
#include "jet/index_reader.h"
#include "jet/integrity_check.h"
#include "jet/pager/journal.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::convert {
namespace {

using testing::RunCommand;
using testing::ShellQuote;

constexpr char kSeparator = '\x1f';
const char* const kTables[] = {"郵便番号", "都道府県", "市区町村"};

// A table's rows in the form the judges print them, sorted: each value "N", "T" and the text,
// or "I" and the number.
using Rows = std::vector<std::string>;

Rows Sorted(Rows rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

Rows StorageRows(const std::string& path, const std::string& table) {
  Rows rows;
  auto storage = db::OpenStorage(path, db::Access::ReadOnly);
  storage->Query("SELECT * FROM " + db::QuoteIdentifier(table), {},
                 [&](const std::vector<std::string>&, const db::Values& row) {
                   std::string line;
                   for (std::size_t i = 0; i < row.size(); ++i) {
                     if (i) line.push_back(kSeparator);
                     const db::Value& value = row[i];
                     if (value.is_null()) {
                       line += "N";
                     } else if (value.kind() == db::Value::Kind::Text) {
                       line += "T" + value.text();
                     } else {
                       line += "I" + std::to_string(value.integer());
                     }
                   }
                   rows.push_back(line);
                 });
  return Sorted(rows);
}

// mdb-export's CSV: quoted fields are texts, empty ones null, others numbers. An Access 97 file's
// text is read in `charset`, its code page.
Rows MdbExportRows(const std::string& path, const std::string& table,
                   const std::string& charset = "") {
  const std::string environment = charset.empty() ? "" : "MDB_JET3_CHARSET=" + charset + " ";
  testing::CommandResult result = RunCommand(environment + "mdb-export -H -D '%Y-%m-%d %H:%M:%S' " +
                                             ShellQuote(path) + " " + ShellQuote(table));
  EXPECT_EQ(result.status, 0) << result.err;
  Rows rows;
  std::string line;
  bool quoted = false, inQuotes = false, fieldStarted = false;
  std::string field;
  auto endField = [&] {
    if (fieldStarted) line.push_back(kSeparator);
    line += quoted ? "T" + field : field.empty() ? "N" : "I" + field;
    field.clear();
    quoted = false;
    fieldStarted = true;
  };
  const std::string& text = result.out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inQuotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        inQuotes = false;
      } else {
        field.push_back(c);
      }
    } else if (c == '"') {
      inQuotes = quoted = true;
    } else if (c == ',') {
      endField();
    } else if (c == '\n') {
      endField();
      rows.push_back(line);
      line.clear();
      fieldStarted = false;
    } else {
      field.push_back(c);
    }
  }
  return Sorted(rows);
}

class JetConvertTest : public ::testing::Test {
 public:
  // Runs the conversion; the explanations of a failure go to `why`, when given.
  RunOutcome Convert(const std::string& database, const std::string& data,
                     std::vector<std::string>* why = nullptr) {
    SharedState shared;
    shared.MDBFileName = database;
    shared.CSVFileName = data;
    db::PostalDataModule module;
    module.SetConnectionSettings();
    testing::RecordingHost host(shared);
    const RunOutcome outcome = ConvertPostalData(shared, module, host);
    if (why) *why = host.explanations;
    return outcome;
  }

  // Runs the conversion of `data` into SQLite, and twice into `database`: after each run every
  // judge reads what SQLite holds, the check finds nothing, and the database holds
  // `tablesBefore` user tables and the three.
  void ConvertAndJudge(const std::string& database, const std::string& data,
                       std::size_t tablesBefore = 0) {
    std::string reference = dir_.File("reference.sqlite");
    db::CreateDatabase(reference);
    ASSERT_EQ(Convert(reference, data), RunOutcome::Completed);
    for (int run = 1; run <= 2; ++run) {
      ASSERT_EQ(Convert(database, data), RunOutcome::Completed) << "run " << run;
      for (const char* table : kTables) {
        Rows expected = StorageRows(reference, table);
        ASSERT_FALSE(expected.empty()) << table;
        EXPECT_TRUE(StorageRows(database, table) == expected) << table << ", run " << run;
        EXPECT_TRUE(MdbExportRows(database, table) == expected) << table << ", run " << run;
        EXPECT_TRUE(testing::MdbReaderRows(database, table) == expected)
            << table << ", run " << run;
      }
      jet::Database written(database);
      EXPECT_EQ(jet::CheckDatabase(written).problems, std::vector<std::string>{}) << "run " << run;
      EXPECT_EQ(written.catalog().Tables(false).size(), tablesBefore + 3);
    }
  }

  testing::TempDir dir_;
};

TEST_F(JetConvertTest, SampleIntoACopyOfAccessEmptyDatabase) {
  std::string database = testing::WritableFixtureCopy(dir_.path(), "empty2000.mdb");
  ConvertAndJudge(database, testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV");
}

TEST_F(JetConvertTest, SampleIntoANewDatabase) {
  std::string database = dir_.File("new.mdb");
  db::CreateDatabase(database);
  ConvertAndJudge(database, testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV");
}

TEST_F(JetConvertTest, TheWholeRealDataFileIntoANewDatabase) {
  std::string database = dir_.File("KEN_ALL.mdb");
  db::CreateDatabase(database);
  ConvertAndJudge(database, testing::SharedDir() + "/data/KEN_ALL.CSV");
}

// mdb-export's CSV of every user table of `path`, by name.
std::map<std::string, std::string> UserTables(const std::string& path) {
  std::map<std::string, std::string> tables;
  jet::Database database(path);
  for (const jet::CatalogObject* table : database.catalog().Tables(false)) {
    testing::CommandResult result =
        RunCommand("mdb-export " + ShellQuote(path) + " " + ShellQuote(table->name));
    EXPECT_EQ(result.status, 0) << table->name << ": " << result.err;
    tables[table->name] = result.out;
  }
  return tables;
}

// Converts the sample twice into a copy of `fixture` and judges it; the tables that were there
// read as before, and the three tables' text columns carry the database's sort order.
void ConvertIntoUsersDatabase(JetConvertTest& test, const std::string& fixture,
                              const std::string& data, const std::string& folder) {
  const std::string path = testing::WritableCopy(folder, fixture);
  const std::map<std::string, std::string> before = UserTables(path);
  test.ConvertAndJudge(path, data, before.size());
  const std::map<std::string, std::string> after = UserTables(path);
  for (const auto& [name, rows] : before) {
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_TRUE(after.at(name) == rows) << name << " changed";
  }
  jet::Database database(path);
  const std::uint16_t order = database.header().SortOrderLcid();
  for (const char* name : kTables) {
    for (const jet::ColumnDescription& column :
         database.Definition(database.RequireTable(name)).columns) {
      if (column.type == jet::ColumnType::kText) {
        EXPECT_EQ(column.sortOrder, order) << name << "." << column.name;
      }
    }
  }
}

// The Japanese edition's sample database has a table 都道府県 of its own, of another shape: the
// run empties it, cannot insert into it, and rolls everything back.
const char kNorthwindJapanese[] = "northwind-ja.mdb";

std::vector<std::string> UsersDatabases() {
  std::vector<std::string> files;
  for (const char* folder : {"access/japanese", "other-writer", "access/v2000"}) {
    for (const std::string& file : testing::FixturesIn(folder)) {
      if (testing::BaseName(file) != kNorthwindJapanese) files.push_back(file);
    }
  }
  return files;
}

class JetConvertIntoUsersDatabase : public JetConvertTest,
                                    public ::testing::WithParamInterface<std::string> {};

TEST_P(JetConvertIntoUsersDatabase, SampleTwiceLeavesTheirTablesAsTheyWere) {
  ConvertIntoUsersDatabase(*this, GetParam(), testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV",
                           dir_.path());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, JetConvertIntoUsersDatabase,
                         ::testing::ValuesIn(UsersDatabases()), [](const auto& param) {
                           std::string name = testing::BaseName(param.param);
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST_F(JetConvertTest, TheWholeRealDataFileIntoAJapaneseDatabase) {
  ConvertIntoUsersDatabase(*this,
                           testing::SharedDir() + "/fixtures/access/japanese/customers-ja.mdb",
                           testing::SharedDir() + "/data/KEN_ALL.CSV", dir_.path());
}

TEST_F(JetConvertTest, ATableOfTheSameNameAndAnotherShapeFailsTheRunAndChangesNothing) {
  const std::string path = testing::WritableCopy(
      dir_.path(), testing::SharedDir() + "/fixtures/access/japanese/" + kNorthwindJapanese);
  const std::string before = testing::ReadFile(path);
  EXPECT_EQ(Convert(path, testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV"),
            RunOutcome::Failed);
  EXPECT_TRUE(testing::ReadFile(path) == before);
}

// Every index entry's key of the three tables, by table and index, in index order.
std::map<std::string, std::vector<std::vector<std::uint8_t>>> KeysOfTheTables(
    const std::string& path) {
  std::map<std::string, std::vector<std::vector<std::uint8_t>>> keys;
  jet::Database database(path);
  for (const char* name : kTables) {
    const jet::TableDefinition& table = database.Definition(database.RequireTable(name));
    for (const jet::PhysicalIndex& index : table.physicalIndexes) {
      auto& entries = keys[std::string(name) + "/" + std::to_string(index.number)];
      jet::IndexReader(database.pager(), table, index)
          .ForEach(
              [&](const jet::IndexEntry& e, const jet::IndexPage&) { entries.push_back(e.key); });
    }
  }
  return keys;
}

TEST_F(JetConvertTest, InAnOrderWithoutRulesTheSecondRunWritesTheKeysItsIndexesTeach) {
  const std::string data = testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV";
  const std::string path = dir_.File("spanish.mdb");
  db::CreateDatabase(path);
  ASSERT_EQ(Convert(path, data), RunOutcome::Completed);
  const auto written = KeysOfTheTables(path);
  ASSERT_FALSE(written.empty());
  for (const char* name : kTables) testing::RelabelTextColumns(path, name, 1034);
  testing::RelabelTextColumns(path, "MSysObjects", 1034);

  ASSERT_EQ(Convert(path, data), RunOutcome::Completed);
  EXPECT_TRUE(KeysOfTheTables(path) == written);
  for (const char* table : kTables) {
    EXPECT_TRUE(MdbExportRows(path, table) == StorageRows(path, table)) << table;
  }
}

TEST_F(JetConvertTest, InAnOrderWithoutRulesATableNameItsCatalogNeverShowedFailsTheRun) {
  const std::string path = testing::WritableFixtureCopy(dir_.path(), "testV2000.mdb");
  testing::RelabelTextColumns(path, "MSysObjects", 1034);
  const std::string before = testing::ReadFile(path);
  EXPECT_EQ(Convert(path, testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV"),
            RunOutcome::Failed);
  EXPECT_TRUE(testing::ReadFile(path) == before);
}

// The run's two tables under ASCII names, with ASCII keys: a Japanese Access 97 database (code
// page 932, General) has keys for ASCII text only, and its catalog none for a Japanese name.
const char kAccess97PostalTable[] =
    "CREATE TABLE Postal (PKey LONG CONSTRAINT Cnst PRIMARY KEY, Code TEXT (5), OldCode TEXT (5), "
    "NewCode TEXT (7), PrefectureKana TEXT (20), CityKana TEXT (100), TownKana MEMO, "
    "Prefecture TEXT (20), City TEXT (100), Town MEMO, SeveralCodes YESNO, ByBlock YESNO, "
    "Chome YESNO, SeveralTowns YESNO, Updated BYTE, Reason BYTE)";
const char kAccess97PrefectureTable[] =
    "CREATE TABLE Prefecture (Code TEXT (2) CONSTRAINT Cnst PRIMARY KEY, Kana TEXT (20), "
    "Name TEXT (20))";
const struct {
  const char* from;  // the run's table in the SQLite database
  const char* into;  // the table in the Access 97 one
  const char* create;
} kAccess97Tables[] = {
    {"郵便番号", "Postal", kAccess97PostalTable},
    {"都道府県", "Prefecture", kAccess97PrefectureTable},
};

// Every row of `table` in the SQLite database at `path`, as values.
std::vector<db::Values> ValuesOf(const std::string& path, const std::string& table) {
  std::vector<db::Values> rows;
  auto storage = db::OpenStorage(path, db::Access::ReadOnly);
  storage->Query(
      "SELECT * FROM " + db::QuoteIdentifier(table), {},
      [&](const std::vector<std::string>&, const db::Values& row) { rows.push_back(row); });
  return rows;
}

// Converts `data` into SQLite, then puts the rows of its postal and prefecture tables into the
// Japanese Access 97 copy twice (the second time after DELETE): each time mdb-export (told
// CP932) and our storage read what SQLite holds, and the check finds nothing and verifies every
// index (their text keys are ASCII: the codes and the tables' names in the catalog).
void RowsIntoAJapaneseAccess97Database(JetConvertTest& test, const std::string& folder,
                                       const std::string& data) {
  const std::string reference = folder + "/reference.sqlite";
  db::CreateDatabase(reference);
  ASSERT_EQ(test.Convert(reference, data), RunOutcome::Completed);
  const std::string path = testing::JapaneseAccess97Copy(folder, "delTestV1997.mdb", 1033);
  for (int pass = 1; pass <= 2; ++pass) {
    {
      db::Connection connection;
      testing::OpenJet(connection, path);
      connection.BeginTrans();
      for (const auto& table : kAccess97Tables) {
        const std::vector<db::Values> rows = ValuesOf(reference, table.from);
        ASSERT_FALSE(rows.empty()) << table.from;
        if (pass == 1) {
          connection.ExecuteStatement(table.create);
        } else {
          connection.ExecuteStatement(std::string("DELETE FROM ") + table.into);
        }
        std::string insert = std::string("INSERT INTO ") + table.into + " VALUES (";
        for (std::size_t i = 0; i < rows[0].size(); ++i) insert += i ? ", ?" : "?";
        insert += ")";
        for (const db::Values& row : rows) connection.ExecuteStatement(insert, row);
      }
      connection.CommitTrans();
    }
    for (const auto& table : kAccess97Tables) {
      const Rows expected = StorageRows(reference, table.from);
      EXPECT_TRUE(StorageRows(path, table.into) == expected) << table.into << ", pass " << pass;
      EXPECT_TRUE(MdbExportRows(path, table.into, "CP932") == expected)
          << table.into << ", pass " << pass;
    }
    jet::Database written(path);
    const jet::CheckReport report = jet::CheckDatabase(written);
    EXPECT_EQ(report.problems, std::vector<std::string>{}) << "pass " << pass;
    EXPECT_EQ(report.unverified, std::vector<std::string>{}) << "pass " << pass;
    EXPECT_EQ(written.catalog().Tables(false).size(), 1u + std::size(kAccess97Tables));
  }
}

TEST_F(JetConvertTest, SampleRowsIntoAJapaneseAccess97Database) {
  RowsIntoAJapaneseAccess97Database(*this, dir_.path(),
                                    testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV");
}

TEST_F(JetConvertTest, TheWholeRealDataFileRowsIntoAJapaneseAccess97Database) {
  RowsIntoAJapaneseAccess97Database(*this, dir_.path(), testing::SharedDir() + "/data/KEN_ALL.CSV");
}

// Runs the sample into `path`, which must fail with an explanation naming each of `reasons`
// and leave the file byte for byte as it was, with no journal beside it.
void RunFailsAndChangesNothing(JetConvertTest& test, const std::string& path,
                               std::initializer_list<const char*> reasons) {
  const std::string before = testing::ReadFile(path);
  std::vector<std::string> why;
  EXPECT_EQ(test.Convert(path, testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV", &why),
            RunOutcome::Failed);
  std::string explanation;
  for (const std::string& line : why) explanation += line + "\n";
  for (const char* reason : reasons) {
    EXPECT_NE(explanation.find(reason), std::string::npos) << reason << " in: " << explanation;
  }
  EXPECT_TRUE(testing::ReadFile(path) == before);
  EXPECT_FALSE(std::filesystem::exists(jet::JournalPath(path))) << path;
}

// The run's tables have Japanese names: a Japanese Access 97 database in General stores them,
// but its catalog's index on names has a key only for ASCII text there.
TEST_F(JetConvertTest, IntoAJapaneseAccess97DatabaseTheCatalogHasNoKeyForTheTableNames) {
  RunFailsAndChangesNothing(*this,
                            testing::JapaneseAccess97Copy(dir_.path(), "delTestV1997.mdb", 1033),
                            {"MSysObjects", "932", "ASCII"});
}

// Code page 1252 has no Japanese characters for the names and text.
TEST_F(JetConvertTest, IntoAnAccess97DatabaseOfCodePage1252TheRunFailsAndChangesNothing) {
  RunFailsAndChangesNothing(
      *this, testing::WritableCopy(dir_.path(), testing::Access97Fixture("delTestV1997.mdb")),
      {"1252"});
}

// Access 97's Japanese order: no rules here, and none learned from an Access 97 index.
TEST_F(JetConvertTest, IntoAnAccess97DatabaseOfTheJapaneseOrderTheRunFailsAndChangesNothing) {
  RunFailsAndChangesNothing(*this,
                            testing::JapaneseAccess97Copy(dir_.path(), "delTestV1997.mdb", 1041),
                            {"1041", "Access 97"});
}

}  // namespace
}  // namespace drelko::convert
