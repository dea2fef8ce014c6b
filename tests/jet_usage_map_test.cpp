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
#include "jet/pager.h"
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
  // About 18 rows a page: the file grows past page 1535, the window's end.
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
    UsageMap free = UsageMap::DecodeFrom(database.pager(), kGlobalMap);
    EXPECT_EQ(free.kind(), UsageMap::Kind::kInline);
    EXPECT_EQ(free.first_page(), 1024u);  // widened, not moved: page 1 has room
    EXPECT_GE(free.end_page(), database.pager().page_count());
    CheckReport report = CheckDatabase(database);
    EXPECT_EQ(report.problems, std::vector<std::string>{});
  }
  ExpectEveryJudgeReads(path, {{"Filler", 12000 + 11000}, {"Later", 500}});
}

// The database grows past what an inline map on page 1 can describe (about 32,000 pages); a page
// given back far below the window then turns the map into the reference form, and a table whose
// pages spread over the whole file has its map turned too.
TEST_F(JetUsageMapTest, ADatabaseGrowsPastWhatPage1HoldsInline) {
  std::string path = testing::WritableFixtureCopy(dir_.path(), "empty2000.mdb");
  Open(path);
  connection_.ExecuteStatement("CREATE TABLE Big (ID LONG, Body MEMO)");
  connection_.ExecuteStatement("CREATE TABLE Spread (ID LONG, Word TEXT(200))");
  // Each body takes 64 long-value pages; between two bodies, one row of Spread.
  std::string body;
  for (std::size_t i = 0; body.size() < 64 * 4000; ++i) body += static_cast<char>('a' + i % 23);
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
  grow(0, 520);
  connection_.Close();
  {
    Database database(path);
    ASSERT_GT(database.pager().page_count(), 33000u);
    UsageMap free = UsageMap::DecodeFrom(database.pager(), kGlobalMap);
    EXPECT_EQ(free.kind(), UsageMap::Kind::kInline);
    EXPECT_GT(free.first_page(), 0u);  // moved along when page 1 was full
  }
  // The first body's pages go back, far below the window: the map takes the reference form.
  Open(path);
  connection_.ExecuteStatement("DELETE FROM Big WHERE ID = 0");
  grow(1000, 10);
  EXPECT_EQ(testing::QueryRows(connection_, "SELECT count(*), sum(length(Body)) FROM Big")[0],
            (db::Values{Value::Integer(529), Value::Integer(529 * std::int64_t(body.size()))}));
  connection_.Close();

  Database database(path);
  UsageMap free = UsageMap::DecodeFrom(database.pager(), kGlobalMap);
  EXPECT_EQ(free.kind(), UsageMap::Kind::kReference);
  const TableDefinition& table = database.Definition(database.RequireTable("Spread"));
  EXPECT_EQ(UsageMap::DecodeFrom(database.pager(), table.ownedPages).kind(),
            UsageMap::Kind::kReference);
  CheckReport report = CheckDatabase(database);
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  ExpectEveryJudgeReads(path, {{"Spread", 530}});
}

}  // namespace
}  // namespace drelko::jet
