#include "cli/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace drelko::cli {
namespace {

// errno of the first failed write; stdio's error flag alone forgets the reason.
int firstError = 0;

bool Note(bool ok) {
  if (!ok && firstError == 0) firstError = errno ? errno : EIO;
  return ok;
}

}  // namespace

bool WriteOut(std::string_view text) {
  errno = 0;
  return Note(std::fwrite(text.data(), 1, text.size(), stdout) == text.size());
}

bool FlushOut() {
  errno = 0;
  return Note(std::fflush(stdout) == 0);
}

std::string CloseStandardOutput() {
  FlushOut();
  if (std::ferror(stdout)) Note(false);
  errno = 0;
  Note(std::fclose(stdout) == 0);
  return firstError ? std::strerror(firstError) : std::string();
}

}  // namespace drelko::cli
