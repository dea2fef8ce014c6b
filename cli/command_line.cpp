/*
 * Sorts the arguments into operands, flags and requests that end the program. A caller must look
 * at exitStatus before using the operands, because reading stops at the first help, version or
 * unknown option and leaves the rest unread. FinishOutput closes standard output, so nothing can
 * be printed there afterwards.
 */
#include "cli/command_line.h"

#include <cstdio>

#include "cli/standard_output.h"

namespace drelko::cli {
namespace {

// Prints `text` for --help or --version; the status to exit with.
int Print(const ProgramText& program, const std::string& text) {
  WriteOut(text);
  return FinishOutput(program.name, kExitDone);
}

bool Is(const std::string& arg, const char* option, const char* shortForm, bool shortForms) {
  return arg == option || (shortForms && arg == shortForm);
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv, const ProgramText& program,
                            std::initializer_list<Flag> flags) {
  CommandLine line;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An empty word or a lone "-" is an operand. With a flag "--new", the words "--new -- -x.mdb"
    // set the flag and give the one operand "-x.mdb".
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      line.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
    } else if (Is(arg, "--help", "-h", program.shortForms)) {
      line.exitStatus = Print(program, program.usage);
      return line;
    } else if (Is(arg, "--version", "-V", program.shortForms)) {
      line.exitStatus = Print(program, program.version);
      return line;
    } else {
      const Flag* flag = nullptr;
      // Flags match by their whole text, so "--new=1" is an unknown option; repeating a flag just
      // sets it again.
      for (const Flag& candidate : flags) {
        if (arg == candidate.option) flag = &candidate;
      }
      if (!flag) {
        line.exitStatus = UsageError(program.name, "unknown option " + arg);
        return line;
      }
      *flag->set = true;
    }
  }
  return line;
}

int UsageError(const char* program, const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program, problem.c_str(),
               program);
  return kExitUsage;
}

int FinishOutput(const char* program, int status) {
  // Buffered text may fail to arrive only when the stream is closed, so the status is not settled
  // before this.
  const std::string problem = CloseStandardOutput();
  if (problem.empty()) return status;
  std::fprintf(stderr, "%s: cannot write to standard output: %s\n", program, problem.c_str());
  return kExitFailed;
}

}  // namespace drelko::cli
