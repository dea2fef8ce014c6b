// Start-up: QUORVEL.INI beside the program (this test program's own folder), the title, the data
// module's connection settings, the main window and its design, the progress window's design,
// the hourglass during the creation handler, an unreadable settings file, and --version.
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <limits>

#include "app/DrelkoDataMdl.h"
#include "app/DrelkoMain.h"
#include "app/DrelkoProgress.h"
#include "app/application.h"
#include "app/interval_timer.h"
#include "app/modal_answerer.h"
#include "app/settings_file.h"
#include "convert/run_host.h"
#include "io/io_failure.h"
#include "tests/app_test_support.h"
#include "tests/test_support.h"

using drelko::app::ConvMain;
using drelko::app::ModalAnswerer;

namespace {

// The same text is expected as the application's title, the main window's title and the caption of
// the default error box.
const QString kTitle = "Drelko (郵便番号ﾃﾞｰﾀｺﾝﾊﾞｰﾀ)";

QString SettingsFile() {
  return QString::fromStdString(drelko::app::SettingsFilePath());
}

// The path may hold a file or, after one row of noSettings, a folder. Each call removes one kind,
// and its result is ignored because usually there is nothing for it to remove.
void RemoveSettings() {
  QFile::remove(SettingsFile());
  QDir(SettingsFile()).removeRecursively();
}

// The bytes are written as given, so the caller chooses the encoding. The file lands beside the
// test program, where it stays until RemoveSettings is called.
void WriteSettings(const std::string& bytes) {
  drelko::testing::WriteFile(drelko::app::SettingsFilePath(), bytes);
}

// Checks both places where a cursor can linger: Qt's override cursor and the program's own
// ScreenCursor value.
bool NoCursorOverride() {
  return QGuiApplication::overrideCursor() == nullptr &&
         drelko::app::ScreenCursor() == drelko::convert::crDefault;
}

// Records the screen cursor at the moment the main window is shown.
class ShowCursorProbe : public QObject {
 public:
  // Installed on the application object, the filter sees the events of every object, so the cast
  // picks out the main window. If that window is shown more than once, the last showing counts.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<drelko::app::TConvMain*>(watched)) {
      const QCursor* cursor = QGuiApplication::overrideCursor();
      shape = cursor ? cursor->shape() : Qt::BlankCursor;
    }
    // False lets the event travel on to its receiver; true would swallow it, and the window would
    // miss its own Show event.
    return false;
  }
  // BlankCursor means either that no Show event was seen or that no override cursor was set then.
  // Both differ from WaitCursor, so the test fails in either case.
  Qt::CursorShape shape = Qt::BlankCursor;
};

QStringList AllCaptions(QWidget& window) {
  QStringList captions = {window.windowTitle()};
  for (QLabel* label : window.findChildren<QLabel*>()) captions << label->text();
  for (QPushButton* button : window.findChildren<QPushButton*>()) captions << button->text();
  return captions;
}

}  // namespace

// Each test prepares the settings file, calls StartUp and then inspects the global objects it
// left: Application, ConvMain, ConvDataModule and the boxes recorded by the answerer. As that
// state is shared by the whole process, init has to bring it back to the state before start-up
// ahead of every test and every data row.
class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    RemoveSettings();
    drelko::testing::ResetProgram();
    answerer_.Clear();
  }
  // A settings file left here would be read by the next program started from this folder. The
  // windows are destroyed while the application object still exists, since main ends it only after
  // qExec has returned.
  void cleanupTestCase() {
    RemoveSettings();
    drelko::testing::ResetProgram();
  }

  void settingsPathFillsTheMainWindow();
  void noSettings_data();
  void noSettings();
  void unreadableSettingsEndWithoutMainWindow();
  void hourglassDuringCreationHandler();
  void mainWindowDesign_data();
  void mainWindowDesign();
  void mainWindowFrameAndFocus();
  void japaneseTextRenders();
  void browseDialogDefaults();
  void progressWindowDesign();
  void versionRecord();
  void qtTextsSpeakJapanese();

 private:
  // Keeps the message boxes that came up since the last Clear, so a test can check their number
  // and content after StartUp has returned.
  ModalAnswerer answerer_;
};

// The file is CP932 while the expected strings are UTF-8, so the half-width kana show that the
// path was converted on its way to both the edit field and DefaultMDBFileName. The blanks around
// name and value are dropped.
void StartUpTest::settingsPathFillsTheMainWindow() {
  WriteSettings(drelko::testing::Sjis("[Quorvel]\r\n YUBINDB = /srv/quorvel/ﾃﾞｰﾀ/YUBIN.MDB \r\n"));
  QVERIFY(drelko::app::StartUp());
  QVERIFY(ConvMain);
  QCOMPARE(drelko::app::Application->MainForm(), ConvMain);
  QCOMPARE(drelko::app::Application->Title, kTitle);
  QCOMPARE(ConvMain->windowTitle(), kTitle);
  QCOMPARE(ConvMain->MDBFile->text(), QString("/srv/quorvel/ﾃﾞｰﾀ/YUBIN.MDB"));
  QCOMPARE(drelko::app::DefaultMDBFileName, std::string("/srv/quorvel/ﾃﾞｰﾀ/YUBIN.MDB"));
  QVERIFY(ConvMain->CSVFile->text().isEmpty());
  QVERIFY(ConvMain->isVisible());
  QVERIFY(drelko::app::ConvDataModule);
  QCOMPARE(drelko::app::ConvDataModule->ProviderName, std::string("Microsoft.Jet.OLEDB.4.0"));
  QCOMPARE(drelko::app::ConvDataModule->DataSourcePrefix,
           std::string("Persist Security Info=False;Data Source="));
  QVERIFY(answerer_.boxes().empty());
  QVERIFY(NoCursorOverride());
}

void StartUpTest::noSettings_data() {
  QTest::addColumn<int>("what");  // 0 no file, 1 a folder of that name, 2 a file without the key
  QTest::newRow("no settings file") << 0;
  QTest::newRow("a folder named QUORVEL.INI") << 1;
  QTest::newRow("no line for the key") << 2;
}

// Row 0 needs no preparation because init has removed the settings. Row 2 has the key in lower
// case, which does not match. All three must start normally, with an empty field and no box.
void StartUpTest::noSettings() {
  QFETCH(int, what);
  if (what == 1) QVERIFY(QDir().mkdir(SettingsFile()));
  if (what == 2) WriteSettings("[Quorvel]\r\nyubindb=/srv/a.mdb\r\n");
  QVERIFY(drelko::app::StartUp());
  QVERIFY(ConvMain->MDBFile->text().isEmpty());
  QVERIFY(answerer_.boxes().empty());
}

// The lock must be held before StartUp reads the file. The data module exists afterwards although
// the main window does not, so a failed start still leaves something for ResetProgram to destroy.
// The hourglass must be gone on this path as well.
void StartUpTest::unreadableSettingsEndWithoutMainWindow() {
  WriteSettings("YUBINDB=/srv/a.mdb\r\n");
  drelko::testing::ExclusiveLock lock(drelko::app::SettingsFilePath());
  QVERIFY(!drelko::app::StartUp());
  QVERIFY(!ConvMain);
  QVERIFY(!drelko::app::Application->MainForm());
  QVERIFY(drelko::app::ConvDataModule);
  QCOMPARE(answerer_.boxes().size(), size_t(1));
  const ModalAnswerer::Box& box = answerer_.boxes().front();
  QCOMPARE(box.caption, kTitle);
  QCOMPARE(box.kind, drelko::convert::MessageKind::Error);
  QCOMPARE(box.buttons, QStringList{"OK"});
  // A non-blocking flock on a file locked elsewhere fails with EWOULDBLOCK, so the expected text
  // is built from that errno and then put through DefaultErrorText, as for the box.
  std::string failure = drelko::io::IoFailure::FromErrno(EWOULDBLOCK).what();
  QCOMPARE(box.text, QString::fromStdString(drelko::convert::DefaultErrorText(failure)));
  QVERIFY(NoCursorOverride());
}

// The filter goes in before StartUp because the window is shown during that call; afterwards it
// would be too late. The probe proves the hourglass was on at that moment, and the last check that
// it was taken off again.
void StartUpTest::hourglassDuringCreationHandler() {
  ShowCursorProbe probe;
  qApp->installEventFilter(&probe);
  QVERIFY(drelko::app::StartUp());
  qApp->removeEventFilter(&probe);
  QCOMPARE(probe.shape, Qt::WaitCursor);
  QVERIFY(NoCursorOverride());
}

// Rectangles are x, y, width and height inside the main window's 377 by 162 area. Image1 and
// Button3 are centred across it: (377 - 41) / 2 = 168 and (377 - 89) / 2 = 144. Captions are
// compared for labels and push buttons only, so those of the edit fields and the image are left
// empty.
void StartUpTest::mainWindowDesign_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QRect>("geometry");
  QTest::addColumn<QString>("caption");
  QTest::newRow("Label1") << "Label1" << QRect(18, 27, 64, 12) << "郵便番号DB";
  QTest::newRow("Label2") << "Label2" << QRect(18, 91, 72, 12) << "郵便番号ﾃﾞｰﾀ";
  QTest::newRow("Image1") << "Image1" << QRect(168, 46, 41, 41) << "";
  QTest::newRow("MDBFile") << "MDBFile" << QRect(100, 24, 241, 20) << "";
  QTest::newRow("Button1") << "Button1" << QRect(342, 24, 21, 20) << "...";
  QTest::newRow("CSVFile") << "CSVFile" << QRect(100, 88, 241, 20) << "";
  QTest::newRow("Button2") << "Button2" << QRect(342, 88, 21, 20) << "...";
  QTest::newRow("Button3") << "Button3" << QRect(144, 128, 89, 25) << "ｺﾝﾊﾞｰﾄ開始";
}

// Sizes are those of the 96-dpi design; the offscreen screen has 96 dots per inch.
void StartUpTest::mainWindowDesign() {
  QFETCH(QString, name);
  QFETCH(QRect, geometry);
  QFETCH(QString, caption);
  QCOMPARE(QGuiApplication::primaryScreen()->logicalDotsPerInchY(), 96.0);
  QVERIFY(drelko::app::StartUp());
  // The control is looked up by its object name as a plain QWidget; the casts below then decide
  // which further checks apply to it.
  auto* control = ConvMain->findChild<QWidget*>(name);
  QVERIFY(control);
  QCOMPARE(control->geometry(), geometry);
  if (auto* label = qobject_cast<QLabel*>(control)) QCOMPARE(label->text(), caption);
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QCOMPARE(button->text(), caption);
    // In a dialog, Enter presses a default or auto-default button, so both flags have to be off.
    QVERIFY(!button->isDefault() && !button->autoDefault());
  }
  // QLineEdit stops at 32767 characters unless told otherwise, so the limit must have been raised
  // explicitly.
  if (auto* edit = qobject_cast<QLineEdit*>(control))
    QCOMPARE(edit->maxLength(), std::numeric_limits<int>::max());
}

void StartUpTest::mainWindowFrameAndFocus() {
  QVERIFY(drelko::app::StartUp());
  QCOMPARE(ConvMain->size(), QSize(377, 162));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  QCOMPARE(ConvMain->minimumSize(), ConvMain->maximumSize());
  Qt::WindowFlags flags = ConvMain->windowFlags();
  QVERIFY(flags & Qt::WindowMinimizeButtonHint);
  QVERIFY(flags & Qt::WindowCloseButtonHint);
  QVERIFY(flags & Qt::WindowSystemMenuHint);
  QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
  QCOMPARE(ConvMain->palette().color(QPalette::Window),
           ConvMain->palette().color(QPalette::Button));
  QCOMPARE(ConvMain->frameGeometry().center(),
           QGuiApplication::primaryScreen()->geometry().center());

  // Tab order MDBFile, Button1, CSVFile, Button2, Button3; the focus starts in MDBFile.
  QCOMPARE(ConvMain->focusWidget(), ConvMain->MDBFile);
  // MDBFile stands at both ends, so the five comparisons also cover the step from Button3 back to
  // the start.
  QList<QWidget*> order = {ConvMain->MDBFile, ConvMain->Button1, ConvMain->CSVFile,
                           ConvMain->Button2, ConvMain->Button3, ConvMain->MDBFile};
  for (int i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    // The focus chain is a ring of all the widgets in the window, including labels and others that
    // take no focus. They are passed over here as the Tab key would do.
    while (next->focusPolicy() == Qt::NoFocus || !next->isVisible())
      next = next->nextInFocusChain();
    QCOMPARE(next, order[i + 1]);
  }

  // The icon in both sizes, and a different picture of 32 by 32 in Image1.
  QList<QSize> sizes = ConvMain->windowIcon().availableSizes();
  QVERIFY(sizes.contains(QSize(16, 16)) && sizes.contains(QSize(32, 32)));
  QImage picture = ConvMain->Image1->pixmap().toImage();
  QCOMPARE(picture.size(), QSize(32, 32));
  // QImage compares the pixel format too. Without the conversion, the same picture stored in two
  // formats would count as different and the check would prove nothing.
  QVERIFY(picture != ConvMain->windowIcon().pixmap(32).toImage().convertToFormat(picture.format()));
  QCOMPARE(ConvMain->Image1->alignment(), Qt::AlignCenter);
}

// Checks that the font really in use has a glyph for every character of the titles, labels and
// buttons. QFontInfo gives the family chosen by font matching, whereas QFont::family would give
// only the one asked for. One set of metrics serves both windows because their fonts are first
// found equal.
void StartUpTest::japaneseTextRenders() {
  QVERIFY(drelko::app::StartUp());
  QFont font = ConvMain->font();
  QCOMPARE(font.pixelSize(), 12);
  QCOMPARE(font.weight(), QFont::Normal);
  QString family = QFontInfo(font).family();
  QVERIFY2(family.contains("IPA") || family.contains("Noto Sans CJK"), qPrintable(family));
  QFontMetrics metrics(font);
  drelko::app::TProgressForm progress;
  for (QWidget* window : {static_cast<QWidget*>(ConvMain), static_cast<QWidget*>(&progress)}) {
    QCOMPARE(window->font(), font);
    for (const QString& caption : AllCaptions(*window)) {
      // Going through UCS-4 tests whole characters; in UTF-16 one outside the basic plane would be
      // split into two surrogates.
      for (char32_t c : caption.toUcs4()) {
        QVERIFY2(metrics.inFontUcs4(c), qPrintable(caption));
      }
    }
  }
}

// The dialog is inspected without being opened. Its default suffix completes a name typed without
// one, so YUBIN would become YUBIN.mdb.
void StartUpTest::browseDialogDefaults() {
  QVERIFY(drelko::app::StartUp());
  QFileDialog* dialog = ConvMain->OpenDialog1;
  QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
  QCOMPARE(dialog->windowTitle(), QString("郵便番号DBの選択"));
  QCOMPARE(dialog->defaultSuffix(), QString("mdb"));
  QCOMPARE(dialog->nameFilters(), QStringList{"Access 97/2000 Database (*.mdb)"});
}

// No event loop runs between making the form and the checks, so they see it as its constructor
// left it. Label, bar and button are each centred in the width of 337, for example (337 - 289) / 2
// = 24 for the bar.
void StartUpTest::progressWindowDesign() {
  QVERIFY(drelko::app::StartUp());
  drelko::app::TProgressForm form;
  QCOMPARE(form.windowTitle(), QString("ｺﾝﾊﾞｰﾄしています..."));
  QCOMPARE(form.size(), QSize(337, 115));
  QCOMPARE(form.minimumSize(), form.maximumSize());
  Qt::WindowFlags flags = form.windowFlags();
  // The mask joins four flags, and the result is zero only when none of them is set.
  QVERIFY(!(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                     Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
  QCOMPARE(form.Label1->geometry(), QRect(32, 16, 273, 17));
  QVERIFY(form.Label1->text().isEmpty());
  QVERIFY(form.Label1->alignment() & Qt::AlignHCenter);
  QCOMPARE(form.CancelButton->geometry(), QRect(128, 82, 81, 25));
  QCOMPARE(form.CancelButton->text(), QString("ｷｬﾝｾﾙ"));
  QCOMPARE(form.ProgressBar1->geometry(), QRect(24, 43, 289, 17));
  QCOMPARE(form.ProgressBar1->minimum(), 0);
  QCOMPARE(form.ProgressBar1->maximum(), 100);
  QCOMPARE(form.ProgressBar1->value(), 0);
  QCOMPARE(form.ProgressBar1->focusPolicy(), Qt::NoFocus);
  QCOMPARE(form.focusWidget(), form.CancelButton);
  QCOMPARE(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));
  // The creation handler has armed the one-shot timer.
  QVERIFY(form.Timer1->Enabled());
  QCOMPARE(form.Timer1->Interval(), 100);
}

// Runs the built program as a separate process, with its path quoted for the shell. Only the
// presence of each part is checked, so the layout of the output may change freely.
void StartUpTest::versionRecord() {
  drelko::testing::CommandResult result = drelko::testing::RunCommand(
      drelko::testing::ShellQuote(drelko::testing::BinDir() + "/drelko") + " --version");
  QCOMPARE(result.status, 0);
  QString out = QString::fromStdString(result.out);
  for (const char* part : {"Drelko", "1.0", "1.0.0.0", "Quorvel 用郵便番号ﾃﾞｰﾀｺﾝﾊﾞｰﾀ"}) {
    QVERIFY2(out.contains(QString::fromUtf8(part)), qPrintable(out));
  }
}

// The standard dialogs and buttons take their texts from Qt's Japanese translation.
void StartUpTest::qtTextsSpeakJapanese() {
  // QCoreApplication::translate returns the source text when it finds no translation, so a
  // translation that is not loaded shows up here as English text.
  const struct {
    const char* context;
    const char* text;
    const char* japanese;
  } cases[] = {
      {"QPlatformTheme", "Cancel", "キャンセル"},
      {"QFileDialog", "Look in:", "アドレス:"},
      {"QFileSystemModel", "Date Modified", "更新日"},
  };
  for (const auto& c : cases) {
    QCOMPARE(QCoreApplication::translate(c.context, c.text), QString::fromUtf8(c.japanese));
  }
}

// The macro makes the application object before the test object, so the answerer, a member of the
// test, is built with the application already in place.
DRELKO_APP_TEST_MAIN(StartUpTest)
#include "app_startup_test.moc"
