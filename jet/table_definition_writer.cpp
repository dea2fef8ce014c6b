#include "jet/table_definition_writer.h"

#include <string>

#include "jet/byte_writer.h"
#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "jet/text_encoding.h"

namespace drelko::jet {
namespace {

// The structure tags Access writes at the head of the definition, of each column and logical
// index block (1625), and of each physical index block (1923).
constexpr std::uint32_t kDefinitionTag = 1625;
constexpr std::uint32_t kIndexTag = 1923;
constexpr std::uint8_t kAutoNumberEnabled = 1;
constexpr std::size_t kIndexColumnSlots = 10;
constexpr std::uint16_t kNoColumn = 0xFFFF;
constexpr std::uint8_t kPageMark = 1;
// What Access writes in the two cascade bytes of a logical index that is no foreign key.
constexpr std::uint8_t kNoCascade = 4;

// A name as the definition stores it: its length in bytes (2), then UCS-2.
void PutName(ByteAppender& out, std::vector<std::uint8_t>& bytes, const std::string& utf8) {
  std::u16string text;
  AppendUtf16(utf8, text);
  out.U16(static_cast<std::uint16_t>(2 * text.size()));
  AppendStoredText(text, false, bytes);
}

void PutColumn(ByteAppender& out, const ColumnDescription& column) {
  out.U8(column.rawType);
  out.U32(kDefinitionTag);
  out.U16(column.number);
  out.U16(column.varIndex);
  out.U16(column.id);
  if (column.type == ColumnType::kNumeric) {
    out.U8(column.precision);
    out.U8(column.scale);
    out.U16(0);
  } else {
    out.U16(column.sortOrder);
    out.U16(column.sortVersion);
  }
  out.U8(column.flags);
  out.U8(column.extFlags);
  out.Zeros(4);
  out.U16(column.fixedOffset);
  out.U16(column.length);
}

void PutPhysicalIndex(ByteAppender& out, const PhysicalIndex& index) {
  out.U32(kIndexTag);
  for (std::size_t slot = 0; slot < kIndexColumnSlots; ++slot) {
    if (slot < index.columns.size()) {
      out.U16(index.columns[slot].columnNumber);
      out.U8(index.columns[slot].ascending ? 1 : 0);
    } else {
      out.U16(kNoColumn);
      out.U8(0);
    }
  }
  out.U32(index.usageMap.ToPointer());
  out.U32(index.firstPage);
  out.Zeros(4);
  out.U8(index.flags);
  out.Zeros(5);
}

void PutLogicalIndex(ByteAppender& out, const LogicalIndex& index) {
  out.U32(kDefinitionTag);
  out.U32(index.number);
  out.U32(index.physicalIndex);
  out.U8(index.relatedTableKind);
  out.U32(index.relatedIndex);
  out.U32(index.relatedTablePage);
  out.U8(index.IsForeignKey() ? index.cascadeUpdates : kNoCascade);
  out.U8(index.IsForeignKey() ? index.cascadeDeletes : kNoCascade);
  out.U8(index.kind);
  out.Zeros(4);
}

}  // namespace

std::vector<std::uint8_t> EncodeTableDefinition(const TableDefinition& table) {
  std::vector<std::uint8_t> bytes;
  ByteAppender out(bytes);
  out.U8(static_cast<std::uint8_t>(PageType::kTableDefinition));
  out.U8(kPageMark);
  out.U16(0);  // free space, below
  out.U32(0);  // next page
  out.U32(0);  // length, below
  out.U32(kDefinitionTag);
  out.U32(table.rowCount);
  out.U32(table.nextAutoNumber);
  out.U8(kAutoNumberEnabled);
  out.Zeros(3 + 4 + 8);
  out.U8(table.tableType);
  out.U16(table.maxColumns);
  out.U16(table.variableColumnSlots);
  out.U16(static_cast<std::uint16_t>(table.columns.size()));
  out.U32(static_cast<std::uint32_t>(table.logicalIndexes.size()));
  out.U32(static_cast<std::uint32_t>(table.physicalIndexes.size()));
  out.U32(table.ownedPages.ToPointer());
  out.U32(table.freePages.ToPointer());
  for (const PhysicalIndex& index : table.physicalIndexes) {
    out.U32(index.rowCountStatistic);
    out.U32(index.distinctKeyStatistic);
    out.Zeros(4);
  }
  for (const ColumnDescription& column : table.columns) PutColumn(out, column);
  for (const ColumnDescription& column : table.columns) PutName(out, bytes, column.name);
  for (const PhysicalIndex& index : table.physicalIndexes) PutPhysicalIndex(out, index);
  for (const LogicalIndex& index : table.logicalIndexes) PutLogicalIndex(out, index);
  for (const LogicalIndex& index : table.logicalIndexes) PutName(out, bytes, index.name);
  for (const LongValueMaps& maps : table.longValueMaps) {
    out.U16(maps.columnNumber);
    out.U32(maps.ownedPages.ToPointer());
    out.U32(maps.freePages.ToPointer());
  }
  out.U16(kNoColumn);
  std::size_t length = bytes.size();
  if (length + kTablePageHeaderLength > kPageSize) {
    throw JetError("the definition of a table of " + std::to_string(table.columns.size()) +
                   " columns does not fit one page");
  }
  bytes.resize(kPageSize, 0);
  ByteWriter page(bytes, 0);
  page.U16(kTableFreeSpaceOffset,
           static_cast<std::uint16_t>(kPageSize - length - kTablePageHeaderLength));
  page.U32(kTableLengthOffset, static_cast<std::uint32_t>(length));
  return bytes;
}

}  // namespace drelko::jet
