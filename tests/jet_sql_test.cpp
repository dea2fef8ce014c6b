// The Jet SQL front: CREATE TABLE into a table description, other statements into SQLite's
// dialect.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "convert/conversion_run.h"
#include "db/jet_sql.h"
#include "db/sqlite_session.h"
#include "db/value.h"

namespace drelko::db {
namespace {

// The statements are the constants the conversion itself runs, so a change to their text shows
// here as well as a change to the parser. The first table is checked column by column, the other
// two only by their counts and a key.
TEST(JetSql, TheRunsTableDefinitions) {
  TableDefinition postal = ParseJetStatement(convert::kCreatePostalTable).table;
  EXPECT_EQ(postal.name, "郵便番号");
  // An ASSERT, since the loop below is bounded by the parsed columns but also indexes the sixteen
  // expected ones: a seventeenth parsed column would read past that array.
  ASSERT_EQ(postal.columns.size(), 16u);
  struct Expected {
    const char* name;
    ColumnType type;
    // Only TEXT carries a length; numbers, yes/no columns and memos are expected with 0.
    int size;
  } columns[] = {
      {"PKey", ColumnType::Long, 0},
      {"公共団体コード", ColumnType::Text, 5},
      {"旧郵便番号", ColumnType::Text, 5},
      {"新郵便番号", ColumnType::Text, 7},
      {"都道府県名カナ", ColumnType::Text, 20},
      {"市区町村名カナ", ColumnType::Text, 100},
      {"町域名カナ", ColumnType::Memo, 0},
      {"都道府県名", ColumnType::Text, 20},
      {"市区町村名", ColumnType::Text, 100},
      {"町域名", ColumnType::Memo, 0},
      {"複数郵便番号", ColumnType::Boolean, 0},
      {"小字毎番地", ColumnType::Boolean, 0},
      {"丁目有無", ColumnType::Boolean, 0},
      {"複数町域", ColumnType::Boolean, 0},
      {"更新表示", ColumnType::Byte, 0},
      {"変更理由", ColumnType::Byte, 0},
  };
  for (size_t i = 0; i < postal.columns.size(); ++i) {
    EXPECT_EQ(postal.columns[i].name, columns[i].name);
    EXPECT_EQ(postal.columns[i].type, columns[i].type) << columns[i].name;
    EXPECT_EQ(postal.columns[i].size, columns[i].size) << columns[i].name;
    EXPECT_FALSE(postal.columns[i].compressed);
  }
  EXPECT_TRUE(postal.columns[0].notNull);
  ASSERT_EQ(postal.indexes.size(), 1u);
  EXPECT_EQ(postal.indexes[0].name, "Cnst");
  EXPECT_EQ(postal.indexes[0].columns, std::vector<std::string>{"PKey"});
  EXPECT_TRUE(postal.indexes[0].primaryKey);

  TableDefinition prefecture = ParseJetStatement(convert::kCreatePrefectureTable).table;
  EXPECT_EQ(prefecture.columns.size(), 3u);
  // With no index parsed, at(0) throws and the test fails, where operator[] would be undefined
  // behaviour.
  EXPECT_EQ(prefecture.indexes.at(0).columns, std::vector<std::string>{"都道府県コード"});
  EXPECT_EQ(ParseJetStatement(convert::kCreateMunicipalityTable).table.columns.size(), 4u);
}

// One statement packs the type names, both kinds of constraint and a bracketed name with a space,
// with most keywords in lower case. The checks go by position, so a column added in the middle
// shifts the numbers below.
TEST(JetSql, TypesConstraintsAndBrackets) {
  JetStatement s = ParseJetStatement(
      "create table [My Table] ([a b] text with compression not null, c short, d integer, "
      "e counter, f datetime, g currency, h single, i double, j bit, k text(10) unique, "
      "CONSTRAINT pk PRIMARY KEY (c, [a b]), CONSTRAINT u2 UNIQUE (d, e))");
  ASSERT_TRUE(s.isCreateTable);
  const TableDefinition& t = s.table;
  EXPECT_EQ(t.name, "My Table");
  EXPECT_EQ(t.columns[0].name, "a b");
  // TEXT written without a length gets 255, the longest accepted: the malformed cases below refuse
  // 256.
  EXPECT_EQ(t.columns[0].size, 255);
  EXPECT_TRUE(t.columns[0].compressed);
  EXPECT_TRUE(t.columns[0].notNull);
  EXPECT_EQ(t.columns[1].type, ColumnType::Short);
  // INTEGER is the Long type here, the same as LONG; the smaller type has to be asked for as
  // SHORT.
  EXPECT_EQ(t.columns[2].type, ColumnType::Long);
  EXPECT_EQ(t.columns[3].type, ColumnType::Counter);
  EXPECT_EQ(t.columns[8].type, ColumnType::Boolean);
  // One index from the UNIQUE written on column k and two from the CONSTRAINT clauses, in the
  // order they stand in the statement.
  ASSERT_EQ(t.indexes.size(), 3u);
  // A UNIQUE on a column with no name of its own takes the column's name.
  EXPECT_EQ(t.indexes[0].name, "k");
  EXPECT_TRUE(t.indexes[0].unique);
  // Key columns keep the order of the constraint, not of the table: [a b] is the first column but
  // the second part of the key.
  EXPECT_EQ(t.indexes[1].columns, (std::vector<std::string>{"c", "a b"}));
  EXPECT_TRUE(t.indexes[1].primaryKey);
  EXPECT_TRUE(t.columns[1].notNull);  // a primary key column is required
  EXPECT_FALSE(t.indexes[2].primaryKey);
}

TEST(JetSql, MalformedDefinitionsAreRefusedWithADescription) {
  // The lengths 0 and 256 lie just outside the accepted range of 1 to 255. Column names are
  // compared without regard to case, so a and A clash, and two constraints may not share a name
  // even on different columns.
  const char* cases[] = {
      "CREATE TABLE t (a VARIANT)",
      "CREATE TABLE t (a TEXT (0))",
      "CREATE TABLE t (a TEXT (256))",
      "CREATE TABLE t (a LONG",
      "CREATE TABLE t (a LONG, A TEXT)",
      "CREATE TABLE t (a LONG PRIMARY KEY, b LONG, CONSTRAINT p PRIMARY KEY (b))",
      "CREATE TABLE t (a LONG, CONSTRAINT p PRIMARY KEY (z))",
      "CREATE TABLE t (a LONG) extra",
      "CREATE TABLE t ()",
      "CREATE TABLE [t (a LONG)",
      "CREATE TABLE t (a LONG WITH COMPRESSION)",
      "CREATE TABLE t (a LONG CONSTRAINT x PRIMARY KEY, b LONG CONSTRAINT x UNIQUE)",
  };
  for (const char* text : cases) {
    try {
      ParseJetStatement(text);
      // ADD_FAILURE records the failure and goes on, so one accepted statement does not hide the
      // cases after it.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const DatabaseError& e) {
      // rfind with position 0 can match only at the very start, so a result of 0 means that the
      // message begins with these words; found anywhere else or not at all, it gives npos.
      EXPECT_EQ(std::string(e.what()).rfind("Syntax error", 0), 0u) << e.what();
    }
  }
}

TEST(JetSql, LeftBecomesOurFunctionOnlyWhereItIsAFunctionCall) {
  struct Case {
    const char* jet;
    const char* sqlite;
  } cases[] = {
      {"SELECT LEFT(a, 2) FROM t", "SELECT jet_left(a, 2) FROM t"},
      {"SELECT left (a,2), Left(b,1) FROM t", "SELECT jet_left (a,2), jet_left(b,1) FROM t"},
      {"SELECT 'LEFT(x' FROM t", "SELECT 'LEFT(x' FROM t"},
      {"SELECT [LEFT] FROM t LEFT JOIN u ON 1", "SELECT [LEFT] FROM t LEFT JOIN u ON 1"},
      {"DELETE FROM 郵便番号;", "DELETE FROM 郵便番号;"},
  };
  for (const Case& c : cases) {
    JetStatement s = ParseJetStatement(c.jet);
    EXPECT_FALSE(s.isCreateTable);
    // The whole string is compared, so spacing and case outside the replaced word must survive:
    // "left (a,2)" keeps its space before the parenthesis.
    EXPECT_EQ(s.sqlite, c.sqlite);
  }
  // A double quote inside the name is doubled, so the three characters a"b become six with the
  // enclosing quotes.
  EXPECT_EQ(QuoteIdentifier("a\"b"), "\"a\"\"b\"");
}

// A grouping that computes nothing is the distinct rows of its list; any other query is left as
// written, since turning it into DISTINCT would change its result or make a wrong one valid.
TEST(JetSql, GroupingByTheSelectedListRunsAsDistinct) {
  // DISTINCT goes in after SELECT, and the text from GROUP BY up to the next clause or the end is
  // cut. The space before GROUP BY stays, which is why the first expected text ends in one. The
  // lists match without regard to case (A.x and a.X) but must have the same order.
  struct Case {
    const char* jet;
    const char* sqlite;
  } cases[] = {
      {"SELECT a, b FROM t GROUP BY a, b", "SELECT DISTINCT a, b FROM t "},
      {"select A.x, LEFT(A.y, 2) from t AS A group by a.X, left(A.y, 2) order by A.x;",
       "select DISTINCT A.x, jet_left(A.y, 2) from t AS A order by A.x;"},
      {"INSERT INTO u (a) SELECT [a] FROM t WHERE b = 'GROUP BY' GROUP BY [a] LIMIT 3",
       "INSERT INTO u (a) SELECT DISTINCT [a] FROM t WHERE b = 'GROUP BY' LIMIT 3"},
      // Left alone: lists that differ, an aggregate, HAVING, a second SELECT, an alias, a star.
      {"SELECT a, b FROM t GROUP BY b, a", "SELECT a, b FROM t GROUP BY b, a"},
      {"SELECT a FROM t GROUP BY a, b", "SELECT a FROM t GROUP BY a, b"},
      {"SELECT count(a) FROM t GROUP BY count(a)", "SELECT count(a) FROM t GROUP BY count(a)"},
      {"SELECT a FROM t GROUP BY a HAVING a > 1", "SELECT a FROM t GROUP BY a HAVING a > 1"},
      {"SELECT a FROM (SELECT a FROM t) GROUP BY a", "SELECT a FROM (SELECT a FROM t) GROUP BY a"},
      {"SELECT a AS b FROM t GROUP BY a AS b", "SELECT a AS b FROM t GROUP BY a AS b"},
      {"SELECT DISTINCT a FROM t GROUP BY a", "SELECT DISTINCT a FROM t GROUP BY a"},
      {"SELECT * FROM t GROUP BY *", "SELECT * FROM t GROUP BY *"},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseJetStatement(c.jet).sqlite, c.sqlite) << c.jet;
}

// An INSERT of the groups of plain columns and LEFT of them is told with what it names; anything
// more stays with SQLite alone: another list, a keyword where a name stands, a count that is not
// a plain number, a direction, a condition, an aggregate, DISTINCT, a missing ORDER BY.
TEST(JetSql, InsertsOfGroupsAreToldWithTheirTerms) {
  JetStatement prefectures = ParseJetStatement(convert::kPrefectureSummary);
  ASSERT_EQ(prefectures.shape, JetStatement::Shape::kGroupedInsert);
  EXPECT_EQ(prefectures.target, "都道府県");
  EXPECT_EQ(prefectures.columns,
            (std::vector<std::string>{"都道府県コード", "都道府県名カナ", "都道府県名"}));
  EXPECT_EQ(prefectures.select.source, "郵便番号");
  EXPECT_EQ(prefectures.select.alias, "A");
  // The third member is the count of a LEFT around the column; a plain column leaves it out and so
  // differs from any LEFT of the same column.
  const std::vector<ColumnTerm> selected = {
      {"A", "公共団体コード", 2}, {"A", "都道府県名カナ"}, {"A", "都道府県名"}};
  EXPECT_EQ(prefectures.select.selected, selected);
  EXPECT_EQ(prefectures.select.ordered, (std::vector<ColumnTerm>{selected[0]}));
  EXPECT_EQ(ParseJetStatement(convert::kMunicipalitySummary).shape,
            JetStatement::Shape::kGroupedInsert);

  // Brackets and double quotes are taken off the names, and ASC and the closing semicolon change
  // nothing. ORDER BY may list the selected terms in another order, here y before x.
  JetStatement plain = ParseJetStatement(
      "insert into [u] (a, \"b c\") select x, left(t.y, 10) from t group by x, left(t.y, 10) "
      "order by left(t.y, 10) ASC, x;");
  ASSERT_EQ(plain.shape, JetStatement::Shape::kGroupedInsert);
  EXPECT_EQ(plain.target, "u");
  EXPECT_EQ(plain.columns, (std::vector<std::string>{"a", "b c"}));
  // No alias is given, so it is empty, although t.y is qualified by the table's own name. An
  // unqualified column has an empty qualifier in its term.
  EXPECT_EQ(plain.select.alias, "");
  EXPECT_EQ(plain.select.selected, (std::vector<ColumnTerm>{{"", "x"}, {"t", "y", 10}}));
  EXPECT_EQ(plain.select.ordered, (std::vector<ColumnTerm>{{"t", "y", 10}, {"", "x"}}));
  // An alias counts with or without AS.
  EXPECT_EQ(
      ParseJetStatement("INSERT INTO u (a) SELECT x FROM t s GROUP BY x ORDER BY x").select.alias,
      "s");

  // Further forms that stay out are a COLLATE, a LIMIT, a position in ORDER BY, two sources, a
  // schema name, a three-part column name, an INSERT without its column list and INSERT OR IGNORE.
  for (const char* other : {
           "INSERT INTO u (a) SELECT x FROM t GROUP BY y ORDER BY x",
           "INSERT INTO u (a, b) SELECT x, y FROM t GROUP BY y, x ORDER BY x",
           "INSERT INTO u (a) SELECT x FROM t GROUP BY x",
           "INSERT INTO u (a) SELECT x FROM t GROUP BY x ORDER BY x DESC",
           "INSERT INTO u (a) SELECT x FROM t GROUP BY x ORDER BY x COLLATE NOCASE",
           "INSERT INTO u (a) SELECT x FROM t WHERE x > 1 GROUP BY x ORDER BY x",
           "INSERT INTO u (a) SELECT x FROM t GROUP BY x HAVING x > 1 ORDER BY x",
           "INSERT INTO u (a) SELECT x FROM t GROUP BY x ORDER BY x LIMIT 2",
           "INSERT INTO u (a) SELECT DISTINCT x FROM t GROUP BY x ORDER BY x",
           "INSERT INTO u (a) SELECT count(x) FROM t GROUP BY count(x) ORDER BY count(x)",
           "INSERT INTO u (a) SELECT CURRENT_DATE FROM t GROUP BY CURRENT_DATE ORDER BY "
           "CURRENT_DATE",
           "INSERT INTO u (a) SELECT 'x' FROM t GROUP BY 'x' ORDER BY 'x'",
           "INSERT INTO u (a) SELECT LEFT(x, -1) FROM t GROUP BY LEFT(x, -1) ORDER BY x",
           "INSERT INTO u (a) SELECT LEFT(x, 1.5) FROM t GROUP BY LEFT(x, 1.5) ORDER BY x",
           "INSERT INTO u (a) SELECT LEFT(x, y) FROM t GROUP BY LEFT(x, y) ORDER BY x",
           "INSERT INTO u (a) SELECT LEFT(x, 1234567890123456789) FROM t GROUP BY "
           "LEFT(x, 1234567890123456789) ORDER BY x",
           "INSERT INTO u (a) SELECT x FROM t GROUP BY x ORDER BY 1",
           "INSERT INTO u (a) SELECT x FROM t, v GROUP BY x ORDER BY x",
           "INSERT INTO u (a) SELECT x FROM main.t GROUP BY x ORDER BY x",
           "INSERT INTO u (a) SELECT a.b.x FROM t GROUP BY a.b.x ORDER BY a.b.x",
           "INSERT INTO u SELECT x FROM t GROUP BY x ORDER BY x",
           "INSERT OR IGNORE INTO u (a) SELECT x FROM t GROUP BY x ORDER BY x",
       }) {
    EXPECT_EQ(ParseJetStatement(other).shape, JetStatement::Shape::kOther) << other;
  }
}

// Jet's LEFT counts characters, a UTF-8 sequence each, whatever their bytes.
TEST(JetSql, LeftCountsCharacters) {
  // A count beyond the end gives the whole text. 北海道 cut to 2 keeps six of its nine bytes, and a
  // half-width voiced mark is a character of its own. The text with a zero byte is built with its
  // length, since a plain literal would stop at the zero.
  struct Case {
    std::string text;
    std::int64_t count;
    std::string left;
  } cases[] = {
      {"abc", 2, "ab"},      {"abc", 0, ""},
      {"abc", 9, "abc"},     {"", 3, ""},
      {"北海道", 2, "北海"}, {"é1", 1, "é"},
      {"ﾎｯｶｲﾄﾞｳ", 3, "ﾎｯｶ"}, {std::string("a\0b", 3), 2, std::string("a\0", 2)},
  };
  for (const Case& c : cases) EXPECT_EQ(LeftCharacters(c.text, c.count), c.left) << c.text;
}

// The run's summaries, run as written and as translated, give the same rows in the same order,
// nulls and repeated groups included.
TEST(JetSql, TheSummariesGiveTheSameRowsAsTheirGrouping) {
  SqliteSession session(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Seven rows hold four distinct ones: 13101, 01101 and 01102 stand twice, 13102 once. The
  // repeated 01102 rows have a NULL, which both GROUP BY and DISTINCT treat as equal to another
  // NULL. Rows are inserted out of code order, so the sorting matters too.
  session.ExecuteScript(
      "CREATE TABLE 郵便番号 (公共団体コード TEXT, 都道府県名カナ TEXT, 都道府県名 TEXT, "
      "市区町村名カナ TEXT, 市区町村名 TEXT);"
      "INSERT INTO 郵便番号 VALUES ('13101', 'ﾄｳｷｮｳﾄ', '東京都', 'ﾁﾖﾀﾞｸ', '千代田区'),"
      "('01101', 'ﾎｯｶｲﾄﾞｳ', '北海道', 'ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ', '札幌市中央区'),"
      "('13101', 'ﾄｳｷｮｳﾄ', '東京都', 'ﾁﾖﾀﾞｸ', '千代田区'),"
      "('01102', 'ﾎｯｶｲﾄﾞｳ', '北海道', NULL, '札幌市北区'),"
      "('01102', 'ﾎｯｶｲﾄﾞｳ', '北海道', NULL, '札幌市北区'),"
      "('13102', 'ﾄｳｷｮｳﾄ', '東京都', 'ﾁｭｳｵｳｸ', '中央区'),"
      "('01101', 'ﾎｯｶｲﾄﾞｳ', '北海道', 'ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ', '札幌市中央区');");
  // Each row is copied in the order it arrives, so comparing two results compares their order as
  // well.
  auto rows = [&](const std::string& sql) {
    std::vector<Values> out;
    session.Query(sql, {},
                  [&](const std::vector<std::string>&, const Values& row) { out.push_back(row); });
    return out;
  };
  for (std::string summary :
       {std::string(convert::kPrefectureSummary), std::string(convert::kMunicipalitySummary)}) {
    // Only the part from SELECT on is run, so the tables the summaries insert into need not exist
    // here. The search is case-sensitive, and substr would throw if the word were not found.
    const std::string query = summary.substr(summary.find("SELECT"));
    const std::string translated = ParseJetStatement(query).sqlite;
    // If the translation had kept the GROUP BY, both runs would execute the same grouping and the
    // comparison would show nothing.
    ASSERT_NE(translated.find("DISTINCT"), std::string::npos) << translated;
    std::string grouped = query;
    // SQLite has no LEFT function, so the grouped form needs the same function name as the
    // translation. Four characters are replaced and the parenthesis stays; the loop ends because
    // jet_left( does not contain LEFT( in capitals.
    for (std::size_t at; (at = grouped.find("LEFT(")) != std::string::npos;) {
      grouped.replace(at, 4, kLeftFunction);
    }
    const std::vector<Values> expected = rows(grouped);
    // With fewer than two rows, equal results would say nothing about order. The prefecture
    // columns give exactly two groups here, 01 and 13.
    EXPECT_GE(expected.size(), 2u);
    EXPECT_EQ(rows(translated), expected) << translated;
  }
}

}  // namespace
}  // namespace drelko::db
