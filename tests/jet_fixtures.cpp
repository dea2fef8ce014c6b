#include "tests/jet_fixtures.h"

#include <sys/stat.h>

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

std::string WritableFixtureCopy(const std::string& folder, const std::string& name) {
  return WritableCopy(folder, Access2000Fixture(name));
}

std::string OtherWriterFixture(const std::string& name) {
  return SharedDir() + "/fixtures/other-writer/" + name;
}

std::string WritableCopy(const std::string& folder, const std::string& path) {
  std::string copy = folder + "/" + BaseName(path);
  CopyFile(path, copy);
  ::chmod(copy.c_str(), 0644);
  return copy;
}

void OpenJet(db::Connection& connection, const std::string& path) {
  connection.SetProvider(db::kJetProvider);
  connection.SetConnectionString(std::string("Provider=") + db::kJetProvider +
                                 ";Data Source=" + path);
  connection.Open();
}

std::vector<db::Values> QueryRows(db::Connection& connection, const std::string& sql) {
  std::vector<db::Values> rows;
  connection.storage()->Query(sql, {}, [&](const std::vector<std::string>&, const db::Values& row) {
    rows.push_back(row);
  });
  return rows;
}

}  // namespace drelko::testing
