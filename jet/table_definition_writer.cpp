/*
 * Builds a table definition that fits one page as a byte vector growing from the page's first
 * byte. EncodeTableDefinition drives the work: the Put functions append their blocks and names
 * through Block, and the order of the calls is the order of the bytes on the page. Block lengths
 * and field offsets come from the JetFormat, so one path serves Jet 3 and Jet 4 and branches only
 * where a field exists in one of them or means something else. The definition's length and Jet 4's
 * free space depend on everything appended, so they are written last.
 */
#include "jet/table_definition_writer.h"

#include <string>

#include "jet/byte_writer.h"
#include "jet/code_page_text.h"
#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "jet/text_encoding.h"

namespace drelko::jet {
namespace {

// The structure tags Access writes at the head of the definition, of each column and logical
// index block (1625), and of each physical index block (1923).
constexpr std::uint32_t kDefinitionTag = 1625;
constexpr std::uint32_t kIndexTag = 1923;
// Where the definition's tag and its autonumber flag lie in the first page, and the tag in a
// column block (after the type byte).
constexpr std::size_t kDefinitionTagOffset = 0x0C;
constexpr std::size_t kAutoNumberFlagOffset = 0x18;
constexpr std::size_t kColumnTagOffset = 1;
constexpr std::uint8_t kAutoNumberEnabled = 1;
constexpr std::uint8_t kPageMark = 1;
// What Access writes in the two cascade bytes of a logical index that is no foreign key.
constexpr std::uint8_t kNoCascade = 4;
// Jet 3 keeps "VC" where Jet 4 keeps a definition page's free space.
constexpr std::uint8_t kJet3DefinitionMark[2] = {'V', 'C'};

// A block of `length` zero bytes at the end of `bytes`, to write at its offsets.
ByteWriter Block(std::vector<std::uint8_t>& bytes, std::size_t length) {
  // The writer points into the vector's storage, which may move when the vector next grows, so a
  // caller must finish with one block before it appends another. Fields that a caller leaves unset
  // stay zero.
  bytes.resize(bytes.size() + length, 0);
  return ByteWriter(bytes.data() + bytes.size() - length, length, 0);
}

// A name as the definition stores it: its length in bytes, then UCS-2 (Jet 4) or the bytes of the
// database's code page (Jet 3).
void PutName(std::vector<std::uint8_t>& bytes, const std::string& utf8, const std::string& what,
             const JetFormat& format) {
  if (format.textInCodePage) {
    std::string stored = EncodeCodePageName(utf8, format.codePage, what);
    // The length has a single byte here: 256 would be stored as 0, and a reader would then lose
    // its place in the names that follow.
    if (stored.size() > 0xFF) {
      throw JetError("the name of " + what + " '" + utf8 + "' takes more than 255 bytes");
    }
    bytes.push_back(static_cast<std::uint8_t>(stored.size()));
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    return;
  }
  std::u16string text;
  AppendUtf16(utf8, text);
  // The length counts bytes, two for each UTF-16 unit: "Name" is stored with length 8, and a
  // character that needs a surrogate pair adds 4.
  ByteWriter length = Block(bytes, format.nameLengthLength);
  if (format.nameLengthLength == 1) {
    length.U8(0, static_cast<std::uint8_t>(2 * text.size()));
  } else {
    length.U16(0, static_cast<std::uint16_t>(2 * text.size()));
  }
  // Compression stays off because the length just written is that of the plain form.
  AppendStoredText(text, false, bytes);
}

void PutColumn(std::vector<std::uint8_t>& bytes, const ColumnDescription& column,
               const JetFormat& format) {
  ByteWriter out = Block(bytes, format.columnBlockLength);
  out.U8(0, column.rawType);
  if (format.definitionTags) out.U32(kColumnTagOffset, kDefinitionTag);
  out.U16(format.columnNumberOffset, column.number);
  out.U16(format.columnVarIndexOffset, column.varIndex);
  out.U16(format.columnIdOffset, column.id);
  // A format with a locale field gets the locale and neither of the other two forms. Without one,
  // the same two bytes serve two purposes: a numeric column keeps precision and scale there, so
  // precision 18 and scale 4 give the bytes 12 04 in hexadecimal, while the other types keep their
  // sort order there and its version in a further field.
  if (format.columnLocaleOffset != kAbsentField) {
    out.Bytes(format.columnLocaleOffset, column.locale);
  } else if (column.type == ColumnType::kNumeric) {
    out.U8(format.columnMiscOffset, column.precision);
    out.U8(format.columnMiscOffset + 1, column.scale);
  } else {
    out.U16(format.columnMiscOffset, column.sortOrder);
    out.U16(format.columnMiscExtOffset, column.sortVersion);
  }
  out.U8(format.columnFlagsOffset, column.flags);
  if (format.columnExtFlagsOffset != kAbsentField) {
    out.U8(format.columnExtFlagsOffset, column.extFlags);
  }
  out.U16(format.columnFixedOffsetOffset, column.fixedOffset);
  out.U16(format.columnLengthOffset, column.length);
}

void PutPhysicalIndex(std::vector<std::uint8_t>& bytes, const PhysicalIndex& index,
                      const JetFormat& format) {
  ByteWriter out = Block(bytes, format.physicalIndexBlockLength);
  if (format.definitionTags) out.U32(0, kIndexTag);
  // Every slot is written, used or not. An index on two columns fills slots 0 and 1 and puts
  // kNoColumn into the rest, since a slot left at zero would read as column number 0. The order
  // byte follows the two-byte column number: 1 for ascending, 0 for descending.
  for (std::size_t slot = 0; slot < kIndexColumnSlots; ++slot) {
    std::size_t at = format.physicalColumnsOffset + kIndexColumnSlotLength * slot;
    if (slot < index.columns.size()) {
      out.U16(at, index.columns[slot].columnNumber);
      out.U8(at + 2, index.columns[slot].ascending ? 1 : 0);
    } else {
      out.U16(at, kNoColumn);
    }
  }
  out.U32(format.physicalUsageMapOffset, index.usageMap.ToPointer());
  out.U32(format.physicalFirstPageOffset, index.firstPage);
  out.U8(format.physicalFlagsOffset, index.flags);
}

void PutLogicalIndex(std::vector<std::uint8_t>& bytes, const LogicalIndex& index,
                     const JetFormat& format) {
  ByteWriter out = Block(bytes, format.logicalIndexBlockLength);
  if (format.definitionTags) out.U32(0, kDefinitionTag);
  out.U32(format.logicalNumberOffset, index.number);
  out.U32(format.logicalPhysicalOffset, index.physicalIndex);
  out.U8(format.logicalRelatedKindOffset, index.relatedTableKind);
  out.U32(format.logicalRelatedIndexOffset, index.relatedIndex);
  out.U32(format.logicalRelatedTableOffset, index.relatedTablePage);
  // For an index that is no foreign key both bytes are fixed, whatever its cascade fields hold.
  out.U8(format.logicalCascadeUpdatesOffset,
         index.IsForeignKey() ? index.cascadeUpdates : kNoCascade);
  out.U8(format.logicalCascadeDeletesOffset,
         index.IsForeignKey() ? index.cascadeDeletes : kNoCascade);
  out.U8(format.logicalKindOffset, index.kind);
}

// The definition block of the first page, up to the index statistics.
void PutHeader(std::vector<std::uint8_t>& bytes, const TableDefinition& table,
               const JetFormat& format) {
  // The block ends where the index statistics begin, so the next append lands exactly on their
  // offset. The definition's length, and with tags the free space, stay zero until
  // EncodeTableDefinition fills them in.
  ByteWriter out = Block(bytes, format.indexStatisticsOffset);
  out.U8(0, static_cast<std::uint8_t>(PageType::kTableDefinition));
  out.U8(1, kPageMark);
  if (format.definitionTags) {
    out.U32(kDefinitionTagOffset, kDefinitionTag);
    out.U8(kAutoNumberFlagOffset, kAutoNumberEnabled);
  } else {
    out.U8(kTableFreeSpaceOffset, kJet3DefinitionMark[0]);
    out.U8(kTableFreeSpaceOffset + 1, kJet3DefinitionMark[1]);
  }
  out.U32(format.tableRowCountOffset, table.rowCount);
  out.U32(format.tableAutoNumberOffset, table.nextAutoNumber);
  out.U8(format.tableTypeOffset, table.tableType);
  out.U16(format.tableMaxColumnsOffset, table.maxColumns);
  out.U16(format.tableVariableColumnsOffset, table.variableColumnSlots);
  // The column and index counts are taken from the vectors themselves, so they agree with the
  // blocks appended later; a reader needs them to tell where one section ends and the next begins.
  // The maximum column number and the variable slots above are written as the caller set them.
  out.U16(format.tableColumnCountOffset, static_cast<std::uint16_t>(table.columns.size()));
  out.U32(format.tableLogicalIndexCountOffset,
          static_cast<std::uint32_t>(table.logicalIndexes.size()));
  out.U32(format.tablePhysicalIndexCountOffset,
          static_cast<std::uint32_t>(table.physicalIndexes.size()));
  out.U32(format.tableOwnedPagesOffset, table.ownedPages.ToPointer());
  out.U32(format.tableFreePagesOffset, table.freePages.ToPointer());
}

}  // namespace

std::vector<std::uint8_t> EncodeTableDefinition(const TableDefinition& table,
                                                const JetFormat& format) {
  std::vector<std::uint8_t> bytes;
  PutHeader(bytes, table, format);
  for (const PhysicalIndex& index : table.physicalIndexes) {
    ByteWriter out = Block(bytes, format.indexStatisticsLength);
    out.U32(0, index.rowCountStatistic);
    out.U32(kDistinctKeysOffset, index.distinctKeyStatistic);
  }
  for (const ColumnDescription& column : table.columns) PutColumn(bytes, column, format);
  // Names vary in length, so they follow the whole run of fixed-length column blocks. Their order
  // must be that of the blocks, as nothing else ties a name to its column. The index names below
  // follow the logical index blocks in the same way.
  for (const ColumnDescription& column : table.columns) {
    PutName(bytes, column.name, "a column", format);
  }
  for (const PhysicalIndex& index : table.physicalIndexes) PutPhysicalIndex(bytes, index, format);
  for (const LogicalIndex& index : table.logicalIndexes) PutLogicalIndex(bytes, index, format);
  for (const LogicalIndex& index : table.logicalIndexes)
    PutName(bytes, index.name, "an index", format);
  for (const LongValueMaps& maps : table.longValueMaps) {
    ByteWriter out = Block(bytes, kLongValueMapsLength);
    out.U16(0, maps.columnNumber);
    out.U32(2, maps.ownedPages.ToPointer());
    out.U32(6, maps.freePages.ToPointer());
  }
  // A record of long-value maps begins with a column number, so kNoColumn in that place ends the
  // list. It is written even when the table has no such records.
  ByteAppender(bytes).U16(kNoColumn);
  std::size_t length = bytes.size();
  // The length already counts from the page's first byte, and the 8 bytes of
  // kTablePageHeaderLength are set aside on top of it. On a page of 4096 bytes a definition of
  // 4088 still fits, with free space 0, and one of 4089 is refused. The check also keeps the
  // free-space subtraction below from wrapping.
  if (length + kTablePageHeaderLength > format.pageSize) {
    throw JetError("the definition of a table of " + std::to_string(table.columns.size()) +
                   " columns does not fit one page");
  }
  bytes.resize(format.pageSize, 0);
  // This writer is made after the resize, which may have moved the bytes.
  ByteWriter page(bytes, 0);
  // Without tags these two bytes already hold the mark that PutHeader wrote, and it must stay.
  // With them, a definition of 1000 bytes on a page of 4096 leaves 4096 - 1000 - 8 = 3088.
  if (format.definitionTags) {
    page.U16(kTableFreeSpaceOffset,
             static_cast<std::uint16_t>(format.pageSize - length - kTablePageHeaderLength));
  }
  page.U32(kTableLengthOffset, static_cast<std::uint32_t>(length));
  return bytes;
}

}  // namespace drelko::jet
