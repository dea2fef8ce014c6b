/*
 * Keeps pages in a list ordered by use, with an index of iterators into it for lookup by number.
 * Find and Insert move a page to the front, and a full cache drops the one at the back. List and
 * index must change together.
 */
#include "jet/pager/page_cache.h"

namespace drelko::jet {

PageCache::PageCache(std::size_t memoryLimit, std::uint32_t pageSize)
    : capacity_(memoryLimit / pageSize), pageSize_(pageSize) {}

PageRef PageCache::Find(std::uint32_t page) {
  auto found = index_.find(page);
  if (found == index_.end())
    return nullptr;
  // Splicing relinks the node without copying it, so the iterator in the index stays valid.
  lru_.splice(lru_.begin(), lru_, found->second);
  return found->second->second;
}

void PageCache::Insert(std::uint32_t page, PageRef bytes) {
  if (capacity_ == 0)
    return;
  auto found = index_.find(page);
  if (found != index_.end()) {
    found->second->second = std::move(bytes);
    lru_.splice(lru_.begin(), lru_, found->second);
    return;
  }
  if (lru_.size() == capacity_) {
    index_.erase(lru_.back().first);
    lru_.pop_back();
  }
  lru_.emplace_front(page, std::move(bytes));
  index_.emplace(page, lru_.begin());
}

void PageCache::Erase(std::uint32_t page) {
  auto found = index_.find(page);
  if (found == index_.end())
    return;
  lru_.erase(found->second);
  index_.erase(found);
}

void PageCache::Clear() {
  lru_.clear();
  index_.clear();
}

}  // namespace drelko::jet
