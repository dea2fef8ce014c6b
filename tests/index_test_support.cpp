/*
 * Keeps index pages in memory as a map from page number to shared bytes, and checks that the pages
 * below a root form a well-made index tree. The store hands out shared pointers to its pages, and
 * a change swaps in a new buffer or, where that is allowed, alters the held one. The checker reads
 * through the store interface: one walk down from the root collects entries and pages by depth,
 * and the checks of levels, links and the leaf chain then work on what it collected. What it finds
 * wrong goes as text into the caller's list, so one run can report several problems.
 */
#include "tests/index_test_support.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "jet/index_page_writer.h"
#include "jet/jet_error.h"

namespace drelko::testing {

jet::PageRef MemoryIndexStore::Read(std::uint32_t page) {
  auto found = pages_.find(page);
  if (found == pages_.end()) throw jet::JetError("no page " + std::to_string(page));
  return found->second;
}

// Swaps the pointer and leaves the old bytes alone, so a page read earlier keeps its old content.
// Only a page already held can be written; new ones come in through Allocate or Put.
void MemoryIndexStore::Write(std::uint32_t page, std::vector<std::uint8_t>&& bytes) {
  if (!pages_.count(page))
    throw jet::JetError("writing page " + std::to_string(page) + ", not held");
  pages_[page] = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
}

// Every page's bytes are made here as objects that may change (never const ones).
std::vector<std::uint8_t>& MemoryIndexStore::Modify(std::uint32_t page) {
  auto found = pages_.find(page);
  if (found == pages_.end())
    throw jet::JetError("changing page " + std::to_string(page) + ", not held");
  jet::PageRef& held = found->second;
  // A count of 1 means that only the map holds the bytes. Any other holder would see the change,
  // so the page is copied first; with changesInPlace off it is copied every time.
  if (!changesInPlace || held.use_count() != 1) {
    held = std::make_shared<std::vector<std::uint8_t>>(*held);
  }
  return const_cast<std::vector<std::uint8_t>&>(*held);
}

std::uint32_t MemoryIndexStore::Allocate(const jet::PhysicalIndex&,
                                         std::vector<std::uint8_t>&& bytes) {
  // Runs before anything changes and gets the number of allocations already made, 0 at the first.
  // If it throws, the store is as it was.
  if (beforeAllocate) beforeAllocate(allocations);
  ++allocations;
  std::uint32_t page = next_;
  // Reserved numbers go out first, in their order. Put then moves next_ past them if need be: with
  // next_ at 10, a reserved 50 makes it 51, and a reserved 4 leaves it at 10.
  if (!reserved.empty()) {
    page = reserved.front();
    reserved.erase(reserved.begin());
  }
  Put(page, std::move(bytes));
  return page;
}

void MemoryIndexStore::Free(const jet::PhysicalIndex&, std::uint32_t page) {
  if (!pages_.erase(page))
    throw jet::JetError("freeing page " + std::to_string(page) + ", not held");
  ++frees;
}

void MemoryIndexStore::Put(std::uint32_t page, std::vector<std::uint8_t> bytes) {
  pages_[page] = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  next_ = std::max(next_, page + 1);
}

// Copies the bytes, not the pointers, since Modify may later change a held buffer in place.
std::map<std::uint32_t, std::vector<std::uint8_t>> MemoryIndexStore::Snapshot() const {
  std::map<std::uint32_t, std::vector<std::uint8_t>> copy;
  for (const auto& [page, bytes] : pages_) copy[page] = *bytes;
  return copy;
}

// Put makes new buffers, so pages read before keep their bytes. next_ never goes back, and the
// counters and reserved numbers stay as they are.
void MemoryIndexStore::Restore(const std::map<std::uint32_t, std::vector<std::uint8_t>>& pages) {
  pages_.clear();
  for (const auto& [page, bytes] : pages) Put(page, bytes);
}

// The row decides between equal keys. The order is strict: two entries with the same key and row
// are not less either way, so the tree check reports such a duplicate as out of order.
bool TreeEntryLess(const TreeEntry& a, const TreeEntry& b) {
  int order = jet::CompareKeys(a.key, b.key);
  return order != 0 ? order < 0 : a.row < b.row;
}

namespace {

// Holds references to its arguments, which must outlive it, and gathers state as it walks, so one
// checker serves for one Run.
class TreeChecker {
 public:
  TreeChecker(jet::IndexPageStore& store, std::uint32_t owner, std::vector<std::string>& problems,
              const std::set<std::uint32_t>& asFound)
      : store_(store), owner_(owner), problems_(problems), asFound_(asFound) {}

  TreeShape Run(std::uint32_t root) {
    TreeEntry last;
    // Has to come first: it fills seen_, depths_ and the entries that the checks below compare
    // against. The root counts as lying at the right edge.
    Walk(root, 0, true, true, last);
    CheckLevels(root);
    CheckLinks();
    CheckLeafChain();
    shape_.pages.assign(seen_.begin(), seen_.end());
    // From the deepest depth up, so levels[0] holds the leaves and the last level the root.
    for (auto level = depths_.rbegin(); level != depths_.rend(); ++level) {
      shape_.levels.emplace_back();
      for (const Visit& visit : level->second) shape_.levels.back().push_back(visit.page);
    }
    return shape_;
  }

 private:
  struct Visit {
    std::uint32_t page;
    std::uint32_t parent;
    std::uint8_t level;  // the byte the page carries
    bool leaf;
  };

  jet::IndexPage Load(std::uint32_t number) {
    jet::PageRef bytes = store_.Read(number);
    return jet::IndexPage::DecodeFrom(jet::ByteView(bytes->data(), bytes->size(), number),
                                      store_.format());
  }

  void Problem(std::uint32_t page, const std::string& what) {
    problems_.push_back("page " + std::to_string(page) + ": " + what);
  }

  // Walks the subtree of `number`, at `depth` below the root, which lies at the right edge of the
  // tree or not; sets `last` to its last entry; false when it is empty.
  bool Walk(std::uint32_t number, int depth, bool isRoot, bool rightEdge, TreeEntry& last,
            std::uint32_t parent = 0) {
    // Also ends the walk where child pointers form a cycle.
    if (!seen_.insert(number).second) {
      Problem(number, "reached twice");
      return false;
    }
    jet::IndexPage page = Load(number);
    CheckEncoding(number);
    // Children are walked left to right, so each depth lists its pages in tree order, which
    // CheckLinks relies on.
    depths_[depth].push_back({number, parent, page.level(), page.is_leaf()});
    if (page.owner() != owner_) Problem(number, "wrong owner");
    if (page.entries().empty()) {
      // Only a root that is a leaf may be empty: that is an index without entries.
      if (!isRoot || !page.is_leaf()) Problem(number, "empty page");
      return false;
    }
    if (page.is_leaf()) {
      if (page.tail_page() != 0) Problem(number, "a leaf with a tail");
      for (const jet::IndexEntry& entry : page.entries()) {
        TreeEntry e{entry.key, entry.row};
        // Compares with the last entry of the whole walk so far, so order is checked across leaves
        // as well as within one.
        if (!shape_.entries.empty() && !TreeEntryLess(shape_.entries.back(), e)) {
          Problem(number, "entries out of order");
        }
        shape_.entries.push_back(e);
      }
      last = shape_.entries.back();
      return true;
    }
    // Only the last node of each level may have a tail, and beside entries; it has one when it
    // has two children or more.
    const std::size_t count = page.entries().size();
    if (page.tail_page() != 0 && !rightEdge) Problem(number, "a tail inside the tree");
    if (page.tail_page() == 0 && rightEdge && count >= 2) {
      Problem(number, "the last node of its level names its last child by an entry, not its tail");
    }
    for (std::size_t i = 0; i < count; ++i) {
      const jet::IndexEntry& entry = page.entries()[i];
      // Without a tail the last entry names the rightmost child, and the right edge continues
      // there; with a tail it continues below the tail.
      const bool lastChild = i + 1 == count && page.tail_page() == 0;
      TreeEntry below;
      // A child that is empty or reached twice has been reported already and gives no last entry
      // to compare.
      if (!Walk(entry.child, depth + 1, false, rightEdge && lastChild, below, number)) continue;
      if (!(below == TreeEntry{entry.key, entry.row})) {
        Problem(number, "entry for page " + std::to_string(entry.child) + " is not its last");
      }
      // The entries past a tail lie beyond the entries of its node: an entry names no node that
      // has one, or the last entry of the page it names would not be the last below it.
      if (Load(entry.child).tail_page() != 0) {
        Problem(number, "entry for page " + std::to_string(entry.child) + ", which has a tail");
      }
      last = below;
    }
    // No entry describes the tail child, so there is nothing to compare; its last entry becomes
    // the last of this subtree.
    if (page.tail_page() != 0) Walk(page.tail_page(), depth + 1, false, rightEdge, last, number);
    return true;
  }

  // Every leaf lies at the deepest depth. Leaves carry level 0; nodes carry their height above
  // the leaves as Access writes it, or 0 on every node of a tree whose root node carries 0.
  void CheckLevels(std::uint32_t root) {
    if (depths_.empty()) return;
    const int deepest = depths_.rbegin()->first;
    const Visit& top = depths_.begin()->second.front();
    // With the root at depth 0 and leaves at depth 2, the levels must be 2, 1, 0 going down; if
    // the root node carries 0, all must be 0.
    const bool zeroNodes = top.page == root && !top.leaf && top.level == 0;
    for (const auto& [depth, visits] : depths_) {
      for (const Visit& visit : visits) {
        if (visit.leaf != (depth == deepest)) Problem(visit.page, "leaves at different depths");
        const int expected = visit.leaf || zeroNodes ? 0 : deepest - depth;
        if (visit.level != expected) Problem(visit.page, "wrong level");
      }
    }
  }

  void CheckEncoding(std::uint32_t number) {
    // Exempts these pages from the byte comparison only; the other checks still cover them.
    if (asFound_.count(number)) return;
    jet::PageRef bytes = store_.Read(number);
    jet::IndexPageContent content = jet::IndexPageContent::DecodeFrom(
        jet::ByteView(bytes->data(), bytes->size(), number), store_.format());
    // The fit is tested first because EncodeIndexPage throws on content that does not fit.
    if (!jet::FitsIndexPage(content, store_.format()) ||
        jet::EncodeIndexPage(content, store_.format()) != *bytes) {
      Problem(number, "not encoded as Access encodes its content");
    }
  }

  // Leaves form one chain; the nodes of each level form chains within each parent.
  void CheckLinks() {
    for (const auto& [depth, pages] : depths_) {
      for (std::size_t i = 0; i < pages.size(); ++i) {
        jet::IndexPage page = Load(pages[i].page);
        const bool leaf = depth == depths_.rbegin()->first;
        // If nodes 10 and 11 have parent 5 and node 12 has parent 6, the links must be 0/11, 10/0
        // and 0/0. Were they leaves, 11 and 12 would link to each other.
        const bool joinsBefore = i > 0 && (leaf || pages[i - 1].parent == pages[i].parent);
        const bool joinsAfter =
            i + 1 < pages.size() && (leaf || pages[i + 1].parent == pages[i].parent);
        std::uint32_t before = joinsBefore ? pages[i - 1].page : 0;
        std::uint32_t after = joinsAfter ? pages[i + 1].page : 0;
        if (page.previous_page() != before || page.next_page() != after) {
          Problem(pages[i].page, "links " + std::to_string(page.previous_page()) + "/" +
                                     std::to_string(page.next_page()) + ", expected " +
                                     std::to_string(before) + "/" + std::to_string(after));
        }
      }
    }
  }

  void CheckLeafChain() {
    if (depths_.empty()) return;
    auto found = std::prev(depths_.end());
    std::vector<TreeEntry> chained;
    std::set<std::uint32_t> visited;
    // Follows the next links from the leftmost page of the deepest level until a 0; the visited
    // set stops a chain that returns to itself.
    for (std::uint32_t number = found->second.front().page; number != 0;) {
      if (!visited.insert(number).second) {
        Problem(number, "the leaf chain loops");
        return;
      }
      jet::IndexPage page = Load(number);
      for (const jet::IndexEntry& entry : page.entries()) chained.push_back({entry.key, entry.row});
      number = page.next_page();
    }
    if (chained != shape_.entries) problems_.push_back("the leaf chain differs from the tree");
  }

  jet::IndexPageStore& store_;
  std::uint32_t owner_;
  std::vector<std::string>& problems_;
  const std::set<std::uint32_t>& asFound_;
  std::set<std::uint32_t> seen_;
  std::map<int, std::vector<Visit>> depths_;  // the pages at each depth, the root at 0
  TreeShape shape_;
};

}  // namespace

std::vector<std::size_t> TreeShape::LevelSizes() const {
  std::vector<std::size_t> sizes;
  // Leaves first: a root over three leaves gives 3, 1.
  for (const auto& level : levels) sizes.push_back(level.size());
  return sizes;
}

TreeShape CheckIndexTree(jet::IndexPageStore& store, std::uint32_t owner, std::uint32_t root,
                         std::vector<std::string>& problems,
                         const std::set<std::uint32_t>& asFound) {
  // Adds to problems without clearing it. An exception from reading or decoding a page is not
  // caught here and ends the check.
  return TreeChecker(store, owner, problems, asFound).Run(root);
}

}  // namespace drelko::testing
