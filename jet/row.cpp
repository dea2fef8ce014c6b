/*
 * Decoding works from the back of the row, where the null mask ends it and the variable-column
 * count and offsets come just before. DecodeFrom finds these parts once and keeps their positions,
 * and IsNull and Value then read single columns through them. EncodeRow builds the same layout
 * front to back in the caller's buffer. It shares the column count and fixed-area length with
 * MinimumRowLength, so the two agree on the size of an all-null row.
 */
#include "jet/row.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "jet/byte_writer.h"
#include "jet/jet_error.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

// A count or an offset of `width` bytes (1 or 2) at `at`.
std::size_t FieldAt(const ByteView& bytes, std::size_t at, std::size_t width) {
  return width == 1 ? bytes.U8(at) : bytes.U16(at);
}

// The casts drop high bits silently, so a value must be known to fit before it comes here;
// RowOffset checks offsets and the column count.
void PutField(ByteWriter& out, std::size_t at, std::size_t width, std::size_t value) {
  if (width == 1) {
    out.U8(at, static_cast<std::uint8_t>(value));
  } else {
    out.U16(at, static_cast<std::uint16_t>(value));
  }
}

// Takes the furthest column end, not the sum of lengths, so gaps count: columns at 0 of length 4
// and at 8 of length 2 give 10.
std::size_t FixedAreaLength(const TableDefinition& table) {
  std::size_t length = 0;
  for (const ColumnDescription& column : table.columns) {
    if (column.IsFixed() && column.type != ColumnType::kBoolean) {
      length = std::max<std::size_t>(length, column.fixedOffset + column.length);
    }
  }
  return length;
}

// Exceeds every column number, even when maxColumns does not: a maxColumns of 3 with a column
// numbered 5 gives 6.
std::uint16_t ColumnCount(const TableDefinition& table) {
  std::uint16_t count = table.maxColumns;
  for (const ColumnDescription& column : table.columns) {
    count = std::max<std::uint16_t>(count, static_cast<std::uint16_t>(column.number + 1));
  }
  return count;
}

// An offset inside a row, which the row stores in `width` bytes.
std::size_t RowOffset(std::size_t value, std::size_t width) {
  // The shift applies to 8 * width bits: in one byte 255 passes, while 300 leaves 1 and throws.
  if (value >> 8 * width != 0) throw JetError("a row is longer than its offsets can reach");
  return value;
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
  std::size_t maskLength = (row.columnCount_ + 7u) / 8u;
  // Tested before the subtraction below, which would otherwise wrap to a huge offset.
  if (bytes.size() < countLength + maskLength) {
    bytes.Damaged("a row of " + std::to_string(bytes.size()) +
                  " bytes cannot hold the null mask of " + std::to_string(row.columnCount_) +
                  " columns");
  }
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
    // A 260-byte row with a one-byte mask and 5 variable columns has countAt 258 and first gets
    // one jump; its offsets would start at 251, below 256, so the jump is dropped. The subtraction
    // may wrap when the table does not fit, but the next line tests for that, and the size check
    // below rejects such a row.
    const std::size_t offsetsStart = countAt - jumps - (row.variableCount_ + 1u);
    if (countAt >= jumps + row.variableCount_ + 1u && offsetsStart / 256 < jumps) --jumps;
    row.jumps_ = static_cast<std::uint8_t>(jumps);
  }
  // The offsets, the end of data, and the jump table.
  std::size_t tableBytes = width * (row.variableCount_ + 1u) + row.jumps_;
  if (countAt < countLength + tableBytes) {
    bytes.Damaged("a row's table of " + std::to_string(row.variableCount_) +
                  " variable columns does not fit its " + std::to_string(bytes.size()) + " bytes");
  }
  // Column 0's offset is the last before the jump table, and higher slots lie at lower addresses.
  // With two-byte offsets and countAt 28, column 0 is at 26 and column 1 at 24.
  row.variableTable_ = countAt - width - row.jumps_;
  // The end of data is stored as one more slot after the last column, so this read needs the table
  // position, width and jumps set first.
  row.dataEnd_ = row.VariableOffset(row.variableCount_);
  const std::size_t endAt = countAt - tableBytes;
  if (row.dataEnd_ > endAt || row.dataEnd_ < countLength) {
    bytes.Damaged("a row's data ends at " + std::to_string(row.dataEnd_) +
                  ", outside its variable section");
  }
  return row;
}

// Adds 256 for each jump entry at or below the slot. With a stored byte of 10 and a single entry
// of 3, slot 2 starts at 10 but slot 3 at 266. The entries also run downward, entry 0 lying next
// to the count.
std::size_t RowView::NarrowVariableOffset(std::size_t slot) const {
  std::size_t offset = bytes_.U8(variableTable_ - slot);
  // Jump entry j names the first slot whose offset lies past (j + 1) * 256.
  const std::size_t firstJump = variableTable_ + jumps_;
  for (std::size_t j = 0; j < jumps_; ++j) {
    if (bytes_.U8(firstJump - j) <= slot) offset += 256;
  }
  return offset;
}

bool RowView::IsNull(const ColumnDescription& column) const {
  // A row may count fewer columns than the table; those it lacks read as null, and a YESNO column
  // among them as false.
  if (column.number >= columnCount_) return true;
  // Column 10 is bit 2 of mask byte 1.
  std::uint8_t mask = bytes_.U8(nullMask_ + column.number / 8u);
  return !(mask >> (column.number % 8u) & 1u);
}

// Does not consult the null mask, so callers check IsNull first.
ByteView RowView::Value(const ColumnDescription& column) const {
  if (column.type == ColumnType::kBoolean) return ByteView(nullptr, 0, bytes_.page());
  if (column.IsFixed()) {
    std::size_t begin = countLength_ + column.fixedOffset;
    if (begin + column.length > dataEnd_) {
      bytes_.Damaged("column '" + column.name + "' lies past the end of its row's data");
    }
    return bytes_.Sub(begin, column.length);
  }
  if (column.varIndex >= variableCount_) return ByteView(nullptr, 0, bytes_.page());
  std::size_t begin = VariableOffset(column.varIndex);
  // A column ends where the next slot starts, and the last at the end of data: offsets 20 and 26
  // with data ending at 30 give 20-26 and 26-30.
  std::size_t end =
      column.varIndex + 1u < variableCount_ ? VariableOffset(column.varIndex + 1u) : dataEnd_;
  if (begin > end || end > dataEnd_) {
    bytes_.Damaged("column '" + column.name + "' has impossible bounds " + std::to_string(begin) +
                   "-" + std::to_string(end) + " in its row");
  }
  return bytes_.Range(begin, end);
}

// `values` must run parallel to table.columns. The buffer's old content is replaced, and after a
// throw it may hold a partly built row.
void EncodeRow(const TableDefinition& table, std::span<const StoredValue> values,
               std::vector<std::uint8_t>& row) {
  // A table has at most 255 columns, and so at most as many variable ones.
  constexpr std::size_t kMaxColumns = 256;
  std::uint16_t columnCount = ColumnCount(table);
  // Keeps every index into the fixed-size arrays below in range, the mask's included, as column
  // numbers are below columnCount.
  if (columnCount > kMaxColumns || table.variableColumnSlots > kMaxColumns) {
    throw JetError("a table of " + std::to_string(columnCount) + " columns cannot be written");
  }
  const JetFormat& format = *table.format;
  const std::size_t countLength = format.rowColumnCountLength;
  const std::size_t width = format.rowVariableOffsetLength;
  std::size_t fixedLength = FixedAreaLength(table);
  row.assign(countLength + fixedLength, 0);
  ByteWriter counts(row, 0);
  PutField(counts, 0, countLength, RowOffset(columnCount, countLength));
  std::array<std::uint8_t, kMaxColumns / 8> mask{};
  // Only the first variableColumnSlots entries of `variable` and `offsets` are used.
  std::array<const StoredValue*, kMaxColumns> variable;
  std::fill_n(variable.begin(), table.variableColumnSlots, nullptr);
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDescription& column = table.columns[i];
    const StoredValue& value = values[i];
    if (!value.present) continue;
    mask[column.number / 8u] |= static_cast<std::uint8_t>(1u << (column.number % 8u));
    if (column.type == ColumnType::kBoolean) continue;
    if (column.IsFixed()) {
      // A shorter value leaves the zeros from assign behind it, and a longer one is cut to the
      // column.
      std::size_t length = std::min<std::size_t>(column.length, value.bytes.size());
      std::memcpy(row.data() + countLength + column.fixedOffset, value.bytes.data(), length);
    } else if (column.varIndex < table.variableColumnSlots) {
      variable[column.varIndex] = &value;
    }
  }
  if (table.variableColumnSlots > 0) {
    std::array<std::size_t, kMaxColumns> offsets;
    for (std::size_t slot = 0; slot < table.variableColumnSlots; ++slot) {
      // A null slot gets the same offset as the slot after it, so it decodes as empty.
      offsets[slot] = row.size();
      if (variable[slot])
        row.insert(row.end(), variable[slot]->bytes.begin(), variable[slot]->bytes.end());
    }
    std::size_t end = row.size();
    // The two extra entries are the end of data and the count. With data ending at 20, two-byte
    // offsets, 3 slots and 10 columns, this is 20 + 10 + 2 = 32.
    const std::size_t length =
        end + width * (table.variableColumnSlots + 2u) + (columnCount + 7u) / 8u;
    // Under one-byte offsets this limit also guarantees that the slot count written below fits its
    // byte.
    if (length > MaxEncodedRowLength(table)) throw JetError(RowTooLong(table, length));
    row.resize(end + width * (table.variableColumnSlots + 2u));
    ByteWriter out(row, 0);
    std::size_t at = end;
    PutField(out, at, width, RowOffset(end, width));
    // Writes the last slot first, as VariableOffset expects. In the 32-byte example slots 2, 1 and
    // 0 go to 22, 24 and 26, the count to 28 and the mask to 30.
    for (std::size_t slot = table.variableColumnSlots; slot-- > 0;)
      PutField(out, at += width, width, RowOffset(offsets[slot], width));
    PutField(out, at + width, width, table.variableColumnSlots);
  }
  row.insert(row.end(), mask.begin(), mask.begin() + (columnCount + 7u) / 8u);
  // Rows without a variable section meet the limit only here.
  if (row.size() > MaxEncodedRowLength(table)) throw JetError(RowTooLong(table, row.size()));
}

std::size_t MaxEncodedRowLength(const TableDefinition& table) {
  const JetFormat& format = *table.format;
  // Without variable columns there are no offsets to outgrow one byte, so only the page limits the
  // row.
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

// Must add up the same parts as EncodeRow. Two-byte counts and offsets, 4 fixed bytes, 10 columns
// and 3 variable slots give 2 + 4 + 2 + 10 = 18.
std::size_t MinimumRowLength(const TableDefinition& table) {
  const JetFormat& format = *table.format;
  std::size_t length =
      format.rowColumnCountLength + FixedAreaLength(table) + (ColumnCount(table) + 7u) / 8u;
  if (table.variableColumnSlots > 0) {
    length += format.rowVariableOffsetLength * (table.variableColumnSlots + 2u);
  }
  return length;
}

}  // namespace drelko::jet
