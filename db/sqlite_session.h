// One SQLite database handle with the functions Jet SQL needs registered, and a cache of
// prepared statements: a statement text is prepared once and reused for every later call, and
// a parameter that is given the value it holds from the call before is not bound again.
// CHECK constraints are left out only for the statements that a caller runs through
// ExecuteWithoutChecks, having found for itself that their values meet every check.
#pragma once

#include <cstdint>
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

  // A period without CHECK constraints: what is prepared in it is compiled without them. It
  // starts with LeaveChecksOut, which returns its number (never 0), or the number of the one
  // already on; every call but ExecuteWithoutChecks ends it before it runs anything, and ending
  // it makes every prepared statement compile again, checks and all, before its next run.
  std::uint64_t LeaveChecksOut();
  // The number of the period on, or 0.
  std::uint64_t ChecksLeftOutPeriod() const { return checksLeftOut_; }
  // Runs the statement as Execute does, without the checks, if `period` is still on; returns
  // whether it ran. For a caller that has made sure, in that period, that the values meet every
  // check the statement would run.
  bool ExecuteWithoutChecks(std::uint64_t period, const std::string& sql, const Values& values);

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
  // What a statement has bound to one parameter: a copy of the value, which a text's binding
  // points into while it holds, so that at the next run an equal value is not bound again.
  struct Bound {
    enum class Kind : unsigned char { kUnknown, kNull, kInteger, kDouble, kText, kBlob };
    // Whether this holds `value`, bound as it would bind it.
    bool Holds(const Value& value) const;
    // Copies `value` here and binds the copy to parameter `n`; returns SQLite's code.
    int BindCopy(sqlite3_stmt* stmt, int n, const Value& value);

    Kind kind = Kind::kUnknown;  // kUnknown: bound anew at the next run
    std::int64_t number = 0;     // kInteger; the bits of kDouble
    std::string bytes;           // kText, kBlob
  };
  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<Bound> bound;  // one for each parameter
  };

  Prepared& Prepare(const std::string& sql);
  void Bind(sqlite3_stmt* stmt, std::vector<Bound>& bound, const Values& values);
  void Run(const std::string& sql, const Values& values);
  void RunScript(const char* sql);
  void PutChecksBack();
  void SetIgnoreChecks(bool ignore);
  void Step(sqlite3_stmt* stmt, const RowCallback& row);
  [[noreturn]] void Fail() const;

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Prepared> cache_;
  // The statement of the previous call: a run sends one text many times in a row.
  const std::string* lastSql_ = nullptr;
  Prepared* last_ = nullptr;
  std::uint64_t checksLeftOut_ = 0;  // the period on, or 0
  std::uint64_t periods_ = 0;        // the number of the last period
};

// Jet's LEFT(text, n) for SQLite: the first n characters of a text; null stays null.
void RegisterJetFunctions(sqlite3* db);

}  // namespace drelko::db
