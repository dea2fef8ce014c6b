/*
 * Shows one run's progress and keeps the program's other windows blocked meanwhile. The
 * constructor builds the controls and arms Timer1; ShowModal then enters a local event loop, in
 * which the timer fires and Timer1Timer carries out the whole conversion. Cancelling only sets a
 * flag in Shared, and Close only asks the loop to end, so the window is hidden after the running
 * handler has returned to ShowModal.
 */
#include "app/DrelkoProgress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include "app/DrelkoDataMdl.h"
#include "app/DrelkoMain.h"
#include "app/application.h"
#include "app/form_style.h"
#include "app/interval_timer.h"
#include "app/message_dialog.h"
#include "app/window_host.h"
#include "convert/conversion_run.h"

namespace drelko::app {

TProgressForm* ProgressForm = nullptr;

namespace {

constexpr int kClientWidth = 337;
constexpr int kClientHeight = 115;
// The bar's range when the window is made.
constexpr int kInitialMaximum = 100;

// A caption and nothing else in the title bar: no system menu, no close, minimise or maximise.
constexpr Qt::WindowFlags kProgressWindowFlags =
    Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint;

}  // namespace

LineCountBar::LineCountBar(QWidget* parent) : QProgressBar(parent) {
  setOrientation(Qt::Horizontal);
  setTextVisible(false);
  setFocusPolicy(Qt::NoFocus);
}

void LineCountBar::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionProgressBar option;
  initStyleOption(&option);
  // Equal limits are what Qt draws as a busy bar. The copy used for painting gets a range one step
  // long with no progress, for example 0 to 1 at 0; the widget's own range and value stay as set.
  if (option.minimum == option.maximum) {
    option.maximum = option.minimum + 1;
    option.progress = option.minimum;
  }
  painter.drawControl(QStyle::CE_ProgressBar, option);
}

TProgressForm::TProgressForm() : QWidget(nullptr, kProgressWindowFlags) {
  setWindowTitle(QString::fromUtf8("ｺﾝﾊﾞｰﾄしています..."));
  ApplyFormLook(*this, kClientWidth, kClientHeight);
  CreateControls();
  // Runs last because FormCreate needs Timer1, which CreateControls makes.
  RunEventHandler([this] { FormCreate(); });
}

TProgressForm::~TProgressForm() {
  if (ProgressForm == this) ProgressForm = nullptr;
}

void TProgressForm::CreateControls() {
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(ScaledRect(32, 16, 273, 17));
  Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  CancelButton = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
  CancelButton->setObjectName("CancelButton");
  CancelButton->setGeometry(ScaledRect(128, 82, 81, 25));
  CancelButton->setAutoDefault(false);
  ProgressBar1 = new LineCountBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(ScaledRect(24, 43, 289, 17));
  ProgressBar1->setRange(0, kInitialMaximum);
  ProgressBar1->setValue(0);
  Timer1 = new IntervalTimer(false, kOneShotDelay, this);
  Timer1->OnTimer = [this] { RunEventHandler([this] { Timer1Timer(); }); };
  connect(CancelButton, &QPushButton::clicked, this,
          [this] { RunEventHandler([this] { CancelButtonClick(); }); });
  CancelButton->setFocus(Qt::OtherFocusReason);
}

void TProgressForm::FormCreate() {
  Timer1->SetEnabled(true);
  Timer1->SetInterval(kOneShotDelay);
}

void TProgressForm::Timer1Timer() {
  // Disarmed before the run, so that no further tick can start a second run if events are handled
  // while the first is working.
  Timer1->SetEnabled(false);
  Timer1->SetInterval(0);
  WindowRunHost host(*this, *ConvMain->MDBFile);
  convert::ConvertPostalData(Shared, *ConvDataModule, host);
}

void TProgressForm::CancelButtonClick() {
  if (MessageDlg(kCancelQuestion, convert::MessageKind::Confirmation,
                 convert::MessageButtons::OkCancel) == convert::MessageResult::Ok) {
    Shared.CancelRequested = true;
  }
}

void TProgressForm::ShowModal() {
  // A QPointer turns null if that window is destroyed during the modal display, which makes the
  // test at the end valid.
  QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  closing_ = false;
  setWindowModality(Qt::ApplicationModal);
  CentreOnScreen(*this);
  show();
  CentreOnScreen(*this);  // again, now that the frame's size is known
  activateWindow();
  QEventLoop loop;
  modalLoop_ = &loop;
  // A Close that came before the loop existed has set only closing_. Entering the loop then would
  // wait for an exit that has already been asked for.
  if (!closing_) loop.exec(QEventLoop::DialogExec);
  // The loop is a local object, so the pointer must not outlive it; a later Close then merely sets
  // closing_.
  modalLoop_ = nullptr;
  hide();
  if (previouslyActive) previouslyActive->activateWindow();
}

void TProgressForm::Close() {
  closing_ = true;
  if (modalLoop_) modalLoop_->exit();
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  // Spontaneous events come from the window system, for example a close shortcut, and are refused.
  // A close requested by the program itself goes on to the base class.
  if (event->spontaneous()) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

}  // namespace drelko::app
