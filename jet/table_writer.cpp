#include "jet/table_writer.h"

#include <random>

#include "jet/byte_writer.h"
#include "jet/data_page.h"
#include "jet/data_page_writer.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

constexpr std::size_t kGuidLength = 16;

// Reads up to four bytes, lowest first: 05 01 00 00 gives 261. The cast through a signed 32-bit
// type keeps the sign, so FF FF FF FF gives -1 and not 4294967295.
std::int64_t StoredLong(const StoredValue& value) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < 4 && i < value.bytes.size(); ++i) bits |= value.bytes[i] << 8 * i;
  return static_cast<std::int32_t>(bits);
}

// Makes `bytes` a version 4 (random) GUID, for a replication ID column left empty.
void MakeNewGuid(std::vector<std::uint8_t>& bytes) {
  static std::random_device device;
  bytes.resize(kGuidLength);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(device());
  bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
}

}  // namespace

TableWriter::TableWriter(Pager& pager, PageAllocator& allocator, IndexMaintenance& indexes,
                         TableDefinition& table, std::string name)
    : pager_(pager),
      allocator_(allocator),
      format_(allocator.format()),
      indexes_(indexes),
      table_(table),
      name_(std::move(name)),
      layout_(table),
      minimumRowLength_(layout_.minimum_length()),
      variableColumns_(VariableColumnsOf(table)),
      encoders_(table.columns.begin(), table.columns.end()),
      pages_(pager, allocator, table.ownedPages, table.freePages, table.firstPage,
             minimumRowLength_ + 2) {
  // The reader decodes Jet 3 text in the database's code page: a column naming another one would
  // read back otherwise than it was written, so no row is added to its table.
  for (const ColumnDescription& column : table_.columns) {
    if (column.textInCodePage && IsTextType(column.type) && column.codePage != format_.codePage) {
      foreignCodePage_ = "column " + name_ + "." + column.name + " names code page " +
                         std::to_string(column.codePage) + " while the database's text is in " +
                         std::to_string(format_.codePage) + "; such a column is not written";
      break;
    }
  }
  for (const PhysicalIndex& index : table_.physicalIndexes) {
    for (const IndexColumn& part : index.columns) {
      const ColumnDescription* column = table_.ColumnByNumber(part.columnNumber);
      if (column && IsLongValueType(column->type)) longValuesIndexed_ = true;
    }
  }
}

// The columns RowLength counts.
std::vector<TableWriter::VariableColumn> TableWriter::VariableColumnsOf(
    const TableDefinition& table) {
  std::vector<VariableColumn> columns;
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDescription& column = table.columns[i];
    if (column.IsFixed() || column.type == ColumnType::kBoolean) continue;
    columns.push_back({i, IsLongValueType(column.type)});
  }
  return columns;
}

void TableWriter::StoreValues(std::span<const FieldValue> values) {
  if (!foreignCodePage_.empty()) throw JetError(foreignCodePage_);
  if (values.size() != table_.columns.size()) {
    throw JetError("a row of " + name_ + " needs " + std::to_string(table_.columns.size()) +
                   " values, not " + std::to_string(values.size()));
  }
  stored_.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const ColumnDescription& column = table_.columns[i];
    if (column.IsAutoNumber()) {
      StoreAutoNumber(column, values[i], stored_[i]);
    } else {
      encoders_[i].Store(name_, values[i], stored_[i]);
    }
  }
}

void TableWriter::StoreAutoNumber(const ColumnDescription& column, const FieldValue& value,
                                  StoredValue& stored) {
  bool empty = std::holds_alternative<std::monostate>(value);
  if (empty && (column.flags & ColumnDescription::kAutoNumber) &&
      column.type == ColumnType::kLong) {
    std::int64_t next = std::int64_t{table_.nextAutoNumber} + 1;
    StoreValue(name_, column, FieldValue(next), stored);
  } else if (empty && (column.flags & ColumnDescription::kAutoGuid)) {
    stored.present = true;
    MakeNewGuid(stored.bytes);
  } else {
    StoreValue(name_, column, value, stored);
  }
  if ((column.flags & ColumnDescription::kAutoNumber) && stored.present) {
    std::int64_t number = StoredLong(stored);
    if (number > static_cast<std::int64_t>(table_.nextAutoNumber)) {
      table_.nextAutoNumber = static_cast<std::uint32_t>(number);
    }
  }
}

LongValueWriter& TableWriter::LongValues(const ColumnDescription& column) {
  auto found = longValues_.find(column.number);
  if (found != longValues_.end()) return found->second;
  for (const LongValueMaps& maps : table_.longValueMaps) {
    if (maps.columnNumber == column.number) {
      // One writer is made for each column at its first use and kept. References to the elements
      // of a std::map stay valid when others are added, so the one returned here does too.
      return longValues_.try_emplace(column.number, pager_, allocator_, maps).first->second;
    }
  }
  throw JetError("column " + name_ + "." + column.name + " has no pages for long values");
}

// The length of the row of `stored`, its long values as the fields LongValueWriter makes of them
// (kept inline where `inlineLongValues` and their size allow).
std::size_t TableWriter::RowLength(bool inlineLongValues) const {
  std::size_t length = minimumRowLength_;
  for (const VariableColumn& column : variableColumns_) {
    const StoredValue& value = stored_[column.index];
    if (!value.present) continue;
    const std::size_t bytes = value.Bytes().size();
    length +=
        column.isLong ? LongValueWriter::FieldLength(bytes, inlineLongValues, format_) : bytes;
  }
  return length;
}

RowLocation TableWriter::Insert(std::span<const FieldValue> values) {
  Prepare(values);
  return WritePrepared();
}

// Long values leave the row for their pages when the row would be too long with them inline
// (a Jet 3 row of variable columns stays within 256 bytes); a row too long even then is refused.
void TableWriter::Prepare(std::span<const FieldValue> values) {
  // A value given to an autonumber column raises the next number as it is stored.
  const std::uint32_t nextAutoNumber = table_.nextAutoNumber;
  try {
    StoreValues(values);
    const std::size_t limit = MaxEncodedRowLength(table_);
    const bool inlineLongValues = RowLength(true) <= limit;
    if (!inlineLongValues && RowLength(false) > limit) {
      throw JetError("table " + name_ + ": " + RowTooLong(table_, RowLength(false)));
    }
    pagedColumns_.clear();
    for (std::size_t i = 0; i < stored_.size(); ++i) {
      const ColumnDescription& column = table_.columns[i];
      if (!IsLongValueType(column.type) || !stored_[i].present) continue;
      LongValues(column);  // a column without pages for long values is refused here
      std::vector<std::uint8_t>& bytes = stored_[i].bytes;
      if (LongValueWriter::MakeInline(bytes, inlineLongValues, format_)) continue;
      if (pagedValues_.size() <= pagedColumns_.size()) pagedValues_.emplace_back();
      std::vector<std::uint8_t>& waiting = pagedValues_[pagedColumns_.size()];
      waiting.swap(bytes);
      bytes = LongValueWriter::PagedField(waiting.size(), format_);
      pagedColumns_.push_back(i);
    }
    // A key of a long value on pages is read from its pages, which a placeholder does not name.
    preparedChecked_ = pagedColumns_.empty() || !longValuesIndexed_;
    prepared_ = preparedChecked_ ? EncodeChecked() : EncodeRow(layout_, stored_, row_);
  } catch (...) {
    table_.nextAutoNumber = nextAutoNumber;
    throw;
  }
}

RowLocation TableWriter::WritePrepared() {
  if (!pagedColumns_.empty()) {
    for (std::size_t k = 0; k < pagedColumns_.size(); ++k) {
      const std::size_t i = pagedColumns_[k];
      stored_[i].bytes = LongValues(table_.columns[i]).StoreOnPages(pagedValues_[k]);
    }
    pagedColumns_.clear();
    // The true fields are as long as the placeholders: the row keeps its length and layout.
    prepared_ = preparedChecked_ ? EncodeRow(layout_, stored_, row_) : EncodeChecked();
  }
  RowLocation home = pages_.Reserve(row_.size());
  pages_.Add(home, row_);
  indexes_.Insert(table_, home, prepared_);
  ++table_.rowCount;
  CountsChanged();
  return home;
}

RowView TableWriter::EncodeChecked() {
  RowView view = EncodeRow(layout_, stored_, row_);
  indexes_.CheckInsert(table_, view);
  return view;
}

void TableWriter::Check(std::span<const FieldValue> values) {
  // A value given to an autonumber column raises the next number as it is stored.
  const std::uint32_t nextAutoNumber = table_.nextAutoNumber;
  StoreValues(values);
  table_.nextAutoNumber = nextAutoNumber;
  for (std::size_t i = 0; i < stored_.size(); ++i) {
    // Making the field of a long value can write pages, which a check must not do.
    if (IsLongValueType(table_.columns[i].type) && stored_[i].present) {
      throw JetError("a row of " + name_ +
                     " with a long value cannot be checked before it is "
                     "written");
    }
  }
  EncodeChecked();
}

void TableWriter::Delete(RowLocation home) {
  PageRef bytes = pager_.Page(home.page);
  DataPage page = DataPage::DecodeFrom(ByteView(bytes->data(), bytes->size(), home.page), format_);
  if (page.owner() != table_.firstPage || home.row >= page.row_count()) {
    throw JetError("table " + name_ + " has no row at " + home.ToString());
  }
  DataPage::RowState state = page.State(home.row);
  if (state == DataPage::RowState::kLive) {
    // Index entries and long values are found from the row's bytes, so they go before the row is
    // deleted.
    RemoveContents(home, home);
    pages_.Delete(home);
  } else if (state == DataPage::RowState::kPointer) {
    // The contents are read where the row lies now, but the index entries name the pointer's
    // location. Both slots are then deleted.
    RowLocation moved = page.PointerTarget(home.row);
    RemoveContents(moved, home);
    pages_.Delete(moved);
    pages_.Delete(home);
  } else {
    // A deleted slot ends here, and so does a moved row named by its present place instead of its
    // home.
    throw JetError("table " + name_ + " has no row at " + home.ToString());
  }
  // A stored count that is already 0 stays there; one less would wrap to 4294967295.
  if (table_.rowCount > 0) --table_.rowCount;
  CountsChanged();
}

void TableWriter::RemoveContents(RowLocation at, RowLocation home) {
  PageRef bytes = pager_.Page(at.page);
  DataPage page = DataPage::DecodeFrom(ByteView(bytes->data(), bytes->size(), at.page), format_);
  RowView view = RowView::DecodeFrom(page.Row(at.row), table_);
  indexes_.Remove(table_, home, view);
  for (const ColumnDescription& column : table_.columns) {
    if (IsLongValueType(column.type) && !view.IsNull(column)) {
      LongValues(column).Remove(view.Value(column));
    }
  }
}

void TableWriter::DeleteAll() {
  // The indexes go first: one in an order without rules learns from its entries and their rows.
  indexes_.Clear(table_);
  pages_.Clear();
  for (const ColumnDescription& column : table_.columns) {
    if (IsLongValueType(column.type)) LongValues(column).RemoveAll();
  }
  // The last autonumber is kept, so numbering goes on from it in the emptied table.
  table_.rowCount = 0;
  CountsChanged();
}

void TableWriter::CountsChanged() {
  countsWritten_ = false;
  if (!deferCounts_) WriteCounts();
}

void TableWriter::WriteCounts() {
  if (countsWritten_) return;
  countsWritten_ = true;
  // The edit is made on a copy of the whole page, so the fields not set here keep their bytes.
  std::vector<std::uint8_t> bytes(*pager_.Page(table_.firstPage));
  ByteWriter out(bytes, table_.firstPage);
  out.U32(format_.tableRowCountOffset, table_.rowCount);
  out.U32(format_.tableAutoNumberOffset, table_.nextAutoNumber);
  for (std::size_t i = 0; i < table_.physicalIndexes.size(); ++i) {
    // The statistics lie one after another: with records of 12 bytes, those of the third index (i
    // = 2) begin 24 bytes after the first. Its row count statistic is left as it is.
    out.U32(format_.indexStatisticsOffset + format_.indexStatisticsLength * i + kDistinctKeysOffset,
            table_.physicalIndexes[i].distinctKeyStatistic);
  }
  pager_.Write(table_.firstPage, std::move(bytes));
}

}  // namespace drelko::jet
