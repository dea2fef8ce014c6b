/*
 * A repeating timer finds the active modal dialog from inside whatever event loop is running,
 * including the one a modal box starts itself, so code that blocks in a box still gets its answer.
 * Poll takes at most one queued answer per dialog, records a message box before answering it, and
 * uses a default when the queue gave none. The static factories only build closures, which act on
 * a window when Poll calls them.
 */
#include "app/modal_answerer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimerEvent>
#include <algorithm>

#include "app/message_dialog.h"

namespace drelko::app {
namespace {

// How often to look for a new modal window.
constexpr int kPollMilliseconds = 5;
// Marks a window that has been answered, so that it is answered once.
constexpr char kAnsweredProperty[] = "drelkoAnswered";

}  // namespace

ModalAnswerer::ModalAnswerer() {
  timerId_ = startTimer(kPollMilliseconds);
}

ModalAnswerer::~ModalAnswerer() {
  killTimer(timerId_);
}

void ModalAnswerer::Clear() {
  answers_.clear();
  boxes_.clear();
}

void ModalAnswerer::timerEvent(QTimerEvent* event) {
  if (event->timerId() == timerId_) Poll();
}

void ModalAnswerer::Poll() {
  // The progress window is modal too, but it is no dialog and is not answered.
  auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
  // The mark stays on the object, so a dialog that is hidden and shown again is not answered a
  // second time.
  if (!modal || !modal->isVisible() || modal->property(kAnsweredProperty).toBool()) return;
  // Marked before the answer runs: OnBox or the answer may spin an event loop of its own, and the
  // timer would then poll this same window again.
  modal->setProperty(kAnsweredProperty, true);
  Answer answer;
  if (!answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  if (auto* box = qobject_cast<MessageDialog*>(modal)) {
    boxes_.push_back(Describe(*box));
    if (OnBox) OnBox(*box);
    // An empty Answer queued through Then also ends here, used up but replaced by the default.
    if (!answer) answer = Press(kOkCaption);
  } else if (!answer) {
    answer = CancelDialog();
  }
  answer(*modal);
}

ModalAnswerer::Box ModalAnswerer::Describe(MessageDialog& box) {
  Box seen{box.windowTitle(), box.textLabel()->text(), box.kind(), {}, {}, {}};
  std::vector<QPushButton*> buttons = {box.okButton()};
  if (box.cancelButton()) buttons.push_back(box.cancelButton());
  std::sort(buttons.begin(), buttons.end(),
            [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  for (QPushButton* button : buttons) {
    seen.buttons.push_back(button->text());
    // hasFocus needs an active window; focusWidget still names the button when the box is not
    // active.
    if (button->hasFocus() || box.focusWidget() == button) seen.focused = button->text();
    if (button->isDefault()) seen.defaultButton = button->text();
  }
  return seen;
}

ModalAnswerer::Answer ModalAnswerer::Press(const QString& caption) {
  // With no visible button of that caption nothing is pressed, and the dialog stays open because
  // Poll has already marked it.
  return [caption](QWidget& modal) {
    for (QPushButton* button : modal.findChildren<QPushButton*>()) {
      if (button->text() == caption && button->isVisible()) {
        button->click();
        return;
      }
    }
  };
}

ModalAnswerer::Answer ModalAnswerer::PressEscape() {
  return [](QWidget& modal) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&modal, &press);
  };
}

ModalAnswerer::Answer ModalAnswerer::CloseWindow() {
  return [](QWidget& modal) {
    // What the window manager sends for the title bar's close button.
    QCloseEvent close;
    QApplication::sendEvent(&modal, &close);
  };
}

ModalAnswerer::Answer ModalAnswerer::ChooseFile(const QString& path) {
  return [path](QWidget& modal) {
    if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
      dialog->selectFile(path);
      static_cast<QDialog*>(dialog)->accept();  // public in QDialog
    }
  };
}

ModalAnswerer::Answer ModalAnswerer::CancelDialog() {
  return [](QWidget& modal) {
    if (auto* dialog = qobject_cast<QDialog*>(&modal)) dialog->reject();
  };
}

}  // namespace drelko::app
