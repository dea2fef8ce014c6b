/*
 * Walks the rows of one table, page by page. The constructor takes the page list from the usage
 * map; NextLocation steps through the slots of the open page and has OpenNextPage find another
 * once they run out, while row() decodes the current row on demand. A moved row's home comes from
 * a second pass over the same pages, made by the first home() call that needs it and kept for the
 * scan.
 */
#include "jet/table_scan.h"

#include "jet/usage_map.h"

namespace drelko::jet {

namespace {

// The pages a table owns; a page past the end of the file means the file lost pages.
std::vector<std::uint32_t> OwnedPages(Pager& pager, const TableDefinition& table) {
  UsageMap map = UsageMap::DecodeFrom(pager, table.ownedPages, *table.format);
  if (map.beyond_file() > 0) {
    ThrowDamaged(table.ownedPages.page, "the usage map of the table at page " +
                                            std::to_string(table.firstPage) + " lists " +
                                            std::to_string(map.beyond_file()) +
                                            " pages past the end of the file");
  }
  return map.pages();
}

}  // namespace

TableScan::TableScan(Pager& pager, const TableDefinition& table)
    : pager_(pager), table_(table), pages_(OwnedPages(pager, table)) {}

bool TableScan::OpenNextPage() {
  while (nextPage_ < pages_.size()) {
    std::uint32_t number = pages_[nextPage_++];
    PageRef bytes = pager_.Page(number);
    ByteView view(bytes->data(), bytes->size(), number);
    if (view.U8(0) != static_cast<std::uint8_t>(PageType::kData) ||
        view.U32(table_.format->dataOwnerOffset) != table_.firstPage) {
      continue;
    }
    // The view points into this buffer, so the scan holds the reference while the page's rows are
    // read.
    pageBytes_ = std::move(bytes);
    page_.emplace(DataPage::DecodeFrom(view, *table_.format));
    // NextLocation increments before reading, so -1 makes slot 0 the first one; a page with no
    // rows fails its range check at once.
    rowIndex_ = -1;
    return true;
  }
  // With no page open, a further call comes back here and returns false again. location()
  // dereferences page_, so it must not be called after the end.
  page_.reset();
  return false;
}

bool TableScan::Next() {
  if (!NextLocation()) return false;
  row();
  return true;
}

bool TableScan::NextLocation() {
  for (;;) {
    if (!page_ || rowIndex_ + 1 >= page_->row_count()) {
      if (!OpenNextPage()) return false;
      continue;
    }
    ++rowIndex_;
    auto row = static_cast<std::uint16_t>(rowIndex_);
    DataPage::RowState state = page_->State(row);
    // A pointer's target turns up as kMoved on its own page, so returning the pointer as well
    // would yield that row twice.
    if (state == DataPage::RowState::kDeleted || state == DataPage::RowState::kPointer) continue;
    moved_ = state == DataPage::RowState::kMoved;
    rowBytes_ = page_->Row(row);
    // Without this, row() would hand back the layout of the row before.
    laidOut_ = false;
    return true;
  }
}

RowLocation TableScan::home() {
  if (!moved_) return location();
  if (!homes_) homes_ = MovedRowHomes(pager_, table_, pages_);
  auto found = homes_->find(location());
  if (found == homes_->end()) {
    ThrowDamaged(location().page,
                 "the moved row " + std::to_string(location().row) + " has no row pointer");
  }
  return found->second;
}

std::map<RowLocation, RowLocation> MovedRowHomes(Pager& pager, const TableDefinition& table,
                                                 const std::vector<std::uint32_t>& pages) {
  std::map<RowLocation, RowLocation> homes;
  for (std::uint32_t number : pages) {
    PageRef bytes = pager.Page(number);
    ByteView view(bytes->data(), bytes->size(), number);
    if (view.U8(0) != static_cast<std::uint8_t>(PageType::kData) ||
        view.U32(table.format->dataOwnerOffset) != table.firstPage) {
      continue;
    }
    DataPage page = DataPage::DecodeFrom(view, *table.format);
    for (std::uint16_t row = 0; row < page.row_count(); ++row) {
      if (page.State(row) != DataPage::RowState::kPointer) continue;
      RowLocation target = page.PointerTarget(row);
      // Keyed by target: a pointer in row 3 of page 40 to row 1 of page 52 is stored as (52, 1) ->
      // (40, 3). emplace refuses a key already there, which reveals a second pointer to the same
      // row.
      if (!homes.emplace(target, RowLocation{number, static_cast<std::uint8_t>(row)}).second) {
        view.Damaged("two row pointers reach " + target.ToString());
      }
    }
  }
  return homes;
}

}  // namespace drelko::jet
