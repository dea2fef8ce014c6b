// Fuzz target for the settings file QUORVEL.INI: the bytes become a file whose database path is
// read and turned into a path. Any input gives a path or none; anything else (a crash, a
// sanitizer report, an exception, a hang) is a finding.
#include <cstdint>

#include "app/settings_file.h"
#include "fuzz/memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  drelko::fuzz::MemoryFile file(data, size);
  drelko::app::ReadDatabasePath(file.path());
  return 0;
}
