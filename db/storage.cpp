/*
 * Default statement dispatch and row counting, built on the virtual CreateTable, Execute and Query
 * of the concrete storage.
 */
#include "db/storage.h"

#include "db/jet_sql.h"

namespace drelko::db {

void Storage::Run(JetStatement& statement, const Values& values) {
  if (statement.isCreateTable) {
    // `values` is not used here: a CREATE TABLE runs from its parsed description alone.
    CreateTable(statement.table);
  } else {
    Execute(statement.sqlite, values);
  }
}

std::int64_t Storage::RowCount(const std::string& table) {
  std::int64_t rows = 0;
  // count(*) gives one row even for an empty table, so the callback sets `rows` once.
  Query("SELECT count(*) FROM " + QuoteIdentifier(table), {},
        [&](const std::vector<std::string>&, const Values& row) { rows = row[0].integer(); });
  return rows;
}

}  // namespace drelko::db
