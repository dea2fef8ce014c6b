/*
 * Builds the main window and carries a click on the start button through to a run. Both browse
 * buttons work through one file dialog that is set up afresh for each display. The start handler
 * stores the trimmed paths in Shared, checks them one after the other, and only then arms the
 * timer, whose handler creates the progress window and shows it modally. Button and timer handlers
 * run inside RunEventHandler, so a failure ends in the error box and not in Qt's event delivery.
 */
#include "app/DrelkoMain.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>

#include "app/DrelkoProgress.h"
#include "app/application.h"
#include "app/file_dialog_columns.h"
#include "app/form_style.h"
#include "app/interval_timer.h"
#include "app/message_dialog.h"
#include "convert/input_check.h"
#include "text/sjis.h"

namespace drelko::app {

TConvMain* ConvMain = nullptr;
convert::SharedState Shared;

namespace {

// Client size of the design, in 96-dpi pixels.
constexpr int kClientWidth = 377;
// The lowest control, Button3, ends at 128 + 25 = 153, which leaves 9 design pixels below it.
constexpr int kClientHeight = 162;

// CustomizeWindowHint drops Qt's default title-bar set, so just the hints listed here apply and
// there is no maximise button, in keeping with the fixed client size.
constexpr Qt::WindowFlags kMainWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint;

// Controls carry their member's name as object name.
QLabel* MakeLabel(const char* name, const char* caption, QRect geometry, QWidget* parent) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

QLineEdit* MakeEdit(const char* name, QRect geometry, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setMaxLength(std::numeric_limits<int>::max());  // no length limit
  edit->setGeometry(geometry);
  return edit;
}

QPushButton* MakeButton(const char* name, const char* caption, QRect geometry, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  return button;
}

// Overwrites all three settings, so nothing from the other browse button's last use remains in the
// shared dialog.
void SetUpDialog(QFileDialog& dialog, const BrowseSettings& settings) {
  dialog.setDefaultSuffix(DialogDefaultSuffix(settings.defaultExt));
  dialog.setNameFilter(DialogNameFilter(settings.filter));
  dialog.setWindowTitle(QString::fromUtf8(settings.title));
}

// Sets the dialog up for one browse button and lets the user choose; the edit box takes the
// chosen file's full path, and keeps its text when the user cancels.
void Browse(QFileDialog& dialog, QLineEdit& edit, const BrowseSettings& settings) {
  SetUpDialog(dialog, settings);
  // Starts the dialog from the path now in the edit box, untrimmed.
  dialog.selectFile(edit.text());
  if (dialog.exec() != QDialog::Accepted) return;
  const QStringList files = dialog.selectedFiles();
  if (!files.isEmpty()) edit.setText(files.front());
}

}  // namespace

// Takes what follows the last dot: in "*.mdb" the dot is at 1, so mid(2) gives "mdb". A text
// without a dot is returned whole.
QString DialogDefaultSuffix(const char* defaultExt) {
  QString suffix = QString::fromUtf8(defaultExt);
  qsizetype dot = suffix.lastIndexOf('.');
  return dot < 0 ? suffix : suffix.mid(dot + 1);
}

// Qt reads the patterns from the parentheses, so they must be there. "Text|*.csv;*.txt" becomes
// "Text (*.csv *.txt)", while the database filter already ends with "(*.mdb)" and keeps its
// description as it is. A text without a bar is returned unchanged.
QString DialogNameFilter(const char* filter) {
  QString text = QString::fromUtf8(filter);
  qsizetype bar = text.indexOf('|');
  if (bar < 0) return text;
  QString description = text.left(bar);
  // Several patterns are separated by ";" in the design and by blanks in the dialog.
  QString patterns = text.mid(bar + 1).replace(';', ' ');
  QString shown = "(" + patterns + ")";
  return description.endsWith(shown) ? description : description + " " + shown;
}

// CreateControls must come first, since the tab order and the focus use the controls it makes.
TConvMain::TConvMain() : QWidget(nullptr, kMainWindowFlags) {
  ApplyFormLook(*this, kClientWidth, kClientHeight);
  CreateControls();
  SetTabOrder();
  MDBFile->setFocus(Qt::OtherFocusReason);
}

// A window that ConvMain no longer points to leaves the pointer alone.
TConvMain::~TConvMain() {
  if (ConvMain == this) ConvMain = nullptr;
}

// The controls, the dialog and the timer are children of this window, so Qt deletes them with it.
void TConvMain::CreateControls() {
  Label1 = MakeLabel("Label1", "郵便番号DB", ScaledRect(18, 27, 64, 12), this);
  Label2 = MakeLabel("Label2", "郵便番号ﾃﾞｰﾀ", ScaledRect(18, 91, 72, 12), this);
  Image1 = new QLabel(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(ScaledRect(168, 46, 41, 41));
  Image1->setPixmap(QPixmap(":/drelko/image1.xpm"));
  Image1->setAlignment(Qt::AlignCenter);
  MDBFile = MakeEdit("MDBFile", ScaledRect(100, 24, 241, 20), this);
  Button1 = MakeButton("Button1", "...", ScaledRect(342, 24, 21, 20), this);
  CSVFile = MakeEdit("CSVFile", ScaledRect(100, 88, 241, 20), this);
  Button2 = MakeButton("Button2", "...", ScaledRect(342, 88, 21, 20), this);
  Button3 = MakeButton("Button3", "ｺﾝﾊﾞｰﾄ開始", ScaledRect(144, 128, 89, 25), this);

  OpenDialog1 = new QFileDialog(this);
  OpenDialog1->setObjectName("OpenDialog1");
  OpenDialog1->setFileMode(QFileDialog::ExistingFile);
  OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
  SetUpDialog(*OpenDialog1, kDatabaseBrowse);  // the values stored with the window
  FitDetailColumnsToEachFolder(*OpenDialog1);

  // Starts disabled, so nothing fires until Button3Click arms it.
  Timer1 = new IntervalTimer(false, kOneShotDelay, this);
  Timer1->OnTimer = [this] { RunEventHandler([this] { Timer1Timer(); }); };

  connect(Button1, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { Button1Click(); }); });
  connect(Button2, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { Button2Click(); }); });
  connect(Button3, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { Button3Click(); }); });
}

void TConvMain::SetTabOrder() {
  setTabOrder(MDBFile, Button1);
  setTabOrder(Button1, CSVFile);
  setTabOrder(CSVFile, Button2);
  setTabOrder(Button2, Button3);
}

// Only the first showing centres the window; later ones leave it where the user has moved it.
void TConvMain::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (centred_) return;
  centred_ = true;
  CentreOnScreen(*this);
}

void TConvMain::Button1Click() {
  Browse(*OpenDialog1, *MDBFile, kDatabaseBrowse);
}

void TConvMain::Button2Click() {
  Browse(*OpenDialog1, *CSVFile, kDataFileBrowse);
}

// A bad database path returns before the data file is looked at, so Shared.CSVFileName then keeps
// its earlier value, while Shared.MDBFileName already holds the rejected text.
void TConvMain::Button3Click() {
  Shared.MDBFileName = text::Trim(MDBFile->text().toStdString());
  if (!CheckInputFile(Shared.MDBFileName, convert::kDatabaseLabel, convert::kDatabaseExtension)) {
    MDBFile->setFocus(Qt::OtherFocusReason);
    return;
  }
  Shared.CSVFileName = text::Trim(CSVFile->text().toStdString());
  if (!CheckInputFile(Shared.CSVFileName, convert::kDataFileLabel, convert::kDataFileExtension)) {
    CSVFile->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Both calls are needed. On the first start the interval is already 100, so enabling starts the
  // countdown; after a run it is 0, so the countdown begins only with SetInterval.
  Timer1->SetEnabled(true);
  Timer1->SetInterval(kOneShotDelay);
}

// The timer must be off before ShowModal, which keeps handling events until the window closes; a
// timer still running would open another progress window every 100 ms.
void TConvMain::Timer1Timer() {
  Timer1->SetEnabled(false);
  Timer1->SetInterval(0);
  Application->CreateForm(ProgressForm);
  ProgressForm->ShowModal();
}

// The warning is modal, so the caller moves the focus to the faulty edit box only after the user
// has closed it.
bool CheckInputFile(const std::string& path, const std::string& label,
                    const std::string& extension) {
  std::optional<std::string> problem = convert::InputFileProblem(path, label, extension);
  if (!problem) return true;
  MessageDlg(*problem, convert::MessageKind::Warning, convert::MessageButtons::Ok);
  return false;
}

}  // namespace drelko::app
