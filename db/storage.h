// The engine behind a Connection: a SQLite file, or a Jet 4 file. The file's first bytes choose
// it. Every storage runs Jet's rules for its columns and owns its transactions. Whether a file is
// opened for reading or for writing is the caller's choice: opened for reading, every change is
// refused as "read only"; a file that cannot be written is never opened for writing.
#pragma once

#include <cstdint>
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
  // The rows `table` holds, counted; a storage that keeps the count overrides it. Throws
  // DatabaseError for a table the database does not have.
  virtual std::int64_t RowCount(const std::string& table);
};

enum class Access { ReadOnly, ReadWrite };

// Opens the database file at `path`, choosing the storage by the file's first bytes. Opened for
// reading, other programs may read it at the same time and a program writing it may hold it.
// Opened for writing, a file that this program may not write (no permission, a read-only file
// system, or marked read only: no write permission for anyone) fails with a DatabaseError that
// names the file and the reason.
std::unique_ptr<Storage> OpenStorage(const std::string& path, Access access);

// Creates a new, empty database; the extension chooses the kind (.sqlite/.sqlite3/.db, .mdb).
void CreateDatabase(const std::string& path);

}  // namespace drelko::db
