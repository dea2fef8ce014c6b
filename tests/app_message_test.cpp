// The message boxes: captions, icons and buttons of the four kinds, which button each way of
// ending a box returns, wrapping and centring; and the default error box for failures that leave
// an event handler, a timer event or a creation handler.
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "app/application.h"
#include "app/interval_timer.h"
#include "app/message_dialog.h"
#include "app/modal_answerer.h"
#include "tests/app_test_support.h"

using drelko::app::MessageDialog;
using drelko::app::MessageDlg;
using drelko::app::ModalAnswerer;
using drelko::convert::MessageButtons;
using drelko::convert::MessageKind;
using drelko::convert::MessageResult;

// Registering the enums lets QVariant hold them, which addColumn, newRow and QFETCH need to carry
// a row's values from a _data function to its test. Each enum used as a column type needs its own
// line here, at global scope.
Q_DECLARE_METATYPE(MessageKind)
Q_DECLARE_METATYPE(MessageButtons)
Q_DECLARE_METATYPE(MessageResult)

namespace {

// Renders the style's icon at 32 pixels so that kinds() can compare it with the box's icon as
// whole images. A box that drew its icon at another size would fail the comparison even with the
// right icon.
QImage IconImage(QStyle::StandardPixmap icon) {
  return QApplication::style()->standardIcon(icon).pixmap(32).toImage();
}

QRect ScreenGeometry() {
  return QGuiApplication::primaryScreen()->geometry();
}

}  // namespace

class MessageBoxTest : public QObject {
  Q_OBJECT

 private slots:
  // QtTest runs this before each test function and before each data row. The checks that exactly
  // one box was shown depend on it, because the same answerer serves the whole class.
  void init() { answerer_.Clear(); }

  void kinds_data();
  void kinds();
  void answers_data();
  void answers();
  void buttonsInOneCentredRow();
  void longTextWrapsAtHalfTheScreen();
  void shortTextStaysOnOneLine();
  void centredAndModal();
  void defaultErrorBoxAddsFullStop_data();
  void defaultErrorBoxAddsFullStop();
  void failureInClickHandlerShownAndProgramGoesOn();
  void failureInCreationHandlerShown();

 private:
  ModalAnswerer answerer_;
};

void MessageBoxTest::kinds_data() {
  QTest::addColumn<MessageKind>("kind");
  QTest::addColumn<QString>("caption");
  // Carried as a plain int and cast back to StandardPixmap in kinds(), so this enum needs no
  // registration above.
  QTest::addColumn<int>("icon");
  QTest::newRow("warning") << MessageKind::Warning << "警告" << int(QStyle::SP_MessageBoxWarning);
  QTest::newRow("error") << MessageKind::Error << "エラー" << int(QStyle::SP_MessageBoxCritical);
  QTest::newRow("information") << MessageKind::Information << "情報"
                               << int(QStyle::SP_MessageBoxInformation);
  QTest::newRow("confirmation") << MessageKind::Confirmation << "確認"
                                << int(QStyle::SP_MessageBoxQuestion);
}

void MessageBoxTest::kinds() {
  QFETCH(MessageKind, kind);
  QFETCH(QString, caption);
  QFETCH(int, icon);
  QImage shown;
  // The icon is copied while the box is open, because its label belongs to the box. The other
  // properties are read afterwards from the answerer's record.
  answerer_.OnBox = [&](MessageDialog& box) { shown = box.iconLabel()->pixmap().toImage(); };
  MessageDlg("本文です.", kind, MessageButtons::Ok);
  // A failed QCOMPARE leaves the function, so front() below is never reached with an empty list.
  QCOMPARE(answerer_.boxes().size(), size_t(1));
  const ModalAnswerer::Box& box = answerer_.boxes().front();
  QCOMPARE(box.caption, caption);
  QCOMPARE(box.text, QString("本文です."));
  QCOMPARE(box.buttons, QStringList{"OK"});
  QCOMPARE(box.focused, QString("OK"));
  QCOMPARE(box.defaultButton, QString("OK"));
  QCOMPARE(shown, IconImage(QStyle::StandardPixmap(icon)));
  answerer_.OnBox = nullptr;
}

void MessageBoxTest::answers_data() {
  QTest::addColumn<MessageButtons>("buttons");
  QTest::addColumn<int>("way");  // 0 OK, 1 キャンセル, 2 Escape, 3 title-bar close, 4 Enter
  QTest::addColumn<MessageResult>("result");
  QTest::newRow("OK alone: OK") << MessageButtons::Ok << 0 << MessageResult::Ok;
  QTest::newRow("OK alone: Escape presses OK") << MessageButtons::Ok << 2 << MessageResult::Ok;
  // With OK alone, the two ways of dismissing a box differ: Escape gives Ok, while the title bar
  // gives Cancel although no such button is shown. With both buttons, either way gives Cancel.
  QTest::newRow("OK alone: close is キャンセル")
      << MessageButtons::Ok << 3 << MessageResult::Cancel;
  QTest::newRow("OK alone: Enter") << MessageButtons::Ok << 4 << MessageResult::Ok;
  QTest::newRow("OK キャンセル: OK") << MessageButtons::OkCancel << 0 << MessageResult::Ok;
  QTest::newRow("OK キャンセル: キャンセル")
      << MessageButtons::OkCancel << 1 << MessageResult::Cancel;
  QTest::newRow("OK キャンセル: Escape") << MessageButtons::OkCancel << 2 << MessageResult::Cancel;
  QTest::newRow("OK キャンセル: close") << MessageButtons::OkCancel << 3 << MessageResult::Cancel;
  QTest::newRow("OK キャンセル: Enter on OK") << MessageButtons::OkCancel << 4 << MessageResult::Ok;
}

void MessageBoxTest::answers() {
  QFETCH(MessageButtons, buttons);
  QFETCH(int, way);
  QFETCH(MessageResult, result);
  // The answer has to be queued before MessageDlg is called, since that call returns only once the
  // box has ended.
  switch (way) {
    case 0:
      answerer_.Then(ModalAnswerer::Press("OK"));
      break;
    case 1:
      answerer_.Then(ModalAnswerer::Press("キャンセル"));
      break;
    case 2:
      answerer_.Then(ModalAnswerer::PressEscape());
      break;
    case 3:
      answerer_.Then(ModalAnswerer::CloseWindow());
      break;
    default:
      // Return goes to whichever widget has the focus, not to a named button, so these rows also
      // depend on OK being focused when the box opens.
      answerer_.Then([](QWidget& box) { QTest::keyClick(box.focusWidget(), Qt::Key_Return); });
  }
  QCOMPARE(MessageDlg("よろしいですか?", MessageKind::Confirmation, buttons), result);
}

void MessageBoxTest::buttonsInOneCentredRow() {
  QRect ok, cancel;
  int width = 0;
  answerer_.OnBox = [&](MessageDialog& box) {
    ok = box.okButton()->geometry();
    cancel = box.cancelButton()->geometry();
    width = box.width();
  };
  MessageDlg("コンバート処理を中断します. よろしいですか?", MessageKind::Confirmation,
             MessageButtons::OkCancel);
  // The callback refers to locals of this function, so it is removed before the checks, any of
  // which may return early.
  answerer_.OnBox = nullptr;
  QCOMPARE(answerer_.boxes().front().buttons, (QStringList{"OK", "キャンセル"}));
  QCOMPARE(answerer_.boxes().front().focused, QString("OK"));
  QCOMPARE(answerer_.boxes().front().defaultButton, QString("OK"));
  QCOMPARE(ok.top(), cancel.top());
  QVERIFY(ok.right() < cancel.left());
  int leftGap = ok.left();
  // QRect::right() is the last column inside the rectangle, hence the 1 taken off. In a box 300
  // wide with OK starting at 60 and the other button ending at 239, the right gap is 300 - 1 - 239
  // = 60. A difference of one is accepted because an odd remainder cannot be split evenly.
  int rightGap = width - 1 - cancel.right();
  QVERIFY2(qAbs(leftGap - rightGap) <= 1,
           qPrintable(QString("%1 vs %2").arg(leftGap).arg(rightGap)));
}

void MessageBoxTest::longTextWrapsAtHalfTheScreen() {
  QString sentence = "郵便番号DB が使用できません. ";
  QString text;
  // Grows the text until it would fill the screen's width on one line, so it cannot fit in half of
  // it whatever the font or screen. If the screen is 800 wide and a sentence 180, the loop stops
  // after five sentences, at 900.
  while (QFontMetrics(QApplication::font()).horizontalAdvance(text) < ScreenGeometry().width()) {
    text += sentence;
  }
  QRect label;
  int lineHeight = 0;
  answerer_.OnBox = [&](MessageDialog& box) {
    label = box.textLabel()->geometry();
    lineHeight = box.textLabel()->fontMetrics().height();
  };
  MessageDlg(text.toStdString(), MessageKind::Warning, MessageButtons::Ok);
  answerer_.OnBox = nullptr;
  QVERIFY(label.width() <= ScreenGeometry().width() / 2 + 1);
  // The lower bound catches a label that wraps far too early. On a screen 800 wide the label must
  // be wider than 266 and at most 401.
  QVERIFY(label.width() > ScreenGeometry().width() / 3);
  QVERIFY(label.height() >= 2 * lineHeight);
}

void MessageBoxTest::shortTextStaysOnOneLine() {
  QRect label;
  int lineHeight = 0;
  answerer_.OnBox = [&](MessageDialog& box) {
    label = box.textLabel()->geometry();
    lineHeight = box.textLabel()->fontMetrics().height();
  };
  MessageDlg("コンバート処理を中断しました.", MessageKind::Information, MessageButtons::Ok);
  answerer_.OnBox = nullptr;
  // Comparing with two line heights instead of one leaves room for padding: at a line height of
  // 20, any label lower than 40 counts as one line.
  QVERIFY(label.height() < 2 * lineHeight);
}

void MessageBoxTest::centredAndModal() {
  QRect frame;
  bool modal = false;
  answerer_.OnBox = [&](MessageDialog& box) {
    frame = box.frameGeometry();
    // Checked while the box is open, because afterwards it is no longer the active modal widget.
    modal = box.isModal() && QApplication::activeModalWidget() == &box;
  };
  MessageDlg("本文です.", MessageKind::Information, MessageButtons::Ok);
  answerer_.OnBox = nullptr;
  QVERIFY(modal);
  // The frame includes the title bar, so the whole window is centred, not just its contents.
  // Integer centres may round differently, hence the tolerance of one pixel.
  QPoint offset = frame.center() - ScreenGeometry().center();
  QVERIFY2(qAbs(offset.x()) <= 1 && qAbs(offset.y()) <= 1,
           qPrintable(QString("off by %1,%2").arg(offset.x()).arg(offset.y())));
}

void MessageBoxTest::defaultErrorBoxAddsFullStop_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("shown");
  QTest::newRow("ends with a double-byte character") << "ファイルが見つかりません"
                                                     << "ファイルが見つかりません.";
  QTest::newRow("ends with a letter") << "disk error"
                                      << "disk error.";
  QTest::newRow("ends with a full stop") << "already ends."
                                         << "already ends.";
  // A closing parenthesis, like a full stop, leaves the message as it is. The letter, digit and
  // double-byte endings get an ASCII full stop, as "code 5" becomes "code 5.".
  QTest::newRow("ends with a parenthesis") << "I/O エラー (28)"
                                           << "I/O エラー (28)";
  QTest::newRow("ends with a digit") << "code 5"
                                     << "code 5.";
}

// A failure that leaves a timer event is shown in the default error box; the timer goes on.
void MessageBoxTest::defaultErrorBoxAddsFullStop() {
  QFETCH(QString, message);
  QFETCH(QString, shown);
  drelko::app::Application->Title = drelko::app::kApplicationTitle;
  int fired = 0;
  drelko::app::IntervalTimer timer(false, 10, nullptr);
  timer.OnTimer = [&] {
    // The count rises before the throw, so the failing tick counts as 1. Only a timer that
    // survived the failure can bring it to 2, and that tick stops the timer so the count stays
    // there.
    if (++fired == 1) throw std::runtime_error(message.toStdString());
    timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  // Keeps the event loop running while it waits, without which no timer event would arrive.
  QTRY_COMPARE(fired, 2);
  QCOMPARE(answerer_.boxes().size(), size_t(1));
  const ModalAnswerer::Box& box = answerer_.boxes().front();
  QCOMPARE(box.caption, QString("Drelko (郵便番号ﾃﾞｰﾀｺﾝﾊﾞｰﾀ)"));
  QCOMPARE(box.kind, MessageKind::Error);
  QCOMPARE(box.buttons, QStringList{"OK"});
  QCOMPARE(box.text, shown);
}

void MessageBoxTest::failureInClickHandlerShownAndProgramGoesOn() {
  QPushButton button("押す");
  button.show();
  QVERIFY(QTest::qWaitForWindowExposed(&button));
  int clicks = 0;
  // The windows run their click handlers through RunEventHandler.
  QObject::connect(&button, &QPushButton::clicked, [&] {
    drelko::app::RunEventHandler([&] {
      // Qt does not support exceptions passing through its signal delivery, so this one has to be
      // caught inside RunEventHandler.
      if (++clicks == 1) throw std::runtime_error("押せません");
    });
  });
  QTest::mouseClick(&button, Qt::LeftButton);
  // mouseClick delivers its events directly, so the first click's box has ended before this one is
  // sent. Two clicks with one box show that the handler ran again and did not fail.
  QTest::mouseClick(&button, Qt::LeftButton);
  QCOMPARE(clicks, 2);
  QCOMPARE(answerer_.boxes().size(), size_t(1));
  QCOMPARE(answerer_.boxes().front().text, QString("押せません."));
}

void MessageBoxTest::failureInCreationHandlerShown() {
  // Calls RunEventHandler directly, with no window or event involved. The checks below are reached
  // only if it keeps the exception from leaving.
  drelko::app::RunEventHandler([] { throw std::runtime_error("作れません"); });
  QCOMPARE(answerer_.boxes().size(), size_t(1));
  QCOMPARE(answerer_.boxes().front().text, QString("作れません."));
  QCOMPARE(answerer_.boxes().front().kind, MessageKind::Error);
}

DRELKO_APP_TEST_MAIN(MessageBoxTest)
#include "app_message_test.moc"
