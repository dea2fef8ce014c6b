// Tests of the index B-tree on pages in memory: entries added in key order fill every page, random
// additions and removals keep every rule of Access's trees over several levels, refused and
// failed changes leave the pages as they were, and pages changed behind the tree's back (a
// rolled-back statement) are read again.
#include "jet/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "jet/index_key.h"
#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "tests/index_test_support.h"

namespace drelko::jet {
namespace {

using testing::CheckIndexTree;
using testing::MemoryIndexStore;
using testing::TreeEntry;
using testing::TreeShape;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kOwner = 2;
constexpr std::uint32_t kRoot = 5;

Bytes LongKey(std::int64_t value, bool ascending = true) {
  Bytes key;
  AppendIndexKey(value, IndexKeyColumn{IndexedType::kLong, ascending, kGeneralSortOrder}, key);
  return key;
}

// A key of `length` bytes that orders as `value`, and shares little with its neighbours.
Bytes LongKeyOf(std::uint32_t value, std::size_t length) {
  Bytes key(length);
  key[0] = 0x7F;
  for (std::size_t i = 1; i < length; ++i) {
    key[i] = i < 5 ? static_cast<std::uint8_t>(value >> (32 - 8 * i))
                   : static_cast<std::uint8_t>(value * 31 + i);
  }
  return key;
}

RowLocation RowOf(std::uint32_t n) {
  return {256 + n / 100, static_cast<std::uint8_t>(n % 100)};
}

// A store holding an empty root, and the tree on it.
struct TreeFixture {
  explicit TreeFixture(const JetFormat& format = kJet4Format) {
    store.layout = &format;
    IndexPageContent root;
    root.owner = kOwner;
    store.Put(kRoot, EncodeIndexPage(root, format));
    index.firstPage = kRoot;
  }
  IndexTree& Tree() {
    if (!tree) tree = std::make_unique<IndexTree>(store, kOwner, index);
    return *tree;
  }
  TreeShape Check() {
    std::vector<std::string> problems;
    TreeShape shape = CheckIndexTree(store, kOwner, kRoot, problems);
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
    return shape;
  }

  MemoryIndexStore store;
  PhysicalIndex index;
  std::unique_ptr<IndexTree> tree;
};

std::vector<TreeEntry> Sorted(std::set<std::pair<Bytes, std::uint32_t>> model) {
  std::vector<TreeEntry> entries;
  for (const auto& [key, n] : model) entries.push_back({key, RowOf(n)});
  std::sort(entries.begin(), entries.end(), testing::TreeEntryLess);
  return entries;
}

IndexPageContent PageContent(MemoryIndexStore& store, std::uint32_t page) {
  PageRef bytes = store.Read(page);
  return IndexPageContent::DecodeFrom(ByteView(bytes->data(), bytes->size(), page), kJet4Format);
}

// Every page but the last of its level is full: it cannot take the first entry of the page
// after it.
void ExpectPagesFull(MemoryIndexStore& store, const TreeShape& shape) {
  for (const auto& level : shape.levels) {
    for (std::size_t i = 0; i + 1 < level.size(); ++i) {
      IndexPageContent page = PageContent(store, level[i]);
      page.entries.push_back(PageContent(store, level[i + 1]).entries.front());
      EXPECT_FALSE(FitsIndexPage(page, kJet4Format)) << "page " << level[i] << " has room left";
    }
  }
}

struct AppendCase {
  const char* what;
  std::size_t keyLength;  // 0: LONG keys
  std::uint32_t count;
  std::vector<std::size_t> levelSizes;
};

class AppendTest : public ::testing::TestWithParam<AppendCase> {};

// Entries added in key order fill each page until the next entry does not fit, as Access's
// index builds do; the root keeps its page and the other pages follow it.
TEST_P(AppendTest, FillsEveryPageInTurn) {
  const AppendCase& c = GetParam();
  TreeFixture f;
  std::vector<TreeEntry> expected;
  for (std::uint32_t n = 0; n < c.count; ++n) {
    Bytes key = c.keyLength == 0 ? LongKey(n) : LongKeyOf(n, c.keyLength);
    f.Tree().Insert(key, RowOf(n));
    expected.push_back({key, RowOf(n)});
  }
  TreeShape shape = f.Check();
  EXPECT_EQ(shape.entries, expected);
  EXPECT_EQ(shape.LevelSizes(), c.levelSizes);
  ExpectPagesFull(f.store, shape);
  EXPECT_EQ(shape.pages.front(), kRoot);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, AppendTest,
    // LONG keys: entries of 9 bytes, 6 past the 3 bytes they share on a page, 602 to a leaf.
    // Keys of 300 bytes: leaves of 12 entries of 304 bytes that fit sharing their first 3
    // bytes, nodes of 11 entries of 308 bytes. Keys of 480 bytes: leaves and nodes of 7
    // entries. The last node of each level has an entry and a tail.
    ::testing::Values(AppendCase{"one leaf", 0, 400, {1}},
                      AppendCase{"two levels", 0, 5000, {9, 1}},
                      AppendCase{"long keys, three levels", 300, 2000, {167, 16, 2, 1}},
                      AppendCase{"long keys, four levels", 480, 1500, {215, 31, 5, 1}}),
    [](const auto& param) {
      std::string name = param.param.what;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

struct RandomCase {
  const char* what;
  unsigned seed;
  std::size_t minKey, maxKey;  // key lengths
  int operations;
};

class RandomChangeTest : public ::testing::TestWithParam<RandomCase> {};

// Random additions and removals, every rule checked after each, the entries compared with a
// model; then everything removed again.
TEST_P(RandomChangeTest, KeepsEveryRuleOfTheTree) {
  const RandomCase& c = GetParam();
  TreeFixture f;
  std::mt19937 random(c.seed);
  std::set<std::pair<Bytes, std::uint32_t>> model;
  std::uint32_t nextRow = 0;
  auto randomKey = [&] {
    std::size_t length = std::uniform_int_distribution<std::size_t>(c.minKey, c.maxKey)(random);
    Bytes key(length, 0x61);
    key[0] = 0x7F;
    // Few distinct keys, so that equal keys (told apart by their rows) are common.
    for (std::size_t i = 1; i < std::min<std::size_t>(length, 3); ++i) {
      key[i] = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(0x60, 0x63)(random));
    }
    return key;
  };
  for (int op = 0; op < c.operations; ++op) {
    const bool add = model.empty() || std::uniform_int_distribution<int>(0, 9)(random) < 6;
    if (add) {
      Bytes key = randomKey();
      f.Tree().Insert(key, RowOf(nextRow));
      model.insert({key, nextRow++});
    } else {
      auto victim = model.begin();
      std::advance(victim, std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random));
      f.Tree().Remove(victim->first, RowOf(victim->second));
      model.erase(victim);
    }
    TreeShape shape = f.Check();
    ASSERT_EQ(shape.entries, Sorted(model)) << "after operation " << op;
    if (::testing::Test::HasFailure()) FAIL() << "after operation " << op;
  }
  EXPECT_GE(f.Check().levels.size(), 3u) << "the tree should have grown several levels";
  while (!model.empty()) {
    f.Tree().Remove(model.begin()->first, RowOf(model.begin()->second));
    model.erase(model.begin());
  }
  TreeShape empty = f.Check();
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_EQ(empty.pages, std::vector<std::uint32_t>{kRoot});
  EXPECT_EQ(f.store.allocations, f.store.frees);
}

INSTANTIATE_TEST_SUITE_P(Keys, RandomChangeTest,
                         ::testing::Values(RandomCase{"long_keys", 1, 200, 500, 1500},
                                           RandomCase{"mixed_keys", 2, 3, 510, 2500},
                                           RandomCase{"mostly_long_keys", 3, 300, 510, 2000}),
                         [](const auto& param) { return std::string(param.param.what); });

TEST(IndexTreeTest, FindsKeysWhateverTheirRows) {
  TreeFixture f;
  for (std::uint32_t n = 0; n < 3000; n += 2) f.Tree().Insert(LongKey(n / 4), RowOf(n));
  EXPECT_TRUE(f.Tree().HasKey(LongKey(0)));
  EXPECT_TRUE(f.Tree().HasKey(LongKey(700)));
  EXPECT_TRUE(f.Tree().HasKey(LongKey(749)));
  EXPECT_FALSE(f.Tree().HasKey(LongKey(750)));
  EXPECT_FALSE(f.Tree().HasKey(LongKey(-1)));
  EXPECT_FALSE(f.Tree().HasKey(LongKey(3, false)));
}

// Insert tells whether the key is new to the index, wherever the key's other entries lie (in
// the same leaf, or at the end of the leaf before).
TEST(IndexTreeTest, TellsWhetherAKeyIsNew) {
  TreeFixture f;
  std::vector<std::uint32_t> rows(6000);
  for (std::uint32_t n = 0; n < rows.size(); ++n) rows[n] = n;
  std::shuffle(rows.begin(), rows.end(), std::mt19937(3));
  std::set<std::uint32_t> keys;
  for (std::uint32_t n : rows) {
    EXPECT_EQ(f.Tree().Insert(LongKey(n / 3), RowOf(n)), keys.insert(n / 3).second) << n;
  }
  EXPECT_GT(f.Check().levels.front().size(), 10u);
}

// A duplicate entry, a missing one, and a page that cannot be had: the call throws and every
// page is as it was.
TEST(IndexTreeTest, RefusedChangesLeaveThePagesAsTheyWere) {
  TreeFixture f;
  // Two full leaves of 602 entries.
  for (std::uint32_t n = 0; n < 1204; ++n) f.Tree().Insert(LongKey(n), RowOf(n));
  const auto before = f.store.Snapshot();
  EXPECT_THROW(f.Tree().Insert(LongKey(7), RowOf(7)), JetError);
  EXPECT_THROW(f.Tree().Remove(LongKey(7), RowOf(8)), JetError);
  EXPECT_THROW(f.Tree().Remove(LongKey(5000), RowOf(5000)), JetError);
  EXPECT_EQ(f.store.Snapshot(), before);

  // The next entry past the end needs a new leaf; the store refuses it.
  f.store.beforeAllocate = [](int) { throw JetError("disk full"); };
  EXPECT_THROW(f.Tree().Insert(LongKey(1204), RowOf(1204)), JetError);
  EXPECT_EQ(f.store.Snapshot(), before);
  f.store.beforeAllocate = nullptr;
  f.Tree().Insert(LongKey(1204), RowOf(1204));
  EXPECT_EQ(f.Check().entries.size(), 1205u);
}

// A statement rolled back puts older pages under the tree; it reads them again.
TEST(IndexTreeTest, ReadsPagesAgainThatChangedBehindItsBack) {
  TreeFixture f;
  std::set<std::pair<Bytes, std::uint32_t>> model;
  for (std::uint32_t n = 0; n < 2000; n += 2) {
    f.Tree().Insert(LongKey(n), RowOf(n));
    model.insert({LongKey(n), n});
  }
  const auto saved = f.store.Snapshot();
  for (std::uint32_t n = 1; n < 2000; n += 2) f.Tree().Insert(LongKey(n), RowOf(n));
  f.store.Restore(saved);
  for (std::uint32_t n = 2001; n < 2400; n += 2) {
    f.Tree().Insert(LongKey(n), RowOf(n));
    model.insert({LongKey(n), n});
  }
  f.Tree().Remove(LongKey(0), RowOf(0));
  model.erase({LongKey(0), 0});
  EXPECT_EQ(f.Check().entries, Sorted(model));

  // An insert right after HasKey of its key trusts the pages that HasKey checked; one after
  // any other call checks them again.
  EXPECT_FALSE(f.Tree().HasKey(LongKey(3001)));
  f.Tree().Insert(LongKey(3001), RowOf(3001), true);
  model.insert({LongKey(3001), 3001});
  const auto before = f.store.Snapshot();
  EXPECT_FALSE(f.Tree().HasKey(LongKey(3003)));
  f.Tree().Insert(LongKey(3003), RowOf(3003));
  f.store.Restore(before);  // that insert rolled back
  f.Tree().Insert(LongKey(3005), RowOf(3005), true);
  model.insert({LongKey(3005), 3005});
  EXPECT_EQ(f.Check().entries, Sorted(model));
}

// An insert right after HasKey takes the way HasKey went down only when it fits: the pages come
// out as inserts alone make them, whether the key was new, held already (in a leaf, or naming a
// child in a node on the way), or another key than the one HasKey looked for.
TEST(IndexTreeTest, InsertAfterHasKeyPutsEntriesWhereInsertAloneDoes) {
  TreeFixture after;
  TreeFixture alone;
  std::mt19937 random(11);
  std::set<std::pair<Bytes, std::uint32_t>> model;
  for (std::uint32_t n = 0; n < 4000; ++n) {
    const auto key = static_cast<std::int32_t>(random() % 1500);
    const std::int32_t asked = n % 7 == 0 ? key + 1 : key;
    after.Tree().HasKey(LongKey(asked));
    after.Tree().Insert(LongKey(key), RowOf(n), true);
    alone.Tree().Insert(LongKey(key), RowOf(n));
    model.insert({LongKey(key), n});
  }
  EXPECT_EQ(after.Check().entries, Sorted(model));
  EXPECT_EQ(after.store.Snapshot(), alone.store.Snapshot());
}

struct PastTheEndCase {
  const char* what;
  const JetFormat* format;
  std::size_t keyLength;  // 0: LONG keys
  std::uint32_t first;    // the value of the first key
  std::uint32_t count;    // keys added past the end
  bool checkFirst;        // HasKey before each Insert, as the check of a unique index does
  bool mixed;             // other changes among them
  bool inPlace = false;   // the kept tree's store changes pages where they lie, as the pager does
};

class PastTheEndTest : public ::testing::TestWithParam<PastTheEndCase> {};

// Entries added past the end of the index take a way of their own: no search, the last leaf
// written in place or a new last leaf begun without decoding the full one. A tree kept for every
// call (which takes that way, its store changing pages where they lie or in copies) and a tree
// made anew for each (which has nothing to take it from:
// every change is searched for and every page encoded whole) write the same pages, call for call:
// through shared prefixes that appear and shrink, full leaves and nodes, a root that is the only
// leaf, repeated keys, and, mixed among them, entries inside, the last entries removed and
// statements rolled back under the tree.
TEST_P(PastTheEndTest, WritesThePagesTheGeneralWayWrites) {
  const PastTheEndCase& c = GetParam();
  TreeFixture kept(*c.format);
  kept.store.changesInPlace = c.inPlace;
  TreeFixture fresh(*c.format);
  auto anew = [&]() -> IndexTree& {
    fresh.tree.reset();
    return fresh.Tree();
  };
  std::mt19937 random(c.first);
  std::set<std::pair<Bytes, std::uint32_t>> model;
  std::map<std::uint32_t, Bytes> saved;
  std::set<std::pair<Bytes, std::uint32_t>> savedModel;
  std::uint32_t row = 0;
  auto keyOf = [&](std::uint32_t value) {
    return c.keyLength == 0 ? LongKey(value) : LongKeyOf(value, c.keyLength);
  };
  auto add = [&](const Bytes& key) {
    if (c.checkFirst) {
      ASSERT_EQ(kept.Tree().HasKey(key), anew().HasKey(key));
    }
    ASSERT_EQ(kept.Tree().Insert(key, RowOf(row), c.checkFirst), anew().Insert(key, RowOf(row)));
    model.insert({key, row++});
  };
  for (std::uint32_t n = 0; n < c.count; ++n) {
    const int other = c.mixed ? static_cast<int>(random() % 100) : 99;
    if (other < 3 && !model.empty()) {
      add(keyOf(c.first + static_cast<std::uint32_t>(random() % (n + 1))));
    } else if (other < 5 && model.size() > 3) {
      for (int i = 0; i < 3; ++i) {
        const auto last = std::prev(model.end());
        kept.Tree().Remove(last->first, RowOf(last->second));
        anew().Remove(last->first, RowOf(last->second));
        model.erase(last);
      }
    } else if (other < 6) {
      saved = kept.store.Snapshot();
      savedModel = model;
    } else if (other < 7 && !saved.empty()) {
      kept.store.Restore(saved);
      fresh.store.Restore(saved);
      model = savedModel;
    }
    add(keyOf(c.first + n));
    if (other < 20) add(keyOf(c.first + n));  // the same key again, for another row
    if (::testing::Test::HasFatalFailure()) FAIL() << "at key " << n;
    if (n % 97 == 0) {
      ASSERT_EQ(kept.store.Snapshot(), fresh.store.Snapshot()) << "at key " << n;
    }
  }
  EXPECT_EQ(kept.store.Snapshot(), fresh.store.Snapshot());
  EXPECT_EQ(kept.Check().entries, Sorted(model));
}

// LONG keys from 0x00FE0C: a shared prefix from the 402nd entry of a leaf, shortened at 0x010000.
INSTANTIATE_TEST_SUITE_P(
    Trees, PastTheEndTest,
    ::testing::Values(
        PastTheEndCase{"long_keys", &kJet4Format, 0, 0x00FE0C, 5000, false, false},
        PastTheEndCase{"long_keys_checked", &kJet4Format, 0, 0x00FE0C, 5000, true, false},
        PastTheEndCase{"long_keys_mixed", &kJet4Format, 0, 0x00FE0C, 5000, true, true},
        PastTheEndCase{"long_keys_mixed_in_place", &kJet4Format, 0, 0x00FE0C, 5000, true, true,
                       true},
        PastTheEndCase{"keys_of_300_bytes_four_levels", &kJet4Format, 300, 7, 2000, true, false},
        PastTheEndCase{"keys_of_480_bytes_mixed", &kJet4Format, 480, 9, 1500, false, true},
        PastTheEndCase{"access97_long_keys", &kJet3Format, 0, 0x00FE0C, 3000, true, true},
        PastTheEndCase{"access97_long_keys_in_place", &kJet3Format, 0, 0x00FE0C, 3000, true, true,
                       true},
        PastTheEndCase{"access97_keys_of_300_bytes", &kJet3Format, 300, 3, 600, true, false}),
    [](const auto& param) { return std::string(param.param.what); });

// A root whose entry names its first leaf by a key above every key of its tail (as no writer of
// these trees leaves it): an entry past the end of the tail, below that key, goes where a search
// takes it, into the first leaf, and not onto the tail.
TEST(IndexTreeTest, AnEdgeNodeNamingAGreaterKeyLeavesTheEntryToTheSearch) {
  auto pages = [](TreeFixture& f) {
    IndexPageContent first;
    first.owner = kOwner;
    first.next = 11;
    for (std::uint32_t n = 0; n < 3; ++n) first.entries.push_back({LongKey(n), RowOf(n)});
    IndexPageContent tail = first;
    tail.previous = 10;
    tail.next = 0;
    tail.entries.clear();
    for (std::uint32_t n = 10; n < 13; ++n) tail.entries.push_back({LongKey(n), RowOf(n)});
    IndexPageContent root;
    root.leaf = false;
    root.level = 1;
    root.owner = kOwner;
    root.entries.push_back({LongKey(100), RowOf(100), 10});
    root.tail = 11;
    f.store.Put(10, EncodeIndexPage(first, kJet4Format));
    f.store.Put(11, EncodeIndexPage(tail, kJet4Format));
    f.store.Put(kRoot, EncodeIndexPage(root, kJet4Format));
  };
  TreeFixture kept;
  TreeFixture fresh;
  pages(kept);
  pages(fresh);
  auto anew = [&]() -> IndexTree& {
    fresh.tree.reset();
    return fresh.Tree();
  };
  // The tail is this tree's to write once 200 has gone in and out again.
  kept.Tree().Insert(LongKey(200), RowOf(200));
  anew().Insert(LongKey(200), RowOf(200));
  kept.Tree().Remove(LongKey(200), RowOf(200));
  anew().Remove(LongKey(200), RowOf(200));
  EXPECT_FALSE(kept.Tree().HasKey(LongKey(50)));
  kept.Tree().Insert(LongKey(50), RowOf(50), true);
  anew().Insert(LongKey(50), RowOf(50));
  EXPECT_EQ(kept.store.Snapshot(), fresh.store.Snapshot());
  EXPECT_EQ(PageContent(kept.store, 10).entries.back().key, LongKey(50));
}

TEST(IndexTreeTest, ClearGivesBackEveryPageButTheRoot) {
  TreeFixture f;
  for (std::uint32_t n = 0; n < 800; ++n) f.Tree().Insert(LongKeyOf(n, 200), RowOf(n));
  ASSERT_GT(f.Tree().Pages().size(), 20u);
  f.Tree().Clear();
  TreeShape shape = f.Check();
  EXPECT_TRUE(shape.entries.empty());
  EXPECT_EQ(f.store.allocations, f.store.frees);
  IndexPageContent empty;
  empty.owner = kOwner;
  EXPECT_EQ(*f.store.Read(kRoot), EncodeIndexPage(empty, kJet4Format));
  f.Tree().Insert(LongKey(1), RowOf(1));
  EXPECT_EQ(f.Check().entries.size(), 1u);
}

enum class EdgeChange { kInsideKeys, kRemoveFromEnd, kRemoveFromStart };

struct EdgeCase {
  const char* what;
  std::size_t keyLength;
  std::uint32_t appended;  // entries added in key order first, every fourth value
  EdgeChange change;
  std::uint32_t count;  // entries then added between them, or removed
  std::size_t height;   // the tree's levels before the change
  std::size_t heightAfter;
};

class RightEdgeTest : public ::testing::TestWithParam<EdgeCase> {};

// Entries added in key order leave a tail on every node of the right edge. Splits inside the
// tree and the loss of whole subtrees at either end keep it so: a last node of two children or
// more names its last one by its tail, and no entry names a node that has a tail, so that every
// entry is the last one of the page it names (the rule the file check holds a tree to).
TEST_P(RightEdgeTest, KeepsTheRightEdgeOnTails) {
  const EdgeCase& c = GetParam();
  TreeFixture f;
  std::set<std::pair<Bytes, std::uint32_t>> model;
  for (std::uint32_t n = 0; n < c.appended; ++n) {
    f.Tree().Insert(LongKeyOf(4 * n, c.keyLength), RowOf(n));
    model.insert({LongKeyOf(4 * n, c.keyLength), n});
  }
  ASSERT_EQ(f.Check().levels.size(), c.height);
  for (std::uint32_t i = 0; i < c.count; ++i) {
    if (c.change == EdgeChange::kInsideKeys) {
      const std::uint32_t n = c.appended + i;
      const Bytes key =
          LongKeyOf(4 * (i % (c.appended - 1)) + 1 + i / (c.appended - 1), c.keyLength);
      f.Tree().Insert(key, RowOf(n));
      model.insert({key, n});
    } else {
      auto victim = c.change == EdgeChange::kRemoveFromEnd ? std::prev(model.end()) : model.begin();
      f.Tree().Remove(victim->first, RowOf(victim->second));
      model.erase(victim);
    }
    ASSERT_EQ(f.Check().entries, Sorted(model)) << "after change " << i;
    if (::testing::Test::HasFailure()) FAIL() << "after change " << i;
  }
  EXPECT_EQ(f.Check().levels.size(), c.heightAfter);
}

// Keys of 300 bytes: leaves of 12 entries, nodes of 11 and a tail; keys of 480 bytes: pages of 7.
// 140 entries fill 12 leaves under a full root, which the first leaf split inside splits; 2000 and
// 1500 entries stand on four levels, the 100 left on 9 leaves under the root and on 15 leaves under
// 3 nodes.
INSTANTIATE_TEST_SUITE_P(Changes, RightEdgeTest,
                         ::testing::Values(EdgeCase{"root_split_inside", 300, 140,
                                                    EdgeChange::kInsideKeys, 120, 2, 3},
                                           EdgeCase{"subtrees_lost_at_the_end", 300, 2000,
                                                    EdgeChange::kRemoveFromEnd, 1900, 4, 2},
                                           EdgeCase{"subtrees_lost_at_the_start", 480, 1500,
                                                    EdgeChange::kRemoveFromStart, 1400, 4, 3}),
                         [](const auto& param) { return std::string(param.param.what); });

// Clears the level byte of every node of the tree, as some other writers leave it, and opens the
// tree anew, as on a file written by one of them.
void ClearNodeLevels(TreeFixture& f) {
  for (std::uint32_t page : f.Check().pages) {
    std::vector<std::uint8_t> bytes = f.store.Copy(page);
    if (bytes[0] == static_cast<std::uint8_t>(PageType::kIndexNode))
      bytes[kJet4Format.indexLevelOffset] = 0;
    f.store.Put(page, std::move(bytes));
  }
  f.tree.reset();
}

struct ZeroLevelCase {
  const char* what;
  std::size_t keyLength;
  std::uint32_t entries;  // in the tree before its levels are cleared
  std::size_t levels;     // the tree's levels then
  unsigned seed;
  int operations;
};

class ZeroLevelTest : public ::testing::TestWithParam<ZeroLevelCase> {};

// A tree whose nodes carry level 0 is searched, and grows and shrinks through every kind of
// change (entries past the end, splits inside, a new root, emptied pages given back), every rule
// checked after each; the nodes it adds carry 0 like the others.
TEST_P(ZeroLevelTest, IsSearchedAndChangedLikeAnyOther) {
  const ZeroLevelCase& c = GetParam();
  TreeFixture f;
  std::mt19937 random(c.seed);
  std::set<std::pair<Bytes, std::uint32_t>> model;
  std::uint32_t nextRow = 0;
  std::uint32_t nextAppended = 1u << 30;
  auto add = [&](std::uint32_t value) {
    Bytes key = LongKeyOf(value, c.keyLength);
    f.Tree().Insert(key, RowOf(nextRow));
    model.insert({key, nextRow++});
  };
  auto randomValue = [&] {
    return std::uniform_int_distribution<std::uint32_t>(0, 1u << 29)(random);
  };
  while (model.size() < c.entries) add(randomValue());
  const TreeShape before = f.Check();
  ASSERT_EQ(before.levels.size(), c.levels);
  ClearNodeLevels(f);

  for (const auto& [key, row] : model) EXPECT_TRUE(f.Tree().HasKey(key));
  EXPECT_FALSE(f.Tree().HasKey(LongKeyOf(nextAppended, c.keyLength)));
  std::vector<std::uint32_t> pages = f.Tree().Pages();
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, before.pages);
  EXPECT_EQ(f.Check().entries, Sorted(model));

  for (int op = 0; op < c.operations; ++op) {
    const int kind = std::uniform_int_distribution<int>(0, 9)(random);
    if (kind < 3) {
      add(nextAppended++);
    } else if (kind < 7 || model.empty()) {
      add(randomValue());
    } else {
      auto victim = model.begin();
      std::advance(victim, std::uniform_int_distribution<std::size_t>(0, model.size() - 1)(random));
      f.Tree().Remove(victim->first, RowOf(victim->second));
      model.erase(victim);
    }
    ASSERT_EQ(f.Check().entries, Sorted(model)) << "after operation " << op;
    if (::testing::Test::HasFailure()) FAIL() << "after operation " << op;
  }
  EXPECT_GT(f.Check().levels.size(), before.levels.size()) << "the tree should have a new root";
  while (!model.empty()) {
    f.Tree().Remove(model.begin()->first, RowOf(model.begin()->second));
    model.erase(model.begin());
  }
  EXPECT_EQ(f.Check().pages, std::vector<std::uint32_t>{kRoot});
  EXPECT_EQ(f.store.allocations, f.store.frees);
}

// Keys of 300 bytes: leaves of 12 entries, nodes of 11; keys of 480 bytes: pages of 7.
INSTANTIATE_TEST_SUITE_P(Trees, ZeroLevelTest,
                         ::testing::Values(ZeroLevelCase{"two_levels", 300, 60, 2, 4, 600},
                                           ZeroLevelCase{"three_levels", 300, 400, 3, 5, 1500},
                                           ZeroLevelCase{"four_levels", 480, 250, 4, 6, 2500}),
                         [](const auto& param) { return std::string(param.param.what); });

// A root whose children are a leaf and a node over a leaf: its leaves lie at different depths,
// which no writer of these trees makes. A change that reaches the second child is refused before
// any page changes, whether it lies deeper than the first or less deep.
TEST(IndexTreeTest, RefusesLeavesAtDifferentDepths) {
  auto leaf = [](std::uint32_t from, std::uint32_t previous, std::uint32_t next) {
    IndexPageContent page;
    page.owner = kOwner;
    page.previous = previous;
    page.next = next;
    for (std::uint32_t n = from; n < from + 3; ++n) page.entries.push_back({LongKey(n), RowOf(n)});
    return page;
  };
  auto node = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> children) {
    IndexPageContent page;
    page.leaf = false;
    page.owner = kOwner;
    for (const auto& [last, child] : children) {
      page.entries.push_back({LongKey(last), RowOf(last), child});
    }
    return page;
  };
  for (bool deepFirst : {true, false}) {
    SCOPED_TRACE(deepFirst ? "the first child is a node" : "the first child is a leaf");
    TreeFixture f;
    // Leaf 10 holds entries 0-2, leaf 11 entries 10-12; node 12 stands over one of them.
    f.store.Put(10, EncodeIndexPage(leaf(0, 0, 11), kJet4Format));
    f.store.Put(11, EncodeIndexPage(leaf(10, 10, 0), kJet4Format));
    if (deepFirst) {
      f.store.Put(12, EncodeIndexPage(node({{2, 10}}), kJet4Format));
      f.store.Put(kRoot, EncodeIndexPage(node({{2, 12}, {12, 11}}), kJet4Format));
    } else {
      f.store.Put(12, EncodeIndexPage(node({{12, 11}}), kJet4Format));
      f.store.Put(kRoot, EncodeIndexPage(node({{2, 10}, {12, 12}}), kJet4Format));
    }
    const auto before = f.store.Snapshot();
    try {
      f.Tree().Insert(LongKey(11), RowOf(111));
      ADD_FAILURE() << "an entry went into a tree of uneven leaves";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("different depths"), std::string::npos) << e.what();
    }
    EXPECT_THROW(f.Tree().Remove(LongKey(11), RowOf(11)), JetError);
    EXPECT_EQ(f.store.Snapshot(), before);
  }
}

// The conversion's primary key: 124,000 rows in key order, and the same keys in random order.
TEST(IndexTreeTest, HoldsAConversionSizedIndex) {
  constexpr std::uint32_t kRows = 124000;
  std::vector<std::uint32_t> order(kRows);
  for (std::uint32_t n = 0; n < kRows; ++n) order[n] = n;
  for (bool shuffled : {false, true}) {
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(7));
    TreeFixture f;
    for (std::uint32_t n : order) f.Tree().Insert(LongKey(n + 1), RowOf(n));
    TreeShape shape = f.Check();
    ASSERT_EQ(shape.entries.size(), kRows);
    for (std::uint32_t n = 0; n < kRows; ++n) {
      ASSERT_EQ(shape.entries[n].key, LongKey(n + 1));
    }
    EXPECT_EQ(shape.levels.size(), 2u);
    if (!shuffled) ExpectPagesFull(f.store, shape);
  }
}

}  // namespace
}  // namespace drelko::jet
