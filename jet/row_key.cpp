#include "jet/row_key.h"

#include <cstring>
#include <string>

#include "jet/column_value.h"
#include "jet/index_key.h"
#include "jet/jet_text.h"
#include "jet/long_value.h"
#include "text/unicode.h"

namespace drelko::jet {
namespace {

std::u16string TextValue(Pager& pager, const ColumnDescription& column, ByteView value) {
  std::string utf8;
  if (column.type == ColumnType::kMemo) {
    std::string stored;
    AppendLongValue(pager, value, stored);
    AppendJetText(
        ByteView(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size(), value.page()),
        utf8);
  } else {
    AppendJetText(value, utf8);
  }
  return text::Utf8ToUtf16(utf8);
}

}  // namespace

IndexKeyValue RowKeyValue(Pager& pager, const ColumnDescription& column, const RowView& row) {
  if (column.type == ColumnType::kBoolean) return row.Bit(column);
  if (row.IsNull(column)) return std::monostate{};
  ByteView value = row.Value(column);
  switch (column.type) {
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
      return DecodeInteger(column.type, value);
    case ColumnType::kCurrency:
      return DecodeCurrency(value);
    case ColumnType::kSingle:
      return static_cast<double>(DecodeSingle(value));
    case ColumnType::kDouble:
    case ColumnType::kDateTime:
      return DecodeDouble(value);
    case ColumnType::kText:
    case ColumnType::kMemo:
      return TextValue(pager, column, value);
    case ColumnType::kBinary:
      return BinaryValue{std::vector<std::uint8_t>(value.data(), value.data() + value.size())};
    case ColumnType::kGuid: {
      GuidValue guid;
      std::memcpy(guid.bytes.data(), value.Sub(0, guid.bytes.size()).data(), guid.bytes.size());
      return guid;
    }
    default:
      throw JetError("column '" + column.name + "' of type " + std::to_string(column.rawType) +
                     " cannot be indexed");
  }
}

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
    AppendIndexKey(RowKeyValue(pager, column, row), keyColumn, key);
  }
  RequireIndexKeyLength(key);
}

bool RowKeyIsNull(const TableDefinition& table, const PhysicalIndex& index, const RowView& row) {
  for (const IndexColumn& part : index.columns) {
    const ColumnDescription& column = *table.ColumnByNumber(part.columnNumber);
    if (column.type == ColumnType::kBoolean || !row.IsNull(column)) return false;
  }
  return true;
}

}  // namespace drelko::jet
