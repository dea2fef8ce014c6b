// A failure of the Jet engine: a damaged or unsupported file, a broken rule, an I/O error. The
// message is the description a user may see.
#pragma once

#include "jet/pager/pager_error.h"

namespace drelko::jet {

// One type for the failures of the engine and of the page store beneath it, so that whoever
// catches a JetError also catches a commit that failed or a file that could not be read.
using JetError = PagerError;

// An index key this engine has no rule for (a sort order or a character whose codes no
// Access-made key shows, a binary form never seen): the value may be right, only its key is
// unknown here.
class UnknownKeyRule : public JetError {
 public:
  using JetError::JetError;
};

}  // namespace drelko::jet
