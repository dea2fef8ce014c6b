// The program's message boxes. Four kinds, each with its caption ("警告", "エラー", "情報",
// "確認") and its system icon (exclamation, stop, information, question mark) left of the text;
// the buttons "OK" or "OK" and "キャンセル" in one centred row, OK the default with the focus.
// Escape presses キャンセル when the box has it, otherwise OK; closing through the title bar
// counts as キャンセル. Modal and centred on the screen; the text wraps at half the screen width.
#pragma once

#include <QDialog>
#include <string>

#include "convert/run_host.h"

class QLabel;
class QPushButton;

namespace drelko::app {

inline constexpr char kOkCaption[] = "OK";
inline constexpr char kCancelCaption[] = "キャンセル";

class MessageDialog : public QDialog {
  Q_OBJECT

 public:
  MessageDialog(const QString& caption, convert::MessageKind kind, const QString& text,
                convert::MessageButtons buttons);

  // Shows the box modally and returns the button that ended it.
  convert::MessageResult Execute();

  convert::MessageKind kind() const { return kind_; }
  QLabel* iconLabel() const { return icon_; }
  QLabel* textLabel() const { return text_; }
  QPushButton* okButton() const { return ok_; }
  // Null when the box offers OK alone.
  QPushButton* cancelButton() const { return cancel_; }
  convert::MessageResult result() const { return result_; }

  void reject() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void Finish(convert::MessageResult result);
  void LayOut(const QString& text);

  convert::MessageKind kind_;
  QLabel* icon_;
  QLabel* text_;
  QPushButton* ok_;
  QPushButton* cancel_ = nullptr;
  convert::MessageResult result_ = convert::MessageResult::Cancel;
};

// A box of the given kind with its caption; `text` is UTF-8.
convert::MessageResult MessageDlg(const std::string& text, convert::MessageKind kind,
                                  convert::MessageButtons buttons);

}  // namespace drelko::app
