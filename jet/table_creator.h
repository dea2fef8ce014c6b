// New tables, made the way Access 2000 makes one from Jet SQL's CREATE TABLE: a table definition
// page, a page of usage maps (owned and free pages of the table, of each long-value column, and
// the pages of each index), an empty leaf for each index, the table's row in MSysObjects (in the
// Tables container, owned by the database's owner, as the fixtures' tables are) and its rights in
// MSysACEs: the rights that the Tables container hands down to new objects, without the entry of
// the creator-owner, as every table Access made in the fixtures has them. Columns are numbered
// in order from 0; text columns carry the Unicode-compression flag only when asked for.
// In a Jet 3 (Access 97) file the table is made as Access 97 makes one: its definition in the
// Jet 3 layout (table_definition_writer.h), every column repeating the column locale of page 0,
// TEXT(n) holding n bytes, names in the database's code page, the physical indexes in the order of
// the logical ones, and usage maps that start at page 0. Everything that can refuse a table (a
// name the code page cannot hold, a definition longer than a page, a catalog key this engine
// cannot make) refuses it before any page changes.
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

// What the layout of a new table takes from its database.
struct NewTableContext {
  const JetFormat* format = &kJet4Format;  // with the database's code page (Database::format)
  // Jet 4: the order every column carries, the database's, as the Jet 4.0 provider gives it.
  SortOrder textOrder = kGeneralSortOrder;
  // Jet 3: the bytes every column repeats from page 0 (DatabaseHeader::columnLocale).
  ColumnLocale columnLocale{};
};

// The definition of `table` without its pages: column numbers, offsets and flags, indexes, in
// the layout of context.format. Throws JetError for a description Jet refuses (no columns, a
// repeated name, an index naming a column the table lacks, a TEXT size outside 1-255), and in
// Jet 3 for a name that the database's code page cannot hold.
TableDefinition LayOutTable(const NewTable& table, const NewTableContext& context = {});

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
