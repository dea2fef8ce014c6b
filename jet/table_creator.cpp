#include "jet/table_creator.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "jet/catalog.h"
#include "jet/column_value.h"
#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/index_page_writer.h"
#include "jet/jet_format.h"
#include "jet/table_definition_writer.h"
#include "jet/table_scan.h"
#include "jet/text_encoding.h"
#include "jet/usage_map.h"

namespace drelko::jet {
namespace {

// Access's longest object name.
constexpr std::size_t kMaxNameLength = 64;
constexpr std::uint16_t kMaxTextSize = 255;
// Index flags beyond the unique, ignore-nulls and required bits: Access 2000 sets 0x80 on every
// index it writes.
constexpr std::uint8_t kIndexWrittenByJet4 = 0x80;
// Catalog facts: the type of a container row, the container new tables go into, the row that
// names the database's owner, and the rights of the creator-owner, which a new table does not
// inherit.
constexpr std::int16_t kContainerType = 3;
constexpr char kTablesContainer[] = "Tables";
constexpr char kDatabaseObject[] = "MSysDb";
constexpr std::int64_t kCreatorOwnerRights = 983294;
constexpr char kCatalogTable[] = "MSysObjects";
constexpr char kRightsTable[] = "MSysACEs";
constexpr double kSecondsPerDay = 86400.0;
// 1970-01-01 counted from Jet's day 0, 1899-12-30.
constexpr double kUnixEpochDays = 25569.0;

std::uint16_t StoredLength(const NewColumn& column) {
  switch (column.type) {
    case ColumnType::kBoolean:
    case ColumnType::kByte:
      return 1;
    case ColumnType::kInteger:
      return 2;
    case ColumnType::kLong:
    case ColumnType::kSingle:
      return 4;
    case ColumnType::kCurrency:
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      return 8;
    case ColumnType::kGuid:
      return 16;
    case ColumnType::kText:
      return static_cast<std::uint16_t>(2 * column.size);
    case ColumnType::kBinary:
      return column.size;
    default:
      return 0;
  }
}

bool IsVariable(ColumnType type) {
  return type == ColumnType::kText || type == ColumnType::kBinary || IsLongValueType(type);
}

void CheckName(const std::string& name, const std::string& what) {
  std::u16string units;
  AppendUtf16(name, units);
  if (units.empty() || units.size() > kMaxNameLength) {
    throw JetError("the name of " + what + " '" + name + "' must have 1 to 64 characters");
  }
}

ColumnDescription LayOutColumn(const NewColumn& column, SortOrder textOrder, std::uint16_t number,
                               std::uint16_t variablesBefore, std::uint16_t& fixedOffset) {
  CheckName(column.name, "a column");
  if (column.type == ColumnType::kText && (column.size < 1 || column.size > kMaxTextSize)) {
    throw JetError("column '" + column.name + "' is a TEXT column of " +
                   std::to_string(column.size) + " characters; TEXT holds 1 to 255");
  }
  if (column.autoNumber && column.type != ColumnType::kLong) {
    throw JetError("column '" + column.name + "' counts automatically but is not a LONG column");
  }
  ColumnDescription out;
  out.name = column.name;
  out.type = column.type;
  out.rawType = static_cast<std::uint8_t>(column.type);
  out.number = number;
  out.id = number;
  out.varIndex = variablesBefore;
  out.length = StoredLength(column);
  // Every column carries the order; only text and memo columns use it.
  out.sortOrder = textOrder.lcid;
  out.sortVersion = static_cast<std::uint16_t>(textOrder.version << 8);
  out.flags = ColumnDescription::kUpdatable;
  if (!IsVariable(column.type)) {
    out.flags |= ColumnDescription::kFixedLength;
    if (column.type != ColumnType::kBoolean) {
      out.fixedOffset = fixedOffset;
      fixedOffset = static_cast<std::uint16_t>(fixedOffset + out.length);
    }
  }
  if (column.autoNumber) out.flags |= ColumnDescription::kAutoNumber;
  if (column.compressed && IsTextType(column.type)) {
    out.extFlags = ColumnDescription::kCompressedUnicode;
  }
  return out;
}

PhysicalIndex LayOutIndex(const NewIndex& index, const TableDefinition& table,
                          std::uint32_t number) {
  CheckName(index.name, "an index");
  if (index.columns.empty() || index.columns.size() > 10) {
    throw JetError("index '" + index.name + "' must have 1 to 10 columns");
  }
  PhysicalIndex out;
  out.number = number;
  for (const std::string& name : index.columns) {
    const ColumnDescription* column = table.FindColumn(name);
    if (!column) {
      throw JetError("index '" + index.name + "' names column '" + name +
                     "', which the table does not have");
    }
    out.columns.push_back({column->number, true});
  }
  out.flags = kIndexWrittenByJet4;
  if (index.primaryKey) out.flags |= PhysicalIndex::kUnique | PhysicalIndex::kRequired;
  if (index.unique) out.flags |= PhysicalIndex::kUnique;
  return out;
}

template <typename Items, typename Name>
void RequireDistinct(const Items& items, Name name, const std::string& what) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (SameObjectName(name(items[i]), name(items[j]))) {
        throw JetError("the table has two " + what + " called '" + name(items[i]) + "'");
      }
    }
  }
}

}  // namespace

TableDefinition LayOutTable(const NewTable& table, SortOrder textOrder) {
  CheckName(table.name, "a table");
  if (table.columns.empty()) throw JetError("table '" + table.name + "' has no columns");
  RequireDistinct(
      table.columns, [](const NewColumn& c) { return c.name; }, "columns");
  RequireDistinct(
      table.indexes, [](const NewIndex& i) { return i.name; }, "indexes");
  TableDefinition out;
  out.tableType = TableDefinition::kUserTable;
  std::uint16_t fixedOffset = 0;
  for (const NewColumn& column : table.columns) {
    auto number = static_cast<std::uint16_t>(out.columns.size());
    out.columns.push_back(
        LayOutColumn(column, textOrder, number, out.variableColumnSlots, fixedOffset));
    if (IsVariable(column.type)) ++out.variableColumnSlots;
    if (IsLongValueType(column.type)) out.longValueMaps.push_back({number, {}, {}});
  }
  out.maxColumns = static_cast<std::uint16_t>(out.columns.size());
  for (const NewIndex& index : table.indexes) {
    auto number = static_cast<std::uint32_t>(out.physicalIndexes.size());
    out.physicalIndexes.push_back(LayOutIndex(index, out, number));
    LogicalIndex logical;
    logical.name = index.name;
    logical.number = number;
    logical.physicalIndex = number;
    logical.kind = index.primaryKey ? LogicalIndex::kPrimaryKey : 0;
    out.logicalIndexes.push_back(logical);
  }
  // Access lists the named indexes by name, ASCII letters without case.
  std::stable_sort(out.logicalIndexes.begin(), out.logicalIndexes.end(),
                   [](const LogicalIndex& a, const LogicalIndex& b) {
                     return std::lexicographical_compare(
                         a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
                         [](char x, char y) { return std::toupper(x) < std::toupper(y); });
                   });
  return out;
}

namespace {

// The usage maps of a new table on a page of their own: its rows in order, each map starting at
// the map page rounded down to a multiple of 32, as Access starts them.
class MapPage {
 public:
  MapPage(PageAllocator& allocator, Pager& pager)
      : pager_(pager),
        format_(allocator.format()),
        page_(allocator.Allocate(DataPageWriter::NewPage(0, format_))),
        bytes_(DataPageWriter::NewPage(0, format_)) {}

  RowLocation Add() {
    DataPageWriter writer(bytes_, page_, format_);
    return {page_, static_cast<std::uint8_t>(writer.Add(NewInlineMapRecord(page_, format_)))};
  }
  void Write() { pager_.Write(page_, bytes_); }

 private:
  Pager& pager_;
  const JetFormat& format_;
  std::uint32_t page_;
  std::vector<std::uint8_t> bytes_;
};

// The rows of a system table, with a reader of their columns.
template <typename Visit>
void ForEachRow(Database& database, const char* tableName, Visit&& visit) {
  const TableDefinition& table = database.Definition(database.RequireTable(tableName));
  for (TableScan scan(database.pager(), table); scan.Next();) visit(table, scan.row());
}

std::int64_t IntegerColumn(const TableDefinition& table, const RowView& row, const char* name) {
  const ColumnDescription* column = table.FindColumn(name);
  if (!column || row.IsNull(*column)) return 0;
  if (column->type == ColumnType::kBoolean) return row.Bit(*column) ? 1 : 0;
  return DecodeInteger(column->type, row.Value(*column));
}

std::string BinaryColumn(const TableDefinition& table, const RowView& row, const char* name) {
  const ColumnDescription* column = table.FindColumn(name);
  if (!column || row.IsNull(*column)) return {};
  ByteView value = row.Value(*column);
  return std::string(reinterpret_cast<const char*>(value.data()), value.size());
}

// A row of `table` from values by column name; the other columns are null.
std::vector<FieldValue> RowOf(const TableDefinition& table,
                              const std::vector<std::pair<const char*, FieldValue>>& values) {
  std::vector<FieldValue> row(table.columns.size());
  for (const auto& [name, value] : values) {
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
      if (SameObjectName(table.columns[i].name, name)) row[i] = value;
    }
  }
  return row;
}

void AddCatalogRows(Database& database, DatabaseWriter& writer, const std::string& name,
                    std::uint32_t page, double created) {
  const Catalog& catalog = database.catalog();
  std::int32_t container = 0;
  for (const CatalogObject& object : catalog.objects()) {
    if (object.type == kContainerType && object.name == kTablesContainer) container = object.id;
  }
  if (container == 0) throw JetError("the catalog has no Tables container");
  std::string owner;
  for (const CatalogObject& object : catalog.objects()) {
    if (object.name != kDatabaseObject) continue;
    const TableDefinition& table = database.Definition(kCatalogPage);
    PageRef bytes = database.pager().Page(object.location.page);
    DataPage rows = DataPage::DecodeFrom(
        ByteView(bytes->data(), bytes->size(), object.location.page), database.format());
    owner = BinaryColumn(table, RowView::DecodeFrom(rows.Row(object.location.row), table), "Owner");
  }
  const CatalogObject& catalogTable = database.RequireTable(kCatalogTable);
  TableWriter& objects = writer.Table(catalogTable.DefinitionPage(), catalogTable.name);
  objects.Insert(RowOf(objects.table(), {{"Id", std::int64_t{page}},
                                         {"ParentId", std::int64_t{container}},
                                         {"Name", TextInput{name}},
                                         {"Type", std::int64_t{1}},
                                         {"DateCreate", created},
                                         {"DateUpdate", created},
                                         {"Owner", BlobInput{owner}},
                                         {"Flags", std::int64_t{0}}}));

  std::vector<std::pair<std::string, std::int64_t>> rights;
  ForEachRow(database, kRightsTable, [&](const TableDefinition& table, const RowView& row) {
    std::int64_t acm = IntegerColumn(table, row, "ACM");
    if (IntegerColumn(table, row, "ObjectId") == container &&
        IntegerColumn(table, row, "FInheritable") != 0 && acm != kCreatorOwnerRights) {
      rights.emplace_back(BinaryColumn(table, row, "SID"), acm);
    }
  });
  const CatalogObject& rightsTable = database.RequireTable(kRightsTable);
  TableWriter& aces = writer.Table(rightsTable.DefinitionPage(), rightsTable.name);
  for (const auto& [sid, acm] : rights) {
    aces.Insert(RowOf(aces.table(), {{"ObjectId", std::int64_t{page}},
                                     {"SID", BlobInput{sid}},
                                     {"ACM", acm},
                                     {"FInheritable", std::int64_t{0}}}));
  }
}

}  // namespace

void WriteNewDefinition(Pager& pager, PageAllocator& allocator, TableDefinition& table) {
  MapPage maps(allocator, pager);
  table.ownedPages = maps.Add();
  table.freePages = maps.Add();
  for (LongValueMaps& column : table.longValueMaps) {
    column.ownedPages = maps.Add();
    column.freePages = maps.Add();
  }
  for (PhysicalIndex& index : table.physicalIndexes) index.usageMap = maps.Add();
  maps.Write();
  for (PhysicalIndex& index : table.physicalIndexes) {
    IndexPageContent root;
    root.owner = table.firstPage;
    index.firstPage = allocator.Allocate(EncodeIndexPage(root, allocator.format()));
    allocator.AddToMap(index.usageMap, index.firstPage);
  }
  pager.Write(table.firstPage, EncodeTableDefinition(table, allocator.format()));
}

std::uint32_t CreateTable(Database& database, DatabaseWriter& writer, const NewTable& table,
                          double created) {
  if (database.catalog().FindTable(table.name)) {
    throw JetError("table '" + table.name + "' already exists");
  }
  // The definition, catalog row and rights of an Access 97 table are laid out otherwise.
  if (database.format().textInCodePage) {
    throw JetError("cannot create table '" + table.name +
                   "': creating tables in an Access 97 (Jet 3) database is not supported yet; "
                   "its existing tables can be emptied and filled");
  }
  TableDefinition definition = LayOutTable(table, database.header().TextSortOrder());
  std::uint32_t page =
      writer.allocator().Allocate(std::vector<std::uint8_t>(database.format().pageSize, 0));
  definition.firstPage = page;
  WriteNewDefinition(database.pager(), writer.allocator(), definition);
  AddCatalogRows(database, writer, table.name, page, created);
  database.ReloadCatalog();
  return page;
}

double JetNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  double seconds = static_cast<double>(now) + static_cast<double>(local.tm_gmtoff);
  return seconds / kSecondsPerDay + kUnixEpochDays;
}

}  // namespace drelko::jet
