// The failure of a file operation: the system's error code and the message chosen by it.
#pragma once

#include <stdexcept>
#include <string>

namespace drelko::convert {

class IoFailure : public std::runtime_error {
 public:
  explicit IoFailure(int code);
  // Maps a POSIX errno onto the code that the messages use.
  static IoFailure FromErrno(int err);

  int code() const { return code_; }

 private:
  int code_;
};

// The message for an I/O failure code.
std::string IoFailureMessage(int code);

// A code for an errno: ENOENT 2; ENOTDIR, ENAMETOOLONG 3; EMFILE, ENFILE 4; EACCES, EPERM,
// EISDIR 5; any other errno stays itself.
int IoFailureCode(int err);

}  // namespace drelko::convert
