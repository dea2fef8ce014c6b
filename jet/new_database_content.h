// What a new, empty Access 2000 database holds, as Access's own empty database holds it: the
// bytes of its database definition page (page 0: engine, format, code page 1252, database key
// zero, sort order General, creation date), and its system tables (MSysObjects, MSysACEs,
// MSysQueries, MSysRelationships, MSysAccessObjects): each one's definition page number (the id
// the catalog gives it), its columns and indexes, and its rows. new_database_content.cpp is
// generated from that database by jet/tools/make_new_database_content.cpp
// (scripts/make-new-database-content); the build uses the committed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jet/row_encoder.h"
#include "jet/table_definition.h"

namespace drelko::jet::new_database {

// Bytes of page 0 that are not zero.
struct HeaderRun {
  std::size_t offset;
  std::string_view bytes;
};

struct SystemTable {
  std::string name;
  std::uint32_t page = 0;                     // where its definition lies
  TableDefinition definition;                 // columns and indexes; no pages, maps or rows yet
  std::vector<std::vector<FieldValue>> rows;  // values in the order of the columns
};

const std::vector<HeaderRun>& HeaderRuns();
std::vector<SystemTable> SystemTables();

// Builders for the generated tables.
inline ColumnDescription Column(const char* name, std::uint8_t type, std::uint16_t number,
                                std::uint16_t varIndex, std::uint16_t id, std::uint16_t fixedOffset,
                                std::uint16_t length, std::uint8_t flags, std::uint8_t extFlags,
                                std::uint16_t sortOrder, std::uint16_t sortVersion) {
  ColumnDescription column;
  column.name = name;
  column.rawType = type;
  column.type = static_cast<ColumnType>(type);
  column.number = number;
  column.varIndex = varIndex;
  column.id = id;
  column.fixedOffset = fixedOffset;
  column.length = length;
  column.flags = flags;
  column.extFlags = extFlags;
  column.sortOrder = sortOrder;
  column.sortVersion = sortVersion;
  return column;
}

inline PhysicalIndex Physical(std::uint32_t number, std::vector<IndexColumn> columns,
                              std::uint8_t flags) {
  PhysicalIndex index;
  index.number = number;
  index.columns = std::move(columns);
  index.flags = flags;
  return index;
}

inline LogicalIndex Logical(const char* name, std::uint32_t number, std::uint32_t physical,
                            std::uint8_t kind) {
  LogicalIndex index;
  index.name = name;
  index.number = number;
  index.physicalIndex = physical;
  index.kind = kind;
  return index;
}

}  // namespace drelko::jet::new_database
