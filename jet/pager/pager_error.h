// A failure of the page store: a file that cannot be opened, read, written or locked, a call made
// out of turn, a commit that could not be made. The message is the description a user may see.
#pragma once

#include <stdexcept>
#include <string>

namespace drelko::jet {

class PagerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace drelko::jet
