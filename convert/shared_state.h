// What the windows and the run share for the life of the program.
#pragma once

#include <string>

namespace drelko::convert {

struct SharedState {
  std::string MDBFileName;  // the trimmed database path of the run
  std::string CSVFileName;  // the trimmed data-file path of the run
  bool CancelRequested = false;
};

}  // namespace drelko::convert
