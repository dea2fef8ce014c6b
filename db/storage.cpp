/*
 * Default dispatch of a parsed statement: CREATE TABLE ignores `values`, anything else passes them
 * to Execute.
 */
#include "db/storage.h"

#include "db/jet_sql.h"

namespace drelko::db {

void Storage::Run(JetStatement& statement, const Values& values) {
  if (statement.isCreateTable) {
    CreateTable(statement.table);
  } else {
    Execute(statement.sqlite, values);
  }
}

}  // namespace drelko::db
