// Runs through the windows: the progress window of each run, the label and bar, Cancel with its
// confirmation, the hourglass, a database that cannot be opened, a data file gone before the run,
// a failed run, a path with ";", and whole conversions of the sample data, twice into the same
// file, into a new SQLite database and into a copy of Access's own empty database.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/DrelkoMain.h"
#include "app/DrelkoProgress.h"
#include "app/modal_answerer.h"
#include "db/connection.h"
#include "db/storage.h"
#include "jet/database.h"
#include "jet/integrity_check.h"
#include "tests/app_test_support.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

using drelko::app::ConvMain;
using drelko::app::ModalAnswerer;
using drelko::app::ProgressForm;
using drelko::app::TProgressForm;
using drelko::convert::MessageKind;
using drelko::testing::SampleLines;
using drelko::testing::SamplePath;
using drelko::testing::WritableFixtureCopy;

namespace {

const QString kTitle = "Drelko (郵便番号ﾃﾞｰﾀｺﾝﾊﾞｰﾀ)";
const QString kCancelled = "コンバート処理を中断しました.";
const QString kUnusable = "郵便番号DB が使用できません.\n郵便番号DB を再度入力して下さい.";
constexpr int kSampleLines = 4109;
constexpr int kSampleRows = 4028;
// The sample's tables and their rows: 2 prefectures and 39 municipalities.
const char* const kTables[] = {"郵便番号", "都道府県", "市区町村"};
const std::vector<size_t> kSampleTableRows = {kSampleRows, 2, 39};
// Access's own empty Jet 4 database.
const std::string kAccessEmpty = "empty2000.mdb";

// What the screen showed while a box of the run was open.
struct Scene {
  bool progressVisible = false;
  bool progressClosing = false;
  Qt::CursorShape cursor = Qt::BlankCursor;
  QString label;
  int maximum = -1;
  int position = -1;
};

Scene Look() {
  Scene scene;
  if (TProgressForm* form = ProgressForm) {
    scene.progressVisible = form->isVisible();
    scene.progressClosing = form->Closing();
    scene.label = form->Label1->text();
    scene.maximum = form->ProgressBar1->maximum();
    scene.position = form->ProgressBar1->value();
  }
  const QCursor* cursor = QGuiApplication::overrideCursor();
  scene.cursor = cursor ? cursor->shape() : Qt::BlankCursor;
  return scene;
}

QString Converted(int lines) {
  return QString("郵便番号データ %1 件をコンバートしました.").arg(lines);
}

// Every row of each of the three tables in key order (the first column is each table's key), read
// through the program's connection.
using Contents = std::vector<std::vector<drelko::db::Values>>;

Contents ReadContents(const std::string& database) {
  drelko::db::Connection connection;
  drelko::testing::OpenJet(connection, database);
  Contents contents;
  for (const char* table : kTables) {
    contents.push_back(drelko::testing::QueryRows(
        connection, "SELECT * FROM " + drelko::db::QuoteIdentifier(table) + " ORDER BY 1"));
  }
  return contents;
}

std::vector<size_t> RowCounts(const Contents& contents) {
  std::vector<size_t> counts;
  for (const auto& rows : contents) counts.push_back(rows.size());
  return counts;
}

std::vector<std::string> IntegrityProblems(const std::string& database) {
  drelko::jet::Database jet(database);
  return drelko::jet::CheckDatabase(jet).problems;
}

}  // namespace

class RunTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup() { drelko::testing::ResetProgram(); }

  void wholeConversionThroughTheWindows_data();
  void wholeConversionThroughTheWindows();
  void cancel_data();
  void cancel();
  void everyRunGetsANewProgressWindow();
  void emptyDataFileGivesAnEmptyBar();
  void databaseCannotBeOpened_data();
  void databaseCannotBeOpened();
  void dataFileGoneBeforeTheRun();
  void failedRunIsRolledBack();
  void pathWithSemicolon();

 private:
  void SetPaths(const std::string& database, const std::string& dataFile) {
    ConvMain->MDBFile->setText(QString::fromStdString(database));
    ConvMain->CSVFile->setText(QString::fromStdString(dataFile));
  }
  bool AfterRunAllClear() const {
    return ProgressForm && ProgressForm->isHidden() && !QGuiApplication::overrideCursor() &&
           !QApplication::activeModalWidget() && ConvMain->isEnabled();
  }

  std::unique_ptr<drelko::testing::TempDir> dir_;
  std::string database_;
  ModalAnswerer answerer_;
  std::vector<Scene> scenes_;
};

void RunTest::init() {
  QVERIFY(drelko::testing::RestartProgram());
  answerer_.Clear();
  scenes_.clear();
  answerer_.OnBox = [this](drelko::app::MessageDialog&) { scenes_.push_back(Look()); };
  dir_ = std::make_unique<drelko::testing::TempDir>();
  database_ = dir_->File("YUBIN.mdb");
  drelko::testing::MakeDatabase(database_);
}

void RunTest::wholeConversionThroughTheWindows_data() {
  QTest::addColumn<bool>("access");
  QTest::newRow("a new SQLite database") << false;
  QTest::newRow("a copy of Access's empty database") << true;
}

// Two runs of the sample into one file: the first creates the tables, the second empties and
// refills them. Both leave the same rows, and in a Jet file nothing for the integrity check.
void RunTest::wholeConversionThroughTheWindows() {
  QFETCH(bool, access);
  const std::string database = access ? WritableFixtureCopy(dir_->path(), kAccessEmpty) : database_;
  Contents first;
  for (int run = 1; run <= 2; ++run) {
    answerer_.Clear();
    scenes_.clear();
    SetPaths(database, SamplePath());
    QVERIFY(drelko::testing::StartRunAndWait());

    QCOMPARE(answerer_.boxes().size(), size_t(1));
    const ModalAnswerer::Box& box = answerer_.boxes().front();
    QCOMPARE(box.caption, QString("情報"));
    QCOMPARE(box.kind, MessageKind::Information);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QCOMPARE(box.text, Converted(kSampleLines));
    const Scene& scene = scenes_.front();
    QVERIFY(scene.progressVisible);
    QCOMPARE(scene.cursor, Qt::WaitCursor);
    QCOMPARE(scene.label, QString("4109 / 4109"));
    QCOMPARE(scene.maximum, kSampleLines);
    QCOMPARE(scene.position, kSampleLines);
    QVERIFY(AfterRunAllClear());

    Contents contents = ReadContents(database);
    QCOMPARE(RowCounts(contents), kSampleTableRows);
    if (run == 1) first = contents;
    QVERIFY2(contents == first, "the second run left other rows than the first");
    if (access) QCOMPARE(IntegrityProblems(database), std::vector<std::string>{});
  }
  QCOMPARE(drelko::testing::QueryColumn(database,
                                        "SELECT 都道府県名 FROM 都道府県 ORDER BY 都道府県コード"),
           (std::vector<std::string>{"北海道", "京都府"}));
  QCOMPARE(drelko::testing::QueryColumn(database,
                                        "SELECT 町域名 FROM 郵便番号 WHERE 新郵便番号 = '0660005'"),
           std::vector<std::string>{
               "協和（８８－２、２７１－１０、３４３－２、４０４－１、４２７－３、４３１－１２、"
               "４４３－６、６０８－２、６４１－８、８１４、８４２－５、１１３７－３、１３９２、"
               "１６５７、１７５２番地）"});
  QCOMPARE(drelko::testing::QueryColumn(database, "SELECT PKey FROM 郵便番号 WHERE PKey = 1"),
           std::vector<std::string>{"1"});
}

void RunTest::cancel_data() {
  QTest::addColumn<int>("clicks");
  QTest::addColumn<QString>("answer");  // to each confirmation: "OK", "キャンセル" or "Escape"
  QTest::addColumn<bool>("cancelled");
  QTest::addColumn<bool>("access");  // into a copy of Access's empty database, else SQLite
  QTest::newRow("answered with キャンセル: the run goes on") << 1 << "キャンセル" << false << false;
  QTest::newRow("answered with Escape: the run goes on") << 1 << "Escape" << false << false;
  QTest::newRow("confirmed: rolled back") << 1 << "OK" << true << false;
  QTest::newRow("confirmed twice: as once") << 2 << "OK" << true << false;
  QTest::newRow("confirmed in a Jet file: rolled back") << 1 << "OK" << true << true;
  QTest::newRow("declined in a Jet file: the run goes on") << 1 << "キャンセル" << false << true;
}

// Cancel is clicked while the run shows line 100; a database already converted from three lines
// keeps those rows when the run is rolled back, and is byte for byte the file it was.
void RunTest::cancel() {
  QFETCH(int, clicks);
  QFETCH(QString, answer);
  QFETCH(bool, cancelled);
  QFETCH(bool, access);
  const std::string database = access ? WritableFixtureCopy(dir_->path(), kAccessEmpty) : database_;
  std::string small = dir_->File("SMALL.CSV");
  drelko::testing::WriteFile(small, SampleLines(3));
  SetPaths(database, small);
  QVERIFY(drelko::testing::StartRunAndWait());
  const std::string before = drelko::testing::ReadFile(database);
  answerer_.Clear();
  scenes_.clear();

  for (int i = 0; i < clicks; ++i) {
    answerer_.Then(answer == "Escape" ? ModalAnswerer::PressEscape()
                                      : ModalAnswerer::Press(answer));
  }
  SetPaths(database, SamplePath());
  QVERIFY(drelko::testing::StartRunAndWait(
      [clicks](TProgressForm& form) { drelko::testing::ClickCancelAt(form, 100, clicks); }));

  QCOMPARE(answerer_.boxes().size(), size_t(clicks + 1));
  for (int i = 0; i < clicks; ++i) {
    const ModalAnswerer::Box& box = answerer_.boxes()[i];
    QCOMPARE(box.caption, QString("確認"));
    QCOMPARE(box.kind, MessageKind::Confirmation);
    QCOMPARE(box.text, QString("コンバート処理を中断します. よろしいですか?"));
    QCOMPARE(box.buttons, (QStringList{"OK", "キャンセル"}));
    QCOMPARE(box.focused, QString("OK"));
  }
  const ModalAnswerer::Box& outcome = answerer_.boxes().back();
  QCOMPARE(outcome.kind, MessageKind::Information);
  QCOMPARE(outcome.text, cancelled ? kCancelled : Converted(kSampleLines));
  QCOMPARE(drelko::app::Shared.CancelRequested, cancelled);
  // A cancelled run reads no line after the one whose update took the click.
  QCOMPARE(scenes_.back().label, cancelled ? QString("100 / 4109") : QString("4109 / 4109"));
  QCOMPARE(drelko::testing::ReadFile(database) == before, cancelled);
  QCOMPARE(drelko::testing::TableRowCount(database, "郵便番号"), cancelled ? 3 : kSampleRows);
  QVERIFY(AfterRunAllClear());
}

// Two runs into two databases: each run opens its own database and has its own window; the
// first window stays hidden and keeps what its run showed.
void RunTest::everyRunGetsANewProgressWindow() {
  std::string small = dir_->File("SMALL.CSV");
  drelko::testing::WriteFile(small, SampleLines(60));
  std::string second = dir_->File("SECOND.mdb");
  drelko::testing::MakeDatabase(second);
  drelko::testing::WriteFile(dir_->File("FEW.CSV"), SampleLines(2));

  SetPaths(database_, small);
  QVERIFY(drelko::testing::StartRunAndWait());
  TProgressForm* first = ProgressForm;
  SetPaths(second, dir_->File("FEW.CSV"));
  QVERIFY(drelko::testing::StartRunAndWait([&](TProgressForm& form) {
    // A fresh window: empty label, the bar's range 0 to 100 at 0.
    QVERIFY(form.Label1->text().isEmpty());
    QCOMPARE(form.ProgressBar1->maximum(), 100);
    QCOMPARE(form.ProgressBar1->value(), 0);
  }));
  QVERIFY(ProgressForm != first);
  QCOMPARE(drelko::testing::ProgressWindowCount(), 2);
  QVERIFY(first->isHidden());
  QCOMPARE(first->Label1->text(), QString("60 / 60"));
  QCOMPARE(ProgressForm->Label1->text(), QString("2 / 2"));
  QCOMPARE(drelko::testing::TableRowCount(database_, "郵便番号"), 60);
  QCOMPARE(drelko::testing::TableRowCount(second, "郵便番号"), 2);
}

void RunTest::emptyDataFileGivesAnEmptyBar() {
  std::string empty = dir_->File("EMPTY.CSV");
  drelko::testing::WriteFile(empty, "");
  SetPaths(database_, empty);
  QImage shown, emptyBar;
  answerer_.OnBox = [&](drelko::app::MessageDialog&) {
    scenes_.push_back(Look());
    shown = ProgressForm->ProgressBar1->grab().toImage();
    drelko::app::LineCountBar reference(ProgressForm);
    reference.setGeometry(ProgressForm->ProgressBar1->geometry());
    reference.setRange(0, 100);
    reference.setValue(0);
    emptyBar = reference.grab().toImage();
  };
  QVERIFY(drelko::testing::StartRunAndWait());
  QCOMPARE(answerer_.boxes().back().text, Converted(0));
  QCOMPARE(scenes_.back().label, QString("0 / 0"));
  QCOMPARE(scenes_.back().maximum, 0);
  QCOMPARE(shown, emptyBar);
  for (const char* table : {"郵便番号", "都道府県", "市区町村"}) {
    QCOMPARE(drelko::testing::TableRowCount(database_, table), 0);
  }
}

void RunTest::databaseCannotBeOpened_data() {
  QTest::addColumn<bool>("removedAfterCheck");
  QTest::newRow("a file that is no database") << false;
  QTest::newRow("removed after the start button's check") << true;
}

// The warning over the progress window, the focus back in MDBFile, and the data file untouched:
// it is locked as a writer would lock it, so any read of it would fail with an error box.
void RunTest::databaseCannotBeOpened() {
  QFETCH(bool, removedAfterCheck);
  std::string data = dir_->File("KEN_ALL.CSV");
  drelko::testing::WriteFile(data, SampleLines(3));
  drelko::testing::ExclusiveLock lock(data);
  if (!removedAfterCheck) drelko::testing::WriteFile(database_, "not a database\r\n");
  SetPaths(database_, data);
  ConvMain->CSVFile->setFocus();
  TProgressForm* before = ProgressForm;
  QTest::mouseClick(ConvMain->Button3, Qt::LeftButton);
  if (removedAfterCheck) QVERIFY(QFile::remove(QString::fromStdString(database_)));
  QVERIFY(drelko::testing::WaitForRunEnd(before));

  QCOMPARE(answerer_.boxes().size(), size_t(1));
  const ModalAnswerer::Box& box = answerer_.boxes().front();
  QCOMPARE(box.caption, QString("警告"));
  QCOMPARE(box.kind, MessageKind::Warning);
  QCOMPARE(box.text, kUnusable);
  QVERIFY(scenes_.front().progressVisible);
  QCOMPARE(scenes_.front().cursor, Qt::WaitCursor);
  QVERIFY(scenes_.front().label.isEmpty());
  QCOMPARE(ConvMain->focusWidget(), ConvMain->MDBFile);
  QVERIFY(AfterRunAllClear());
}

// The first pass cannot open the data file: the default error box, shown after the run's
// cleanup over the still visible progress window; nothing in the database changes, and the next
// run works.
void RunTest::dataFileGoneBeforeTheRun() {
  std::string data = dir_->File("KEN_ALL.CSV");
  drelko::testing::WriteFile(data, SampleLines(3));
  SetPaths(database_, data);
  TProgressForm* before = ProgressForm;
  QTest::mouseClick(ConvMain->Button3, Qt::LeftButton);
  QVERIFY(QFile::remove(QString::fromStdString(data)));
  QVERIFY(drelko::testing::WaitForRunEnd(before));

  QCOMPARE(answerer_.boxes().size(), size_t(1));
  const ModalAnswerer::Box& box = answerer_.boxes().front();
  QCOMPARE(box.caption, kTitle);
  QCOMPARE(box.kind, MessageKind::Error);
  QCOMPARE(box.text, QString("ファイルが見つかりません."));
  QVERIFY(scenes_.front().progressVisible);
  QVERIFY(scenes_.front().progressClosing);
  QVERIFY(AfterRunAllClear());
  QCOMPARE(drelko::testing::TableRowCount(database_, "郵便番号"), -1);

  drelko::testing::WriteFile(data, SampleLines(3));
  QVERIFY(drelko::testing::StartRunAndWait());
  QCOMPARE(answerer_.boxes().back().text, Converted(3));
}

void RunTest::failedRunIsRolledBack() {
  std::string broken = dir_->File("BROKEN.CSV");
  drelko::testing::WriteFile(broken, SampleLines(3) + "01101,\"060  \",\"0600000\"\r\n");
  SetPaths(database_, broken);
  QVERIFY(drelko::testing::StartRunAndWait());
  QCOMPARE(answerer_.boxes().size(), size_t(1));
  const ModalAnswerer::Box& box = answerer_.boxes().front();
  QCOMPARE(box.caption, QString("エラー"));
  QCOMPARE(box.kind, MessageKind::Error);
  QCOMPARE(box.text, QString("重大なエラーが発生しました. 処理を中断します."));
  QVERIFY(scenes_.front().progressVisible);
  QVERIFY(AfterRunAllClear());
  QCOMPARE(drelko::testing::TableRowCount(database_, "郵便番号"), -1);
}

void RunTest::pathWithSemicolon() {
  std::string database = dir_->File("a;b=c.mdb");
  drelko::testing::MakeDatabase(database);
  std::string data = dir_->File("KEN_ALL.CSV");
  drelko::testing::WriteFile(data, SampleLines(3));
  SetPaths(database, data);
  QVERIFY(drelko::testing::StartRunAndWait());
  QCOMPARE(answerer_.boxes().back().text, Converted(3));
  QCOMPARE(drelko::testing::TableRowCount(database, "郵便番号"), 3);
  QCOMPARE(QDir(QString::fromStdString(dir_->path())).entryList(QDir::Files).size(), 3);
}

DRELKO_APP_TEST_MAIN(RunTest)
#include "app_run_test.moc"
