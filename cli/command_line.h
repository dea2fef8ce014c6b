// The command line of the terminal programs: options may stand before, among or after the
// operands, and "--" ends them. --help and --version (with -h and -V where a program takes the
// short forms) print their text and end the program; a flag is set; any other word that starts
// with "-" is wrong usage, which is told on standard error with a pointer to --help.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace drelko::cli {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// What a program says about itself.
struct ProgramText {
  const char* name;     // the program's name, which begins its messages
  const char* usage;    // the text of --help
  std::string version;  // the text of --version
  bool shortForms;      // -h and -V as well
};

// An option without an argument, and where it is noted.
struct Flag {
  const char* option;
  bool* set;
};

struct CommandLine {
  std::vector<std::string> operands;
  // Set when the program has nothing more to do: it printed its help or version, or the usage
  // was wrong. The status to exit with.
  std::optional<int> exitStatus;
};

CommandLine ReadCommandLine(int argc, const char* const* argv, const ProgramText& program,
                            std::initializer_list<Flag> flags = {});

// Tells the wrong usage `problem` and where to read the right one; returns kExitUsage.
int UsageError(const char* program, const std::string& problem);

// Closes standard output: `status` when everything written arrived; otherwise it says so and
// returns kExitFailed, since a text cut short must not pass for a whole one.
int FinishOutput(const char* program, int status);

}  // namespace drelko::cli
