// The SQLite storage's rows inserted without SQLite's checks: the same rows and the same refusals
// as with the checks, and the rows, statements and schemas that keep the checks.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/jet_sql.h"
#include "db/sqlite_storage.h"
#include "tests/test_support.h"

namespace drelko::db {
namespace {

using testing::TempDir;

// Checks that rows inserted through the storage's Run, which may leave out SQLite's CHECK
// constraints inside a transaction, end up as they would with the constraints enforced. Run is
// compared with a plain Execute of the same statement in a second database, or its rows and
// refusals are held against fixed expectations. The session's ChecksLeftOutPeriod tells which path
// a row took: nonzero while the checks are left out, zero while they apply. Tests that look for
// the unchecked path call Begin first, because a row outside a transaction keeps its checks.
constexpr char kCreate[] =
    "CREATE TABLE r (k TEXT (2) CONSTRAINT Cnst PRIMARY KEY, t TEXT (5), b BYTE, s SHORT, l LONG, "
    "y YESNO, m MEMO, d DOUBLE)";
// The eight parameters stand in the order of the values that Row builds, so a column added or
// moved here has to change there too.
constexpr char kInsert[] = "INSERT INTO r (k, t, b, s, l, y, m, d) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// A new file whose table r the storage created, holding the row with the key "01".
std::unique_ptr<SqliteStorage> NewStorage(const std::string& path) {
  // The file has to exist before it is opened for reading and writing. Since the table is made by
  // CreateTable from a parsed Jet definition, it carries the named checks that the refusal
  // messages are compared with.
  SqliteStorage::Create(path);
  auto storage = std::make_unique<SqliteStorage>(path, Access::ReadWrite);
  storage->CreateTable(ParseJetStatement(kCreate).table);
  // This row occupies the key "01", which the case "a key taken" collides with; tests that insert
  // into r therefore start at "02" or higher.
  storage->Execute("INSERT INTO r (k) VALUES ('01')", {});
  return storage;
}

// Arguments left out become nulls for the ranged columns b to y, while m and d get valid values. A
// case thus spells out just the columns it is about.
Values Row(Value k, Value t, Value b = {}, Value s = {}, Value l = {}, Value y = {},
           Value m = Value::Text("memo"), Value d = Value::Double(0.5)) {
  return {k, t, b, s, l, y, m, d};
}

// What an insert did: the storage's message, or the table's rows as SQLite quotes them; and
// whether the storage's session was left without checks by it.
struct Outcome {
  std::string result;
  bool withoutChecks = false;
};

// Only DatabaseError counts as a refusal; another exception passes through and fails the test.
Outcome Insert(SqliteStorage& storage, const std::function<void()>& insert) {
  Outcome outcome;
  try {
    insert();
  } catch (const DatabaseError& e) {
    outcome.result = std::string("refused: ") + e.what();
  }
  // Read straight after the insert and before the query below, so that the value reflects what the
  // insert left behind.
  outcome.withoutChecks = storage.session().ChecksLeftOutPeriod() != 0;
  if (!outcome.result.empty()) return outcome;
  // quote() keeps the storage class visible: the text '12' and the number 12 give different
  // output, so a conversion made on one path but not on the other shows up. Sorting by k makes the
  // result independent of the order of insertion.
  storage.Query(
      "SELECT quote(k), quote(t), quote(b), quote(s), quote(l), quote(y), quote(m), quote(d) "
      "FROM r ORDER BY k",
      {}, [&](const std::vector<std::string>&, const Values& row) {
        for (const Value& value : row) outcome.result += value.text() + " ";
        outcome.result += "\n";
      });
  return outcome;
}

// Expects `insert` to be refused with a message that holds `description`.
void ExpectRefusal(const std::function<void()>& insert, const std::string& description) {
  // Both ways to fail, no exception or a message without the description, are recorded without
  // stopping the test, so later expectations still run.
  try {
    insert();
    ADD_FAILURE() << "taken; expected a refusal: " << description;
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find(description), std::string::npos) << e.what();
  }
}

bool Refused(const Outcome& outcome) {
  // Searching backwards from position 0 can match only at the start. A result made of rows begins
  // with a quoted key, so it cannot be mistaken for a refusal.
  return outcome.result.rfind("refused: ", 0) == 0;
}

// Each case runs against two databases with the same content: `fast` takes the row through Run,
// `checked` through Execute. Results must be equal down to the message text, and the flag tells
// whether Run was expected to leave the checks out.
TEST(SqliteStorage, RowsGoInWithoutChecksOnlyWhenTheyMeetThemAndAsTheyWouldWithThem) {
  TempDir dir;
  auto fast = NewStorage(dir.File("fast.sqlite"));
  auto checked = NewStorage(dir.File("checked.sqlite"));
  const Value k = Value::Text("02");
  // The last two members are independent. "digits into a byte" is accepted but with checks, since
  // SQLite has to convert the text first. "a key taken" and "no key" are refused although the
  // checks are out, because the key's own rules still apply. Lengths count characters, not bytes:
  // five characters of three bytes are 15 bytes and still fit TEXT (5).
  struct Case {
    const char* name;
    Values values;
    std::optional<bool> accepted;  // none: as SQLite counts the characters of bytes not UTF-8
    bool withoutChecks;
  } cases[] = {
      {"nulls", Row(k, {}), true, true},
      {"five characters of three bytes", Row(k, Value::Text("五文字です")), true, true},
      {"six characters of three bytes", Row(k, Value::Text("六文字ですよ")), false, false},
      {"five characters of four bytes", Row(k, Value::Text("😀😀😀😀😀")), true, true},
      {"six ASCII characters", Row(k, Value::Text("abcdef")), false, false},
      {"five bytes that are not UTF-8", Row(k, Value::Text("\xff\xfe\x80\x80\xc3")), true, true},
      {"six bytes with stray continuations", Row(k, Value::Text("abc\x80\x80\x80")), {}, false},
      {"a lead byte with too many continuations",
       Row(k, Value::Text("\xe4\xb8\x80\x80\x80\x80")),
       {},
       false},
      {"a NUL in five bytes", Row(k, Value::Text(std::string("ab\0cd", 5))), true, true},
      {"a NUL before the sixth character", Row(k, Value::Text(std::string("ab\0cdefgh", 9))), true,
       false},
      {"every range's low end",
       Row(k, {}, Value::Integer(0), Value::Integer(-32768), Value::Integer(-2147483648LL),
           Value::Boolean(false)),
       true, true},
      {"every range's high end",
       Row(k, {}, Value::Integer(255), Value::Integer(32767), Value::Integer(2147483647LL),
           Value::Integer(1)),
       true, true},
      {"byte 256", Row(k, {}, Value::Integer(256)), false, false},
      {"byte -1", Row(k, {}, Value::Integer(-1)), false, false},
      {"short 32768", Row(k, {}, {}, Value::Integer(32768)), false, false},
      {"short -32769", Row(k, {}, {}, Value::Integer(-32769)), false, false},
      {"long 2^31", Row(k, {}, {}, {}, Value::Integer(2147483648LL)), false, false},
      {"long -2^31 - 1", Row(k, {}, {}, {}, Value::Integer(-2147483649LL)), false, false},
      {"yes/no 2", Row(k, {}, {}, {}, {}, Value::Integer(2)), false, false},
      {"yes/no -1", Row(k, {}, {}, {}, {}, Value::Integer(-1)), false, false},
      {"digits into a byte", Row(k, {}, Value::Text("12")), true, false},
      {"digits beyond a byte", Row(k, {}, Value::Text("300")), false, false},
      {"letters into a byte", Row(k, {}, Value::Text("abc")), false, false},
      {"a whole double into a long", Row(k, {}, {}, {}, Value::Double(7.0)), true, false},
      {"a double beyond a long", Row(k, {}, {}, {}, Value::Double(3e10)), false, false},
      {"a number of five digits into a text", Row(k, Value::Integer(12345)), true, false},
      {"a number of six digits into a text", Row(k, Value::Integer(123456)), false, false},
      {"a blob into a text", Row(k, Value::Blob("ab")), false, false},
      {"a key of three characters", Row(Value::Text("003"), {}), false, false},
      {"a key taken", Row(Value::Text("01"), {}), false, true},
      {"no key", Row({}, {}), false, true},
      {"a long memo and a large double",
       Row(k, {}, {}, {}, {}, {}, Value::Text(std::string(70000, 'm')), Value::Double(1e300)), true,
       true},
  };
  for (const Case& c : cases) {
    // Parsed anew for each case, because a statement that has met a doubtful row keeps the checks
    // for its later rows; a shared one would let one case decide the path of the next.
    JetStatement statement = ParseJetStatement(kInsert);
    fast->Begin();
    checked->Begin();
    Outcome without = Insert(*fast, [&] { fast->Run(statement, c.values); });
    Outcome with = Insert(*checked, [&] { checked->Execute(statement.sqlite, c.values); });
    // Undoing the row lets every case reuse the key "02" and start from a table that holds just
    // "01".
    fast->Rollback();
    checked->Rollback();
    EXPECT_EQ(without.result, with.result) << c.name;
    EXPECT_EQ(without.withoutChecks, c.withoutChecks) << c.name;
    // The control must really have had its checks on, or the comparison would set two unchecked
    // inserts against each other.
    EXPECT_FALSE(with.withoutChecks) << c.name;
    if (c.accepted) {
      // Looking at the checked outcome is enough, as the unchecked one has already been compared
      // with it.
      EXPECT_EQ(!Refused(with), *c.accepted) << c.name << ": " << with.result;
    }
  }
}

// Three rows go through one statement in one transaction: the first fits, the second has 256 in a
// byte column, and the third fits again but must still be inserted with the checks on.
TEST(SqliteStorage, AStatementWithARowThatMayBreakACheckKeepsTheChecksForLaterRows) {
  TempDir dir;
  auto storage = NewStorage(dir.File("s.sqlite"));
  JetStatement statement = ParseJetStatement(kInsert);
  storage->Begin();
  Outcome first = Insert(*storage, [&] { storage->Run(statement, Row(Value::Text("02"), {})); });
  EXPECT_TRUE(first.withoutChecks);
  Outcome refused = Insert(
      *storage, [&] { storage->Run(statement, Row(Value::Text("03"), {}, Value::Integer(256))); });
  EXPECT_TRUE(Refused(refused));
  // The message names the column and its range, which shows that SQLite's own check refused the
  // row.
  EXPECT_NE(refused.result.find("r.b holds a number from 0 to 255"), std::string::npos)
      << refused.result;
  Outcome later = Insert(*storage, [&] { storage->Run(statement, Row(Value::Text("04"), {})); });
  EXPECT_FALSE(Refused(later));
  EXPECT_FALSE(later.withoutChecks);
}

// Alternating between two tables must not end the period and start another, so the number read
// after each of the six inserts has to stay the same.
TEST(SqliteStorage, RowsIntoSeveralCreatedTablesInTurnShareOnePeriodWithoutChecks) {
  TempDir dir;
  auto storage = NewStorage(dir.File("s.sqlite"));
  storage->CreateTable(ParseJetStatement("CREATE TABLE q (a TEXT (1), b BYTE)").table);
  JetStatement intoR = ParseJetStatement(kInsert);
  JetStatement intoQ = ParseJetStatement("INSERT INTO q (a, b) VALUES (?, ?)");
  storage->Begin();
  std::vector<std::uint64_t> periods;
  for (int i = 0; i < 3; ++i) {
    storage->Run(intoR, Row(Value::Text(std::to_string(10 + i)), {}));
    periods.push_back(storage->session().ChecksLeftOutPeriod());
    storage->Run(intoQ, {Value::Text("x"), Value::Integer(i)});
    periods.push_back(storage->session().ChecksLeftOutPeriod());
  }
  // Needed besides the next comparison, because six zeros would be equal to each other as well.
  EXPECT_NE(periods.front(), 0u);
  EXPECT_EQ(periods, std::vector<std::uint64_t>(periods.size(), periods.front()));
  // Two characters in a TEXT (1) column: the row is refused, and the period falls back to 0, so
  // the checks apply again in the session.
  EXPECT_THROW(storage->Run(intoQ, {Value::Text("xy"), Value::Integer(0)}), DatabaseError);
  EXPECT_EQ(storage->session().ChecksLeftOutPeriod(), 0u);
}

// The row is the same throughout: key '02', t 'abc', b 1. It satisfies r as created, so a refusal
// here comes from a rule that the storage did not create, and that rule must still be enforced.
TEST(SqliteStorage, RowsKeepTheChecksWhereTheSchemaOrTheTransactionIsNotAsCreated) {
  struct Case {
    const char* name;
    // The trigger case writes 1 + 300 = 301 into a column limited to 255, so it is refused only if
    // the checks hold for the trigger's insert too. In the two cases with another r, 'abc' has
    // three characters where one is allowed; a temporary r hides the main one under the plain
    // name.
    std::vector<const char*> setUp;  // statements run in SQLite's dialect before the row
    bool inTransaction;
    const char* outcome;  // in the refusal, or in the row taken
  } cases[] = {
      {"outside a transaction", {}, false, "'02' 'abc'"},
      {"in a transaction that has not written yet", {"BEGIN"}, false, "'02' 'abc'"},
      {"a trigger that writes a checked table",
       {"CREATE TABLE log (b INTEGER CHECK (b BETWEEN 0 AND 255))",
        "CREATE TRIGGER log_r AFTER INSERT ON r BEGIN INSERT INTO log VALUES (NEW.b + 300); END"},
       true,
       "CHECK constraint failed"},
      {"a temporary table in its place",
       {"CREATE TEMP TABLE r (k TEXT, t TEXT CHECK (length(t) <= 1), b, s, l, y, m, d)"},
       true,
       "CHECK constraint failed"},
      {"the table made again with other checks",
       {"DROP TABLE r",
        "CREATE TABLE r (k TEXT, t TEXT CHECK (length(t) <= 1), b INTEGER, s INTEGER, l INTEGER, "
        "y INTEGER, m TEXT, d REAL)"},
       true,
       "CHECK constraint failed"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    auto storage = NewStorage(dir.File("s.sqlite"));
    // Comes before the set-up, so that the schema changes fall inside the transaction that the row
    // joins. The case that sends its own BEGIN leaves this out, since SQLite does not nest
    // transactions.
    if (c.inTransaction) storage->Begin();
    for (const char* sql : c.setUp) storage->Execute(sql, {});
    JetStatement statement = ParseJetStatement(kInsert);
    Outcome outcome = Insert(*storage, [&] {
      storage->Run(statement, Row(Value::Text("02"), Value::Text("abc"), Value::Integer(1)));
    });
    EXPECT_NE(outcome.result.find(c.outcome), std::string::npos)
        << c.name << ": " << outcome.result;
    EXPECT_FALSE(outcome.withoutChecks) << c.name;
  }
}

// The same statement object is used before and after the table is replaced, all in one
// transaction. What was found out about the first table must not be applied to the second.
TEST(SqliteStorage, AStatementKeepsTheChecksOfItsTableMadeAgainWithOtherRules) {
  TempDir dir;
  auto storage = NewStorage(dir.File("s.sqlite"));
  JetStatement statement = ParseJetStatement(kInsert);
  storage->Begin();
  storage->Run(statement, Row(Value::Text("02"), Value::Text("abc")));
  EXPECT_NE(storage->session().ChecksLeftOutPeriod(), 0u);
  storage->Execute("DROP TABLE r", {});
  TableDefinition stricter = ParseJetStatement(kCreate).table;
  // Column 1 is t. Its limit drops from 5 to 1, so 'abc', which the first table took, now breaks
  // the rule.
  stricter.columns[1].size = 1;
  storage->CreateTable(stricter);
  ExpectRefusal([&] { storage->Run(statement, Row(Value::Text("03"), Value::Text("abc"))); },
                "r.t holds at most 1 characters");
}

// When the key is null or not named, SQLite picks the number itself, so the values passed in
// cannot show whether the range check on n will hold.
TEST(SqliteStorage, ARowWithoutTheNumberOfItsKeyKeepsTheChecksOfTheNumberSqliteChooses) {
  TempDir dir;
  auto storage = NewStorage(dir.File("s.sqlite"));
  storage->CreateTable(
      ParseJetStatement("CREATE TABLE p (n LONG CONSTRAINT pk PRIMARY KEY, a TEXT (1))").table);
  JetStatement both = ParseJetStatement("INSERT INTO p (n, a) VALUES (?, ?)");
  JetStatement textOnly = ParseJetStatement("INSERT INTO p (a) VALUES (?)");
  storage->Begin();
  // This is the highest number a LONG takes. The next one SQLite chooses is one more than the
  // largest present, 2147483648, which is out of range.
  storage->Run(both, {Value::Integer(2147483647LL), Value::Text("x")});
  EXPECT_NE(storage->session().ChecksLeftOutPeriod(), 0u);
  ExpectRefusal(
      [&] {
        storage->Run(both, {Value(), Value::Text("y")});
      },
      "p.n holds a number from");
  // Here the key is missing from the column list instead of being passed as null; the outcome must
  // be the same.
  ExpectRefusal([&] { storage->Run(textOnly, {Value::Text("z")}); }, "p.n holds a number from");
}

// The rows of `table`, as SQLite quotes them.
std::vector<std::string> Rows(SqliteStorage& storage, const std::string& table) {
  // Works for tables with columns n and a. Without quote(), a null in either column would turn the
  // whole joined string into null.
  std::vector<std::string> rows;
  storage.Query(
      "SELECT quote(n) || ' ' || quote(a) FROM " + table + " ORDER BY n", {},
      [&](const std::vector<std::string>&, const Values& row) { rows.push_back(row[0].text()); });
  return rows;
}

// Keys arrive rising, with a gap, out of order, repeated, negative and named twice. After each
// step the two databases must agree on the outcome, and at the end on the rows.
TEST(SqliteStorage, KeysThatSqliteWouldNumberGoInAsTheyWouldWithTheChecks) {
  TempDir dir;
  constexpr char kCreateP[] = "CREATE TABLE p (n LONG CONSTRAINT pk PRIMARY KEY, a TEXT (5))";
  auto fast = NewStorage(dir.File("fast.sqlite"));
  auto checked = NewStorage(dir.File("checked.sqlite"));
  fast->CreateTable(ParseJetStatement(kCreateP).table);
  checked->CreateTable(ParseJetStatement(kCreateP).table);
  JetStatement keyFirst = ParseJetStatement("INSERT INTO p (n, a) VALUES (?, ?)");
  JetStatement keyLast = ParseJetStatement("INSERT INTO p (a, n) VALUES (?, ?)");
  JetStatement keyTwice = ParseJetStatement("INSERT INTO p (n, a, n) VALUES (?, ?, ?)");
  // Steps point to shared statements instead of holding their own, so whatever Run keeps with a
  // statement carries over from one step to the next.
  struct Step {
    JetStatement* statement;
    Values values;
    bool commitFirst;  // a new transaction, and so a new period, before the row
  };
  auto key = [](std::int64_t n) { return Value::Integer(n); };
  // The order matters: 5 goes in before 4, and its repeat comes after both. The statement that
  // names n twice offers 7 and 9, and neither is used by another step, so the comparison holds
  // whichever value SQLite takes.
  const Step steps[] = {
      {&keyFirst, {key(1), Value::Text("a")}, false},
      {&keyFirst, {key(2), Value::Text("b")}, false},
      {&keyLast, {Value::Text("c"), key(3)}, false},
      {&keyFirst, {key(5), Value::Text("e")}, false},
      {&keyFirst, {key(4), Value::Text("d")}, false},
      {&keyFirst, {key(5), Value::Text("again")}, false},
      {&keyFirst, {key(6), Value::Text("f")}, false},
      {&keyFirst, {key(-3), Value::Text("minus")}, false},
      {&keyTwice, {key(7), Value::Text("g"), key(9)}, false},
      {&keyFirst, {key(8), Value::Text("h")}, false},
      {&keyFirst, {key(10), Value::Text("j")}, false},
      {&keyFirst, {key(10), Value::Text("again")}, true},
      {&keyFirst, {key(11), Value::Text("k")}, false},
      {&keyLast, {Value::Text("l"), key(12)}, false},
  };
  fast->Begin();
  checked->Begin();
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    // Committing keeps the row with key 10, so the repeated 10 becomes the first row of a new
    // period and must be recognised as a duplicate of a row from an earlier transaction.
    if (step.commitFirst) {
      for (SqliteStorage* storage : {fast.get(), checked.get()}) {
        storage->Commit();
        storage->Begin();
      }
    }
    std::string fastOutcome = "taken";
    std::string checkedOutcome = "taken";
    try {
      fast->Run(*step.statement, step.values);
    } catch (const DatabaseError& e) {
      fastOutcome = e.what();
    }
    // Holds after the refused duplicates as well: unlike a broken check, a taken key does not
    // bring the checks back.
    EXPECT_NE(fast->session().ChecksLeftOutPeriod(), 0u);
    try {
      checked->Execute(step.statement->sqlite, step.values);
    } catch (const DatabaseError& e) {
      checkedOutcome = e.what();
    }
    EXPECT_EQ(fastOutcome, checkedOutcome) << "step " << i;
  }
  EXPECT_EQ(Rows(*fast, "p"), Rows(*checked, "p"));
  // Fourteen steps less the two repeated keys, 5 and 10. Equal tables alone would not show that
  // the other rows went in.
  EXPECT_EQ(Rows(*fast, "p").size(), 12u);
}

// The transaction ends without the storage's Commit being called, so the storage has to notice by
// itself that the period is over before it takes the next row.
TEST(SqliteStorage, RowsKeepTheChecksOnceTheTransactionHasEnded) {
  TempDir dir;
  const std::string path = dir.File("s.sqlite");
  auto storage = NewStorage(path);
  JetStatement statement = ParseJetStatement(kInsert);
  storage->Begin();
  storage->Run(statement, Row(Value::Text("02"), {}));
  EXPECT_NE(storage->session().ChecksLeftOutPeriod(), 0u);
  // Ended as SQLite ends a transaction that a failure rolls back, past the storage; then
  // another connection makes the table again with a stricter check.
  ASSERT_EQ(sqlite3_exec(storage->session().handle(), "COMMIT", nullptr, nullptr, nullptr),
            SQLITE_OK);
  {
    // The second connection can change the schema because the first has committed. The block
    // closes it again before the storage goes on.
    SqliteSession other(path, SQLITE_OPEN_READWRITE);
    other.ExecuteScript(
        "DROP TABLE r; CREATE TABLE r (k TEXT, t TEXT CHECK (length(t) <= 1), b INTEGER, "
        "s INTEGER, l INTEGER, y INTEGER, m TEXT, d REAL)");
  }
  // The check made by the other connection has no name, so SQLite's message quotes its expression;
  // 'abc' is three characters long against a limit of one.
  ExpectRefusal([&] { storage->Run(statement, Row(Value::Text("03"), Value::Text("abc"))); },
                "CHECK constraint failed: length(t) <= 1");
}

// The text with its first `from` replaced by `to`.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  // A missing `from` is reported as a failure, because the unchanged text would otherwise make a
  // case test the storage's plain table without anyone noticing.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Each case starts from the storage's own table text and changes one detail. Apart from the
// capitals that SQLite restores, a changed text must keep the checks, even where the change, such
// as an extra space, has no effect on the rules.
TEST(SqliteStorage, ATableMadeElsewhereAsTheStorageMakesTablesIsKnownByItsTextAlone) {
  const std::string ddl = SqliteTableDdl(ParseJetStatement(kCreate).table);
  struct Case {
    const char* name;
    std::string sql;  // made in SQLite's dialect; none: by a storage before
    bool withoutChecks;
    const char* outcome;  // in the refusal, or in the row taken
  } cases[] = {
      {"made by a storage before", "", true, "'02' 'abc'"},
      {"the same text made in SQL", ddl, true, "'02' 'abc'"},
      {"a check other than its name says",
       Replaced(ddl, "length(\"t\") <= 5", "length(\"t\") <= 2"), false,
       "r.t holds at most 5 characters"},
      {"a check of another column", Replaced(ddl, "length(\"t\") <= 5", "length(\"m\") <= 5"),
       false, "r.t holds at most 5 characters"},
      {"a column with a default", Replaced(ddl, "\"m\" TEXT", "\"m\" TEXT DEFAULT 'x'"), false,
       "'02' 'abc'"},
      {"not strict", Replaced(ddl, ") STRICT", ")"), false, "'02' 'abc'"},
      {"its keywords in small letters, which SQLite writes in capitals",
       Replaced(ddl, "CREATE TABLE", "create table"), true, "'02' 'abc'"},
      {"other spacing", Replaced(ddl, " NOT NULL", "  NOT NULL"), false, "'02' 'abc'"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.File("s.sqlite");
    if (c.sql.empty()) {
      // The returned storage is destroyed at once, which closes the file before it is opened again
      // below.
      NewStorage(path);
    } else {
      SqliteStorage::Create(path);
      SqliteStorage(path, Access::ReadWrite).Execute(c.sql, {});
    }
    // A new object that did not make the table, so it has nothing but the schema stored in the
    // file to go by.
    SqliteStorage storage(path, Access::ReadWrite);
    JetStatement statement = ParseJetStatement(kInsert);
    storage.Begin();
    const Values row =
        Row(Value::Text("02"), Value::Text("abc"), {}, {}, {}, {}, Value::Text("a long memo"));
    Outcome outcome = Insert(storage, [&] { storage.Run(statement, row); });
    // Looks for a part of the result, because the row "01" exists only in the case that went
    // through NewStorage.
    EXPECT_NE(outcome.result.find(c.outcome), std::string::npos)
        << c.name << ": " << outcome.result;
    EXPECT_EQ(outcome.withoutChecks, c.withoutChecks) << c.name;
  }
}

// One table holds many column types, a required column, a primary key and a unique key over two
// columns, with quotes and brackets in its names. If any part of its text were not recognised, the
// checks would stay on and the last expectation would fail.
TEST(SqliteStorage, EveryTypeAndKeyOfATableMadeBeforeIsKnownAgain) {
  TempDir dir;
  const std::string path = dir.File("s.sqlite");
  SqliteStorage::Create(path);
  SqliteStorage(path, Access::ReadWrite)
      .CreateTable(ParseJetStatement(
                       "CREATE TABLE [a \"quoted\" (name)] (n COUNTER CONSTRAINT pk PRIMARY KEY, "
                       "y YESNO, b BYTE, s SHORT, l LONG NOT NULL, c CURRENCY, f SINGLE, "
                       "d DOUBLE, t DATETIME, x TEXT (1) NOT NULL, [x \"y\"] TEXT (255), m MEMO, "
                       "CONSTRAINT both UNIQUE (l, x))")
                       .table);
  SqliteStorage storage(path, Access::ReadWrite);
  JetStatement statement =
      ParseJetStatement("INSERT INTO [a \"quoted\" (name)] (n, l, x) VALUES (?, ?, ?)");
  storage.Begin();
  // Gives the two NOT NULL columns l and x a value and leaves the other columns null, so the row
  // itself offers no reason to keep the checks.
  storage.Run(statement, {Value::Integer(1), Value::Integer(2), Value::Text("x")});
  EXPECT_NE(storage.session().ChecksLeftOutPeriod(), 0u);
}

}  // namespace
}  // namespace drelko::db
