/*
 * Loads the database's object list into memory and answers table lookups from it. Decoding reads
 * the catalog's own table definition, checks the columns it needs by name and type, then scans the
 * rows into objects in scan order. Lookups walk that list and hand out pointers into it, so the
 * pointers are valid only as long as the catalog that owns the objects.
 */
#include "jet/catalog.h"

#include "jet/column_value.h"
#include "jet/jet_format.h"
#include "jet/jet_text.h"
#include "jet/table_definition.h"
#include "jet/table_scan.h"

namespace drelko::jet {
namespace {

char FoldAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Checking the type here, once per column, lets the row loop decode values without checking it
// again.
const ColumnDescription& RequireColumn(const TableDefinition& table, const char* name,
                                       ColumnType type) {
  const ColumnDescription* column = table.FindColumn(name);
  if (!column || column->type != type) {
    ThrowDamaged(kCatalogPage,
                 std::string("the catalog has no column ") + name + " of the expected type");
  }
  return *column;
}

// A null number reads as 0, so a row with a null Type is kept but does not count as a table.
std::int64_t IntegerOrZero(const RowView& row, const ColumnDescription& column) {
  return row.IsNull(column) ? 0 : DecodeInteger(column.type, row.Value(column));
}

}  // namespace

// Bytes outside a to z must match exactly, so UTF-8 letters such as é and É stay different.
bool SameObjectName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

Catalog Catalog::DecodeFrom(Pager& pager, const JetFormat& format) {
  TableDefinition table = TableDefinition::DecodeFrom(pager, kCatalogPage, format);
  const ColumnDescription& id = RequireColumn(table, "Id", ColumnType::kLong);
  const ColumnDescription& parentId = RequireColumn(table, "ParentId", ColumnType::kLong);
  const ColumnDescription& name = RequireColumn(table, "Name", ColumnType::kText);
  const ColumnDescription& type = RequireColumn(table, "Type", ColumnType::kInteger);
  const ColumnDescription& flags = RequireColumn(table, "Flags", ColumnType::kLong);
  Catalog catalog;
  for (TableScan scan(pager, table); scan.Next();) {
    const RowView& row = scan.row();
    CatalogObject object;
    object.id = static_cast<std::int32_t>(IntegerOrZero(row, id));
    object.parentId = static_cast<std::int32_t>(IntegerOrZero(row, parentId));
    if (!row.IsNull(name)) object.name = DecodeText(row.Value(name), format);
    object.type = static_cast<std::int16_t>(IntegerOrZero(row, type));
    // The cast keeps the bit pattern of a signed Long: -2147483648 becomes 0x80000000, which the
    // system flag test matches.
    object.flags = static_cast<std::uint32_t>(IntegerOrZero(row, flags));
    object.location = scan.location();
    catalog.objects_.push_back(std::move(object));
  }
  return catalog;
}

// System tables are found too, and if names repeat the first in catalog order wins.
const CatalogObject* Catalog::FindTable(std::string_view name) const {
  for (const CatalogObject& object : objects_) {
    if (object.IsTable() && SameObjectName(object.name, name)) return &object;
  }
  return nullptr;
}

std::vector<const CatalogObject*> Catalog::Tables(bool withSystemTables) const {
  std::vector<const CatalogObject*> tables;
  for (const CatalogObject& object : objects_) {
    if (object.IsTable() && (withSystemTables || !object.IsSystem())) tables.push_back(&object);
  }
  return tables;
}

}  // namespace drelko::jet
