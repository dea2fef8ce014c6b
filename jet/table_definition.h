// A table definition (TDEF): the header with row count and autonumber, the column descriptions,
// the physical indexes ("index column blocks") and the logical indexes that name them, and the
// pointers to the table's usage maps. It may span several pages chained by their "next page"
// field; decoding follows the chain at most once through each page. The offsets of the
// definition block and the lengths of its repeated blocks are the format's (jet_format.h); the
// encoding (table_definition_writer.h) writes them at the same places.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/column_type.h"
#include "jet/jet_format.h"
#include "jet/row_location.h"

namespace drelko::jet {

class Pager;

// A Jet 3 text column has a sort order but no version of it; its columns carry this one, which
// no Jet 4 order has, so that no Jet 4 key rule is taken for them.
inline constexpr std::uint16_t kJet3SortVersion = 0xFF00;

// What the decoding and the encoding of a definition share besides the format's offsets.
// The physical index block has this many column slots of 3 bytes: column number, then 1 for an
// ascending column; an empty slot names kNoColumn.
inline constexpr std::size_t kIndexColumnSlots = 10;
inline constexpr std::size_t kIndexColumnSlotLength = 3;
inline constexpr std::uint16_t kNoColumn = 0xFFFF;
// After the index names: for each long-value column, its number (2) and the records of its two
// usage maps (4 each); kNoColumn ends the list.
inline constexpr std::size_t kLongValueMapsLength = 10;

struct ColumnDescription {
  // Column flags (the bitmask byte).
  static constexpr std::uint8_t kFixedLength = 0x01;
  static constexpr std::uint8_t kUpdatable = 0x02;
  static constexpr std::uint8_t kAutoNumber = 0x04;
  static constexpr std::uint8_t kReplication = 0x10;
  static constexpr std::uint8_t kAutoGuid = 0x40;
  static constexpr std::uint8_t kHyperlink = 0x80;
  // Extended flags (the byte after it): the text is stored Unicode-compressed.
  static constexpr std::uint8_t kCompressedUnicode = 0x01;

  std::string name;  // UTF-8
  ColumnType type = ColumnType::kLong;
  std::uint8_t rawType = 0;       // the type byte as stored, for types this engine does not name
  std::uint16_t number = 0;       // position in the row and its null mask (deleted ones count)
  std::uint16_t id = 0;           // given at creation and never renumbered
  std::uint16_t varIndex = 0;     // entry in a row's variable-column table
  std::uint16_t fixedOffset = 0;  // offset in a row's fixed area, after the column count
  std::uint16_t length = 0;       // bytes of a fixed column; maximum bytes of TEXT/BINARY
  std::uint8_t flags = 0;
  std::uint8_t extFlags = 0;
  std::uint16_t sortOrder = 0;    // text columns: the sort order's LCID (0x409 General)
  std::uint16_t sortVersion = 0;  // text columns: collation variant and sort order version
  std::uint8_t precision = 0;     // NUMERIC
  std::uint8_t scale = 0;         // NUMERIC
  bool textInCodePage = false;    // Jet 3: text in the database's code page, a byte a character
  std::uint16_t codePage = 0;     // Jet 3 text columns: the code page the column names
  ColumnLocale locale{};          // Jet 3: what the column repeats from page 0 (jet_format.h)

  bool IsFixed() const { return flags & kFixedLength; }
  bool IsAutoNumber() const { return flags & (kAutoNumber | kAutoGuid); }
  bool IsCompressedUnicode() const { return extFlags & kCompressedUnicode; }
  // TEXT length in characters (the stored length counts UCS-2 bytes in Jet 4, and the code
  // page's bytes in Jet 3).
  int CharacterLength() const { return textInCodePage ? length : length / 2; }
};

// One column of an index key.
struct IndexColumn {
  std::uint16_t columnNumber = 0;  // ColumnDescription::number
  bool ascending = true;
};

// A physical index: the B-tree with its key columns. Several logical indexes may share one.
struct PhysicalIndex {
  static constexpr std::uint8_t kUnique = 0x01;
  static constexpr std::uint8_t kIgnoreNulls = 0x02;
  static constexpr std::uint8_t kRequired = 0x08;

  std::uint32_t number = 0;  // position among the table's physical indexes
  std::vector<IndexColumn> columns;
  RowLocation usageMap;         // the record of the pages the index owns
  std::uint32_t firstPage = 0;  // the root page of the tree
  std::uint8_t flags = 0;
  std::uint32_t rowCountStatistic = 0;
  // The distinct keys the index has been given; Access never takes one back.
  std::uint32_t distinctKeyStatistic = 0;

  bool IsUnique() const { return flags & kUnique; }
  bool IgnoresNulls() const { return flags & kIgnoreNulls; }
};

// A named index, as Access lists it: a primary key, a foreign key or an ordinary index.
struct LogicalIndex {
  static constexpr std::uint8_t kPrimaryKey = 0x01;
  static constexpr std::uint8_t kForeignKey = 0x02;

  std::string name;  // UTF-8
  std::uint32_t number = 0;
  std::uint32_t physicalIndex = 0;          // position in TableDefinition::physicalIndexes
  std::uint8_t kind = 0;                    // 0, kPrimaryKey or kForeignKey
  std::uint32_t relatedIndex = 0xFFFFFFFF;  // foreign keys: the other table's logical index
  std::uint32_t relatedTablePage = 0;       // foreign keys: the other table's definition page
  std::uint8_t relatedTableKind = 0;
  std::uint8_t cascadeUpdates = 0;
  std::uint8_t cascadeDeletes = 0;

  bool IsPrimaryKey() const { return kind == kPrimaryKey; }
  bool IsForeignKey() const { return kind == kForeignKey; }
};

// The usage maps of one long-value column: the LVAL pages it owns and those with free space.
struct LongValueMaps {
  std::uint16_t columnNumber = 0;
  RowLocation ownedPages;
  RowLocation freePages;
};

class TableDefinition {
 public:
  // Table types of the header.
  static constexpr std::uint8_t kUserTable = 0x4E;
  static constexpr std::uint8_t kSystemTable = 0x53;

  // Reads the definition that starts at `page`, laid out by `format`. Throws JetError naming
  // the page on damage.
  static TableDefinition DecodeFrom(Pager& pager, std::uint32_t page, const JetFormat& format);

  // The format of the file the table belongs to: its rows and pages are laid out by it.
  const JetFormat* format = nullptr;
  std::uint32_t firstPage = 0;
  std::vector<std::uint32_t> pages;  // the chain, first page first
  std::uint32_t rowCount = 0;
  std::uint32_t nextAutoNumber = 0;
  std::uint8_t tableType = 0;
  std::uint16_t maxColumns = 0;  // columns a row may hold, deleted ones included
  std::uint16_t variableColumnSlots = 0;
  std::vector<ColumnDescription> columns;  // in the order of ColumnDescription::number
  std::vector<PhysicalIndex> physicalIndexes;
  std::vector<LogicalIndex> logicalIndexes;
  RowLocation ownedPages;  // usage map: pages of the table's rows
  RowLocation freePages;   // usage map: those of them with free space
  std::vector<LongValueMaps> longValueMaps;

  const ColumnDescription* FindColumn(std::string_view name) const;
  const ColumnDescription* ColumnByNumber(std::uint16_t number) const;
};

}  // namespace drelko::jet
