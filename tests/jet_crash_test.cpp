// Crash and full-disk tests of the Jet engine's commits, at the level of a whole database. A
// table with indexes and a memo column, made and filled by the engine in an Access-made empty
// database, receives one transaction of rows that changes a few hundred pages. A child process
// runs that commit and is killed with SIGKILL at one change of the database or its journal after
// another; after each kill the database opens, passes the integrity check, and holds exactly the
// bytes it had before the commit or those after it. The same commit into a file system that
// fills up fails with the system's reason and leaves the file as it was, and the database goes on
// to commit once there is room. Both in an Access 2000 database and in an Access 97 one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/integrity_check.h"
#include "jet/jet_error.h"
#include "jet/pager/journal.h"
#include "jet/table_creator.h"
#include "jet/table_scan.h"
#include "tests/file_io_shims.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using drelko::testing::FullDiskIo;
using drelko::testing::KillingIo;
using drelko::testing::ModeName;
using drelko::testing::NoSyncIo;
using drelko::testing::ReadFile;
using drelko::testing::RestoreFile;
using drelko::testing::TempDir;

constexpr char kTable[] = "Crash";
// Rows the table holds before the commit, rows the commit adds (it deletes every third of the
// others), and rows it holds after.
constexpr int kRowsBefore = 300;
constexpr int kRowsAdded = 300;
constexpr int kRowsAfter = kRowsBefore - (kRowsBefore + 2) / 3 + kRowsAdded;
// Memo lengths in characters, taken in turn: inline in the row, in one long-value row, and
// chained over several long-value pages (a Jet 4 page holds 4076 bytes of long value, 2038
// characters; a Jet 3 page 2032 bytes, as many characters).
constexpr std::size_t kMemoLengths[] = {10, 900, 5000, 0, 1800};
// The changed pages the pager keeps in memory while the rows go in; the rest go to its scratch
// file, so that the commit reads some of its pages back from there.
constexpr std::size_t kChangePages = 64;

// The database the table goes into: an Access-made one of each format, and what the names hold
// beside ASCII (characters of the database's code page, in an Access 97 file).
// The commit makes more than `fileWrites` writes to the file; fewer in the Access 97 one, whose
// text takes a byte a character.
struct Fixture {
  const char* label;
  const char* relative;  // under the shared fixtures folder
  const char* nameSuffix;
  std::ptrdiff_t fileWrites;
};
const Fixture kFixtures[] = {
    {"Access2000", "access/v2000/empty2000.mdb", " 名前", 200},
    {"Access97", "access/v1997/delTestV1997.mdb", " Größe", 150},
};
// A commit of this size makes about 300 changes of the file and 120 of its journal. Which of
// them a mode's kills come at: every journalStep-th change of the journal and of a folder,
// every fileStep-th change of the file, and always the first and last kKillsAtEachEnd of each.
// A kill costs about 40 ms, and seven times as much under AddressSanitizer; the steps keep the
// three modes together near half a minute, and under two minutes under the sanitizer,
// where a kill (SIGKILL before the change) still comes at every change of the journal.
struct Coverage {
  std::size_t journalStep;
  std::size_t fileStep;
};
constexpr std::size_t kKillsAtEachEnd = 12;
#if defined(__SANITIZE_ADDRESS__)
constexpr Coverage kEveryKill = {1, 7};
constexpr Coverage kEveryTearOrPowerCut = {5, 20};
#else
constexpr Coverage kEveryKill = {1, 1};
constexpr Coverage kEveryTearOrPowerCut = {1, 7};
#endif

// Id (the primary key), a text column with an index of its own, and a memo.
NewTable CrashTable() {
  NewTable table;
  table.name = kTable;
  table.columns = {
      {"Id", ColumnType::kLong}, {"Name", ColumnType::kText, 60}, {"Notes", ColumnType::kMemo}};
  table.indexes = {{"PrimaryKey", {"Id"}, true, true}, {"Name", {"Name"}}};
  return table;
}

std::string Memo(int id) {
  std::size_t length = kMemoLengths[static_cast<std::size_t>(id) % std::size(kMemoLengths)];
  std::string text;
  for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('a' + (i + id) % 26);
  return text;
}

// Adds rows `first`.. `first + count - 1`; names come in an order other than the ids', so that
// the name index takes entries all over its pages.
void AddRows(Database& database, DatabaseWriter& writer, const Fixture& fixture, int first,
             int count) {
  TableWriter& table = writer.Table(database.RequireTable(kTable).DefinitionPage(), kTable);
  for (int id = first; id < first + count; ++id) {
    std::string name = "name " + std::to_string((id * 7919) % 1000) + fixture.nameSuffix;
    std::string memo = Memo(id);
    FieldValue values[] = {std::int64_t{id}, TextInput{name}, TextInput{memo}};
    table.Insert(values);
  }
}

// Makes a copy of the fixture in `folder` with the table and its first rows.
std::string MakeDatabase(const std::string& folder, const Fixture& fixture) {
  std::string path = testing::WritableSharedFixtureCopy(folder, fixture.relative);
  Database database(path, Pager::Access::ReadWrite);
  DatabaseWriter writer(database);
  database.pager().Begin();
  CreateTable(database, writer, CrashTable(), JetNow());
  AddRows(database, writer, fixture, 0, kRowsBefore);
  writer.WriteCounts();
  database.pager().Commit();
  return path;
}

// Deletes every third row the table holds (their memos, index entries and emptied pages go
// back), so that the commit rewrites pages all over the file as well as adding new ones.
void DeleteEveryThirdRow(Database& database, DatabaseWriter& writer) {
  const CatalogObject& object = database.RequireTable(kTable);
  std::vector<RowLocation> homes;
  int n = 0;
  for (TableScan scan(database.pager(), database.Definition(object)); scan.Next();) {
    if (n++ % 3 == 0) homes.push_back(scan.home());
  }
  TableWriter& table = writer.Table(object.DefinitionPage(), kTable);
  for (RowLocation home : homes) table.Delete(home);
}

// The transaction under test, up to its commit.
void ChangeTheRows(Database& database, DatabaseWriter& writer, const Fixture& fixture) {
  database.pager().Begin();
  DeleteEveryThirdRow(database, writer);
  AddRows(database, writer, fixture, kRowsBefore, kRowsAdded);
  writer.WriteCounts();
}

void CommitTheRows(const std::string& path, const Fixture& fixture,
                   const std::shared_ptr<KillingIo>& io) {
  PagerOptions options;
  options.io = io;
  options.changeMemoryLimit = kChangePages * Database(path).format().pageSize;
  Database database(path, Pager::Access::ReadWrite, options);
  DatabaseWriter writer(database);
  ChangeTheRows(database, writer, fixture);
  io->Arm();
  database.pager().Commit();
}

// Runs the commit in this (child) process; ends it with status 0 when the commit completed.
[[noreturn]] void CommitInChild(const std::string& path, const Fixture& fixture,
                                KillingIo::Mode mode, std::size_t killAt) {
  int status = 0;
  try {
    CommitTheRows(path, fixture, std::make_shared<KillingIo>(mode, killAt));
  } catch (...) {
    status = 3;
  }
  ::_exit(status);
}

// Opens the database as the next program would (readers undo an unfinished commit as writers
// do) and checks it; returns the check's report.
CheckReport OpenAndCheck(const std::string& path, Pager::Access access) {
  PagerOptions options;
  options.io = std::make_shared<NoSyncIo>();
  Database database(path, access, options);
  return CheckDatabase(database);
}

std::uint32_t RowCount(const std::string& path) {
  Database database(path);
  return database.Definition(database.RequireTable(kTable)).rowCount;
}

// Every step-th of `changes` and the first and last kKillsAtEachEnd.
void AddSpread(const std::vector<std::size_t>& changes, std::size_t step,
               std::vector<std::size_t>& points) {
  for (std::size_t i = 0; i < changes.size(); ++i) {
    bool nearAnEnd = i < kKillsAtEachEnd || i + kKillsAtEachEnd >= changes.size();
    if (nearAnEnd || i % step == 0) points.push_back(changes[i]);
  }
}

// The kills to make, by the number of the change they come at, as `coverage` has them, and
// changed.size(), where the commit is let through.
std::vector<std::size_t> KillPoints(const std::vector<std::string>& changed,
                                    const std::string& database, Coverage coverage) {
  std::vector<std::size_t> ofFile;
  std::vector<std::size_t> ofJournal;
  for (std::size_t k = 0; k < changed.size(); ++k) {
    (changed[k] == database ? ofFile : ofJournal).push_back(k);
  }
  std::vector<std::size_t> points;
  AddSpread(ofFile, coverage.fileStep, points);
  AddSpread(ofJournal, coverage.journalStep, points);
  points.push_back(changed.size());
  std::sort(points.begin(), points.end());
  return points;
}

// Notes the largest size the journal reached, as it is removed at the end of a commit.
class JournalSizeIo : public NoSyncIo {
 public:
  int Unlink(const std::string& path) override {
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec) largest_ = std::max<std::uint64_t>(largest_, size);
    return NoSyncIo::Unlink(path);
  }
  std::uint64_t largest() const { return largest_; }

 private:
  std::uint64_t largest_ = 0;
};

// A fixture's database before and after the commit, and the files the commit changes in turn.
struct Images {
  std::string database;
  std::string before;
  std::string after;
  std::vector<std::string> changed;
};

// The images of each fixture, made once for all the suites' tests.
class CommitImages {
 protected:
  static void TearDownTestSuite() {
    images_.clear();
    folder_.reset();
  }

  static const Images& ImagesOf(const Fixture& fixture) {
    auto found = images_.find(fixture.label);
    if (found != images_.end()) return found->second;
    if (!folder_) folder_ = std::make_unique<TempDir>();
    const std::string folder = folder_->File(fixture.label);
    std::filesystem::create_directory(folder);
    Images images;
    images.database = MakeDatabase(folder, fixture);
    images.before = ReadFile(images.database);
    auto io = std::make_shared<KillingIo>(KillingIo::Mode::Kill);
    CommitTheRows(images.database, fixture, io);
    images.after = ReadFile(images.database);
    images.changed = io->changed_files();
    return images_.emplace(fixture.label, std::move(images)).first->second;
  }

 private:
  static inline std::unique_ptr<TempDir> folder_;
  static inline std::map<std::string, Images> images_;
};

class JetCrashTest : public CommitImages,
                     public ::testing::TestWithParam<std::tuple<const Fixture*, KillingIo::Mode>> {
 protected:
  static void TearDownTestSuite() { CommitImages::TearDownTestSuite(); }
};
class JetFullDiskTest : public CommitImages, public ::testing::TestWithParam<const Fixture*> {
 protected:
  static void TearDownTestSuite() { CommitImages::TearDownTestSuite(); }
};

// Promise 4 of the pager, for a whole database: a crash at any moment leaves the file as before
// or as after the commit; promise 5: the next opener, reader or writer, rolls the journal back.
TEST_P(JetCrashTest, EveryKillLeavesTheDatabaseAsBeforeOrAsAfterTheCommit) {
  const Fixture& fixture = *std::get<0>(GetParam());
  const KillingIo::Mode mode = std::get<1>(GetParam());
  const Images& images = ImagesOf(fixture);
  const std::string& db = images.database;
  const std::string journal = JournalPath(db);
  RestoreFile(db, images.before);
  const CheckReport before = OpenAndCheck(db, Pager::Access::ReadOnly);
  ASSERT_EQ(before.problems, std::vector<std::string>{});
  ASSERT_EQ(RowCount(db), static_cast<std::uint32_t>(kRowsBefore));
  RestoreFile(db, images.after);
  const CheckReport after = OpenAndCheck(db, Pager::Access::ReadOnly);
  ASSERT_EQ(after.problems, std::vector<std::string>{});
  ASSERT_EQ(RowCount(db), static_cast<std::uint32_t>(kRowsAfter));
  // A few hundred pages change: the journal holds the old ones, the file takes the new ones.
  const auto writesTo = [&](const std::string& file) {
    return std::count(images.changed.begin(), images.changed.end(), file);
  };
  ASSERT_GT(writesTo(db), fixture.fileWrites);
  ASSERT_GT(writesTo(journal), 50);

  std::set<std::string> stages;
  bool wentThrough = false;
  const Coverage coverage = mode == KillingIo::Mode::Kill ? kEveryKill : kEveryTearOrPowerCut;
  std::size_t kills = 0;
  for (std::size_t k : KillPoints(images.changed, db, coverage)) {
    ++kills;
    SCOPED_TRACE("kill at change " + std::to_string(k) + " of " +
                 std::to_string(images.changed.size()));
    RestoreFile(db, images.before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) CommitInChild(db, fixture, mode, k);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (k < images.changed.size()) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
      bool touched = ReadFile(db) != images.before;
      if (touched || std::filesystem::exists(journal))
        stages.insert(touched ? "database" : "journal");
    } else {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    CheckReport report =
        OpenAndCheck(db, k % 2 ? Pager::Access::ReadOnly : Pager::Access::ReadWrite);
    EXPECT_EQ(report.problems, std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(journal));
    const std::string now = ReadFile(db);
    ASSERT_TRUE(now == images.before || now == images.after) << "a mixture of before and after";
    const bool isAfter = now == images.after;
    EXPECT_EQ(report.rows, isAfter ? after.rows : before.rows);
    ASSERT_FALSE(wentThrough && !isAfter) << "back to the state before after a later kill";
    wentThrough = isAfter;
  }
  EXPECT_TRUE(wentThrough);
  RecordProperty("kills", static_cast<int>(kills - 1));
  EXPECT_EQ(stages, (std::set<std::string>{"database", "journal"}));
}

// A full disk at one moment of the commit after another: nothing of the journal fits, half of
// it, all of it but none of the file's growth, all but the last byte. Each commit fails with the
// system's reason, the file is as before, the same open database rolls back and checks clean,
// and given room it commits the same rows into exactly the file that a commit without the
// failure makes. Promise 6 of the pager: a failed commit leaves the file as before and the
// transaction open.
TEST_P(JetFullDiskTest, ACommitFailsAndChangesNothingUntilThereIsRoom) {
  const Fixture& fixture = *GetParam();
  const Images& images = ImagesOf(fixture);
  const std::string& db = images.database;
  RestoreFile(db, images.before);
  ASSERT_EQ(OpenAndCheck(db, Pager::Access::ReadOnly).problems, std::vector<std::string>{});
  // What the commit needs: its journal, measured as it is removed, and the file's growth.
  auto measuring = std::make_shared<JournalSizeIo>();
  {
    PagerOptions options;
    options.io = measuring;
    Database database(db, Pager::Access::ReadWrite, options);
    DatabaseWriter writer(database);
    ChangeTheRows(database, writer, fixture);
    database.pager().Commit();
  }
  ASSERT_EQ(ReadFile(db), images.after);
  const std::uint64_t journal = measuring->largest();
  const std::uint64_t growth = images.after.size() - images.before.size();
  ASSERT_GT(journal, 0u);
  ASSERT_GT(growth, 0u);
  const std::uint64_t needed = journal + growth;
  for (std::uint64_t free : {std::uint64_t{0}, journal / 2, journal, needed - 1}) {
    SCOPED_TRACE("free bytes: " + std::to_string(free) + " of " + std::to_string(needed));
    RestoreFile(db, images.before);
    auto io = std::make_shared<FullDiskIo>(free);
    PagerOptions options;
    options.io = io;
    {
      Database database(db, Pager::Access::ReadWrite, options);
      DatabaseWriter writer(database);
      ChangeTheRows(database, writer, fixture);
      try {
        database.pager().Commit();
        FAIL() << "the commit succeeded";
      } catch (const JetError& e) {
        EXPECT_NE(std::string(e.what()).find(ErrorText(ENOSPC)), std::string::npos) << e.what();
      }
      EXPECT_EQ(ReadFile(db), images.before);
      EXPECT_FALSE(std::filesystem::exists(JournalPath(db)));
      database.pager().Rollback();
      writer.Forget();
      database.Refresh();
      CheckReport report = CheckDatabase(database);
      EXPECT_EQ(report.problems, std::vector<std::string>{});
      EXPECT_EQ(database.Definition(database.RequireTable(kTable)).rowCount,
                static_cast<std::uint32_t>(kRowsBefore));
      io->SetFree(needed);
      ChangeTheRows(database, writer, fixture);
      database.pager().Commit();
    }
    EXPECT_EQ(ReadFile(db), images.after);
    EXPECT_EQ(OpenAndCheck(db, Pager::Access::ReadOnly).problems, std::vector<std::string>{});
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, JetCrashTest,
                         ::testing::Combine(::testing::Values(&kFixtures[0], &kFixtures[1]),
                                            ::testing::Values(KillingIo::Mode::Kill,
                                                              KillingIo::Mode::Tear,
                                                              KillingIo::Mode::PowerCut)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param)->label) +
                                  ModeName(std::get<1>(test.param));
                         });

INSTANTIATE_TEST_SUITE_P(Fixtures, JetFullDiskTest, ::testing::Values(&kFixtures[0], &kFixtures[1]),
                         [](const auto& test) { return std::string(test.param->label); });

}  // namespace
}  // namespace drelko::jet
