// A failure of the Jet engine: a damaged or unsupported file, a broken rule, an I/O error. The
// message is the description a user may see.
#pragma once

#include <stdexcept>
#include <string>

namespace drelko::jet {

class JetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An index key this engine has no rule for (a sort order or a character whose codes no
// Access-made key shows, a binary form never seen): the value may be right, only its key is
// unknown here.
class UnknownKeyRule : public JetError {
 public:
  using JetError::JetError;
};

}  // namespace drelko::jet
