// Usage maps in every form a Jet 4 file has them: inline windows that start anywhere, widen and
// move, and maps through map pages, for the database's free-page map as for a table's maps.
// Databases that other programs grew (a free-page map moved to pages 1024-1535) take rows and
// tables; a database grows past what page 1 can hold inline and every judge still reads it; a
// page that Access left out of a system table's map is a note of the check, and never reused.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "db/connection.h"
#include "jet/data_page_writer.h"
#include "jet/database.h"
#include "jet/integrity_check.h"
#include "jet/page_allocator.h"
#include "jet/pager/pager.h"
#include "jet/usage_map.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using db::Value;
using testing::RunCommand;
using testing::ShellQuote;

constexpr RowLocation kGlobalMap{kGlobalMapPage, 0};

testing::CommandResult Mdb(const std::string& args) {
  return RunCommand(ShellQuote(testing::BinDir() + "/drelko-mdb") + " " + args);
}

// The lines mdb-export prints for `table`, its header included.
std::size_t MdbExportLines(const std::string& path, const std::string& table) {
  testing::CommandResult result =
      RunCommand("mdb-export " + ShellQuote(path) + " " + ShellQuote(table));
  EXPECT_EQ(result.status, 0) << result.err;
  return static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
}

// drelko-mdb check passes (notes allowed), mdb-export prints `rows` rows of each table and
// mdb-reader reads them.
void ExpectEveryJudgeReads(const std::string& path,
                           const std::map<std::string, std::size_t>& rows) {
  testing::CommandResult check = Mdb("check " + ShellQuote(path));
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  for (const auto& [table, count] : rows) {
    EXPECT_EQ(MdbExportLines(path, table), count + 1) << table;
    EXPECT_EQ(testing::MdbReaderRows(path, table).size(), count) << table;
  }
}

// A window moved or widened keeps the bits of the pages it keeps and sets the new ones from
// `setFrom` on, whether the windows meet at a byte boundary or not.
TEST(RewindowedInlineMapTest, KeepsEveryPageItStillDescribes) {
  struct Case {
    std::uint32_t oldFirst, oldWidth, first, width;
    std::uint64_t setFrom;
  } cases[] = {
      {0, 64, 0, 128, 100},      {0, 64, 0, 128, 64},   {32, 64, 0, 160, 1000},
      {64, 64, 8, 64, 0},        {5, 64, 0, 96, 70},    {0, 64, 3, 64, 50},
      {96, 4000, 0, 4096, 4090}, {100, 32, 400, 32, 0}, {0, 32, 0, 32, 17},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> old =
        RewindowedInlineMap(NewInlineMapRecord(0, kJet4Format), c.oldFirst,
                            std::uint64_t{c.oldFirst} + c.oldWidth, ~std::uint64_t{0});
    for (std::uint32_t i = 0; i < c.oldWidth; ++i) {
      if ((i * 7 + 3) % 5 < 2) SetMapBit(old, kInlineMapHeaderLength, i, true);
    }
    std::vector<std::uint8_t> moved =
        RewindowedInlineMap(old, c.first, std::uint64_t{c.first} + c.width, c.setFrom);
    ASSERT_EQ(InlineMapFirst(moved), c.first);
    ASSERT_EQ(InlineMapEnd(moved), std::uint64_t{c.first} + c.width);
    for (std::uint64_t page = c.first; page < std::uint64_t{c.first} + c.width; ++page) {
      const bool inOld = page >= c.oldFirst && page < std::uint64_t{c.oldFirst} + c.oldWidth;
      const bool expected = inOld ? MapBit(old.data() + kInlineMapHeaderLength, page - c.oldFirst)
                                  : page >= c.setFrom;
      ASSERT_EQ(MapBit(moved.data() + kInlineMapHeaderLength, page - c.first), expected)
          << "window " << c.oldFirst << "+" << c.oldWidth << " to " << c.first << "+" << c.width
          << ", page " << page;
    }
  }
}

// Tables through the Jet storage, as the program writes them.
class JetUsageMapTest : public ::testing::Test {
 protected:
  void Open(const std::string& path) { testing::OpenJet(connection_, path); }
  void Insert(const std::string& sql, int count, const std::function<db::Values(int)>& values) {
    connection_.BeginTrans();
    for (int i = 0; i < count; ++i) connection_.ExecuteStatement(sql, values(i));
    connection_.CommitTrans();
  }

  testing::TempDir dir_;
  db::Connection connection_;
};

// grown-map.mdb: 12,000 rows whose free-page map another program moved to pages 1024-1535.
TEST_F(JetUsageMapTest, AMovedFreePageMapTakesRowsAndTables) {
  std::string path = testing::WritableSharedFixtureCopy(dir_.path(), "other-writer/grown-map.mdb");
  const std::string note(200, 'n');
  Open(path);
  // The first rows' pages go back, below the window: it widens down to them.
  connection_.ExecuteStatement("DELETE FROM Filler WHERE ID < 600");
  // About 18 rows a page: they take the pages given back, then the file grows past page 1535,
  // the window's end.
  Insert("INSERT INTO Filler (ID, [Note]) VALUES (?, ?)", 11000, [&](int i) {
    return db::Values{Value::Integer(100000 + i), Value::Text(note)};
  });
  connection_.ExecuteStatement("CREATE TABLE Later (ID LONG, Word TEXT(20))");
  Insert("INSERT INTO Later (ID, Word) VALUES (?, ?)", 500, [](int i) {
    return db::Values{Value::Integer(i), Value::Text("語" + std::to_string(i))};
  });
  connection_.Close();

  {
    Database database(path);
    EXPECT_GT(database.pager().page_count(), 1536u);
    UsageMap free = UsageMap::DecodeFrom(database.pager(), kGlobalMap, kJet4Format);
    EXPECT_EQ(free.kind(), UsageMap::Kind::kInline);
    EXPECT_LT(free.first_page(), 64u);  // widened, not moved: page 1 has room
    EXPECT_GE(free.end_page(), database.pager().page_count());
    EXPECT_EQ(free.pages(), std::vector<std::uint32_t>{});  // every page given back is taken
    CheckReport report = CheckDatabase(database);
    EXPECT_EQ(report.problems, std::vector<std::string>{});
  }
  ExpectEveryJudgeReads(path, {{"Filler", 12000 - 600 + 11000}, {"Later", 500}});
  std::vector<std::string> later;
  for (int i = 0; i < 500; ++i)
    later.push_back("I" + std::to_string(i) + "\x1fT語" + std::to_string(i));
  std::sort(later.begin(), later.end());
  EXPECT_EQ(testing::MdbReaderRows(path, "Later"), later);
}

// The database grows past what an inline map on page 1 can describe (about 32,000 pages); a page
// given back far below the window then turns the map into the reference form, and a table whose
// pages spread over the whole file has its map turned too.
TEST_F(JetUsageMapTest, ADatabaseGrowsPastWhatPage1HoldsInline) {
  std::string path = testing::WritableFixtureCopy(dir_.path(), "empty2000.mdb");
  Open(path);
  connection_.ExecuteStatement("CREATE TABLE Big (ID LONG, Body MEMO)");
  connection_.ExecuteStatement("CREATE TABLE Spread (ID LONG, Word TEXT(200))");
  // Each body (UCS-2, 256,000 bytes) takes 63 long-value pages; between two bodies, one row of
  // Spread.
  std::string body;
  for (std::size_t i = 0; body.size() < 128000; ++i) body += static_cast<char>('a' + i % 23);
  const std::string word(200, 'w');
  int spread = 0;
  auto grow = [&](int first, int count) {
    connection_.BeginTrans();
    for (int i = first; i < first + count; ++i) {
      connection_.ExecuteStatement("INSERT INTO Big (ID, Body) VALUES (?, ?)",
                                   {Value::Integer(i), Value::Text(body)});
      connection_.ExecuteStatement("INSERT INTO Spread (ID, Word) VALUES (?, ?)",
                                   {Value::Integer(spread++), Value::Text(word)});
    }
    connection_.CommitTrans();
  };
  grow(0, 540);
  connection_.Close();
  {
    Database database(path);
    ASSERT_GT(database.pager().page_count(), 33000u);
    UsageMap free = UsageMap::DecodeFrom(database.pager(), kGlobalMap, kJet4Format);
    EXPECT_EQ(free.kind(), UsageMap::Kind::kInline);
    EXPECT_GT(free.first_page(), 0u);  // moved along when page 1 was full
  }
  // The first body's pages go back, far below the window: the map takes the reference form.
  Open(path);
  connection_.ExecuteStatement("DELETE FROM Big WHERE ID = 0");
  grow(1000, 10);
  EXPECT_EQ(testing::QueryRows(connection_, "SELECT count(*), sum(length(Body)) FROM Big")[0],
            (db::Values{Value::Integer(549), Value::Integer(549 * std::int64_t(body.size()))}));
  connection_.Close();

  Database database(path);
  UsageMap free = UsageMap::DecodeFrom(database.pager(), kGlobalMap, kJet4Format);
  EXPECT_EQ(free.kind(), UsageMap::Kind::kReference);
  const TableDefinition& table = database.Definition(database.RequireTable("Spread"));
  EXPECT_EQ(UsageMap::DecodeFrom(database.pager(), table.ownedPages, kJet4Format).kind(),
            UsageMap::Kind::kReference);
  ExpectEveryJudgeReads(path, {{"Spread", 550}});
  std::vector<std::string> spreadRows;
  for (int i = 0; i < 550; ++i) spreadRows.push_back("I" + std::to_string(i) + "\x1fT" + word);
  std::sort(spreadRows.begin(), spreadRows.end());
  EXPECT_EQ(testing::MdbReaderRows(path, "Spread"), spreadRows);
}

// A copy of a data page of `owner` (a table), appended to the file at `path`, as Access leaves
// one behind: the table's usage map leaves it out, the free-page map calls it free (as it calls
// every page past the old end), and its rows are still there. Returns its number.
std::uint32_t AppendStaleCopy(const std::string& path, const std::string& owner) {
  std::string bytes = testing::ReadFile(path);
  std::uint32_t original = 0;
  {
    Database database(path);
    const TableDefinition& table = database.Definition(database.RequireTable(owner));
    original = UsageMap::DecodeFrom(database.pager(), table.ownedPages, kJet4Format).pages().at(0);
  }
  auto stale = static_cast<std::uint32_t>(bytes.size() / kJet4Format.pageSize);
  bytes += bytes.substr(std::size_t{original} * kJet4Format.pageSize, kJet4Format.pageSize);
  testing::WriteFile(path, bytes);
  return stale;
}

std::string LeftOut(const std::string& table, std::uint32_t page) {
  return "table '" + table + "': data page " + std::to_string(page) +
         " names the table as its owner but its usage map leaves it out";
}

std::string PageBytes(const std::string& path, std::uint32_t page) {
  return testing::ReadFile(path).substr(std::size_t{page} * kJet4Format.pageSize,
                                        kJet4Format.pageSize);
}

// A system table's page left out of its map is a note, which leaves the exit status alone; a user
// table's is a problem, as its rows are lost to every reader.
TEST_F(JetUsageMapTest, APageLeftOutOfASystemTablesMapIsANote) {
  struct Case {
    const char* table;
    bool note;
  } cases[] = {{"MSysObjects", true}, {"Table", false}};
  for (const Case& c : cases) {
    std::string path = testing::WritableFixtureCopy(dir_.path(), "delTestV2000.mdb");
    std::uint32_t stale = AppendStaleCopy(path, c.table);
    const std::vector<std::string> expected{LeftOut(c.table, stale)};
    {
      Database database(path);
      CheckReport report = CheckDatabase(database);
      EXPECT_EQ(report.notes, c.note ? expected : std::vector<std::string>{}) << c.table;
      EXPECT_EQ(report.problems, c.note ? std::vector<std::string>{} : expected) << c.table;
    }
    testing::CommandResult check = Mdb("check " + ShellQuote(path));
    EXPECT_EQ(check.status, c.note ? 0 : 1) << check.out;
    EXPECT_NE(check.out.find((c.note ? "note: " : "") + expected[0] + "\n"), std::string::npos)
        << check.out;
    if (c.note) {
      EXPECT_NE(check.out.find(" pages in use, 1 note\n"), std::string::npos) << check.out;
    }
  }
}

// The writer never takes such a page for new rows, and loses none of the rows on it.
TEST_F(JetUsageMapTest, AStalePageOfASystemTableIsNeverReused) {
  std::string path = testing::WritableFixtureCopy(dir_.path(), "delTestV2000.mdb");
  std::uint32_t stale = AppendStaleCopy(path, "MSysObjects");
  const std::string before = PageBytes(path, stale);
  Open(path);
  Insert("INSERT INTO [Table] (a, b) VALUES (?, ?)", 600, [](int i) {
    return db::Values{Value::Text("row " + std::to_string(i)), Value::Text(std::string(40, 'x'))};
  });
  connection_.Close();
  EXPECT_EQ(PageBytes(path, stale), before);
  {
    Database database(path);
    EXPECT_GT(database.pager().page_count(), stale + 5);
    CheckReport report = CheckDatabase(database);
    EXPECT_EQ(report.problems, std::vector<std::string>{});
    EXPECT_EQ(report.notes, std::vector<std::string>{LeftOut("MSysObjects", stale)});
  }
  ExpectEveryJudgeReads(path, {{"Table", 602}});
}

// composite-index-ja.mdb, made by a Japanese Access: MSysNavPaneObjectIDs' page 84 is out of its
// map and marked free. The check notes it; rows go in around it. (Its text keys are in the
// Japanese sort order: only the map findings are asserted, and the rows written need no text
// key, all their indexed columns being null.)
TEST_F(JetUsageMapTest, AJapaneseAccessFileKeepsItsStrayPage) {
  std::string path =
      testing::WritableSharedFixtureCopy(dir_.path(), "access/japanese/composite-index-ja.mdb");
  constexpr std::uint32_t kStray = 84;
  auto mapFindings = [](const std::vector<std::string>& lines) {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (line.find("usage map") != std::string::npos ||
          line.find("free-page map") != std::string::npos) {
        found.push_back(line);
      }
    }
    return found;
  };
  const std::vector<std::string> expected{LeftOut("MSysNavPaneObjectIDs", kStray)};
  {
    Database database(path);
    CheckReport report = CheckDatabase(database);
    EXPECT_EQ(report.notes, expected);
    EXPECT_EQ(mapFindings(report.problems), std::vector<std::string>{});
  }
  const std::string before = PageBytes(path, kStray);
  Open(path);
  // Eight free pages lie below page 84: the new table's rows take more.
  connection_.ExecuteStatement("CREATE TABLE Bidata (a LONG, b LONG, c LONG)");
  Insert("INSERT INTO Bidata (a, b, c) VALUES (?, ?, ?)", 3000, [](int i) {
    return db::Values{Value::Integer(i), Value::Integer(2 * i), Value::Integer(3 * i)};
  });
  connection_.Close();
  EXPECT_EQ(PageBytes(path, kStray), before);
  {
    Database database(path);
    // Every other page marked free was taken before the file grew.
    EXPECT_GT(database.pager().page_count(), 98u);
    EXPECT_EQ(UsageMap::DecodeFrom(database.pager(), kGlobalMap, kJet4Format).pages(),
              std::vector<std::uint32_t>{kStray});
    CheckReport report = CheckDatabase(database);
    EXPECT_EQ(report.notes, expected);
    EXPECT_EQ(mapFindings(report.problems), std::vector<std::string>{});
  }
  EXPECT_EQ(testing::MdbReaderRows(path, "Bidata").size(), 3000u);
  EXPECT_EQ(MdbExportLines(path, "Bidata"), 3001u);
}

}  // namespace
}  // namespace drelko::jet
