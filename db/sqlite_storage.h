// The SQLite storage: a database file of SQLite's own format. Jet's tables become STRICT tables
// whose checks enforce Jet's column rules, each check named for the rule it enforces so that a
// broken rule reads as a description. A row inserted from parameters into a table made as this
// storage makes tables, with values that meet its rules for certain, goes in without SQLite
// working the checks through again; any other row, and every other statement, runs with them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
  // Runs an INSERT of parameters into a table whose rules it knows without SQLite's checks when
  // every value meets them for certain, and anything else as Storage::Run does.
  void Run(JetStatement& statement, const Values& values) override;
  void Query(const std::string& sql, const Values& values,
             const SqliteSession::RowCallback& row) override;

  // The session under the storage, with its handle and its period without checks.
  // The session itself, for the tests.
  SqliteSession& session() { return session_; }

 private:
  struct Facts;
  struct CheckedInsert;

  Facts& FactsOf(JetStatement& statement);
  const TableDefinition* KnownTable(const std::string& name);
  static void ResolveKey(CheckedInsert& insert, const std::vector<std::string>& columns);
  bool InsertWithinChecks(Facts& facts, const JetStatement& statement, const Values& values);
  bool ChecksMayBeLeftOut(const CheckedInsert& insert);
  void ReadTablesAlone();

  SqliteSession session_;
  // The tables whose rules this storage knows, by name: those it created, and those it found
  // made as it makes them.
  std::map<std::string, TableDefinition> known_;
  // The texts that created the file's tables, by name, as they stood at the start of the
  // session's period without checks `tablesPeriod_`.
  std::map<std::string, std::string> tables_;
  // The largest key of each known table whose key SQLite numbers, kept up with the rows put in
  // since the start of the period `tablesPeriod_`.
  std::map<std::string, std::int64_t> largestKeys_;
  std::uint64_t tablesPeriod_ = 0;
};

// The SQLite text that builds a Jet table description.
std::string SqliteTableDdl(const TableDefinition& table);

}  // namespace drelko::db
