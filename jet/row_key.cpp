#include "jet/row_key.h"

#include <cstring>
#include <string>

#include "jet/index_key.h"
#include "jet/row_value.h"
#include "text/unicode.h"

namespace drelko::jet {
namespace {

// The bytes a BYTE, INTEGER or LONG column stores and its key holds; 0 for any other column, and
// for a definition whose type codes disagree.
std::size_t IntegerKeyLength(ColumnType type, IndexedType keyType) {
  if (type == ColumnType::kByte && keyType == IndexedType::kByte) return 1;
  if (type == ColumnType::kInteger && keyType == IndexedType::kInteger) return 2;
  if (type == ColumnType::kLong && keyType == IndexedType::kLong) return 4;
  return 0;
}

// A BYTE, INTEGER or LONG column's part of a key made from the row's stored bytes themselves,
// which are the value's little-endian two's complement: the part AppendIndexKey makes of the
// value RowKeyValue reads. Returns false, appending nothing, for any other column and for a value
// stored in another length, which RowKeyValue reports.
bool AppendIntegerPart(const ColumnDescription& column, const IndexKeyColumn& keyColumn,
                       const RowView& row, std::vector<std::uint8_t>& key) {
  const std::size_t length = IntegerKeyLength(column.type, keyColumn.type);
  if (length == 0) return false;
  if (row.IsNull(column)) {
    key.push_back(keyColumn.ascending ? kAscendingNull : kDescendingNull);
    return true;
  }
  const ByteView stored = row.Value(column);
  if (stored.size() != length) return false;
  const std::uint8_t* bytes = stored.data();
  const std::uint8_t inverted = keyColumn.ascending ? 0x00 : 0xFF;
  const std::uint8_t sign = column.type == ColumnType::kByte ? 0x00 : 0x80;
  key.push_back(keyColumn.ascending ? kAscendingFlag : kDescendingFlag);
  key.push_back(static_cast<std::uint8_t>(bytes[length - 1] ^ sign ^ inverted));
  for (std::size_t i = length - 1; i-- > 0;) key.push_back(bytes[i] ^ inverted);
  return true;
}

}  // namespace

IndexKeyValue RowKeyValue(Pager& pager, const ColumnDescription& column, const RowView& row) {
  // Holds the bytes of a memo or OLE value while `value` points into them. The text, binary and
  // GUID results below are copies, so nothing returned refers to this string.
  std::string longValue;
  const RowValue value = ReadRowValue(pager, column, row, longValue);
  switch (value.kind) {
    case RowValue::Kind::kNull:
      return std::monostate{};
    case RowValue::Kind::kBoolean:
      // The comparison yields a bool, which keeps a Boolean apart from the integers below.
      return value.integer != 0;
    case RowValue::Kind::kInteger:
    case RowValue::Kind::kCurrency:
      return value.integer;
    case RowValue::Kind::kSingle:
    case RowValue::Kind::kDouble:
    case RowValue::Kind::kDateTime:
      return value.real;
    case RowValue::Kind::kText: {
      // Jet 3 keys are made from the code page's bytes, not from their Unicode form.
      if (value.format->textInCodePage) {
        return CodePageText{
            std::string(value.bytes.data(), value.bytes.data() + value.bytes.size()),
            value.format->codePage};
      }
      std::string utf8;
      value.AppendText(utf8);
      return text::Utf8ToUtf16(utf8);
    }
    case RowValue::Kind::kBinary:
      return BinaryValue{
          std::vector<std::uint8_t>(value.bytes.data(), value.bytes.data() + value.bytes.size())};
    case RowValue::Kind::kGuid: {
      GuidValue guid;
      std::memcpy(guid.bytes.data(), value.bytes.data(), guid.bytes.size());
      return guid;
    }
    // No key form is made for these kinds, so they end in the error below.
    case RowValue::Kind::kNumeric:
    case RowValue::Kind::kOther:
      break;
  }
  throw JetError("column '" + column.name + "' of type " + std::to_string(column.rawType) +
                 " cannot be indexed");
}

// The sort version is the high byte of its field: 0x0100 gives version 1.
IndexKeyColumn RowKeyColumn(const ColumnDescription& column, bool ascending) {
  IndexKeyColumn key;
  key.type = IndexedTypeOf(column.rawType);
  key.ascending = ascending;
  // The column stores the locale in its sort order field and the table version in the second
  // byte of the field after it.
  key.sortOrder = SortOrder{column.sortOrder, static_cast<std::uint8_t>(column.sortVersion >> 8)};
  return key;
}

std::vector<std::uint8_t> RowIndexKey(Pager& pager, const TableDefinition& table,
                                      const PhysicalIndex& index, const RowView& row) {
  std::vector<std::uint8_t> key;
  // Most keys are a flag and a few bytes per column.
  key.reserve(16 * index.columns.size());
  RowIndexKeyInto(pager, table, index, row, key);
  return key;
}

void RowIndexKeyInto(Pager& pager, const TableDefinition& table, const PhysicalIndex& index,
                     const RowView& row, std::vector<std::uint8_t>& key,
                     std::span<const LearnedTextKeys* const> learned) {
  key.clear();
  for (std::size_t i = 0; i < index.columns.size(); ++i) {
    const IndexColumn& part = index.columns[i];
    const ColumnDescription& column = *table.ColumnByNumber(part.columnNumber);
    IndexKeyColumn keyColumn = RowKeyColumn(column, part.ascending);
    if (i < learned.size()) keyColumn.learned = learned[i];
    if (AppendIntegerPart(column, keyColumn, row, key)) continue;
    AppendIndexKey(RowKeyValue(pager, column, row), keyColumn, key);
  }
  RequireIndexKeyLength(key);
}

bool RowKeyIsNull(const TableDefinition& table, const PhysicalIndex& index, const RowView& row) {
  for (const IndexColumn& part : index.columns) {
    const ColumnDescription& column = *table.ColumnByNumber(part.columnNumber);
    // A Boolean is never null, so an index that includes one never has a null key.
    if (column.type == ColumnType::kBoolean || !row.IsNull(column)) return false;
  }
  return true;
}

}  // namespace drelko::jet
