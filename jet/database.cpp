#include "jet/database.h"

#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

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
    : pager_(std::make_unique<Pager>(path, access, kJet4Format.pageSize, options)),
      header_(ReadHeader(*pager_)),
      catalog_(Catalog::DecodeFrom(*pager_, format())) {}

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
