// The conversion run's host in a terminal: message boxes become lines (warnings and errors on
// stderr, the outcome on stdout), the progress window a bar on stderr when it is a terminal,
// and Ctrl-C a confirmed Cancel.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "convert/run_host.h"
#include "convert/shared_state.h"

namespace drelko::cli {

class TerminalHost : public convert::RunHost {
 public:
  TerminalHost(convert::SharedState& shared, bool showProgress);

  convert::MessageResult ShowMessage(convert::MessageKind kind, const std::string& text,
                                     convert::MessageButtons buttons) override;
  int ScreenCursor() override { return cursor_; }
  void SetScreenCursor(int cursor) override { cursor_ = cursor; }
  void ProcessMessages() override;
  void SetProgressText(const std::string&) override {}
  void SetProgressMaximum(std::int32_t maximum) override;
  void SetProgressPosition(std::int32_t position) override;
  void CloseProgress() override;
  void FocusDatabasePath() override {}
  void ExplainFailure(const std::string& why) override;

  // Installs the Ctrl-C handler that asks the run to cancel.
  static void CatchInterrupt();

 private:
  void DrawBar(bool force);
  void ClearBar();

  convert::SharedState& shared_;
  bool showProgress_;
  int cursor_ = convert::crDefault;
  std::int32_t maximum_ = 0;
  std::int32_t position_ = 0;
  bool barShown_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace drelko::cli
