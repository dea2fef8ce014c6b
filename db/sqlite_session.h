// One SQLite database handle with the functions Jet SQL needs registered, and a cache of
// prepared statements: a statement text is prepared once and reused for every later call.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "db/value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace drelko::db {

class SqliteSession {
 public:
  using RowCallback =
      std::function<void(const std::vector<std::string>& columns, const Values& row)>;

  // Opens `path` with sqlite3_open_v2's `flags`; throws DatabaseError.
  SqliteSession(const std::string& path, int flags);
  ~SqliteSession();
  SqliteSession(const SqliteSession&) = delete;
  SqliteSession& operator=(const SqliteSession&) = delete;

  sqlite3* handle() const { return db_; }

  // Runs one statement with its parameters bound; rows it returns are discarded.
  void Execute(const std::string& sql, const Values& values = {});
  void Query(const std::string& sql, const Values& values, const RowCallback& row);
  // The same for a statement that only reads: a SELECT, or a PRAGMA that only reports. Any other
  // (a write, ATTACH, DETACH, VACUUM, a PRAGMA that sets or acts, a transaction) is refused
  // while it is prepared, before it can create or change a file. Throws DatabaseError.
  void QueryReadOnly(const std::string& sql, const Values& values, const RowCallback& row);
  // Runs statements without parameters, uncached (schema changes, transaction control).
  void ExecuteScript(const std::string& sql);

  // Drops every cached statement; needed before a schema change the cache must not outlive.
  void ClearCache();

 private:
  sqlite3_stmt* Prepare(const std::string& sql);
  void Bind(sqlite3_stmt* stmt, const Values& values);
  void Step(sqlite3_stmt* stmt, const RowCallback& row);
  [[noreturn]] void Fail() const;

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  // The statement of the previous call: a run sends one text many times in a row.
  const std::string* lastSql_ = nullptr;
  sqlite3_stmt* lastStmt_ = nullptr;
};

// Jet's LEFT(text, n) for SQLite: the first n characters of a text; null stays null.
void RegisterJetFunctions(sqlite3* db);

}  // namespace drelko::db
