// Where an index B-tree keeps its pages: reading and writing them, and taking pages for the index
// from the database and giving them back, which also keeps the index's usage map (the record
// of the pages it owns) right. The B-tree depends on nothing else of the database, so it runs on
// a file through the pager and the page allocator, or on pages in memory in a test.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/page_cache.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class IndexPageStore {
 public:
  virtual ~IndexPageStore() = default;

  // The present bytes of `page`. The same object comes back as long as the page is unchanged,
  // which lets the B-tree trust what it decoded from it before.
  virtual PageRef Read(std::uint32_t page) = 0;
  // Replaces `page` with `bytes`, one whole page.
  virtual void Write(std::uint32_t page, std::vector<std::uint8_t>&& bytes) = 0;
  // A new page of `index` holding `bytes`; the index's usage map lists it from now on.
  virtual std::uint32_t Allocate(const PhysicalIndex& index, std::vector<std::uint8_t>&& bytes) = 0;
  // Gives `page` of `index` back to the database and leaves it out of the index's usage map.
  virtual void Free(const PhysicalIndex& index, std::uint32_t page) = 0;
};

}  // namespace drelko::jet
