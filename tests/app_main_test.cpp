// The main window: the start button's checks with their warnings and focus, the trimmed paths
// handed to the run, the one-shot timer under a second press, and the browse buttons.
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "app/DrelkoMain.h"
#include "app/DrelkoProgress.h"
#include "app/interval_timer.h"
#include "app/modal_answerer.h"
#include "tests/app_test_support.h"
#include "tests/test_support.h"

using drelko::app::ConvMain;
using drelko::app::ModalAnswerer;
using drelko::app::Shared;
using drelko::testing::SampleLines;

namespace {

// Waits until the file dialog's detail view shows `folder` with at least `rows` entries, then
// for the header's next layout; false when it never does.
bool WaitForFolder(QTreeView& view, QFileSystemModel& model, const QString& folder, int rows) {
  // QFileSystemModel lists a folder in the background, so the index and the row count are asked
  // for afresh at each poll. Comparing the root index as well keeps a folder that is listed but
  // not yet shown from passing.
  bool shown = QTest::qWaitFor([&] {
    QModelIndex index = model.index(folder);
    return view.rootIndex() == index && model.rowCount(index) >= rows;
  });
  QTest::qWait(50);  // the header takes its new widths on the next layout
  return shown;
}

// The shown detail columns narrower than what they show, as "header: width < needed".
QStringList CutColumns(QTreeView& view, QFileSystemModel& model) {
  // Column 0, the name, is left out; only the detail columns after it are measured.
  QStringList cut;
  for (int column = 1; column < model.columnCount(); ++column) {
    if (view.isColumnHidden(column)) continue;
    // QTreeView keeps the override protected; the base class offers it.
    int needed = static_cast<QAbstractItemView&>(view).sizeHintForColumn(column);
    // A column exactly as wide as its hint counts as whole. One of width 80 that needs 95 is
    // reported with its header text as "80 < 95".
    if (view.header()->sectionSize(column) < needed) {
      cut << QString("%1: %2 < %3")
                 .arg(model.headerData(column, Qt::Horizontal).toString())
                 .arg(view.header()->sectionSize(column))
                 .arg(needed);
    }
  }
  return cut;
}

}  // namespace

// The windows and `Shared` are globals of the program under test, so every data row gets a
// restarted program and a new folder from init(), and cleanup() resets the program after it. Qt
// Test runs the private slots in the order of their declaration, which is why their order here
// matters.
class MainWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup() { drelko::testing::ResetProgram(); }

  // First: Qt's dialog remembers the last folder it showed across dialogs, and the folders of
  // the cases below are gone once they end.
  void dialogColumnsShowWholeTexts();
  void dialogColumnsFitEachFolderShown_data();
  void dialogColumnsFitEachFolderShown();

  void startButtonChecks_data();
  void startButtonChecks();
  void trimmedPathsReachTheRun();
  void startPressedTwiceGivesOneRun();
  void browse_data();
  void browse();

 private:
  // Test data holds the placeholder {dir} instead of a real path, because Qt Test calls a _data
  // function before init() has made the folder for its rows.
  QString Path(QString templ) const {
    return templ.replace("{dir}", QString::fromStdString(dir_->path()));
  }

  std::unique_ptr<drelko::testing::TempDir> dir_;
  // Records the message boxes in boxes() and runs the steps queued with Then() on a dialog that
  // opens. It outlives the single test, so init() has to clear it, or the box counts would include
  // those of earlier rows.
  ModalAnswerer answerer_;
};

// Lays out the files that the rows of startButtonChecks rely on: two valid pairs, and names that
// are wrong in one respect only. A QVERIFY that fails here makes Qt Test skip the test function
// for that row.
void MainWindowTest::init() {
  QVERIFY(drelko::testing::RestartProgram());
  answerer_.Clear();
  dir_ = std::make_unique<drelko::testing::TempDir>();
  drelko::testing::MakeDatabase(dir_->File("YUBIN.mdb"));
  drelko::testing::WriteFile(dir_->File("KEN_ALL.CSV"), SampleLines(3));
  // The mixed-case names exist in exactly this spelling, so their row also holds on a file system
  // that tells case apart.
  drelko::testing::MakeDatabase(dir_->File("Case.Mdb"));
  drelko::testing::WriteFile(dir_->File("Case.cSv"), SampleLines(3));
  // This file and old.mdb/YUBIN really exist, so their rows can fail on the extension alone and
  // not on a missing file.
  drelko::testing::WriteFile(dir_->File("YUBIN.mdb.bak"), "");
  QVERIFY(QDir().mkpath(Path("{dir}/folder.mdb")));
  QVERIFY(QDir().mkpath(Path("{dir}/old.mdb")));
  drelko::testing::WriteFile(dir_->File("old.mdb/YUBIN"), "");
}

// The rows follow the order of the checks: for each path first empty, then extension, then
// existence, and the database before the data file. `focus` is the object name of the widget that
// must hold the focus afterwards.
void MainWindowTest::startButtonChecks_data() {
  QTest::addColumn<QString>("database");
  QTest::addColumn<QString>("dataFile");
  QTest::addColumn<QString>("warning");  // empty: both paths pass and the timer is armed
  QTest::addColumn<QString>("focus");

  const QString missingDb =
      "入力された 郵便番号DB は存在していません.\n郵便番号DB を再度入力して下さい.";
  const QString missingCsv =
      "入力された 郵便番号ﾃﾞｰﾀ は存在していません.\n郵便番号ﾃﾞｰﾀ を再度入力して下さい.";
  // Both fields are wrong here, yet one warning is expected: the first failed check ends the
  // press.
  QTest::newRow("both empty: only the database warning") << ""
                                                         << ""
                                                         << "郵便番号DB を入力して下さい."
                                                         << "MDBFile";
  QTest::newRow("blanks only") << "  \t "
                               << "{dir}/KEN_ALL.CSV"
                               << "郵便番号DB を入力して下さい."
                               << "MDBFile";
  // The file does not exist either, so this row also fixes that the extension is checked before
  // existence.
  QTest::newRow("no extension") << "{dir}/YUBIN"
                                << "{dir}/KEN_ALL.CSV"
                                << "拡張子 MDB のファイルを指定して下さい."
                                << "MDBFile";
  QTest::newRow("a further extension") << "{dir}/YUBIN.mdb.bak"
                                       << "{dir}/KEN_ALL.CSV"
                                       << "拡張子 MDB のファイルを指定して下さい."
                                       << "MDBFile";
  // A search for the last dot in the whole path would find the one in "old.mdb" and take
  // "mdb/YUBIN" for the extension.
  QTest::newRow("dot only in the folder name") << "{dir}/old.mdb/YUBIN"
                                               << "{dir}/KEN_ALL.CSV"
                                               << "拡張子 MDB のファイルを指定して下さい."
                                               << "MDBFile";
  QTest::newRow("missing database") << "{dir}/NONE.mdb"
                                    << "{dir}/KEN_ALL.CSV" << missingDb << "MDBFile";
  QTest::newRow("a folder is no file") << "{dir}/folder.mdb"
                                       << "{dir}/KEN_ALL.CSV" << missingDb << "MDBFile";
  QTest::newRow("data file empty") << "{dir}/YUBIN.mdb"
                                   << " "
                                   << "郵便番号ﾃﾞｰﾀ を入力して下さい."
                                   << "CSVFile";
  // The database itself serves as data file: it exists, so only its extension can be refused.
  QTest::newRow("data file of another extension") << "{dir}/YUBIN.mdb"
                                                  << "{dir}/YUBIN.mdb"
                                                  << "拡張子 CSV のファイルを指定して下さい."
                                                  << "CSVFile";
  QTest::newRow("missing data file") << "{dir}/YUBIN.mdb"
                                     << "{dir}/NONE.CSV" << missingCsv << "CSVFile";
  QTest::newRow("mixed-case extensions pass") << "{dir}/Case.Mdb"
                                              << "{dir}/Case.cSv"
                                              << ""
                                              << "Button3";
  // No file bears these names literally; the patterns match YUBIN.mdb and KEN_ALL.CSV, and that is
  // enough for the existence check.
  QTest::newRow("wildcards match as in a directory search") << "{dir}/YUB?N.mdb"
                                                            << "{dir}/KEN_*.CSV"
                                                            << ""
                                                            << "Button3";
}

void MainWindowTest::startButtonChecks() {
  QFETCH(QString, database);
  QFETCH(QString, dataFile);
  QFETCH(QString, warning);
  QFETCH(QString, focus);
  ConvMain->MDBFile->setText(Path(database));
  ConvMain->CSVFile->setText(Path(dataFile));
  // The button gets the focus first, so a warning has to move it to the faulty field, while a
  // press that passes leaves it on Button3.
  ConvMain->Button3->setFocus();
  QTest::mouseClick(ConvMain->Button3, Qt::LeftButton);
  if (warning.isEmpty()) {
    QVERIFY(answerer_.boxes().empty());
  } else {
    // A failed QCOMPARE returns from the test, so front() below is reached only when there is
    // exactly one box. The size_t cast gives both sides the same type, which QCOMPARE needs.
    QCOMPARE(answerer_.boxes().size(), size_t(1));
    const ModalAnswerer::Box& box = answerer_.boxes().front();
    QCOMPARE(box.caption, QString("警告"));
    QCOMPARE(box.kind, drelko::convert::MessageKind::Warning);
    QCOMPARE(box.buttons, QStringList{"OK"});
    QCOMPARE(box.text, warning);
  }
  // The window's own focusWidget() names the child that would have the focus even when the window
  // is not active, so the result does not depend on the desktop.
  QCOMPARE(ConvMain->focusWidget()->objectName(), focus);
  QCOMPARE(ConvMain->Timer1->Enabled(), warning.isEmpty());
  ConvMain->Timer1->SetEnabled(false);  // no run: the checks alone are under test
}

// The run must get the paths without the blanks and tabs around them, while the edit fields keep
// the text as typed. The count of 3 in the message and in the table comes from the SampleLines(3)
// written by init().
void MainWindowTest::trimmedPathsReachTheRun() {
  QString database = " \t" + Path("{dir}/YUBIN.mdb") + "  ";
  QString dataFile = "  " + Path("{dir}/KEN_ALL.CSV") + "\t";
  ConvMain->MDBFile->setText(database);
  ConvMain->CSVFile->setText(dataFile);
  QVERIFY(drelko::testing::StartRunAndWait());
  QCOMPARE(Shared.MDBFileName, dir_->File("YUBIN.mdb"));
  QCOMPARE(Shared.CSVFileName, dir_->File("KEN_ALL.CSV"));
  QCOMPARE(ConvMain->MDBFile->text(), database);
  QCOMPARE(ConvMain->CSVFile->text(), dataFile);
  QCOMPARE(answerer_.boxes().back().text, QString("郵便番号データ 3 件をコンバートしました."));
  QCOMPARE(drelko::testing::TableRowCount(dir_->File("YUBIN.mdb"), "郵便番号"), 3);
}

void MainWindowTest::startPressedTwiceGivesOneRun() {
  ConvMain->MDBFile->setText(Path("{dir}/YUBIN.mdb"));
  ConvMain->CSVFile->setText(Path("{dir}/KEN_ALL.CSV"));
  // Read before the first press, since WaitForRunEnd needs the value from before the run.
  drelko::app::TProgressForm* before = drelko::app::ProgressForm;
  QTest::mouseClick(ConvMain->Button3, Qt::LeftButton);
  QTest::mouseClick(ConvMain->Button3, Qt::LeftButton);
  QVERIFY(drelko::testing::WaitForRunEnd(before));
  // One run, and the timer is off: no second run is still to come.
  QCOMPARE(drelko::testing::ProgressWindowCount(), 1);
  // The single box is the message that closes the run; a second run would have added another.
  QCOMPARE(answerer_.boxes().size(), size_t(1));
  QCOMPARE(ConvMain->Timer1->Enabled(), false);
  QCOMPARE(ConvMain->Timer1->Interval(), 0);

  // After the run the timer is armed again through its interval.
  QVERIFY(drelko::testing::StartRunAndWait());
  // Both counts add up over the test, as nothing is cleared between the runs: one window and one
  // box from each run make two.
  QCOMPARE(drelko::testing::ProgressWindowCount(), 2);
  QCOMPARE(answerer_.boxes().size(), size_t(2));
}

// `button` 1 browses for the database and 2 for the data file. The cancelled rows expect the same
// dialog as the chosen ones and differ only in what is left in the edit field.
void MainWindowTest::browse_data() {
  QTest::addColumn<int>("button");
  QTest::addColumn<bool>("choose");
  QTest::addColumn<QString>("title");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<QString>("file");
  QTest::newRow("database chosen") << 1 << true << "郵便番号DBの選択"
                                   << "Access 97/2000 Database (*.mdb)"
                                   << "mdb"
                                   << "YUBIN.mdb";
  QTest::newRow("database cancelled") << 1 << false << "郵便番号DBの選択"
                                      << "Access 97/2000 Database (*.mdb)"
                                      << "mdb"
                                      << "YUBIN.mdb";
  QTest::newRow("data file chosen") << 2 << true << "郵便番号データの選択"
                                    << "ｶﾝﾏ区切りﾌｧｲﾙ (*.csv)"
                                    << "csv"
                                    << "KEN_ALL.CSV";
  QTest::newRow("data file cancelled") << 2 << false << "郵便番号データの選択"
                                       << "ｶﾝﾏ区切りﾌｧｲﾙ (*.csv)"
                                       << "csv"
                                       << "KEN_ALL.CSV";
}

void MainWindowTest::browse() {
  QFETCH(int, button);
  QFETCH(bool, choose);
  QFETCH(QString, title);
  QFETCH(QString, filter);
  QFETCH(QString, suffix);
  QFETCH(QString, file);
  QLineEdit* edit = button == 1 ? ConvMain->MDBFile : ConvMain->CSVFile;
  const QString before = "  " + Path("{dir}/") + file + " ";  // handed over untrimmed
  edit->setText(before);
  QString shownTitle, shownSuffix, initial;
  QStringList shownFilters;
  // The step runs inside the dialog's modal loop, so click() below returns only after the dialog
  // has closed, with these locals filled. It only collects values: a QCOMPARE failing in the
  // lambda would leave just the lambda, before the dialog is answered.
  answerer_.Then([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    shownTitle = dialog.windowTitle();
    shownFilters = dialog.nameFilters();
    shownSuffix = dialog.defaultSuffix();
    // value(0) yields an empty string when nothing is selected, which then fails the check on
    // `initial` instead of crashing.
    initial = dialog.selectedFiles().value(0);
    if (choose) {
      ModalAnswerer::ChooseFile(Path("{dir}/") + file)(modal);
    } else {
      ModalAnswerer::CancelDialog()(modal);
    }
  });
  (button == 1 ? ConvMain->Button1 : ConvMain->Button2)->click();
  QCOMPARE(shownTitle, title);
  QCOMPARE(shownFilters, QStringList{filter});
  QCOMPARE(shownSuffix, suffix);
  QVERIFY2(initial.contains(file), qPrintable(initial));
  // A chosen file replaces the whole text, blanks included; after a cancel the text must be the
  // same to the last blank.
  QCOMPARE(edit->text(), choose ? Path("{dir}/") + file : before);
}

// The detail view's size, type and date columns are as wide as what they show, once the folder
// has been listed: no "…" in a date or a type name.
void MainWindowTest::dialogColumnsShowWholeTexts() {
  ConvMain->MDBFile->setText(Path("{dir}/YUBIN.mdb"));
  QStringList cut;
  bool listed = false;
  answerer_.Then([&](QWidget& modal) {
    auto& dialog = static_cast<QFileDialog&>(modal);
    // "treeView" is the object name of the detail view in Qt's own file dialog, which a native
    // dialog does not have. Without the view `listed` stays false and the test fails.
    auto* view = dialog.findChild<QTreeView*>("treeView");
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (view && model) {
      // init() makes only two folders, so three entries include at least one file, whose size
      // gives that column something to show.
      listed = WaitForFolder(*view, *model, model->rootPath(), 3);
      cut = CutColumns(*view, *model);
    }
    ModalAnswerer::CancelDialog()(modal);
  });
  ConvMain->Button1->click();
  QVERIFY(listed);
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

void MainWindowTest::dialogColumnsFitEachFolderShown_data() {
  QTest::addColumn<QStringList>("listedFirst");  // while the dialog is hidden
  QTest::addColumn<QStringList>("shown");        // where it opens, then where the user goes

  // As at start-up, when the dialog lists the folder it showed last before it is first shown.
  QTest::newRow("listed before the dialog opens") << QStringList{"{dir}"} << QStringList{"{dir}"};
  // "short" holds just a folder, so widths that fit it are too narrow for the files of {dir}. The
  // row fails if the columns are fitted only once, when the dialog opens.
  QTest::newRow("a folder of wider texts after the first")
      << QStringList{} << QStringList{"{dir}/short", "{dir}"};
}

// Whatever widths the dialog starts from (Qt's samples, or what a user dragged them to), each
// folder it shows gets its detail columns whole.
void MainWindowTest::dialogColumnsFitEachFolderShown() {
  QFETCH(QStringList, listedFirst);
  QFETCH(QStringList, shown);
  QVERIFY(QDir().mkpath(Path("{dir}/short/inner")));  // a folder only: narrower texts
  QFileDialog& dialog = *ConvMain->OpenDialog1;
  auto* view = dialog.findChild<QTreeView*>("treeView");
  auto* model = dialog.findChild<QFileSystemModel*>();
  QVERIFY(view && model);
  // The detail columns start at the narrowest width the header allows, so they can pass only if
  // the dialog widens them itself.
  for (int column = 1; column < model->columnCount(); ++column) {
    view->header()->resizeSection(column, view->header()->minimumSectionSize());
  }
  for (const QString& folder : listedFirst) {
    dialog.setDirectory(Path(folder));
    QVERIFY(WaitForFolder(*view, *model, Path(folder), 1));
  }
  ConvMain->MDBFile->setText(Path(shown.front() + "/YUBIN.mdb"));
  // Starts with an entry that the step below clears, so the test cannot pass when the dialog never
  // opens.
  QStringList cut{"the dialog did not open"};
  answerer_.Then([&](QWidget& modal) {
    cut.clear();
    for (const QString& folder : shown) {
      dialog.setDirectory(Path(folder));
      // One entry is enough to wait for, as "short" has no more than that. Failures are gathered
      // rather than checked here, so the loop goes through all folders and the dialog still gets
      // closed.
      if (!WaitForFolder(*view, *model, Path(folder), 1)) cut << folder + " not shown";
      for (const QString& column : CutColumns(*view, *model)) cut << folder + " " + column;
    }
    ModalAnswerer::CancelDialog()(modal);
  });
  ConvMain->Button1->click();
  QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
}

DRELKO_APP_TEST_MAIN(MainWindowTest)
#include "app_main_test.moc"
