/*
 * Finds the fixture databases, makes changed or writable copies of them, and reads databases
 * through the Jet engine, a db::Connection or mdb-reader. The copying functions write into a
 * folder the caller names and return the new path, so a test can change that file and leave the
 * fixture alone. Relabelling goes in two stages: the engine opens the file to find its table
 * definitions, then, with the engine closed, the raw bytes are patched in memory and written out
 * whole. RelabelTextColumns overwrites the file it is given, so it belongs on a copy.
 */
#include "tests/jet_fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "jet/byte_view.h"
#include "jet/column_type.h"
#include "jet/csv_export.h"
#include "jet/database_header.h"
#include "jet/integrity_check.h"
#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "jet/schema_sql.h"
#include "tests/test_support.h"

namespace drelko::testing {

std::vector<std::string> FixturesIn(const std::string& folder) {
  std::vector<std::string> files;
  // A folder that doesn't exist makes the iterator throw, so a misspelt name can't pass for an
  // empty list. Subfolders aren't entered.
  for (const auto& entry :
       std::filesystem::directory_iterator(SharedDir() + "/fixtures/" + folder)) {
    if (entry.path().extension() == ".mdb") files.push_back(entry.path().string());
  }
  // Directory order is unspecified; sorting gives tests the same sequence on every machine.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Access2000Fixtures() {
  return FixturesIn("access/v2000");
}

std::vector<std::string> JapaneseFixtures() {
  return FixturesIn("access/japanese");
}

std::string Access2000Fixture(const std::string& name) {
  return SharedDir() + "/fixtures/access/v2000/" + name;
}

std::string BaseName(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::vector<std::string> ReadEverything(const std::string& path) {
  jet::Database database(path);
  // The scratch file vanishes when it is closed, so both ways out of this function close it.
  std::FILE* sink = std::tmpfile();
  try {
    for (const jet::CatalogObject* table : database.catalog().Tables(true)) {
      jet::ExportCsv(database, *table, sink);
      // The schema text is dropped: the call is here for the reading it does and the JetError it
      // may raise.
      jet::SchemaSql(database, *table);
    }
  } catch (...) {
    std::fclose(sink);
    throw;
  }
  std::fclose(sink);
  return jet::CheckDatabase(database).problems;
}

std::string ProblemsOrFailure(const std::string& path) {
  std::string text;
  try {
    // A file that reads through with no problems gives an empty string. If a JetError stops the
    // reading, its text becomes the whole result; other exceptions pass through.
    for (const std::string& problem : ReadEverything(path)) text += problem + "\n";
  } catch (const jet::JetError& e) {
    text = e.what();
  }
  return text;
}

std::string WritableFixtureCopy(const std::string& folder, const std::string& name) {
  return WritableCopy(folder, Access2000Fixture(name));
}

std::string WritableSharedFixtureCopy(const std::string& folder, const std::string& relative) {
  return WritableCopy(folder, SharedDir() + "/fixtures/" + relative);
}

std::string Access97Fixture(const std::string& name) {
  return SharedDir() + "/fixtures/access/v1997/" + name;
}

namespace {

// A Jet 3 table definition's bytes are those of its first page, then of each continuation page
// after its 8-byte header; each page names the next at offset 4.
class Jet3DefinitionBytes {
 public:
  Jet3DefinitionBytes(std::string& file, std::uint32_t firstPage) : file_(file) {
    for (std::uint32_t page = firstPage; page != 0; page = U32At(At(page, kNextPageOffset))) {
      pages_.push_back(page);
    }
  }

  // Each byte is located on its own, because a number may begin at the end of one page and go on
  // after the next page's header.
  std::uint32_t U32(std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{Byte(offset + i)} << (8 * i);
    return value;
  }
  std::uint16_t U16(std::size_t offset) {
    return static_cast<std::uint16_t>(Byte(offset) | Byte(offset + 1) << 8);
  }
  void SetU16(std::size_t offset, std::uint16_t value) {
    *Locate(offset) = static_cast<char>(value & 0xFF);
    *Locate(offset + 1) = static_cast<char>(value >> 8);
  }

 private:
  static constexpr std::size_t kNextPageOffset = 4, kContinuationHeader = 8;

  static std::uint32_t U32At(const char* at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Going through uint8_t first stops a signed char such as 0xFF from spreading its sign bit
      // over the higher bytes.
      value |= std::uint32_t{static_cast<std::uint8_t>(at[i])} << (8 * i);
    }
    return value;
  }
  std::uint8_t Byte(std::size_t offset) { return static_cast<std::uint8_t>(*Locate(offset)); }
  // Maps an offset in the joined definition to its byte in the file. With 2048-byte pages a
  // continuation has room for 2040, so offset 4088 gives after = 2040, and the byte is at position
  // 8 of pages_[2].
  char* Locate(std::size_t offset) {
    const std::size_t pageSize = jet::kJet3Format.pageSize;
    if (offset < pageSize) return At(pages_[0], offset);
    const std::size_t after = offset - pageSize, room = pageSize - kContinuationHeader;
    if (1 + after / room >= pages_.size()) {
      throw std::runtime_error("a table definition runs past its last page");
    }
    return At(pages_[1 + after / room], kContinuationHeader + after % room);
  }
  char* At(std::uint32_t page, std::size_t offset) {
    // Widened before multiplying, so that a large page number can't wrap around and slip under the
    // bound check.
    const std::size_t at = std::size_t{page} * jet::kJet3Format.pageSize + offset;
    if (at >= file_.size()) throw std::runtime_error("a table definition runs past the file");
    return &file_[at];
  }

  std::string& file_;
  // Page numbers in chain order; Locate depends on that order to turn an offset into a page.
  std::vector<std::uint32_t> pages_;
};

}  // namespace

std::string JapaneseAccess97Copy(const std::string& folder, const std::string& name,
                                 std::uint16_t sortOrder) {
  constexpr std::uint16_t kShiftJis = 932;
  // A column block holds the sort order, then the code page.
  constexpr std::size_t kColumnCodePageOffset = jet::kJet3Format.columnSortOrderOffset + 2;
  const std::string original = Access97Fixture(name);
  std::vector<std::uint32_t> definitions;
  {
    jet::Database database(original);
    for (const jet::CatalogObject* table : database.catalog().Tables(true)) {
      definitions.push_back(table->DefinitionPage());
    }
  }
  std::string bytes = ReadFile(original);
  // Points into the buffer of `bytes`, so the string must not be resized while the header is
  // decoded and encoded.
  auto* page0 = reinterpret_cast<std::uint8_t*>(bytes.data());
  // Going through DatabaseHeader handles the mask over page 0 and carries the other fields over as
  // they were read.
  jet::DatabaseHeader header =
      jet::DatabaseHeader::DecodeFrom(jet::ByteView(page0, jet::kJet3Format.pageSize, 0));
  header.codePage = kShiftJis;
  header.sortOrder = sortOrder;
  header.EncodeTo(std::span(page0, jet::kJet3Format.pageSize));
  const jet::JetFormat& format = jet::kJet3Format;
  for (std::uint32_t page : definitions) {
    Jet3DefinitionBytes definition(bytes, page);
    const std::uint16_t columns = definition.U16(format.tableColumnCountOffset);
    const std::uint32_t indexes = definition.U32(format.tablePhysicalIndexCountOffset);
    // One statistics entry per physical index comes before the column blocks, so their start moves
    // with the index count. These are offsets in the joined definition; a block may well lie on a
    // continuation page.
    std::size_t block = format.indexStatisticsOffset + format.indexStatisticsLength * indexes;
    for (std::uint16_t i = 0; i < columns; ++i, block += format.columnBlockLength) {
      definition.SetU16(block + format.columnSortOrderOffset, sortOrder);
      definition.SetU16(block + kColumnCodePageOffset, kShiftJis);
    }
  }
  // The order is part of the name, so copies in several orders can share a folder: "a.mdb" with
  // 1041 becomes "a-932-1041.mdb".
  const std::string stem = std::filesystem::path(name).stem().string();
  const std::string copy = folder + "/" + stem + "-932-" + std::to_string(sortOrder) + ".mdb";
  WriteFile(copy, bytes);
  ::chmod(copy.c_str(), 0644);
  return copy;
}

std::string OtherWriterFixture(const std::string& name) {
  return SharedDir() + "/fixtures/other-writer/" + name;
}

std::string WritableCopy(const std::string& folder, const std::string& path) {
  // Only the file name is kept, so two sources with the same name need different folders.
  std::string copy = folder + "/" + BaseName(path);
  CopyFile(path, copy);
  ::chmod(copy.c_str(), 0644);
  return copy;
}

std::vector<std::string> MdbReaderRows(const std::string& path, const std::string& table) {
  std::string script = SourceDir() + "/tests/mdb_reader_rows.mjs";
  CommandResult result =
      RunCommand("cd " + ShellQuote(SourceDir()) + " && node " + ShellQuote(script) + " " +
                 ShellQuote(path) + " " + ShellQuote(table));
  if (result.status != 0) {
    throw std::runtime_error("mdb-reader (run scripts/setup) failed on " + table + ": " +
                             result.err);
  }
  std::vector<std::string> rows;
  for (std::size_t start = 0; start < result.out.size();) {
    std::size_t end = result.out.find('\n', start);
    rows.push_back(result.out.substr(start, end - start));
    start = end + 1;
  }
  // Sorted so that a comparison doesn't hang on the order in which rows are stored; duplicate rows
  // stay.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void OpenJet(db::Connection& connection, const std::string& path) {
  // Provider and connection string must both be in place before Open.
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

// The column blocks follow the index statistics on the definition's first page, each with its
// type first and its sort order at 11.
void RelabelTextColumns(const std::string& path, const std::string& table, std::uint16_t lcid) {
  // These values are copied out of the inner scope because the definition belongs to `database`,
  // which has to be gone before the file is rewritten.
  std::size_t start = 0, indexes = 0;
  // Only a starting value; the file's own format replaces it below.
  jet::JetFormat format = jet::kJet4Format;
  {
    jet::Database database(path);
    const jet::TableDefinition& definition = database.Definition(database.RequireTable(table));
    format = database.format();
    start = std::size_t{definition.firstPage} * format.pageSize;
    indexes = definition.physicalIndexes.size();
  }
  std::string bytes = ReadFile(path);
  const auto columns = static_cast<std::uint8_t>(bytes[start + format.tableColumnCountOffset]);
  std::size_t block = start + format.indexStatisticsOffset + format.indexStatisticsLength * indexes;
  for (std::size_t i = 0; i < columns; ++i, block += format.columnBlockLength) {
    const auto type = static_cast<jet::ColumnType>(bytes[block]);
    if (type != jet::ColumnType::kText && type != jet::ColumnType::kMemo) continue;
    // Low byte first: 1041 is 0x0411 and is stored as 0x11, 0x04. The bytes after these two are
    // left alone.
    bytes[block + format.columnSortOrderOffset] = static_cast<char>(lcid & 0xFF);
    bytes[block + format.columnSortOrderOffset + 1] = static_cast<char>(lcid >> 8);
  }
  WriteFile(path, bytes);
}

}  // namespace drelko::testing
