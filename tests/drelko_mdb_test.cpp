// drelko-mdb run as a user runs it: every table of every Access-made fixture exports byte for
// byte as mdbtools' mdb-export prints it, the table list matches mdb-tables, the check passes on
// the fixtures (another Jet library's among them) and fails on a damaged copy, output that does
// not arrive fails the command, sql only reads, and usage, help and errors give their exit codes.
#include <gtest/gtest.h>

#include <cstdint>

#include "db/storage.h"
#include "jet/database.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using testing::Access2000Fixture;
using testing::Access2000Fixtures;
using testing::BaseName;
using testing::RunCommand;
using testing::ShellQuote;

testing::CommandResult Mdb(const std::string& args) {
  return RunCommand(ShellQuote(testing::BinDir() + "/drelko-mdb") + " " + args);
}

// System tables where mdb-export is wrong and ours differs on purpose (see csv_export.h):
// MSysACEs holds binary SIDs with zero bytes, which mdb-export cuts short; MSysNameMap holds
// GUIDs, which mdb-export writes as the hex of their text.
bool MdbExportIsWrongFor(const std::string& table) {
  return table == "MSysACEs" || table == "MSysNameMap";
}

TEST(DrelkoMdbExportTest, EveryTableEqualsMdbExport) {
  ASSERT_EQ(RunCommand("mdb-export --version").status, 0)
      << "mdbtools is missing: run scripts/setup";
  std::size_t compared = 0;
  for (const std::string& path : Access2000Fixtures()) {
    Database database(path);
    for (const CatalogObject* table : database.catalog().Tables(true)) {
      if (MdbExportIsWrongFor(table->name)) continue;
      std::string args = ShellQuote(path) + " " + ShellQuote(table->name);
      testing::CommandResult ours = Mdb("export " + args);
      testing::CommandResult theirs =
          RunCommand("mdb-export -D '%Y-%m-%d %H:%M:%S' -b hex " + args + " 2>/dev/null");
      EXPECT_EQ(ours.status, 0) << BaseName(path) << " " << table->name << ": " << ours.err;
      EXPECT_TRUE(ours.out == theirs.out) << BaseName(path) << " " << table->name;
      ++compared;
    }
  }
  // 22 user tables and 55 system tables.
  EXPECT_EQ(compared, 77u);
}

// Access 97 tables whose values mdb-export prints otherwise, and ours on purpose (see
// csv_export.h): binary values with zero bytes, which mdb-export cuts short (MSysAccessObjects,
// MSysQueries), a GUID column (Table13), dates outside the range mdb-export prints (Table6).
bool MdbExportDiffersInAccess97(const std::string& table) {
  return table == "MSysAccessObjects" || table == "MSysQueries" || table.starts_with("Table13") ||
         table.starts_with("Table6");
}

// Access 97 files store their text in the database's code page, which mdb-export is told.
TEST(DrelkoMdbExportTest, EveryAccess97TableEqualsMdbExport) {
  std::size_t compared = 0;
  for (const std::string& path : testing::FixturesIn("access/v1997")) {
    Database database(path);
    const std::string charset = "CP" + std::to_string(database.header().codePage);
    for (const CatalogObject* table : database.catalog().Tables(true)) {
      if (MdbExportIsWrongFor(table->name) || MdbExportDiffersInAccess97(table->name)) continue;
      std::string args = ShellQuote(path) + " " + ShellQuote(table->name);
      testing::CommandResult ours = Mdb("export " + args);
      testing::CommandResult theirs =
          RunCommand("MDB_JET3_CHARSET=" + charset + " mdb-export -D '%Y-%m-%d %H:%M:%S' -b hex " +
                     args + " 2>/dev/null");
      EXPECT_EQ(ours.status, 0) << BaseName(path) << " " << table->name << ": " << ours.err;
      EXPECT_TRUE(ours.out == theirs.out) << BaseName(path) << " " << table->name;
      ++compared;
    }
  }
  // 39 user tables and 34 system tables.
  EXPECT_EQ(compared, 73u);
}

// A copy of an Access 97 fixture relabelled as a Japanese Access 97 writes it: code page 932 in
// page 0 and in every column (2 bytes each), and for the second variant the Japanese order in
// both (one more byte: 0x0409 becomes 0x0411). Its text is ASCII, so it reads as the fixture
// does, by us and by mdb-export told the code page; the check verifies every index of the
// General copy (ASCII keys of code page 932) and finds nothing wrong in the Japanese one, whose
// text indexes no rule here verifies.
TEST(DrelkoMdbExportTest, JapaneseAccess97CopiesReadAsTheFixturesDo) {
  testing::TempDir dir;
  std::size_t compared = 0;
  for (const char* name : {"delTestV1997.mdb", "testV1997.mdb"}) {
    const std::string original = testing::Access97Fixture(name);
    const std::string originalBytes = testing::ReadFile(original);
    for (const std::uint16_t order : {std::uint16_t{1033}, std::uint16_t{1041}}) {
      const std::string path = testing::JapaneseAccess97Copy(dir.path(), name, order);
      const std::string bytes = testing::ReadFile(path);
      const std::string where = BaseName(path);
      Database database(path);
      EXPECT_EQ(database.header().codePage, 932) << where;
      EXPECT_EQ(database.header().SortOrderLcid(), order) << where;
      ASSERT_EQ(bytes.size(), originalBytes.size());
      // Page 0 changes inside its masked region (0x18, 126 bytes) only.
      constexpr std::size_t kMaskedFrom = 0x18, kMaskedTo = 0x18 + 126, kPage = 2048;
      std::size_t changed = 0;
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == originalBytes[i]) continue;
        if (i < kPage) {
          EXPECT_TRUE(i >= kMaskedFrom && i < kMaskedTo) << where << " byte " << i;
        } else {
          ++changed;
        }
      }
      std::size_t columns = 0;
      for (const CatalogObject* table : database.catalog().Tables(true)) {
        for (const ColumnDescription& column : database.Definition(*table).columns) {
          ++columns;
          if (column.type == ColumnType::kText) {
            EXPECT_EQ(column.sortOrder, order) << where;
          }
        }
        if (MdbExportIsWrongFor(table->name) || MdbExportDiffersInAccess97(table->name)) continue;
        const std::string args = " " + ShellQuote(table->name);
        testing::CommandResult ours = Mdb("export " + ShellQuote(path) + args);
        testing::CommandResult fixture = Mdb("export " + ShellQuote(original) + args);
        testing::CommandResult theirs =
            RunCommand("MDB_JET3_CHARSET=CP932 mdb-export -D '%Y-%m-%d %H:%M:%S' -b hex " +
                       ShellQuote(path) + args + " 2>/dev/null");
        EXPECT_EQ(ours.status, 0) << where << " " << table->name << ": " << ours.err;
        EXPECT_EQ(theirs.status, 0) << where << " " << table->name;
        EXPECT_TRUE(ours.out == theirs.out) << where << " " << table->name;
        EXPECT_TRUE(ours.out == fixture.out) << where << " " << table->name;
        ++compared;
      }
      EXPECT_EQ(changed, columns * (order == 1033 ? 2 : 3)) << where;

      testing::CommandResult check = Mdb("check " + ShellQuote(path));
      EXPECT_EQ(check.status, 0) << where << ": " << check.out;
      EXPECT_NE(check.out.find("no problems"), std::string::npos) << where << ": " << check.out;
      EXPECT_EQ(check.out.find("not verified") == std::string::npos, order == 1033)
          << where << ": " << check.out;
    }
  }
  // The two files' 5 user tables and 8 system tables that mdb-export prints alike, in each order.
  EXPECT_EQ(compared, 26u);
}

TEST(DrelkoMdbExportTest, WritesBinaryAndGuidValuesWhole) {
  std::string args = ShellQuote(Access2000Fixture("indexTestV2000.mdb"));
  testing::CommandResult names = Mdb("export " + args + " MSysNameMap");
  ASSERT_EQ(names.status, 0) << names.err;
  EXPECT_NE(names.out.find(",\"{8F096CA0-FC16-4288-801E-119F26C0B6FC}\","), std::string::npos);
  testing::CommandResult aces =
      Mdb("export " + ShellQuote(Access2000Fixture("empty2000.mdb")) + " MSysACEs");
  // A SID of 90 bytes, its 46th a zero byte.
  EXPECT_NE(aces.out.find("9019009489C23C256ACF"), std::string::npos);
}

TEST(DrelkoMdbTest, TablesEqualsMdbTables) {
  for (const std::string& path : Access2000Fixtures()) {
    testing::CommandResult ours = Mdb("tables " + ShellQuote(path));
    testing::CommandResult theirs = RunCommand("mdb-tables -1 " + ShellQuote(path));
    EXPECT_EQ(ours.status, 0);
    EXPECT_EQ(ours.out, theirs.out) << BaseName(path);
  }
}

TEST(DrelkoMdbTest, CheckPassesOnEveryFixtureAndFailsOnADamagedCopy) {
  std::vector<std::string> fixtures = Access2000Fixtures();
  // Another Jet library's files, whose index nodes carry level 0: every reader reads them.
  for (const char* name : {"deep-index.mdb", "mixed-2003.mdb"}) {
    fixtures.push_back(testing::OtherWriterFixture(name));
  }
  // Access 97 files, whose indexes are verified against their rows, text in Access 97's General.
  for (const std::string& path : testing::FixturesIn("access/v1997")) fixtures.push_back(path);
  for (const std::string& path : fixtures) {
    testing::CommandResult result = Mdb("check " + ShellQuote(path));
    EXPECT_EQ(result.status, 0) << BaseName(path) << ": " << result.out;
    EXPECT_NE(result.out.find("no problems"), std::string::npos);
    EXPECT_EQ(result.out.find("not verified"), std::string::npos) << BaseName(path) << result.out;
  }
  testing::TempDir dir;
  std::string bytes = testing::ReadFile(Access2000Fixture("compIndexTestV2000.mdb"));
  // The root of Table1's index is a node; its first entry's child pointer goes past the file.
  Database database(Access2000Fixture("compIndexTestV2000.mdb"));
  const TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  std::size_t root = table.physicalIndexes.at(0).firstPage * std::size_t{4096};
  bytes[root + 0x1E0 + 9] = 0x7F;
  testing::WriteFile(dir.File("damaged.mdb"), bytes);
  testing::CommandResult damaged = Mdb("check " + ShellQuote(dir.File("damaged.mdb")));
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("index 'CD_AGENTE'"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.out.find("outside the file"), std::string::npos) << damaged.out;
  EXPECT_NE(damaged.err.find("problems found"), std::string::npos);
}

TEST(DrelkoMdbTest, SchemaWritesJetSql) {
  testing::CommandResult result =
      Mdb("schema " + ShellQuote(Access2000Fixture("testV2000.mdb")) + " Table1");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out,
            "CREATE TABLE [Table1] (\n"
            "  [A] TEXT(50) WITH COMPRESSION,\n"
            "  [B] TEXT(100),\n"
            "  [C] BYTE,\n"
            "  [D] SHORT,\n"
            "  [E] LONG,\n"
            "  [F] DOUBLE,\n"
            "  [G] DATETIME,\n"
            "  [H] CURRENCY,\n"
            "  [I] YESNO,\n"
            "  CONSTRAINT [PrimaryKey] PRIMARY KEY ([A])\n"
            ");\n"
            "CREATE INDEX [B] ON [Table1] ([B]);\n");
  testing::CommandResult keys =
      Mdb("schema " + ShellQuote(Access2000Fixture("indexTestV2000.mdb")));
  EXPECT_NE(keys.out.find("CONSTRAINT [Table2Table1] FOREIGN KEY ([otherfk1]) REFERENCES "
                          "[Table2] ([id])"),
            std::string::npos)
      << keys.out;
  testing::CommandResult nulls =
      Mdb("schema " + ShellQuote(Access2000Fixture("testIndexPropertiesV2000.mdb")) +
          " TableIgnoreNulls2");
  EXPECT_NE(nulls.out.find("([data1], [data2]) WITH IGNORE NULL;"), std::string::npos) << nulls.out;
}

TEST(DrelkoMdbTest, SqlPrintsCsv) {
  testing::CommandResult result =
      Mdb("sql " + ShellQuote(Access2000Fixture("indexTestV2000.mdb")) +
          " 'SELECT id, data, id * 1.5 AS x FROM Table3 WHERE id > 11 ORDER BY id DESC'");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "id,data,x\n13,\"bar13\",19.5\n12,\"bar12\",18\n");
}

// Output that does not arrive fails the command with the system's reason, whichever command
// printed it; the same command into a file succeeds, so the failure is the write's alone.
TEST(DrelkoMdbTest, OutputThatDoesNotArriveFails) {
  std::string fixture = ShellQuote(Access2000Fixture("testV2000.mdb"));
  testing::TempDir dir;
  // A table of the sample's 4028 rows: its CSV outgrows every buffer before the last row.
  std::string big = dir.File("big.mdb");
  testing::CommandResult made =
      RunCommand(ShellQuote(testing::BinDir() + "/drelko-convert") + " --new " + ShellQuote(big) +
                 " " + ShellQuote(testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV"));
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string commands[] = {
      "tables " + fixture,
      "schema " + fixture,
      "schema " + fixture + " Table1",
      "export " + fixture + " Table1",
      "export " + ShellQuote(big) + " 郵便番号",
      "sql " + fixture + " 'SELECT * FROM Table1'",
      "check " + fixture,
      "--help",
      "--version",
  };
  for (const std::string& command : commands) {
    testing::CommandResult whole = Mdb(command);
    EXPECT_EQ(whole.status, 0) << command << ": " << whole.err;
    EXPECT_FALSE(whole.out.empty()) << command;
    testing::CommandResult full = Mdb(command + " >/dev/full");
    EXPECT_EQ(full.status, 1) << command;
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos)
        << command << ": " << full.err;
    EXPECT_EQ(full.err.rfind("drelko-mdb: cannot write ", 0), 0u) << command << ": " << full.err;
  }
}

// sql only reads, on either storage and even from a file it may write: a statement that would
// write, attach, detach, vacuum, set or act through a PRAGMA or open a transaction is refused
// before anything is created or changed; SELECTs and PRAGMAs that report still run.
TEST(DrelkoMdbTest, SqlRunsOnlyStatementsThatRead) {
  testing::TempDir dir;
  std::string jet = testing::WritableFixtureCopy(dir.path(), "indexTestV2000.mdb");
  std::string sqlite = dir.File("copy.sqlite");
  db::CreateDatabase(sqlite);
  {
    auto storage = db::OpenStorage(sqlite, db::Access::ReadWrite);
    storage->Execute("CREATE TABLE Table3 (id INTEGER, data TEXT)", {});
    storage->Execute("CREATE INDEX byData ON Table3 (data)", {});
    storage->Execute("INSERT INTO Table3 VALUES (12, 'bar12')", {});
  }
  const std::string refused[] = {
      "ATTACH '" + dir.File("attached.db") + "' AS other",
      "DETACH main",
      "VACUUM",
      "VACUUM INTO '" + dir.File("vacuumed.db") + "'",
      "PRAGMA user_version = 7",
      "PRAGMA main.journal_mode = WAL",
      "PRAGMA writable_schema(1)",
      "PRAGMA optimize",
      "PRAGMA wal_checkpoint",
      "PRAGMA incremental_vacuum",
      "BEGIN",
      "SAVEPOINT s",
      "CREATE TABLE made (a)",
      "CREATE TEMP TABLE made (a)",
      "CREATE TEMP VIEW made AS SELECT 1",
      "DROP TABLE Table3",
      "ALTER TABLE Table3 RENAME TO renamed",
      "INSERT INTO Table3 (id, data) VALUES (99, 'new')",
      "UPDATE Table3 SET data = 'changed'",
      "DELETE FROM Table3",
      "ANALYZE",
  };
  for (const std::string& path : {jet, sqlite}) {
    std::string before = testing::ReadFile(path);
    for (const std::string& statement : refused) {
      testing::CommandResult result = Mdb("sql " + ShellQuote(path) + " " + ShellQuote(statement));
      EXPECT_EQ(result.status, 1) << BaseName(path) << ": " << statement;
      EXPECT_NE(result.err.find("read only"), std::string::npos)
          << BaseName(path) << ": " << statement << ": " << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(testing::ReadFile(path) == before) << BaseName(path) << ": " << statement;
      EXPECT_EQ(testing::Listing(dir.path()),
                (std::vector<std::string>{"copy.sqlite", "indexTestV2000.mdb"}))
          << BaseName(path) << ": " << statement;
    }
    struct Read {
      const char* query;
      const char* out;
    } reads[] = {
        {"SELECT id, data FROM Table3 WHERE id = 12", "id,data\n12,\"bar12\"\n"},
        {"PRAGMA user_version", "user_version\n0\n"},
        {"PRAGMA quick_check", "quick_check\n\"ok\"\n"},
    };
    for (const Read& read : reads) {
      testing::CommandResult result = Mdb("sql " + ShellQuote(path) + " " + ShellQuote(read.query));
      EXPECT_EQ(result.status, 0) << BaseName(path) << ": " << read.query << ": " << result.err;
      EXPECT_EQ(result.out, read.out) << BaseName(path) << ": " << read.query;
    }
    testing::CommandResult columns =
        Mdb("sql " + ShellQuote(path) + " " + ShellQuote("PRAGMA table_info(Table3)"));
    EXPECT_EQ(columns.status, 0) << BaseName(path) << ": " << columns.err;
    EXPECT_NE(columns.out.find(",\"data\","), std::string::npos) << BaseName(path) << columns.out;
  }
}

// While a run holds the database with changes not yet committed, every command that reads sees
// the database as its last commit left it, and the run still commits once they are done.
TEST(DrelkoMdbTest, ReadsADatabaseThatARunHoldsAsItWasLastCommitted) {
  testing::TempDir dir;
  const std::string copy = testing::WritableFixtureCopy(dir.path(), "indexTestV2000.mdb");
  const std::string path = ShellQuote(copy);
  const std::string count = "sql " + path + " 'SELECT count(*) FROM Table3'";
  const testing::CommandResult exported = Mdb("export " + path + " Table3");
  ASSERT_EQ(exported.status, 0) << exported.err;
  ASSERT_NE(Mdb(count).out, "count(*)\n0\n");
  db::Connection run;
  testing::OpenJet(run, copy);
  run.BeginTrans();
  run.ExecuteStatement("DELETE FROM Table3");
  for (const std::string& command : {"check " + path, "tables " + path, "schema " + path, count}) {
    testing::CommandResult result = Mdb(command);
    EXPECT_EQ(result.status, 0) << command << ": " << result.err;
  }
  testing::CommandResult during = Mdb("export " + path + " Table3");
  EXPECT_EQ(during.status, 0) << during.err;
  EXPECT_EQ(during.out, exported.out);
  run.CommitTrans();
  run.Close();
  EXPECT_EQ(Mdb(count).out, "count(*)\n0\n");
}

TEST(DrelkoMdbTest, UsageErrorsAndExitCodes) {
  std::string fixture = ShellQuote(Access2000Fixture("testV2000.mdb"));
  struct Case {
    std::string args;
    int status;
    const char* message;  // in the standard error, or the output for status 0
  } cases[] = {
      {"--help", 0, "Usage: drelko-mdb COMMAND FILE"},
      {"--version", 0, "drelko-mdb 1.0.0.0"},
      {"", 2, "expected a command"},
      {"frobnicate " + fixture, 2, "unknown command 'frobnicate'"},
      {"export " + fixture, 2, "wrong number of arguments for 'export'"},
      {"--nope tables " + fixture, 2, "unknown option --nope"},
      {"tables /nonexistent/x.mdb", 1, "No such file or directory"},
      {"export " + fixture + " NoSuchTable", 1, "no table 'NoSuchTable'"},
      {"sql " + fixture + " 'DELETE FROM Table1'", 1, "read only"},
      {"sql " + fixture + " 'SELEC'", 1, "syntax error"},
      {"tables " + ShellQuote(testing::SharedDir() + "/fixtures/access/v1997/testV1997.mdb"), 0,
       "Table1"},
  };
  for (const Case& c : cases) {
    testing::CommandResult result = Mdb(c.args);
    EXPECT_EQ(result.status, c.status) << c.args;
    const std::string& text = c.status == 0 ? result.out : result.err;
    EXPECT_NE(text.find(c.message), std::string::npos) << c.args << ": " << text;
  }
}

}  // namespace
}  // namespace drelko::jet
