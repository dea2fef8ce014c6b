// The INSERT of groups that the Jet storage runs itself, against the same statement run by SQLite
// over the virtual tables, each in its own copy of one database (an Access 2000 one and an Access
// 97 one): the same error or none, and the same file to the byte, also for a statement the
// storage gives way on. The source tables hold what makes grouping and ordering differ from a
// plain comparison of stored bytes: the same text stored compressed and not, nulls, an empty
// text, a text with a NUL character, texts that begin others, letters whose UTF-8 bytes order
// otherwise than their case, repeats far apart; the targets have primary keys, a memo column,
// a column the statement leaves out, or a type other than text. Each statement runs inside a
// transaction that goes on after it.
#include <gtest/gtest.h>

#include <optional>

#include "db/connection.h"
#include "db/jet_grouped_insert.h"
#include "db/jet_sql.h"
#include "db/jet_storage.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::db {
namespace {

const char* const kTables[] = {
    "CREATE TABLE S (code TEXT (5), kana TEXT (20) WITH COMPRESSION, name TEXT (20), num LONG)",
    "CREATE TABLE D (code TEXT (5), kana TEXT (20), name TEXT (20))",
    "CREATE TABLE E (code TEXT (5), kana TEXT (20), name TEXT (20))",
    "CREATE TABLE P (pcode TEXT (2) CONSTRAINT pk PRIMARY KEY, pkana TEXT (20), pname TEXT (20))",
    "CREATE TABLE M (mcode TEXT (5) CONSTRAINT pk PRIMARY KEY, mname TEXT (20), mkana TEXT (20))",
    "CREATE TABLE M2 (mcode TEXT (5) CONSTRAINT pk PRIMARY KEY, mname TEXT (20), mkana TEXT (20))",
    "CREATE TABLE L (x TEXT (20), y TEXT (20))",
    "CREATE TABLE Q (x MEMO, y TEXT (20), z LONG)",
    "CREATE TABLE N (x LONG, y TEXT (20))",
};

struct SourceRow {
  std::optional<std::string> code, kana, name;
};

// Each code has one kana and name, and so has each code's first two characters.
const SourceRow kSourceRows[] = {
    {"13101", "tokyo", "Tokyo-to"},    {"01101", "hokkaido", "Hokkaidô"},
    {"13102", "tokyo", "Tokyo-to"},    {"0110", "hokkaido", "Hokkaidô"},
    {"27100", std::nullopt, "Ôsaka"},  {"27101", std::nullopt, "Ôsaka"},
    {"14100", "kanagawa", "Kanagawa"}, {"00000", "empty", ""},
    {"a0001", "lower", "lower a"},     {"B0001", "upper", "Upper B"},
    {"é0001", "accent", "Ésta"},       {"77001", "nul", std::string("a\0b", 3)},
    {"78002", "nul", std::nullopt},    {"13101", "tokyo", "Tokyo-to"},
};

Value TextOrNull(const std::optional<std::string>& text) {
  return text ? Value::Text(*text) : Value();
}

class JetGroupedInsertTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    source_ = testing::WritableSharedFixtureCopy(dir_.path(), GetParam());
    Connection connection;
    testing::OpenJet(connection, source_);
    for (const char* table : kTables) connection.ExecuteStatement(table);
    connection.BeginTrans();
    FillSource(connection);
    for (const SourceRow& row :
         {SourceRow{"13101", "tokyo", "Tokyo-to"}, SourceRow{std::nullopt, "none", "None"}}) {
      Insert(connection, "D", row);
    }
    for (const SourceRow& row :
         {SourceRow{"13101", "tokyo", "Tokyo-to"}, SourceRow{"13101", "tokyo", "Tokio"}}) {
      Insert(connection, "E", row);
    }
    connection.ExecuteStatement("INSERT INTO M2 (mcode) VALUES (?)", {Value::Text("27100")});
    connection.CommitTrans();
  }

  static void Insert(Connection& connection, const std::string& table, const SourceRow& row,
                     std::int64_t num = 0) {
    const bool numbered = table == "S";
    connection.ExecuteStatement(
        "INSERT INTO " + table + " (code, kana, name" + (numbered ? ", num" : "") +
            ") VALUES (?, ?, ?" + (numbered ? ", ?" : "") + ")",
        numbered ? Values{TextOrNull(row.code), TextOrNull(row.kana), TextOrNull(row.name),
                          Value::Integer(num)}
                 : Values{TextOrNull(row.code), TextOrNull(row.kana), TextOrNull(row.name)});
  }

  // The rows once with S.kana compressed, and once more, backwards, stored as plain UCS-2.
  static void FillSource(Connection& connection) {
    std::int64_t num = 0;
    for (const SourceRow& row : kSourceRows) Insert(connection, "S", row, num++ % 3);
    jet::Database& database = dynamic_cast<JetStorage&>(*connection.storage()).database();
    jet::TableDefinition& table =
        database.MutableDefinition(database.RequireTable("S").DefinitionPage());
    std::uint8_t& flags = table.columns[1].extFlags;
    flags ^= jet::ColumnDescription::kCompressedUnicode;
    for (auto row = std::rbegin(kSourceRows); row != std::rend(kSourceRows); ++row) {
      Insert(connection, "S", *row, num++ % 3);
    }
    flags ^= jet::ColumnDescription::kCompressedUnicode;
  }

  struct Outcome {
    std::string error;  // empty when the statement ran
    std::int64_t targetRows = 0;
    std::string file;
  };

  // `statement` run in a copy of the source, by the storage or as SQLite's text by SQLite.
  Outcome Run(const std::string& statement, bool bySqlite) {
    const std::string path = dir_.File(bySqlite ? "sqlite.mdb" : "storage.mdb");
    testing::CopyFile(source_, path);
    Connection connection;
    testing::OpenJet(connection, path);
    connection.BeginTrans();
    Outcome outcome;
    const JetStatement parsed = ParseJetStatement(statement);
    try {
      if (bySqlite) {
        connection.storage()->Execute(parsed.sqlite, {});
      } else {
        connection.ExecuteStatement(statement);
      }
    } catch (const DatabaseError& e) {
      outcome.error = e.what();
    }
    outcome.targetRows =
        testing::QueryRows(connection, "SELECT count(*) FROM " + parsed.target)[0][0].integer();
    connection.ExecuteStatement("INSERT INTO L (x) VALUES (?)", {Value::Text("after")});
    connection.CommitTrans();
    connection.Close();
    outcome.file = testing::ReadFile(path);
    return outcome;
  }

  // Whether the storage runs `statement` itself (a row it refuses included) or gives way.
  bool RunsItself(const std::string& statement, std::size_t memoryBound = kGroupMemoryBound) {
    const std::string path = dir_.File("probe.mdb");
    testing::CopyFile(source_, path);
    jet::Database database(path, jet::Pager::Access::ReadWrite);
    jet::DatabaseWriter writer(database);
    database.pager().Begin();
    const std::optional<GroupedInsert> insert =
        FindGroupedInsert(database, ParseJetStatement(statement));
    bool itself = insert.has_value();
    try {
      itself = itself && RunGroupedInsert(database, writer, *insert, memoryBound);
    } catch (const DatabaseError&) {
    }
    database.pager().Rollback();
    return itself;
  }

  testing::TempDir dir_;
  std::string source_;
};

TEST_P(JetGroupedInsertTest, GivesWhatSqliteGivesToTheByte) {
  struct Case {
    const char* statement;
    bool itself;
    std::int64_t targetRows;  // after the statement: its rows, or those before when it fails
    const char* error;        // part of the error; "" for none
  } cases[] = {
      {"INSERT INTO P (pcode, pkana, pname) SELECT LEFT(A.code, 2), A.kana, A.name FROM S AS A "
       "GROUP BY LEFT(A.code, 2), A.kana, A.name ORDER BY LEFT(A.code, 2)",
       true, 10, ""},
      {"INSERT INTO M (mcode, mname, mkana) SELECT A.code, A.name, A.kana FROM S AS A GROUP BY "
       "A.code, A.name, A.kana ORDER BY A.code",
       true, 13, ""},
      // Names in any case, the table's own name, ASC, a closing semicolon.
      {"insert into m (MCODE, Mname, mkana) select s.CODE, S.name, kana from s group by s.CODE, "
       "S.name, kana order by code asc;",
       true, 13, ""},
      {"INSERT INTO L (x, y) SELECT name, kana FROM S GROUP BY name, kana ORDER BY name, kana",
       true, 10, ""},
      // A memo column, a column left out, LEFT past the end of a text and of nothing.
      {"INSERT INTO Q (y, x) SELECT LEFT(name, 3), LEFT(code, 1) FROM S X GROUP BY LEFT(name, 3), "
       "LEFT(code, 1) ORDER BY LEFT(name, 3), LEFT(code, 1)",
       true, 10, ""},
      {"INSERT INTO L (x, y) SELECT LEFT(code, 0), code FROM S GROUP BY LEFT(code, 0), code ORDER "
       "BY code",
       true, 13, ""},
      // A null key comes first and is refused.
      {"INSERT INTO M (mcode, mname, mkana) SELECT code, name, kana FROM D GROUP BY code, name, "
       "kana ORDER BY code",
       true, 0, "NOT NULL"},
      // A key the table holds already: the rows before it are taken back.
      {"INSERT INTO M2 (mcode, mname, mkana) SELECT code, name, kana FROM S GROUP BY code, name, "
       "kana ORDER BY code",
       true, 1, "UNIQUE"},
      // Given way: rows alike in the ORDER BY, with and without a key that refuses them.
      {"INSERT INTO M (mcode, mname, mkana) SELECT code, name, kana FROM E GROUP BY code, name, "
       "kana ORDER BY code",
       false, 0, "UNIQUE"},
      {"INSERT INTO L (x, y) SELECT LEFT(code, 1), name FROM S GROUP BY LEFT(code, 1), name ORDER "
       "BY LEFT(code, 1)",
       false, 10, ""},
      // Given way: a target or a source column that is not text, a name SQLite reads as a
      // string, names SQLite does not find, lists that do not match, a table into itself.
      {"INSERT INTO N (x, y) SELECT code, name FROM S GROUP BY code, name ORDER BY code", false, 0,
       "INTEGER"},
      {"INSERT INTO L (x, y) SELECT num, name FROM S GROUP BY num, name ORDER BY num, name", false,
       19, ""},
      {"INSERT INTO L (x, y) SELECT \"nosuch\", name FROM S GROUP BY \"nosuch\", name ORDER BY "
       "name",
       false, 10, ""},
      {"INSERT INTO L (x, y) SELECT S.name, S.kana FROM S AS A GROUP BY S.name, S.kana ORDER BY "
       "S.name",
       false, 0, "no such column"},
      {"INSERT INTO L (x, nosuch) SELECT name, kana FROM S GROUP BY name, kana ORDER BY name, "
       "kana",
       false, 0, "no column named nosuch"},
      {"INSERT INTO L (x) SELECT name, kana FROM S GROUP BY name, kana ORDER BY name, kana", false,
       0, "values for 1 columns"},
      {"INSERT INTO S (code, kana, name) SELECT code, kana, name FROM S GROUP BY code, kana, name "
       "ORDER BY code",
       false, 41, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statement);
    const Outcome storage = Run(c.statement, false);
    const Outcome sqlite = Run(c.statement, true);
    EXPECT_EQ(storage.error, sqlite.error);
    if (*c.error) {
      EXPECT_NE(storage.error.find(c.error), std::string::npos) << storage.error;
    } else {
      EXPECT_EQ(storage.error, "");
    }
    EXPECT_EQ(storage.targetRows, c.targetRows);
    EXPECT_EQ(sqlite.targetRows, c.targetRows);
    EXPECT_TRUE(storage.file == sqlite.file);
    EXPECT_EQ(RunsItself(c.statement), c.itself);
  }
}

// Groups that would take more memory than the bound are left to SQLite, whose sorting spills to
// a file.
TEST_P(JetGroupedInsertTest, GroupsPastTheMemoryBoundGiveWay) {
  const char* statement =
      "INSERT INTO M (mcode, mname, mkana) SELECT code, name, kana FROM S GROUP BY code, name, "
      "kana ORDER BY code";
  // Its 13 groups take about 3 KB.
  EXPECT_TRUE(RunsItself(statement));
  EXPECT_TRUE(RunsItself(statement, 4096));
  EXPECT_FALSE(RunsItself(statement, 1024));
}

// A source row the scan cannot read makes the storage give way, so that SQLite reports it.
TEST_P(JetGroupedInsertTest, ADamagedSourceRowFailsInSqlitesWords) {
  std::uint32_t page;
  std::size_t rowTable;
  {
    jet::Database database(source_);
    const jet::TableDefinition& table = database.Definition(database.RequireTable("S"));
    page = jet::UsageMap::DecodeFrom(database.pager(), table.ownedPages, database.format())
               .pages()
               .at(0);
    rowTable = page * database.format().pageSize + database.format().dataRowTableOffset;
  }
  std::string bytes = testing::ReadFile(source_);
  // The first row's entry of the row table points into the page header.
  bytes[rowTable] = 5;
  bytes[rowTable + 1] = 0;
  testing::WriteFile(source_, bytes);
  const char* statement =
      "INSERT INTO M (mcode, mname, mkana) SELECT code, name, kana FROM S GROUP BY code, name, "
      "kana ORDER BY code";
  const Outcome storage = Run(statement, false);
  EXPECT_NE(storage.error.find("page " + std::to_string(page)), std::string::npos) << storage.error;
  EXPECT_EQ(storage.error, Run(statement, true).error);
  EXPECT_FALSE(RunsItself(statement));
}

INSTANTIATE_TEST_SUITE_P(Formats, JetGroupedInsertTest,
                         ::testing::Values("access/v2000/empty2000.mdb",
                                           "access/v1997/testV1997.mdb"));

}  // namespace
}  // namespace drelko::db
