#include "jet/usage_map.h"

#include <algorithm>

#include "jet/data_page.h"
#include "jet/pager/pager.h"

namespace drelko::jet {
namespace {

constexpr std::size_t kInlineHeaderLength = 5;   // type, first page
constexpr std::size_t kMapPageHeaderLength = 4;  // type 0x05, 1, two unused bytes

}  // namespace

UsageMap UsageMap::DecodeFrom(Pager& pager, RowLocation record) {
  UsageMap map;
  map.record_ = record;
  PageRef ref = pager.Page(record.page);
  DataPage page = DataPage::DecodeFrom(ByteView(ref->data(), ref->size(), record.page));
  ByteView row = page.Row(record.row);
  std::uint8_t kind = row.U8(0);
  std::uint32_t pageCount = pager.page_count();
  if (kind == static_cast<std::uint8_t>(Kind::kInline)) {
    map.kind_ = Kind::kInline;
    ByteView bits = row.From(kInlineHeaderLength);
    map.firstPage_ = row.U32(1);
    map.AddBits(bits.data(), bits.size(), map.firstPage_, pageCount);
    map.endPage_ = map.firstPage_ + 8ull * bits.size();
    return map;
  }
  if (kind != static_cast<std::uint8_t>(Kind::kReference)) {
    row.Damaged("usage map at row " + std::to_string(record.row) + " has unknown type " +
                std::to_string(kind));
  }
  map.kind_ = Kind::kReference;
  const std::uint64_t pagesPerMapPage = 8ull * (pager.page_size() - kMapPageHeaderLength);
  for (std::size_t at = 1; at + 4 <= row.size(); at += 4) {
    std::uint32_t mapPage = row.U32(at);
    map.mapPages_.push_back(mapPage);
    std::uint64_t first = pagesPerMapPage * (map.mapPages_.size() - 1);
    map.endPage_ = first + pagesPerMapPage;
    if (mapPage == 0) continue;
    PageRef bitsRef = pager.Page(mapPage);
    ByteView bits(bitsRef->data(), bitsRef->size(), mapPage);
    if (bits.U8(0) != static_cast<std::uint8_t>(PageType::kUsageMap)) {
      bits.Damaged("expected a usage map page, found page type " + std::to_string(bits.U8(0)));
    }
    if (first >= pageCount) continue;
    ByteView body = bits.From(kMapPageHeaderLength);
    map.AddBits(body.data(), body.size(), static_cast<std::uint32_t>(first), pageCount);
  }
  std::sort(map.pages_.begin(), map.pages_.end());
  map.pages_.erase(std::unique(map.pages_.begin(), map.pages_.end()), map.pages_.end());
  return map;
}

void UsageMap::AddBits(const std::uint8_t* bits, std::size_t count, std::uint32_t first,
                       std::uint32_t pageCount) {
  for (std::size_t byte = 0; byte < count; ++byte) {
    if (bits[byte] == 0) continue;
    for (int bit = 0; bit < 8; ++bit) {
      if (!(bits[byte] >> bit & 1)) continue;
      std::uint64_t page = first + 8ull * byte + static_cast<unsigned>(bit);
      if (page < pageCount) {
        pages_.push_back(static_cast<std::uint32_t>(page));
      } else {
        ++beyondFile_;
      }
    }
  }
}

bool UsageMap::Contains(std::uint32_t page) const {
  return std::binary_search(pages_.begin(), pages_.end(), page);
}

}  // namespace drelko::jet
