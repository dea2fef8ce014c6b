// One index B-tree of a Jet 4 table, changed an entry at a time the way Access keeps its indexes.
// Promises, after every call that returns, a tree whose entries are exactly those added and not
// removed, in the order of their keys and then their rows, on pages laid out as Access lays
// them out:
//   - the leaves (0x04) hold the entries and are linked, first to last, by their previous and
//     next pages; a node (0x03) names each child by the child's last entry (key, row, child
//     page). The last node of each level, along the right edge of the tree, names its last child
//     by its tail page instead, when it has another child beside it: entries added past the end
//     of the index then change only the last leaf until it is full, which is what the tail is
//     for; when it is full, it gets its entry and a new last leaf becomes the tail. Nodes are
//     linked only to nodes of the same parent. Every leaf lies at the same depth: a change that
//     meets a leaf at another depth than the first leaf's is refused as damage before any page
//     changes;
//   - leaves and nodes are told apart by their page type alone; a page keeps its level byte but
//     nothing relies on it: Access writes 0 there for a leaf and one more than its children's for
//     a node, some other writers leave 0 on their nodes too. Pages written here carry what Access
//     writes in a tree whose nodes carry levels; in a tree whose nodes carry 0, the nodes added
//     to it, a new root among them, carry 0 as well, so that a tree keeps the one rule its nodes
//     follow;
//   - the root stays on the page the table definition names: when it overflows, its entries
//     move to a new page below it;
//   - an entry added past the end of the index goes to a new last leaf when the last one is
//     full, and a full last node passes its last two children to a new last node, so entries
//     added in key order fill every page to the brim, as Access's own index builds fill them
//     (compIndexTest: the root first, then leaves of 510 and 2 entries, the root naming the
//     first and holding the second as its tail). An entry added inside a full page splits it,
//     the first part moving to a new page before it, in two parts of about the same size;
//   - a page that loses its last entry is given back (the root becomes an empty leaf instead).
//     Splits and removals keep the right edge on tails: a node that comes to the edge names its
//     last child by its tail, and an edge node left with one child that has a tail, which its
//     entry could not name (that node's last entry is not the last below it), gives the child to
//     the node before it, or, the root, takes the child's place, one level fewer.
// A call that throws leaves the pages as they were: the tree writes its pages only once a change
// is complete, and gives back the pages it took for a change that fails. Pages decoded once are
// kept while the store hands back the same bytes for them. An entry added past the end of the
// index takes a way of its own, with no search and no decoding of the last leaf, whose bytes take
// the entry where they stand: the pages it writes are those of the general way.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jet/index_page_store.h"
#include "jet/index_page_writer.h"
#include "jet/index_reader.h"

namespace drelko::jet {

class IndexTree {
 public:
  // The tree of `index`, a physical index of the table whose definition starts at `owner`.
  IndexTree(IndexPageStore& store, std::uint32_t owner, const PhysicalIndex& index);

  // Whether some entry has the key `key`.
  bool HasKey(const std::vector<std::uint8_t>& key);
  // Adds the entry of `key` for `row`; returns whether the key is new to the index. Throws
  // JetError when the index holds the entry already. `afterHasKey` says that no page of the
  // index has changed since HasKey, which then trusts the pages that call checked, if it was this
  // tree's last call.
  bool Insert(const std::vector<std::uint8_t>& key, RowLocation row, bool afterHasKey = false);
  // Removes the entry of `key` for `row`. Throws JetError when the index does not hold it.
  void Remove(const std::vector<std::uint8_t>& key, RowLocation row);
  // Removes every entry: the root becomes an empty leaf and every other page is given back.
  void Clear();

  // Every page of the tree, root first, then each level's pages from left to right.
  std::vector<std::uint32_t> Pages();

 private:
  struct CachedPage {
    PageRef version;  // the store's bytes that `content` was read from or written as
    // The page's header fields, and its entries while `decoded`: entries appended to a leaf in
    // place are in `version` alone until the leaf is decoded again.
    IndexPageContent content;
    bool decoded = true;
    bool dirty = false;
    // The bytes of the page, when its one change since `version` was written into them at once.
    std::vector<std::uint8_t> prepared;
    bool encodedHere = false;     // `version` is this tree's own encoding of its content
    std::uint64_t checkedIn = 0;  // the call that last found `version` to be the store's bytes
    std::uint64_t lastUse = 0;
    std::size_t height = 0;  // the root's: the pages from it down to a leaf, 0 until found
  };
  // A page on the way from the root to a leaf, and the child (in a node) or the entry position
  // (in the leaf) taken there.
  struct Step {
    std::uint32_t page = 0;
    std::size_t slot = 0;
  };
  // The steps from the root to a leaf, held without taking memory: a tree is never deeper than
  // kMaxIndexDepth, and growing the root adds one step.
  class Path {
   public:
    std::size_t size() const { return size_; }
    Step& operator[](std::size_t i) { return steps_[i]; }
    const Step& operator[](std::size_t i) const { return steps_[i]; }
    const Step& back() const { return steps_[size_ - 1]; }
    void Insert(std::size_t at, Step step);
    void Truncate(std::size_t size) { size_ = size; }
    // Whether a page on the way holds an entry of the key that Descend looked for.
    bool keyMet = false;

   private:
    std::array<Step, kMaxIndexDepth + 2> steps_{};
    std::size_t size_ = 0;
  };

  // The right edge of the tree as the cache holds it: the pages from the root down to the last
  // leaf, each node naming the next one by its tail, and the ends of that leaf. An entry past the
  // end of the index goes there with no search, and while the leaf takes it in place, with no
  // change above it and no decoding of the leaf.
  struct Edge {
    std::vector<std::pair<std::uint32_t, CachedPage*>> pages;  // none while not known
    std::size_t count = 0;                                     // the last leaf's entries
    std::vector<std::uint8_t> firstKey;                        // its first key
    IndexEntry last;              // its last entry, the last of the index
    std::uint64_t checkedIn = 0;  // the call that found its pages to be the store's
  };

  IndexPageContent& Content(std::uint32_t page);
  // The page as the store holds it in this call, its entries decoded.
  CachedPage& Load(std::uint32_t page);
  // The same, but a leaf appended to in place keeps its entries undecoded: its header fields hold.
  CachedPage& Check(std::uint32_t page);
  IndexPageContent Decode(std::uint32_t page, const std::vector<std::uint8_t>& bytes) const;
  // Whether the edge is known and its pages are the store's in this call.
  bool EdgeHolds();
  void FindEdge();
  bool EdgeNodesBefore(const IndexEntry& last) const;
  Path EdgePath() const;
  void ForgetEdge() { edge_.pages.clear(); }
  // Adds the entry of `key` for `row` when it lies past the end of the index and the edge holds
  // (setting `newKey`); otherwise returns false, having changed nothing.
  bool AppendPastTheEnd(const std::vector<std::uint8_t>& key, RowLocation row, bool& newKey);
  // Add `appended_` to the last leaf as `append` lays it out, or to a new leaf after it.
  void AppendToLastLeaf(const IndexPageAppend& append);
  void AppendLeaf();
  // The bytes of `page`, to change and write: the one place a page is fetched for a change.
  std::vector<std::uint8_t> BytesToChange(std::uint32_t page);
  // The pages on every way from the root to a leaf, the root and the leaf included.
  std::size_t Height();
  // The way to the entry of `key` for `row`, or to where it would go.
  Path Descend(const std::vector<std::uint8_t>& key, RowLocation row);
  IndexEntry MaxOf(std::uint32_t page);
  void MarkDirty(std::uint32_t page);
  // The same for `cached`, the entry of `page`, leaving its entries as they are: undecoded, for a
  // leaf whose new bytes the caller puts into `prepared` at once.
  void MarkDirty(std::uint32_t page, CachedPage& cached);
  template <typename Update>
  void MarkChanged(std::uint32_t page, Update&& update);
  std::uint32_t NewPage(IndexPageContent content);
  void FreePage(std::uint32_t page);

  void UpdateMaxAbove(const Path& path, std::size_t depth);
  void Rebalance(Path& path, bool appended);
  void NestRoot(Path& path);
  void AppendSplit(const Path& path, std::size_t depth);
  void AppendChild(std::uint32_t parent, IndexEntry left, std::uint32_t added);
  void SplitLeaf(const Path& path, std::size_t depth);
  void SplitNode(const Path& path, std::size_t depth);
  void KeepTailAtRightEdge(const Path& path, std::size_t depth);
  void KeepTailsBelow(std::uint32_t page);
  bool PassLoneChild(Path& path, std::size_t depth);
  std::uint32_t AddPageBefore(std::uint32_t number, IndexPageContent first);
  void InsertChildBefore(std::uint32_t parent, std::size_t slot, const IndexEntry& entry);
  void RemovePage(Path& path, std::size_t depth);
  void RemoveChild(Path& path, std::size_t depth);
  void Unlink(std::uint32_t page);
  void SeparateNodes(std::uint32_t left, std::uint32_t right);

  std::vector<std::uint32_t> AllPages();
  void Flush();
  void Forget();
  void TrimCache();
  // Makes a change as one public call, or as part of the last one when `continuing`.
  template <typename Body>
  void Change(bool continuing, Body&& change);

  IndexPageStore& store_;
  std::uint32_t owner_;
  PhysicalIndex index_;
  std::unordered_map<std::uint32_t, CachedPage> cache_;
  std::uint64_t useClock_ = 0;
  // Counts the public calls; within one, a page checked against the store once is trusted.
  std::uint64_t call_ = 0;
  std::uint64_t hasKeyCall_ = 0;  // the last call that was HasKey
  // The way that call took, when no page on it held its key; an Insert of that key right after it
  // needs no other.
  bool keyFreeWay_ = false;
  Path keyFreePath_;
  std::vector<std::uint8_t> keyFreeKey_;
  // The pages a change has taken from the store so far, given back should it fail, and those it
  // no longer needs, given back once it is written.
  std::vector<std::uint32_t> taken_;
  std::vector<std::uint32_t> released_;
  std::vector<std::uint32_t> dirty_;  // the pages a change has changed, to write at its end
  Edge edge_;
  IndexEntry appended_;  // the entry AppendPastTheEnd adds, kept for its memory
};

}  // namespace drelko::jet
