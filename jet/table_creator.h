// New tables, made the way Access 2000 makes one from Jet SQL's CREATE TABLE: a table definition
// page, a page of usage maps (owned and free pages of the table, of each long-value column, and
// the pages of each index), an empty leaf for each index, the table's row in MSysObjects (in the
// Tables container, owned by the database's owner, as the fixtures' tables are) and its rights in
// MSysACEs: the rights that the Tables container hands down to new objects, without the entry of
// the creator-owner, as every table Access made in the fixtures has them. Columns are numbered
// in order from 0; text columns carry the Unicode-compression flag only when asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/column_type.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/sort_order.h"

namespace drelko::jet {

struct NewColumn {
  std::string name;
  ColumnType type = ColumnType::kLong;
  std::uint16_t size = 0;  // TEXT: characters; BINARY: bytes
  bool compressed = false;
  bool autoNumber = false;  // LONG only
};

struct NewIndex {
  std::string name;
  std::vector<std::string> columns;
  bool primaryKey = false;
  bool unique = false;
};

struct NewTable {
  std::string name;
  std::vector<NewColumn> columns;
  std::vector<NewIndex> indexes;
};

// The definition of `table` without its pages: column numbers, offsets and flags, indexes; its
// columns carry `textOrder`, as the Jet 4.0 provider gives new columns the database's order.
// Throws JetError for a description Jet refuses (no columns, a repeated name, an index naming a
// column the table lacks, a TEXT size outside 1-255).
TableDefinition LayOutTable(const NewTable& table, SortOrder textOrder = kGeneralSortOrder);

// Gives `table`, whose definition page is table.firstPage, its page of usage maps and an empty
// leaf for each index, and writes its definition page.
void WriteNewDefinition(Pager& pager, PageAllocator& allocator, TableDefinition& table);

// Creates `table` in the open transaction of `database` and returns its definition page.
// `created` is the time for the catalog (days since 1899-12-30). Throws JetError as LayOutTable
// does, and when a table of that name exists.
std::uint32_t CreateTable(Database& database, DatabaseWriter& writer, const NewTable& table,
                          double created);

// The present local time as Jet keeps dates.
double JetNow();

}  // namespace drelko::jet
