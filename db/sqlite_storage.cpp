#include "db/sqlite_storage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "db/jet_sql.h"
#include "jet/column_rules.h"

namespace drelko::db {
namespace {

// A STRICT table accepts only a few type names, so several kinds share one; the narrower ranges
// are left to RuleCheck. The default takes Boolean, Byte, Short, Long and Counter.
const char* StrictType(ColumnType type) {
  switch (type) {
    case ColumnType::Text:
    case ColumnType::Memo:
      return "TEXT";
    case ColumnType::Single:
    case ColumnType::Double:
    case ColumnType::Currency:
    case ColumnType::DateTime:
      return "REAL";
    default:
      return "INTEGER";
  }
}

// What the CHECK of a column's Jet rule asks of its value: at most so many characters, or a
// number in a range; nothing when SQLite's type alone enforces the rule.
struct ColumnCheck {
  enum class Kind { kNone, kLength, kRange };
  Kind kind = Kind::kNone;
  int characters = 0;                     // kLength
  const jet::RangeRule* range = nullptr;  // kRange
  bool numbersItself = false;             // a NULL becomes a number that SQLite chooses
};

ColumnCheck CheckOf(const ColumnDefinition& column) {
  const jet::ColumnType type = JetColumnType(column.type);
  if (type == jet::ColumnType::kText) {
    return {ColumnCheck::Kind::kLength, column.size, nullptr, false};
  }
  if (const jet::RangeRule* range = jet::RangeRuleOf(type)) {
    return {ColumnCheck::Kind::kRange, 0, range, false};
  }
  return {};
}

// The CHECK of a column's Jet rule, or empty when SQLite's type alone enforces it.
std::string RuleCheck(const std::string& table, const ColumnDefinition& column) {
  std::string name = QuoteIdentifier(column.name);
  std::string check;
  std::string rule;
  const ColumnCheck columnCheck = CheckOf(column);
  switch (columnCheck.kind) {
    case ColumnCheck::Kind::kNone:
      return {};
    case ColumnCheck::Kind::kLength:
      check = "length(" + name + ") <= " + std::to_string(columnCheck.characters);
      rule = jet::TextLengthRule(static_cast<std::size_t>(columnCheck.characters));
      break;
    case ColumnCheck::Kind::kRange: {
      const jet::RangeRule& range = *columnCheck.range;
      check = range.type == jet::ColumnType::kBoolean
                  ? name + " IN (0, 1)"
                  : name + " BETWEEN " + std::to_string(range.low) + " AND " +
                        std::to_string(range.high);
      rule = range.Description();
      break;
    }
  }
  return " CONSTRAINT " + QuoteIdentifier(table + "." + column.name + " " + rule) + " CHECK (" +
         check + ")";
}

// Whether `text` has at most `limit` characters however SQLite's length() counts them: a text
// of no more bytes has; a longer one is counted, and is not taken for short unless it is
// well-formed UTF-8. A NUL, where length() stops, can only make its count smaller.
bool AtMostCharacters(const std::string& text, int limit) {
  if (limit < 0) return false;
  const auto most = static_cast<std::size_t>(limit);
  if (text.size() <= most) return true;
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++characters) {
    if (characters == most) return false;
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t bytes = lead < 0x80   ? 1
                              : lead < 0xC0 ? 0
                              : lead < 0xE0 ? 2
                              : lead < 0xF0 ? 3
                              : lead < 0xF8 ? 4
                                            : 0;
    if (bytes == 0 || bytes > text.size() - at) return false;
    for (std::size_t i = 1; i < bytes; ++i) {
      if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return false;
    }
    at += bytes;
  }
  return true;
}

// Whether `value`, bound as it is, meets `check` for certain. A value of a kind that the
// column's type would first convert is not judged here: SQLite converts it and judges it.
bool MeetsCheck(const ColumnCheck& check, const Value& value) {
  if (value.is_null()) return !check.numbersItself;  // a check of NULL is not false
  switch (check.kind) {
    case ColumnCheck::Kind::kNone:
      return true;
    case ColumnCheck::Kind::kLength:
      return value.kind() == Value::Kind::Text && AtMostCharacters(value.text(), check.characters);
    case ColumnCheck::Kind::kRange:
      return (value.kind() == Value::Kind::Integer || value.kind() == Value::Kind::Boolean) &&
             check.range->Holds(value.integer());
  }
  return false;
}

// The column that SQLite takes `name` for: names match as SQLite matches them, ignoring the
// case of ASCII letters only.
const ColumnDefinition* ColumnNamed(const TableDefinition& table, const std::string& name) {
  if (name.find('\0') != std::string::npos) return nullptr;
  for (const ColumnDefinition& column : table.columns) {
    if (sqlite3_stricmp(column.name.c_str(), name.c_str()) == 0) return &column;
  }
  return nullptr;
}

// Whether SQLite numbers the column itself where a row gives it no value: the INTEGER column
// of a primary key of one column stands for the row's own number.
bool NumbersItself(const TableDefinition& table, const ColumnDefinition& column) {
  for (const IndexDefinition& index : table.indexes) {
    if (index.primaryKey && index.columns.size() == 1 &&
        sqlite3_stricmp(index.columns[0].c_str(), column.name.c_str()) == 0) {
      return std::string_view(StrictType(column.type)) == "INTEGER";
    }
  }
  return false;
}

// The checks of the columns that the parameters fill, in their order; none when a parameter
// names no column, or when a column that SQLite numbers itself, and checks, is left unfilled.
std::optional<std::vector<ColumnCheck>> ParameterChecks(const TableDefinition& table,
                                                        const std::vector<std::string>& names) {
  std::vector<ColumnCheck> checks;
  std::vector<const ColumnDefinition*> filled;
  for (const std::string& name : names) {
    const ColumnDefinition* column = ColumnNamed(table, name);
    if (!column) return std::nullopt;
    filled.push_back(column);
    checks.push_back(CheckOf(*column));
    checks.back().numbersItself = NumbersItself(table, *column);
  }
  for (const ColumnDefinition& column : table.columns) {
    if (NumbersItself(table, column) && CheckOf(column).kind != ColumnCheck::Kind::kNone &&
        std::find(filled.begin(), filled.end(), &column) == filled.end()) {
      return std::nullopt;
    }
  }
  return checks;
}

// The column of `table` that SQLite numbers itself, or null.
const ColumnDefinition* NumberedColumn(const TableDefinition& table) {
  for (const ColumnDefinition& column : table.columns) {
    if (NumbersItself(table, column)) return &column;
  }
  return nullptr;
}

// The INSERT of `columns` from parameters 1 to n in order, except that the column of parameter
// `key` is left for SQLite to number: its value is a NULL that still counts that parameter.
std::string NumberingInsert(const std::string& table, const std::vector<std::string>& columns,
                            std::size_t key) {
  std::string names;
  std::string values;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::string separator = i ? ", " : "";
    const std::string parameter = "?" + std::to_string(i + 1);
    names += separator + QuoteIdentifier(columns[i]);
    values += separator + (i == key ? "CASE WHEN 0 THEN " + parameter + " END" : parameter);
  }
  return "INSERT INTO " + QuoteIdentifier(table) + " (" + names + ") VALUES (" + values + ")";
}

// Reads back, part by part, the text that SqliteTableDdl writes for a table.
class DdlReader {
 public:
  explicit DdlReader(std::string_view text) : rest_(text) {}

  bool AtEnd() const { return rest_.empty(); }
  bool Accept(std::string_view words) {
    if (!rest_.starts_with(words)) return false;
    rest_.remove_prefix(words.size());
    return true;
  }
  // A name as QuoteIdentifier writes it.
  std::optional<std::string> Name() {
    if (!Accept("\"")) return std::nullopt;
    std::string name;
    for (;;) {
      const std::size_t quote = rest_.find('"');
      if (quote == std::string_view::npos) return std::nullopt;
      name.append(rest_.substr(0, quote));
      rest_.remove_prefix(quote + 1);
      if (!Accept("\"")) return name;
      name.push_back('"');
    }
  }
  std::optional<std::int64_t> Number() {
    std::int64_t number = 0;
    auto [end, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), number);
    if (error != std::errc()) return std::nullopt;
    rest_.remove_prefix(static_cast<std::size_t>(end - rest_.data()));
    return number;
  }

 private:
  std::string_view rest_;
};

// The integer type whose range rule is from `low` to `high`.
std::optional<ColumnType> IntegerTypeOfRange(std::int64_t low, std::int64_t high) {
  for (ColumnType type : {ColumnType::Byte, ColumnType::Short, ColumnType::Long}) {
    const jet::RangeRule* rule = jet::RangeRuleOf(JetColumnType(type));
    if (rule->low == low && rule->high == high) return type;
  }
  return std::nullopt;
}

// The rule of a column's CHECK, which makes its type what the column holds.
bool ReadRule(DdlReader& in, ColumnDefinition& column) {
  if (!in.Name() || !in.Accept(" CHECK (")) return false;
  if (column.type == ColumnType::Memo) {
    if (!in.Accept("length(") || !in.Name() || !in.Accept(") <= ")) return false;
    auto characters = in.Number();
    if (!characters || *characters < 0 || *characters > std::numeric_limits<int>::max()) {
      return false;
    }
    column.type = ColumnType::Text;
    column.size = static_cast<int>(*characters);
  } else if (column.type == ColumnType::Long) {
    if (!in.Name()) return false;
    if (in.Accept(" IN (0, 1)")) {
      column.type = ColumnType::Boolean;
    } else {
      if (!in.Accept(" BETWEEN ")) return false;
      auto low = in.Number();
      if (!low || !in.Accept(" AND ")) return false;
      auto high = in.Number();
      auto type = high ? IntegerTypeOfRange(*low, *high) : std::nullopt;
      if (!type) return false;
      column.type = *type;
    }
  } else {
    return false;
  }
  return in.Accept(")");
}

bool ReadColumn(DdlReader& in, TableDefinition& table) {
  ColumnDefinition column;
  auto name = in.Name();
  if (!name) return false;
  column.name = *name;
  if (in.Accept(" TEXT")) {
    column.type = ColumnType::Memo;
  } else if (in.Accept(" REAL")) {
    column.type = ColumnType::Double;
  } else if (in.Accept(" INTEGER")) {
    column.type = ColumnType::Long;
  } else {
    return false;
  }
  column.notNull = in.Accept(" NOT NULL");
  if (in.Accept(" CONSTRAINT ") && !ReadRule(in, column)) return false;
  table.columns.push_back(std::move(column));
  return true;
}

bool ReadIndex(DdlReader& in, TableDefinition& table) {
  IndexDefinition index;
  auto name = in.Name();
  if (!name) return false;
  index.name = *name;
  index.primaryKey = in.Accept(" PRIMARY KEY (");
  index.unique = true;
  if (!index.primaryKey && !in.Accept(" UNIQUE (")) return false;
  do {
    auto column = in.Name();
    if (!column) return false;
    index.columns.push_back(*column);
  } while (in.Accept(", "));
  table.indexes.push_back(std::move(index));
  return in.Accept(")");
}

// The description of the table that `ddl` creates, when SqliteTableDdl writes that very text for
// it; whatever the reading gets wrong shows in the text written again.
std::optional<TableDefinition> TableOfDdl(const std::string& ddl) {
  DdlReader in(ddl);
  TableDefinition table;
  auto name = in.Accept("CREATE TABLE ") ? in.Name() : std::nullopt;
  if (!name || !in.Accept(" (")) return std::nullopt;
  table.name = *name;
  do {
    if (!(in.Accept("CONSTRAINT ") ? ReadIndex(in, table) : ReadColumn(in, table))) {
      return std::nullopt;
    }
  } while (in.Accept(", "));
  if (!in.Accept(") STRICT") || !in.AtEnd() || SqliteTableDdl(table) != ddl) return std::nullopt;
  return table;
}

}  // namespace

std::string SqliteTableDdl(const TableDefinition& table) {
  std::string ddl = "CREATE TABLE " + QuoteIdentifier(table.name) + " (";
  for (size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDefinition& column = table.columns[i];
    if (i) ddl += ", ";
    ddl += QuoteIdentifier(column.name) + " " + StrictType(column.type);
    if (column.notNull) ddl += " NOT NULL";
    ddl += RuleCheck(table.name, column);
  }
  // Keys follow the columns as table constraints, as in CONSTRAINT k PRIMARY KEY (a, b).
  for (const IndexDefinition& index : table.indexes) {
    ddl += ", CONSTRAINT " + QuoteIdentifier(index.name) +
           (index.primaryKey ? " PRIMARY KEY (" : " UNIQUE (");
    for (size_t i = 0; i < index.columns.size(); ++i) {
      ddl += (i ? ", " : "") + QuoteIdentifier(index.columns[i]);
    }
    ddl += ")";
  }
  ddl += ") STRICT";
  return ddl;
}

SqliteStorage::SqliteStorage(const std::string& path, Access access)
    : session_(path, (access == Access::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                         SQLITE_OPEN_NOMUTEX) {
  // Reading the schema proves that the file is a database SQLite can use. A cache that holds a
  // whole converted data file lets the summaries read the rows the run has just written.
  session_.ExecuteScript("PRAGMA schema_version; PRAGMA cache_size = -32768");
}

void SqliteStorage::Create(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) throw DatabaseError("the file " + path + " already exists");
  SqliteSession session(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // Pages of 16 KiB, four times SQLite's usual size, make a table's B-tree a level shallower, so
  // a row's insert searches fewer pages, and split a quarter as often. Every SQLite 3 reads
  // them: its largest page size was 32 KiB before 65536 bytes were allowed too.
  session.ExecuteScript(
      "PRAGMA page_size = 16384; PRAGMA user_version = 0; PRAGMA application_id = 0; VACUUM");
}

std::vector<CatalogEntry> SqliteStorage::Catalog() {
  std::vector<CatalogEntry> entries;
  session_.Query(
      "SELECT name, type FROM sqlite_schema WHERE type IN ('table', 'view') ORDER BY name", {},
      [&](const std::vector<std::string>&, const Values& row) {
        const std::string& name = row[0].text();
        // SQLite reserves the prefix "sqlite_" for its own objects; this test comes before the one
        // for views.
        bool system = name.rfind("sqlite_", 0) == 0;
        entries.push_back({name, system                    ? "SYSTEM TABLE"
                                 : row[1].text() == "view" ? "VIEW"
                                                           : "TABLE"});
      });
  return entries;
}

void SqliteStorage::Begin() {
  // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the first
  // change.
  session_.ExecuteScript("BEGIN IMMEDIATE");
}
void SqliteStorage::Commit() {
  session_.ExecuteScript("COMMIT");
}
void SqliteStorage::Rollback() {
  session_.ExecuteScript("ROLLBACK");
}
bool SqliteStorage::InTransaction() const {
  // Asks SQLite instead of keeping a flag, so the answer also holds after SQLite has rolled back
  // by itself on an error.
  return !sqlite3_get_autocommit(session_.handle());
}

void SqliteStorage::CreateTable(const TableDefinition& table) {
  session_.ExecuteScript(SqliteTableDdl(table));
  known_.insert_or_assign(table.name, table);
}

void SqliteStorage::Execute(const std::string& sql, const Values& values) {
  session_.Execute(sql, values);
}

// An INSERT of parameters into a table whose rules this storage knows: the table, the text that
// created it, and the check of the column that each parameter fills, as that text has it.
struct SqliteStorage::CheckedInsert {
  std::string table;
  std::string ddl;
  std::vector<ColumnCheck> checks;
  // The session's period without checks in which the table was last found as created, or 0.
  std::uint64_t period = 0;
  // For a table whose key SQLite numbers itself, filled by one parameter: that parameter, the
  // statement that leaves the key to SQLite, and in the period, the largest key of the table.
  std::optional<std::size_t> keyParameter;
  std::string numberingSql;
  std::int64_t* largestKey = nullptr;
};

// The facts of a statement that the storage learns at its first run.
struct SqliteStorage::Facts : StatementFacts {
  std::optional<CheckedInsert> insert;
};

SqliteStorage::Facts& SqliteStorage::FactsOf(JetStatement& statement) {
  if (!statement.facts) {
    auto facts = std::make_unique<Facts>();
    const TableDefinition* known = statement.shape == JetStatement::Shape::kParameterInsert
                                       ? KnownTable(statement.target)
                                       : nullptr;
    if (known) {
      const TableDefinition& table = *known;
      if (auto checks = ParameterChecks(table, statement.columns)) {
        CheckedInsert insert;
        insert.table = table.name;
        insert.ddl = SqliteTableDdl(table);
        insert.checks = std::move(*checks);
        ResolveKey(insert, statement.columns);
        facts->insert = std::move(insert);
      }
    }
    statement.facts = std::move(facts);
  }
  return static_cast<Facts&>(*statement.facts);
}

void SqliteStorage::Run(JetStatement& statement, const Values& values) {
  if (statement.shape == JetStatement::Shape::kParameterInsert &&
      InsertWithinChecks(FactsOf(statement), statement, values)) {
    return;
  }
  Storage::Run(statement, values);
}

// A table this storage created, or one it finds made as it makes tables: its rules are known.
const TableDefinition* SqliteStorage::KnownTable(const std::string& name) {
  auto known = known_.find(name);
  if (known != known_.end()) return &known->second;
  std::optional<TableDefinition> found;
  session_.QueryReadOnly("SELECT sql FROM main.sqlite_schema WHERE type = 'table' AND name = ?",
                         {Value::Text(name)},
                         [&](const std::vector<std::string>&, const Values& row) {
                           if (row[0].kind() == Value::Kind::Text)
                             found = TableOfDdl(row[0].text());
                         });
  if (!found || found->name != name) return nullptr;
  return &known_.emplace(name, std::move(*found)).first->second;
}

// A key one above the largest the table holds is the one SQLite gives a row without a key, and
// taking it so spares SQLite the search for where the key goes: it appends the row.
void SqliteStorage::ResolveKey(CheckedInsert& insert, const std::vector<std::string>& columns) {
  std::optional<std::size_t> key;
  for (std::size_t i = 0; i < insert.checks.size(); ++i) {
    if (!insert.checks[i].numbersItself) continue;
    if (key) return;  // named twice: SQLite takes the last
    key = i;
  }
  if (!key || insert.checks[*key].kind != ColumnCheck::Kind::kRange) return;
  insert.keyParameter = key;
  insert.numberingSql = NumberingInsert(insert.table, columns, *key);
}

// A row whose every value meets its column's check for certain goes in without the checks,
// which SQLite would work through again for nothing; a row that may break one, or that SQLite
// would convert first, runs with them, and so does every later row of the statement. So do
// the rows of a statement outside a transaction that writes: the schema that the checks were
// left out for holds only while no other connection can change it.
bool SqliteStorage::InsertWithinChecks(Facts& facts, const JetStatement& statement,
                                       const Values& values) {
  if (!facts.insert || values.size() != facts.insert->checks.size()) return false;
  CheckedInsert& insert = *facts.insert;
  if (sqlite3_get_autocommit(session_.handle())) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!MeetsCheck(insert.checks[i], values[i])) {
      facts.insert.reset();
      return false;
    }
  }
  if (!insert.period || insert.period != session_.ChecksLeftOutPeriod()) {
    if (sqlite3_txn_state(session_.handle(), "main") != SQLITE_TXN_WRITE) return false;
    if (!ChecksMayBeLeftOut(insert)) {
      facts.insert.reset();
      return false;
    }
    insert.period = session_.ChecksLeftOutPeriod();
    auto largest = largestKeys_.find(insert.table);
    insert.largestKey =
        insert.keyParameter && largest != largestKeys_.end() ? &largest->second : nullptr;
  }
  if (!insert.largestKey) {
    return session_.ExecuteWithoutChecks(insert.period, statement.sqlite, values);
  }
  // MeetsCheck has found the key a number in its column's range.
  const std::int64_t key = values[*insert.keyParameter].integer();
  const std::string& sql = key - 1 == *insert.largestKey ? insert.numberingSql : statement.sqlite;
  if (!session_.ExecuteWithoutChecks(insert.period, sql, values)) return false;
  *insert.largestKey = std::max(*insert.largestKey, key);
  return true;
}

// Checks may be left out for a table that stands as the statement found it made, while
// nothing else can run with the row: no trigger, and no temporary object that could stand in
// the table's place. The schema is read once a period, so that rows into several tables in
// turn share one.
bool SqliteStorage::ChecksMayBeLeftOut(const CheckedInsert& insert) {
  const std::uint64_t period = session_.ChecksLeftOutPeriod();
  if (!period || period != tablesPeriod_) {
    tablesPeriod_ = 0;
    ReadTablesAlone();
  }
  auto table = tables_.find(insert.table);
  if (table == tables_.end() || table->second != insert.ddl) return false;
  if (!tablesPeriod_) tablesPeriod_ = session_.LeaveChecksOut();
  return true;
}

// The texts that created the tables of the file, by name, and the largest keys of the known
// tables whose keys SQLite numbers; none when a trigger or a temporary object stands beside
// them.
void SqliteStorage::ReadTablesAlone() {
  tables_.clear();
  largestKeys_.clear();
  bool alone = false;
  session_.QueryReadOnly(
      "SELECT NOT EXISTS (SELECT 1 FROM main.sqlite_schema WHERE type = 'trigger') AND NOT EXISTS "
      "(SELECT 1 FROM temp.sqlite_schema)",
      {}, [&](const std::vector<std::string>&, const Values& row) {
        alone = row[0].kind() == Value::Kind::Integer && row[0].integer() == 1;
      });
  if (!alone) return;
  session_.QueryReadOnly(
      "SELECT name, sql FROM main.sqlite_schema WHERE type = 'table'", {},
      [&](const std::vector<std::string>&, const Values& row) {
        if (row[0].kind() == Value::Kind::Text && row[1].kind() == Value::Kind::Text) {
          tables_.emplace(row[0].text(), row[1].text());
        }
      });
  for (const auto& [name, table] : known_) {
    auto stored = tables_.find(name);
    const ColumnDefinition* key = NumberedColumn(table);
    if (!key || stored == tables_.end() || stored->second != SqliteTableDdl(table)) continue;
    std::int64_t& largest = largestKeys_[name];
    session_.QueryReadOnly(
        "SELECT max(" + QuoteIdentifier(key->name) + ") FROM main." + QuoteIdentifier(name), {},
        [&](const std::vector<std::string>&, const Values& row) {
          if (row[0].kind() == Value::Kind::Integer) largest = row[0].integer();
        });
  }
}

void SqliteStorage::Query(const std::string& sql, const Values& values,
                          const SqliteSession::RowCallback& row) {
  session_.QueryReadOnly(sql, values, row);
}

}  // namespace drelko::db
