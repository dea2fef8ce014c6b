#include "jet/index_tree.h"

#include <algorithm>
#include <limits>
#include <string>

#include "jet/jet_error.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

// Decoded pages kept between calls; beyond this the least recently used half goes.
constexpr std::size_t kCachedPages = 256;

// Entries are ordered by key, then by row.
bool EntryBefore(const IndexEntry& entry, const std::vector<std::uint8_t>& key, RowLocation row) {
  int order = CompareKeys(entry.key, key);
  return order != 0 ? order < 0 : entry.row < row;
}

bool SameEntry(const IndexEntry& a, const IndexEntry& b) {
  return a.key == b.key && a.row == b.row;
}

// The position of the first entry not before (key, row); entries added in key order go last,
// which is looked at first.
std::size_t LowerBound(const std::vector<IndexEntry>& entries, const std::vector<std::uint8_t>& key,
                       RowLocation row) {
  if (entries.empty() || EntryBefore(entries.back(), key, row)) return entries.size();
  auto found = std::lower_bound(entries.begin(), entries.end(), key,
                                [row](const IndexEntry& entry, const std::vector<std::uint8_t>& k) {
                                  return EntryBefore(entry, k, row);
                                });
  return static_cast<std::size_t>(found - entries.begin());
}

std::size_t ChildCount(const IndexPageContent& node) {
  return node.entries.size() + (node.tail != 0 ? 1 : 0);
}

std::uint32_t ChildAt(const IndexPageContent& node, std::size_t slot) {
  return slot < node.entries.size() ? node.entries[slot].child : node.tail;
}

bool IsLastChild(const IndexPageContent& node, std::size_t slot) {
  return slot + 1 == ChildCount(node);
}

// The entry that names `child` in a node: the child's last entry.
IndexEntry NodeEntry(const IndexEntry& last, std::uint32_t child) {
  return IndexEntry{last.key, last.row, child};
}

// The bytes pages would take holding runs of `entries`, shared prefix included where the format
// shares prefixes.
class PartSizes {
 public:
  PartSizes(const std::vector<IndexEntry>& entries, bool leaf, const JetFormat& format)
      : entries_(entries),
        capacity_(IndexEntryCapacity(format)),
        sharedPrefixes_(format.sharedIndexPrefixes),
        sums_{0} {
    for (const IndexEntry& entry : entries) {
      sums_.push_back(sums_.back() + StoredEntrySize(entry, leaf));
    }
  }

  // A page holding entries [begin, end).
  std::size_t Of(std::size_t begin, std::size_t end) const {
    if (end <= begin) return 0;
    const std::size_t whole = sums_[end] - sums_[begin];
    if (whole <= capacity_ || !sharedPrefixes_) return whole;
    const auto& first = entries_[begin].key;
    const auto& last = entries_[end - 1].key;
    const auto shared = static_cast<std::size_t>(
        std::mismatch(first.begin(), first.end(), last.begin(), last.end()).first - first.begin());
    return whole - shared * (end - begin - 1);
  }

 private:
  const std::vector<IndexEntry>& entries_;
  std::size_t capacity_;  // the bytes of entries a page holds
  bool sharedPrefixes_;
  std::vector<std::size_t> sums_;
};

// Where to cut `entries` so that the larger part is as small as it can be: the first part
// takes entries [0, cut), the second [cut + skip, end), for a cut in [lowest, highest], on
// pages of `format`.
std::size_t BalancedCut(const std::vector<IndexEntry>& entries, bool leaf, std::size_t lowest,
                        std::size_t highest, std::size_t skip, const JetFormat& format) {
  const PartSizes sizes(entries, leaf, format);
  std::size_t best = lowest;
  std::size_t bestSize = std::numeric_limits<std::size_t>::max();
  for (std::size_t cut = lowest; cut <= highest; ++cut) {
    std::size_t larger = std::max(sizes.Of(0, cut), sizes.Of(cut + skip, entries.size()));
    if (larger < bestSize) best = cut, bestSize = larger;
  }
  return best;
}

// Whether `content` fits its page once its last entry has moved on; not so for a page whose
// entries fit only with a shared prefix that the format's writer does not keep (a leaf Access 97
// compressed), which splits in the middle instead.
bool FitsWithoutLast(const IndexPageContent& content, const JetFormat& format) {
  if (format.sharedIndexPrefixes) return true;
  IndexPageContent rest = content;
  rest.entries.pop_back();
  return FitsIndexPage(rest, format);
}

// The level the new root carries above `old`, the root's content until now: one more than the
// old root's, as Access counts levels. A tree whose nodes carry 0, as some other writers leave
// them, gets 0 on its new root as well, the rule its nodes follow, as the nodes a split adds
// carry the level of the node they came from.
std::uint8_t NewRootLevel(const IndexPageContent& old) {
  if (!old.leaf && old.level == 0) return 0;
  return static_cast<std::uint8_t>(old.level + 1);
}

// Reports a leaf above the depth of the first leaf, or a node at it.
[[noreturn]] void ThrowUneven(std::uint32_t page, std::size_t depth, std::size_t height) {
  ThrowDamaged(page, std::string("the index page is a ") + (depth == height ? "node" : "leaf") +
                         " at depth " + std::to_string(depth) +
                         ", where the index's first leaf lies at depth " + std::to_string(height) +
                         ": its leaves lie at different depths");
}

}  // namespace

IndexTree::IndexTree(IndexPageStore& store, std::uint32_t owner, const PhysicalIndex& index)
    : store_(store), owner_(owner), index_(index) {}

bool IndexTree::HasKey(const std::vector<std::uint8_t>& key) {
  hasKeyCall_ = ++call_;
  keyFreeWay_ = false;
  if (EdgeHolds() && CompareKeys(edge_.last.key, key) < 0) return false;
  // The first entry of the key, whatever its row, is the first one not below (key, no row).
  Path path = Descend(key, RowLocation{});
  const IndexPageContent& leaf = Content(path.back().page);
  const bool found =
      path.back().slot < leaf.entries.size() && leaf.entries[path.back().slot].key == key;
  // A page whose entries all have other keys places (key, row) where it places (key, no row),
  // whatever the row: when no page on the way holds the key, an Insert of it can take this way.
  keyFreeWay_ = !path.keyMet;
  if (keyFreeWay_) {
    keyFreePath_ = path;
    keyFreeKey_ = key;
  }
  return found;
}

bool IndexTree::Insert(const std::vector<std::uint8_t>& key, RowLocation row, bool afterHasKey) {
  bool newKey = true;
  const bool continuing = afterHasKey && hasKeyCall_ == call_;
  if (!continuing) ++call_;
  if (AppendPastTheEnd(key, row, newKey)) return newKey;
  Change(true, [&] {
    IndexEntry entry{key, row, 0};
    Path path = continuing && keyFreeWay_ && key == keyFreeKey_ ? keyFreePath_ : Descend(key, row);
    const std::size_t depth = path.size() - 1;
    const std::uint32_t number = path[depth].page;
    IndexPageContent& leaf = Content(number);
    const std::size_t at = path[depth].slot;
    if (at < leaf.entries.size() && SameEntry(leaf.entries[at], entry)) {
      throw JetError("the index at page " + std::to_string(index_.firstPage) +
                     " already holds an entry for the row at " + row.ToString());
    }
    // Entries of the same key lie next to this one, or end the leaf before.
    const IndexEntry* before = at > 0 ? &leaf.entries[at - 1] : nullptr;
    if (!before && leaf.previous != 0) before = &Content(leaf.previous).entries.back();
    newKey = !(before && before->key == key) &&
             !(at < leaf.entries.size() && leaf.entries[at].key == key);
    const bool atEnd = at == leaf.entries.size();
    IndexPageContent& changed = Content(number);
    changed.entries.insert(changed.entries.begin() + static_cast<std::ptrdiff_t>(at),
                           std::move(entry));
    MarkChanged(number, [&](std::vector<std::uint8_t>& bytes, const IndexPageContent& content) {
      return InsertIntoIndexPage(bytes, content, at, store_.format());
    });
    if (atEnd) UpdateMaxAbove(path, depth);
    Rebalance(path, atEnd);
  });
  return newKey;
}

void IndexTree::Remove(const std::vector<std::uint8_t>& key, RowLocation row) {
  Change(false, [&] {
    const IndexEntry entry{key, row, 0};
    Path path = Descend(key, row);
    const std::size_t depth = path.size() - 1;
    IndexPageContent& leaf = Content(path[depth].page);
    const std::size_t at = path[depth].slot;
    if (at >= leaf.entries.size() || !SameEntry(leaf.entries[at], entry)) {
      throw JetError("the index at page " + std::to_string(index_.firstPage) +
                     " holds no entry for the row at " + row.ToString());
    }
    const bool wasLast = at + 1 == leaf.entries.size();
    const IndexEntry removed = std::move(leaf.entries[at]);
    leaf.entries.erase(leaf.entries.begin() + static_cast<std::ptrdiff_t>(at));
    MarkChanged(path[depth].page,
                [&](std::vector<std::uint8_t>& bytes, const IndexPageContent& content) {
                  return RemoveFromIndexPage(bytes, content, at, removed, store_.format());
                });
    if (leaf.entries.empty() && depth > 0) {
      RemovePage(path, depth);
    } else if (wasLast && !leaf.entries.empty()) {
      UpdateMaxAbove(path, depth);
    }
    // A node entry may have taken a longer key.
    Rebalance(path, false);
  });
}

void IndexTree::Clear() {
  Change(false, [&] {
    for (std::uint32_t page : AllPages()) {
      if (page != index_.firstPage) FreePage(page);
    }
    IndexPageContent& root = Content(index_.firstPage);
    root = IndexPageContent{};
    root.owner = owner_;
    MarkDirty(index_.firstPage);
  });
}

std::vector<std::uint32_t> IndexTree::Pages() {
  ++call_;
  std::vector<std::uint32_t> pages = AllPages();
  TrimCache();
  return pages;
}

void IndexTree::Path::Insert(std::size_t at, Step step) {
  if (size_ == steps_.size()) ThrowDamaged(step.page, "the index tree is too deep");
  std::copy_backward(steps_.begin() + static_cast<std::ptrdiff_t>(at),
                     steps_.begin() + static_cast<std::ptrdiff_t>(size_),
                     steps_.begin() + static_cast<std::ptrdiff_t>(size_ + 1));
  steps_[at] = step;
  ++size_;
}

template <typename Body>
void IndexTree::Change(bool continuing, Body&& change) {
  if (!continuing) ++call_;
  taken_.clear();
  released_.clear();
  dirty_.clear();
  try {
    change();
    Flush();
  } catch (...) {
    Forget();
    throw;
  }
  TrimCache();
}

// Leaves are not read: the pages of the level above them name them.
std::vector<std::uint32_t> IndexTree::AllPages() {
  const std::size_t height = Height();
  std::vector<std::uint32_t> pages{index_.firstPage};
  std::vector<std::uint32_t> level{index_.firstPage};
  for (std::size_t depth = 1; depth < height; ++depth) {
    std::vector<std::uint32_t> below;
    for (std::uint32_t number : level) {
      const IndexPageContent& page = Content(number);
      if (page.leaf) ThrowUneven(number, depth, height);
      for (std::size_t slot = 0; slot < ChildCount(page); ++slot) {
        below.push_back(ChildAt(page, slot));
      }
    }
    pages.insert(pages.end(), below.begin(), below.end());
    level = std::move(below);
  }
  return pages;
}

// Found along the first children, not in the pages' level bytes (index_tree.h). The root's page
// keeps the height found below it until the root changes, as every change of height changes it.
std::size_t IndexTree::Height() {
  if (const std::size_t known = Load(index_.firstPage).height; known != 0) return known;
  std::size_t height = 1;
  for (std::uint32_t number = index_.firstPage; !Check(number).content.leaf; ++height) {
    if (height > kMaxIndexDepth) ThrowDamaged(number, "the index tree is too deep or loops");
    const IndexPageContent& node = Content(number);
    if (node.entries.empty()) ThrowDamaged(number, "an index node page has no entries");
    number = node.entries.front().child;
  }
  Load(index_.firstPage).height = height;
  return height;
}

IndexTree::CachedPage& IndexTree::Check(std::uint32_t number) {
  auto found = cache_.find(number);
  if (found != cache_.end() && (found->second.dirty || found->second.checkedIn == call_)) {
    found->second.lastUse = ++useClock_;
    return found->second;
  }
  PageRef bytes = store_.Read(number);
  if (found == cache_.end() || found->second.version != bytes) {
    // A page the cache held changed behind the tree's back: the edge may lie elsewhere now.
    if (found != cache_.end()) ForgetEdge();
    CachedPage page;
    page.content = Decode(number, *bytes);
    page.version = std::move(bytes);
    found = cache_.insert_or_assign(number, std::move(page)).first;
  }
  found->second.checkedIn = call_;
  found->second.lastUse = ++useClock_;
  return found->second;
}

IndexTree::CachedPage& IndexTree::Load(std::uint32_t number) {
  CachedPage& page = Check(number);
  if (!page.decoded) {
    page.content = Decode(number, page.prepared.empty() ? *page.version : page.prepared);
    page.decoded = true;
  }
  return page;
}

IndexPageContent IndexTree::Decode(std::uint32_t number,
                                   const std::vector<std::uint8_t>& bytes) const {
  IndexPageContent content =
      IndexPageContent::DecodeFrom(ByteView(bytes.data(), bytes.size(), number), store_.format());
  if (content.owner != owner_) {
    ThrowDamaged(number, "the index page belongs to the table at page " +
                             std::to_string(content.owner) + ", not to the one at page " +
                             std::to_string(owner_));
  }
  return content;
}

bool IndexTree::EdgeHolds() {
  if (edge_.checkedIn == call_) return !edge_.pages.empty();
  edge_.checkedIn = call_;
  const bool fresh = edge_.pages.empty();
  if (fresh) FindEdge();
  for (auto& [number, page] : edge_.pages) {
    if (page->checkedIn != call_) {
      if (store_.Read(number) != page->version) {
        ForgetEdge();
        return false;
      }
      page->checkedIn = call_;
    }
    page->lastUse = ++useClock_;
  }
  // Descend holds a tree to the depth of its first leaf; a last leaf at another is its to report.
  if (fresh && !edge_.pages.empty() && edge_.pages.size() != Height()) ForgetEdge();
  return !edge_.pages.empty();
}

// From the pages the cache holds, not reading any: a page missing, or a last leaf that is empty
// or whose entries are not decoded, leaves the edge unknown until a search has been down there.
// So does a node whose entries are not all before the last leaf's, which a search past that leaf's
// end would not pass by its tail.
void IndexTree::FindEdge() {
  std::uint32_t number = index_.firstPage;
  for (int depth = 0; depth <= kMaxIndexDepth; ++depth) {
    auto found = cache_.find(number);
    if (found == cache_.end()) break;
    CachedPage& page = found->second;
    edge_.pages.emplace_back(number, &page);
    const IndexPageContent& content = page.content;
    if (content.leaf) {
      if (!page.decoded || content.entries.empty() || !EdgeNodesBefore(content.entries.back())) {
        break;
      }
      edge_.count = content.entries.size();
      edge_.firstKey = content.entries.front().key;
      edge_.last = content.entries.back();
      return;
    }
    if (content.tail == 0 || content.entries.empty()) break;
    number = content.tail;
  }
  ForgetEdge();
}

// Whether every node entry on the edge found so far lies before `last`.
bool IndexTree::EdgeNodesBefore(const IndexEntry& last) const {
  return std::all_of(edge_.pages.begin(), edge_.pages.end() - 1, [&last](const auto& step) {
    return EntryBefore(step.second->content.entries.back(), last.key, last.row);
  });
}

// An entry past the end of the index goes where the general way puts it, in the same bytes, but
// without a search, and without decoding the last leaf: onto that leaf while it holds the entry,
// or, once it is full, onto a new last leaf. A full root that is the only leaf, and a leaf this
// tree did not write, are the general way's.
bool IndexTree::AppendPastTheEnd(const std::vector<std::uint8_t>& key, RowLocation row,
                                 bool& newKey) {
  if (!EdgeHolds() || !EntryBefore(edge_.last, key, row)) return false;
  const CachedPage& leaf = *edge_.pages.back().second;
  if (!leaf.encodedHere) return false;
  appended_.key.assign(key.begin(), key.end());
  appended_.row = row;
  const IndexPageAppend append(*leaf.version, edge_.count, edge_.firstKey, appended_, true,
                               store_.format());
  const bool full = append.appending() == Appending::kOverflow;
  if (full && (edge_.pages.size() == 1 || leaf.content.next != 0 || leaf.content.tail != 0)) {
    return false;
  }
  newKey = edge_.last.key != key;
  if (full) {
    Change(true, [&] { AppendLeaf(); });
  } else {
    AppendToLastLeaf(append);
  }
  return true;
}

// The leaf changes where it lies once the tree lets go of its bytes; the object that comes back
// is the leaf's version from then on, changed by this tree alone.
void IndexTree::AppendToLastLeaf(const IndexPageAppend& append) {
  const auto [number, leaf] = edge_.pages.back();
  leaf->version.reset();
  try {
    append.Into(store_.Modify(number));
    leaf->version = store_.Read(number);
  } catch (...) {
    // The leaf is read again when it is next met.
    ForgetEdge();
    cache_.erase(number);
    throw;
  }
  leaf->content.entries = {};
  leaf->decoded = false;
  std::swap(edge_.last, appended_);
  ++edge_.count;
}

// As AppendSplit does with the full leaf and the entry past its end: the entry goes to a new leaf
// after it, which becomes its parent's tail. The full leaf's bytes change only in their link to
// the new one.
void IndexTree::AppendLeaf() {
  Path path = EdgePath();
  const auto [number, full] = edge_.pages.back();
  const IndexEntry last = edge_.last;
  IndexPageContent added;
  added.level = full->content.level;
  added.previous = number;
  added.entries.push_back(appended_);
  const std::uint32_t fresh = NewPage(std::move(added));
  std::vector<std::uint8_t> linked = BytesToChange(number);
  SetNextIndexPage(linked, fresh, store_.format());
  MarkDirty(number, *full);
  full->prepared = std::move(linked);
  full->content.next = fresh;
  path.Truncate(path.size() - 1);
  AppendChild(path.back().page, NodeEntry(last, number), fresh);
  Rebalance(path, true);
}

// The way Descend takes to an entry past the end of the index, when the edge holds.
IndexTree::Path IndexTree::EdgePath() const {
  Path path;
  for (const auto& [number, page] : edge_.pages) {
    const std::size_t slot = page->content.leaf ? edge_.count : page->content.entries.size();
    path.Insert(path.size(), Step{number, slot});
  }
  return path;
}

std::vector<std::uint8_t> IndexTree::BytesToChange(std::uint32_t page) {
  return store_.Copy(page);
}

IndexPageContent& IndexTree::Content(std::uint32_t page) {
  return Load(page).content;
}

IndexTree::Path IndexTree::Descend(const std::vector<std::uint8_t>& key, RowLocation row) {
  const std::size_t height = Height();
  Path path;
  std::uint32_t number = index_.firstPage;
  for (std::size_t depth = 1;; ++depth) {
    const IndexPageContent& page = Content(number);
    if (page.leaf != (depth == height)) ThrowUneven(number, depth, height);
    const auto& entries = page.entries;
    std::size_t slot = LowerBound(entries, key, row);
    // Sorted by key, the page's first entry of the key, if it has one, is the one found.
    if (slot < entries.size() && CompareKeys(entries[slot].key, key) == 0) path.keyMet = true;
    if (page.leaf) {
      path.Insert(path.size(), {number, slot});
      return path;
    }
    if (entries.empty()) ThrowDamaged(number, "an index node page has no entries");
    // Past every entry lies the tail, or, in a node of one child, that child.
    if (slot == entries.size() && page.tail == 0) slot = entries.size() - 1;
    path.Insert(path.size(), {number, slot});
    number = ChildAt(page, slot);
  }
}

IndexEntry IndexTree::MaxOf(std::uint32_t number) {
  for (int depth = 0; depth <= kMaxIndexDepth; ++depth) {
    const IndexPageContent& page = Content(number);
    if (page.entries.empty()) ThrowDamaged(number, "an index page below the root is empty");
    if (page.leaf || page.tail == 0) {
      return IndexEntry{page.entries.back().key, page.entries.back().row, 0};
    }
    number = page.tail;
  }
  ThrowDamaged(number, "the index tree is too deep or loops");
}

void IndexTree::MarkDirty(std::uint32_t page) {
  MarkDirty(page, Load(page));
}

void IndexTree::MarkDirty(std::uint32_t page, CachedPage& cached) {
  if (std::any_of(edge_.pages.begin(), edge_.pages.end(),
                  [page](const auto& step) { return step.first == page; })) {
    ForgetEdge();
  }
  cached.prepared.clear();
  cached.height = 0;
  if (!cached.dirty) dirty_.push_back(page);
  cached.dirty = true;
}

// An entry added to or removed from a page this tree wrote, the page's only change so far, is
// written into a copy of the page's bytes at once by `update`, which spares encoding the page
// whole and shows whether it fits.
template <typename Update>
void IndexTree::MarkChanged(std::uint32_t page, Update&& update) {
  CachedPage& cached = Load(page);
  const bool inPlace = !cached.dirty && cached.encodedHere;
  MarkDirty(page);
  if (!inPlace) return;
  cached.prepared = BytesToChange(page);  // the bytes of `version`: it was checked in this call
  if (!update(cached.prepared, cached.content)) cached.prepared.clear();
}

std::uint32_t IndexTree::NewPage(IndexPageContent content) {
  content.owner = owner_;
  std::uint32_t number =
      store_.Allocate(index_, std::vector<std::uint8_t>(store_.format().pageSize, 0));
  taken_.push_back(number);
  CachedPage page;
  page.content = std::move(content);
  page.dirty = true;
  page.lastUse = ++useClock_;
  dirty_.push_back(number);
  cache_.insert_or_assign(number, std::move(page));
  return number;
}

void IndexTree::FreePage(std::uint32_t page) {
  released_.push_back(page);
  cache_.erase(page);
  ForgetEdge();
}

// The last entry of the page at `depth` may have changed: the node entries that name it, up to
// the first that is not its parent's last child, take it.
void IndexTree::UpdateMaxAbove(const Path& path, std::size_t depth) {
  for (std::size_t d = depth; d > 0; --d) {
    IndexPageContent& parent = Content(path[d - 1].page);
    const std::size_t slot = path[d - 1].slot;
    if (slot < parent.entries.size()) {
      IndexEntry last = MaxOf(path[d].page);
      IndexEntry& named = parent.entries[slot];
      if (SameEntry(named, last)) return;
      named.key = std::move(last.key);
      named.row = last.row;
      MarkDirty(path[d - 1].page);
    }
    if (!IsLastChild(parent, slot)) return;
  }
}

// Splits the pages of `path` that no longer fit, from the leaf up. `appended` says that the
// leaf's change was an entry added past the end of the index.
void IndexTree::Rebalance(Path& path, bool appended) {
  for (std::size_t d = path.size(); d-- > 0;) {
    const CachedPage& page = Load(path[d].page);
    if (!page.dirty || !page.prepared.empty() || FitsIndexPage(page.content, store_.format())) {
      appended = false;
      continue;
    }
    if (d == 0) {
      NestRoot(path);
      d = 1;
    }
    if (appended && FitsWithoutLast(Content(path[d].page), store_.format())) {
      AppendSplit(path, d);
    } else if (Content(path[d].page).leaf) {
      SplitLeaf(path, d);
    } else {
      SplitNode(path, d);
    }
  }
}

// Moves the root's entries to a new page below it; the root becomes a node of that one child.
void IndexTree::NestRoot(Path& path) {
  const std::uint32_t root = path[0].page;
  IndexPageContent moved = Content(root);
  const std::uint8_t level = NewRootLevel(moved);
  const std::uint32_t child = NewPage(std::move(moved));
  IndexPageContent& top = Content(root);
  top = IndexPageContent{};
  top.leaf = false;
  top.owner = owner_;
  top.level = level;
  top.entries.push_back(NodeEntry(MaxOf(child), child));
  MarkDirty(root);
  path.Insert(1, Step{child, path[0].slot});
  path[0].slot = 0;
}

// The page at `depth`, the last of its level, overflowed because of the child or entry added at
// its end. A leaf keeps its entries but the new last one, which goes to a new leaf after it. A
// node gives its last two children (the entry just added for its old tail, and its new tail) to a
// new node after it, which takes over the tail; itself no longer at the end of its level, it
// keeps no tail.
void IndexTree::AppendSplit(const Path& path, std::size_t depth) {
  const std::uint32_t number = path[depth].page;
  IndexPageContent& page = Content(number);
  IndexPageContent added;
  added.leaf = page.leaf;
  added.level = page.level;
  added.previous = number;
  added.next = page.next;
  added.entries.push_back(page.entries.back());
  page.entries.pop_back();
  added.tail = page.tail;
  page.tail = 0;
  const std::uint32_t fresh = NewPage(std::move(added));
  IndexPageContent& left = Content(number);
  if (left.next != 0) {
    Content(left.next).previous = fresh;
    MarkDirty(left.next);
  }
  left.next = fresh;
  MarkDirty(number);
  if (!left.leaf) {
    SeparateNodes(left.entries.back().child, Content(fresh).entries.front().child);
  }
  AppendChild(path[depth - 1].page, NodeEntry(MaxOf(number), number), fresh);
}

// Makes `added` the last child of `parent`, after the child that `left` names, its last child so
// far.
void IndexTree::AppendChild(std::uint32_t parent, IndexEntry left, std::uint32_t added) {
  IndexPageContent& node = Content(parent);
  if (node.tail == left.child) {
    node.entries.push_back(std::move(left));
  } else {
    node.entries.back() = std::move(left);
  }
  node.tail = added;
  MarkDirty(parent);
}

// Moves the first part of a leaf's entries to a new leaf before it.
void IndexTree::SplitLeaf(const Path& path, std::size_t depth) {
  const std::uint32_t number = path[depth].page;
  IndexPageContent& page = Content(number);
  if (page.entries.size() < 2) ThrowDamaged(number, "an index page of one entry cannot be split");
  const std::size_t cut =
      BalancedCut(page.entries, true, 1, page.entries.size() - 1, 0, store_.format());
  IndexPageContent first;
  first.leaf = true;
  first.entries.assign(page.entries.begin(),
                       page.entries.begin() + static_cast<std::ptrdiff_t>(cut));
  page.entries.erase(page.entries.begin(), page.entries.begin() + static_cast<std::ptrdiff_t>(cut));
  const IndexEntry last = first.entries.back();
  const std::uint32_t fresh = AddPageBefore(number, std::move(first));
  InsertChildBefore(path[depth - 1].page, path[depth - 1].slot, NodeEntry(last, fresh));
  KeepTailAtRightEdge(path, depth - 1);
}

// Moves the first children of a node, with their entries, to a new node before it; the entry of
// the last child moved names the new node in the parent.
void IndexTree::SplitNode(const Path& path, std::size_t depth) {
  const std::uint32_t number = path[depth].page;
  IndexPageContent& page = Content(number);
  if (page.entries.size() < 2) {
    ThrowDamaged(number, "an index node of fewer than two entries cannot be split");
  }
  // The node keeps at least one entry, even when it has a tail.
  const std::size_t cut =
      BalancedCut(page.entries, false, 1, page.entries.size() - 1, 0, store_.format());
  IndexPageContent first;
  first.leaf = false;
  first.level = page.level;
  const auto end = page.entries.begin() + static_cast<std::ptrdiff_t>(cut);
  first.entries.assign(page.entries.begin(), end);
  page.entries.erase(page.entries.begin(), end);
  const IndexEntry named = first.entries.back();
  const std::uint32_t fresh = AddPageBefore(number, std::move(first));
  SeparateNodes(named.child, Content(number).entries.front().child);
  InsertChildBefore(path[depth - 1].page, path[depth - 1].slot, NodeEntry(named, fresh));
  KeepTailAtRightEdge(path, depth - 1);
}

// The node at `depth` has just taken another child. At the right edge of the tree, where entries
// are added past the end of the index, a node of two children or more names its last one by its
// tail: the tail takes those entries without a change above it, and no entry names a node that
// has a tail, whose last entry would leave the tail's entries out.
void IndexTree::KeepTailAtRightEdge(const Path& path, std::size_t depth) {
  for (std::size_t d = 0; d < depth; ++d) {
    if (!IsLastChild(Content(path[d].page), path[d].slot)) return;
  }
  IndexPageContent& node = Content(path[depth].page);
  if (node.tail != 0 || node.entries.size() < 2) return;
  node.tail = node.entries.back().child;
  node.entries.pop_back();
  MarkDirty(path[depth].page);
}

// Puts `first` on a new page just before `number` in the chain of its level.
std::uint32_t IndexTree::AddPageBefore(std::uint32_t number, IndexPageContent first) {
  const std::uint32_t before = Content(number).previous;
  first.previous = before;
  first.next = number;
  const std::uint32_t fresh = NewPage(std::move(first));
  if (before != 0) {
    Content(before).next = fresh;
    MarkDirty(before);
  }
  Content(number).previous = fresh;
  MarkDirty(number);
  return fresh;
}

// Adds `entry` to `parent` before its child at `slot`.
void IndexTree::InsertChildBefore(std::uint32_t parent, std::size_t slot, const IndexEntry& entry) {
  IndexPageContent& node = Content(parent);
  node.entries.insert(node.entries.begin() + static_cast<std::ptrdiff_t>(slot), entry);
  MarkDirty(parent);
}

// The page at `depth` has no entries left: it leaves its level and its parent, and is given
// back.
void IndexTree::RemovePage(Path& path, std::size_t depth) {
  Unlink(path[depth].page);
  FreePage(path[depth].page);
  path.Truncate(depth);
  RemoveChild(path, depth);
}

// Takes the child at `depth` of the path out of its parent, which may empty the parent in turn.
void IndexTree::RemoveChild(Path& path, std::size_t depth) {
  const std::uint32_t parent = path[depth - 1].page;
  const std::size_t slot = path[depth - 1].slot;
  IndexPageContent& node = Content(parent);
  const bool wasLast = IsLastChild(node, slot);
  MarkDirty(parent);
  if (slot == node.entries.size()) {
    // The tail goes: the child before it becomes the tail, or, alone, stays named by its entry;
    // either way it now ends its level.
    if (node.entries.size() >= 2) {
      node.tail = node.entries.back().child;
      node.entries.pop_back();
    } else {
      node.tail = 0;
    }
    KeepTailsBelow(ChildAt(Content(parent), ChildCount(Content(parent)) - 1));
  } else {
    node.entries.erase(node.entries.begin() + static_cast<std::ptrdiff_t>(slot));
    if (node.entries.empty() && node.tail != 0) {
      const std::uint32_t tail = node.tail;
      IndexEntry last = MaxOf(tail);
      IndexPageContent& emptied = Content(parent);
      emptied.entries.push_back(NodeEntry(last, tail));
      emptied.tail = 0;
    }
  }
  IndexPageContent& after = Content(parent);
  if (!after.entries.empty()) {
    if (ChildCount(after) == 1 && Content(after.entries.front().child).tail != 0 &&
        PassLoneChild(path, depth - 1)) {
      return;
    }
    if (wasLast) UpdateMaxAbove(path, depth - 1);
    return;
  }
  if (depth - 1 > 0) {
    RemovePage(path, depth - 1);
    return;
  }
  after = IndexPageContent{};
  after.owner = owner_;
}

// The node at `depth`, at the right edge, has one child left, a node with a tail, which its entry
// cannot name: the last entry of that node is not the last below it. The root takes the child's
// place, one level fewer; another node gives the child to the node before it, as that one's
// tail, and leaves the tree. Returns false, changing nothing, for a node that is the only child
// of its parent, which only another writer's tree holds.
bool IndexTree::PassLoneChild(Path& path, std::size_t depth) {
  const std::uint32_t number = path[depth].page;
  const std::uint32_t child = Content(number).entries.front().child;
  if (depth == 0) {
    IndexPageContent moved = Content(child);
    IndexPageContent& root = Content(number);
    root = std::move(moved);
    root.previous = 0;
    root.next = 0;
    MarkDirty(number);
    FreePage(child);
    return true;
  }
  const std::uint32_t before = Content(number).previous;
  if (before == 0 || Content(before).tail != 0) return false;
  const IndexPageContent& left = Content(before);
  const std::uint32_t last = ChildAt(left, ChildCount(left) - 1);
  Content(before).tail = child;
  MarkDirty(before);
  Content(last).next = child;
  MarkDirty(last);
  Content(child).previous = last;
  MarkDirty(child);
  RemovePage(path, depth);
  return true;
}

// `page` has come to the right edge of the tree: each node at the edge below it that has two
// children or more names its last one by its tail.
void IndexTree::KeepTailsBelow(std::uint32_t page) {
  for (int depth = 0; depth <= kMaxIndexDepth; ++depth) {
    IndexPageContent& node = Content(page);
    if (node.leaf) return;
    if (node.entries.empty()) ThrowDamaged(page, "an index node page has no entries");
    if (node.tail == 0 && node.entries.size() >= 2) {
      node.tail = node.entries.back().child;
      node.entries.pop_back();
      MarkDirty(page);
    }
    const IndexPageContent& edge = Content(page);
    page = ChildAt(edge, ChildCount(edge) - 1);
  }
  ThrowDamaged(page, "the index tree is too deep or loops");
}

// Takes `page` out of the chain of its level.
void IndexTree::Unlink(std::uint32_t page) {
  const IndexPageContent& gone = Content(page);
  const std::uint32_t before = gone.previous;
  const std::uint32_t after = gone.next;
  if (before != 0) {
    Content(before).next = after;
    MarkDirty(before);
  }
  if (after != 0) {
    Content(after).previous = before;
    MarkDirty(after);
  }
}

// Nodes are linked only to nodes of the same parent: `left` and `right`, neighbours that now
// have different parents, are no longer linked. Leaves stay linked.
void IndexTree::SeparateNodes(std::uint32_t left, std::uint32_t right) {
  if (Check(left).content.leaf) return;
  Content(left).next = 0;
  MarkDirty(left);
  Content(right).previous = 0;
  MarkDirty(right);
}

void IndexTree::Flush() {
  std::sort(dirty_.begin(), dirty_.end());
  for (std::uint32_t number : dirty_) {
    auto found = cache_.find(number);
    if (found == cache_.end()) continue;  // given back since
    CachedPage& page = found->second;
    store_.Write(number, page.prepared.empty() ? EncodeIndexPage(page.content, store_.format())
                                               : std::move(page.prepared));
    page.version = store_.Read(number);
    page.prepared.clear();
    page.dirty = false;
    page.encodedHere = true;
  }
  dirty_.clear();
  for (std::uint32_t page : released_) store_.Free(index_, page);
  released_.clear();
}

// After a failed change: what was changed but not written is not true of the pages, and the
// pages taken for it are not needed.
void IndexTree::Forget() {
  ForgetEdge();
  for (std::uint32_t page : dirty_) cache_.erase(page);
  dirty_.clear();
  for (std::uint32_t page : taken_) {
    try {
      store_.Free(index_, page);
    } catch (const JetError&) {
      // The failure that brought us here is the one to report; the statement's rollback
      // returns the page as well.
    }
  }
  taken_.clear();
  released_.clear();
}

void IndexTree::TrimCache() {
  if (cache_.size() <= kCachedPages) return;
  std::vector<std::uint64_t> uses;
  for (const auto& [number, page] : cache_) uses.push_back(page.lastUse);
  auto middle = uses.begin() + static_cast<std::ptrdiff_t>(uses.size() / 2);
  std::nth_element(uses.begin(), middle, uses.end());
  const std::uint64_t keepFrom = *middle;
  std::erase_if(cache_, [&](const auto& item) { return item.second.lastUse < keepFrom; });
  ForgetEdge();
}

}  // namespace drelko::jet
