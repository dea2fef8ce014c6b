// The constants of the Jet 4 file format (Access 2000-2003) that more than one structure uses.
// Offsets are from the start of a page. Sources: the public documentation of the format (the
// mdbtools project's HACKING file) checked against the databases that Access itself wrote.
#pragma once

#include <cstdint>

namespace drelko::jet {

// Jet 4 pages are 4 KiB; Jet 3 pages were 2 KiB.
inline constexpr std::uint32_t kPageSize = 4096;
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

// Data pages (and long-value pages): type, 1, free space (2), owner (4), write stamp (4), row
// count (2), then one 2-byte offset per row.
inline constexpr std::uint32_t kDataFreeSpaceOffset = 2;
inline constexpr std::uint32_t kDataOwnerOffset = 4;
inline constexpr std::uint32_t kDataRowCountOffset = 12;
inline constexpr std::uint32_t kDataRowTableOffset = 14;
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

// The first page of a table definition: the counts that writers keep up to date, and from
// kIndexStatisticsOffset 12 bytes of statistics for each physical index, whose second four count
// the distinct keys the index has been given.
inline constexpr std::uint32_t kTableRowCountOffset = 0x10;
inline constexpr std::uint32_t kTableAutoNumberOffset = 0x14;
inline constexpr std::uint32_t kIndexStatisticsOffset = 0x3F;
inline constexpr std::uint32_t kIndexStatisticsLength = 12;
inline constexpr std::uint32_t kDistinctKeysOffset = 4;

// A page holds at most this many rows: the row number of a row pointer is one byte.
inline constexpr std::uint32_t kMaxRowsPerPage = 256;

// Text of the format is UCS-2 little-endian, or "compressed" when it starts with these two bytes.
inline constexpr std::uint8_t kCompressedTextMark[2] = {0xFF, 0xFE};

}  // namespace drelko::jet
