// The constants of the Jet 4 file format (Access 2000-2003) that more than one structure uses.
// Offsets are from the start of a page. Sources: the public documentation of the format (the
// mdbtools project's HACKING file) checked against the databases that Access itself wrote.
#pragma once

#include <cstdint>

namespace drelko::jet {

// The sizes and offsets in which the versions of the format differ, one value per version.
// Each structure reads and writes through the version it is given; Jet 4 (kJet4Format) is the
// only one the engine opens so far. Jet 3 (Access 97) has 2 KiB pages, a shorter data page
// header, and its own table definition and index page layouts.
struct JetFormat {
  std::uint32_t pageSize;
  // Data pages (and long-value pages): type, 1, free space, owner (4), ..., row count, then one
  // 2-byte offset per row from dataRowTableOffset.
  std::uint32_t dataFreeSpaceOffset;
  std::uint32_t dataOwnerOffset;
  std::uint32_t dataRowCountOffset;
  std::uint32_t dataRowTableOffset;
  // The first page of a table definition: the counts that writers keep up to date, and from
  // indexStatisticsOffset the statistics of each physical index.
  std::uint32_t tableRowCountOffset;
  std::uint32_t tableAutoNumberOffset;
  std::uint32_t indexStatisticsOffset;
  std::uint32_t indexStatisticsLength;
  // Index pages: where the bitmap of entry ends and the entries start.
  std::uint32_t indexEntryMapOffset;
  std::uint32_t indexEntriesOffset;
  // The masked region of the database definition page, from 0x18.
  std::uint32_t maskedHeaderLength;
};

// Jet 4 (Access 2000-2003): 4 KiB pages, a data page header of 14 bytes.
inline constexpr JetFormat kJet4Format{
    .pageSize = 4096,
    .dataFreeSpaceOffset = 2,
    .dataOwnerOffset = 4,
    .dataRowCountOffset = 12,
    .dataRowTableOffset = 14,
    .tableRowCountOffset = 0x10,
    .tableAutoNumberOffset = 0x14,
    .indexStatisticsOffset = 0x3F,
    .indexStatisticsLength = 12,
    .indexEntryMapOffset = 0x1B,
    .indexEntriesOffset = 0x1E0,
    .maskedHeaderLength = 128,
};

// The Jet 4 values by name, for what only Jet 4 writes (a new database) and for the tests.
inline constexpr std::uint32_t kPageSize = kJet4Format.pageSize;
inline constexpr std::uint32_t kJet3PageSize = 2048;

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

// Jet 4 data pages: type, 1, free space (2), owner (4), write stamp (4), row count (2), then
// one 2-byte offset per row.
inline constexpr std::uint32_t kDataFreeSpaceOffset = kJet4Format.dataFreeSpaceOffset;
inline constexpr std::uint32_t kDataOwnerOffset = kJet4Format.dataOwnerOffset;
inline constexpr std::uint32_t kDataRowCountOffset = kJet4Format.dataRowCountOffset;
inline constexpr std::uint32_t kDataRowTableOffset = kJet4Format.dataRowTableOffset;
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

// Jet 4 table definitions: the counts at kTableRowCountOffset and kTableAutoNumberOffset, and
// from kIndexStatisticsOffset 12 bytes of statistics for each physical index, whose second four
// count the distinct keys the index has been given.
inline constexpr std::uint32_t kTableRowCountOffset = kJet4Format.tableRowCountOffset;
inline constexpr std::uint32_t kTableAutoNumberOffset = kJet4Format.tableAutoNumberOffset;
inline constexpr std::uint32_t kIndexStatisticsOffset = kJet4Format.indexStatisticsOffset;
inline constexpr std::uint32_t kIndexStatisticsLength = kJet4Format.indexStatisticsLength;
inline constexpr std::uint32_t kDistinctKeysOffset = 4;

// A page holds at most this many rows: the row number of a row pointer is one byte.
inline constexpr std::uint32_t kMaxRowsPerPage = 256;

// Text of the format is UCS-2 little-endian, or "compressed" when it starts with these two bytes.
inline constexpr std::uint8_t kCompressedTextMark[2] = {0xFF, 0xFE};

}  // namespace drelko::jet
