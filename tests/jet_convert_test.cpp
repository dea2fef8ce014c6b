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
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "convert/conversion_run.h"
#include "db/storage.h"
#include "jet/database.h"
#include "jet/index_reader.h"
#include "jet/integrity_check.h"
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

// mdb-export's CSV: quoted fields are texts, empty ones null, others numbers.
Rows MdbExportRows(const std::string& path, const std::string& table) {
  testing::CommandResult result =
      RunCommand("mdb-export -H " + ShellQuote(path) + " " + ShellQuote(table));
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
  RunOutcome Convert(const std::string& database, const std::string& data) {
    SharedState shared;
    shared.MDBFileName = database;
    shared.CSVFileName = data;
    db::PostalDataModule module;
    module.SetConnectionSettings();
    testing::RecordingHost host(shared);
    return ConvertPostalData(shared, module, host);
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

}  // namespace
}  // namespace drelko::convert
