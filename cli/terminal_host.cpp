/*
 * Shows a run's progress as one redrawn line on stderr, prints its messages, and turns signals
 * into a request to cancel. The setters store position and maximum, DrawBar derives the rate and
 * the time left, and ProgressLine fits them to the terminal. barShown_ records whether a bar
 * stands on the current line, so that ShowMessage can erase it first. SetProgressMaximum has to
 * come before the positions, because it starts the clock the rate is measured by.
 */
#include "cli/terminal_host.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "cli/standard_output.h"

namespace drelko::cli {
namespace {

volatile std::sig_atomic_t interrupted = 0;

// Only stores a flag, since little else, stdio included, may be used in a signal handler.
// ProcessMessages passes it on; nothing resets it.
void OnInterrupt(int) {
  interrupted = 1;
}

std::string Duration(double seconds) {
  // Rounds to the nearest second: 83.6 becomes 84 and prints 1:24. Minutes do not carry into
  // hours, so 3725 seconds print 62:05.
  long s = static_cast<long>(seconds + 0.5);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
  return buf;
}

constexpr int kBarWidth = 30;
constexpr int kLeastBarWidth = 10;
// Assumed when the terminal does not tell its width.
constexpr int kDefaultColumns = 80;

std::string Bar(double fraction, int width) {
  std::string bar = "[";
  // Rounds down, so the last cell fills only at the full fraction. The clamp keeps both counts
  // from going negative, which the casts would turn into huge lengths.
  const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
  bar.append(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(width - filled), '.');
  return bar + "] ";
}

// The width of the terminal on stderr, read at every draw so that the bar follows a resize.
int TerminalColumns() {
  struct winsize size = {};
  // A failed call, as when stderr is not a terminal, and a width of 0 both give the default.
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kDefaultColumns;
}

}  // namespace

std::string ProgressLine(const Progress& progress, int columns) {
  // At least 1, because a negative width cast to size_t would seem to have endless room.
  const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
  const double fraction =
      progress.maximum > 0 ? static_cast<double>(progress.position) / progress.maximum : 0.0;
  char counts[64];
  std::snprintf(counts, sizeof counts, "%d / %d %3d%%", progress.position, progress.maximum,
                static_cast<int>(fraction * 100));
  char rate[48];
  std::snprintf(rate, sizeof rate, "  %.0f lines/s", progress.linesPerSecond);
  const std::string left = "  " + progress.timeLeft + " left";

  // Tried from longest to shortest. The header's example takes 76 characters, 62 without the rate
  // and 51 without the time, so 80 columns show it whole and 70 drop the rate.
  for (const std::string& line :
       {Bar(fraction, kBarWidth) + counts + rate + left, Bar(fraction, kBarWidth) + counts + left,
        Bar(fraction, kBarWidth) + std::string(counts)}) {
    if (line.size() <= room) return line;
  }
  const std::size_t fixed = std::string(counts).size() + 3;  // "[", "] "
  // With 50 columns that example has room for 49; 18 for the counts and 3 for the brackets leave a
  // bar of 28. The test also keeps the subtraction from wrapping below zero.
  if (room >= fixed + kLeastBarWidth) {
    return Bar(fraction, static_cast<int>(std::min<std::size_t>(room - fixed, kBarWidth))) + counts;
  }
  return std::string(counts).substr(0, room);
}

TerminalHost::TerminalHost(convert::SharedState& shared, bool showProgress)
    : shared_(shared), showProgress_(showProgress) {}

void TerminalHost::CatchInterrupt() {
  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Ctrl-C, `kill` and a closed terminal all end the run the same way: it rolls back.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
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
  // Nobody is asked, so the answer is Ok whichever buttons were wanted.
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
  // Forced at the maximum, or the throttle could leave the bar short of its end.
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
  // At most one unforced redraw every 100 ms, unless the bar has been cleared and must come back.
  if (!force && barShown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  Progress progress;
  progress.position = position_;
  progress.maximum = maximum_;
  // An average since the start: 50000 of 100000 lines after 10 seconds give 5000 lines/s and 0:10
  // left. A zero rate shows no time, which avoids a division by zero.
  progress.linesPerSecond = elapsed > 0 ? position_ / elapsed : 0.0;
  progress.timeLeft = progress.linesPerSecond > 0
                          ? Duration((maximum_ - position_) / progress.linesPerSecond)
                          : "-:--";
  // The carriage return redraws in place, and the escape sequence erases what a longer earlier
  // line left behind.
  std::fprintf(stderr, "\r%s\033[K", ProgressLine(progress, TerminalColumns()).c_str());
  std::fflush(stderr);
  barShown_ = true;
}

}  // namespace drelko::cli
