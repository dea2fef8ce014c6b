#include "cli/terminal_host.h"

#include <csignal>
#include <cstdio>

#include "cli/standard_output.h"

namespace drelko::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int) {
  interrupted = 1;
}

std::string Duration(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

}  // namespace

TerminalHost::TerminalHost(convert::SharedState& shared, bool showProgress)
    : shared_(shared), showProgress_(showProgress) {}

void TerminalHost::CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

convert::MessageResult TerminalHost::ShowMessage(convert::MessageKind kind, const std::string& text,
                                                 convert::MessageButtons) {
  ClearBar();
  if (kind == convert::MessageKind::Information) {
    // A line that does not arrive is reported once the run is over (drelko-convert).
    if (cli::WriteOut(text + "\n")) cli::FlushOut();
  } else {
    std::fprintf(stderr, "%s: %s\n", convert::MessageCaption(kind), text.c_str());
  }
  return convert::MessageResult::Ok;
}

void TerminalHost::ExplainFailure(const std::string& why) {
  std::fprintf(stderr, "drelko-convert: %s\n", why.c_str());
}

void TerminalHost::ProcessMessages() {
  if (interrupted) shared_.CancelRequested = true;
}

void TerminalHost::SetProgressMaximum(std::int32_t maximum) {
  maximum_ = maximum;
  start_ = std::chrono::steady_clock::now();
  DrawBar(true);
}

void TerminalHost::SetProgressPosition(std::int32_t position) {
  position_ = position;
  DrawBar(position == maximum_);
}

void TerminalHost::CloseProgress() {
  if (barShown_) {
    DrawBar(true);
    std::fputc('\n', stderr);
    barShown_ = false;
  }
}

void TerminalHost::ClearBar() {
  if (barShown_) {
    std::fputs("\r\033[K", stderr);
    barShown_ = false;
  }
}

void TerminalHost::DrawBar(bool force) {
  if (!showProgress_) return;
  auto now = std::chrono::steady_clock::now();
  if (!force && barShown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  constexpr int kWidth = 30;
  double fraction = maximum_ > 0 ? static_cast<double>(position_) / maximum_ : 0.0;
  int filled = static_cast<int>(fraction * kWidth);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, '.');
  double elapsed = std::chrono::duration<double>(now - start_).count();
  double rate = elapsed > 0 ? position_ / elapsed : 0.0;
  std::string left = rate > 0 ? Duration((maximum_ - position_) / rate) : "-:--";
  std::fprintf(stderr, "\r[%s] %d / %d %3d%%  %.0f lines/s  %s left\033[K", bar.c_str(), position_,
               maximum_, static_cast<int>(fraction * 100), rate, left.c_str());
  std::fflush(stderr);
  barShown_ = true;
}

}  // namespace drelko::cli
