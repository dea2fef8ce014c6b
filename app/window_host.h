// The conversion run's host in the desktop program: the run's message boxes, the screen cursor,
// the processing of pending window events, the progress window of the run and the main
// window's database path box.
#pragma once

#include "convert/run_host.h"

class QLineEdit;

namespace drelko::app {

class TProgressForm;

class WindowRunHost : public convert::RunHost {
 public:
  WindowRunHost(TProgressForm& progress, QLineEdit& databasePath)
      : progress_(progress), databasePath_(databasePath) {}

  convert::MessageResult ShowMessage(convert::MessageKind kind, const std::string& text,
                                     convert::MessageButtons buttons) override;
  int ScreenCursor() override;
  void SetScreenCursor(int cursor) override;
  void ProcessMessages() override;
  void SetProgressText(const std::string& text) override;
  void SetProgressMaximum(std::int32_t maximum) override;
  void SetProgressPosition(std::int32_t position) override;
  void CloseProgress() override;
  void FocusDatabasePath() override;

 private:
  TProgressForm& progress_;
  QLineEdit& databasePath_;
};

}  // namespace drelko::app
