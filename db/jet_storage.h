// The Jet storage: an Access 2000-2003 database file under SQL. Each table of the file is a
// SQLite virtual table (module "jet") in an in-memory SQLite session, so SELECT runs in SQLite
// over rows read straight from the file. The catalog comes from MSysObjects. The storage reads
// only: every write fails with a "read only" DatabaseError and leaves the file untouched.
#pragma once

#include <memory>
#include <string>

#include "db/sqlite_session.h"
#include "db/storage.h"

namespace drelko::jet {
class Database;
}

namespace drelko::db {

class JetStorage : public Storage {
 public:
  // Opens the Jet 4 database at `path`. Throws DatabaseError with the engine's description.
  explicit JetStorage(const std::string& path);
  ~JetStorage() override;

  std::vector<CatalogEntry> Catalog() override;
  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return inTransaction_; }
  void CreateTable(const TableDefinition& table) override;
  void Execute(const std::string& sql, const Values& values) override;
  void Query(const std::string& sql, const Values& values,
             const SqliteSession::RowCallback& row) override;

  jet::Database& database() { return *database_; }

 private:
  [[noreturn]] void ReadOnly() const;
  // Throws the "read only" error for a statement that would change the database.
  void RequireReading(const std::string& sql) const;

  std::unique_ptr<jet::Database> database_;
  std::unique_ptr<SqliteSession> session_;
  bool inTransaction_ = false;
};

}  // namespace drelko::db
