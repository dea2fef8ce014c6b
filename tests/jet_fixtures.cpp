#include "tests/jet_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "jet/csv_export.h"
#include "jet/integrity_check.h"
#include "jet/schema_sql.h"
#include "tests/test_support.h"

namespace drelko::testing {

std::vector<std::string> Access2000Fixtures() {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(SharedDir() + "/fixtures/access/v2000")) {
    if (entry.path().extension() == ".mdb") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::string Access2000Fixture(const std::string& name) {
  return SharedDir() + "/fixtures/access/v2000/" + name;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<std::string> ReadEverything(const std::string& path) {
  jet::Database database(path);
  std::FILE* sink = std::tmpfile();
  try {
    for (const jet::CatalogObject* table : database.catalog().Tables(true)) {
      jet::ExportCsv(database, *table, sink);
      jet::SchemaSql(database, *table);
    }
  } catch (...) {
    std::fclose(sink);
    throw;
  }
  std::fclose(sink);
  return jet::CheckDatabase(database).problems;
}

}  // namespace drelko::testing
