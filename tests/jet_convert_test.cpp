// The conversion run into Access databases, judged by readers that no one here wrote: into a copy
// of Access's own empty database and into one the program makes, mdb-export (mdbtools) and the
// npm package mdb-reader read every row of the three tables equal to what the SQLite storage
// holds after the same run; the integrity check finds nothing; a second run into the same file
// (the tables exist: the DELETE path) gives the same contents. Once with the sample data, once
// with the whole real data file.
#include <gtest/gtest.h>

#include <algorithm>

#include "convert/conversion_run.h"
#include "db/storage.h"
#include "jet/database.h"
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
  auto storage = db::OpenStorage(path);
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
 protected:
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
  // judge reads what SQLite holds, and the check finds nothing.
  void ConvertAndJudge(const std::string& database, const std::string& data) {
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
      EXPECT_EQ(written.catalog().Tables(false).size(), 3u);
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

}  // namespace
}  // namespace drelko::convert
