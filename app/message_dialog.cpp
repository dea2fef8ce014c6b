/*
 * Shows a message in a modal box and returns the button that answered it. MessageDlg builds the
 * box with a caption chosen by kind; the constructor makes the buttons and then lays everything
 * out around the measured text. Button clicks, Escape and the close button all lead to Finish,
 * which records the result before it ends the modal loop, so Execute can read it once exec
 * returns.
 */
#include "app/message_dialog.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "app/form_style.h"

namespace drelko::app {
namespace {

using convert::MessageButtons;
using convert::MessageKind;
using convert::MessageResult;

// Design pixels of the box: margins around its parts and the size of its buttons.
constexpr int kMargin = 12;
constexpr int kIconSize = 32;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonSpacing = 8;
// Room for the title bar's close button beside the caption, which the box is wide enough to show.
constexpr int kTitleButtonRoom = 48;
// The wrapping width when no screen is known (half of a 800-pixel screen).
constexpr int kFallbackWrapWidth = 400;

QStyle::StandardPixmap IconOf(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning:
      return QStyle::SP_MessageBoxWarning;
    case MessageKind::Error:
      return QStyle::SP_MessageBoxCritical;
    case MessageKind::Information:
      return QStyle::SP_MessageBoxInformation;
    case MessageKind::Confirmation:
      return QStyle::SP_MessageBoxQuestion;
  }
  // Reached only by a value outside the enumeration, which gets the information icon.
  return QStyle::SP_MessageBoxInformation;
}

// The text's size when it wraps at half the screen's width, as the system box lays it out.
QSize WrappedTextSize(const QFontMetrics& metrics, const QString& text) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  int limit = screen ? screen->geometry().width() / 2 : Scaled(kFallbackWrapWidth);
  // The rectangle's height of 1 << 20 is far more than a message needs, so only the width limits
  // the wrapping. The flags match the label's left alignment and word wrap.
  QRect bounds = metrics.boundingRect(QRect(0, 0, limit, 1 << 20),
                                      Qt::AlignLeft | Qt::TextWordWrap | Qt::TextExpandTabs, text);
  // One spare pixel of width leaves the label some slack, so that it need not wrap a line that
  // just fitted when measured.
  return bounds.size().grownBy(QMargins(0, 0, 1, 0));
}

QPushButton* MakeButton(const char* caption, QWidget* parent) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setFixedSize(Scaled(kButtonWidth), Scaled(kButtonHeight));
  return button;
}

}  // namespace

MessageDialog::MessageDialog(const QString& caption, MessageKind kind, const QString& text,
                             MessageButtons buttons)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      kind_(kind),
      icon_(new QLabel(this)),
      text_(new QLabel(this)),
      ok_(MakeButton(kOkCaption, this)) {
  setWindowTitle(caption);
  setModal(true);
  setWindowIcon(ProgramIcon());
  // A cancel button is made only for OkCancel; the later tests of cancel_ tell the two kinds of
  // box apart.
  if (buttons == MessageButtons::OkCancel) cancel_ = MakeButton(kCancelCaption, this);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, [this] { Finish(MessageResult::Ok); });
  if (cancel_)
    connect(cancel_, &QPushButton::clicked, this, [this] { Finish(MessageResult::Cancel); });
  // Comes last, since the layout places the buttons and measures the window title set above.
  LayOut(text);
}

void MessageDialog::LayOut(const QString& text) {
  icon_->setPixmap(style()->standardIcon(IconOf(kind_)).pixmap(Scaled(kIconSize)));
  icon_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  text_->setText(text);
  // Plain text keeps Qt from reading a message that contains markup characters, such as a path or
  // an error text, as rich text.
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  text_->setFixedSize(WrappedTextSize(text_->fontMetrics(), text));

  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(Scaled(kButtonSpacing));
  buttonRow->addStretch();
  buttonRow->addWidget(ok_);
  if (cancel_) buttonRow->addWidget(cancel_);
  buttonRow->addStretch();

  // Constructed with the dialog as parent, the grid becomes its layout; addLayout below hands it
  // the button row as well.
  auto* grid = new QGridLayout(this);
  int margin = Scaled(kMargin);
  grid->setContentsMargins(margin, margin, margin, margin);
  grid->setHorizontalSpacing(margin);
  grid->setVerticalSpacing(margin + margin / 2);
  grid->addWidget(icon_, 0, 0, Qt::AlignTop);
  grid->addWidget(text_, 0, 1);
  grid->addLayout(buttonRow, 1, 0, 1, 2);
  // Fixes the dialog at the size the layout asks for, so the user cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  int captionWidth = fontMetrics().horizontalAdvance(windowTitle()) + Scaled(kTitleButtonRoom);
  // Gives the text column what the caption needs beyond the icon and three margins. At scale 1 a
  // caption 300 wide needs 348; with an icon 32 wide the column gets at least 348 - 32 - 36 = 280.
  // A wider text still widens the column.
  grid->setColumnMinimumWidth(1, captionWidth - icon_->sizeHint().width() - 3 * margin);
}

MessageResult MessageDialog::Execute() {
  exec();
  return result_;
}

void MessageDialog::Finish(MessageResult result) {
  result_ = result;
  // done() hides the dialog and ends exec. It does not call reject(), so the override below cannot
  // loop back into this method.
  done(result == MessageResult::Ok ? QDialog::Accepted : QDialog::Rejected);
}

// QDialog also calls this when the title bar's close button is used, so closing the box counts as
// Cancel, even when OK is its only button.
void MessageDialog::reject() {
  Finish(MessageResult::Cancel);
}

void MessageDialog::keyPressEvent(QKeyEvent* event) {
  // Handled before QDialog sees the key, because its own treatment would call reject() and answer
  // Cancel. Here a box with only OK answers Ok. Escape with a modifier goes to the base class.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    Finish(cancel_ ? MessageResult::Cancel : MessageResult::Ok);
    return;
  }
  QDialog::keyPressEvent(event);
}

void MessageDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Done at show time, when the layout has settled the size that centring depends on.
  CentreOnScreen(*this);
  // The focus starts on OK, so the keyboard can answer at once.
  ok_->setFocus(Qt::OtherFocusReason);
}

MessageResult MessageDlg(const std::string& text, MessageKind kind, MessageButtons buttons) {
  MessageDialog box(QString::fromUtf8(convert::MessageCaption(kind)), kind,
                    QString::fromStdString(text), buttons);
  return box.Execute();
}

}  // namespace drelko::app
