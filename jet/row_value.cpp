/*
 * Decodes one stored column of a row into a RowValue whose kind tells which field holds the
 * result. ReadRowValue settles Booleans and nulls first, then decodes by column type through the
 * small With helpers. Numbers are held in the value itself, while text and bytes are views into
 * the row or, for MEMO and OLE, into the caller's `longValue`.
 */
#include "jet/row_value.h"

#include "jet/jet_text.h"
#include "jet/long_value.h"

namespace drelko::jet {
namespace {

ByteView ReadLongValue(Pager& pager, const JetFormat& format, ByteView field,
                       std::string& longValue) {
  // AppendLongValue adds to the string, so an earlier value must go first. The view returned is
  // good only until `longValue` changes or is destroyed; it carries the field's page number along.
  longValue.clear();
  AppendLongValue(pager, format, field, longValue);
  return ByteView(reinterpret_cast<const std::uint8_t*>(longValue.data()), longValue.size(),
                  field.page());
}

RowValue WithInteger(RowValue::Kind kind, std::int64_t integer) {
  RowValue value;
  value.kind = kind;
  value.integer = integer;
  return value;
}

RowValue WithReal(RowValue::Kind kind, double real) {
  RowValue value;
  value.kind = kind;
  value.real = real;
  return value;
}

RowValue WithBytes(RowValue::Kind kind, ByteView bytes) {
  RowValue value;
  value.kind = kind;
  value.bytes = bytes;
  return value;
}

}  // namespace

void RowValue::AppendText(std::string& utf8) const {
  // Needs `format`, which only TextValue sets, so this is for kText values alone. The qualifier
  // reaches the free function, which the member of the same name hides.
  jet::AppendText(bytes, *format, utf8);
}

namespace {

RowValue TextValue(ByteView bytes, const JetFormat& format) {
  RowValue value = WithBytes(RowValue::Kind::kText, bytes);
  value.format = &format;
  return value;
}

}  // namespace

RowValue ReadRowValue(Pager& pager, const ColumnDescription& column, const RowView& row,
                      std::string& longValue) {
  using Kind = RowValue::Kind;
  // Comes before the null test because a Boolean's value is a bit of the row, not stored bytes; it
  // is never returned as null.
  if (column.type == ColumnType::kBoolean) return WithInteger(Kind::kBoolean, row.Bit(column));
  if (row.IsNull(column)) return RowValue{};
  ByteView stored = row.Value(column);
  switch (column.type) {
    case ColumnType::kByte:
    case ColumnType::kInteger:
    case ColumnType::kLong:
      return WithInteger(Kind::kInteger, DecodeInteger(column.type, stored));
    case ColumnType::kCurrency:
      return WithInteger(Kind::kCurrency, DecodeCurrency(stored));
    case ColumnType::kSingle:
      return WithReal(Kind::kSingle, DecodeSingle(stored));
    case ColumnType::kDouble:
      return WithReal(Kind::kDouble, DecodeDouble(stored));
    case ColumnType::kDateTime:
      return WithReal(Kind::kDateTime, DecodeDouble(stored));
    case ColumnType::kNumeric: {
      RowValue value;
      value.kind = Kind::kNumeric;
      // The scale comes from the column, not from the stored bytes.
      value.decimal = Decimal::DecodeFrom(stored, column.scale);
      return value;
    }
    case ColumnType::kText:
      return TextValue(stored, row.format());
    case ColumnType::kMemo:
      // A MEMO field only leads to its text, so it is read through the pager, whereas TEXT above
      // is used where it lies in the row.
      return TextValue(ReadLongValue(pager, row.format(), stored, longValue), row.format());
    case ColumnType::kGuid:
      return WithBytes(Kind::kGuid, GuidBytes(stored));
    case ColumnType::kBinary:
      return WithBytes(Kind::kBinary, stored);
    case ColumnType::kOle:
      return WithBytes(Kind::kBinary, ReadLongValue(pager, row.format(), stored, longValue));
    // Other types are not an error here: their raw bytes are returned, and the caller decides, as
    // RowKeyValue does by refusing them.
    default:
      return WithBytes(Kind::kOther, stored);
  }
}

}  // namespace drelko::jet
