#include "jet/new_database.h"

#include <fcntl.h>

#include <cstring>

#include "jet/data_page_writer.h"
#include "jet/database_writer.h"
#include "jet/jet_format.h"
#include "jet/new_database_content.h"
#include "jet/pager/file_io.h"
#include "jet/table_creator.h"
#include "jet/usage_map.h"

namespace drelko::jet {
namespace {

// Page 1 is a data page that names page 1 as its owner. Its first row is the map of free pages
// (every page from 2 on, as nothing is in use yet); its second, an empty inline map, is kept as
// Access keeps it.
constexpr std::uint32_t kGlobalMapOwner = 1;
constexpr std::uint32_t kFirstFreePage = 2;

// A new database is a Jet 4 one: every page below is laid out by kJet4Format.
std::vector<std::uint8_t> DefinitionPage() {
  std::vector<std::uint8_t> page(kJet4Format.pageSize, 0);
  for (const new_database::HeaderRun& run : new_database::HeaderRuns()) {
    std::memcpy(page.data() + run.offset, run.bytes.data(), run.bytes.size());
  }
  return page;
}

std::vector<std::uint8_t> GlobalMapPage() {
  std::vector<std::uint8_t> page = DataPageWriter::NewPage(kGlobalMapOwner, kJet4Format);
  DataPageWriter writer(page, kGlobalMapPage, kJet4Format);
  std::vector<std::uint8_t> free = NewInlineMapRecord(0, kJet4Format);
  for (std::size_t byte = 5; byte < free.size(); ++byte) free[byte] = 0xFF;
  free[5] = static_cast<std::uint8_t>(0xFF << kFirstFreePage);
  writer.Add(free);
  writer.Add(NewInlineMapRecord(0, kJet4Format));
  return page;
}

// The file with its first two pages; nothing can read it as a database yet.
void WriteFirstPages(const std::string& path) {
  std::shared_ptr<FileIo> io = SystemFileIo();
  File file = File::Open(io, path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  std::vector<std::uint8_t> pages = DefinitionPage();
  std::vector<std::uint8_t> map = GlobalMapPage();
  pages.insert(pages.end(), map.begin(), map.end());
  try {
    file.WriteAt(0, pages);
    file.Sync();
  } catch (...) {
    // The file is ours from its creation on: a full disk leaves no stub of it behind.
    io->Unlink(path);
    throw;
  }
}

// The definition pages of the system tables, empty, with their maps and index leaves.
void WriteDefinitions(const std::string& path, std::vector<new_database::SystemTable>& tables) {
  Pager pager(path, Pager::Access::ReadWrite, kJet4Format.pageSize);
  pager.Begin();
  PageAllocator allocator(pager, kJet4Format);
  for (new_database::SystemTable& table : tables) {
    table.definition.firstPage = table.page;
    allocator.Place(table.page, std::vector<std::uint8_t>(kJet4Format.pageSize, 0));
  }
  for (new_database::SystemTable& table : tables) {
    WriteNewDefinition(pager, allocator, table.definition);
  }
  pager.Commit();
}

void InsertRows(const std::string& path, const std::vector<new_database::SystemTable>& tables) {
  Database database(path, Pager::Access::ReadWrite);
  database.pager().Begin();
  DatabaseWriter writer(database);
  for (const new_database::SystemTable& table : tables) {
    TableWriter& rows = writer.Table(table.page, table.name);
    for (const std::vector<FieldValue>& row : table.rows) rows.Insert(row);
  }
  writer.WriteCounts();
  database.pager().Commit();
}

}  // namespace

void CreateEmptyDatabase(const std::string& path) {
  WriteFirstPages(path);
  try {
    std::vector<new_database::SystemTable> tables = new_database::SystemTables();
    WriteDefinitions(path, tables);
    InsertRows(path, tables);
  } catch (...) {
    SystemFileIo()->Unlink(path);
    throw;
  }
}

}  // namespace drelko::jet
