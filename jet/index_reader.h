// Reads one physical index of a table: its leaf entries in key order (descending from the root
// through each node's first entry to the first leaf, then along the leaves' next-page links,
// which also reach a tail page the nodes do not name yet), and a search for the rows of a key.
// Every page is checked to be an index page of this table; a chain that loops or a tree deeper
// than the format allows is reported as damage naming the page.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "jet/index_page.h"
#include "jet/pager/pager.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class IndexReader {
 public:
  IndexReader(Pager& pager, const TableDefinition& table, const PhysicalIndex& index)
      : pager_(pager), table_(table), index_(index) {}

  // Calls `visit` for every leaf entry, in order, with the page it lies on.
  void ForEach(const std::function<void(const IndexEntry&, const IndexPage&)>& visit);
  // The rows whose key is `key`, in index order.
  std::vector<RowLocation> Find(const std::vector<std::uint8_t>& key);

  IndexPage Load(std::uint32_t page) const;

 private:
  // The leaf where entries of keys not below `key` begin (the first leaf for an empty key).
  std::uint32_t DescendTo(const std::vector<std::uint8_t>* key);

  Pager& pager_;
  const TableDefinition& table_;
  const PhysicalIndex& index_;
};

// An index tree is never deeper than this: each level multiplies the entries by at least two,
// and a database has fewer than 2^24 pages of 256 rows.
inline constexpr int kMaxIndexDepth = 40;

}  // namespace drelko::jet
