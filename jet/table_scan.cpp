#include "jet/table_scan.h"

#include "jet/usage_map.h"

namespace drelko::jet {

TableScan::TableScan(Pager& pager, const TableDefinition& table)
    : pager_(pager), table_(table), pages_(UsageMap::DecodeFrom(pager, table.ownedPages).pages()) {}

bool TableScan::OpenNextPage() {
  while (nextPage_ < pages_.size()) {
    std::uint32_t number = pages_[nextPage_++];
    PageRef bytes = pager_.Page(number);
    ByteView view(bytes->data(), bytes->size(), number);
    if (view.U8(0) != static_cast<std::uint8_t>(PageType::kData) ||
        view.U32(kDataOwnerOffset) != table_.firstPage) {
      continue;
    }
    pageBytes_ = std::move(bytes);
    page_.emplace(DataPage::DecodeFrom(view));
    rowIndex_ = -1;
    return true;
  }
  page_.reset();
  return false;
}

bool TableScan::Next() {
  for (;;) {
    if (!page_ || rowIndex_ + 1 >= page_->row_count()) {
      if (!OpenNextPage())
        return false;
      continue;
    }
    ++rowIndex_;
    auto row = static_cast<std::uint16_t>(rowIndex_);
    DataPage::RowState state = page_->State(row);
    if (state == DataPage::RowState::kDeleted || state == DataPage::RowState::kPointer)
      continue;
    moved_ = state == DataPage::RowState::kMoved;
    row_ = RowView::DecodeFrom(page_->Row(row), table_);
    return true;
  }
}

}  // namespace drelko::jet
