#include "db/jet_vtable.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/jet_sql.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/row_value.h"
#include "jet/table_scan.h"

namespace drelko::db {

namespace {

// The SQLite type a Jet column is declared with. NUMERIC values become REAL, which holds every
// value of up to 15 significant digits exactly.
const char* SqliteType(jet::ColumnType type) {
  static constexpr std::pair<jet::ColumnType, const char*> kTypes[] = {
      {jet::ColumnType::kBoolean, "INTEGER"}, {jet::ColumnType::kByte, "INTEGER"},
      {jet::ColumnType::kInteger, "INTEGER"}, {jet::ColumnType::kLong, "INTEGER"},
      {jet::ColumnType::kCurrency, "REAL"},   {jet::ColumnType::kSingle, "REAL"},
      {jet::ColumnType::kDouble, "REAL"},     {jet::ColumnType::kDateTime, "REAL"},
      {jet::ColumnType::kNumeric, "REAL"},    {jet::ColumnType::kText, "TEXT"},
      {jet::ColumnType::kMemo, "TEXT"},       {jet::ColumnType::kGuid, "TEXT"},
  };
  for (const auto& [jetType, sqliteType] : kTypes) {
    if (jetType == type) return sqliteType;
  }
  return "BLOB";
}

struct JetTable {
  sqlite3_vtab base{};
  jet::Database* database = nullptr;
  jet::DatabaseWriter* writer = nullptr;
  const jet::TableDefinition* definition = nullptr;
  std::uint32_t page = 0;
  std::string name;
};

// A text column's stored bytes in the row read last, their UTF-8 form, and whether that holds no
// NUL character.
struct DecodedText {
  std::vector<std::uint8_t> stored;
  std::string utf8;
  bool terminated = true;
};

struct JetCursor {
  sqlite3_vtab_cursor base{};
  std::unique_ptr<jet::TableScan> scan;
  bool atEnd = true;
  bool locationsOnly = false;  // the plan reads no column: the rows are not laid out
  std::string text;            // the last long value read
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

// argv[0] the module's name, argv[1] the schema's, argv[2] the table's and argv[3] the page of its
// definition, as the CREATE VIRTUAL TABLE gave them.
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

// The plan number of a scan that reads no column of the rows (a count).
constexpr int kLocationsOnly = 1;

// Every plan is a full scan in the order of the file.
int BestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
  auto* table = reinterpret_cast<JetTable*>(vtab);
  info->estimatedRows = table->definition->rowCount;
  info->estimatedCost = static_cast<double>(table->definition->rowCount) + 1;
  if (info->colUsed == 0) info->idxNum = kLocationsOnly;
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
    JetCursor* jetCursor = CursorOf(cursor);
    jet::TableScan& scan = *jetCursor->scan;
    jetCursor->atEnd = !(jetCursor->locationsOnly ? scan.NextLocation() : scan.Next());
    return SQLITE_OK;
  } catch (const std::exception& e) {
    return Fail(cursor->pVtab, e);
  }
}

int Filter(sqlite3_vtab_cursor* cursor, int plan, const char*, int, sqlite3_value**) {
  try {
    JetTable* table = TableOf(cursor);
    CursorOf(cursor)->scan =
        std::make_unique<jet::TableScan>(table->database->pager(), *table->definition);
    CursorOf(cursor)->locationsOnly = plan == kLocationsOnly;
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
void ResultText(sqlite3_context* context, const std::string& text, bool terminated) {
  sqlite3_result_text(context, text.c_str(), terminated ? -1 : static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
}

void ResultText(sqlite3_context* context, const std::string& text) {
  ResultText(context, text, std::memchr(text.data(), 0, text.size()) == nullptr);
}

void ResultText(sqlite3_context* context, JetCursor& cursor, std::size_t columnIndex,
                const jet::RowValue& value) {
  if (cursor.lastText.size() <= columnIndex) cursor.lastText.resize(columnIndex + 1);
  DecodedText& last = cursor.lastText[columnIndex];
  const jet::ByteView stored = value.bytes;
  if (!std::equal(last.stored.begin(), last.stored.end(), stored.data(),
                  stored.data() + stored.size())) {
    last.stored.assign(stored.data(), stored.data() + stored.size());
    last.utf8.clear();
    value.AppendText(last.utf8);
    last.terminated = std::memchr(last.utf8.data(), 0, last.utf8.size()) == nullptr;
  }
  ResultText(context, last.utf8, last.terminated);
}

void ResultBlob(sqlite3_context* context, jet::ByteView bytes) {
  sqlite3_result_blob(context, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
}

void ResultValue(sqlite3_context* context, JetCursor& cursor, jet::Pager& pager,
                 std::size_t columnIndex, const jet::ColumnDescription& column) {
  const jet::RowValue value = jet::ReadRowValue(pager, column, cursor.scan->row(), cursor.text);
  switch (value.kind) {
    case jet::RowValue::Kind::kNull:
      return sqlite3_result_null(context);
    case jet::RowValue::Kind::kBoolean:
    case jet::RowValue::Kind::kInteger:
      return sqlite3_result_int64(context, value.integer);
    case jet::RowValue::Kind::kCurrency:
      return sqlite3_result_double(context, static_cast<double>(value.integer) / 10000.0);
    case jet::RowValue::Kind::kSingle:
    case jet::RowValue::Kind::kDouble:
    case jet::RowValue::Kind::kDateTime:
      return sqlite3_result_double(context, value.real);
    case jet::RowValue::Kind::kNumeric:
      return sqlite3_result_double(context, value.decimal.ToDouble());
    case jet::RowValue::Kind::kText:
      return ResultText(context, cursor, columnIndex, value);
    case jet::RowValue::Kind::kGuid:
      return ResultText(context, jet::FormatGuid(value.bytes));
    case jet::RowValue::Kind::kBinary:
    case jet::RowValue::Kind::kOther:
      return ResultBlob(context, value.bytes);
  }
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
    if (!table->writer) throw jet::JetError(kJetReadOnly);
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

}  // namespace

const sqlite3_module kJetModule = [] {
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

}  // namespace drelko::db
