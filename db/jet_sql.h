// The Jet SQL front: the one place where a statement's text is read. It tells the shapes that a
// storage may run without SQLite: CREATE TABLE, parsed into a table description that each
// storage builds its own way; an INSERT whose every value is a parameter; a DELETE of a whole
// table. Every other statement, and those two as well, is also handed over in SQLite's dialect:
// Jet's function names mapped onto the functions that the storages register, and a query that
// groups by exactly what it selects turned into the SELECT DISTINCT it amounts to.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/table_definition.h"

namespace drelko::db {

// What a storage learns about a statement the first time it runs it (whether it writes, the
// table it names), kept with the statement so that it is learned once.
struct StatementFacts {
  virtual ~StatementFacts() = default;
};

struct JetStatement {
  enum class Shape {
    kCreateTable,
    kParameterInsert,   // INSERT INTO t (a, b) VALUES (?, ?): each column once, one mark each
    kWholeTableDelete,  // DELETE FROM t, without a condition
    kOther,
  };

  Shape shape = Shape::kOther;
  bool isCreateTable = false;        // shape is kCreateTable
  TableDefinition table;             // kCreateTable
  std::string target;                // kParameterInsert, kWholeTableDelete: the table's name
  std::vector<std::string> columns;  // kParameterInsert: the column of each parameter, in order
  std::string sqlite;                // every shape but kCreateTable: the text in SQLite's dialect
  std::unique_ptr<StatementFacts> facts;  // the storage's, from the first time it ran
};

// Throws DatabaseError with a description of a malformed CREATE TABLE.
JetStatement ParseJetStatement(std::string_view text);

// The SQLite function that stands for Jet's LEFT(text, n): the first n characters.
inline constexpr char kLeftFunction[] = "jet_left";

// An identifier quoted for SQLite.
std::string QuoteIdentifier(std::string_view name);

}  // namespace drelko::db
