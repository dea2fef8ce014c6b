/*
 * Loads the postal data file into three database tables inside one transaction, so that a run
 * either replaces their contents as a whole or rolls back. One object holds the state of a run: it
 * opens the database, counts the lines, begins the transaction, empties or creates the tables,
 * writes the rows and derives two summary tables from them with SQL. Cancelling travels through
 * the shared flag, which the loop reads between steps and which is read again before the commit.
 * Failures after the transaction has begun meet in one fatal-error path, while earlier ones go on
 * to the caller.
 */
#include "convert/conversion_run.h"

#include <vector>

#include "convert/data_file.h"
#include "convert/fields.h"
#include "convert/postal_row.h"
#include "convert/record_read_ahead.h"
#include "text/sjis.h"

namespace drelko::convert {

const char kCreatePostalTable[] =
    "CREATE TABLE 郵便番号 (  PKey LONG CONSTRAINT Cnst PRIMARY KEY, 公共団体コード TEXT (5), "
    "旧郵便番号 TEXT (5), 新郵便番号 TEXT (7), 都道府県名カナ TEXT (20), 市区町村名カナ TEXT "
    "(100), "
    "町域名カナ MEMO, 都道府県名 TEXT (20), 市区町村名 TEXT (100), 町域名 MEMO, 複数郵便番号 "
    "YESNO, "
    "小字毎番地 YESNO, 丁目有無 YESNO, 複数町域 YESNO, 更新表示 BYTE, 変更理由 BYTE);";
const char kCreatePrefectureTable[] =
    "CREATE TABLE 都道府県 (  都道府県コード TEXT (2) CONSTRAINT Cnst PRIMARY KEY, "
    "都道府県名カナ TEXT (20), 都道府県名 TEXT (20));";
const char kCreateMunicipalityTable[] =
    "CREATE TABLE 市区町村 (  公共団体コード TEXT (5) CONSTRAINT Cnst PRIMARY KEY, "
    "都道府県名 TEXT (20), 市区町村名カナ TEXT (100), 市区町村名 TEXT (100));";
// An existing table is emptied rather than dropped, so it keeps its own definition; the column
// widths and keys above apply to tables this run creates.
const char kEmptyPostalTable[] = "DELETE FROM 郵便番号;";
const char kEmptyPrefectureTable[] = "DELETE FROM 都道府県;";
const char kEmptyMunicipalityTable[] = "DELETE FROM 市区町村;";
// Code "01101" gives the key "01". The names are grouped along with it, so two spellings under one
// code make two rows with the same key, which the PRIMARY KEY of the table as created above
// refuses, failing the run.
const char kPrefectureSummary[] =
    "INSERT INTO 都道府県 (都道府県コード, 都道府県名カナ, 都道府県名) SELECT "
    "LEFT(A.公共団体コード, 2), A.都道府県名カナ, A.都道府県名 FROM 郵便番号 AS A GROUP BY "
    "LEFT(A.公共団体コード, 2), A.都道府県名カナ, A.都道府県名 ORDER BY LEFT(A.公共団体コード, 2)";
const char kMunicipalitySummary[] =
    "INSERT INTO 市区町村 (公共団体コード, 都道府県名, 市区町村名カナ, 市区町村名) SELECT "
    "A.公共団体コード, A.都道府県名, A.市区町村名カナ, A.市区町村名 FROM 郵便番号 AS A GROUP BY "
    "A.公共団体コード, A.都道府県名, A.市区町村名カナ, A.市区町村名 ORDER BY A.公共団体コード";

const char kCancelledMessage[] = "コンバート処理を中断しました.";
const char kFatalErrorMessage[] = "重大なエラーが発生しました. 処理を中断します.";

namespace {

// Also sets how often pending events are handled during the loop, and so how soon a Cancel made in
// a window can be noticed.
constexpr std::int32_t kProgressInterval = 50;

// Closes the progress window and restores the cursor, however the run ends.
class RunCleanup {
 public:
  explicit RunCleanup(RunHost& host) : host_(host), savedCursor_(host.ScreenCursor()) {
    host_.SetScreenCursor(crHourGlass);
  }
  ~RunCleanup() {
    // Each step has its own try block: a failing close must not keep the cursor from being
    // restored, and an exception leaving a destructor would end the program.
    try {
      host_.CloseProgress();
    } catch (...) {
    }
    try {
      host_.SetScreenCursor(savedCursor_);
    } catch (...) {
    }
  }

 private:
  RunHost& host_;
  int savedCursor_;
};

// The state of one run, from the listing of the tables to the end of the second pass.
class Run {
 public:
  Run(SharedState& shared, db::PostalDataModule& module, RunHost& host)
      : shared_(shared), module_(module), host_(host), connection_(module.ADOConnection1) {}

  RunOutcome Execute() {
    // A request left over from an earlier run would otherwise cancel this one.
    shared_.CancelRequested = false;
    DataFileOpen = false;
    std::string cause;
    if (!db::OpenPostalDB(
            module_, shared_.MDBFileName,
            [&](const std::string& text) {
              host_.ShowMessage(MessageKind::Warning, text, MessageButtons::Ok);
            },
            &cause)) {
      host_.ExplainFailure(cause);
      host_.FocusDatabasePath();
      return RunOutcome::NotOpened;
    }
    try {
      // Counted before the transaction begins, so an unreadable data file is found while the
      // tables are still untouched.
      TotalLines = CountLines(shared_.CSVFileName);
      host_.SetProgressText("0 / " + text::IntToStr(TotalLines));
      host_.SetProgressMaximum(TotalLines);
      connection_.GetTableNames(tableNames_, false);
      connection_.BeginTrans();
    } catch (...) {
      // Nothing has been changed; the connection must not stay open onto this database.
      CloseQuietly();
      throw;
    }
    try {
      return ConvertInTransaction();
    } catch (const IndexFailure& e) {
      FatalError(std::string("too few fields (") + e.what() + ")");
      return RunOutcome::Failed;
    } catch (const std::exception& e) {
      FatalError(e.what());
      return RunOutcome::Failed;
    } catch (...) {
      FatalError("a failure without a description");
      return RunOutcome::Failed;
    }
  }

 private:
  RunOutcome ConvertInTransaction() {
    ScanTableNames();
    PrepareTable(HasPostalTable, kEmptyPostalTable, kCreatePostalTable);
    PrepareTable(HasPrefectureTable, kEmptyPrefectureTable, kCreatePrefectureTable);
    PrepareTable(HasMunicipalityTable, kEmptyMunicipalityTable, kCreateMunicipalityTable);

    OpenDataFile(reader_, shared_.CSVFileName);
    // Set after the open has succeeded and cleared after the close has returned, so the
    // fatal-error path closes the reader exactly when that is still due.
    DataFileOpen = true;
    LinesRead = 0;
    RowCount = 0;
    ConvertLines();
    CurrentRecord.Clear();
    PendingRecord.Clear();
    reader_.CloseReader();
    DataFileOpen = false;

    if (!shared_.CancelRequested) {
      module_.ADOQuery1.ExecuteStatement(kPrefectureSummary);
      module_.ADOQuery1.ExecuteStatement(kMunicipalitySummary);
    }
    RunOutcome outcome;
    // Tested a second time because a request may arrive while the summaries are being written; it
    // still rolls everything back.
    if (shared_.CancelRequested) {
      connection_.RollbackTrans();
      host_.ShowMessage(MessageKind::Information, kCancelledMessage, MessageButtons::Ok);
      outcome = RunOutcome::Cancelled;
    } else {
      connection_.CommitTrans();
      host_.ShowMessage(MessageKind::Information,
                        "郵便番号データ " + text::IntToStr(LinesRead) + " 件をコンバートしました.",
                        MessageButtons::Ok);
      outcome = RunOutcome::Completed;
    }
    connection_.Close();
    return outcome;
  }

  // The lines are read and made into rows a batch ahead of their writing, the progress shown and
  // Cancel looked at between lines, in the order of the file.
  void ConvertLines() {
    // Local to this method, so it is gone before the caller clears the two records and closes the
    // reader it was given.
    RecordReadAhead ahead(reader_, CurrentRecord, PendingRecord, RowCount);
    for (;;) {
      const ReadStep& step = ahead.Next();
      if (step.checksCancel && shared_.CancelRequested) return;
      switch (step.kind) {
        case ReadStep::Kind::kLine:
          // Counted as the step is taken up here, not when the line was read ahead, so the
          // progress matches the work done.
          ++LinesRead;
          if (LinesRead % kProgressInterval == 0) UpdateProgress();
          break;
        case ReadStep::Kind::kRecord:
          // Left set if the write throws, so the error names this line; reset afterwards so that a
          // failing summary or commit is not blamed on a line.
          failingLine_ = step.line;
          WritePostalValues(*step.values, RowCount, module_.ADOQuery1);
          failingLine_ = 0;
          break;
        case ReadStep::Kind::kLastRecord:
          // Shows the remainder the interval skips: with 120 lines the last regular update was at
          // 100.
          UpdateProgress();
          break;
        case ReadStep::Kind::kFailure:
          failingLine_ = step.line;
          // A failure met while reading ahead surfaces at its place in the sequence of steps and
          // reaches the handlers around the transaction.
          std::rethrow_exception(step.failure);
        case ReadStep::Kind::kEnd:
          return;
      }
    }
  }

  // Stops at the end of the list or once all three tables are found.
  void ScanTableNames() {
    for (size_t i = 0;
         i < tableNames_.size() && !(HasPostalTable && HasPrefectureTable && HasMunicipalityTable);
         ++i) {
      const std::string& name = tableNames_[i];
      if (name == "郵便番号") {
        HasPostalTable = true;
      } else if (name == "都道府県") {
        HasPrefectureTable = true;
      } else if (name == "市区町村") {
        HasMunicipalityTable = true;
      }
    }
  }

  void PrepareTable(bool exists, const char* empty, const char* create) {
    module_.ADOQuery1.ExecuteStatement(exists ? empty : create);
  }

  void UpdateProgress() {
    host_.SetProgressText(text::IntToStr(LinesRead) + " / " + text::IntToStr(TotalLines));
    host_.SetProgressPosition(LinesRead);
    // Gives the host its chance to take in a Cancel, which the loop sees at a later step that
    // checks for it.
    host_.ProcessMessages();
  }

  // The fatal-error path: one error box, the data file closed, the transaction rolled back and
  // the connection closed. Failures of these steps cannot add anything the user could act on;
  // closing the connection discards whatever a failed rollback left.
  void FatalError(const std::string& why) {
    try {
      host_.ShowMessage(MessageKind::Error, kFatalErrorMessage, MessageButtons::Ok);
      host_.ExplainFailure(failingLine_ > 0 ? "line " + std::to_string(failingLine_) +
                                                  " of the data file: " + why
                                            : why);
    } catch (...) {
    }
    if (DataFileOpen) {
      try {
        reader_.CloseReader();
      } catch (...) {
      }
      DataFileOpen = false;
    }
    try {
      // No transaction is open any more when the failure came after the commit or rollback, for
      // instance from the closing message.
      if (connection_.InTransaction()) connection_.RollbackTrans();
    } catch (...) {
    }
    CloseQuietly();
  }

  void CloseQuietly() {
    try {
      connection_.Close();
    } catch (...) {
    }
  }

  SharedState& shared_;
  db::PostalDataModule& module_;
  RunHost& host_;
  db::Connection& connection_;
  // A member rather than a local of the loop, so that it is still there to be closed after an
  // exception has unwound the loop.
  io::LineReader reader_;
  FieldList CurrentRecord;
  FieldList PendingRecord;
  std::vector<std::string> tableNames_;
  // The data file's line whose reading or whose record's row is under way; 0 outside them.
  std::int32_t failingLine_ = 0;

  std::int32_t TotalLines = 0;
  std::int32_t LinesRead = 0;
  std::int32_t RowCount = 0;
  bool DataFileOpen = false;
  // These start false for each run, since a new object is made per call; a table not found in the
  // listing is created.
  bool HasPostalTable = false;
  bool HasPrefectureTable = false;
  bool HasMunicipalityTable = false;
};

}  // namespace

RunOutcome ConvertPostalData(SharedState& shared, db::PostalDataModule& module, RunHost& host) {
  // Declared before the run object, so it is destroyed after it: the outcome or error box appears
  // first, then the progress window closes and the cursor returns.
  RunCleanup cleanup(host);
  return Run(shared, module, host).Execute();
}

}  // namespace drelko::convert
