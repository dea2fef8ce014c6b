// Fuzz target for .mdb files: the bytes become a file, which is opened and read through
// everything a user can reach: every table's rows and long values (exported as CSV), its schema
// and the integrity check. A JetError is the expected answer to damage; anything else (a crash,
// a sanitizer report, another exception, a hang) is a finding.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/memory_file.h"
#include "jet/csv_export.h"
#include "jet/database.h"
#include "jet/integrity_check.h"
#include "jet/schema_sql.h"

namespace {

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  drelko::fuzz::MemoryFile file(data, size);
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
