#include "db/sqlite_session.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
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

// Chooses the kind by how SQLite stores this one value, not by the declared column type. A
// Boolean, which Bind sends as an integer, therefore comes back as Kind::Integer and does not
// compare equal to the Value that was bound.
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
      // SQLite gives a null pointer for a blob of zero bytes, and a std::string must not be built
      // from null.
      const char* data = static_cast<const char*>(sqlite3_column_blob(stmt, i));
      return Value::Blob(std::string(data ? data : "", sqlite3_column_bytes(stmt, i)));
    }
    default:
      return Value();
  }
}

// What may follow the one statement of a text: semicolons and blanks.
bool OnlyBlanks(const char* tail) {
  // The tail starts just past the first statement: "; " passes, " SELECT 2" does not, and neither
  // does a trailing comment. A null tail counts as blank.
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
  // Whatever does not return from this switch is denied, so an action code not named here is
  // refused by default. A denial makes the prepare itself fail, before any step.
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

// SQLite counts the memory it holds under a lock of its own at every allocation, and the
// system's library, built without lookaside memory, allocates at every run of a statement.
// Nothing here reads that count, so it is not kept. The setting takes effect only before SQLite's
// first use in the process; once SQLite has started, it is refused and nothing changes.
void StopCountingMemory() {
  static const int once = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(once);
}

}  // namespace

void RegisterJetFunctions(sqlite3* db) {
  // SQLITE_DETERMINISTIC promises SQLite equal results for equal arguments, so LeftFunction must
  // not come to depend on outside state.
  sqlite3_create_function(db, kLeftFunction, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                          LeftFunction, nullptr, nullptr);
}

SqliteSession::SqliteSession(const std::string& path, int flags) {
  StopCountingMemory();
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
  // sqlite3_close refuses to close a handle that still has unfinalized statements, so the cache
  // goes first.
  ClearCache();
  sqlite3_close(db_);
}

void SqliteSession::ClearCache() {
  for (auto& [text, prepared] : cache_) sqlite3_finalize(prepared.stmt);
  cache_.clear();
  lastSql_ = nullptr;
  last_ = nullptr;
}

void SqliteSession::Fail() const {
  throw DatabaseError(sqlite3_errmsg(db_));
}

SqliteSession::Prepared& SqliteSession::Prepare(const std::string& sql) {
  if (lastSql_ && *lastSql_ == sql) return *last_;
  auto found = cache_.find(sql);
  if (found != cache_.end()) {
    lastSql_ = &found->first;
    last_ = &found->second;
    return *last_;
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
  auto added = cache_.emplace(sql, Prepared{stmt, {}}).first;
  lastSql_ = &added->first;
  last_ = &added->second;
  return *last_;
}

// A run binds every parameter that does not already hold its value (a count that differs is
// refused first). SQLite keeps a binding across runs, and a text's binding points into the
// copy kept in `bound`, so a value equal to the one before is left as it is bound: the rows of
// a run repeat most of their values from one row to the next. A binding that fails is not
// known to hold anything and is made anew at the next run.
void SqliteSession::Bind(sqlite3_stmt* stmt, std::vector<Bound>& bound, const Values& values) {
  if (static_cast<int>(values.size()) != sqlite3_bind_parameter_count(stmt)) {
    throw DatabaseError("the statement has " + std::to_string(sqlite3_bind_parameter_count(stmt)) +
                        " parameters but " + std::to_string(values.size()) + " values were given");
  }
  // Made once for a statement, so that the copies its texts point into never move.
  if (bound.size() != values.size()) bound = std::vector<Bound>(values.size());
  Bound* kept = bound.data();
  int n = 1;
  for (const Value& value : values) {
    if (!kept->Holds(value) && kept->BindCopy(stmt, n, value) != SQLITE_OK) Fail();
    ++kept;
    ++n;
  }
}

bool SqliteSession::Bound::Holds(const Value& value) const {
  switch (value.kind()) {
    case Value::Kind::Null:
      return kind == Kind::kNull;
    case Value::Kind::Integer:
    case Value::Kind::Boolean:
      return kind == Kind::kInteger && number == value.integer();
    case Value::Kind::Double:
      return kind == Kind::kDouble && number == std::bit_cast<std::int64_t>(value.real());
    case Value::Kind::Text:
      return kind == Kind::kText && bytes == value.text();
    case Value::Kind::Blob:
      return kind == Kind::kBlob && bytes == value.text();
  }
  return false;
}

int SqliteSession::Bound::BindCopy(sqlite3_stmt* stmt, int n, const Value& value) {
  kind = Kind::kUnknown;
  Kind copied = Kind::kUnknown;
  int rc = SQLITE_MISUSE;
  switch (value.kind()) {
    case Value::Kind::Null:
      copied = Kind::kNull;
      rc = sqlite3_bind_null(stmt, n);
      break;
    case Value::Kind::Integer:
    case Value::Kind::Boolean:
      copied = Kind::kInteger;
      number = value.integer();
      rc = sqlite3_bind_int64(stmt, n, number);
      break;
    case Value::Kind::Double:
      copied = Kind::kDouble;
      number = std::bit_cast<std::int64_t>(value.real());
      rc = sqlite3_bind_double(stmt, n, value.real());
      break;
    case Value::Kind::Text: {
      copied = Kind::kText;
      bytes = value.text();
      // A length of -1 tells SQLite that the text ends at its terminator, which spares it a
      // terminated copy whenever a function (length, LEFT) reads the text.
      bool embeddedNul = std::memchr(bytes.data(), 0, bytes.size()) != nullptr;
      rc = sqlite3_bind_text(stmt, n, bytes.c_str(),
                             embeddedNul ? static_cast<int>(bytes.size()) : -1, SQLITE_STATIC);
      break;
    }
    case Value::Kind::Blob:
      copied = Kind::kBlob;
      bytes = value.text();
      rc = sqlite3_bind_blob(stmt, n, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
      break;
  }
  if (rc == SQLITE_OK) kind = copied;
  return rc;
}

void SqliteSession::Execute(const std::string& sql, const Values& values) {
  PutChecksBack();
  Run(sql, values);
}

std::uint64_t SqliteSession::LeaveChecksOut() {
  if (!checksLeftOut_) {
    SetIgnoreChecks(true);
    checksLeftOut_ = ++periods_;
  }
  return checksLeftOut_;
}

bool SqliteSession::ExecuteWithoutChecks(std::uint64_t period, const std::string& sql,
                                         const Values& values) {
  if (!period || period != checksLeftOut_) return false;
  Run(sql, values);
  return true;
}

void SqliteSession::PutChecksBack() {
  if (!checksLeftOut_) return;
  SetIgnoreChecks(false);
  checksLeftOut_ = 0;
}

// The pragma marks every prepared statement to be compiled again at its next run, as it then
// stands.
void SqliteSession::SetIgnoreChecks(bool ignore) {
  RunScript(ignore ? "PRAGMA ignore_check_constraints = ON"
                   : "PRAGMA ignore_check_constraints = OFF");
}

void SqliteSession::RunScript(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    throw DatabaseError(message);
  }
}

void SqliteSession::Run(const std::string& sql, const Values& values) {
  Prepared& prepared = Prepare(sql);
  sqlite3_stmt* stmt = prepared.stmt;
  Bind(stmt, prepared.bound, values);
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    std::string message = sqlite3_errmsg(db_);
    sqlite3_reset(stmt);
    throw DatabaseError(message);
  }
  sqlite3_reset(stmt);
}

void SqliteSession::Query(const std::string& sql, const Values& values, const RowCallback& row) {
  PutChecksBack();
  Prepared& prepared = Prepare(sql);
  Bind(prepared.stmt, prepared.bound, values);
  Step(prepared.stmt, row);
}

void SqliteSession::QueryReadOnly(const std::string& sql, const Values& values,
                                  const RowCallback& row) {
  PutChecksBack();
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
  std::vector<Bound> bound;
  Bind(stmt, bound, values);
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
}

void SqliteSession::ExecuteScript(const std::string& sql) {
  PutChecksBack();
  RunScript(sql.c_str());
}

}  // namespace drelko::db
