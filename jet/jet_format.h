// The constants of the Jet file format that more than one structure uses, and the descriptor of
// the sizes and offsets that differ between its versions.
// Offsets are from the start of a page. Sources: the public documentation of the format (the
// mdbtools project's HACKING file) checked against the databases that Access itself wrote.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace drelko::jet {

// The sizes and offsets in which the versions of the format differ, one value per version.
// Each structure reads and writes through the version it is given: a database knows its own
// from its header and hands it on. Both versions are read and written.
// Jet 3 (Access 97, kJet3Format) has 2 KiB pages, a shorter data page header, one-byte row
// offsets, its own table definition and index page layouts, and text in the database's code
// page. A field a version does not have is kAbsentField. Where the public documentation and the
// files Access wrote disagree, the files decide.
inline constexpr std::uint32_t kAbsentField = 0xFFFFFFFF;

struct JetFormat {
  // The format code at 0x14 of the header.
  std::uint8_t formatCode;
  std::uint32_t pageSize;
  // The most pages a file may have.
  std::uint32_t maxPages;
  // The masked region of the database definition page, from 0x18.
  std::uint32_t maskedHeaderLength;
  // Text and names: UCS-2 (or its compressed form), or bytes in a code page. A database's own
  // copy of its format names the code page (header and columns agree in every file seen).
  bool textInCodePage;
  std::uint16_t codePage;

  // Data pages (and long-value pages): type, 1, free space, owner (4), ..., row count, then one
  // 2-byte offset per row from dataRowTableOffset.
  std::uint32_t dataFreeSpaceOffset;
  std::uint32_t dataOwnerOffset;
  std::uint32_t dataRowCountOffset;
  std::uint32_t dataRowTableOffset;

  // Rows: the column count at their start, and the widths of the variable-column count, of the
  // end of the data and of each variable-column offset near their end.
  std::uint32_t rowColumnCountLength;
  std::uint32_t rowVariableOffsetLength;
  // The bytes a page keeps free when its one row is the longest it takes: the long-value pages
  // Access fills to the brim keep 4 in Jet 4 and none in Jet 3.
  std::uint32_t fullPageFreeSpace;
  // The longest long value (memo, OLE) kept in its row after the 12-byte reference. Access 97
  // keeps values of up to 31 bytes there and puts every one of 33 bytes or more on a page.
  std::uint32_t maxInlineLongValue;

  // Usage maps: the bitmap of a new inline map (and so the length of every map record Access
  // makes; a reference map has as many 4-byte slots as fit the same record).
  std::uint32_t usageMapBitmapLength;
  // Whether an inline map may describe another window than pages 0 on at that length: Access
  // 2000 widens and moves its windows; every inline map Access 97 wrote starts at page 0 with
  // 128 bytes of bits, so a Jet 3 map that must reach further takes the reference form.
  bool inlineMapsMove;

  // The first page of a table definition: the counts that writers keep up to date, the table's
  // type and column and index counts, its usage maps, and from indexStatisticsOffset the
  // statistics of each physical index.
  std::uint32_t tableRowCountOffset;
  std::uint32_t tableAutoNumberOffset;
  std::uint32_t tableTypeOffset;
  std::uint32_t tableMaxColumnsOffset;
  std::uint32_t tableVariableColumnsOffset;
  std::uint32_t tableColumnCountOffset;
  std::uint32_t tableLogicalIndexCountOffset;
  std::uint32_t tablePhysicalIndexCountOffset;
  std::uint32_t tableOwnedPagesOffset;
  std::uint32_t tableFreePagesOffset;
  std::uint32_t indexStatisticsOffset;
  std::uint32_t indexStatisticsLength;
  // The blocks that follow: one per column, per physical index and per logical index, and the
  // length field before each name.
  // Jet 4 heads the definition, its column blocks and its index blocks with structure tags and
  // keeps the free space of each definition page at offset 2; Jet 3 has no tags and "VC" there.
  bool definitionTags;
  std::uint32_t columnBlockLength;
  std::uint32_t physicalIndexBlockLength;
  std::uint32_t logicalIndexBlockLength;
  std::uint32_t nameLengthLength;
  // Offsets inside a column block.
  std::uint32_t columnNumberOffset;
  std::uint32_t columnVarIndexOffset;
  std::uint32_t columnIdOffset;
  std::uint32_t columnMiscOffset;  // precision and scale, or the sort order (Jet 4)
  std::uint32_t columnMiscExtOffset;
  std::uint32_t columnSortOrderOffset;
  std::uint32_t columnFlagsOffset;
  std::uint32_t columnExtFlagsOffset;
  // Jet 3: where a column block repeats the database's column locale (kColumnLocaleLength bytes).
  std::uint32_t columnLocaleOffset;
  std::uint32_t columnFixedOffsetOffset;
  std::uint32_t columnLengthOffset;
  // Offsets inside a physical index block (its column slots of 3 bytes, then the rest).
  std::uint32_t physicalColumnsOffset;
  std::uint32_t physicalUsageMapOffset;
  std::uint32_t physicalFirstPageOffset;
  std::uint32_t physicalFlagsOffset;
  // Offsets inside a logical index block.
  std::uint32_t logicalNumberOffset;
  std::uint32_t logicalPhysicalOffset;
  std::uint32_t logicalRelatedKindOffset;
  std::uint32_t logicalRelatedIndexOffset;
  std::uint32_t logicalRelatedTableOffset;
  std::uint32_t logicalCascadeUpdatesOffset;
  std::uint32_t logicalCascadeDeletesOffset;
  std::uint32_t logicalKindOffset;

  // Index pages: the header fields, where the bitmap of entry ends and the entries start.
  std::uint32_t indexOwnerOffset;
  std::uint32_t indexPreviousOffset;
  std::uint32_t indexNextOffset;
  std::uint32_t indexTailOffset;
  std::uint32_t indexPrefixLengthOffset;
  std::uint32_t indexPrefixLengthLength;
  std::uint32_t indexLevelOffset;
  std::uint32_t indexEntryMapOffset;
  std::uint32_t indexEntriesOffset;
  // Whether a page too full for its entries whole stores them without the prefix they share
  // (Jet 4 does); a Jet 3 writer keeps the prefix length 0, valid on every page, and splits.
  bool sharedIndexPrefixes;
};

// Jet 4 (Access 2000-2003): 4 KiB pages, a data page header of 14 bytes, 2-byte row offsets.
inline constexpr JetFormat kJet4Format{
    .formatCode = 1,
    .pageSize = 4096,
    .maxPages = 1u << 19,  // 2 GB
    .maskedHeaderLength = 128,
    .textInCodePage = false,
    .codePage = 0,
    .dataFreeSpaceOffset = 2,
    .dataOwnerOffset = 4,
    .dataRowCountOffset = 12,
    .dataRowTableOffset = 14,
    .rowColumnCountLength = 2,
    .rowVariableOffsetLength = 2,
    .fullPageFreeSpace = 4,
    .maxInlineLongValue = 64,
    .usageMapBitmapLength = 64,
    .inlineMapsMove = true,
    .tableRowCountOffset = 0x10,
    .tableAutoNumberOffset = 0x14,
    .tableTypeOffset = 0x28,
    .tableMaxColumnsOffset = 0x29,
    .tableVariableColumnsOffset = 0x2B,
    .tableColumnCountOffset = 0x2D,
    .tableLogicalIndexCountOffset = 0x2F,
    .tablePhysicalIndexCountOffset = 0x33,
    .tableOwnedPagesOffset = 0x37,
    .tableFreePagesOffset = 0x3B,
    .indexStatisticsOffset = 0x3F,
    .indexStatisticsLength = 12,
    .definitionTags = true,
    .columnBlockLength = 25,
    .physicalIndexBlockLength = 52,
    .logicalIndexBlockLength = 28,
    .nameLengthLength = 2,
    .columnNumberOffset = 5,
    .columnVarIndexOffset = 7,
    .columnIdOffset = 9,
    .columnMiscOffset = 11,
    .columnMiscExtOffset = 13,
    .columnSortOrderOffset = 11,
    .columnFlagsOffset = 15,
    .columnExtFlagsOffset = 16,
    .columnLocaleOffset = kAbsentField,
    .columnFixedOffsetOffset = 21,
    .columnLengthOffset = 23,
    .physicalColumnsOffset = 4,
    .physicalUsageMapOffset = 34,
    .physicalFirstPageOffset = 38,
    .physicalFlagsOffset = 46,
    .logicalNumberOffset = 4,
    .logicalPhysicalOffset = 8,
    .logicalRelatedKindOffset = 12,
    .logicalRelatedIndexOffset = 13,
    .logicalRelatedTableOffset = 17,
    .logicalCascadeUpdatesOffset = 21,
    .logicalCascadeDeletesOffset = 22,
    .logicalKindOffset = 23,
    .indexOwnerOffset = 4,
    .indexPreviousOffset = 12,
    .indexNextOffset = 16,
    .indexTailOffset = 20,
    .indexPrefixLengthOffset = 24,
    .indexPrefixLengthLength = 2,
    .indexLevelOffset = 26,
    .indexEntryMapOffset = 0x1B,
    .indexEntriesOffset = 0x1E0,
    .sharedIndexPrefixes = true,
};

// Jet 3 (Access 97): 2 KiB pages, a data page header of 10 bytes, 1-byte row counts and offsets
// (with a jump table past 256 bytes), 18-byte column blocks with their own sort order and code
// page, 1-byte name lengths, index pages whose entries start at 0xF8.
inline constexpr JetFormat kJet3Format{
    .formatCode = 0,
    .pageSize = 2048,
    .maxPages = 1u << 19,  // 1 GB
    .maskedHeaderLength = 126,
    .textInCodePage = true,
    .codePage = 0,
    .dataFreeSpaceOffset = 2,
    .dataOwnerOffset = 4,
    .dataRowCountOffset = 8,
    .dataRowTableOffset = 10,
    .rowColumnCountLength = 1,
    .rowVariableOffsetLength = 1,
    .fullPageFreeSpace = 0,
    .maxInlineLongValue = 31,
    .usageMapBitmapLength = 128,
    .inlineMapsMove = false,
    .tableRowCountOffset = 0x0C,
    .tableAutoNumberOffset = 0x10,
    .tableTypeOffset = 0x14,
    .tableMaxColumnsOffset = 0x15,
    .tableVariableColumnsOffset = 0x17,
    .tableColumnCountOffset = 0x19,
    .tableLogicalIndexCountOffset = 0x1B,
    .tablePhysicalIndexCountOffset = 0x1F,
    .tableOwnedPagesOffset = 0x23,
    .tableFreePagesOffset = 0x27,
    .indexStatisticsOffset = 0x2B,
    .indexStatisticsLength = 8,
    .definitionTags = false,
    .columnBlockLength = 18,
    .physicalIndexBlockLength = 39,
    .logicalIndexBlockLength = 20,
    .nameLengthLength = 1,
    .columnNumberOffset = 1,
    .columnVarIndexOffset = 3,
    .columnIdOffset = 5,
    .columnMiscOffset = 11,  // precision and scale, or the text's code page
    .columnMiscExtOffset = kAbsentField,
    .columnSortOrderOffset = 9,
    .columnFlagsOffset = 13,
    .columnExtFlagsOffset = kAbsentField,
    .columnLocaleOffset = 7,
    .columnFixedOffsetOffset = 14,
    .columnLengthOffset = 16,
    .physicalColumnsOffset = 0,
    .physicalUsageMapOffset = 30,
    .physicalFirstPageOffset = 34,
    .physicalFlagsOffset = 38,
    .logicalNumberOffset = 0,
    .logicalPhysicalOffset = 4,
    .logicalRelatedKindOffset = 8,
    .logicalRelatedIndexOffset = 9,
    .logicalRelatedTableOffset = 13,
    .logicalCascadeUpdatesOffset = 17,
    .logicalCascadeDeletesOffset = 18,
    .logicalKindOffset = 19,
    .indexOwnerOffset = 4,
    .indexPreviousOffset = 8,
    .indexNextOffset = 12,
    .indexTailOffset = 16,
    // The files have a 1-byte prefix length and then the level, 1 on nodes, 0 on leaves.
    .indexPrefixLengthOffset = 20,
    .indexPrefixLengthLength = 1,
    .indexLevelOffset = 21,
    .indexEntryMapOffset = 0x16,
    .indexEntriesOffset = 0xF8,
    .sharedIndexPrefixes = false,
};

// True for the layout of Access 97 files.
constexpr bool IsJet3(const JetFormat& format) {
  return format.formatCode == kJet3Format.formatCode;
}

// Jet 3: the six bytes at 0x38 of page 0 (unmasked) that every column block repeats, text column
// or not: a two-byte value that no file explains (1 in most files, 0 in some), the sort order and
// the code page. A new column copies them from page 0.
inline constexpr std::size_t kColumnLocaleLength = 6;
using ColumnLocale = std::array<std::uint8_t, kColumnLocaleLength>;

// The longest row a data page of `format` holds: a page with one slot and this row keeps the
// format's fullPageFreeSpace, as the long-value pages Access fills to the brim show (4,076 bytes
// in Jet 4, 2,036 in Jet 3).
constexpr std::size_t MaxRowLength(const JetFormat& format) {
  return format.pageSize - format.dataRowTableOffset - 2 - format.fullPageFreeSpace;
}

// The first byte of every page says what it holds.
enum class PageType : std::uint8_t {
  kDatabaseDefinition = 0x00,  // page 0 only
  kData = 0x01,                // rows, long values, usage-map records
  kTableDefinition = 0x02,
  kIndexNode = 0x03,
  kIndexLeaf = 0x04,
  kUsageMap = 0x05,  // a page of bits that a usage-map record points to
};

// The page that holds the table definition of MSysObjects, the catalog.
inline constexpr std::uint32_t kCatalogPage = 2;
// The page whose first row is the database's map of free pages.
inline constexpr std::uint32_t kGlobalMapPage = 1;

// Long-value pages carry the letters "LVAL" where a data page names its table definition.
inline constexpr std::uint32_t kLongValueOwner = 0x4C41564C;

// A row offset's low 13 bits locate the row; the top bits flag it.
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;
inline constexpr std::uint16_t kRowDeletedFlag = 0x8000;
inline constexpr std::uint16_t kRowPointerFlag = 0x4000;

// Every page of a table definition: type, 1, free space (2), next page (4); the first page goes
// on with the length of the whole definition (4), from which the free space is counted.
inline constexpr std::uint32_t kTableFreeSpaceOffset = 2;
inline constexpr std::uint32_t kTableNextPageOffset = 4;
inline constexpr std::uint32_t kTablePageHeaderLength = 8;
inline constexpr std::uint32_t kTableLengthOffset = 8;

// The statistics of a physical index (JetFormat::indexStatisticsLength bytes) start with its
// row count; the next four count the distinct keys the index has been given.
inline constexpr std::uint32_t kDistinctKeysOffset = 4;

// A page holds at most this many rows: the row number of a row pointer is one byte.
inline constexpr std::uint32_t kMaxRowsPerPage = 256;

// Text of the format is UCS-2 little-endian, or "compressed" when it starts with these two bytes.
inline constexpr std::uint8_t kCompressedTextMark[2] = {0xFF, 0xFE};

}  // namespace drelko::jet
