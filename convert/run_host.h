// What the conversion run needs from the program around it: message boxes, the screen cursor,
// the processing of pending window events, the progress window and the focus of the database
// path. The desktop program, the terminal program and the tests each provide one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drelko::convert {

enum class MessageKind { Warning, Error, Information, Confirmation };
enum class MessageButtons { Ok, OkCancel };
enum class MessageResult { Ok, Cancel };

// Screen cursor values.
inline constexpr int crDefault = 0;
inline constexpr int crHourGlass = -11;

// Captions of the message boxes by kind.
const char* MessageCaption(MessageKind kind);

class RunHost {
 public:
  virtual ~RunHost() = default;

  // A modal message box; returns the button that ended it. Text is UTF-8.
  virtual MessageResult ShowMessage(MessageKind kind, const std::string& text,
                                    MessageButtons buttons) = 0;
  virtual int ScreenCursor() = 0;
  virtual void SetScreenCursor(int cursor) = 0;
  // Handles every pending window event (a confirmed Cancel sets the cancel flag), then returns.
  virtual void ProcessMessages() = 0;
  // The progress window: its label's text, the bar's maximum and position, each repainted at
  // once; and closing it at the end of the run.
  virtual void SetProgressText(const std::string& text) = 0;
  virtual void SetProgressMaximum(std::int32_t maximum) = 0;
  virtual void SetProgressPosition(std::int32_t position) = 0;
  virtual void CloseProgress() = 0;
  // Gives the main window's database path box the input focus.
  virtual void FocusDatabasePath() = 0;
  // After the fatal-error box or the warning that the database cannot be used: what the failure
  // came from (the data file's line, the reason), for a host that can say more than the box. The
  // desktop program shows the box alone.
  virtual void ExplainFailure(const std::string& why) { static_cast<void>(why); }
};

// The text of the default error box for a failure's message: the message, followed by "." when
// its last character compares greater than "." byte by byte.
std::string DefaultErrorText(std::string_view message);

}  // namespace drelko::convert
