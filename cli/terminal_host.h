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

// What the progress bar shows, in the moment's terms.
struct Progress {
  std::int32_t position = 0;
  std::int32_t maximum = 0;
  double linesPerSecond = 0;
  std::string timeLeft;  // "m:ss", or "-:--" before a rate is known
};

// The bar's line for a terminal `columns` wide, one column short of it so that it never wraps:
// "[####....] 1200 / 124629   0%  5000 lines/s  0:24 left"; where that does not fit, the rate
// goes first, then the time left, then the bar narrows to its least and goes too, and the counts
// are cut last.
std::string ProgressLine(const Progress& progress, int columns);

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

  // Installs the handler that asks the run to cancel on Ctrl-C, SIGTERM and SIGHUP.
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
