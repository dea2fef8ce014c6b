// The Jet SQL front. CREATE TABLE is parsed here into a table description, which each storage
// builds its own way; every other statement is handed to SQLite after Jet's function names are
// mapped onto the functions that the storages register, and a query that groups by exactly what
// it selects is turned into the SELECT DISTINCT it amounts to.
#pragma once

#include <string>
#include <string_view>

#include "db/table_definition.h"

namespace drelko::db {

struct JetStatement {
  bool isCreateTable = false;
  TableDefinition table;  // for CREATE TABLE
  std::string sqlite;     // for every other statement: the text in SQLite's dialect
};

// Throws DatabaseError with a description of a malformed CREATE TABLE.
JetStatement ParseJetStatement(std::string_view text);

// The SQLite function that stands for Jet's LEFT(text, n): the first n characters.
inline constexpr char kLeftFunction[] = "jet_left";

// An identifier quoted for SQLite.
std::string QuoteIdentifier(std::string_view name);

}  // namespace drelko::db
