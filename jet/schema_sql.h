// A table definition written as Jet SQL: a CREATE TABLE with every column's type and size, the
// primary key, unique indexes and foreign keys as constraints, then a CREATE INDEX for every
// other index. Columns and index columns appear in the order of the definition.
#pragma once

#include <string>

#include "jet/database.h"

namespace drelko::jet {

// The Jet SQL type of `column`, with its size ("TEXT(50)", "DECIMAL(18, 2)", "COUNTER").
std::string ColumnSqlType(const ColumnDescription& column);

// The statements that describe the table `table` of `database`, each ending with ";\n".
std::string SchemaSql(Database& database, const CatalogObject& table);

}  // namespace drelko::jet
