// The engine behind a Connection: a SQLite file, or a Jet 4 file. The file's first bytes choose
// it. Every storage runs Jet's rules for its columns and owns its transactions.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db/table_definition.h"
#include "db/value.h"

namespace drelko::db {

struct JetStatement;

struct CatalogEntry {
  std::string name;  // UTF-8
  std::string type;  // "TABLE", "VIEW" or "SYSTEM TABLE"
};

class Storage {
 public:
  virtual ~Storage() = default;

  virtual std::vector<CatalogEntry> Catalog() = 0;

  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  virtual bool InTransaction() const = 0;

  virtual void CreateTable(const TableDefinition& table) = 0;
  // Runs any other statement, already in SQLite's dialect. Throws DatabaseError.
  virtual void Execute(const std::string& sql, const Values& values) = 0;
  // Runs a statement as the Jet SQL front read it: a CREATE TABLE through CreateTable, any other
  // in SQLite's dialect. A storage that runs some shapes itself overrides it, and may keep what
  // it learns in statement.facts.
  virtual void Run(JetStatement& statement, const Values& values);
  // Runs a query and hands each row to `row`; for the inspection tools. Only a statement that
  // reads runs (a SELECT, a PRAGMA that reports); any other is refused before it touches a file.
  virtual void Query(const std::string& sql, const Values& values,
                     const std::function<void(const std::vector<std::string>& columns,
                                              const Values& row)>& row) = 0;
};

// Opens the database file at `path`, choosing the storage by the file's first bytes.
std::unique_ptr<Storage> OpenStorage(const std::string& path);

// Creates a new, empty database; the extension chooses the kind (.sqlite/.sqlite3/.db, .mdb).
void CreateDatabase(const std::string& path);

}  // namespace drelko::db
