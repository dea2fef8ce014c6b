#include "db/sqlite_session.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "db/jet_sql.h"

namespace drelko::db {
namespace {

void LeftFunction(sqlite3_context* context, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  sqlite3_int64 count = sqlite3_value_int64(argv[1]);
  if (count < 0) {
    sqlite3_result_error(context, "Invalid procedure call: LEFT with a negative length", -1);
    return;
  }
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
  const std::string_view left = LeftCharacters(
      std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(argv[0]))), count);
  sqlite3_result_text(context, left.data(), static_cast<int>(left.size()), SQLITE_TRANSIENT);
}

Value ColumnValue(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER:
      return Value::Integer(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT:
      return Value::Double(sqlite3_column_double(stmt, i));
    case SQLITE_TEXT:
      return Value::Text(std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                     static_cast<size_t>(sqlite3_column_bytes(stmt, i))));
    case SQLITE_BLOB: {
      const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      return Value::Blob(std::string(data ? data : "", sqlite3_column_bytes(stmt, i)));
    }
    default:
      return Value();
  }
}

// What may follow the one statement of a text: semicolons and blanks.
bool OnlyBlanks(const char* tail) {
  for (; tail && *tail; ++tail) {
    if (*tail != ';' && *tail != ' ' && *tail != '\t' && *tail != '\r' && *tail != '\n') {
      return false;
    }
  }
  return true;
}

// PRAGMAs that take an argument and only report on it.
constexpr std::string_view kLookUpPragmas[] = {
    "foreign_key_check", "foreign_key_list", "index_info", "index_list", "index_xinfo",
    "integrity_check",   "quick_check",      "table_info", "table_list", "table_xinfo",
};
// PRAGMAs that act even without an argument.
constexpr std::string_view kActingPragmas[] = {
    "incremental_vacuum",
    "optimize",
    "shrink_memory",
    "wal_checkpoint",
};

bool PragmaOnlyReports(std::string_view name, const char* argument) {
  const auto* begin = argument ? std::begin(kLookUpPragmas) : std::begin(kActingPragmas);
  const auto* end = argument ? std::end(kLookUpPragmas) : std::end(kActingPragmas);
  bool listed = std::find(begin, end, name) != end;
  return argument ? listed : !listed;
}

// The authorizer of a statement that may only read; the first refused action's name goes to
// `refused` (a std::string).
int OnlyReads(void* refused, int action, const char* arg1, const char* arg2, const char*,
              const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_PRAGMA:
      if (PragmaOnlyReports(arg1, arg2)) return SQLITE_OK;
      break;
  }
  std::string& name = *static_cast<std::string*>(refused);
  if (!name.empty()) return SQLITE_DENY;
  switch (action) {
    case SQLITE_ATTACH:
      name = "ATTACH";
      break;
    case SQLITE_DETACH:
      name = "DETACH";
      break;
    case SQLITE_PRAGMA:
      name = std::string("PRAGMA ") + arg1 + (arg2 ? std::string(" ") + arg2 : "");
      break;
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      name = "a transaction";
      break;
    default:
      name = "a change";
  }
  return SQLITE_DENY;
}

std::string ReadOnlyMessage(const std::string& refused) {
  return "read only: only a statement that reads may run here, not " + refused;
}

}  // namespace

void RegisterJetFunctions(sqlite3* db) {
  sqlite3_create_function(db, kLeftFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          LeftFunction, nullptr, nullptr);
}

SqliteSession::SqliteSession(const std::string& path, int flags) {
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_EXRESCODE, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close(db_);
    db_ = nullptr;
    throw DatabaseError(message);
  }
  sqlite3_extended_result_codes(db_, 1);
  RegisterJetFunctions(db_);
}

SqliteSession::~SqliteSession() {
  ClearCache();
  sqlite3_close(db_);
}

void SqliteSession::ClearCache() {
  for (auto& [text, stmt] : cache_) sqlite3_finalize(stmt);
  cache_.clear();
  lastSql_ = nullptr;
  lastStmt_ = nullptr;
}

void SqliteSession::Fail() const {
  throw DatabaseError(sqlite3_errmsg(db_));
}

sqlite3_stmt* SqliteSession::Prepare(const std::string& sql) {
  if (lastSql_ && *lastSql_ == sql) return lastStmt_;
  auto found = cache_.find(sql);
  if (found != cache_.end()) {
    lastSql_ = &found->first;
    lastStmt_ = found->second;
    return lastStmt_;
  }
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                         &stmt, &tail) != SQLITE_OK) {
    Fail();
  }
  if (!stmt) throw DatabaseError("the statement is empty");
  if (!OnlyBlanks(tail)) {
    sqlite3_finalize(stmt);
    throw DatabaseError("Characters found after end of SQL statement.");
  }
  auto added = cache_.emplace(sql, stmt).first;
  lastSql_ = &added->first;
  lastStmt_ = stmt;
  return stmt;
}

void SqliteSession::Bind(sqlite3_stmt* stmt, const Values& values) {
  if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt)) {
    throw DatabaseError("the statement has " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                        " parameters but " + std::to_string(values.size()) + " values were given");
  }
  for (size_t i = 0; i < values.size(); ++i) {
    int n = static_cast<int>(i + 1);
    const Value& v = values[i];
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case Value::Kind::Null:
        rc = sqlite3_bind_null(stmt, n);
        break;
      case Value::Kind::Integer:
      case Value::Kind::Boolean:
        rc = sqlite3_bind_int64(stmt, n, v.integer());
        break;
      case Value::Kind::Double:
        rc = sqlite3_bind_double(stmt, n, v.real());
        break;
      case Value::Kind::Text: {
        // A length of -1 tells SQLite that the text ends at its terminator, which spares it a
        // terminated copy whenever a function (length, LEFT) reads the text.
        const std::string& text = v.text();
        bool embeddedNul = std::memchr(text.data(), 0, text.size()) != nullptr;
        rc = sqlite3_bind_text(stmt, n, text.c_str(),
                               embeddedNul ? static_cast<int>(text.size()) : -1, SQLITE_STATIC);
        break;
      }
      case Value::Kind::Blob:
        rc = sqlite3_bind_blob(stmt, n, v.text().data(), static_cast<int>(v.text().size()),
                               SQLITE_STATIC);
        break;
    }
    if (rc != SQLITE_OK) Fail();
  }
}

void SqliteSession::Execute(const std::string& sql, const Values& values) {
  sqlite3_stmt* stmt = Prepare(sql);
  Bind(stmt, values);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    throw DatabaseError(message);
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

void SqliteSession::Query(const std::string& sql, const Values& values, const RowCallback& row) {
  sqlite3_stmt* stmt = Prepare(sql);
  Bind(stmt, values);
  Step(stmt, row);
}

void SqliteSession::QueryReadOnly(const std::string& sql, const Values& values,
                                  const RowCallback& row) {
  // Prepared apart from the cache, which may hold the text prepared without the authorizer.
  std::string refused;
  sqlite3_set_authorizer(db_, OnlyReads, &refused);
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, &tail);
  sqlite3_set_authorizer(db_, nullptr, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owned(stmt, sqlite3_finalize);
  if (!refused.empty()) throw DatabaseError(ReadOnlyMessage(refused));
  if (rc != SQLITE_OK) Fail();
  if (!stmt) throw DatabaseError("the statement is empty");
  if (!OnlyBlanks(tail)) throw DatabaseError("Characters found after end of SQL statement.");
  if (!sqlite3_stmt_readonly(stmt)) throw DatabaseError(ReadOnlyMessage("a change"));
  Bind(stmt, values);
  Step(stmt, row);
}

void SqliteSession::Step(sqlite3_stmt* stmt, const RowCallback& row) {
  std::vector<std::string> columns;
  for (int i = 0; i < sqlite3_column_count(stmt); ++i)
    columns.emplace_back(sqlite3_column_name(stmt, i));
  int rc;
  try {
    Values current;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      current.clear();
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) current.push_back(ColumnValue(stmt, i));
      row(columns, current);
    }
  } catch (...) {
    sqlite3_reset(stmt);
    throw;
  }
  if (rc != SQLITE_DONE) {
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    throw DatabaseError(message);
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

void SqliteSession::ExecuteScript(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DatabaseError(message);
  }
}

}  // namespace drelko::db
