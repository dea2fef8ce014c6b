// A data page: the rows of one table, or long values (owner "LVAL"), stored from the end of the
// page towards its start, with a table of row offsets after the header. Decoding checks that the
// row table and every row it hands out lie inside the page.
#pragma once

#include <cstdint>

#include "jet/byte_view.h"
#include "jet/jet_format.h"
#include "jet/row_location.h"

namespace drelko::jet {

class DataPage {
 public:
  // What a row-table entry says of its row.
  enum class RowState {
    kLive,     // an ordinary row
    kMoved,    // a row whose home is a pointer elsewhere (flag 0x8000 alone)
    kPointer,  // a 4-byte pointer to the moved row (flag 0x4000 alone)
    kDeleted,  // both flags
  };

  // `page` must be a data page of `format`; throws JetError naming it when its header is
  // impossible.
  static DataPage DecodeFrom(ByteView page, const JetFormat& format);

  std::uint32_t number() const { return bytes_.page(); }
  // The page of the table definition that owns the page, or kLongValueOwner.
  std::uint32_t owner() const { return bytes_.U32(format_->dataOwnerOffset); }
  std::uint16_t free_space() const { return bytes_.U16(format_->dataFreeSpaceOffset); }
  std::uint16_t row_count() const { return rowCount_; }
  // The end of the row table, where free space begins.
  std::size_t row_table_end() const { return format_->dataRowTableOffset + 2u * rowCount_; }

  std::uint16_t RawOffset(std::uint16_t row) const {
    return bytes_.U16(format_->dataRowTableOffset + 2u * row);
  }
  RowState State(std::uint16_t row) const;
  // The bytes of row `row`: from its offset to the start of the row before it (or the page end).
  ByteView Row(std::uint16_t row) const;
  // Where the moved row of a kPointer row lies.
  RowLocation PointerTarget(std::uint16_t row) const;

  const ByteView& bytes() const { return bytes_; }

 private:
  DataPage(ByteView bytes, const JetFormat& format, std::uint16_t rowCount)
      : bytes_(bytes), format_(&format), rowCount_(rowCount) {}

  ByteView bytes_;
  const JetFormat* format_;
  std::uint16_t rowCount_;
};

}  // namespace drelko::jet
