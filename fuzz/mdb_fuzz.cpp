// Fuzz target for .mdb files: the bytes become a file, which is opened and read through
// everything a user can reach: every table's rows and long values (exported as CSV), its schema
// and the integrity check. Then the same bytes, as a file on disk, get a row written into each
// user table (a value of its type in every column) and committed, and the file is opened again
// and checked: a database the check found sound before the write must still be sound after it.
// A JetError is the expected answer to damage; anything else (a crash, a sanitizer report,
// another exception, a hang, an unsound database after a write) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/memory_file.h"
#include "jet/csv_export.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/integrity_check.h"
#include "jet/pager/journal.h"
#include "jet/schema_sql.h"

namespace {

using namespace drelko;

std::FILE* Sink() {
  static std::FILE* sink = std::fopen("/dev/null", "w");
  return sink;
}

// Reads everything; returns whether the check found the database sound.
bool ReadEverything(const std::string& path) {
  jet::Database database(path);
  for (const jet::CatalogObject* table : database.catalog().Tables(true)) {
    try {
      jet::ExportCsv(database, *table, Sink());
      jet::SchemaSql(database, *table);
    } catch (const jet::JetError&) {
      // One damaged table leaves the others to read.
    }
  }
  return jet::CheckDatabase(database).ok();
}

// The input as a file on disk, where the pager can keep its journal beside it.
std::string DiskCopy(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "mdb-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  std::string path = folder + "/input.mdb";
  ::unlink(jet::JournalPath(path).c_str());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) std::abort();
  return path;
}

jet::FieldValue ValueFor(const jet::ColumnDescription& column) {
  switch (column.type) {
    case jet::ColumnType::kText:
      return jet::TextInput{"fuzz"};
    case jet::ColumnType::kMemo:
      return jet::TextInput{std::string_view(
          "a memo long enough to need a long-value row of its own, past sixty-four bytes")};
    case jet::ColumnType::kBinary:
    case jet::ColumnType::kOle:
      return jet::BlobInput{"\x01\x02"};
    case jet::ColumnType::kGuid:
      return jet::TextInput{"{8F096CA0-FC16-4288-801E-119F26C0B6FC}"};
    case jet::ColumnType::kSingle:
    case jet::ColumnType::kDouble:
    case jet::ColumnType::kDateTime:
    case jet::ColumnType::kCurrency:
    case jet::ColumnType::kNumeric:
      return 1.5;
    default:
      return std::int64_t{1};
  }
}

// Adds one row to every user table that takes it, and commits.
void WriteRows(const std::string& path) {
  jet::Database database(path, jet::Pager::Access::ReadWrite);
  database.pager().Begin();
  jet::DatabaseWriter writer(database);
  // The tables by value: a refused row reloads the catalog, and with it its objects.
  std::vector<std::pair<std::uint32_t, std::string>> tables;
  for (const jet::CatalogObject* table : database.catalog().Tables(false)) {
    tables.emplace_back(table->DefinitionPage(), table->name);
  }
  for (const auto& [page, name] : tables) {
    database.pager().Savepoint();
    writer.BeginStatement();
    try {
      jet::TableWriter& rows = writer.Table(page, name);
      std::vector<jet::FieldValue> values;
      for (const jet::ColumnDescription& column : rows.table().columns) {
        values.push_back(ValueFor(column));
      }
      rows.Insert(values);
      database.pager().ReleaseSavepoint();
    } catch (const jet::JetError&) {
      // A refused row (a rule, a duplicate key, damage) leaves nothing behind; the counts of
      // the tables that took a row before it, not yet written, are kept.
      database.pager().RollbackToSavepoint();
      database.Refresh();
      writer.RollbackStatement();
    }
  }
  writer.WriteCounts();
  database.pager().Commit();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bool sound = false;
  {
    fuzz::MemoryFile file(data, size);
    try {
      sound = ReadEverything(file.path());
    } catch (const jet::JetError&) {
      // The file is damaged or refused: the expected answer.
    }
  }
  std::string path = DiskCopy(data, size);
  try {
    WriteRows(path);
  } catch (const jet::JetError&) {
    return 0;  // refused before or while writing: the file stays as it was
  }
  bool soundAfter = false;
  try {
    soundAfter = ReadEverything(path);
  } catch (const jet::JetError&) {
  }
  if (sound && !soundAfter) std::abort();
  return 0;
}
