// The failure of a file operation: the system's error code and the message chosen by it.
#pragma once

#include <stdexcept>
#include <string>

namespace drelko::io {

class IoFailure : public std::runtime_error {
 public:
  // A failure with a code of the message table.
  explicit IoFailure(int code);
  // Maps a POSIX errno onto the code that the messages use; an errno that the table does not
  // name keeps its number and gets the general message with it.
  static IoFailure FromErrno(int err);

  int code() const { return code_; }

 private:
  IoFailure(int code, const std::string& message);

  int code_;
};

// The message for an I/O failure code.
std::string IoFailureMessage(int code);

// The code for an errno: ENOENT 2; ENOTDIR, ENAMETOOLONG 3; EMFILE, ENFILE 4; EACCES, EPERM,
// EISDIR 5; 0 for any other errno.
int IoFailureCode(int err);

}  // namespace drelko::io
