// Writing into Access-made databases through the Jet storage: rows and long values of every size
// go in and read back (through our reader and through mdb-export), the integrity check passes
// after every change, deleted rows give their pages back, a rollback or a failed statement
// leaves the file or the transaction as it was (a row that fails half written, the transaction
// rolled back), and a second writer is turned away.
#include <gtest/gtest.h>

#include <map>

#include "db/connection.h"
#include "db/jet_storage.h"
#include "jet/column_value.h"
#include "jet/database.h"
#include "jet/integrity_check.h"
#include "jet/jet_format.h"
#include "jet/long_value.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::db {
namespace {

using testing::Access2000Fixture;
using testing::ShellQuote;

// Each test copies a fixture database into its own temporary directory, changes it with SQL
// through connection_, and then looks at the result on two levels. While the connection is open,
// the SQL helpers count and read rows. After Close, the tests open the same path with
// jet::Database to inspect what reached the disk: usage maps, row counts, index statistics and the
// raw bytes of values. Tests that need the page lists or key counts of an earlier state read them
// with the connection closed and reopen it afterwards.
std::vector<std::string> Problems(const std::string& path) {
  jet::Database database(path);
  return jet::CheckDatabase(database).problems;
}

class JetWriteTest : public ::testing::Test {
 protected:
  void Open(const std::string& path) { testing::OpenJet(connection_, path); }
  std::vector<Values> Rows(const std::string& sql) { return testing::QueryRows(connection_, sql); }
  std::string WritableCopy(const std::string& fixture) {
    return testing::WritableFixtureCopy(dir_.path(), fixture);
  }

  // The name goes into the SQL as it stands, so a caller must bracket one that is a keyword, as in
  // "[Table]". Taking [0][0] needs no check, because count(*) without GROUP BY gives one row even
  // for an empty table.
  std::int64_t Count(const std::string& table) {
    return Rows("SELECT count(*) FROM " + table)[0][0].integer();
  }

  testing::TempDir dir_;
  // Declared after dir_, so it is destroyed first: the connection is gone before the directory
  // object that holds its file.
  Connection connection_;
};

// The fixture starts with two rows, so 3000 inserts give the 3002 that SQL, the table definition
// and mdb-export must all agree on.
TEST_F(JetWriteTest, RowsFillSeveralPagesAndReadBackEverywhere) {
  std::string path = WritableCopy("delTestV2000.mdb");
  Open(path);
  connection_.BeginTrans();
  const std::string insert = "INSERT INTO [Table] (a, b) VALUES (?, ?)";
  for (int i = 0; i < 3000; ++i) {
    // Every seventh row gets a null b, and the others get 0 to 39 x's before the Japanese text, so
    // row sizes vary. Row 2999, checked below, is not a null one: 2999 % 7 is 3, and 2999 % 40
    // gives it 39 x's.
    connection_.ExecuteStatement(
        insert, {Value::Text("row " + std::to_string(i)),
                 i % 7 ? Value::Text(std::string(i % 40, 'x') + "日本") : Value()});
  }
  connection_.CommitTrans();
  EXPECT_EQ(Count("[Table]"), 3002);
  auto rows = Rows("SELECT b FROM [Table] WHERE a = 'row 2999'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], Value::Text(std::string(2999 % 40, 'x') + "日本"));
  connection_.Close();

  EXPECT_EQ(Problems(path), std::vector<std::string>{});
  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("Table"));
  EXPECT_EQ(table.rowCount, 3002u);
  // More than ten owned pages shows that the rows really spread out, which the row counts alone
  // would not tell.
  EXPECT_GT(jet::UsageMap::DecodeFrom(database.pager(), table.ownedPages, jet::kJet4Format)
                .pages()
                .size(),
            10u);
  testing::CommandResult theirs = testing::RunCommand("mdb-export " + ShellQuote(path) + " Table");
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  EXPECT_NE(theirs.out.find("\"row 2999\",\"" + std::string(2999 % 40, 'x') + "日本\"\n"),
            std::string::npos);
  // One line for each of the 3002 rows plus the header. This works because none of the inserted
  // texts holds a newline.
  EXPECT_EQ(std::count(theirs.out.begin(), theirs.out.end(), '\n'), 3003);
}

// A scan hands SQLite each row's own text, whether the row before held the same or not, and a
// text with a NUL character whole.
TEST_F(JetWriteTest, ScansGiveEachRowsTextEvenWhereNeighboursRepeat) {
  std::string path = WritableCopy("delTestV2000.mdb");
  Open(path);
  // Repeats stand next to each other (0 and 1, 5 and 6), and the empty text must come back as
  // text, not null. The NUL texts need their explicit length of 3, as a plain literal would end at
  // the NUL. "a" follows "a\0b" because a comparison that stopped at the NUL would take the two
  // for equal.
  const std::vector<std::string> texts = {
      "北海道", "北海道", "札幌", "北海道", "", std::string("a\0b", 3), std::string("a\0b", 3),
      "a",      "北海道"};
  connection_.BeginTrans();
  // The fixture's own rows must go, since the checks match row i of the scan with texts[i].
  connection_.ExecuteStatement("DELETE FROM [Table]");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Column b takes the list backwards, so the two columns repeat at different rows: a repeats at
    // rows 0 and 1, where b goes from "北海道" to "a".
    connection_.ExecuteStatement("INSERT INTO [Table] (a, b) VALUES (?, ?)",
                                 {Value::Text(texts[i]), Value::Text(texts[texts.size() - 1 - i])});
  }
  connection_.CommitTrans();
  // The first character: the texts hold ASCII and three-byte characters only.
  auto first = [](const std::string& t) { return t.substr(0, !t.empty() && t[0] & 0x80 ? 3 : 1); };
  // There is no ORDER BY: the checks rely on the scan giving rows in the order they were inserted.
  auto rows = Rows("SELECT a, b, substr(a, 1, 1) FROM [Table]");
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(rows[i][0], Value::Text(texts[i])) << i;
    EXPECT_EQ(rows[i][1], Value::Text(texts[texts.size() - 1 - i])) << i;
    // SQL substr counts characters while the lambda counts bytes, so "北海道" must give the three
    // bytes of "北". The empty text gives an empty text on both sides.
    EXPECT_EQ(rows[i][2], Value::Text(first(texts[i]))) << i;
  }
}

// The lengths are in characters, two bytes each, and sit in pairs around the limits: 32 characters
// are 64 bytes and 33 are 66; 2038 are 4076 and 2039 are 4078. Reading through SQL proves the
// content, and the scan at the end proves which storage form each length took.
TEST_F(JetWriteTest, MemosOfEverySizeReadBack) {
  std::string path = WritableCopy("fixedNumericTestV2000.mdb");
  Open(path);
  // Bytes of UCS-2: inline up to 64, one LVAL row up to 4076, a chain beyond.
  const std::size_t lengths[] = {0, 1, 32, 33, 2038, 2039, 4100, 12000, 40000};
  // col2 tells the rows apart; the fixture's own row has 1.
  constexpr std::size_t kFirst = 100000;
  connection_.BeginTrans();
  for (std::size_t length : lengths) {
    std::string text;
    // The cycling alphabet ties the last character to the length, so a lost tail shows: 33
    // characters end in 'g', as 32 % 26 is 6.
    for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
    connection_.ExecuteStatement(
        "INSERT INTO test (col1, col2) VALUES (?, ?)",
        {Value::Text(text), Value::Integer(static_cast<int>(kFirst + length))});
  }
  connection_.CommitTrans();
  for (std::size_t length : lengths) {
    auto rows = Rows("SELECT length(col1), substr(col1, -1) FROM test WHERE col2 = " +
                     std::to_string(kFirst + length));
    ASSERT_EQ(rows.size(), 1u) << length;
    EXPECT_EQ(rows[0][0], Value::Integer(static_cast<std::int64_t>(length)));
    // Length 0 has no last character, and length - 1 would wrap around, being unsigned.
    if (length > 0) {
      EXPECT_EQ(rows[0][1],
                Value::Text(std::string(1, static_cast<char>('a' + (length - 1) % 26))));
    }
  }
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});

  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("test"));
  const jet::ColumnDescription& memo = *table.FindColumn("col1");
  const jet::ColumnDescription& number = *table.FindColumn("col2");
  std::map<double, jet::LongValueReference::Kind> kinds;
  for (jet::TableScan scan(database.pager(), table); scan.Next();) {
    if (scan.row().IsNull(memo) || scan.row().IsNull(number)) continue;
    // Taking kFirst off turns col2 back into the text's length: 100033 becomes 33. The fixture's
    // own row, with 1, lands on -99999 and cannot clash with a length. These whole numbers are
    // exact in a double, so the lookups below find their keys.
    double key = jet::Decimal::DecodeFrom(scan.row().Value(number), 0).ToDouble() - kFirst;
    kinds[key] = jet::LongValueReference::DecodeFrom(scan.row().Value(memo)).kind;
  }
  using Kind = jet::LongValueReference::Kind;
  EXPECT_EQ(kinds[32], Kind::kInline);
  EXPECT_EQ(kinds[33], Kind::kSingleRow);
  EXPECT_EQ(kinds[2038], Kind::kSingleRow);
  EXPECT_EQ(kinds[2039], Kind::kChain);
  EXPECT_EQ(kinds[40000], Kind::kChain);
}

TEST_F(JetWriteTest, DeletedMemosGiveTheirPagesBack) {
  std::string path = WritableCopy("fixedNumericTestV2000.mdb");
  // Opens the file afresh on each call, so it sees only what is on disk; it is called before the
  // connection opens or after it closes.
  auto valuePages = [&] {
    jet::Database database(path);
    const jet::TableDefinition& table = database.Definition(database.RequireTable("test"));
    return jet::UsageMap::DecodeFrom(database.pager(), table.longValueMaps.at(0).ownedPages,
                                     jet::kJet4Format)
        .pages();
  };
  std::vector<std::uint32_t> before = valuePages();
  Open(path);
  connection_.BeginTrans();
  for (int i = 0; i < 20; ++i) {
    // Lengths run from 1000 to 18100 characters. The first two (2000 and 3800 bytes) fit in a
    // single row and the rest need chains, so the delete has to free both forms. The 7 marks these
    // rows for it, leaving the fixture's row with 1 in place.
    connection_.ExecuteStatement(
        "INSERT INTO test (col1, col2) VALUES (?, ?)",
        {Value::Text(std::string(1000 + 900 * i, 'm')), Value::Integer(7)});
  }
  connection_.CommitTrans();
  connection_.Close();
  EXPECT_GT(valuePages().size(), before.size() + 10);
  Open(path);
  connection_.ExecuteStatement("DELETE FROM test WHERE col2 = 7");
  connection_.Close();
  // Equal lists, not just equal sizes: the pages of the fixture's own row must stay and every
  // added one must go.
  EXPECT_EQ(valuePages(), before);
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
}

TEST_F(JetWriteTest, DeletesGiveTheirPagesBack) {
  std::string path = WritableCopy("delTestV2000.mdb");
  Open(path);
  connection_.BeginTrans();
  for (int i = 0; i < 1000; ++i) {
    connection_.ExecuteStatement("INSERT INTO [Table] (a, b) VALUES (?, ?)",
                                 {Value::Integer(i), Value::Text(std::string(50, 'y'))});
  }
  connection_.CommitTrans();
  // Column a holds text, so '6' and '60' also sort after '500'. Of the inserted rows, only 100 to
  // 499 survive.
  const std::string condition = "a >= '500' OR length(a) < 3";
  // Counted before the delete, with the condition negated. A row with a null a would satisfy
  // neither form and stay uncounted, so the equality below needs a table without one.
  std::int64_t kept =
      Rows("SELECT count(*) FROM [Table] WHERE NOT (" + condition + ")")[0][0].integer();
  connection_.ExecuteStatement("DELETE FROM [Table] WHERE " + condition);
  EXPECT_EQ(Count("[Table]"), kept);
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
  std::vector<std::uint32_t> owned;
  {
    // The page list has to be taken now, while rows remain: once the table is emptied its map no
    // longer names these pages. The block closes this Database before the connection opens the
    // file again.
    jet::Database database(path);
    const jet::TableDefinition& table = database.Definition(database.RequireTable("Table"));
    owned = jet::UsageMap::DecodeFrom(database.pager(), table.ownedPages, jet::kJet4Format).pages();
  }
  // With few or no pages here, the loop at the end would prove little or nothing.
  ASSERT_GT(owned.size(), 5u);
  Open(path);
  connection_.ExecuteStatement("DELETE FROM [Table]");
  EXPECT_EQ(Count("[Table]"), 0);
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("Table"));
  EXPECT_EQ(table.rowCount, 0u);
  EXPECT_TRUE(jet::UsageMap::DecodeFrom(database.pager(), table.ownedPages, jet::kJet4Format)
                  .pages()
                  .empty());
  jet::UsageMap free =
      jet::UsageMap::DecodeFrom(database.pager(), {jet::kGlobalMapPage, 0}, jet::kJet4Format);
  // Leaving the table's map is not enough: each page must also be marked in the database's
  // free-page map, or no later write could take it.
  for (std::uint32_t page : owned) EXPECT_TRUE(free.Contains(page)) << page;
}

TEST_F(JetWriteTest, RollbackAndFailedStatementsLeaveNoTrace) {
  std::string path = WritableCopy("delTestV2000.mdb");
  std::string before = testing::ReadFile(path);
  Open(path);
  connection_.BeginTrans();
  for (int i = 0; i < 500; ++i) {
    connection_.ExecuteStatement("INSERT INTO [Table] (a) VALUES (?)", {Value::Integer(i)});
  }
  connection_.ExecuteStatement("DELETE FROM [Table] WHERE a = '7'");
  connection_.RollbackTrans();
  EXPECT_EQ(Count("[Table]"), 2);
  // Compared while the connection is still open, so it is the rollback, not the close, that must
  // leave the bytes unchanged.
  EXPECT_EQ(testing::ReadFile(path), before);

  connection_.BeginTrans();
  connection_.ExecuteStatement("INSERT INTO [Table] (a) VALUES ('kept')");
  // The third row breaks the column's rule: the statement's first two rows go too.
  EXPECT_THROW(connection_.ExecuteStatement("INSERT INTO [Table] (a) VALUES ('one'), ('two'), (?)",
                                            {Value::Text(std::string(300, 'z'))}),
               DatabaseError);
  // The fixture's two rows plus 'kept': the failed statement is undone alone, and the transaction
  // goes on with its earlier insert.
  EXPECT_EQ(Count("[Table]"), 3);
  connection_.Close();  // with the transaction open
  // Closing discards the open transaction, so 'kept' is gone as well.
  EXPECT_EQ(testing::ReadFile(path), before);
}

// A row refused for what it holds changes nothing, not even the next autonumber its own value
// raised; the transaction goes on.
TEST_F(JetWriteTest, ARefusedRowLeavesTheTransactionAsItWas) {
  std::string path = WritableCopy("empty2000.mdb");
  Open(path);
  connection_.ExecuteStatement("CREATE TABLE T (N COUNTER, K TEXT(10) CONSTRAINT P PRIMARY KEY)");
  const std::string insert = "INSERT INTO T (N, K) VALUES (?, ?)";
  connection_.BeginTrans();
  connection_.ExecuteStatement(insert, {Value(), Value::Text("a")});
  EXPECT_THROW(connection_.ExecuteStatement(insert, {Value::Integer(1000), Value::Text("a")}),
               DatabaseError);
  EXPECT_THROW(connection_.ExecuteStatement(
                   insert, {Value::Integer(2000), Value::Text(std::string(11, 'x'))}),
               DatabaseError);
  ASSERT_TRUE(connection_.InTransaction());
  connection_.ExecuteStatement(insert, {Value(), Value::Text("b")});
  connection_.CommitTrans();
  EXPECT_EQ(Rows("SELECT N, K FROM T ORDER BY N"),
            (std::vector<Values>{{Value::Integer(1), Value::Text("a")},
                                 {Value::Integer(2), Value::Text("b")}}));
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
}

// Index leaves change in place under rows added one by one, and in a copy under a statement that
// may roll back: a statement that fails after adding keys at the end of the index leaves none of
// them behind, and the rows after it take those keys.
TEST_F(JetWriteTest, KeysAddedInPlaceAndRolledBackLeaveTheIndexWhole) {
  std::string path = WritableCopy("empty2000.mdb");
  Open(path);
  connection_.ExecuteStatement("CREATE TABLE T (K LONG CONSTRAINT P PRIMARY KEY, V TEXT(20))");
  const std::string insert = "INSERT INTO T (K, V) VALUES (?, ?)";
  connection_.BeginTrans();
  for (int i = 0; i < 3000; ++i) {
    connection_.ExecuteStatement(insert,
                                 {Value::Integer(i), Value::Text("row " + std::to_string(i))});
  }
  EXPECT_THROW(connection_.ExecuteStatement(
                   "INSERT INTO T (K, V) VALUES (5000, 'a'), (5001, 'b'), (7, 'c')"),
               DatabaseError);
  for (int i = 3000; i < 6000; ++i) {
    connection_.ExecuteStatement(insert,
                                 {Value::Integer(i), Value::Text("row " + std::to_string(i))});
  }
  connection_.CommitTrans();
  EXPECT_EQ(Count("T"), 6000);
  EXPECT_EQ(Rows("SELECT V FROM T WHERE K = 5001"),
            (std::vector<Values>{{Value::Text("row 5001")}}));
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
}

// A memo in an index: its key is read from the memo's pages when the memo leaves the row, so such
// a row is checked once the memo is on its pages, and a row refused then takes its memo's pages
// back with it, inside a transaction, outside one and through SQLite alike.
TEST_F(JetWriteTest, AMemoInAnIndexIsCheckedOnItsPages) {
  std::string path = WritableCopy("empty2000.mdb");
  Open(path);
  connection_.ExecuteStatement(
      "CREATE TABLE T (K LONG CONSTRAINT P PRIMARY KEY, M MEMO CONSTRAINT U UNIQUE)");
  const std::string insert = "INSERT INTO T (K, M) VALUES (?, ?)";
  const std::string longA(100, 'a');
  auto refused = [&](const Values& values) {
    try {
      connection_.ExecuteStatement(insert, values);
    } catch (const DatabaseError& e) {
      return std::string(e.what());
    }
    return std::string("taken");
  };
  connection_.BeginTrans();
  connection_.ExecuteStatement(insert, {Value::Integer(1), Value::Text(longA)});
  EXPECT_NE(refused({Value::Integer(2), Value::Text(longA)}).find("UNIQUE"), std::string::npos);
  connection_.ExecuteStatement(insert, {Value::Integer(3), Value::Text(std::string(100, 'b'))});
  connection_.ExecuteStatement(insert, {Value::Integer(4), Value::Text("short")});
  connection_.CommitTrans();
  EXPECT_NE(refused({Value::Integer(5), Value::Text(longA)}).find("UNIQUE"), std::string::npos);
  connection_.ExecuteStatement(insert, {Value::Integer(6), Value::Text(std::string(5000, 'c'))});
  EXPECT_THROW(connection_.ExecuteStatement("INSERT INTO T (K, M) VALUES (7, '" +
                                            std::string(100, 'b') + "')"),
               DatabaseError);
  EXPECT_EQ(
      Rows("SELECT K FROM T ORDER BY K"),
      (std::vector<Values>{
          {Value::Integer(1)}, {Value::Integer(3)}, {Value::Integer(4)}, {Value::Integer(6)}}));
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
}

// A row whose writing fails half way (here its memo is on its pages when the data page turns out
// damaged) cannot be undone alone: the whole transaction is rolled back and the failure says so.
TEST_F(JetWriteTest, ARowThatFailsHalfWrittenRollsTheTransactionBack) {
  std::string path = WritableCopy("empty2000.mdb");
  Open(path);
  connection_.ExecuteStatement("CREATE TABLE T (K LONG CONSTRAINT P PRIMARY KEY, M MEMO)");
  const std::string insert = "INSERT INTO T (K, M) VALUES (?, ?)";
  connection_.ExecuteStatement(insert, {Value::Integer(1), Value::Text("short")});
  connection_.Close();
  std::uint32_t dataPage = 0;
  {
    jet::Database database(path);
    jet::TableScan scan(database.pager(), database.Definition(database.RequireTable("T")));
    ASSERT_TRUE(scan.Next());
    dataPage = scan.location().page;
  }
  // Row 0's offset now points into the row table: the page can be read no more, nor written.
  std::string bytes = testing::ReadFile(path);
  const std::size_t offset =
      std::size_t{dataPage} * jet::kJet4Format.pageSize + jet::kJet4Format.dataRowTableOffset;
  bytes[offset] = 0x10;
  bytes[offset + 1] = 0;
  testing::WriteFile(path, bytes);

  Open(path);
  connection_.BeginTrans();
  try {
    connection_.ExecuteStatement(insert, {Value::Integer(2), Value::Text(std::string(5000, 'm'))});
    ADD_FAILURE() << "the row went in";
  } catch (const DatabaseError& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("page " + std::to_string(dataPage)), std::string::npos) << message;
    EXPECT_NE(message.find("; the transaction was rolled back"), std::string::npos) << message;
  }
  EXPECT_FALSE(connection_.InTransaction());
  connection_.BeginTrans();  // the connection goes on
  connection_.RollbackTrans();
  connection_.Close();
  EXPECT_EQ(testing::ReadFile(path), bytes);
}

TEST_F(JetWriteTest, ASecondWriterIsTurnedAway) {
  std::string path = WritableCopy("delTestV2000.mdb");
  Open(path);
  try {
    // The constructor itself must throw, as connection_ already holds the file. The try block,
    // rather than EXPECT_THROW, lets the test check the message too.
    JetStorage second(path, Access::ReadWrite);
    ADD_FAILURE() << "opened twice";
  } catch (const DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("in use"), std::string::npos) << e.what();
  }
}

// The distinct keys that Table1's primary key has been given, as its definition page counts them.
std::uint32_t PrimaryKeysCounted(const std::string& path) {
  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("Table1"));
  // A logical index only refers to its physical one by position, and the key count is kept with
  // the physical index.
  for (const jet::LogicalIndex& index : table.logicalIndexes) {
    if (index.IsPrimaryKey()) {
      return table.physicalIndexes.at(index.physicalIndex).distinctKeyStatistic;
    }
  }
  // ADD_FAILURE because the fatal ASSERT macros cannot be used in a function that returns a value;
  // the 0 only lets the caller go on.
  ADD_FAILURE() << "Table1 has no primary key";
  return 0;
}

TEST_F(JetWriteTest, IndexedTablesKeepTheirIndexesAndRefuseDuplicates) {
  std::string path = WritableCopy("testV2000.mdb");
  const std::uint32_t keysBefore = PrimaryKeysCounted(path);
  Open(path);
  connection_.BeginTrans();
  const std::string insert = "INSERT INTO Table1 (A, B, C, D, E, I) VALUES (?, ?, ?, ?, ?, ?)";
  for (int i = 0; i < 800; ++i) {
    connection_.ExecuteStatement(
        insert, {Value::Text("key" + std::to_string(i)), Value::Text(std::to_string(i % 13)),
                 Value::Integer(i % 256), Value::Integer(-i), Value::Integer(i * 1000),
                 Value::Boolean(i % 2)});
  }
  struct Case {
    const char* name;
    Value key;
    const char* description;
  } cases[] = {
      {"a repeated primary key", Value::Text("key7"), "UNIQUE"},
      {"a null primary key", Value(), "NOT NULL"},
  };
  // Both refusals happen inside the open transaction, after key7 went in uncommitted. The DELETE
  // and the commit that follow show that a refused row does not end the transaction.
  for (const Case& c : cases) {
    try {
      connection_.ExecuteStatement(insert, {c.key, Value(), Value(), Value(), Value(), Value()});
      ADD_FAILURE() << c.name;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.description), std::string::npos) << e.what();
    }
  }
  // C is i % 256, so key7 has C = 7 and survives. The count of 1 below therefore shows that the
  // refused duplicate left no second row.
  connection_.ExecuteStatement("DELETE FROM Table1 WHERE C % 3 = 0");
  connection_.CommitTrans();
  std::int64_t left = Count("Table1");
  EXPECT_EQ(Rows("SELECT count(*) FROM Table1 WHERE A = 'key7'")[0][0], Value::Integer(1));
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
  jet::Database database(path);
  // The stored row count must follow the deletes, unlike the distinct key count checked after it.
  EXPECT_EQ(database.Definition(database.RequireTable("Table1")).rowCount,
            static_cast<std::uint32_t>(left));
  // Each new key counted once, the refused ones not at all, the deleted ones kept.
  EXPECT_EQ(PrimaryKeysCounted(path), keysBefore + 800);
}

TEST_F(JetWriteTest, UpdateRewritesRowsAndCompressionFollowsTheColumn) {
  std::string path = WritableCopy("empty2000.mdb");
  Open(path);
  connection_.ExecuteStatement(
      "CREATE TABLE t (k LONG CONSTRAINT pk PRIMARY KEY, packed TEXT (20) WITH COMPRESSION, "
      "plain TEXT (20))");
  connection_.BeginTrans();
  for (int i = 0; i < 50; ++i) {
    connection_.ExecuteStatement("INSERT INTO t (k, packed, plain) VALUES (?, ?, ?)",
                                 {Value::Integer(i), Value::Text("abcdef"), Value::Text("abcdef")});
  }
  // Hits k = 0, 10, 20, 30 and 40, hence the 5 expected below.
  connection_.ExecuteStatement("UPDATE t SET plain = 'changed' WHERE k % 10 = 0");
  connection_.CommitTrans();
  EXPECT_EQ(Rows("SELECT count(*) FROM t WHERE plain = 'changed'")[0][0], Value::Integer(5));
  EXPECT_EQ(Count("t"), 50);
  connection_.Close();
  EXPECT_EQ(Problems(path), std::vector<std::string>{});
  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("t"));
  jet::TableScan scan(database.pager(), table);
  // The first row scanned must be one the UPDATE left alone, as 'changed' would take 14 bytes, not
  // 12. Since k = 0 was inserted first and then updated, the test relies on its rewritten row
  // coming later in the scan.
  ASSERT_TRUE(scan.Next());
  jet::ByteView packed = scan.row().Value(*table.FindColumn("packed"));
  jet::ByteView plain = scan.row().Value(*table.FindColumn("plain"));
  // The FF FE mark announces compressed text at one byte a character, so the same word takes 8
  // bytes here and 12 in the plain column. The literal is split because the hex escape \xFE would
  // otherwise swallow the letters after it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(packed.data()), packed.size()),
            "\xFF\xFE"
            "abcdef");
  EXPECT_EQ(plain.size(), 12u);  // "abcdef" in UCS-2
}

}  // namespace
}  // namespace drelko::db
