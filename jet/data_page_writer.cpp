/*
 * Edits a data page in place, in the caller's vector. The constructor verifies the packed layout
 * once, and the later offset arithmetic relies on it. Add, Delete and Replace each move bytes,
 * then update the slots, and finish by storing the free space again. Row count and offsets are
 * read from the page at every use, so the order of these steps matters.
 */
#include "jet/data_page_writer.h"

#include <cstring>
#include <string>

#include "jet/byte_writer.h"

namespace drelko::jet {
namespace {

// The byte after the page type, 1 on every page Access writes.
constexpr std::uint8_t kPageMark = 1;

std::uint16_t GetU16(const std::vector<std::uint8_t>& page, std::size_t at) {
  return static_cast<std::uint16_t>(page[at] | page[at + 1] << 8);
}

}  // namespace

std::vector<std::uint8_t> DataPageWriter::NewPage(std::uint32_t owner, const JetFormat& format) {
  std::vector<std::uint8_t> page(format.pageSize, 0);
  ByteWriter out(page, 0);
  out.U8(0, static_cast<std::uint8_t>(PageType::kData));
  out.U8(1, kPageMark);
  out.U32(format.dataOwnerOffset, owner);
  // An empty page has no slots yet, so everything after the row table's start is free. The row
  // count is already zero from the fill.
  out.U16(format.dataFreeSpaceOffset,
          static_cast<std::uint16_t>(format.pageSize - format.dataRowTableOffset));
  return page;
}

DataPageWriter::DataPageWriter(std::vector<std::uint8_t>& page, std::uint32_t number,
                               const JetFormat& format)
    : page_(page), number_(number), format_(format) {
  ByteView view(page_.data(), page_.size(), number_);
  if (page_.size() != format_.pageSize ||
      view.U8(0) != static_cast<std::uint8_t>(PageType::kData)) {
    view.Damaged("expected a data page to write into");
  }
  std::uint16_t count = row_count();
  if (count > kMaxRowsPerPage)
    view.Damaged("a data page claims " + std::to_string(count) + " rows");
  std::size_t tableEnd = format_.dataRowTableOffset + 2u * count;
  std::size_t previous = format_.pageSize;
  for (std::uint16_t row = 0; row < count; ++row) {
    std::size_t start = Offset(row) & kRowOffsetMask;
    // Offsets may repeat, since a deleted row is empty, but must not rise or reach into the row
    // table. This keeps the subtractions in End, Row and free_space from going below zero.
    if (start > previous || start < tableEnd) {
      view.Damaged("row " + std::to_string(row) +
                   " does not follow the rows before it, so the page cannot be written");
    }
    previous = start;
  }
}

std::uint16_t DataPageWriter::row_count() const {
  return GetU16(page_, format_.dataRowCountOffset);
}

std::uint16_t DataPageWriter::Offset(std::uint16_t row) const {
  return GetU16(page_, format_.dataRowTableOffset + 2u * row);
}

void DataPageWriter::SetOffset(std::uint16_t row, std::uint16_t value) {
  ByteWriter(page_, number_).U16(format_.dataRowTableOffset + 2u * row, value);
}

std::size_t DataPageWriter::End(std::uint16_t row) const {
  return row == 0 ? format_.pageSize : Offset(row - 1) & kRowOffsetMask;
}

std::size_t DataPageWriter::RowsStart() const {
  std::uint16_t count = row_count();
  // Offsets never rise from slot to slot, so the last slot, even a deleted one, marks the lowest
  // row byte.
  return count == 0 ? format_.pageSize : Offset(count - 1) & kRowOffsetMask;
}

std::size_t DataPageWriter::free_space() const {
  return RowsStart() - (format_.dataRowTableOffset + 2u * row_count());
}

void DataPageWriter::SetFreeSpace() {
  ByteWriter(page_, number_)
      .U16(format_.dataFreeSpaceOffset, static_cast<std::uint16_t>(free_space()));
}

std::uint16_t DataPageWriter::Add(std::span<const std::uint8_t> row) {
  if (!Fits(row.size())) {
    ThrowDamaged(number_, "a row of " + std::to_string(row.size()) + " bytes does not fit");
  }
  std::uint16_t number = row_count();
  // Must be computed before the count is raised, because RowsStart looks at the last slot and the
  // new one is not filled yet. With 100 bytes free, a 40-byte row leaves 58, as its slot takes 2.
  std::size_t start = RowsStart() - row.size();
  std::memcpy(page_.data() + start, row.data(), row.size());
  ByteWriter(page_, number_)
      .U16(format_.dataRowCountOffset, static_cast<std::uint16_t>(number + 1));
  SetOffset(number, static_cast<std::uint16_t>(start));
  SetFreeSpace();
  return number;
}

// Treats the rows after `row` as one block, from the start of the row area up to the start of
// `row`. It reads that start from the slot, so callers change the slot of `row` afterwards. A
// negative delta must not exceed the free space.
void DataPageWriter::ShiftRowsAfter(std::uint16_t row, std::ptrdiff_t delta) {
  if (delta == 0) return;
  std::size_t from = RowsStart();
  std::size_t length = (Offset(row) & kRowOffsetMask) - from;
  // The old and new places can overlap, which memmove allows. For the last row the length is zero.
  std::memmove(page_.data() + from + delta, page_.data() + from, length);
  for (std::uint16_t later = row + 1; later < row_count(); ++later) {
    std::uint16_t raw = Offset(later);
    auto moved = static_cast<std::uint16_t>((raw & kRowOffsetMask) + delta);
    // Only the offset part changes; the flags of each later row are kept.
    SetOffset(later, static_cast<std::uint16_t>((raw & ~kRowOffsetMask) | moved));
  }
}

void DataPageWriter::Delete(std::uint16_t row) {
  if (row >= row_count() || IsDeleted(row)) {
    ThrowDamaged(number_, "row " + std::to_string(row) + " is not there to delete");
  }
  std::size_t end = End(row);
  // With rows at 4000, 3900 and 3850, deleting row 1 moves row 2 up by 100 to 3950. Slot 1 then
  // holds 4000 with both flags: an empty row that still gives row 2 its end.
  ShiftRowsAfter(row, static_cast<std::ptrdiff_t>(end - (Offset(row) & kRowOffsetMask)));
  SetOffset(row, static_cast<std::uint16_t>(end | kRowDeletedFlag | kRowPointerFlag));
  SetFreeSpace();
}

bool DataPageWriter::Replace(std::uint16_t row, std::span<const std::uint8_t> bytes) {
  if (row >= row_count() || IsDeleted(row)) {
    ThrowDamaged(number_, "row " + std::to_string(row) + " is not there to replace");
  }
  std::size_t end = End(row);
  std::size_t old = end - (Offset(row) & kRowOffsetMask);
  // The slot exists already, so just the growth has to fit: 40 bytes replaced by 55 need 15 free.
  // The first comparison keeps the unsigned subtraction from wrapping. Nothing has moved yet, so
  // false leaves the page as it was.
  if (bytes.size() > MaxRowLength(format_) ||
      (bytes.size() > old && bytes.size() - old > free_space())) {
    return false;
  }
  // The end of the row stays fixed and its start moves. Going from 40 to 55 bytes gives -15, which
  // pushes the later rows down.
  ShiftRowsAfter(row, static_cast<std::ptrdiff_t>(old) - static_cast<std::ptrdiff_t>(bytes.size()));
  std::size_t start = end - bytes.size();
  // `bytes` must not point into this page, whose later rows have just been moved.
  std::memcpy(page_.data() + start, bytes.data(), bytes.size());
  // Keeps the flags, so a moved row or a pointer remains one after its bytes change.
  SetOffset(row, static_cast<std::uint16_t>((Offset(row) & ~kRowOffsetMask) | start));
  SetFreeSpace();
  return true;
}

ByteView DataPageWriter::Row(std::uint16_t row) const {
  std::size_t start = Offset(row) & kRowOffsetMask;
  return ByteView(page_.data() + start, End(row) - start, number_);
}

bool DataPageWriter::IsDeleted(std::uint16_t row) const {
  // Both flags are required; one alone marks a moved row or a pointer, which still occupies the
  // page and makes Empty return false.
  return (Offset(row) & (kRowDeletedFlag | kRowPointerFlag)) == (kRowDeletedFlag | kRowPointerFlag);
}

bool DataPageWriter::Empty() const {
  for (std::uint16_t row = 0; row < row_count(); ++row) {
    if (!IsDeleted(row)) return false;
  }
  return true;
}

}  // namespace drelko::jet
