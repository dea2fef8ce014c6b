// Test support for the index writer: a page store in memory, and a check of a whole index tree
// that reads the pages on its own (through IndexPage) and knows the rules Access's trees keep.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "jet/index_page.h"
#include "jet/index_page_store.h"

namespace drelko::testing {

// Pages in memory, of Jet 4 unless `layout` names another format. New pages are numbered after
// every page the store has held, or taken from `reserved` in order while it lasts.
class MemoryIndexStore : public jet::IndexPageStore {
 public:
  const jet::JetFormat& format() const override { return *layout; }
  jet::PageRef Read(std::uint32_t page) override;
  void Write(std::uint32_t page, std::vector<std::uint8_t>&& bytes) override;
  // In a copy, so that the tree is seen to take the page's new object; with `changesInPlace`,
  // where the page lies when nothing else holds its bytes, as the pager changes pages.
  std::vector<std::uint8_t>& Modify(std::uint32_t page) override;
  std::uint32_t Allocate(const jet::PhysicalIndex& index,
                         std::vector<std::uint8_t>&& bytes) override;
  void Free(const jet::PhysicalIndex& index, std::uint32_t page) override;

  // Puts `bytes` at `page` as if it had always been there.
  void Put(std::uint32_t page, std::vector<std::uint8_t> bytes);
  // The pages the store holds, and their bytes.
  std::map<std::uint32_t, std::vector<std::uint8_t>> Snapshot() const;
  void Restore(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages);

  const jet::JetFormat* layout = &jet::kJet4Format;
  bool changesInPlace = false;
  std::vector<std::uint32_t> reserved;
  // Called before each allocation with the number of allocations so far; may throw.
  std::function<void(int)> beforeAllocate;
  int allocations = 0;
  int frees = 0;

 private:
  std::map<std::uint32_t, jet::PageRef> pages_;
  std::uint32_t next_ = 0;
};

// An entry of a leaf as the tree holds it.
struct TreeEntry {
  std::vector<std::uint8_t> key;
  jet::RowLocation row;
  bool operator==(const TreeEntry&) const = default;
};

// What a tree walk found.
struct TreeShape {
  std::vector<TreeEntry> entries;                  // every leaf entry, in leaf-chain order
  std::vector<std::uint32_t> pages;                // every page of the tree
  std::vector<std::vector<std::uint32_t>> levels;  // each level's pages in order, leaves first

  std::vector<std::size_t> LevelSizes() const;
};

// Walks the tree whose root is `root`, owned by the table at `owner`, and adds to `problems` a
// line for every broken rule: page kinds, owners, every leaf at one depth, and levels (as
// Access counts them, or 0 on every node of a tree whose root node carries 0, as some other
// writers leave them); entries in strict order; each node entry the last entry below its child,
// and the last of the page it names, which has no tail; a tail exactly when a node at the right
// edge has two children or more; the leaf chain and the node links (within
// one parent); no empty page but the root; and every page exactly as EncodeIndexPage writes its
// content, but for the pages in `asFound`, which another writer wrote and the tree has not
// changed.
TreeShape CheckIndexTree(jet::IndexPageStore& store, std::uint32_t owner, std::uint32_t root,
                         std::vector<std::string>& problems,
                         const std::set<std::uint32_t>& asFound = {});

// Orders entries as an index does: key bytes, then row.
bool TreeEntryLess(const TreeEntry& a, const TreeEntry& b);

}  // namespace drelko::testing
