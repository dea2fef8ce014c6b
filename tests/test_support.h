// Helpers shared by the tests: the reference material, temporary folders and files, and a
// scripted host for the conversion run.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "convert/run_host.h"
#include "convert/shared_state.h"

namespace drelko::testing {

// The shared reference material (real data, Access-made fixtures).
std::string SharedDir();
// The project's source folder.
std::string SourceDir();
// The folder of the built programs.
std::string BinDir();

// A temporary folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
// The number of file descriptors this process holds open.
int OpenDescriptors();
std::string ReadFile(const std::string& path);
void CopyFile(const std::string& from, const std::string& to);
// The names in a folder, sorted.
std::vector<std::string> Listing(const std::string& folder);

// Converts UTF-8 test text into the CP932 bytes of a data file.
std::string Sjis(const std::string& utf8);
// A complete line of the postal data file, in UTF-8, for the town `town`; `n` makes the postal
// code distinct.
std::string PostalRecordLine(int n, const std::string& town = "町");

// The output and exit status of a command run through the shell.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};
CommandResult RunCommand(const std::string& command);
// Quotes one argument for the shell.
std::string ShellQuote(const std::string& arg);

// A host that records what the run shows and answers from a script.
class RecordingHost : public convert::RunHost {
 public:
  struct Message {
    convert::MessageKind kind;
    std::string text;
  };

  explicit RecordingHost(convert::SharedState& shared) : shared_(&shared) {}

  convert::MessageResult ShowMessage(convert::MessageKind kind, const std::string& text,
                                     convert::MessageButtons buttons) override;
  int ScreenCursor() override { return cursor; }
  void SetScreenCursor(int c) override { cursors.push_back(cursor = c); }
  void ProcessMessages() override;
  void SetProgressText(const std::string& text) override { labels.push_back(text); }
  void SetProgressMaximum(std::int32_t m) override { maximum = m; }
  void SetProgressPosition(std::int32_t p) override { positions.push_back(p); }
  void CloseProgress() override { ++closed; }
  void FocusDatabasePath() override { ++focused; }
  void ExplainFailure(const std::string& why) override { explanations.push_back(why); }

  // Called on each ProcessMessages with its 1-based number; may set the cancel flag.
  std::function<void(int call, convert::SharedState& shared)> onProcessMessages;

  int cursor = convert::crDefault;
  std::vector<int> cursors;
  std::vector<Message> messages;
  std::vector<std::string> explanations;  // of failures, after their error box
  std::vector<std::string> labels;
  std::vector<std::int32_t> positions;
  std::int32_t maximum = -1;
  int processCalls = 0;
  int closed = 0;
  int focused = 0;

 private:
  convert::SharedState* shared_;
};

}  // namespace drelko::testing
