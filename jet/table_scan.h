// Reads a table's rows in the order their bytes lie in the file: through the pages that the
// table's owned-pages usage map lists, ascending, and each page's rows in row-table order.
// Deleted rows and row pointers are passed over; a moved row is read where it lies now (its
// pointer, elsewhere, is its home). Pages of the map that are not this table's data pages are
// passed over too; the integrity check reports them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "jet/data_page.h"
#include "jet/pager/pager.h"
#include "jet/row.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class TableScan {
 public:
  // Reads the table's usage map. Throws JetError naming the page on damage.
  TableScan(Pager& pager, const TableDefinition& table);

  // Moves to the next row and lays it out; false when there is none. Throws JetError naming the
  // page when the row is damaged.
  bool Next();
  // Moves to the next row without laying it out, for a caller that only counts rows or wants
  // where they lie; row() lays it out when it is asked for.
  bool NextLocation();

  const RowView& row() const {
    if (!laidOut_) {
      row_ = RowView::DecodeFrom(rowBytes_, table_);
      laidOut_ = true;
    }
    return row_;
  }
  RowLocation location() const { return {page_->number(), static_cast<std::uint8_t>(rowIndex_)}; }
  // True when the row is a moved one (its home is a pointer on another row slot).
  bool moved() const { return moved_; }
  // The location that index entries name for the row: its home. For a moved row that is where
  // its pointer lies, found once per scan; throws JetError when no pointer reaches the row.
  RowLocation home();
  const std::vector<std::uint32_t>& pages() const { return pages_; }

 private:
  bool OpenNextPage();

  Pager& pager_;
  const TableDefinition& table_;
  std::vector<std::uint32_t> pages_;
  std::size_t nextPage_ = 0;
  PageRef pageBytes_;
  std::optional<DataPage> page_;
  int rowIndex_ = -1;
  bool moved_ = false;
  ByteView rowBytes_;
  mutable bool laidOut_ = false;
  mutable RowView row_;
  std::optional<std::map<RowLocation, RowLocation>> homes_;
};

// The homes of a table's moved rows: for each row pointer among the pages of `pages`, where it
// points (the moved row) and where it lies (the row's home, which index entries name). Throws
// JetError when two pointers reach the same row.
std::map<RowLocation, RowLocation> MovedRowHomes(Pager& pager, const TableDefinition& table,
                                                 const std::vector<std::uint32_t>& pages);

}  // namespace drelko::jet
