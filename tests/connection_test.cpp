// The connection over the SQLite storage: opening, the catalog, transactions, statements with
// bound values, and Jet's column rules.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/sqlite_session.h"
#include "db/storage.h"
#include "tests/test_support.h"

namespace drelko::db {
namespace {

using testing::TempDir;

// Gives each test a fresh SQLite file in its own temporary directory and a connection that is
// configured for it but still closed. Tests open the connection themselves or let Column do it,
// then run statements through the connection and read the results back through its storage. Errors
// are checked as DatabaseError, often by a part of the message. The SqliteSession tests further
// down do without this fixture: they drive a session directly to watch prepared statements, bound
// values and periods without CHECK constraints.
class ConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("test.sqlite");
    CreateDatabase(path_);
    connection_.SetProvider(kJetProvider);
    connection_.SetConnectionString(std::string("Provider=") + kJetProvider +
                                    ";Data Source=" + path_);
  }

  // Runs a query and returns the first value of each row as text. It opens the connection first,
  // which does nothing if it is open already, and leaves it open, so a test that needs it closed
  // must call Close afterwards. A value that is not text is read with integer(), so queries should
  // yield text or whole numbers; a column that may be NULL needs ifnull.
  std::vector<std::string> Column(const std::string& sql) {
    std::vector<std::string> out;
    connection_.Open();
    connection_.storage()->Query(sql, {}, [&](const std::vector<std::string>&, const Values& row) {
      out.push_back(row[0].kind() == Value::Kind::Text ? row[0].text()
                                                       : std::to_string(row[0].integer()));
    });
    return out;
  }

  // Members are destroyed in reverse order, so the connection goes before the directory that holds
  // its file. Keep dir_ declared first.
  TempDir dir_;
  std::string path_;
  Connection connection_;
};

TEST_F(ConnectionTest, OpeningFailsClearlyForWhatIsNoDatabase) {
  testing::WriteFile(dir_.File("text.db"), "hello, this is text and no database");
  testing::WriteFile(dir_.File("empty.db"), "");
  struct Case {
    std::string connectionString;
    const char* description;
  } cases[] = {
      {"Data Source=" + dir_.File("missing.db"), "Could not find file"},
      {"Data Source=" + dir_.File("text.db"), "not a database that this program can open"},
      {"Data Source=" + dir_.File("empty.db"), "not a database that this program can open"},
      {"Provider=SQLOLEDB;Data Source=" + path_, "Provider cannot be found"},
      {"Persist Security Info=False", "no Data Source"},
      {"Data Source=\"" + path_, "unclosed quote"},
  };
  // A new Connection for each case keeps a failed open from influencing the next one. The message
  // is matched by a fragment, because the full text may carry a path that differs from run to run.
  for (const Case& c : cases) {
    Connection connection;
    connection.SetProvider(kJetProvider);
    connection.SetConnectionString(c.connectionString);
    try {
      connection.Open();
      ADD_FAILURE() << "opened " << c.connectionString;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.description), std::string::npos) << e.what();
    }
    // A failed Open must leave the connection closed, not half open.
    EXPECT_FALSE(connection.Connected());
  }
}

TEST_F(ConnectionTest, ANewFileIsAnEmptySqliteDatabaseOfSixteenKibPages) {
  EXPECT_EQ(Column("PRAGMA page_size"), std::vector<std::string>{"16384"});
  EXPECT_EQ(Column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  EXPECT_TRUE(Column("SELECT name FROM sqlite_schema").empty());
  // Column left the connection open. After closing it, the file still exists, and CreateDatabase
  // must refuse to make a database over it.
  connection_.Close();
  EXPECT_THROW(CreateDatabase(path_), DatabaseError);
}

TEST_F(ConnectionTest, SettingsChangeOnlyWhileClosedAndOpenIsIdempotent) {
  connection_.Open();
  Storage* storage = connection_.storage();
  connection_.Open();
  // The same Storage pointer shows that the second Open kept the running session and did not
  // replace it.
  EXPECT_EQ(connection_.storage(), storage);
  EXPECT_THROW(connection_.SetConnectionString("Data Source=x"), DatabaseError);
  EXPECT_THROW(connection_.SetProvider("x"), DatabaseError);
  EXPECT_THROW(connection_.SetMode(Access::ReadOnly), DatabaseError);
  connection_.Close();
  // Closing twice is allowed, while statements and transactions on a closed connection throw.
  connection_.Close();
  EXPECT_FALSE(connection_.Connected());
  EXPECT_THROW(connection_.ExecuteStatement("SELECT 1"), DatabaseError);
  EXPECT_THROW(connection_.BeginTrans(), DatabaseError);
}

TEST_F(ConnectionTest, TableNamesListTablesAndViewsOpeningIfClosed) {
  connection_.Open();
  connection_.ExecuteStatement("CREATE TABLE 都道府県 (a LONG)");
  connection_.ExecuteStatement("CREATE TABLE [Ａ b] (a LONG)");
  connection_.ExecuteStatement("CREATE VIEW v AS SELECT a FROM 都道府県");
  // This goes straight to the storage because it is written in SQLite's own syntax. AUTOINCREMENT
  // makes SQLite create its internal table sqlite_sequence, which the last check of this test
  // counts.
  connection_.storage()->Execute("CREATE TABLE c (a INTEGER PRIMARY KEY AUTOINCREMENT)", {});
  connection_.Close();
  // The old entry must disappear: GetTableNames replaces the list and does not append to it.
  std::vector<std::string> names = {"stale"};
  connection_.GetTableNames(names, false);
  EXPECT_TRUE(connection_.Connected());
  // Sorting makes the check independent of catalog order. Strings compare by their UTF-8 bytes, so
  // 都 (first byte 0xE9) comes before the full-width Ａ (first byte 0xEF).
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"c", "v", "都道府県", "Ａ b"}));
  connection_.GetTableNames(names, true);
  EXPECT_EQ(names.size(), 5u);  // and sqlite_sequence
}

TEST_F(ConnectionTest, RollbackDiscardsAndCommitKeeps) {
  connection_.Open();
  EXPECT_EQ(connection_.BeginTrans(), 1);
  EXPECT_THROW(connection_.BeginTrans(), DatabaseError);
  connection_.ExecuteStatement("CREATE TABLE t (a LONG, b TEXT (3))");
  connection_.ExecuteStatement("INSERT INTO t VALUES (?, ?)",
                               {Value::Integer(1), Value::Text("x")});
  connection_.RollbackTrans();
  // The rollback undoes the CREATE TABLE along with the row, which is why the same table can be
  // created again below.
  EXPECT_TRUE(Column("SELECT name FROM sqlite_schema").empty());

  connection_.BeginTrans();
  connection_.ExecuteStatement("CREATE TABLE t (a LONG, b TEXT (3))");
  connection_.ExecuteStatement("INSERT INTO t VALUES (?, ?)",
                               {Value::Integer(1), Value::Text("x")});
  connection_.CommitTrans();
  EXPECT_THROW(connection_.CommitTrans(), DatabaseError);

  connection_.BeginTrans();
  connection_.ExecuteStatement("INSERT INTO t VALUES (2, 'y')");
  connection_.Close();  // with the transaction open: rolled back
  EXPECT_EQ(Column("SELECT a FROM t"), std::vector<std::string>{"1"});
}

TEST_F(ConnectionTest, ColumnRulesFailTheStatementWithADescription) {
  connection_.Open();
  connection_.ExecuteStatement(
      "CREATE TABLE r (k TEXT (2) CONSTRAINT Cnst PRIMARY KEY, t TEXT (5), b BYTE, s SHORT, "
      "l LONG, y YESNO, m MEMO, d DOUBLE)");
  const std::string insert =
      "INSERT INTO r (k, t, b, s, l, y, m, d) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";
  // Fills the memo and the double with values that are always valid, so a case can fail only
  // through the six columns it passes. The 70000 characters also show that MEMO has no small
  // length limit.
  auto row = [](Value k, Value t, Value b, Value s, Value l, Value y) {
    return Values{k, t, b, s, l, y, Value::Text(std::string(70000, 'm')), Value::Double(0.5)};
  };
  // Values at the edge of each range are accepted. The text has five characters but fifteen UTF-8
  // bytes, so TEXT (5) must count characters.
  connection_.ExecuteStatement(
      insert, row(Value::Text("01"), Value::Text("五文字です"), Value::Integer(255),
                  Value::Integer(-32768), Value::Integer(-2147483648LL), Value::Boolean(true)));
  // The cases that test a value rule use the unused key "02", so the primary key cannot be what
  // fails. The last two break the key itself: "01" is already stored, and NULL is refused.
  struct Case {
    const char* name;
    Values values;
    const char* description;
  } cases[] = {
      {"text of six characters",
       row(Value::Text("02"), Value::Text("六文字ですよ"), Value(), Value(), Value(), Value()),
       "r.t holds at most 5 characters"},
      {"byte 256", row(Value::Text("02"), Value(), Value::Integer(256), Value(), Value(), Value()),
       "r.b holds a number from 0 to 255"},
      {"byte -1", row(Value::Text("02"), Value(), Value::Integer(-1), Value(), Value(), Value()),
       "r.b"},
      {"short 32768",
       row(Value::Text("02"), Value(), Value(), Value::Integer(32768), Value(), Value()), "r.s"},
      {"long 2^31",
       row(Value::Text("02"), Value(), Value(), Value(), Value::Integer(2147483648LL), Value()),
       "r.l"},
      {"yes/no 2", row(Value::Text("02"), Value(), Value(), Value(), Value(), Value::Integer(2)),
       "r.y holds true or false"},
      {"text into a number",
       row(Value::Text("02"), Value(), Value::Text("abc"), Value(), Value(), Value()), "INTEGER"},
      {"duplicate key", row(Value::Text("01"), Value(), Value(), Value(), Value(), Value()),
       "UNIQUE"},
      {"null key", row(Value(), Value(), Value(), Value(), Value(), Value()), "NOT NULL"},
  };
  for (const Case& c : cases) {
    try {
      connection_.ExecuteStatement(insert, c.values);
      ADD_FAILURE() << "accepted: " << c.name;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.description), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
  // Just the first row is there: none of the refused statements left anything behind.
  EXPECT_EQ(Column("SELECT count(*) FROM r"), std::vector<std::string>{"1"});
  EXPECT_THROW(connection_.ExecuteStatement(insert, {Value::Text("03")}), DatabaseError);
}

TEST_F(ConnectionTest, LeftCountsCharactersAndTheJetStatementsRun) {
  connection_.Open();
  connection_.ExecuteStatement("CREATE TABLE a (c TEXT (5), n TEXT (20))");
  connection_.ExecuteStatement("INSERT INTO a VALUES ('北海道ab', 'x'), (NULL, 'y')");
  connection_.ExecuteStatement("CREATE TABLE b (c TEXT (2), n TEXT (20))");
  // LEFT must cut by characters: '北海道ab' gives 北海, six bytes but two characters, which fits TEXT
  // (2). A NULL passes through as NULL.
  connection_.ExecuteStatement(
      "INSERT INTO b (c, n) SELECT LEFT(A.c, 2), A.n FROM a AS A GROUP BY LEFT(A.c, 2), A.n "
      "ORDER BY LEFT(A.c, 2)");
  EXPECT_EQ(Column("SELECT ifnull(c, 'null') FROM b ORDER BY n"),
            (std::vector<std::string>{"北海", "null"}));
}

TEST(SqliteSession, AStatementTextIsPreparedOnceAndReused) {
  TempDir dir;
  SqliteSession session(dir.File("s.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  session.ExecuteScript("CREATE TABLE t (a INTEGER)");
  // Walks SQLite's own list of the statements that exist on this connection, so it counts what is
  // really prepared, not what the session believes.
  auto prepared = [&] {
    int n = 0;
    for (sqlite3_stmt* s = sqlite3_next_stmt(session.handle(), nullptr); s;
         s = sqlite3_next_stmt(session.handle(), s)) {
      ++n;
    }
    return n;
  };
  for (int i = 0; i < 100; ++i) session.Execute("INSERT INTO t VALUES (?)", {Value::Integer(i)});
  EXPECT_EQ(prepared(), 1);
  session.Execute("DELETE FROM t WHERE a = ?", {Value::Integer(3)});
  EXPECT_EQ(prepared(), 2);
  // A text holding two statements is refused, and so is a run with fewer values than placeholders.
  EXPECT_THROW(session.Execute("INSERT INTO t VALUES (1); DROP TABLE t"), DatabaseError);
  EXPECT_THROW(session.Execute("INSERT INTO t VALUES (?)", {}), DatabaseError);
}

TEST(SqliteSession, AValueEqualToTheOneBeforeStaysBoundAndAnyOtherIsBoundAnew) {
  TempDir dir;
  SqliteSession session(dir.File("s.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Columns without a type have no affinity that converts values, so typeof and quote show exactly
  // what was bound, such as 1 against 1.0.
  session.ExecuteScript("CREATE TABLE t (a, b)");
  const std::string insert = "INSERT INTO t VALUES (?, ?)";
  Values changing = {Value::Text("yyy"), Value::Integer(7)};
  // The order matters, as each run is compared with the values bound by the one before. Neighbours
  // are nearly equal: text and blob of the same byte, integer 1 and double 1.0, or "a\0b" and "a",
  // which differ only if the length counts.
  const std::function<void()> runs[] = {
      [&] {
        session.Execute(insert, {Value::Text("x"), Value::Integer(1)});
      },
      [&] {
        session.Execute(insert, {Value::Text("x"), Value::Integer(1)});
      },
      [&] {
        session.Execute(insert, {Value::Text(std::string(1, 'x')), Value::Boolean(true)});
      },
      [&] {
        session.Execute(insert, {Value::Blob("x"), Value::Integer(1)});
      },
      [&] {
        session.Execute(insert, {Value(), Value::Double(1.0)});
      },
      [&] {
        session.Execute(insert, {Value(), Value::Double(2.5)});
      },
      [&] {
        session.Execute(insert, {Value::Text(std::string("a\0b", 3)), Value::Integer(2)});
      },
      [&] {
        session.Execute(insert, {Value::Text("a"), Value::Integer(2)});
      },
      [&] { session.Execute(insert, changing); },
      // The caller's text changes in its own memory, its length kept.
      [&] {
        // Same object and same length, other characters: a comparison by address and length would
        // keep "yyy" bound.
        changing[0].SetTextFromCp932("zzz");
        session.Execute(insert, changing);
      },
  };
  for (const auto& run : runs) run();
  // A text too long to bind fails the run; the same text, once allowed, is bound at the next.
  const Values tooLong = {Value::Text("p"), Value::Text(std::string(20, 'q'))};
  // The 20-character text exceeds the limit of 10, so its binding fails. The failed value must not
  // be remembered as bound, or the repeated run would store something else.
  sqlite3_limit(session.handle(), SQLITE_LIMIT_LENGTH, 10);
  EXPECT_THROW(session.Execute(insert, tooLong), DatabaseError);
  sqlite3_limit(session.handle(), SQLITE_LIMIT_LENGTH, 1000);
  session.Execute(insert, tooLong);
  std::vector<std::string> rows;
  session.Query(
      "SELECT typeof(a) || ' ' || hex(a) || ' ' || quote(b) FROM t ORDER BY rowid", {},
      [&](const std::vector<std::string>&, const Values& row) { rows.push_back(row[0].text()); });
  // Ten runs and the repeated insert give eleven rows. hex of NULL is empty, hence the two spaces
  // in "null  1.0".
  EXPECT_EQ(rows, (std::vector<std::string>{"text 78 1", "text 78 1", "text 78 1", "blob 78 1",
                                            "null  1.0", "null  2.5", "text 610062 2", "text 61 2",
                                            "text 797979 7", "text 7A7A7A 7",
                                            "text 70 '" + std::string(20, 'q') + "'"}));
}

TEST(SqliteSession, ChecksAreLeftOutOnlyUntilAnotherCallRuns) {
  TempDir dir;
  SqliteSession session(dir.File("s.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  session.ExecuteScript("CREATE TABLE t (a INTEGER CHECK (a < 10))");
  const std::string insert = "INSERT INTO t VALUES (?)";
  session.Execute(insert, {Value::Integer(1)});
  EXPECT_EQ(session.ChecksLeftOutPeriod(), 0u);
  // Without an open period the call returns false and does not run the statement; 11 is missing
  // from the final rows.
  EXPECT_FALSE(session.ExecuteWithoutChecks(0, insert, {Value::Integer(11)}));
  const std::uint64_t period = session.LeaveChecksOut();
  EXPECT_NE(period, 0u);
  // Asking again while the period is open returns the same number.
  EXPECT_EQ(session.LeaveChecksOut(), period);
  // The statement prepared with its check is compiled again without it.
  EXPECT_TRUE(session.ExecuteWithoutChecks(period, insert, {Value::Integer(12)}));
  // An ordinary Execute ends the period even though it fails: the check applies again and refuses
  // 13.
  EXPECT_THROW(session.Execute(insert, {Value::Integer(13)}), DatabaseError);
  EXPECT_EQ(session.ChecksLeftOutPeriod(), 0u);
  // The number of a period that has ended no longer works, so 14 is not stored.
  EXPECT_FALSE(session.ExecuteWithoutChecks(period, insert, {Value::Integer(14)}));
  const SqliteSession::RowCallback ignore = [](const std::vector<std::string>&, const Values&) {};
  const std::function<void()> calls[] = {
      [&] { session.Query("SELECT 1", {}, ignore); },
      [&] { session.QueryReadOnly("SELECT 1", {}, ignore); },
      [&] { session.ExecuteScript("SELECT 1"); },
  };
  for (const auto& call : calls) {
    // A new period gets another number than the first, so a number kept from back then cannot
    // match it.
    EXPECT_NE(session.LeaveChecksOut(), period);
    call();
    EXPECT_EQ(session.ChecksLeftOutPeriod(), 0u);
    EXPECT_THROW(session.Execute(insert, {Value::Integer(15)}), DatabaseError);
  }
  std::vector<std::int64_t> rows;
  session.Query("SELECT a FROM t ORDER BY a", {},
                [&](const std::vector<std::string>&, const Values& row) {
                  rows.push_back(row[0].integer());
                });
  // 1 passed its check and 12 ran inside the period; 11 and 14 were not run, and 13 and 15 failed
  // the check.
  EXPECT_EQ(rows, (std::vector<std::int64_t>{1, 12}));
}

}  // namespace
}  // namespace drelko::db
