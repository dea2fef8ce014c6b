#include "jet/row.h"

namespace drelko::jet {
namespace {

constexpr std::size_t kColumnCountLength = 2;

}  // namespace

RowView RowView::DecodeFrom(ByteView bytes, const TableDefinition& table) {
  RowView row;
  row.bytes_ = bytes;
  row.columnCount_ = bytes.U16(0);
  std::size_t maskLength = (row.columnCount_ + 7u) / 8u;
  if (bytes.size() < kColumnCountLength + maskLength) {
    bytes.Damaged("a row of " + std::to_string(bytes.size()) +
                  " bytes cannot hold the null mask of " + std::to_string(row.columnCount_) +
                  " columns");
  }
  row.nullMask_ = bytes.size() - maskLength;
  row.dataEnd_ = row.nullMask_;
  if (table.variableColumnSlots == 0) return row;

  std::size_t countAt = row.nullMask_ - 2;
  row.variableCount_ = bytes.U16(countAt);
  std::size_t tableBytes = 2u * row.variableCount_ + 2;  // the offsets and the end of data
  if (countAt < kColumnCountLength + tableBytes) {
    bytes.Damaged("a row's table of " + std::to_string(row.variableCount_) +
                  " variable columns does not fit its " + std::to_string(bytes.size()) + " bytes");
  }
  row.variableTable_ = countAt - 2;
  std::size_t endAt = countAt - tableBytes;
  row.dataEnd_ = bytes.U16(endAt);
  if (row.dataEnd_ > endAt || row.dataEnd_ < kColumnCountLength) {
    bytes.Damaged("a row's data ends at " + std::to_string(row.dataEnd_) +
                  ", outside its variable section");
  }
  return row;
}

bool RowView::IsNull(const ColumnDescription& column) const {
  if (column.number >= columnCount_) return true;
  std::uint8_t mask = bytes_.U8(nullMask_ + column.number / 8u);
  return !(mask >> (column.number % 8u) & 1u);
}

ByteView RowView::Value(const ColumnDescription& column) const {
  if (column.type == ColumnType::kBoolean) return ByteView(nullptr, 0, bytes_.page());
  if (column.IsFixed()) {
    std::size_t begin = kColumnCountLength + column.fixedOffset;
    if (begin + column.length > dataEnd_) {
      bytes_.Damaged("column '" + column.name + "' lies past the end of its row's data");
    }
    return bytes_.Sub(begin, column.length);
  }
  if (column.varIndex >= variableCount_) return ByteView(nullptr, 0, bytes_.page());
  std::size_t begin = bytes_.U16(variableTable_ - 2u * column.varIndex);
  std::size_t end = column.varIndex + 1u < variableCount_
                        ? bytes_.U16(variableTable_ - 2u * (column.varIndex + 1u))
                        : dataEnd_;
  if (begin > end || end > dataEnd_) {
    bytes_.Damaged("column '" + column.name + "' has impossible bounds " + std::to_string(begin) +
                   "-" + std::to_string(end) + " in its row");
  }
  return bytes_.Range(begin, end);
}

}  // namespace drelko::jet
