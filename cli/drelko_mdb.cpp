// drelko-mdb: looks inside an Access 2000-2003 database: its tables, their definitions, their
// rows as CSV, SQL queries over them, and an integrity check.
#include <cstdio>
#include <string>
#include <vector>

#include "jet/csv_export.h"
#include "jet/database.h"

namespace {

using namespace drelko;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Tables(const std::string& path) {
  jet::Database database(path);
  for (const jet::CatalogObject* table : database.catalog().Tables(false)) {
    std::printf("%s\n", table->name.c_str());
  }
  return kExitOk;
}

int Export(const std::string& path, const std::string& table) {
  jet::Database database(path);
  jet::ExportCsv(database, database.RequireTable(table), stdout);
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 2 && args[0] == "tables")
      return Tables(args[1]);
    if (args.size() == 3 && args[0] == "export")
      return Export(args[1], args[2]);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "drelko-mdb: %s\n", e.what());
    return kExitFailed;
  }
  return kExitUsage;
}
