/*
 * Gives read access to the rows of a data page. DecodeFrom checks the page type and that the row
 * table fits; the bounds of a row are checked when Row is called. State reads just the flags and
 * does not compare the number with the row count, so callers must stay below row_count().
 */
#include "jet/data_page.h"

namespace drelko::jet {

DataPage DataPage::DecodeFrom(ByteView page, const JetFormat& format) {
  if (page.U8(0) != static_cast<std::uint8_t>(PageType::kData)) {
    page.Damaged("expected a data page, found page type " + std::to_string(page.U8(0)));
  }
  std::uint16_t count = page.U16(format.dataRowCountOffset);
  if (count > kMaxRowsPerPage || format.dataRowTableOffset + 2u * count > page.size()) {
    page.Damaged("the row table of " + std::to_string(count) + " rows does not fit the page");
  }
  return DataPage(page, format, count);
}

DataPage::RowState DataPage::State(std::uint16_t row) const {
  std::uint16_t raw = RawOffset(row);
  bool deleted = raw & kRowDeletedFlag;
  bool pointer = raw & kRowPointerFlag;
  // Tested first, because each flag alone has a different meaning.
  if (deleted && pointer) return RowState::kDeleted;
  if (pointer) return RowState::kPointer;
  if (deleted) return RowState::kMoved;
  return RowState::kLive;
}

ByteView DataPage::Row(std::uint16_t row) const {
  if (row >= rowCount_) {
    bytes_.Damaged("row " + std::to_string(row) + " does not exist (the page has " +
                   std::to_string(rowCount_) + " rows)");
  }
  std::size_t start = RawOffset(row) & kRowOffsetMask;
  // Rows are packed downwards from the page end, so a row stops where the one before it starts.
  // With offsets 4000 and 3900, row 1 is bytes 3900 to 4000. Equal bounds are accepted and give an
  // empty row.
  std::size_t end = row == 0 ? bytes_.size() : RawOffset(row - 1) & kRowOffsetMask;
  if (start < row_table_end() || start > end || end > bytes_.size()) {
    bytes_.Damaged("row " + std::to_string(row) + " has impossible bounds " +
                   std::to_string(start) + "-" + std::to_string(end));
  }
  return bytes_.Range(start, end);
}

RowLocation DataPage::PointerTarget(std::uint16_t row) const {
  ByteView bytes = Row(row);
  // Extra bytes are tolerated; the first four are the pointer.
  if (bytes.size() < 4) bytes.Damaged("row pointer " + std::to_string(row) + " is too short");
  return RowLocation::FromPointer(bytes.U32(0));
}

}  // namespace drelko::jet
