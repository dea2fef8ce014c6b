#include "db/jet_storage.h"

#include <sqlite3.h>

#include <optional>
#include <set>

#include "db/jet_grouped_insert.h"
#include "db/jet_sql.h"
#include "db/jet_vtable.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/table_creator.h"

namespace drelko::db {

namespace {

std::unique_ptr<jet::Database> OpenDatabase(const std::string& path, Access access) {
  try {
    return std::make_unique<jet::Database>(path, access == Access::ReadWrite
                                                     ? jet::Pager::Access::ReadWrite
                                                     : jet::Pager::Access::ReadOnly);
  } catch (const jet::JetError& e) {
    throw DatabaseError(e.what());
  }
}

// SQLite counts a change of a virtual table as reading; the authorizer sees it while preparing.
int NoteWrites(void* writes, int action, const char*, const char*, const char*, const char*) {
  if (action == SQLITE_INSERT || action == SQLITE_UPDATE || action == SQLITE_DELETE) {
    *static_cast<bool*>(writes) = true;
  }
  return SQLITE_OK;
}

}  // namespace

JetStorage::JetStorage(const std::string& path, Access access)
    : database_(OpenDatabase(path, access)),
      session_(
          std::make_unique<SqliteSession>(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
  if (access == Access::ReadWrite) writer_ = std::make_unique<jet::DatabaseWriter>(*database_);
  context_ = std::make_unique<JetContext>(JetContext{database_.get(), writer_.get()});
  // The session gets a bare pointer and no destructor for it, so context_ must outlive session_;
  // the members' declaration order ensures this. The module has to be registered before SyncTables
  // creates tables with it.
  sqlite3_create_module_v2(session_->handle(), kJetModuleName, &kJetModule, context_.get(),
                           nullptr);
  SyncTables();
}

JetStorage::~JetStorage() {
  try {
    if (inTransaction_ && writer_) database_->pager().Rollback();
  } catch (...) {
    // The pager rolls back what it can when it closes.
  }
}

void JetStorage::SyncTables() {
  std::set<std::string> present;
  session_->Query(
      "SELECT name FROM sqlite_schema WHERE type = 'table'", {},
      [&](const std::vector<std::string>&, const Values& row) { present.insert(row[0].text()); });
  std::set<std::string> wanted;
  std::string script;
  // Names are compared both ways: with A and B in the catalog and B and C in the session, the
  // script creates A and drops C. When the sets agree it stays empty and the session's cache is
  // kept.
  for (const jet::CatalogObject* table : database_->catalog().Tables(true)) {
    wanted.insert(table->name);
    if (present.count(table->name)) continue;
    script += "CREATE VIRTUAL TABLE " + QuoteIdentifier(table->name) + " USING " + kJetModuleName +
              "(" + std::to_string(table->DefinitionPage()) + ");";
  }
  for (const std::string& name : present) {
    if (!wanted.count(name)) script += "DROP TABLE " + QuoteIdentifier(name) + ";";
  }
  if (!script.empty()) {
    session_->ClearCache();
    session_->ExecuteScript(script);
  }
}

std::vector<CatalogEntry> JetStorage::Catalog() {
  std::vector<CatalogEntry> entries;
  for (const jet::CatalogObject& object : database_->catalog().objects()) {
    if (object.IsTable()) {
      entries.push_back({object.name, object.IsSystem() ? "SYSTEM TABLE" : "TABLE"});
    } else if (object.IsSelectQuery()) {
      entries.push_back({object.name, "VIEW"});
    }
  }
  return entries;
}

void JetStorage::ReadOnly() const {
  throw DatabaseError(kJetReadOnly);
}

void JetStorage::Begin() {
  if (writer_) Guarded([&] { database_->pager().Begin(); });
  inTransaction_ = true;
}

void JetStorage::Commit() {
  if (writer_) {
    Guarded([&] {
      // The counts go in before the pager commits, so they belong to the same transaction. If
      // either step throws, inTransaction_ stays true and the caller can still roll back.
      writer_->WriteCounts();
      database_->pager().Commit();
    });
  }
  inTransaction_ = false;
}

void JetStorage::Rollback() {
  inTransaction_ = false;
  if (!writer_) return;
  Guarded([&] {
    database_->pager().Rollback();
    Resync(true);
  });
}

// Needs writer_, which both callers have checked. The catalog is reloaded before SyncTables, which
// compares the session with it: a table created by the undone work is no longer there, so its
// virtual table is dropped.
void JetStorage::Resync(bool transaction) {
  if (transaction) writer_->Forget();
  database_->ReloadCatalog();
  SyncTables();
  database_->Refresh();
  if (!transaction) writer_->RollbackStatement();
}

template <typename Body>
void JetStorage::Guarded(Body&& body) {
  try {
    body();
  } catch (const jet::JetError& e) {
    throw DatabaseError(e.what());
  }
}

// Three inserts between Begin and Commit each take and release a savepoint, and the counts are
// written once, in Commit; outside a transaction they make three transactions, each writing its
// counts. Exceptions from body are not converted here, so a body that calls the engine directly
// uses Guarded itself.
template <typename Body>
void JetStorage::Statement(Body&& body) {
  if (!writer_) ReadOnly();
  jet::Pager& pager = database_->pager();
  bool own = !pager.InTransaction();
  Guarded([&] {
    if (own) pager.Begin();
    pager.Savepoint();
    writer_->BeginStatement();
  });
  try {
    body();
    Guarded([&] {
      pager.ReleaseSavepoint();
      if (!own) return;
      writer_->WriteCounts();
      pager.Commit();
    });
  } catch (...) {
    try {
      // Rolling back the transaction takes the savepoint with it; inside a caller's transaction
      // only this statement's changes go and the earlier ones stay.
      if (own) {
        pager.Rollback();
      } else {
        pager.RollbackToSavepoint();
      }
      Resync(own);
    } catch (...) {
      // The statement's own failure is the one to report.
    }
    throw;
  }
}

namespace {

jet::NewTable JetTableOf(const TableDefinition& table) {
  jet::NewTable out;
  out.name = table.name;
  for (const ColumnDefinition& column : table.columns) {
    out.columns.push_back({column.name, JetColumnType(column.type),
                           static_cast<std::uint16_t>(column.size), column.compressed,
                           column.type == ColumnType::Counter});
  }
  for (const IndexDefinition& index : table.indexes) {
    out.indexes.push_back({index.name, index.columns, index.primaryKey, index.unique});
  }
  return out;
}

}  // namespace

void JetStorage::CreateTable(const TableDefinition& table) {
  if (!writer_) ReadOnly();
  Statement([&] {
    Guarded([&] { jet::CreateTable(*database_, *writer_, JetTableOf(table), jet::JetNow()); });
    // Done inside the statement, so that a failure to declare the virtual table also undoes the
    // table in the file.
    SyncTables();
  });
}

// The facts of a statement that the storage learns at its first run.
struct JetStorage::Facts : StatementFacts {
  std::optional<bool> writes;
  std::optional<DirectInsert> insert;  // an INSERT of parameters into a table and columns it has
};

// Preparing with an authorizer expires every prepared statement of the session, so a statement
// of the front is asked once, and the answer kept in its facts.
bool JetStorage::Writes(const std::string& sql) {
  sqlite3* db = session_->handle();
  bool writes = false;
  sqlite3_set_authorizer(db, NoteWrites, &writes);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  // Taken off before the result is looked at, because the authorizer holds the address of the
  // local `writes` and must not outlive this call, even when preparing failed.
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db));
  writes = writes || (stmt && !sqlite3_stmt_readonly(stmt));
  sqlite3_finalize(stmt);
  return writes;
}

namespace {

constexpr char kRolledBack[] = "; the transaction was rolled back";

jet::FieldValue FieldOfValue(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Integer:
    case Value::Kind::Boolean:
      return value.integer();
    case Value::Kind::Double:
      return value.real();
    case Value::Kind::Text:
      return jet::TextInput{value.text(), value.utf16()};
    case Value::Kind::Blob:
      return jet::BlobInput{value.text()};
    default:
      return std::monostate{};
  }
}

}  // namespace

JetStorage::Facts& JetStorage::FactsOf(JetStatement& statement) {
  if (!statement.facts) {
    auto facts = std::make_unique<Facts>();
    // Resolved once: an insert whose table is unknown at its first run keeps going through SQLite
    // even if the table is created later. The cast below relies on the facts having been made by
    // this storage class.
    if (statement.shape == JetStatement::Shape::kParameterInsert) {
      facts->insert = ResolveInsert(statement);
    }
    statement.facts = std::move(facts);
  }
  return static_cast<Facts&>(*statement.facts);
}

// An INSERT of parameters names its table and columns as the front read them; each must exist,
// and each column come once.
std::optional<JetStorage::DirectInsert> JetStorage::ResolveInsert(const JetStatement& statement) {
  const jet::CatalogObject* table = database_->catalog().FindTable(statement.target);
  if (!table) return std::nullopt;
  const jet::TableDefinition& definition = database_->Definition(*table);
  // For a table (id, name, town) and the insert columns (town, id), parameterOf becomes {1, -1,
  // 0}. Each nullopt here leaves the statement to SQLite, to run or to refuse.
  DirectInsert insert{table->DefinitionPage(), table->name,
                      std::vector<int>(definition.columns.size(), -1)};
  for (std::size_t i = 0; i < statement.columns.size(); ++i) {
    const jet::ColumnDescription* column = definition.FindColumn(statement.columns[i]);
    if (!column) return std::nullopt;
    auto index = static_cast<std::size_t>(column - definition.columns.data());
    if (insert.parameterOf[index] >= 0) return std::nullopt;
    insert.parameterOf[index] = static_cast<int>(i);
  }
  return insert;
}

// A row filled from its parameters alone goes to the table's writer straight, with the same
// rules as through the virtual table, and without SQLite's work for a statement that has nothing
// for it to compute.
void JetStorage::Insert(const DirectInsert& insert, const Values& values) {
  std::vector<jet::FieldValue>& fields = insertFields_;
  fields.resize(insert.parameterOf.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const int parameter = insert.parameterOf[i];
    fields[i] = parameter < 0 ? jet::FieldValue()
                              : FieldOfValue(values[static_cast<std::size_t>(parameter)]);
  }
  jet::Pager& pager = database_->pager();
  jet::TableWriter* table = nullptr;
  Guarded([&] { table = &writer_->Table(insert.page, insert.name); });
  jet::TableWriter& writer = *table;
  if (!pager.InTransaction() || !writer.ChecksRowsBeforeWriting()) {
    return Statement([&] { Guarded([&] { writer.Insert(fields); }); });
  }
  // Inside a transaction the row needs no savepoint, whose first change of each page would copy
  // it: the writer checks everything before it changes a page, so a row refused for what it
  // holds leaves the transaction as it was. Should the writing fail all the same (a damaged
  // page, a file at its largest size, memory), the transaction can only be undone as a whole,
  // as SQLite undoes one after an I/O error or a lack of memory.
  Guarded([&] {
    pager.MakeRoomForStatement();
    writer.Prepare(fields);
  });
  try {
    Guarded([&] { writer.WritePrepared(); });
  } catch (const std::exception& e) {
    RollbackAfterFailedWrite();
    throw DatabaseError(std::string(e.what()) + kRolledBack);
  }
}

void JetStorage::RollbackAfterFailedWrite() noexcept {
  inTransaction_ = false;
  try {
    database_->pager().Rollback();
    Resync(true);
  } catch (...) {
    // The pager has forgotten the changes; what the failure said is the one to report.
  }
}

void JetStorage::Run(JetStatement& statement, const Values& values) {
  if (statement.isCreateTable) return CreateTable(statement.table);
  Facts& facts = FactsOf(statement);
  if (writer_ && facts.insert && values.size() == statement.columns.size()) {
    return Insert(*facts.insert, values);
  }
  if (!facts.writes) facts.writes = Writes(statement.sqlite);
  if (!*facts.writes) return session_->Execute(statement.sqlite, values);
  if (!writer_) ReadOnly();
  if (statement.shape == JetStatement::Shape::kWholeTableDelete && values.empty()) {
    // Without a condition the table is emptied at once.
    if (const jet::CatalogObject* table = database_->catalog().FindTable(statement.target)) {
      return Statement([&] {
        Guarded([&] { writer_->Table(table->DefinitionPage(), table->name).DeleteAll(); });
      });
    }
  }
  if (statement.shape == JetStatement::Shape::kGroupedInsert && values.empty()) {
    // The groups are made straight from the rows, without SQLite's sorting, where the outcome is
    // sure to be SQLite's; elsewhere SQLite runs the statement.
    if (std::optional<GroupedInsert> insert = FindGroupedInsert(*database_, statement)) {
      return Statement([&] {
        if (!RunGroupedInsert(*database_, *writer_, *insert)) {
          session_->Execute(statement.sqlite, values);
        }
      });
    }
  }
  Statement([&] { session_->Execute(statement.sqlite, values); });
}

void JetStorage::Execute(const std::string& sql, const Values& values) {
  // Plain text carries no facts, so Writes prepares it anew on each call, where Run asks once for
  // a statement.
  if (!Writes(sql)) return session_->Execute(sql, values);
  if (!writer_) ReadOnly();
  Statement([&] { session_->Execute(sql, values); });
}

void JetStorage::Query(const std::string& sql, const Values& values,
                       const SqliteSession::RowCallback& row) {
  session_->QueryReadOnly(sql, values, row);
}

std::int64_t JetStorage::RowCount(const std::string& table) {
  const jet::CatalogObject* object = database_->catalog().FindTable(table);
  if (!object) throw DatabaseError("no such table: " + table);
  std::int64_t rows = 0;
  Guarded([&] { rows = database_->Definition(*object).rowCount; });
  return rows;
}

}  // namespace drelko::db
