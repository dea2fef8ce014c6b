// The Jet storage: an Access 2000-2003 database file under SQL. Each table of the file is a
// SQLite virtual table (module "jet") in an in-memory SQLite session, so SELECT runs in SQLite
// over rows read straight from the file, and INSERT, DELETE and UPDATE reach the table's writer
// through the virtual table. The catalog comes from MSysObjects. Transactions are the pager's:
// every change stays in it until Commit; each statement runs inside a savepoint, so a statement
// that fails leaves nothing of its own behind, but for a row inserted from parameters inside a
// transaction, which is checked whole before it changes a page and needs none (should its writing
// fail half way all the same, the transaction is rolled back, and the error says so), where its
// table's writer can check rows so (TableWriter::ChecksRowsBeforeWriting); a statement
// outside a transaction commits by itself. Opened for reading, every write fails with a "read
// only" DatabaseError.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite_session.h"
#include "db/storage.h"
#include "jet/row_encoder.h"

namespace drelko::jet {
class Database;
class DatabaseWriter;
struct CatalogObject;
}  // namespace drelko::jet

namespace drelko::db {

struct JetContext;

class JetStorage : public Storage {
 public:
  // Opens the Jet 4 database at `path` for reading or for writing. Throws DatabaseError with the
  // engine's description.
  JetStorage(const std::string& path, Access access);
  ~JetStorage() override;

  std::vector<CatalogEntry> Catalog() override;
  void Begin() override;
  void Commit() override;
  void Rollback() override;
  bool InTransaction() const override { return inTransaction_; }
  void CreateTable(const TableDefinition& table) override;
  void Execute(const std::string& sql, const Values& values) override;
  // Runs an INSERT of parameters and a DELETE of a whole table itself, through the table's
  // writer, and the rest in SQLite; learns once for each statement whether it writes.
  void Run(JetStatement& statement, const Values& values) override;
  void Query(const std::string& sql, const Values& values,
             const SqliteSession::RowCallback& row) override;
  // The count that the table's definition keeps, which the engine keeps exact for every table
  // it writes; a file that another program wrote has the count that program kept.
  std::int64_t RowCount(const std::string& table) override;

  jet::Database& database() { return *database_; }

 private:
  // A row insert that takes every value from a parameter: the table, and for each of its
  // columns the parameter that fills it, or -1.
  struct DirectInsert {
    std::uint32_t page = 0;
    std::string name;
    std::vector<int> parameterOf;
  };

  struct Facts;

  [[noreturn]] void ReadOnly() const;
  Facts& FactsOf(JetStatement& statement);
  std::optional<DirectInsert> ResolveInsert(const JetStatement& statement);
  void Insert(const DirectInsert& insert, const Values& values);
  // Rolls the transaction back after a row that failed half written.
  void RollbackAfterFailedWrite() noexcept;
  // True for a statement that would change the database.
  bool Writes(const std::string& sql);
  // Makes the session's virtual tables those of the catalog.
  void SyncTables();
  // After a rollback of the transaction, or of a statement to its savepoint: reads the catalog
  // and the definitions again, and forgets what the writers remembered.
  void Resync(bool transaction);
  // Runs `body` as one statement: inside a savepoint, and a transaction of its own when none is
  // open.
  template <typename Body>
  void Statement(Body&& body);
  // Runs `body`, turning the engine's errors into DatabaseErrors.
  template <typename Body>
  void Guarded(Body&& body);

  std::unique_ptr<jet::Database> database_;
  std::unique_ptr<jet::DatabaseWriter> writer_;
  std::unique_ptr<JetContext> context_;
  std::unique_ptr<SqliteSession> session_;
  bool inTransaction_ = false;
  std::vector<jet::FieldValue> insertFields_;  // Insert's, kept for its memory
};

}  // namespace drelko::db
