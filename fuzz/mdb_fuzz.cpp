// Fuzz target for .mdb files: the bytes become a file, which is opened and read through
// everything a user can reach: every table's rows and long values (exported as CSV), its schema
// and the integrity check. A JetError is the expected answer to damage; anything else (a crash,
// a sanitizer report, another exception, a hang) is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "jet/csv_export.h"
#include "jet/database.h"
#include "jet/integrity_check.h"
#include "jet/schema_sql.h"

namespace {

// An anonymous in-memory file holding the input, reachable by a path for the pager.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size) : fd_(::memfd_create("mdb", MFD_CLOEXEC)) {
    for (std::size_t done = 0; fd_ >= 0 && done < size;) {
      ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_;
};

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemoryFile file(data, size);
  try {
    drelko::jet::Database database(file.path());
    for (const drelko::jet::CatalogObject* table : database.catalog().Tables(true)) {
      try {
        drelko::jet::ExportCsv(database, *table, Sink());
        drelko::jet::SchemaSql(database, *table);
      } catch (const drelko::jet::JetError&) {
        // One damaged table leaves the others to read.
      }
    }
    drelko::jet::CheckDatabase(database);
  } catch (const drelko::jet::JetError&) {
    // The file is damaged or refused: the expected answer.
  }
  return 0;
}
