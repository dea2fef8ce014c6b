// The terminal program: usage, checks, outcomes and exit codes, Ctrl-C as a cancel; Japan Post's
// zip archive as the data file; a new database that only a commit puts in place, a data file that
// must be a regular file, and an outcome line that does not arrive.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "db/storage.h"
#include "tests/test_support.h"
#include "tests/zip_fixture.h"

extern char** environ;

namespace drelko {
namespace {

using testing::Listing;
using testing::RunCommand;
using testing::ShellQuote;
using testing::TempDir;

std::string Program() {
  return testing::BinDir() + "/drelko-convert";
}
std::string Sample() {
  return testing::SourceDir() + "/data/sample/KEN_SAMPLE.CSV";
}

testing::CommandResult Convert(const std::string& args) {
  return RunCommand(ShellQuote(Program()) + " " + args);
}

std::string Count(const std::string& db, const std::string& table) {
  std::string n;
  db::OpenStorage(db, db::Access::ReadOnly)
      ->Query("SELECT count(*) FROM " + table, {},
              [&](const std::vector<std::string>&, const db::Values& row) {
                n = std::to_string(row[0].integer());
              });
  return n;
}

// Every row of `table` in the storage's order.
std::vector<db::Values> Rows(const std::string& db, const std::string& table) {
  std::vector<db::Values> rows;
  db::OpenStorage(db, db::Access::ReadOnly)
      ->Query("SELECT * FROM " + table, {},
              [&](const std::vector<std::string>&, const db::Values& row) { rows.push_back(row); });
  return rows;
}

// Starts the program with `args`, its output and errors into the files `out` and `err`; the
// process id, or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT, 0644);
  std::string program = Program();
  std::vector<char*> argv{program.data()};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

TEST(DrelkoConvert, UsageHelpAndVersion) {
  auto help = Convert("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: drelko-convert [--new] [--quiet] DATABASE DATAFILE"),
            std::string::npos);
  EXPECT_NE(help.out.find("zip archive that Japan Post publishes (ken_all.zip)"),
            std::string::npos);
  auto shortHelp = Convert("-h");
  EXPECT_EQ(shortHelp.status, 0);
  EXPECT_EQ(shortHelp.out, help.out);
  for (const char* option : {"--version", "-V"}) {
    auto version = Convert(option);
    EXPECT_EQ(version.status, 0) << option;
    // GNU's form, which scripts read: the first line names the program, the package, the version.
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "drelko-convert (Drelko) 1.0.0.0")
        << option;
  }
  for (const char* args : {"", "only-one.mdb", "a.mdb b.csv c", "--bogus a.mdb b.csv"}) {
    auto r = Convert(args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_NE(r.err.find("Try 'drelko-convert --help'"), std::string::npos) << args;
  }
}

TEST(DrelkoConvert, ChecksShowTheDesktopProgramsWarnings) {
  TempDir dir;
  db::CreateDatabase(dir.File("ok.sqlite"));
  std::rename(dir.File("ok.sqlite").c_str(), dir.File("ok.mdb").c_str());
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"'  ' " + ShellQuote(Sample()), "警告: 郵便番号DB を入力して下さい."},
      {ShellQuote(dir.File("ok.mdb.bak")) + " " + ShellQuote(Sample()),
       "警告: 拡張子 MDB のファイルを指定して下さい."},
      {ShellQuote(dir.File("absent.mdb")) + " " + ShellQuote(Sample()),
       "警告: 入力された 郵便番号DB は存在していません.\n郵便番号DB を再度入力して下さい."},
      {ShellQuote(dir.File("ok.mdb")) + " " + ShellQuote(dir.File("absent.csv")),
       "警告: 入力された 郵便番号ﾃﾞｰﾀ は存在していません.\n郵便番号ﾃﾞｰﾀ を再度入力して下さい."},
      {ShellQuote(dir.File("ok.mdb")) + " " + ShellQuote(dir.File("absent.zip")),
       "警告: 入力された 郵便番号ﾃﾞｰﾀ は存在していません.\n郵便番号ﾃﾞｰﾀ を再度入力して下さい."},
      {ShellQuote(dir.File("ok.mdb")) + " " + ShellQuote(dir.File("ok.mdb")),
       "警告: 拡張子 CSV のファイルを指定して下さい."},
      {ShellQuote(dir.File("ok.mdb")) + " " + ShellQuote(dir.File("ken_all.zip.bak")),
       "警告: 拡張子 CSV のファイルを指定して下さい."},
  };
  for (const Case& c : cases) {
    auto r = Convert(c.args);
    EXPECT_EQ(r.status, 1) << c.args;
    EXPECT_EQ(r.err, std::string(c.message) + "\n") << c.args;
    EXPECT_EQ(r.out, "");
  }
}

TEST(DrelkoConvert, NewDatabaseFromTheSampleAndTheOutcomes) {
  TempDir dir;
  std::string db = dir.File("new.sqlite");
  auto r = Convert("--new " + ShellQuote(" " + db + " ") + " " + ShellQuote(Sample()));
  EXPECT_EQ(r.status, 0) << r.err;
  // The outcome counts the lines read; the line under it, the rows each table holds now.
  EXPECT_EQ(r.out,
            "郵便番号データ 4109 件をコンバートしました.\n"
            "rows now: 郵便番号 4028, 都道府県 2, 市区町村 39\n");
  EXPECT_EQ(r.err, "") << "no progress bar when stderr is not a terminal";
  EXPECT_EQ(Count(db, "郵便番号"), "4028");
  EXPECT_EQ(Count(db, "都道府県"), "2");
  EXPECT_EQ(Count(db, "市区町村"), "39");

  // A second run, into the existing database, empties the tables first.
  r = Convert("--quiet " + ShellQuote(db) + " " + ShellQuote(Sample()));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Count(db, "郵便番号"), "4028");

  testing::WriteFile(dir.File("bad.csv"), "01101,1,2\r\n01102,1,2\r\n");
  r = Convert("--new " + ShellQuote(db) + " " + ShellQuote(dir.File("bad.csv")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "エラー: 重大なエラーが発生しました. 処理を中断します.\n"
            "drelko-convert: line 1 of the data file: too few fields (List index out of bounds "
            "(14))\n");
  EXPECT_EQ(Count(db, "郵便番号"), "4028");

  testing::WriteFile(dir.File("text.sqlite"), "no database");
  r = Convert("--new " + ShellQuote(dir.File("text.sqlite")) + " " + ShellQuote(Sample()));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "警告: 郵便番号DB が使用できません.\n郵便番号DB を再度入力して下さい.\n"
            "drelko-convert: '" +
                dir.File("text.sqlite") + "' is not a database that this program can open.\n");

  r = Convert("--new " + ShellQuote(dir.File("x.txt")) + " " + ShellQuote(Sample()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot tell which kind of database"), std::string::npos);
  struct stat st;
  EXPECT_NE(::stat(dir.File("x.txt").c_str(), &st), 0) << "nothing is created for a failure";
}

// The sample packed as Japan Post packs the real file, then converted from the archive and from
// the plain file into each kind of database: the same lines, the same rows in the same order
// (an .mdb's catalog holds its tables' creation times, so its bytes are compared for SQLite
// only); nothing extracted.
TEST(DrelkoConvert, ZipArchiveGivesTheDatabaseThePlainFileGives) {
  TempDir dir;
  ::mkdir(dir.File("tmp").c_str(), 0755);
  std::string archive = dir.File("KEN_ALL.ZIP");
  testing::WriteZip(archive, {{"KEN_ALL.CSV", testing::ReadFile(Sample())}});
  for (std::string ext : {".sqlite", ".mdb"}) {
    std::string viaZip = dir.File("zip" + ext);
    std::string viaFile = dir.File("csv" + ext);
    auto fromZip =
        RunCommand("TMPDIR=" + ShellQuote(dir.File("tmp")) + " " + ShellQuote(Program()) +
                   " --new " + ShellQuote(viaZip) + " " + ShellQuote(archive));
    auto fromFile = Convert("--new " + ShellQuote(viaFile) + " " + ShellQuote(Sample()));
    EXPECT_EQ(fromZip.status, 0) << fromZip.err;
    EXPECT_EQ(fromZip.err, "");
    EXPECT_EQ(fromZip.out,
              "郵便番号データ 4109 件をコンバートしました.\n"
              "rows now: 郵便番号 4028, 都道府県 2, 市区町村 39\n");
    EXPECT_EQ(fromFile.out, fromZip.out);
    if (ext == ".sqlite") {
      EXPECT_EQ(testing::ReadFile(viaZip), testing::ReadFile(viaFile));
    }
    for (const char* table : {"郵便番号", "都道府県", "市区町村"}) {
      EXPECT_EQ(Rows(viaZip, table), Rows(viaFile, table)) << ext << " " << table;
    }
    EXPECT_EQ(Rows(viaZip, "市区町村").size(), 39u) << ext;
  }
  EXPECT_EQ(Listing(dir.path()), (std::vector<std::string>{"KEN_ALL.ZIP", "csv.mdb", "csv.sqlite",
                                                           "tmp", "zip.mdb", "zip.sqlite"}));
  EXPECT_TRUE(Listing(dir.File("tmp")).empty());
}

// An archive that cannot give its data file whole is told before any database is opened or
// created: a new database is not made, an existing one keeps its bytes, nothing is left beside.
TEST(DrelkoConvert, BadZipArchivesAreToldAndWriteNothing) {
  TempDir dir;
  std::string data = testing::ReadFile(Sample());
  testing::WriteFile(dir.File("KEN_ALL.CSV"), data);
  std::string damaged = testing::ZipBytes({{"KEN_ALL.CSV", data}}, testing::ZipMethod::kStored);
  damaged[testing::FirstDataOffset(damaged) + data.size() / 2] ^= 1;
  // Traditional PKWARE encryption, the kind most zip programs use with a password.
  std::string zip = "cd " + ShellQuote(dir.path()) + " && zip -q -P secret locked.zip KEN_ALL.CSV";
  ASSERT_EQ(RunCommand(zip).status, 0);

  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"none.zip", testing::ZipBytes({{"readme.txt", data}}), "the zip archive holds no .CSV file"},
      {"two.zip", testing::ZipBytes({{"KEN_ALL.CSV", data}, {"KEN_SAMPLE.CSV", data}}),
       "the zip archive holds more than one .CSV file: KEN_ALL.CSV, KEN_SAMPLE.CSV"},
      {"locked.zip", testing::ReadFile(dir.File("locked.zip")),
       "KEN_ALL.CSV in the zip archive is encrypted"},
      {"damaged.zip", damaged, "KEN_ALL.CSV in the zip archive is damaged: CRC error"},
      {"text.zip", data, "the zip archive cannot be read: Not a zip archive"},
  };
  std::string existing = dir.File("existing.mdb");
  ASSERT_EQ(Convert("--new " + ShellQuote(existing) + " " + ShellQuote(Sample())).status, 0);
  std::string before = testing::ReadFile(existing);
  for (const Case& c : cases) {
    std::string path = dir.File(c.name);
    testing::WriteFile(path, c.bytes);
    std::vector<std::string> names = Listing(dir.path());
    for (const std::string& db : {dir.File("new.sqlite"), dir.File("new.mdb"), existing}) {
      auto r = Convert("--new " + ShellQuote(db) + " " + ShellQuote(path));
      EXPECT_EQ(r.status, 1) << c.name << " " << db;
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "drelko-convert: " + path + ": " + c.message + "\n") << db;
      EXPECT_EQ(Listing(dir.path()), names) << c.name << " " << db;
    }
    EXPECT_EQ(testing::ReadFile(existing), before) << c.name;
  }
}

// --new builds the database aside and gives it its name only when the run commits: every other
// outcome leaves the folder as it was, and a database that was there stays byte for byte.
TEST(DrelkoConvert, NewDatabaseTakesItsNameOnlyWhenTheRunCommits) {
  TempDir data;
  testing::WriteFile(data.File("bad.csv"), "01101,1,2\r\n01102,1,2\r\n");
  struct Case {
    const char* database;
    std::string dataFile;
    bool existing;  // the database is there before the run
    int status;
  } cases[] = {
      {"x.mdb", data.File("absent.csv"), false, 1},
      {"x.sqlite", data.File("absent.csv"), false, 1},
      {"x.mdb", data.File("bad.csv"), false, 1},
      {"x.sqlite", data.File("bad.csv"), false, 1},
      {"x.mdb", data.File("bad.csv"), true, 1},
      {"x.mdb", Sample(), false, 0},
      {"x.sqlite", Sample(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.database) + " " + c.dataFile + (c.existing ? " existing" : ""));
    TempDir dir;
    std::string db = dir.File(c.database);
    std::string before;
    if (c.existing) {
      db::CreateDatabase(db);
      before = testing::ReadFile(db);
    }
    auto r = Convert("--new " + ShellQuote(db) + " " + ShellQuote(c.dataFile));
    EXPECT_EQ(r.status, c.status) << r.err;
    bool there = c.existing || c.status == 0;
    EXPECT_EQ(Listing(dir.path()),
              there ? std::vector<std::string>{c.database} : std::vector<std::string>{});
    if (c.existing) {
      EXPECT_TRUE(testing::ReadFile(db) == before);
    }
    if (c.status == 0) {
      EXPECT_EQ(Count(db, "郵便番号"), "4028");
    }
  }
}

// Ctrl-C, `kill` or a closed terminal during the run into a new database: the run rolls back
// and the folder is left empty.
TEST(DrelkoConvert, InterruptedNewDatabaseLeavesNothing) {
  std::string data = testing::SharedDir() + "/data/KEN_ALL.CSV";
  struct Case {
    const char* name;
    int signal;
  } cases[] = {{"x.mdb", SIGINT}, {"x.sqlite", SIGINT}, {"x.mdb", SIGTERM}, {"x.mdb", SIGHUP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + strsignal(c.signal));
    TempDir out;
    TempDir dir;
    pid_t pid = Spawn({"--new", dir.File(c.name), data}, out.File("out"), out.File("err"));
    ASSERT_GT(pid, 0);
    // The temporary database appears once the signals are caught; the run is under way.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Listing(dir.path()).empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, c.signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130) << testing::ReadFile(out.File("err"));
    EXPECT_EQ(testing::ReadFile(out.File("out")), "コンバート処理を中断しました.\n");
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
  }
}

// A FIFO as the data file would be read twice and wait for a writer while the database is
// held: it is refused at its open, and the new database is not left behind. `timeout` ends a
// run that would hang, which then fails here with its status 124.
TEST(DrelkoConvert, DataFileThatIsNoRegularFileIsRefused) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo.csv").c_str(), 0644), 0);
  auto r = RunCommand("timeout 20 " + ShellQuote(Program()) + " --new " +
                      ShellQuote(dir.File("x.mdb")) + " " + ShellQuote(dir.File("fifo.csv")));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "エラー: ファイルへのアクセスが拒否されました.\n");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"fifo.csv"});
}

// The outcome line that cannot be written is told on stderr; the commit stands and so does its
// exit status.
TEST(DrelkoConvert, OutcomeLineThatDoesNotArriveIsReported) {
  TempDir dir;
  std::string db = dir.File("full.sqlite");
  auto r = Convert("--new " + ShellQuote(db) + " " + ShellQuote(Sample()) + " >/dev/full");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "drelko-convert: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(Count(db, "郵便番号"), "4028");
}

// An Access 97 database is used, but a table cannot be created in it yet: the run stops at the
// CREATE TABLE with the reason, and the file stays as it was.
TEST(DrelkoConvert, Access97DatabaseWithoutTheTableIsLeftAsItWas) {
  TempDir dir;
  const std::string bytes =
      testing::ReadFile(testing::SharedDir() + "/fixtures/access/v1997/testV1997.mdb");
  const std::string path = dir.File("v97.mdb");
  testing::WriteFile(path, bytes);
  auto r = Convert("--quiet " + ShellQuote(path) + " " + ShellQuote(Sample()));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("creating tables in an Access 97 (Jet 3) database is not supported yet"),
            std::string::npos)
      << r.err;
  EXPECT_TRUE(testing::ReadFile(path) == bytes);
}

// Under the warning that the database cannot be used, the cause; the file stays as it was.
TEST(DrelkoConvert, SaysWhyADatabaseCannotBeUsed) {
  TempDir dir;
  const std::string access2000 =
      testing::ReadFile(testing::SharedDir() + "/fixtures/access/v2000/testV2000.mdb");
  struct Case {
    const char* name;
    std::string bytes;
    const char* cause;  // a part of the line under the warning
    bool readOnly = false;
  } cases[] = {
      {"text.mdb", "hello", "is not a database that this program can open"},
      {"cut.mdb", access2000.substr(0, 5000), "lies outside the file"},
      {"read-only.mdb", access2000, "read-only.mdb' for writing", true},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    testing::WriteFile(path, c.bytes);
    if (c.readOnly) ::chmod(path.c_str(), 0444);
    auto r = Convert("--quiet " + ShellQuote(path) + " " + ShellQuote(Sample()));
    EXPECT_EQ(r.status, 1) << c.name;
    const std::string warning =
        "警告: 郵便番号DB が使用できません.\n郵便番号DB を再度入力して下さい.\ndrelko-convert: ";
    EXPECT_EQ(r.err.substr(0, warning.size()), warning) << c.name;
    EXPECT_NE(r.err.find(c.cause, warning.size()), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(testing::ReadFile(path), c.bytes) << c.name;
  }
}

// On a terminal the run draws a progress bar on stderr; --quiet draws none.
TEST(DrelkoConvert, ProgressBarOnlyOnATerminal) {
  TempDir dir;
  for (bool quiet : {false, true}) {
    std::string db = dir.File(quiet ? "quiet.sqlite" : "bar.sqlite");
    std::string command = ShellQuote(Program()) + (quiet ? " --quiet" : "") + " --new " +
                          ShellQuote(db) + " " + ShellQuote(Sample());
    // script(1) gives the program a terminal; its stdout carries what the terminal showed.
    auto r = RunCommand("script -qec " + ShellQuote(command) + " /dev/null");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    bool bar = r.out.find("4109 / 4109 100%") != std::string::npos &&
               r.out.find("lines/s") != std::string::npos;
    EXPECT_EQ(bar, !quiet) << r.out;
    EXPECT_NE(r.out.find("郵便番号データ 4109 件をコンバートしました."), std::string::npos);
  }
}

// Ctrl-C while the lines are converted: the run rolls back and says so.
TEST(DrelkoConvert, InterruptCancelsAndRollsBack) {
  TempDir dir;
  std::string db = dir.File("real.sqlite");
  db::CreateDatabase(db);
  std::string data = testing::SharedDir() + "/data/KEN_ALL.CSV";
  pid_t pid = Spawn({db, data}, dir.File("out"), dir.File("err"));
  ASSERT_GT(pid, 0);
  // SQLite's journal appears with the transaction's first change: the run is converting.
  struct stat st;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (::stat((db + "-journal").c_str(), &st) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(testing::ReadFile(dir.File("out")), "コンバート処理を中断しました.\n");
  std::vector<std::string> tables;
  db::OpenStorage(db, db::Access::ReadOnly)
      ->Query("SELECT name FROM sqlite_schema", {},
              [&](const std::vector<std::string>&, const db::Values& row) {
                tables.push_back(row[0].text());
              });
  EXPECT_TRUE(tables.empty());
}

}  // namespace
}  // namespace drelko
