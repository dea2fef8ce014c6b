/*
 * Joins the pages of a definition into one buffer, reads the header fields at the format's offsets
 * and then walks the repeated blocks behind them with a cursor. Where a block starts depends on
 * the lengths and counts of everything before it, so the order of the loops in DecodeFrom is the
 * layout itself and cannot be changed alone. Columns are put in number order only after their
 * names are attached, and the cross-references are checked last. The two lookups scan the finished
 * column list.
 */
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

// A column block starts with the column's type.
constexpr std::size_t kColumnTypeOffset = 0;

// The definition's bytes: the first page whole, then each further page without its header.
std::vector<std::uint8_t> ReadChain(Pager& pager, std::uint32_t first,
                                    std::vector<std::uint32_t>& pages) {
  std::vector<std::uint8_t> bytes;
  std::set<std::uint32_t> seen;
  for (std::uint32_t page = first; page != 0;) {
    // Without this test a chain such as 5, 9, 5 would keep growing the buffer and never reach the
    // 0 that ends it.
    if (!seen.insert(page).second) {
      ThrowDamaged(first,
                   "the table definition's page chain loops back to page " + std::to_string(page));
    }
    PageRef ref = pager.Page(page);
    ByteView view(ref->data(), ref->size(), page);
    // Tested on every page before its bytes are added, so a link to a page of another kind cannot
    // feed foreign bytes into the blocks.
    if (view.U8(0) != static_cast<std::uint8_t>(PageType::kTableDefinition)) {
      view.Damaged("expected a table definition page, found page type " +
                   std::to_string(view.U8(0)));
    }
    // The buffer is empty only for the first page. Dropping the later headers lets a block that
    // crosses a page end be read in one piece, while offsets within the first page still hold in
    // the buffer.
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
  Cursor(ByteView bytes, std::size_t offset, const JetFormat& format)
      : bytes_(bytes), offset_(offset), format_(format) {}
  ByteView Take(std::size_t length) {
    ByteView part = bytes_.Sub(offset_, length);
    offset_ += length;
    return part;
  }
  // The stored length counts bytes, not characters: with a two-byte length field holding 10, the
  // cursor moves 12 bytes in all.
  std::string Name() {
    std::size_t length = format_.nameLengthLength == 1 ? bytes_.U8(offset_) : bytes_.U16(offset_);
    offset_ += format_.nameLengthLength;
    return DecodeText(Take(length), format_);
  }
  // Leaves the cursor in place, so the caller can test for the end mark and still take the whole
  // entry, number included.
  std::uint16_t PeekU16() const { return bytes_.U16(offset_); }

 private:
  ByteView bytes_;
  std::size_t offset_;
  const JetFormat& format_;
};

ColumnDescription DecodeColumn(ByteView block, const JetFormat& format) {
  ColumnDescription column;
  column.rawType = block.U8(kColumnTypeOffset);
  column.type = static_cast<ColumnType>(column.rawType);
  column.number = block.U16(format.columnNumberOffset);
  column.varIndex = block.U16(format.columnVarIndexOffset);
  column.id = block.U16(format.columnIdOffset);
  column.flags = block.U8(format.columnFlagsOffset);
  // In a format without this byte extFlags stays 0, and IsCompressedUnicode is then false.
  if (format.columnExtFlagsOffset != kAbsentField) {
    column.extFlags = block.U8(format.columnExtFlagsOffset);
  }
  column.textInCodePage = format.textInCodePage;
  if (format.columnLocaleOffset != kAbsentField) {
    ByteView locale = block.Sub(format.columnLocaleOffset, kColumnLocaleLength);
    std::copy_n(locale.data(), kColumnLocaleLength, column.locale.begin());
  }
  column.fixedOffset = block.U16(format.columnFixedOffsetOffset);
  column.length = block.U16(format.columnLengthOffset);
  // The bytes at columnMiscOffset depend on the type: precision and scale for NUMERIC, the code
  // page for text in a format that keeps text in one. For other types these fields keep their
  // zeros.
  if (column.type == ColumnType::kNumeric) {
    column.precision = block.U8(format.columnMiscOffset);
    column.scale = block.U8(format.columnMiscOffset + 1);
  } else if (IsTextType(column.type)) {
    column.sortOrder = block.U16(format.columnSortOrderOffset);
    column.sortVersion = format.columnMiscExtOffset != kAbsentField
                             ? block.U16(format.columnMiscExtOffset)
                             : kJet3SortVersion;
    if (format.textInCodePage) column.codePage = block.U16(format.columnMiscOffset);
  }
  return column;
}

// The block's position comes from the caller, and the two statistics stay 0 here because they are
// stored in an earlier part of the definition.
PhysicalIndex DecodePhysicalIndex(ByteView block, std::uint32_t number, const JetFormat& format) {
  PhysicalIndex index;
  index.number = number;
  for (std::size_t slot = 0; slot < kIndexColumnSlots; ++slot) {
    std::size_t at = format.physicalColumnsOffset + kIndexColumnSlotLength * slot;
    std::uint16_t column = block.U16(at);
    // An empty slot is passed over rather than ending the loop, so used slots behind it still
    // count. The order of the used slots becomes the order of the key's columns.
    if (column == kNoColumn) continue;
    index.columns.push_back({column, block.U8(at + 2) != 0});
  }
  index.usageMap = RowLocation::FromPointer(block.U32(format.physicalUsageMapOffset));
  index.firstPage = block.U32(format.physicalFirstPageOffset);
  index.flags = block.U8(format.physicalFlagsOffset);
  return index;
}

// The name stays empty here, since the names follow only after the last logical block.
LogicalIndex DecodeLogicalIndex(ByteView block, const JetFormat& format) {
  LogicalIndex index;
  index.number = block.U32(format.logicalNumberOffset);
  index.physicalIndex = block.U32(format.logicalPhysicalOffset);
  index.relatedTableKind = block.U8(format.logicalRelatedKindOffset);
  index.relatedIndex = block.U32(format.logicalRelatedIndexOffset);
  index.relatedTablePage = block.U32(format.logicalRelatedTableOffset);
  index.cascadeUpdates = block.U8(format.logicalCascadeUpdatesOffset);
  index.cascadeDeletes = block.U8(format.logicalCascadeDeletesOffset);
  index.kind = block.U8(format.logicalKindOffset);
  return index;
}

// Needs the columns sorted by number, because only neighbours are compared: 0, 2, 2, 5 is refused
// at the third column. Gaps such as 0, 2, 5 pass.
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
    // Positions count from 0, so with two physical indexes 0 and 1 are accepted and 2 is refused.
    if (index.physicalIndex >= table.physicalIndexes.size()) {
      bytes.Damaged("index '" + index.name + "' names physical index " +
                    std::to_string(index.physicalIndex) + " of " +
                    std::to_string(table.physicalIndexes.size()));
    }
  }
}

}  // namespace

TableDefinition TableDefinition::DecodeFrom(Pager& pager, std::uint32_t page,
                                            const JetFormat& format) {
  TableDefinition table;
  // Only the address is kept, so the format must outlive the returned definition.
  table.format = &format;
  table.firstPage = page;
  std::vector<std::uint8_t> buffer = ReadChain(pager, page, table.pages);
  ByteView bytes(buffer.data(), buffer.size(), page);

  table.rowCount = bytes.U32(format.tableRowCountOffset);
  table.nextAutoNumber = bytes.U32(format.tableAutoNumberOffset);
  table.tableType = bytes.U8(format.tableTypeOffset);
  table.maxColumns = bytes.U16(format.tableMaxColumnsOffset);
  table.variableColumnSlots = bytes.U16(format.tableVariableColumnsOffset);
  std::uint16_t columnCount = bytes.U16(format.tableColumnCountOffset);
  std::uint32_t logicalCount = bytes.U32(format.tableLogicalIndexCountOffset);
  std::uint32_t physicalCount = bytes.U32(format.tablePhysicalIndexCountOffset);
  table.ownedPages = RowLocation::FromPointer(bytes.U32(format.tableOwnedPagesOffset));
  table.freePages = RowLocation::FromPointer(bytes.U32(format.tableFreePagesOffset));

  Cursor cursor(bytes, format.indexStatisticsOffset, format);
  // Held aside because the statistics come before the columns, while the physical blocks they
  // belong to come after the column names. Entry i belongs to physical index i.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> statistics;
  for (std::uint32_t i = 0; i < physicalCount; ++i) {
    ByteView entry = cursor.Take(format.indexStatisticsLength);
    statistics.emplace_back(entry.U32(0), entry.U32(kDistinctKeysOffset));
  }
  for (std::uint16_t i = 0; i < columnCount; ++i) {
    table.columns.push_back(DecodeColumn(cursor.Take(format.columnBlockLength), format));
  }
  // Names are stored in the order of the column blocks, so this must run before the sort. If the
  // blocks hold columns 3 and 1, the first name belongs to column 3; sorting first would give it
  // to column 1.
  for (ColumnDescription& column : table.columns) column.name = cursor.Name();
  for (std::uint32_t i = 0; i < physicalCount; ++i) {
    table.physicalIndexes.push_back(
        DecodePhysicalIndex(cursor.Take(format.physicalIndexBlockLength), i, format));
    table.physicalIndexes.back().rowCountStatistic = statistics[i].first;
    table.physicalIndexes.back().distinctKeyStatistic = statistics[i].second;
  }
  for (std::uint32_t i = 0; i < logicalCount; ++i) {
    table.logicalIndexes.push_back(
        DecodeLogicalIndex(cursor.Take(format.logicalIndexBlockLength), format));
  }
  for (LogicalIndex& index : table.logicalIndexes) index.name = cursor.Name();
  // This list has no count, only its end mark. A table without long-value columns has the mark at
  // once and the loop does not run.
  while (cursor.PeekU16() != kNoColumn) {
    ByteView entry = cursor.Take(kLongValueMapsLength);
    table.longValueMaps.push_back({entry.U16(0), RowLocation::FromPointer(entry.U32(2)),
                                   RowLocation::FromPointer(entry.U32(6))});
  }

  // CheckColumns relies on this order. A column's place in the list can still differ from its
  // number: with numbers 0, 1 and 3, column 3 is at place 2.
  std::stable_sort(table.columns.begin(), table.columns.end(),
                   [](const auto& a, const auto& b) { return a.number < b.number; });
  CheckColumns(table, bytes);
  return table;
}

// The match is exact, letter case included. The pointer leads into columns, so adding or removing
// columns can leave it dangling; the same holds for ColumnByNumber.
const ColumnDescription* TableDefinition::FindColumn(std::string_view name) const {
  for (const ColumnDescription& column : columns) {
    if (column.name == name) return &column;
  }
  return nullptr;
}

// Searches instead of indexing by number, as deleted columns leave gaps. CheckColumns takes the
// null result as the sign of an index on a missing column.
const ColumnDescription* TableDefinition::ColumnByNumber(std::uint16_t number) const {
  for (const ColumnDescription& column : columns) {
    if (column.number == number) return &column;
  }
  return nullptr;
}

}  // namespace drelko::jet
