#include "db/sqlite_storage.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "db/jet_sql.h"
#include "jet/column_rules.h"

namespace drelko::db {
namespace {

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

// The CHECK of a column's Jet rule, or empty when SQLite's type alone enforces it.
std::string RuleCheck(const std::string& table, const ColumnDefinition& column) {
  std::string name = QuoteIdentifier(column.name);
  std::string check;
  std::string rule;
  const jet::ColumnType type = JetColumnType(column.type);
  if (type == jet::ColumnType::kText) {
    check = "length(" + name + ") <= " + std::to_string(column.size);
    rule = jet::TextLengthRule(static_cast<std::size_t>(column.size));
  } else if (const jet::RangeRule* range = jet::RangeRuleOf(type)) {
    check = type == jet::ColumnType::kBoolean ? name + " IN (0, 1)"
                                              : name + " BETWEEN " + std::to_string(range->low) +
                                                    " AND " + std::to_string(range->high);
    rule = range->Description();
  } else {
    return {};
  }
  return " CONSTRAINT " + QuoteIdentifier(table + "." + column.name + " " + rule) + " CHECK (" +
         check + ")";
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
        bool system = name.rfind("sqlite_", 0) == 0;
        entries.push_back({name, system                    ? "SYSTEM TABLE"
                                 : row[1].text() == "view" ? "VIEW"
                                                           : "TABLE"});
      });
  return entries;
}

void SqliteStorage::Begin() {
  session_.ExecuteScript("BEGIN IMMEDIATE");
}
void SqliteStorage::Commit() {
  session_.ExecuteScript("COMMIT");
}
void SqliteStorage::Rollback() {
  session_.ExecuteScript("ROLLBACK");
}
bool SqliteStorage::InTransaction() const {
  return !sqlite3_get_autocommit(session_.handle());
}

void SqliteStorage::CreateTable(const TableDefinition& table) {
  session_.ExecuteScript(SqliteTableDdl(table));
}

void SqliteStorage::Execute(const std::string& sql, const Values& values) {
  session_.Execute(sql, values);
}

void SqliteStorage::Query(const std::string& sql, const Values& values,
                          const SqliteSession::RowCallback& row) {
  session_.QueryReadOnly(sql, values, row);
}

}  // namespace drelko::db
