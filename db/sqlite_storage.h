// The SQLite storage: a database file of SQLite's own format. Jet's tables become STRICT tables
// whose checks enforce Jet's column rules, each check named for the rule it enforces so that a
// broken rule reads as a description.
#pragma once

#include <string>

#include "db/sqlite_session.h"
#include "db/storage.h"

namespace drelko::db {

class SqliteStorage : public Storage {
 public:
  SqliteStorage(const std::string& path, Access access);
  // Creates a new, empty SQLite database; fails when the file exists.
  static void Create(const std::string& path);

  std::vector<CatalogEntry> Catalog() override;
  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override;
  void CreateTable(const TableDefinition& table) override;
  void Execute(const std::string& sql, const Values& values) override;
  void Query(const std::string& sql, const Values& values,
             const SqliteSession::RowCallback& row) override;

 private:
  SqliteSession session_;
};

// The SQLite text that builds a Jet table description.
std::string SqliteTableDdl(const TableDefinition& table);

}  // namespace drelko::db
