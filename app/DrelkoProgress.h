// The progress window of one run: created anew for every run and shown modally; its one-shot
// timer starts the run inside the modal display. The run writes the count of lines into Label1
// and ProgressBar1 and closes the window at its end; CancelButton asks the run to stop after a
// confirmation. The window stays hidden after its run until the program ends.
#pragma once

#include <QProgressBar>
#include <QWidget>

class QEventLoop;
class QLabel;
class QPushButton;

namespace drelko::app {

class IntervalTimer;

// A bar over the full 32-bit range of line counts; a range of 0 to 0 shows an empty bar (not
// the busy indicator that Qt draws for it).
class LineCountBar : public QProgressBar {
  Q_OBJECT

 public:
  explicit LineCountBar(QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class TProgressForm : public QWidget {
  Q_OBJECT

 public:
  TProgressForm();
  ~TProgressForm() override;

  QPushButton* CancelButton;
  LineCountBar* ProgressBar1;
  IntervalTimer* Timer1;
  QLabel* Label1;

  void Timer1Timer();
  void FormCreate();
  void CancelButtonClick();

  // Shows the window modally: the other windows take no input until the window is closed. The
  // display ends, and hides the window, once the event that closed it has been handled.
  void ShowModal();
  // Ends the modal display; the window stays on screen until the handler that closes it returns.
  void Close();
  bool Closing() const { return closing_; }

 protected:
  // The window offers no way to close it; only the run does.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  bool closing_ = false;
  QEventLoop* modalLoop_ = nullptr;
};

// The progress window created last: during a run, the window of that run.
extern TProgressForm* ProgressForm;

inline constexpr char kCancelQuestion[] = "コンバート処理を中断します. よろしいですか?";

}  // namespace drelko::app
