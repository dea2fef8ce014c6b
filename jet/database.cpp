#include "jet/database.h"

#include <fstream>

#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

constexpr std::size_t kFormatCodeOffset = 0x14;

// The format the file's format code names, read before the pager opens the file. A file too
// short or unreadable to say is taken for Jet 4, whose header check then says what is wrong.
const JetFormat& FormatOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char bytes[kFormatCodeOffset + 1];
  if (!in.read(bytes, sizeof bytes)) return kJet4Format;
  return static_cast<std::uint8_t>(bytes[kFormatCodeOffset]) == kJet3Format.formatCode
             ? kJet3Format
             : kJet4Format;
}

// The file's format with the database's code page, where its text is stored in one.
JetFormat FormatOf(const DatabaseHeader& header) {
  JetFormat format = header.Format();
  if (format.textInCodePage) format.codePage = header.codePage;
  return format;
}

DatabaseHeader ReadHeader(Pager& pager) {
  if (pager.page_count() == 0) {
    throw JetError("the file '" + pager.path() + "' is too short to be an Access database");
  }
  PageRef page = pager.Page(0);
  return DatabaseHeader::DecodeFrom(ByteView(page->data(), page->size(), 0));
}

}  // namespace

Database::Database(const std::string& path, Pager::Access access)
    : Database(path, access, PagerOptions{}) {}

Database::Database(const std::string& path, Pager::Access access, const PagerOptions& options)
    : pager_(std::make_unique<Pager>(path, access, FormatOfFile(path).pageSize, options)),
      header_(ReadHeader(*pager_)),
      format_(FormatOf(header_)),
      catalog_(Catalog::DecodeFrom(*pager_, format_)) {}

const TableDefinition& Database::Definition(std::uint32_t page) {
  auto found = definitions_.find(page);
  if (found == definitions_.end()) {
    auto definition =
        std::make_unique<TableDefinition>(TableDefinition::DecodeFrom(*pager_, page, format()));
    found = definitions_.emplace(page, std::move(definition)).first;
  }
  return *found->second;
}

const CatalogObject& Database::RequireTable(std::string_view name) const {
  const CatalogObject* object = catalog_.FindTable(name);
  if (!object) throw JetError("the database has no table '" + std::string(name) + "'");
  return *object;
}

void Database::ReloadCatalog() {
  catalog_ = Catalog::DecodeFrom(*pager_, format());
}

void Database::Refresh() {
  ReloadCatalog();
  for (auto it = definitions_.begin(); it != definitions_.end();) {
    bool listed = false;
    for (const CatalogObject* table : catalog_.Tables(true)) {
      listed = listed || table->DefinitionPage() == it->first;
    }
    if (!listed) {
      it = definitions_.erase(it);
      continue;
    }
    *it->second = TableDefinition::DecodeFrom(*pager_, it->first, format());
    ++it;
  }
}

}  // namespace drelko::jet
