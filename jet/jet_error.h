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

}  // namespace drelko::jet
