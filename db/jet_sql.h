// The Jet SQL front: the one place where a statement's text is read. It tells the shapes that a
// storage may run without SQLite: CREATE TABLE, parsed into a table description that each
// storage builds its own way; an INSERT whose every value is a parameter; a DELETE of a whole
// table; an INSERT of the groups of one table's columns, in order. Every other statement, and
// those as well, is also handed over in SQLite's dialect:
// Jet's function names mapped onto the functions that the storages register, and a query that
// groups by exactly what it selects turned into the SELECT DISTINCT it amounts to.
#pragma once

#include <cstdint>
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

// A term of a grouped insert's lists: a column, named alone or after its table's name or alias,
// or LEFT(column, n) with n a plain number.
struct ColumnTerm {
  std::string table;  // empty when the column is named alone
  std::string column;
  std::int64_t left = -1;  // n of LEFT(column, n); -1 for the column itself

  bool operator==(const ColumnTerm&) const = default;
};

// INSERT INTO t (a, ...) SELECT x, ... FROM s [[AS] alias] GROUP BY x, ... ORDER BY x [ASC], ...
// as read: what it names is left for the storage to find.
struct GroupedSelect {
  std::string source;
  std::string alias;  // empty when the query gives none
  std::vector<ColumnTerm> selected, grouped, ordered;
};

struct JetStatement {
  enum class Shape {
    kCreateTable,
    kParameterInsert,   // INSERT INTO t (a, b) VALUES (?, ?): each column once, one mark each
    kWholeTableDelete,  // DELETE FROM t, without a condition
    kGroupedInsert,     // INSERT INTO t (a) SELECT x FROM s GROUP BY x ORDER BY x: GroupedSelect
    kOther,
  };

  Shape shape = Shape::kOther;
  bool isCreateTable = false;  // shape is kCreateTable
  TableDefinition table;       // kCreateTable
  std::string target;  // kParameterInsert, kWholeTableDelete, kGroupedInsert: the table's name
  // kParameterInsert: the column of each parameter, in order; kGroupedInsert: the column of each
  // selected term.
  std::vector<std::string> columns;
  GroupedSelect select;  // kGroupedInsert
  std::string sqlite;    // every shape but kCreateTable: the text in SQLite's dialect
  std::unique_ptr<StatementFacts> facts;  // the storage's, from the first time it ran
};

// Throws DatabaseError with a description of a malformed CREATE TABLE.
JetStatement ParseJetStatement(std::string_view text);

// The SQLite function that stands for Jet's LEFT(text, n): the first n characters.
inline constexpr char kLeftFunction[] = "jet_left";
// What it gives for the UTF-8 `text` and a `count` of at least 0: the text up to the end of its
// count-th character, counted as the starts of UTF-8 sequences.
std::string_view LeftCharacters(std::string_view text, std::int64_t count);

// An identifier quoted for SQLite.
std::string QuoteIdentifier(std::string_view name);

}  // namespace drelko::db
