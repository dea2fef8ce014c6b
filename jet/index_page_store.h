// Where an index B-tree keeps its pages: reading and writing them, and taking pages for the index
// from the database and giving them back, which also keeps the index's usage map (the record
// of the pages it owns) right. The B-tree depends on nothing else of the database, so it runs on
// a file through the pager and the page allocator (PagerIndexPages), or on pages in memory in a
// test.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/page_allocator.h"
#include "jet/pager/page_cache.h"
#include "jet/pager/pager.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class IndexPageStore {
 public:
  virtual ~IndexPageStore() = default;

  // The layout of the pages.
  virtual const JetFormat& format() const = 0;

  // The present bytes of `page`. While the page is unchanged the same object may come back;
  // the B-tree trusts what it decoded from a page only while it does.
  virtual PageRef Read(std::uint32_t page) = 0;
  // A copy of the present bytes of `page`, to change and write.
  virtual std::vector<std::uint8_t> Copy(std::uint32_t page) {
    PageRef bytes = Read(page);
    return {bytes->begin(), bytes->end()};
  }
  // Replaces `page` with `bytes`, one whole page.
  virtual void Write(std::uint32_t page, std::vector<std::uint8_t>&& bytes) = 0;
  // The present bytes of `page` to change where they lie, as the page's new bytes: the object
  // Read() gives may stay the same while it changes so, which only its changer may rely on;
  // bytes someone else holds are copied first. Good until the next call to the store.
  virtual std::vector<std::uint8_t>& Modify(std::uint32_t page) = 0;
  // A new page of `index` holding `bytes`; the index's usage map lists it from now on.
  virtual std::uint32_t Allocate(const PhysicalIndex& index, std::vector<std::uint8_t>&& bytes) = 0;
  // Gives `page` of `index` back to the database and leaves it out of the index's usage map.
  virtual void Free(const PhysicalIndex& index, std::uint32_t page) = 0;
};

// The pages of a database file, in the pager's open transaction; new pages come from the page
// allocator, which also keeps the index's usage map.
class PagerIndexPages : public IndexPageStore {
 public:
  PagerIndexPages(Pager& pager, PageAllocator& allocator) : pager_(pager), allocator_(allocator) {}

  const JetFormat& format() const override { return allocator_.format(); }
  PageRef Read(std::uint32_t page) override { return pager_.Page(page); }
  std::vector<std::uint8_t> Copy(std::uint32_t page) override { return pager_.CopyOfPage(page); }
  void Write(std::uint32_t page, std::vector<std::uint8_t>&& bytes) override {
    pager_.Write(page, std::move(bytes));
  }
  std::vector<std::uint8_t>& Modify(std::uint32_t page) override { return pager_.Modify(page); }
  std::uint32_t Allocate(const PhysicalIndex& index, std::vector<std::uint8_t>&& bytes) override {
    std::uint32_t page = allocator_.Allocate(std::move(bytes));
    allocator_.AddToMap(index.usageMap, page);
    return page;
  }
  void Free(const PhysicalIndex& index, std::uint32_t page) override {
    allocator_.RemoveFromMap(index.usageMap, page);
    allocator_.Free(page);
  }

 private:
  Pager& pager_;
  PageAllocator& allocator_;
};

}  // namespace drelko::jet
