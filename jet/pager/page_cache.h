// The unchanged pages of a database read lately, kept in memory up to a bound and given up least
// recently used first, so that a page read again costs no system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace drelko::jet {

// The bytes of one page, shared so that a caller's copy stays valid while the pager changes.
using PageRef = std::shared_ptr<const std::vector<std::uint8_t>>;

class PageCache {
 public:
  PageCache(std::size_t memoryLimit, std::uint32_t pageSize);

  // The cached bytes of `page`, or null.
  PageRef Find(std::uint32_t page);
  // Caches `bytes` as `page`, replacing an older copy; the least recently used pages go when the
  // bound is reached.
  void Insert(std::uint32_t page, PageRef bytes);
  void Erase(std::uint32_t page);
  void Clear();
  std::size_t resident_bytes() const { return lru_.size() * pageSize_; }
  // Pages the cache can hold.
  std::size_t capacity() const { return capacity_; }

 private:
  using Entry = std::pair<std::uint32_t, PageRef>;

  std::size_t capacity_;  // pages
  std::uint32_t pageSize_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<std::uint32_t, std::list<Entry>::iterator> index_;
};

}  // namespace drelko::jet
