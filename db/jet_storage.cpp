#include "db/jet_storage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <set>

#include "db/jet_sql.h"
#include "jet/column_value.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/jet_text.h"
#include "jet/long_value.h"
#include "jet/table_creator.h"
#include "jet/table_scan.h"

namespace drelko::db {

// What the module's tables share: the database, and its writer (null when the file is read only).
struct JetContext {
  jet::Database* database = nullptr;
  jet::DatabaseWriter* writer = nullptr;
};

namespace {

constexpr char kModuleName[] = "jet";
constexpr char kReadOnly[] = "the database is read only: it is open for reading";

// The SQLite type a Jet column is declared with. NUMERIC values become REAL, which holds every
// value of up to 15 significant digits exactly.
const char* SqliteType(jet::ColumnType type) {
  switch (type) {
    case jet::ColumnType::kBoolean:
    case jet::ColumnType::kByte:
    case jet::ColumnType::kInteger:
    case jet::ColumnType::kLong:
      return "INTEGER";
    case jet::ColumnType::kCurrency:
    case jet::ColumnType::kSingle:
    case jet::ColumnType::kDouble:
    case jet::ColumnType::kDateTime:
    case jet::ColumnType::kNumeric:
      return "REAL";
    case jet::ColumnType::kText:
    case jet::ColumnType::kMemo:
    case jet::ColumnType::kGuid:
      return "TEXT";
    default:
      return "BLOB";
  }
}

struct JetTable {
  sqlite3_vtab base{};
  jet::Database* database = nullptr;
  jet::DatabaseWriter* writer = nullptr;
  const jet::TableDefinition* definition = nullptr;
  std::uint32_t page = 0;
  std::string name;
};

// A text column's stored bytes in the row read last, and their UTF-8 form.
struct DecodedText {
  std::vector<std::uint8_t> stored;
  std::string utf8;
};

struct JetCursor {
  sqlite3_vtab_cursor base{};
  std::unique_ptr<jet::TableScan> scan;
  bool atEnd = true;
  std::string text;  // the bytes of the last text or long value handed to SQLite
  // By column: neighbouring rows often hold the same text (a town's prefecture and city), which
  // is then decoded once.
  std::vector<DecodedText> lastText;
};

JetTable* TableOf(sqlite3_vtab_cursor* cursor) {
  return reinterpret_cast<JetTable*>(cursor->pVtab);
}
JetCursor* CursorOf(sqlite3_vtab_cursor* cursor) {
  return reinterpret_cast<JetCursor*>(cursor);
}

int Fail(sqlite3_vtab* table, const std::exception& e) {
  sqlite3_free(table->zErrMsg);
  table->zErrMsg = sqlite3_mprintf("%s", e.what());
  return SQLITE_ERROR;
}

// The catalog's name of the table whose definition starts at `page`.
std::string TableName(const jet::Database& database, std::uint32_t page) {
  for (const jet::CatalogObject* table : database.catalog().Tables(true)) {
    if (table->DefinitionPage() == page) return table->name;
  }
  throw jet::JetError("the catalog names no table at page " + std::to_string(page));
}

// argv[3] the page of its definition, as the CREATE VIRTUAL
// TABLE gave them.
int Connect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out,
            char** error) {
  auto* context = static_cast<JetContext*>(aux);
  jet::Database* database = context->database;
  try {
    if (argc < 4) throw jet::JetError("the jet module needs a table definition page");
    auto page = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    const jet::TableDefinition& definition = database->Definition(page);
    std::string schema = "CREATE TABLE x(";
    for (std::size_t i = 0; i < definition.columns.size(); ++i) {
      const jet::ColumnDescription& column = definition.columns[i];
      schema += (i ? ", " : "") + QuoteIdentifier(column.name) + " " + SqliteType(column.type);
    }
    schema += ")";
    if (int rc = sqlite3_declare_vtab(db, schema.c_str()); rc != SQLITE_OK) return rc;
    auto* table = new JetTable;
    table->database = database;
    table->writer = context->writer;
    table->definition = &definition;
    table->page = page;
    table->name = TableName(*database, page);
    *out = &table->base;
    return SQLITE_OK;
  } catch (const std::exception& e) {
    *error = sqlite3_mprintf("%s", e.what());
    return SQLITE_ERROR;
  }
}

int Disconnect(sqlite3_vtab* table) {
  delete reinterpret_cast<JetTable*>(table);
  return SQLITE_OK;
}

// Every plan is a full scan in the order of the file.
int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  auto* table = reinterpret_cast<JetTable*>(vtab);
  info->estimatedRows = table->definition->rowCount;
  info->estimatedCost = static_cast<double>(table->definition->rowCount) + 1;
  return SQLITE_OK;
}

int Open(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
  *out = &(new JetCursor)->base;
  return SQLITE_OK;
}

int Close(sqlite3_vtab_cursor* cursor) {
  delete CursorOf(cursor);
  return SQLITE_OK;
}

int Next(sqlite3_vtab_cursor* cursor) {
  try {
    CursorOf(cursor)->atEnd = !CursorOf(cursor)->scan->Next();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(cursor->pVtab, e);
  }
}

int Filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**) {
  try {
    JetTable* table = TableOf(cursor);
    CursorOf(cursor)->scan =
        std::make_unique<jet::TableScan>(table->database->pager(), *table->definition);
  } catch (const std::exception& e) {
    return Fail(cursor->pVtab, e);
  }
  return Next(cursor);
}

int Eof(sqlite3_vtab_cursor* cursor) {
  return CursorOf(cursor)->atEnd;
}

// Text without NUL characters goes with its terminator (a negative length), so that SQLite
// keeps it terminated and a function that reads the value (LEFT) needs no terminated copy.
void ResultText(sqlite3_context* context, const std::string& text) {
  const bool terminated = std::memchr(text.data(), 0, text.size()) == nullptr;
  sqlite3_result_text(context, text.c_str(), terminated ? -1 : static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

void ResultText(sqlite3_context* context, JetCursor& cursor, std::size_t columnIndex,
                jet::ByteView value) {
  if (cursor.lastText.size() <= columnIndex) cursor.lastText.resize(columnIndex + 1);
  DecodedText& last = cursor.lastText[columnIndex];
  if (!std::equal(last.stored.begin(), last.stored.end(), value.data(),
                  value.data() + value.size())) {
    last.stored.assign(value.data(), value.data() + value.size());
    last.utf8.clear();
    jet::AppendJetText(value, last.utf8);
  }
  ResultText(context, last.utf8);
}

void ResultValue(sqlite3_context* context, JetCursor& cursor, jet::Pager& pager,
                 std::size_t columnIndex, const jet::ColumnDescription& column) {
  const jet::RowView& row = cursor.scan->row();
  if (column.type == jet::ColumnType::kBoolean) {
    sqlite3_result_int(context, row.Bit(column) ? 1 : 0);
    return;
  }
  if (row.IsNull(column)) {
    sqlite3_result_null(context);
    return;
  }
  jet::ByteView value = row.Value(column);
  cursor.text.clear();
  switch (column.type) {
    case jet::ColumnType::kByte:
    case jet::ColumnType::kInteger:
    case jet::ColumnType::kLong:
      sqlite3_result_int64(context, jet::DecodeInteger(column.type, value));
      return;
    case jet::ColumnType::kCurrency:
      sqlite3_result_double(context, static_cast<double>(jet::DecodeCurrency(value)) / 10000.0);
      return;
    case jet::ColumnType::kSingle:
      sqlite3_result_double(context, jet::DecodeSingle(value));
      return;
    case jet::ColumnType::kDouble:
    case jet::ColumnType::kDateTime:
      sqlite3_result_double(context, jet::DecodeDouble(value));
      return;
    case jet::ColumnType::kNumeric:
      sqlite3_result_double(context, jet::Decimal::DecodeFrom(value, column.scale).ToDouble());
      return;
    case jet::ColumnType::kText:
      return ResultText(context, cursor, columnIndex, value);
    case jet::ColumnType::kGuid:
      cursor.text = jet::FormatGuid(value);
      break;
    case jet::ColumnType::kMemo: {
      std::string stored;
      jet::AppendLongValue(pager, value, stored);
      jet::AppendJetText(jet::ByteView(reinterpret_cast<const std::uint8_t*>(stored.data()),
                                       stored.size(), value.page()),
                         cursor.text);
      break;
    }
    case jet::ColumnType::kOle:
      jet::AppendLongValue(pager, value, cursor.text);
      sqlite3_result_blob(context, cursor.text.data(), static_cast<int>(cursor.text.size()),
                          SQLITE_TRANSIENT);
      return;
    default:
      sqlite3_result_blob(context, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
      return;
  }
  ResultText(context, cursor.text);
}

int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int i) {
  JetTable* table = TableOf(cursor);
  try {
    const auto index = static_cast<std::size_t>(i);
    ResultValue(context, *CursorOf(cursor), table->database->pager(), index,
                table->definition->columns.at(index));
    return SQLITE_OK;
  } catch (const std::exception& e) {
    sqlite3_result_error(context, e.what(), -1);
    return SQLITE_ERROR;
  }
}

// The row's home (the location its index entries name) as a data pointer: page and row number.
int Rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid) {
  try {
    *rowid = CursorOf(cursor)->scan->home().ToPointer();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(cursor->pVtab, e);
  }
}

jet::FieldValue FieldOf(sqlite3_value* value) {
  switch (sqlite3_value_type(value)) {
    case SQLITE_INTEGER:
      return sqlite3_value_int64(value);
    case SQLITE_FLOAT:
      return sqlite3_value_double(value);
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
      return jet::TextInput{
          std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(value)))};
    }
    case SQLITE_BLOB: {
      const auto* bytes = static_cast<const char*>(sqlite3_value_blob(value));
      std::size_t size = static_cast<std::size_t>(sqlite3_value_bytes(value));
      return jet::BlobInput{std::string_view(bytes ? bytes : "", size)};
    }
    default:
      return std::monostate{};
  }
}

// argc 1: delete the row argv[0]; argv[0] null: insert the row argv[2...]; else: the row argv[0]
// is replaced by argv[2...], as a delete and an insert. The rowid of a row is its home.
int Update(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64* rowid) {
  auto* table = reinterpret_cast<JetTable*>(vtab);
  try {
    if (!table->writer) throw jet::JetError(kReadOnly);
    jet::TableWriter& writer = table->writer->Table(table->page, table->name);
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
      writer.Delete(
          jet::RowLocation::FromPointer(static_cast<std::uint32_t>(sqlite3_value_int64(argv[0]))));
    }
    if (argc == 1) return SQLITE_OK;
    std::vector<jet::FieldValue> values;
    values.reserve(static_cast<std::size_t>(argc - 2));
    for (int i = 2; i < argc; ++i) values.push_back(FieldOf(argv[i]));
    *rowid = writer.Insert(values).ToPointer();
    return SQLITE_OK;
  } catch (const std::exception& e) {
    Fail(vtab, e);
    return table->writer ? SQLITE_CONSTRAINT : SQLITE_READONLY;
  }
}

const sqlite3_module kModule = [] {
  sqlite3_module module{};
  module.iVersion = 1;
  module.xCreate = Connect;
  module.xConnect = Connect;
  module.xBestIndex = BestIndex;
  module.xDisconnect = Disconnect;
  module.xDestroy = Disconnect;
  module.xOpen = Open;
  module.xClose = Close;
  module.xFilter = Filter;
  module.xNext = Next;
  module.xEof = Eof;
  module.xColumn = Column;
  module.xRowid = Rowid;
  module.xUpdate = Update;
  return module;
}();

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
  sqlite3_create_module_v2(session_->handle(), kModuleName, &kModule, context_.get(), nullptr);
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
  for (const jet::CatalogObject* table : database_->catalog().Tables(true)) {
    wanted.insert(table->name);
    if (present.count(table->name)) continue;
    script += "CREATE VIRTUAL TABLE " + QuoteIdentifier(table->name) + " USING " + kModuleName +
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
  throw DatabaseError(kReadOnly);
}

void JetStorage::Begin() {
  if (writer_) Guarded([&] { database_->pager().Begin(); });
  inTransaction_ = true;
}

void JetStorage::Commit() {
  if (writer_) {
    Guarded([&] {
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

jet::ColumnType JetType(ColumnType type) {
  switch (type) {
    case ColumnType::Boolean:
      return jet::ColumnType::kBoolean;
    case ColumnType::Byte:
      return jet::ColumnType::kByte;
    case ColumnType::Short:
      return jet::ColumnType::kInteger;
    case ColumnType::Currency:
      return jet::ColumnType::kCurrency;
    case ColumnType::Single:
      return jet::ColumnType::kSingle;
    case ColumnType::Double:
      return jet::ColumnType::kDouble;
    case ColumnType::DateTime:
      return jet::ColumnType::kDateTime;
    case ColumnType::Text:
      return jet::ColumnType::kText;
    case ColumnType::Memo:
      return jet::ColumnType::kMemo;
    default:
      return jet::ColumnType::kLong;
  }
}

jet::NewTable JetTableOf(const TableDefinition& table) {
  jet::NewTable out;
  out.name = table.name;
  for (const ColumnDefinition& column : table.columns) {
    out.columns.push_back({column.name, JetType(column.type),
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
    SyncTables();
  });
}

// Whether a statement writes is found once for each text: preparing it with an authorizer
// expires every prepared statement of the session.
bool JetStorage::Writes(const std::string& sql) {
  auto known = writes_.find(sql);
  if (known != writes_.end()) return known->second;
  sqlite3* db = session_->handle();
  bool writes = false;
  sqlite3_set_authorizer(db, NoteWrites, &writes);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
  sqlite3_set_authorizer(db, nullptr, nullptr);
  if (rc != SQLITE_OK) throw DatabaseError(sqlite3_errmsg(db));
  writes = writes || (stmt && !sqlite3_stmt_readonly(stmt));
  sqlite3_finalize(stmt);
  writes_.emplace(sql, writes);
  return writes;
}

namespace {

// A statement split into words: names (bare, in brackets or in double quotes, without them)
// and the marks ( ) , ; ?. Enough to recognize the few statements the storage runs itself.
struct Word {
  std::string text;
  bool quoted = false;
};

std::vector<Word> Words(std::string_view sql) {
  constexpr std::string_view kMarks = "(),;?";
  std::vector<Word> words;
  for (std::size_t i = 0; i < sql.size();) {
    char c = sql[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '[' || c == '"') {
      std::size_t close = sql.find(c == '[' ? ']' : '"', i + 1);
      if (close == std::string_view::npos) return {};
      words.push_back({std::string(sql.substr(i + 1, close - i - 1)), true});
      i = close + 1;
    } else if (kMarks.find(c) != std::string_view::npos) {
      words.push_back({std::string(1, c), false});
      ++i;
    } else {
      std::size_t end = i;
      while (end < sql.size() && !std::isspace(static_cast<unsigned char>(sql[end])) &&
             kMarks.find(sql[end]) == std::string_view::npos && sql[end] != '[' &&
             sql[end] != '"') {
        ++end;
      }
      words.push_back({std::string(sql.substr(i, end - i)), false});
      i = end;
    }
  }
  if (!words.empty() && !words.back().quoted && words.back().text == ";") words.pop_back();
  return words;
}

bool Is(const Word& word, std::string_view text) {
  return !word.quoted && jet::SameObjectName(word.text, text);
}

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

// "INSERT INTO t (a, b) VALUES (?, ?)" fills one row from its parameters alone: it goes to the
// table's writer straight, with the same rules as through the virtual table, and without
// SQLite's work for a statement that has nothing for it to compute.
const JetStorage::DirectInsert* JetStorage::FindDirectInsert(const std::string& sql) {
  auto known = directInserts_.find(sql);
  if (known != directInserts_.end()) return known->second ? &*known->second : nullptr;
  auto stored = directInserts_.emplace(sql, ParseDirectInsert(sql)).first;
  return stored->second ? &*stored->second : nullptr;
}

// INSERT INTO name ( column , ... ) VALUES ( ? , ... ), every column once and one mark each.
std::optional<JetStorage::DirectInsert> JetStorage::ParseDirectInsert(const std::string& sql) {
  std::vector<Word> words = Words(sql);
  if (words.size() < 9 || !Is(words[0], "INSERT") || !Is(words[1], "INTO") || !Is(words[3], "(")) {
    return std::nullopt;
  }
  const jet::CatalogObject* table = database_->catalog().FindTable(words[2].text);
  if (!table) return std::nullopt;
  const jet::TableDefinition& definition = database_->Definition(*table);
  DirectInsert insert{table->DefinitionPage(), table->name,
                      std::vector<int>(definition.columns.size(), -1)};
  std::size_t at = 4;
  int count = 0;
  for (;; ++count) {
    if (at + 1 >= words.size()) return std::nullopt;
    const jet::ColumnDescription* column = definition.FindColumn(words[at].text);
    if (!column || Is(words[at], ",") || Is(words[at], ")")) return std::nullopt;
    std::size_t index = static_cast<std::size_t>(column - definition.columns.data());
    if (insert.parameterOf[index] >= 0) return std::nullopt;
    insert.parameterOf[index] = count;
    if (Is(words[at + 1], ")")) break;
    if (!Is(words[at + 1], ",")) return std::nullopt;
    at += 2;
  }
  at += 2;
  if (at + 2 >= words.size() || !Is(words[at], "VALUES") || !Is(words[at + 1], "(")) {
    return std::nullopt;
  }
  at += 2;
  for (int mark = 0; mark <= count; ++mark, at += 2) {
    if (at + 1 >= words.size() || !Is(words[at], "?")) return std::nullopt;
    bool last = mark == count;
    if (!Is(words[at + 1], last ? ")" : ",")) return std::nullopt;
  }
  if (at != words.size()) return std::nullopt;
  return insert;
}

// "DELETE FROM table" without a condition empties the table at once.
const jet::CatalogObject* JetStorage::WholeTableDelete(const std::string& sql) const {
  std::vector<Word> words = Words(sql);
  if (words.size() != 3 || !Is(words[0], "DELETE") || !Is(words[1], "FROM")) return nullptr;
  return database_->catalog().FindTable(words[2].text);
}

void JetStorage::Insert(const DirectInsert& insert, const Values& values) {
  std::vector<jet::FieldValue>& fields = insertFields_;
  fields.assign(insert.parameterOf.size(), std::monostate{});
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (insert.parameterOf[i] >= 0)
      fields[i] = FieldOfValue(values[static_cast<std::size_t>(insert.parameterOf[i])]);
  }
  Statement([&] { Guarded([&] { writer_->Table(insert.page, insert.name).Insert(fields); }); });
}

void JetStorage::Execute(const std::string& sql, const Values& values) {
  if (writer_ && !values.empty()) {
    const DirectInsert* insert = FindDirectInsert(sql);
    if (insert && insert->parameterCount() == values.size()) {
      Insert(*insert, values);
      return;
    }
  }
  if (!Writes(sql)) {
    session_->Execute(sql, values);
    return;
  }
  if (!writer_) ReadOnly();
  if (values.empty()) {
    if (const jet::CatalogObject* table = WholeTableDelete(sql)) {
      Statement([&] {
        Guarded([&] { writer_->Table(table->DefinitionPage(), table->name).DeleteAll(); });
      });
      return;
    }
  }
  Statement([&] { session_->Execute(sql, values); });
}

void JetStorage::Query(const std::string& sql, const Values& values,
                       const SqliteSession::RowCallback& row) {
  session_->QueryReadOnly(sql, values, row);
}

}  // namespace drelko::db
