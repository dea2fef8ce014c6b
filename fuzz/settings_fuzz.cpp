// Fuzz target for the settings file QUORVEL.INI: the bytes become a file whose database path is
// read and turned into a path. Any input gives a path or none; anything else (a crash, a
// sanitizer report, an exception, a hang) is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = ::memfd_create("ini", MFD_CLOEXEC);
  for (std::size_t done = 0; fd >= 0 && done < size;) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  drelko::app::ReadDatabasePath("/proc/self/fd/" + std::to_string(fd));
  ::close(fd);
  return 0;
}
