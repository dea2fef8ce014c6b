#include "jet/table_creator.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>

#include "jet/catalog.h"
#include "jet/code_page_text.h"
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

std::uint16_t StoredLength(const NewColumn& column, const JetFormat& format) {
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
      // Jet 3 counts the code page's bytes, Jet 4 the bytes of UCS-2.
      return static_cast<std::uint16_t>(format.textInCodePage ? column.size : 2 * column.size);
    case ColumnType::kBinary:
      return column.size;
    default:
      return 0;
  }
}

bool IsVariable(ColumnType type) {
  return type == ColumnType::kText || type == ColumnType::kBinary || IsLongValueType(type);
}

void CheckName(const std::string& name, const std::string& what, const JetFormat& format) {
  std::u16string units;
  AppendUtf16(name, units);
  if (units.empty() || units.size() > kMaxNameLength) {
    throw JetError("the name of " + what + " '" + name + "' must have 1 to 64 characters");
  }
  if (format.textInCodePage) EncodeCodePageName(name, format.codePage, what);
}

// The sort order and the code page a Jet 3 column's locale names.
std::uint16_t LocaleField(const ColumnLocale& locale, std::size_t at) {
  return static_cast<std::uint16_t>(locale[at] | locale[at + 1] << 8);
}
constexpr std::size_t kLocaleSortOrderAt = 2;
constexpr std::size_t kLocaleCodePageAt = 4;

ColumnDescription LayOutColumn(const NewColumn& column, const NewTableContext& context,
                               std::uint16_t number, std::uint16_t variablesBefore,
                               std::uint16_t& fixedOffset) {
  const JetFormat& format = *context.format;
  CheckName(column.name, "a column", format);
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
  out.length = StoredLength(column, format);
  if (format.textInCodePage) {
    // The locale goes into every column; the sort order is read from text columns only.
    out.textInCodePage = true;
    out.locale = context.columnLocale;
    if (IsTextType(column.type)) {
      out.sortOrder = LocaleField(context.columnLocale, kLocaleSortOrderAt);
      out.sortVersion = kJet3SortVersion;
      out.codePage = LocaleField(context.columnLocale, kLocaleCodePageAt);
    }
  } else {
    // Every column carries the order; only text and memo columns use it.
    out.sortOrder = context.textOrder.lcid;
    out.sortVersion = static_cast<std::uint16_t>(context.textOrder.version << 8);
  }
  out.flags = ColumnDescription::kUpdatable;
  if (!IsVariable(column.type)) {
    out.flags |= ColumnDescription::kFixedLength;
    if (column.type != ColumnType::kBoolean) {
      out.fixedOffset = fixedOffset;
      fixedOffset = static_cast<std::uint16_t>(fixedOffset + out.length);
    }
  }
  if (column.autoNumber) out.flags |= ColumnDescription::kAutoNumber;
  // Jet 3 has no byte for the extended flags: its text is never compressed.
  if (column.compressed && IsTextType(column.type) && !format.textInCodePage) {
    out.extFlags = ColumnDescription::kCompressedUnicode;
  }
  return out;
}

PhysicalIndex LayOutIndex(const NewIndex& index, const TableDefinition& table, std::uint32_t number,
                          const JetFormat& format) {
  CheckName(index.name, "an index", format);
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
  // Access 97's indexes have no such flag.
  out.flags = IsJet3(format) ? 0 : kIndexWrittenByJet4;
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

// Jet 3: the physical indexes in the order of the logical ones, logical index i naming physical
// index i and numbered i, as every table of the Access 97 files without a relationship has them
// (testV1997.mdb's Table1: B is physical 0 and PrimaryKey physical 1).
void NumberInLogicalOrder(TableDefinition& table) {
  std::vector<PhysicalIndex> physical;
  for (std::uint32_t i = 0; i < table.logicalIndexes.size(); ++i) {
    LogicalIndex& logical = table.logicalIndexes[i];
    physical.push_back(table.physicalIndexes[logical.physicalIndex]);
    physical.back().number = i;
    logical.number = i;
    logical.physicalIndex = i;
  }
  table.physicalIndexes = std::move(physical);
}

}  // namespace

TableDefinition LayOutTable(const NewTable& table, const NewTableContext& context) {
  const JetFormat& format = *context.format;
  CheckName(table.name, "a table", format);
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
        LayOutColumn(column, context, number, out.variableColumnSlots, fixedOffset));
    if (IsVariable(column.type)) ++out.variableColumnSlots;
    if (IsLongValueType(column.type)) out.longValueMaps.push_back({number, {}, {}});
  }
  out.maxColumns = static_cast<std::uint16_t>(out.columns.size());
  for (const NewIndex& index : table.indexes) {
    auto number = static_cast<std::uint32_t>(out.physicalIndexes.size());
    out.physicalIndexes.push_back(LayOutIndex(index, out, number, format));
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
  if (IsJet3(format)) NumberInLogicalOrder(out);
  return out;
}

namespace {

// The usage maps of a new table on a page of their own: its rows in order, each map starting at
// the map page rounded down to a multiple of 32, as Access starts them (at page 0 in Jet 3).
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

// Puts `value` into the column called `name` of `row`, a row of `table`.
void Set(const TableDefinition& table, std::vector<FieldValue>& row, const char* name,
         const FieldValue& value) {
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (SameObjectName(table.columns[i].name, name)) row[i] = value;
  }
}

// A row of `table` from values by column name; the other columns are null.
std::vector<FieldValue> RowOf(const TableDefinition& table,
                              const std::vector<std::pair<const char*, FieldValue>>& values) {
  std::vector<FieldValue> row(table.columns.size());
  for (const auto& [name, value] : values) Set(table, row, name, value);
  return row;
}

// The rows a new table adds to the catalog (MSysObjects) and to the rights (MSysACEs), made
// before any page changes; the definition page goes into them last.
class CatalogRows {
 public:
  CatalogRows(Database& database, DatabaseWriter& writer, const std::string& name, double created)
      : name_(name),
        objects_(Writer(database, writer, kCatalogTable)),
        aces_(Writer(database, writer, kRightsTable)) {
    std::int32_t container = TablesContainer(database.catalog());
    owner_ = DatabaseOwner(database);
    object_ = RowOf(objects_.table(), {{"ParentId", std::int64_t{container}},
                                       {"Name", TextInput{name_}},
                                       {"Type", std::int64_t{1}},
                                       {"DateCreate", created},
                                       {"DateUpdate", created},
                                       {"Owner", BlobInput{owner_}},
                                       {"Flags", std::int64_t{0}}});
    ForEachRow(database, kRightsTable, [&](const TableDefinition& table, const RowView& row) {
      std::int64_t acm = IntegerColumn(table, row, "ACM");
      if (IntegerColumn(table, row, "ObjectId") == container &&
          IntegerColumn(table, row, "FInheritable") != 0 && acm != kCreatorOwnerRights) {
        sids_.push_back(BinaryColumn(table, row, "SID"));
        rights_.push_back(RowOf(
            aces_.table(),
            {{"SID", BlobInput{sids_.back()}}, {"ACM", acm}, {"FInheritable", std::int64_t{0}}}));
      }
    });
  }

  // Throws JetError as the inserts would for a table whose definition starts at `page`, and
  // writes nothing.
  void Check(std::uint32_t page) {
    objects_.Check(WithId(objects_.table(), object_, "Id", page));
    for (const std::vector<FieldValue>& row : rights_) {
      aces_.Check(WithId(aces_.table(), row, "ObjectId", page));
    }
  }

  void Insert(std::uint32_t page) {
    objects_.Insert(WithId(objects_.table(), object_, "Id", page));
    for (const std::vector<FieldValue>& row : rights_) {
      aces_.Insert(WithId(aces_.table(), row, "ObjectId", page));
    }
  }

 private:
  static TableWriter& Writer(Database& database, DatabaseWriter& writer, const char* name) {
    const CatalogObject& table = database.RequireTable(name);
    return writer.Table(table.DefinitionPage(), table.name);
  }

  static std::int32_t TablesContainer(const Catalog& catalog) {
    for (const CatalogObject& object : catalog.objects()) {
      if (object.type == kContainerType && object.name == kTablesContainer) return object.id;
    }
    throw JetError("the catalog has no Tables container");
  }

  static std::string DatabaseOwner(Database& database) {
    std::string owner;
    for (const CatalogObject& object : database.catalog().objects()) {
      if (object.name != kDatabaseObject) continue;
      const TableDefinition& table = database.Definition(kCatalogPage);
      PageRef bytes = database.pager().Page(object.location.page);
      DataPage rows = DataPage::DecodeFrom(
          ByteView(bytes->data(), bytes->size(), object.location.page), database.format());
      owner =
          BinaryColumn(table, RowView::DecodeFrom(rows.Row(object.location.row), table), "Owner");
    }
    return owner;
  }

  static std::vector<FieldValue> WithId(const TableDefinition& table, std::vector<FieldValue> row,
                                        const char* column, std::uint32_t page) {
    Set(table, row, column, std::int64_t{page});
    return row;
  }

  std::string name_;
  std::string owner_;
  std::deque<std::string> sids_;  // the rows' SIDs point into it
  TableWriter& objects_;
  TableWriter& aces_;
  std::vector<FieldValue> object_;
  std::vector<std::vector<FieldValue>> rights_;
};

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
  const JetFormat& format = database.format();
  TableDefinition definition = LayOutTable(
      table, {&format, database.header().TextSortOrder(), database.header().columnLocale});
  // Whether the definition fits its page does not depend on the pages it will name.
  EncodeTableDefinition(definition, format);
  CatalogRows catalog(database, writer, table.name, created);
  // No object of the catalog has the Id of the page past the end of the file, and the new
  // table's Id is that page or a free one.
  catalog.Check(database.pager().page_count());
  std::uint32_t page = writer.allocator().Allocate(std::vector<std::uint8_t>(format.pageSize, 0));
  definition.firstPage = page;
  WriteNewDefinition(database.pager(), writer.allocator(), definition);
  catalog.Insert(page);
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
