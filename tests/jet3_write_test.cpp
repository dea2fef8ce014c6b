// Writing into the existing tables of Access 97 (Jet 3) databases: copies of the Access-made
// fixtures are emptied and filled again through the Jet storage, past page 1023 where the usage
// maps take the reference form, and read back through our reader, the integrity check (every
// index rebuilt from the rows) and mdb-export; text goes in as code-page bytes or fails cleanly;
// long values take Access 97's sizes; what no Access 97 file shows (rows needing a jump table)
// and a new table whose names the code page cannot hold are refused with the file left as it was.
#include <gtest/gtest.h>

#include <functional>

#include "db/connection.h"
#include "db/storage.h"
#include "jet/column_value.h"
#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/integrity_check.h"
#include "jet/long_value.h"
#include "jet/page_allocator.h"
#include "jet/row_value.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::db {
namespace {

using testing::ShellQuote;

std::string V1997(const std::string& name) {
  return testing::SharedDir() + "/fixtures/access/v1997/" + name;
}

testing::CommandResult Mdb(const std::string& args) {
  return testing::RunCommand(ShellQuote(testing::BinDir() + "/drelko-mdb") + " " + args);
}

// mdb-export's CSV of `table`, told the file's code page, and ours, which must be equal.
void ExpectExportsEqual(const std::string& path, const std::string& table) {
  const std::string args = ShellQuote(path) + " " + ShellQuote(table);
  testing::CommandResult ours = Mdb("export " + args);
  testing::CommandResult theirs = testing::RunCommand(
      "MDB_JET3_CHARSET=CP1252 mdb-export -D '%Y-%m-%d %H:%M:%S' -b hex " + args);
  ASSERT_EQ(ours.status, 0) << ours.err;
  ASSERT_EQ(theirs.status, 0) << theirs.err;
  EXPECT_TRUE(ours.out == theirs.out) << table << ": ours and mdb-export's differ\n"
                                      << ours.out << "\n---\n"
                                      << theirs.out;
}

// `drelko-mdb check` verifies every index of the file against its rows and finds nothing.
void ExpectCheckPasses(const std::string& path) {
  testing::CommandResult check = Mdb("check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_NE(check.out.find("no problems"), std::string::npos) << check.out;
  EXPECT_EQ(check.out.find("not verified"), std::string::npos) << check.out;
}

class Jet3WriteTest : public ::testing::Test {
 protected:
  std::string Copy(const std::string& name) {
    return testing::WritableCopy(dir_.path(), V1997(name));
  }
  std::vector<Values> Rows(const std::string& sql) { return testing::QueryRows(connection_, sql); }

  testing::TempDir dir_;
  Connection connection_;
};

// A text of General's letters for row `i`: distinct for distinct i, up to 26 bytes (no Access 97
// key shows a longer text), with accented letters of code page 1252.
std::string TextOf(int i, const char* prefix) {
  static const char* const kSyllables[] = {"ka", "Mé", "to", "Ça", "ri", "nü", "so", "Åe"};
  std::string text = prefix;
  for (int n = i; n > 0 || text == prefix; n /= 8) text += kSyllables[n % 8];
  return text;
}

TEST_F(Jet3WriteTest, TablesEmptiedAndFilledReadBackEverywhere) {
  struct Case {
    const char* file;
    const char* table;
    const char* insert;
    int rows;
    std::function<std::vector<Value>(int)> values;
    bool pastPage1023;  // enough rows for the maps to take the reference form
  } cases[] = {
      // Two LONG indexes; 20,000 rows of 100 text bytes fill more than 1,100 pages.
      {"delColTestV1997.mdb", "Table1",
       "INSERT INTO Table1 (id, id2, data, data2) VALUES (?,?,?,?)", 20000,
       [](int i) {
         return std::vector<Value>{Value::Integer(i), Value::Integer(i % 2 ? -i : i * 7),
                                   Value::Text(std::string(50, static_cast<char>('a' + i % 26))),
                                   Value::Text("é" + std::to_string(i) + std::string(40, 'z'))};
       },
       true},
      // A descending LONG index over a many-leaf tree.
      {"compIndexTestV1997.mdb", "Table1",
       "INSERT INTO Table1 (CD_AGENTE, RS_AGENTE, DC_AGENTE) VALUES (?,?,?)", 3000,
       [](int i) {
         return std::vector<Value>{Value::Integer((i * 7919) % 3001),
                                   Value::Text("agent " + std::to_string(i)),
                                   i % 5 ? Value::Text("Ça va " + std::to_string(i)) : Value()};
       },
       false},
      // Text indexes in Access 97's General: a primary key and an index of repeating texts.
      {"testIndexCodesV1997.mdb", "Table1", "INSERT INTO Table1 (name, data) VALUES (?,?)", 3000,
       [](int i) {
         return std::vector<Value>{Value::Text(TextOf(i, "n")),
                                   i % 9 ? Value::Text(TextOf(i % 97, "D")) : Value()};
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.table);
    const std::string path = Copy(c.file);
    testing::OpenJet(connection_, path);
    connection_.BeginTrans();
    connection_.ExecuteStatement(std::string("DELETE FROM ") + c.table);
    for (int i = 0; i < c.rows; ++i) connection_.ExecuteStatement(c.insert, c.values(i));
    connection_.CommitTrans();
    EXPECT_EQ(Rows(std::string("SELECT count(*) FROM ") + c.table)[0][0].integer(), c.rows);
    connection_.Close();

    {
      jet::Database database(path);
      const jet::TableDefinition& table = database.Definition(database.RequireTable(c.table));
      EXPECT_EQ(table.rowCount, static_cast<std::uint32_t>(c.rows));
      std::size_t rows = 0;
      for (jet::TableScan scan(database.pager(), table); scan.Next();) ++rows;
      EXPECT_EQ(rows, static_cast<std::size_t>(c.rows));
      jet::UsageMap owned =
          jet::UsageMap::DecodeFrom(database.pager(), table.ownedPages, database.format());
      jet::UsageMap global =
          jet::UsageMap::DecodeFrom(database.pager(), {jet::kGlobalMapPage, 0}, database.format());
      if (c.pastPage1023) {
        EXPECT_GT(database.pager().page_count(), 1024u);
        EXPECT_GT(owned.pages().back(), 1023u);
        EXPECT_EQ(owned.kind(), jet::UsageMap::Kind::kReference);
        EXPECT_EQ(global.kind(), jet::UsageMap::Kind::kReference);
      } else {
        // Below page 1024 every map stays the inline record Access 97 writes: from page 0, 128
        // bytes of bits.
        EXPECT_EQ(owned.kind(), jet::UsageMap::Kind::kInline);
        EXPECT_EQ(owned.first_page(), 0u);
        EXPECT_EQ(owned.end_page(), 1024u);
        EXPECT_EQ(global.first_page(), 0u);
        EXPECT_EQ(global.end_page(), 1024u);
      }
      EXPECT_EQ(jet::CheckDatabase(database).problems, std::vector<std::string>{});
    }
    ExpectCheckPasses(path);
    ExpectExportsEqual(path, c.table);
    // mdb-export reads every row written, the last one included.
    testing::CommandResult theirs = testing::RunCommand(
        "MDB_JET3_CHARSET=CP1252 mdb-export " + ShellQuote(path) + " " + c.table + " | wc -l");
    EXPECT_EQ(std::stoi(theirs.out), c.rows + 1);
  }
}

// Access 97's inline maps cover pages 0-1023 from page 0 (a new record starts there wherever it
// lies) and never widen nor move: a page past 1023 turns a table's map, and the database's map of
// free pages, into the reference form, whose pages of bits hold 16,352 pages each.
TEST_F(Jet3WriteTest, MapsPastPage1023TakeTheReferenceForm) {
  const std::vector<std::uint8_t> record = jet::NewInlineMapRecord(300, jet::kJet3Format);
  ASSERT_EQ(record.size(), 133u);
  EXPECT_EQ(jet::InlineMapFirst(record), 0u);
  EXPECT_EQ(jet::InlineMapEnd(record), 1024u);

  const std::string path = Copy("delTestV1997.mdb");
  {
    jet::Database database(path, jet::Pager::Access::ReadWrite);
    const jet::TableDefinition& table = database.Definition(database.RequireTable("Table"));
    jet::PageAllocator allocator(database.pager(), database.format());
    database.pager().Begin();
    // An empty data page of the table at 1500, in both its maps.
    allocator.Place(1500, jet::DataPageWriter::NewPage(table.firstPage, database.format()));
    allocator.AddToMap(table.ownedPages, 1500);
    allocator.AddToMap(table.freePages, 1500);
    database.pager().Commit();
  }
  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("Table"));
  const jet::UsageMap free =
      jet::UsageMap::DecodeFrom(database.pager(), table.freePages, database.format());
  const jet::UsageMap owned =
      jet::UsageMap::DecodeFrom(database.pager(), table.ownedPages, database.format());
  for (const jet::UsageMap* map : {&free, &owned}) {
    EXPECT_EQ(map->kind(), jet::UsageMap::Kind::kReference);
    ASSERT_EQ(map->map_pages().size(), 33u);
    EXPECT_NE(map->map_pages()[0], 0u);
    EXPECT_EQ(map->map_pages()[1], 0u);
    // The table's data page 31 is still listed, and page 1500 with it.
    EXPECT_EQ(map->pages(), (std::vector<std::uint32_t>{31, 1500}));
  }
  const jet::UsageMap global =
      jet::UsageMap::DecodeFrom(database.pager(), {jet::kGlobalMapPage, 0}, database.format());
  EXPECT_EQ(global.kind(), jet::UsageMap::Kind::kReference);
  EXPECT_FALSE(global.Contains(1500));
  EXPECT_TRUE(global.Contains(1499));  // added on the way there, free
  EXPECT_EQ(jet::CheckDatabase(database).problems, std::vector<std::string>{});
  // (mdb-export reads reference maps too, in the test above; it would print a row of nothing
  // for the empty page placed here, which the writer itself never leaves.)
}

// A second DELETE gives every page back: the table keeps its maps, index roots and definition,
// and the file does not grow when the same rows go in again.
TEST_F(Jet3WriteTest, DeleteGivesThePagesBackForTheNextRows) {
  const std::string path = Copy("delColTestV1997.mdb");
  const std::string insert = "INSERT INTO Table1 (id, id2, data, data2) VALUES (?,?,?,?)";
  std::uint32_t pagesAfterFirst = 0;
  for (int run = 0; run < 2; ++run) {
    testing::OpenJet(connection_, path);
    connection_.BeginTrans();
    connection_.ExecuteStatement("DELETE FROM Table1");
    for (int i = 0; i < 2000; ++i) {
      connection_.ExecuteStatement(insert, {Value::Integer(i), Value::Integer(-i),
                                            Value::Text(std::string(30, 'q')), Value()});
    }
    connection_.CommitTrans();
    connection_.Close();
    jet::Database database(path);
    if (run == 0) pagesAfterFirst = database.pager().page_count();
    EXPECT_EQ(database.pager().page_count(), pagesAfterFirst);
  }
  ExpectCheckPasses(path);
  ExpectExportsEqual(path, "Table1");
}

// Text is stored in the code page: a character code page 1252 cannot hold fails its statement,
// naming the column and the character, and the file keeps every byte; TEXT(n) counts bytes.
TEST_F(Jet3WriteTest, TextThatTheCodePageCannotHoldFailsCleanly) {
  const std::string path = Copy("delColTestV1997.mdb");
  const std::string before = testing::ReadFile(path);
  testing::OpenJet(connection_, path);
  struct Case {
    std::string text;
    const char* error;  // a part of the error
  } cases[] = {
      {"東京", "U+6771"},
      {"price 5€ and 1Ω", "U+03A9"},
      {std::string(51, 'x'), "holds at most 50 bytes"},
      {std::string(50, 'x') + "é", "holds at most 50 bytes"},
  };
  for (const Case& c : cases) {
    try {
      connection_.ExecuteStatement("INSERT INTO Table1 (id, data) VALUES (?, ?)",
                                   {Value::Integer(9), Value::Text(c.text)});
      ADD_FAILURE() << c.text;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("Table1.data"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  connection_.Close();
  EXPECT_TRUE(testing::ReadFile(path) == before);

  // Fifty characters of code page 1252, accented ones too, are fifty bytes and fit.
  testing::OpenJet(connection_, path);
  const std::string accented = std::string(25, 'x') + "éèàùçÉÈÀÙÇéèàùçÉÈÀÙÇ€€€€€";
  connection_.ExecuteStatement("INSERT INTO Table1 (id, data) VALUES (?, ?)",
                               {Value::Integer(9), Value::Text(accented)});
  EXPECT_EQ(Rows("SELECT data FROM Table1 WHERE id = 9")[0][0], Value::Text(accented));
  connection_.Close();
  testing::CommandResult theirs =
      testing::RunCommand("MDB_JET3_CHARSET=CP1252 mdb-export " + ShellQuote(path) + " Table1");
  EXPECT_NE(theirs.out.find("9,,\"" + accented + "\","), std::string::npos) << theirs.out;
  ExpectCheckPasses(path);
}

// What no Access 97 file shows is refused before anything changes: a row whose variable
// columns would need the jump table; and so is a new table with a name code page 1252 lacks.
TEST_F(Jet3WriteTest, RefusesWhatAccess97FilesDoNotShowAndLeavesTheFile) {
  const std::string path = Copy("testIndexCodesV1997.mdb");
  const std::string before = testing::ReadFile(path);
  testing::OpenJet(connection_, path);
  struct Case {
    std::string sql;
    Values values;
    const char* error;
  } cases[] = {
      {"INSERT INTO Table12 (name, data1, data2) VALUES (?,?,?)",
       {Value::Text(std::string(200, 'a')), Value::Text(std::string(60, 'b')), Value::Integer(1)},
       "jump table"},
      {"CREATE TABLE Postal (code TEXT(7), 町域 TEXT(20))", {}, "code page 1252"},
  };
  for (const Case& c : cases) {
    try {
      connection_.ExecuteStatement(c.sql, c.values);
      ADD_FAILURE() << c.sql;
    } catch (const DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
    }
  }
  connection_.Close();
  EXPECT_TRUE(testing::ReadFile(path) == before);

  // The longest row without a jump table, 256 bytes, goes in and reads back.
  testing::OpenJet(connection_, path);
  // 1 + 4 (data2) + name + data1 + 1 (end) + 2 offsets + 1 (count) + 1 (mask) = 256.
  const std::string name = std::string(22, 'n');
  const std::string data1 = std::string(224, 'd');
  connection_.ExecuteStatement("INSERT INTO Table12 (name, data1, data2) VALUES (?,?,?)",
                               {Value::Text(name), Value::Text(data1), Value::Integer(5)});
  connection_.Close();
  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("Table12"));
  bool found = false;
  for (jet::TableScan scan(database.pager(), table); scan.Next();) {
    if (scan.row().bytes().size() != jet::kMaxRowWithoutJumps) continue;
    found = true;
    std::string scratch, text;
    jet::ReadRowValue(database.pager(), *table.FindColumn("data1"), scan.row(), scratch)
        .AppendText(text);
    EXPECT_EQ(text, data1);
  }
  EXPECT_TRUE(found);
  ExpectExportsEqual(path, "Table12");
}

// A text index in an Access 97 order whose keys the engine does not compute (Spanish 1034, or
// Japanese 1041 of a Japanese Access 97) refuses the row with the reason, the file unchanged;
// Jet 3 keys are never learned from the entries, which hold code-page text.
TEST_F(Jet3WriteTest, TextKeysWithoutARuleAreRefusedBeforeAnythingChanges) {
  for (std::uint16_t lcid : {1034, 1041}) {
    SCOPED_TRACE(lcid);
    const std::string path = Copy("testIndexCodesV1997.mdb");
    testing::RelabelTextColumns(path, "Table1", lcid);
    const std::string before = testing::ReadFile(path);
    testing::OpenJet(connection_, path);
    try {
      connection_.ExecuteStatement("INSERT INTO Table1 (name, data) VALUES (?, ?)",
                                   {Value::Text("new"), Value::Text("row")});
      ADD_FAILURE() << "inserted";
    } catch (const DatabaseError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("cannot be changed"), std::string::npos) << what;
      EXPECT_NE(what.find("Access 97's " + std::to_string(lcid)), std::string::npos) << what;
      EXPECT_NE(what.find("Nothing was changed"), std::string::npos) << what;
    }
    connection_.Close();
    EXPECT_TRUE(testing::ReadFile(path) == before);
  }
}

// Long values in Access 97's sizes: up to 31 bytes in the row, up to 2,036 in one row of a
// long-value page, longer ones in pieces of 4 + 2,032 bytes that fill their pages to the last
// byte; a short value leaves a row that would otherwise pass 256 bytes. Memo text is code-page
// bytes, one a character. (No user table of the fixtures has a memo column: MSysQueries' does.)
TEST_F(Jet3WriteTest, LongValuesTakeAccess97Sizes) {
  const std::string path = Copy("queryTestV1997.mdb");
  struct Case {
    std::size_t length;
    std::size_t name1;  // bytes of Name1 in the same row
    jet::LongValueReference::Kind kind;
  } cases[] = {
      {31, 0, jet::LongValueReference::Kind::kInline},
      {32, 0, jet::LongValueReference::Kind::kSingleRow},
      {2036, 0, jet::LongValueReference::Kind::kSingleRow},
      {2037, 0, jet::LongValueReference::Kind::kChain},
      {5000, 0, jet::LongValueReference::Kind::kChain},
      {20, 220, jet::LongValueReference::Kind::kSingleRow},
  };
  std::vector<std::string> texts;
  {
    jet::Database database(path, jet::Pager::Access::ReadWrite);
    jet::DatabaseWriter writer(database);
    const jet::CatalogObject& object = database.RequireTable("MSysQueries");
    database.pager().Begin();
    jet::TableWriter& table = writer.Table(object.DefinitionPage(), "MSysQueries");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      // `length` characters, each one byte in code page 1252.
      std::string text;
      for (std::size_t n = 0; n < cases[i].length; ++n) text += n % 3 ? "é" : "x";
      texts.push_back(text);
      const std::string order(4, static_cast<char>(i + 1));
      const std::string name1(cases[i].name1, 'n');
      std::vector<jet::FieldValue> values(table.table().columns.size());
      for (std::size_t c = 0; c < values.size(); ++c) {
        const std::string& column = table.table().columns[c].name;
        if (column == "ObjectId") values[c] = std::int64_t{77};
        if (column == "Attribute") values[c] = std::int64_t{1};
        if (column == "Order") values[c] = jet::BlobInput{order};
        if (column == "Name1" && !name1.empty()) values[c] = jet::TextInput{name1};
        if (column == "Expression") values[c] = jet::TextInput{texts.back()};
      }
      table.Insert(values);
    }
    writer.WriteCounts();
    database.pager().Commit();
  }
  jet::Database database(path);
  const jet::TableDefinition& table = database.Definition(database.RequireTable("MSysQueries"));
  const jet::ColumnDescription* expression = table.FindColumn("Expression");
  const jet::ColumnDescription* objectId = table.FindColumn("ObjectId");
  const jet::ColumnDescription* order = table.FindColumn("Order");
  ASSERT_TRUE(expression && objectId && order);
  std::size_t seen = 0;
  for (jet::TableScan scan(database.pager(), table); scan.Next();) {
    std::string scratch;
    if (jet::ReadRowValue(database.pager(), *objectId, scan.row(), scratch).integer != 77) continue;
    const std::size_t i = static_cast<std::size_t>(scan.row().Value(*order).U8(0)) - 1;
    ASSERT_LT(i, std::size(cases));
    SCOPED_TRACE(cases[i].length);
    ++seen;
    const jet::ByteView field = scan.row().Value(*expression);
    const jet::LongValueReference reference = jet::LongValueReference::DecodeFrom(field);
    EXPECT_EQ(reference.kind, cases[i].kind);
    // One byte a character: the stored length is the text's length in code page 1252.
    EXPECT_EQ(reference.length, cases[i].length);
    EXPECT_LE(scan.row().bytes().size(), jet::kMaxRowWithoutJumps);
    std::string text;
    jet::ReadRowValue(database.pager(), *expression, scan.row(), scratch).AppendText(text);
    EXPECT_EQ(text, texts[i]);
    // Every full piece of a chain is a row of 2,036 bytes alone on its page.
    for (jet::RowLocation at : jet::LongValueRows(database.pager(), database.format(), field)) {
      jet::PageRef ref = database.pager().Page(at.page);
      jet::DataPage page = jet::DataPage::DecodeFrom(
          jet::ByteView(ref->data(), ref->size(), at.page), database.format());
      const std::size_t rowLength = page.Row(at.row).size();
      if (cases[i].kind == jet::LongValueReference::Kind::kChain && rowLength > 1000) {
        EXPECT_EQ(rowLength, 2036u);
        EXPECT_EQ(page.free_space(), 0u);
      }
    }
  }
  EXPECT_EQ(seen, std::size(cases));
  EXPECT_EQ(jet::CheckDatabase(database).problems, std::vector<std::string>{});
}

}  // namespace
}  // namespace drelko::db
