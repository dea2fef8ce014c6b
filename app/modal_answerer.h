// Answers the program's modal boxes and file dialogs from a script, the way a user would: for the
// window tests and the screenshot tool, which drive the real windows on the offscreen platform.
// It looks for a new modal window every few milliseconds while an event loop runs, records each
// message box, and answers it with the next scripted answer (by default, OK; a file dialog is
// cancelled).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "convert/run_host.h"

class QWidget;

namespace drelko::app {

class MessageDialog;

class ModalAnswerer : public QObject {
 public:
  using Answer = std::function<void(QWidget& modal)>;

  // What a message box showed when it opened.
  struct Box {
    QString caption;
    QString text;
    convert::MessageKind kind;
    QStringList buttons;  // captions from left to right
    QString focused;      // caption of the button with the focus
    QString defaultButton;
  };

  ModalAnswerer();
  ~ModalAnswerer() override;

  // Queues the answer for the next modal window.
  void Then(Answer answer) { answers_.push_back(std::move(answer)); }

  // Called with each message box before it is answered, while it is on screen.
  std::function<void(MessageDialog& box)> OnBox;

  const std::vector<Box>& boxes() const { return boxes_; }
  // Forgets the boxes seen and the answers not yet given.
  void Clear();

  // Answers: press the button with this caption; press Escape; close through the title bar;
  // choose a file in a file dialog; cancel a file dialog.
  static Answer Press(const QString& caption);
  static Answer PressEscape();
  static Answer CloseWindow();
  static Answer ChooseFile(const QString& path);
  static Answer CancelDialog();

 protected:
  void timerEvent(QTimerEvent* event) override;

 private:
  void Poll();
  static Box Describe(MessageDialog& box);

  std::deque<Answer> answers_;
  std::vector<Box> boxes_;
  int timerId_ = 0;
};

}  // namespace drelko::app
