// The description of a table as Jet SQL's CREATE TABLE gives it. Each storage builds it in its
// own way: SQLite as an ordinary table with checks, Jet as table definition pages.
#pragma once

#include <string>
#include <vector>

#include "jet/column_type.h"

namespace drelko::db {

enum class ColumnType {
  Boolean,   // YESNO, BIT
  Byte,      // BYTE: 0 to 255
  Short,     // SHORT, SMALLINT: 16-bit
  Long,      // LONG, INTEGER: 32-bit
  Currency,  // CURRENCY
  Single,    // SINGLE, REAL
  Double,    // DOUBLE, FLOAT
  DateTime,  // DATETIME
  Text,      // TEXT (n), at most n characters (1 to 255)
  Memo,      // MEMO: long text
  Counter,   // COUNTER: 32-bit autonumber
};

const char* ColumnTypeName(ColumnType type);
// The type a Jet table stores the column as (COUNTER: a LONG that numbers itself).
jet::ColumnType JetColumnType(ColumnType type);

struct ColumnDefinition {
  std::string name;
  ColumnType type = ColumnType::Long;
  int size = 0;  // characters, for Text
  bool notNull = false;
  bool compressed = false;  // WITH COMPRESSION: Jet may store the text Unicode-compressed
};

struct IndexDefinition {
  std::string name;
  std::vector<std::string> columns;
  bool primaryKey = false;
  bool unique = false;
};

struct TableDefinition {
  std::string name;
  std::vector<ColumnDefinition> columns;
  std::vector<IndexDefinition> indexes;

  const ColumnDefinition* FindColumn(const std::string& column) const;
};

}  // namespace drelko::db
