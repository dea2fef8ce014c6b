// An open Jet database (Jet 4, or Jet 3: Access 97): its pager, its header and its catalog, and
// the definitions of its tables, each read once. Opening checks the header and reads the catalog,
// so a file that opens is one whose tables can be listed. Opened for writing, the writers keep the
// cached definitions up to date, and after a rollback Refresh() reads the catalog and every cached
// definition again; a definition stays at the same address for as long as its table exists.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "jet/catalog.h"
#include "jet/database_header.h"
#include "jet/pager/pager.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class Database {
 public:
  // Opens `path` for reading, or for writing. Throws JetError: the file cannot be opened, is not
  // a Jet 4 or Jet 3 database, is encrypted or protected by a password,
  // or is damaged; "the database is in use" when another program holds it.
  explicit Database(const std::string& path, Pager::Access access = Pager::Access::ReadOnly);
  // The same with the pager's options: its memory bounds, or the file calls a test stands in for.
  Database(const std::string& path, Pager::Access access, const PagerOptions& options);

  Pager& pager() { return *pager_; }
  const DatabaseHeader& header() const { return header_; }
  // The layout of the file's pages, from its header, with the database's code page; every
  // structure of it is read through it.
  const JetFormat& format() const { return format_; }
  const Catalog& catalog() const { return catalog_; }

  // The definition of the table whose definition starts at `page`, read on first use.
  const TableDefinition& Definition(std::uint32_t page);
  const TableDefinition& Definition(const CatalogObject& table) {
    return Definition(table.DefinitionPage());
  }
  // The user or system table called `name`; throws JetError when there is none.
  const CatalogObject& RequireTable(std::string_view name) const;

  // The cached definition, for the writers that change it.
  TableDefinition& MutableDefinition(std::uint32_t page) {
    return const_cast<TableDefinition&>(Definition(page));
  }
  // Reads the catalog again, after a change of it.
  void ReloadCatalog();
  // Reads the catalog and the cached definitions again, after a rollback; the definitions of
  // tables no longer in the catalog are dropped.
  void Refresh();

 private:
  std::unique_ptr<Pager> pager_;
  DatabaseHeader header_;
  JetFormat format_;
  Catalog catalog_;
  std::map<std::uint32_t, std::unique_ptr<TableDefinition>> definitions_;
};

}  // namespace drelko::jet
