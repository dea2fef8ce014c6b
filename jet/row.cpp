/*
 * Reads and builds the byte form of a table row: column count, fixed area, variable data, a table
 * of offsets that runs backwards, the variable count and, last, the null mask. Decoding starts
 * from the end of the row, checks that each part fits before reading the next, and keeps the
 * bounds from which Value later cuts single columns. For writing, a RowLayout works out the
 * columns' places from the table definition once; EncodeRow then measures a row, fills it and
 * returns a RowView over the bytes. The size checks come before the output buffer is touched, so a
 * refused row leaves it as it was.
 */
#include "jet/row.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "jet/jet_error.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

// A count or an offset of `width` bytes (1 or 2) at `at`.
std::size_t FieldAt(const ByteView& bytes, std::size_t at, std::size_t width) {
  return width == 1 ? bytes.U8(at) : bytes.U16(at);
}

// Stores the low byte first: 300 in two bytes becomes 0x2C, 0x01. With a width of 1 the higher
// bits are dropped without notice, so a value must be known to fit beforehand.
void PutField(std::uint8_t* at, std::size_t width, std::size_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  if (width == 2) at[1] = static_cast<std::uint8_t>(value >> 8);
}

// The furthest end of any fixed column, counted from just after the column count: columns at 0
// with length 4 and at 4 with length 8 give 12. Yes/no columns are passed over, as their value
// lies in the null mask.
std::size_t FixedAreaLength(const TableDefinition& table) {
  std::size_t length = 0;
  for (const ColumnDescription& column : table.columns) {
    if (column.IsFixed() && column.type != ColumnType::kBoolean) {
      length = std::max<std::size_t>(length, column.fixedOffset + column.length);
    }
  }
  return length;
}

// The null mask needs a bit for the highest column number, which may lie beyond maxColumns: with
// maxColumns 5 and a column numbered 7 the count is 8.
std::uint16_t ColumnCount(const TableDefinition& table) {
  std::uint16_t count = table.maxColumns;
  for (const ColumnDescription& column : table.columns) {
    count = std::max<std::uint16_t>(count, static_cast<std::uint16_t>(column.number + 1));
  }
  return count;
}

// An offset inside a row, which the row stores in `width` bytes.
std::size_t RowOffset(std::size_t value, std::size_t width) {
  // The multiplication binds before the shift: a width of 1 admits values up to 255, a width of 2
  // up to 65535.
  if (value >> 8 * width != 0) throw JetError("a row is longer than its offsets can reach");
  return value;
}

// The damage a row can show, each described apart from the reading that finds it: kept out of
// line, the building of the text costs the reading nothing while there is no damage.
[[noreturn, gnu::noinline]] void NoRoomForMask(const ByteView& bytes, std::size_t columns) {
  bytes.Damaged("a row of " + std::to_string(bytes.size()) +
                " bytes cannot hold the null mask of " + std::to_string(columns) + " columns");
}

[[noreturn, gnu::noinline]] void NoRoomForOffsets(const ByteView& bytes, std::size_t variables) {
  bytes.Damaged("a row's table of " + std::to_string(variables) +
                " variable columns does not fit its " + std::to_string(bytes.size()) + " bytes");
}

[[noreturn, gnu::noinline]] void DataEndsOutside(const ByteView& bytes, std::size_t end) {
  bytes.Damaged("a row's data ends at " + std::to_string(end) + ", outside its variable section");
}

[[noreturn, gnu::noinline]] void PastTheData(const ByteView& bytes,
                                             const ColumnDescription& column) {
  bytes.Damaged("column '" + column.name + "' lies past the end of its row's data");
}

[[noreturn, gnu::noinline]] void ImpossibleBounds(const ByteView& bytes,
                                                  const ColumnDescription& column,
                                                  std::size_t begin, std::size_t end) {
  bytes.Damaged("column '" + column.name + "' has impossible bounds " + std::to_string(begin) +
                "-" + std::to_string(end) + " in its row");
}

}  // namespace

RowView RowView::DecodeFrom(ByteView bytes, const TableDefinition& table) {
  const JetFormat& format = *table.format;
  const std::size_t countLength = format.rowColumnCountLength;
  const std::size_t width = format.rowVariableOffsetLength;
  RowView row;
  row.bytes_ = bytes;
  row.format_ = &format;
  row.countLength_ = static_cast<std::uint8_t>(countLength);
  row.offsetLength_ = static_cast<std::uint8_t>(width);
  row.columnCount_ = static_cast<std::uint16_t>(FieldAt(bytes, 0, countLength));
  // One bit for each column, rounded up to whole bytes: 9 columns take 2. The count is the row's
  // own, not the table's.
  std::size_t maskLength = (row.columnCount_ + 7u) / 8u;
  // Must precede the subtraction below, which is unsigned and would wrap on a row shorter than its
  // mask.
  if (bytes.size() < countLength + maskLength) NoRoomForMask(bytes, row.columnCount_);
  row.nullMask_ = bytes.size() - maskLength;
  row.dataEnd_ = row.nullMask_;
  if (table.variableColumnSlots == 0) return row;

  if (row.nullMask_ < countLength + width) bytes.Damaged("a row has no variable-column count");
  std::size_t countAt = row.nullMask_ - width;
  row.variableCount_ = static_cast<std::uint16_t>(FieldAt(bytes, countAt, width));
  if (width == 1) {
    // One-byte offsets reach past 256 through the jump table between the offsets and the count:
    // an entry for each 256 bytes the row spans, less one where the offsets themselves begin
    // below the last such boundary (an entry may then be a dummy 0xFF).
    std::size_t jumps = (bytes.size() - 1) / 256;
    // May wrap in a row too short for its table; the first half of the next condition keeps a
    // wrapped value from being used. Example: 515 bytes, a 2-byte mask and 3 variable columns put
    // the count at 512. The length gives 2 jumps, but the offsets would start at 512 - 2 - 4 =
    // 506, below 512, so 1 remains.
    const std::size_t offsetsStart = countAt - jumps - (row.variableCount_ + 1u);
    if (countAt >= jumps + row.variableCount_ + 1u && offsetsStart / 256 < jumps) --jumps;
    row.jumps_ = static_cast<std::uint8_t>(jumps);
  }
  // The offsets, the end of data, and the jump table.
  std::size_t tableBytes = width * (row.variableCount_ + 1u) + row.jumps_;
  // Has to come before the first offset is read: it proves that every entry, down to the end of
  // data, lies after the column count.
  if (countAt < countLength + tableBytes) NoRoomForOffsets(bytes, row.variableCount_);
  row.variableTable_ = countAt - width - row.jumps_;
  row.dataEnd_ = row.VariableOffset(row.variableCount_);
  // The lowest byte of the offset table. Data may run up to it but not into it.
  const std::size_t endAt = countAt - tableBytes;
  if (row.dataEnd_ > endAt || row.dataEnd_ < countLength) DataEndsOutside(bytes, row.dataEnd_);
  return row;
}

// Adds 256 for each jump entry at or below the slot. With entries 3 and 5, a stored byte of 10
// means 10 for slot 2, 266 for slot 4 and 522 for slot 5.
std::size_t RowView::NarrowVariableOffset(std::size_t slot) const {
  std::size_t offset = bytes_.U8(variableTable_ - slot);
  // Jump entry j names the first slot whose offset lies past (j + 1) * 256.
  const std::size_t firstJump = variableTable_ + jumps_;
  for (std::size_t j = 0; j < jumps_; ++j) {
    if (bytes_.U8(firstJump - j) <= slot) offset += 256;
  }
  return offset;
}

// Does not consult the null mask: a null fixed column still yields its stored bytes, so whether a
// value is null has to be asked separately.
ByteView RowView::Value(const ColumnDescription& column) const {
  if (column.type == ColumnType::kBoolean) return ByteView(nullptr, 0, bytes_.page());
  std::size_t begin, end;
  if (column.IsFixed()) {
    begin = countLength_ + column.fixedOffset;
    end = begin + column.length;
    if (end > dataEnd_) PastTheData(bytes_, column);
  } else {
    const std::size_t slot = column.varIndex;
    // A row may hold fewer variable columns than its table defines; a column beyond them gets an
    // empty view and is not reported as damage.
    if (slot >= variableCount_) return ByteView(nullptr, 0, bytes_.page());
    begin = VariableOffset(slot);
    end = slot + 1u < variableCount_ ? VariableOffset(slot + 1u) : dataEnd_;
    if (begin > end || end > dataEnd_) ImpossibleBounds(bytes_, column, begin, end);
  }
  return bytes_.Range(begin, end);
}

// Keeps a pointer to `table`, which must outlive the layout. The initialisers use members set
// before them, so the class must declare those members in a matching order. The variable table has
// two entries more than there are slots, for the end of data and the count: 3 slots of width 2
// take 10 bytes.
RowLayout::RowLayout(const TableDefinition& table)
    : table_(&table),
      columnCount_(ColumnCount(table)),
      countLength_(table.format->rowColumnCountLength),
      offsetLength_(table.format->rowVariableOffsetLength),
      slots_(table.variableColumnSlots),
      fixedEnd_(countLength_ + FixedAreaLength(table)),
      variableTableLength_(slots_ > 0 ? offsetLength_ * (slots_ + 2u) : 0),
      maskLength_((columnCount_ + 7u) / 8u),
      maxLength_(MaxEncodedRowLength(table)) {
  places_.reserve(table.columns.size());
  for (const ColumnDescription& column : table.columns) {
    Place place;
    place.maskByte = static_cast<std::uint16_t>(column.number / 8u);
    place.maskBit = static_cast<std::uint8_t>(1u << (column.number % 8u));
    const bool bit = column.type == ColumnType::kBoolean;  // a YESNO column's value is its bit
    if (!bit && column.IsFixed()) {
      place.at = static_cast<std::uint32_t>(countLength_ + column.fixedOffset);
      place.length = column.length;
      // An index into places_, which follows the order of table.columns, so the same index finds
      // the column's value in EncodeRow.
      fixed_.push_back(places_.size());
    } else if (!bit && column.varIndex < slots_) {
      place.variable = true;
      place.at = column.varIndex;
    }
    places_.push_back(place);
  }
}

void RowLayout::RequireWritable() const {
  // EncodeRow's mask and slot arrays have a fixed size set by kMaxColumns; this limit keeps its
  // indexes inside them.
  if (columnCount_ > kMaxColumns || slots_ > kMaxColumns) {
    throw JetError("a table of " + std::to_string(columnCount_) + " columns cannot be written");
  }
  RowOffset(columnCount_, countLength_);
}

// `values` must have an entry for each of the table's columns, in the same order. Their bytes must
// not lie in `row`, which is resized and overwritten before they are copied.
RowView EncodeRow(const RowLayout& layout, std::span<const StoredValue> values,
                  std::vector<std::uint8_t>& row) {
  layout.RequireWritable();
  const std::size_t slots = layout.slots_;
  const std::size_t width = layout.offsetLength_;
  std::array<std::uint8_t, RowLayout::kMaxColumns / 8> mask{};
  // Only the first `slots` entries are used.
  std::array<const StoredValue*, RowLayout::kMaxColumns> variable;
  std::fill_n(variable.begin(), slots, nullptr);
  std::size_t dataEnd = layout.fixedEnd_;
  for (std::size_t i = 0; i < layout.places_.size(); ++i) {
    const RowLayout::Place& place = layout.places_[i];
    const StoredValue& value = values[i];
    if (!value.present) continue;
    mask[place.maskByte] |= place.maskBit;
    if (!place.variable) continue;
    // Of two columns that name one slot (a damaged definition), the later one's value is kept.
    if (const StoredValue* earlier = variable[place.at]) dataEnd -= earlier->Bytes().size();
    variable[place.at] = &value;
    dataEnd += value.Bytes().size();
  }
  // Example with two-byte fields: a fixed area ending at 14 and values of 5 and 7 bytes put the
  // end of data at 26; two slots add 8 bytes and ten columns a 2-byte mask, 36 in all.
  const std::size_t length = dataEnd + layout.variableTableLength_ + layout.maskLength_;
  if (length > layout.maxLength_) throw JetError(RowTooLong(layout.table(), length));
  RowOffset(dataEnd, width);  // no offset reaches past the end of data

  // Every byte outside the fixed area is written below; a null fixed column keeps zero bytes.
  row.resize(length);
  std::uint8_t* bytes = row.data();
  // Resizing clears only the bytes it adds, so a reused buffer would otherwise show an earlier
  // row's data in null columns and gaps. The column count lies in this area too and is therefore
  // written afterwards.
  std::memset(bytes, 0, layout.fixedEnd_);
  PutField(bytes, layout.countLength_, layout.columnCount_);
  for (std::size_t i : layout.fixed_) {
    const RowLayout::Place& place = layout.places_[i];
    const StoredValue& value = values[i];
    const std::span<const std::uint8_t> stored = value.Bytes();
    // A value shorter than its column is followed by zeros; of a longer one only the column's
    // length is stored, so it cannot run into its neighbour.
    const std::size_t copied = std::min<std::size_t>(place.length, stored.size());
    if (value.present && copied > 0) std::memcpy(bytes + place.at, stored.data(), copied);
  }
  RowView view;
  view.bytes_ = ByteView(bytes, length, 0);
  view.format_ = layout.table_->format;
  view.columnCount_ = static_cast<std::uint16_t>(layout.columnCount_);
  view.countLength_ = static_cast<std::uint8_t>(layout.countLength_);
  view.offsetLength_ = static_cast<std::uint8_t>(width);
  view.nullMask_ = length - layout.maskLength_;
  view.dataEnd_ = dataEnd;
  std::memcpy(bytes + view.nullMask_, mask.data(), layout.maskLength_);
  if (slots == 0) return view;

  // The offsets run from the count towards the data: slot 0 first, the end of data last.
  const std::size_t countAt = view.nullMask_ - width;
  PutField(bytes + countAt, width, slots);
  view.variableCount_ = static_cast<std::uint16_t>(slots);
  view.variableTable_ = countAt - width;
  std::size_t at = layout.fixedEnd_;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    // A slot without a value still gets an offset, equal to the next entry, so it reads back as
    // zero bytes long. Only the null mask tells a null from an empty value.
    PutField(bytes + view.variableTable_ - width * slot, width, at);
    if (const StoredValue* value = variable[slot]) {
      const std::span<const std::uint8_t> stored = value->Bytes();
      if (!stored.empty()) std::memcpy(bytes + at, stored.data(), stored.size());
      at += stored.size();
    }
  }
  PutField(bytes + view.variableTable_ - width * slots, width, dataEnd);
  return view;
}

std::size_t MaxEncodedRowLength(const TableDefinition& table) {
  const JetFormat& format = *table.format;
  // EncodeRow writes no jump table, so one-byte offsets must reach all the data by themselves;
  // that calls for this lower limit.
  if (format.rowVariableOffsetLength == 1 && table.variableColumnSlots > 0) {
    return kMaxRowWithoutJumps;
  }
  return MaxRowLength(format);
}

std::string RowTooLong(const TableDefinition& table, std::size_t length) {
  const std::size_t limit = MaxEncodedRowLength(table);
  if (limit == kMaxRowWithoutJumps) {
    return "a row of " + std::to_string(length) +
           " bytes cannot be written: an Access 97 row of more than " +
           std::to_string(kMaxRowWithoutJumps) +
           " bytes needs a jump table for its variable columns, which no Access-made file shows "
           "(this program writes Access 97 rows of up to " +
           std::to_string(limit) + " bytes)";
  }
  return "a row of " + std::to_string(length) + " bytes is longer than the " +
         std::to_string(limit) + " a page holds";
}

}  // namespace drelko::jet
