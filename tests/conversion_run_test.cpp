// The whole conversion run: its outcomes, progress, cancel and failure paths, each checked in
// the database afterwards.
#include <gtest/gtest.h>

#include "convert/conversion_run.h"
#include "db/storage.h"
#include "io/io_failure.h"
#include "tests/test_support.h"
#include "tests/zip_fixture.h"
#include "text/cp932.h"

namespace drelko::convert {
namespace {

using testing::OpenDescriptors;
using testing::PostalRecordLine;
using testing::RecordingHost;
using testing::Sjis;
using testing::TempDir;
using testing::WriteFile;

// Drives ConvertPostalData from a data file on disk to the tables it leaves. The shared state
// carries the file names and the cancel flag, the module holds the connection, and a recording
// host takes the place of the user interface. A test runs the conversion, compares what the host
// recorded, then reads the database through a separate storage, so that only committed work
// counts. Cancels and damage are injected from the host's ProcessMessages callback, which comes
// with each progress update. The host's records add up, so it is replaced before another run is
// checked.
const char kDone[] = " 件をコンバートしました.";

// Each line, the last one too, ends in CR LF. No lines give an empty file, while one empty string
// gives a blank line, which the run treats as a record without fields.
std::string DataFile(const std::vector<std::string>& utf8Lines) {
  std::string bytes;
  for (const std::string& line : utf8Lines) bytes += Sjis(line) + "\r\n";
  return bytes;
}

// The codes run from 1 without repeats, so no line can pass for the continuation of the one before
// it, and lines and rows come out equal.
std::vector<std::string> Records(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back(PostalRecordLine(i));
  return lines;
}

class ConversionRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_.MDBFileName = dir_.File("postal.sqlite");
    shared_.CSVFileName = dir_.File("KEN_ALL.CSV");
    db::CreateDatabase(shared_.MDBFileName);
    module_.SetConnectionSettings();
    // A value to recognise: ExpectCleanedUp wants it back as the last cursor set.
    host_.cursor = 5;
  }

  RunOutcome Convert(const std::vector<std::string>& lines) {
    WriteFile(shared_.CSVFileName, DataFile(lines));
    return ConvertPostalData(shared_, module_, host_);
  }

  // Runs a statement on the database as it is on disk; each row's values as text.
  std::vector<std::vector<std::string>> Select(const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    // The run's own connection could show changes that were never committed; a new read-only
    // storage shows what the file holds.
    auto storage = db::OpenStorage(shared_.MDBFileName, db::Access::ReadOnly);
    storage->Query(sql, {}, [&](const std::vector<std::string>&, const db::Values& row) {
      std::vector<std::string> texts;
      for (const db::Value& v : row) {
        // Text is copied, NULL is spelled out and the rest is read as an integer, so queries here
        // select nothing else.
        texts.push_back(v.kind() == db::Value::Kind::Text ? v.text()
                        : v.is_null()                     ? "NULL"
                                                          : std::to_string(v.integer()));
      }
      rows.push_back(texts);
    });
    return rows;
  }

  std::string Count(const std::string& table) {
    return Select("SELECT count(*) FROM " + table).at(0).at(0);
  }

  std::vector<std::string> Tables() {
    std::vector<std::string> names;
    for (auto& row : Select("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name")) {
      names.push_back(row[0]);
    }
    return names;
  }

  // Holds for every ending of a run, good or bad: the host closed once, the hourglass shown first
  // and the old cursor restored last, the connection shut.
  void ExpectCleanedUp() {
    EXPECT_EQ(host_.closed, 1);
    // Guards front and back below, which are undefined on an empty vector. ASSERT leaves only this
    // helper, and the test goes on.
    ASSERT_FALSE(host_.cursors.empty());
    EXPECT_EQ(host_.cursors.front(), crHourGlass);
    EXPECT_EQ(host_.cursors.back(), 5);
    EXPECT_FALSE(module_.ADOConnection1.Connected());
  }

  std::string OnlyMessage(MessageKind kind) {
    EXPECT_EQ(host_.messages.size(), 1u);
    // EXPECT does not stop the helper, so without this a run that showed no message would index an
    // empty vector.
    if (host_.messages.empty()) return {};
    EXPECT_EQ(host_.messages[0].kind, kind);
    return host_.messages[0].text;
  }

  // Fills the database with three tables that a run must empty.
  void WriteEarlierRun() {
    // The town name occurs in no later data, so finding it proves a rollback and missing it proves
    // that the tables were emptied.
    ASSERT_EQ(Convert({PostalRecordLine(9000001, "古い町")}), RunOutcome::Completed);
    // Drops the first run's messages, or OnlyMessage would count two; the cursor has to be set
    // again for the new host.
    host_ = RecordingHost(shared_);
    host_.cursor = 5;
  }

  TempDir dir_;
  SharedState shared_;
  db::PostalDataModule module_;
  // Built from shared_, which must therefore stay declared above it.
  RecordingHost host_{shared_};
};

TEST_F(ConversionRunTest, EmptyDataFileCreatesTablesAndCommitsNothing) {
  EXPECT_EQ(Convert({}), RunOutcome::Completed);
  // Only the opening label appears: without a record there is no update for the last one.
  EXPECT_EQ(host_.labels, std::vector<std::string>{"0 / 0"});
  EXPECT_EQ(host_.maximum, 0);
  EXPECT_EQ(OnlyMessage(MessageKind::Information), std::string("郵便番号データ 0") + kDone);
  // The order is that of the UTF-8 bytes. The tables are there for a new reader, so their creation
  // was kept although no row was written.
  EXPECT_EQ(Tables(), (std::vector<std::string>{"市区町村", "郵便番号", "都道府県"}));
  EXPECT_EQ(Count("郵便番号"), "0");
  ExpectCleanedUp();
}

TEST_F(ConversionRunTest, ProgressEveryFiftyLinesAndBeforeTheLastRecord) {
  // The label for 0 comes without a position. At 50 lines the regular update and the one for the
  // last record coincide, so 50 is shown twice; at 101 they fall on 50, 100 and 101.
  struct Case {
    int lines;
    std::vector<std::string> labels;
    std::vector<std::int32_t> positions;
  } cases[] = {
      {49, {"0 / 49", "49 / 49"}, {49}},
      {50, {"0 / 50", "50 / 50", "50 / 50"}, {50, 50}},
      {101, {"0 / 101", "50 / 101", "100 / 101", "101 / 101"}, {50, 100, 101}},
  };
  for (const Case& c : cases) {
    host_ = RecordingHost(shared_);
    EXPECT_EQ(Convert(Records(c.lines)), RunOutcome::Completed);
    EXPECT_EQ(host_.labels, c.labels);
    EXPECT_EQ(host_.positions, c.positions);
    // One ProcessMessages call goes with each position, so every update is a chance to cancel.
    EXPECT_EQ(host_.processCalls, static_cast<int>(c.positions.size()));
    EXPECT_EQ(host_.maximum, c.lines);
    EXPECT_EQ(OnlyMessage(MessageKind::Information),
              "郵便番号データ " + std::to_string(c.lines) + kDone);
    // The cases share one database; the count matches the latest run alone because each run
    // empties the tables first.
    EXPECT_EQ(Count("郵便番号"), std::to_string(c.lines));
  }
}

TEST_F(ConversionRunTest, ContinuationLinesMakeOneRowAndTheReportCountsLines) {
  // The bracket opened here is closed only in the third line, and the three share a postal code,
  // so they become one town name.
  std::string first = PostalRecordLine(660005, "協和（８８－２、");
  std::string second = PostalRecordLine(660005, "２７１－１０、");
  std::string third = PostalRecordLine(660005, "１７５２番地）");
  EXPECT_EQ(Convert({first, second, third, PostalRecordLine(660006)}), RunOutcome::Completed);
  EXPECT_EQ(OnlyMessage(MessageKind::Information), std::string("郵便番号データ 4") + kDone);
  // Keys are given to rows, not lines: the record after the three joined lines gets 2.
  EXPECT_EQ(Select("SELECT PKey, 町域名 FROM 郵便番号 ORDER BY PKey"),
            (std::vector<std::vector<std::string>>{
                {"1", "協和（８８－２、２７１－１０、１７５２番地）"}, {"2", "町"}}));
  EXPECT_EQ(Select("SELECT * FROM 都道府県"),
            (std::vector<std::vector<std::string>>{{"01", "ﾎｯｶｲﾄﾞｳ", "北海道"}}));
  EXPECT_EQ(
      Select("SELECT * FROM 市区町村"),
      (std::vector<std::vector<std::string>>{{"01101", "北海道", "ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ", "札幌市中央区"}}));
}

TEST_F(ConversionRunTest, ExistingTablesAreEmptiedAndOnlyExactNamesCount) {
  WriteEarlierRun();
  auto storage = db::OpenStorage(shared_.MDBFileName, db::Access::ReadWrite);
  // Leaves only a table whose name begins with the missing one. A run that matched prefixes would
  // take 市区町村 as present and not create it.
  storage->Execute("DROP TABLE 市区町村", {});
  storage->Execute("CREATE TABLE 市区町村2 (x INTEGER)", {});
  storage->Execute("INSERT INTO 市区町村2 VALUES (1)", {});
  // Closes this storage before the run opens the same file.
  storage.reset();
  EXPECT_EQ(Convert(Records(2)), RunOutcome::Completed);
  EXPECT_EQ(Select("SELECT count(*) FROM 郵便番号 WHERE 町域名 = '古い町'")[0][0], "0");
  EXPECT_EQ(Count("郵便番号"), "2");
  EXPECT_EQ(Count("市区町村"), "1");
  EXPECT_EQ(Count("市区町村2"), "1");
}

TEST_F(ConversionRunTest, CancelAtLineHundredRollsEverythingBack) {
  WriteEarlierRun();
  host_.onProcessMessages = [](int call, SharedState& shared) {
    if (call == 2) shared.CancelRequested = true;  // the update for line 100
  };
  // Line 100 still assembles: it completes record 99, but record 100 is never written.
  EXPECT_EQ(Convert(Records(150)), RunOutcome::Cancelled);
  EXPECT_EQ(OnlyMessage(MessageKind::Information), kCancelledMessage);
  EXPECT_EQ(host_.labels.back(), "100 / 150");
  // The run had already emptied the tables, so the single old row shows that the deletions were
  // undone too.
  EXPECT_EQ(Count("郵便番号"), "1");
  EXPECT_EQ(Select("SELECT 町域名 FROM 郵便番号")[0][0], "古い町");
  EXPECT_EQ(Count("都道府県"), "1");
  ExpectCleanedUp();
}

TEST_F(ConversionRunTest, CancelDuringTheLastUpdateRollsBack) {
  // Ten lines bring one update, just before the last record is written; a cancel there must still
  // prevent the commit.
  host_.onProcessMessages = [](int, SharedState& shared) { shared.CancelRequested = true; };
  EXPECT_EQ(Convert(Records(10)), RunOutcome::Cancelled);
  EXPECT_EQ(host_.labels.back(), "10 / 10");
  EXPECT_EQ(OnlyMessage(MessageKind::Information), kCancelledMessage);
  // No earlier run here, so the tables that were rolled back are those this run created.
  EXPECT_TRUE(Tables().empty());
  ExpectCleanedUp();
}

TEST_F(ConversionRunTest, FailuresInTheTransactionShowOneErrorAndRollBack) {
  // Same municipality code as record 1 but another name, so the summary yields two rows for one
  // key. That shows only after all lines are read, which is why its explanation names no line.
  std::string conflicting = PostalRecordLine(2);
  conflicting.replace(conflicting.find("札幌市中央区"), std::string("札幌市中央区").size(),
                      "札幌市北区");
  std::string fourteen = PostalRecordLine(2);
  // Cutting at the last comma leaves 14 fields, numbered 0 to 13, so reading field 14 fails.
  fourteen.erase(fourteen.rfind(','));
  // After the box, what a terminal adds: the data file's line (a record's first one) and why.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string explanation;
  } cases[] = {
      {"summary key conflict",
       {PostalRecordLine(1), conflicting},
       "UNIQUE constraint failed: 市区町村.公共団体コード"},
      {"record of 14 fields mid-file",
       {PostalRecordLine(1), fourteen, PostalRecordLine(3)},
       "line 2 of the data file: too few fields (List index out of bounds (14))"},
      {"record of 14 fields at the end",
       {PostalRecordLine(1), fourteen},
       "line 2 of the data file: too few fields (List index out of bounds (14))"},
      {"empty line after a record",
       {PostalRecordLine(1), "", PostalRecordLine(3)},
       "line 2 of the data file: too few fields (List index out of bounds (0))"},
      {"text too long for its column",
       {PostalRecordLine(1), PostalRecordLine(12345678)},
       "line 2 of the data file: CHECK constraint failed: 郵便番号.新郵便番号 holds at most 7 "
       "characters"},
  };
  WriteEarlierRun();
  // Counted after the earlier run, so that any file opened once and kept is already in the number.
  int descriptors = OpenDescriptors();
  for (const Case& c : cases) {
    host_ = RecordingHost(shared_);
    host_.cursor = 5;
    EXPECT_EQ(Convert(c.lines), RunOutcome::Failed) << c.name;
    EXPECT_EQ(OnlyMessage(MessageKind::Error), kFatalErrorMessage) << c.name;
    EXPECT_EQ(host_.explanations, std::vector<std::string>{c.explanation}) << c.name;
    EXPECT_EQ(Select("SELECT 町域名 FROM 郵便番号"),
              std::vector<std::vector<std::string>>{{"古い町"}})
        << c.name;
    EXPECT_EQ(OpenDescriptors(), descriptors) << c.name << ": the data file stayed open";
    ExpectCleanedUp();
  }
}

// An archive that goes bad after the count, where the second pass has not read it yet: the run
// fails where that pass finds the damage, with one error box, rolls back and closes the archive.
TEST_F(ConversionRunTest, AZipArchiveDamagedBetweenThePassesRollsBack) {
  WriteEarlierRun();
  shared_.CSVFileName = dir_.File("ken_all.zip");
  // Far more lines than the second pass reads ahead of the rows it writes.
  const std::string bytes =
      testing::ZipBytes({{"KEN_ALL.CSV", DataFile(Records(10000))}}, testing::ZipMethod::kStored);
  std::string damaged = bytes;
  // One flipped bit changes the content but no length, so the archive still opens and the checksum
  // at the end of the entry fails.
  damaged[damaged.find("PK\1\2") - 10] ^= 1;  // the stored data end where the directory begins
  WriteFile(shared_.CSVFileName, bytes);
  host_.onProcessMessages = [&](int call, SharedState&) {
    if (call == 1) WriteFile(shared_.CSVFileName, damaged);
  };
  int descriptors = OpenDescriptors();
  EXPECT_EQ(ConvertPostalData(shared_, module_, host_), RunOutcome::Failed);
  // The first pass read all lines, so the archive was still whole then.
  EXPECT_EQ(host_.maximum, 10000);
  EXPECT_EQ(OnlyMessage(MessageKind::Error), kFatalErrorMessage);
  EXPECT_EQ(Select("SELECT 町域名 FROM 郵便番号"),
            std::vector<std::vector<std::string>>{{"古い町"}});
  EXPECT_EQ(OpenDescriptors(), descriptors) << "the archive stayed open";
  ExpectCleanedUp();
}

TEST_F(ConversionRunTest, ADatabaseThatCannotBeOpenedLeavesTheDataFileAlone) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file
  } cases[] = {{"missing", ""}, {"not a database", "just some text, no database"}};
  for (const Case& c : cases) {
    host_ = RecordingHost(shared_);
    host_.cursor = 5;
    shared_.MDBFileName = dir_.File(std::string(c.name) + ".mdb");
    if (!c.content.empty()) WriteFile(shared_.MDBFileName, c.content);
    shared_.CSVFileName = dir_.File("never-read.csv");  // missing: reading it would fail
    EXPECT_EQ(ConvertPostalData(shared_, module_, host_), RunOutcome::NotOpened) << c.name;
    EXPECT_EQ(OnlyMessage(MessageKind::Warning), db::kDatabaseUnusableMessage);
    EXPECT_EQ(host_.focused, 1);
    // Not even the opening label was set, so the run stopped before counting.
    EXPECT_TRUE(host_.labels.empty());
    ExpectCleanedUp();
  }
}

TEST_F(ConversionRunTest, ADataFileGoneBeforeTheFirstPassLeavesTheCallAndClosesTheConnection) {
  shared_.CSVFileName = dir_.File("gone.csv");
  try {
    // This failure comes out as an exception and not as an outcome: no box is shown, yet the host
    // and the connection must be cleaned up on the way out.
    ConvertPostalData(shared_, module_, host_);
    ADD_FAILURE() << "the run did not raise";
  } catch (const io::IoFailure& e) {
    EXPECT_EQ(e.code(), 2);
    EXPECT_EQ(DefaultErrorText(e.what()), "ファイルが見つかりません.");
  }
  EXPECT_TRUE(host_.messages.empty());
  EXPECT_TRUE(Tables().empty());
  ExpectCleanedUp();
}

TEST_F(ConversionRunTest, TwoRunsInARowUseTheirOwnDatabases) {
  ASSERT_EQ(Convert(Records(3)), RunOutcome::Completed);
  std::string first = shared_.MDBFileName;
  // The connection settings were made once in SetUp, so each run has to take the database's name
  // from shared_ anew.
  shared_.MDBFileName = dir_.File("second.sqlite");
  db::CreateDatabase(shared_.MDBFileName);
  ASSERT_EQ(Convert(Records(5)), RunOutcome::Completed);
  EXPECT_EQ(Count("郵便番号"), "5");
  // Going back to the first file shows that the second run did not write into it.
  shared_.MDBFileName = first;
  EXPECT_EQ(Count("郵便番号"), "3");
}

TEST_F(ConversionRunTest, ACancelFlagLeftFromAnEarlierRunIsCleared) {
  // A run that kept this flag would end as cancelled and leave no rows.
  shared_.CancelRequested = true;
  EXPECT_EQ(Convert(Records(2)), RunOutcome::Completed);
  EXPECT_EQ(Count("郵便番号"), "2");
}

// The real data file of Japan Post, whole.
TEST_F(ConversionRunTest, TheRealDataFile) {
  shared_.CSVFileName = testing::SharedDir() + "/data/KEN_ALL.CSV";
  ASSERT_EQ(ConvertPostalData(shared_, module_, host_), RunOutcome::Completed);
  EXPECT_EQ(OnlyMessage(MessageKind::Information), std::string("郵便番号データ 124629") + kDone);
  EXPECT_EQ(host_.maximum, 124629);
  // 124629 lines less 124321 rows: 308 lines were joined to the record before them.
  EXPECT_EQ(Count("郵便番号"), "124321");
  EXPECT_EQ(Count("都道府県"), "47");
  EXPECT_EQ(Count("市区町村"), "1896");
  // Two towns under one postal code stay two rows, so an equal code alone does not make a
  // continuation.
  EXPECT_EQ(Select("SELECT 町域名 FROM 郵便番号 WHERE 新郵便番号 = '0720819' ORDER BY PKey"),
            (std::vector<std::vector<std::string>>{{"共練町東"}, {"共練町西"}}));
  auto joined = Select("SELECT 町域名 FROM 郵便番号 WHERE 新郵便番号 = '0660005'");
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_TRUE(joined[0][0].ends_with("１７５２番地）")) << joined[0][0];
  // Length minus length without the bracket gives the number of brackets. A name left unjoined,
  // such as 協和（８８－２、, would have 1 opening and 0 closing and be counted here.
  EXPECT_EQ(Select("SELECT count(*) FROM 郵便番号 WHERE length(町域名) - length(replace(町域名, "
                   "'（', '')) <> length(町域名) - length(replace(町域名, '）', ''))")[0][0],
            "0");
}

}  // namespace
}  // namespace drelko::convert
