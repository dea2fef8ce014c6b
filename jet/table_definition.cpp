#include "jet/table_definition.h"

#include <algorithm>
#include <set>
#include <utility>

#include "jet/byte_view.h"
#include "jet/jet_format.h"
#include "jet/jet_text.h"
#include "jet/pager/pager.h"

namespace drelko::jet {
namespace {

// The definition block, offsets in the first page.
constexpr std::size_t kTableTypeOffset = 0x28;
constexpr std::size_t kMaxColumnsOffset = 0x29;
constexpr std::size_t kVariableColumnsOffset = 0x2B;
constexpr std::size_t kColumnCountOffset = 0x2D;
constexpr std::size_t kLogicalIndexCountOffset = 0x2F;
constexpr std::size_t kPhysicalIndexCountOffset = 0x33;
constexpr std::size_t kOwnedPagesOffset = 0x37;
constexpr std::size_t kFreePagesOffset = 0x3B;

// Sizes of the repeated blocks that follow it (the index statistics: jet_format.h).
constexpr std::size_t kColumnBlockLength = 25;
constexpr std::size_t kPhysicalIndexBlockLength = 52;
constexpr std::size_t kLogicalIndexBlockLength = 28;
constexpr std::size_t kIndexColumnSlots = 10;
constexpr std::uint16_t kNoColumn = 0xFFFF;

// Offsets inside a column block.
constexpr std::size_t kColumnTypeOffset = 0;
constexpr std::size_t kColumnNumberOffset = 5;
constexpr std::size_t kColumnVarIndexOffset = 7;
constexpr std::size_t kColumnIdOffset = 9;
constexpr std::size_t kColumnMiscOffset = 11;  // precision and scale, or the sort order
constexpr std::size_t kColumnMiscExtOffset = 13;
constexpr std::size_t kColumnFlagsOffset = 15;
constexpr std::size_t kColumnExtFlagsOffset = 16;
constexpr std::size_t kColumnFixedOffsetOffset = 21;
constexpr std::size_t kColumnLengthOffset = 23;

// Offsets inside a physical index block (after its 4-byte tag come 10 column slots of 3 bytes).
constexpr std::size_t kIndexColumnsOffset = 4;
constexpr std::size_t kIndexUsageMapOffset = 34;
constexpr std::size_t kIndexFirstPageOffset = 38;
constexpr std::size_t kIndexFlagsOffset = 46;

// Offsets inside a logical index block.
constexpr std::size_t kLogicalNumberOffset = 4;
constexpr std::size_t kLogicalPhysicalOffset = 8;
constexpr std::size_t kLogicalRelatedKindOffset = 12;
constexpr std::size_t kLogicalRelatedIndexOffset = 13;
constexpr std::size_t kLogicalRelatedTableOffset = 17;
constexpr std::size_t kLogicalCascadeUpdatesOffset = 21;
constexpr std::size_t kLogicalCascadeDeletesOffset = 22;
constexpr std::size_t kLogicalKindOffset = 23;

// The definition's bytes: the first page whole, then each further page without its header.
std::vector<std::uint8_t> ReadChain(Pager& pager, std::uint32_t first,
                                    std::vector<std::uint32_t>& pages) {
  std::vector<std::uint8_t> bytes;
  std::set<std::uint32_t> seen;
  for (std::uint32_t page = first; page != 0;) {
    if (!seen.insert(page).second) {
      ThrowDamaged(first,
                   "the table definition's page chain loops back to page " + std::to_string(page));
    }
    PageRef ref = pager.Page(page);
    ByteView view(ref->data(), ref->size(), page);
    if (view.U8(0) != static_cast<std::uint8_t>(PageType::kTableDefinition)) {
      view.Damaged("expected a table definition page, found page type " +
                   std::to_string(view.U8(0)));
    }
    std::size_t skip = bytes.empty() ? 0 : kTablePageHeaderLength;
    bytes.insert(bytes.end(), ref->begin() + static_cast<std::ptrdiff_t>(skip), ref->end());
    pages.push_back(page);
    page = view.U32(kTableNextPageOffset);
  }
  return bytes;
}

// Reads the blocks of a definition in order.
class Cursor {
 public:
  explicit Cursor(ByteView bytes, std::size_t offset) : bytes_(bytes), offset_(offset) {}
  ByteView Take(std::size_t length) {
    ByteView part = bytes_.Sub(offset_, length);
    offset_ += length;
    return part;
  }
  std::string Name() {
    std::uint16_t length = bytes_.U16(offset_);
    offset_ += 2;
    return DecodeJetText(Take(length));
  }
  std::uint16_t PeekU16() const { return bytes_.U16(offset_); }

 private:
  ByteView bytes_;
  std::size_t offset_;
};

ColumnDescription DecodeColumn(ByteView block) {
  ColumnDescription column;
  column.rawType = block.U8(kColumnTypeOffset);
  column.type = static_cast<ColumnType>(column.rawType);
  column.number = block.U16(kColumnNumberOffset);
  column.varIndex = block.U16(kColumnVarIndexOffset);
  column.id = block.U16(kColumnIdOffset);
  column.flags = block.U8(kColumnFlagsOffset);
  column.extFlags = block.U8(kColumnExtFlagsOffset);
  column.fixedOffset = block.U16(kColumnFixedOffsetOffset);
  column.length = block.U16(kColumnLengthOffset);
  if (column.type == ColumnType::kNumeric) {
    column.precision = block.U8(kColumnMiscOffset);
    column.scale = block.U8(kColumnMiscOffset + 1);
  } else if (IsTextType(column.type)) {
    column.sortOrder = block.U16(kColumnMiscOffset);
    column.sortVersion = block.U16(kColumnMiscExtOffset);
  }
  return column;
}

PhysicalIndex DecodePhysicalIndex(ByteView block, std::uint32_t number) {
  PhysicalIndex index;
  index.number = number;
  for (std::size_t slot = 0; slot < kIndexColumnSlots; ++slot) {
    std::size_t at = kIndexColumnsOffset + 3 * slot;
    std::uint16_t column = block.U16(at);
    if (column == kNoColumn) continue;
    index.columns.push_back({column, block.U8(at + 2) != 0});
  }
  index.usageMap = RowLocation::FromPointer(block.U32(kIndexUsageMapOffset));
  index.firstPage = block.U32(kIndexFirstPageOffset);
  index.flags = block.U8(kIndexFlagsOffset);
  return index;
}

LogicalIndex DecodeLogicalIndex(ByteView block) {
  LogicalIndex index;
  index.number = block.U32(kLogicalNumberOffset);
  index.physicalIndex = block.U32(kLogicalPhysicalOffset);
  index.relatedTableKind = block.U8(kLogicalRelatedKindOffset);
  index.relatedIndex = block.U32(kLogicalRelatedIndexOffset);
  index.relatedTablePage = block.U32(kLogicalRelatedTableOffset);
  index.cascadeUpdates = block.U8(kLogicalCascadeUpdatesOffset);
  index.cascadeDeletes = block.U8(kLogicalCascadeDeletesOffset);
  index.kind = block.U8(kLogicalKindOffset);
  return index;
}

void CheckColumns(const TableDefinition& table, ByteView bytes) {
  for (std::size_t i = 1; i < table.columns.size(); ++i) {
    if (table.columns[i].number == table.columns[i - 1].number) {
      bytes.Damaged("two columns share the number " + std::to_string(table.columns[i].number));
    }
  }
  for (const PhysicalIndex& index : table.physicalIndexes) {
    for (const IndexColumn& column : index.columns) {
      if (!table.ColumnByNumber(column.columnNumber)) {
        bytes.Damaged("index " + std::to_string(index.number) + " names column " +
                      std::to_string(column.columnNumber) + ", which the table does not have");
      }
    }
  }
  for (const LogicalIndex& index : table.logicalIndexes) {
    if (index.physicalIndex >= table.physicalIndexes.size()) {
      bytes.Damaged("index '" + index.name + "' names physical index " +
                    std::to_string(index.physicalIndex) + " of " +
                    std::to_string(table.physicalIndexes.size()));
    }
  }
}

}  // namespace

TableDefinition TableDefinition::DecodeFrom(Pager& pager, std::uint32_t page) {
  TableDefinition table;
  table.firstPage = page;
  std::vector<std::uint8_t> buffer = ReadChain(pager, page, table.pages);
  ByteView bytes(buffer.data(), buffer.size(), page);

  table.rowCount = bytes.U32(kTableRowCountOffset);
  table.nextAutoNumber = bytes.U32(kTableAutoNumberOffset);
  table.tableType = bytes.U8(kTableTypeOffset);
  table.maxColumns = bytes.U16(kMaxColumnsOffset);
  table.variableColumnSlots = bytes.U16(kVariableColumnsOffset);
  std::uint16_t columnCount = bytes.U16(kColumnCountOffset);
  std::uint32_t logicalCount = bytes.U32(kLogicalIndexCountOffset);
  std::uint32_t physicalCount = bytes.U32(kPhysicalIndexCountOffset);
  table.ownedPages = RowLocation::FromPointer(bytes.U32(kOwnedPagesOffset));
  table.freePages = RowLocation::FromPointer(bytes.U32(kFreePagesOffset));

  Cursor cursor(bytes, kIndexStatisticsOffset);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> statistics;
  for (std::uint32_t i = 0; i < physicalCount; ++i) {
    ByteView entry = cursor.Take(kIndexStatisticsLength);
    statistics.emplace_back(entry.U32(0), entry.U32(kDistinctKeysOffset));
  }
  for (std::uint16_t i = 0; i < columnCount; ++i) {
    table.columns.push_back(DecodeColumn(cursor.Take(kColumnBlockLength)));
  }
  for (ColumnDescription& column : table.columns) column.name = cursor.Name();
  for (std::uint32_t i = 0; i < physicalCount; ++i) {
    table.physicalIndexes.push_back(DecodePhysicalIndex(cursor.Take(kPhysicalIndexBlockLength), i));
    table.physicalIndexes.back().rowCountStatistic = statistics[i].first;
    table.physicalIndexes.back().distinctKeyStatistic = statistics[i].second;
  }
  for (std::uint32_t i = 0; i < logicalCount; ++i) {
    table.logicalIndexes.push_back(DecodeLogicalIndex(cursor.Take(kLogicalIndexBlockLength)));
  }
  for (LogicalIndex& index : table.logicalIndexes) index.name = cursor.Name();
  while (cursor.PeekU16() != kNoColumn) {
    ByteView entry = cursor.Take(10);
    table.longValueMaps.push_back({entry.U16(0), RowLocation::FromPointer(entry.U32(2)),
                                   RowLocation::FromPointer(entry.U32(6))});
  }

  std::stable_sort(table.columns.begin(), table.columns.end(),
                   [](const auto& a, const auto& b) { return a.number < b.number; });
  CheckColumns(table, bytes);
  return table;
}

const ColumnDescription* TableDefinition::FindColumn(std::string_view name) const {
  for (const ColumnDescription& column : columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

const ColumnDescription* TableDefinition::ColumnByNumber(std::uint16_t number) const {
  for (const ColumnDescription& column : columns) {
    if (column.number == number) return &column;
  }
  return nullptr;
}

}  // namespace drelko::jet
