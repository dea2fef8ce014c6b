// Tests of the index B-tree on pages in memory: entries added in key order fill every page, random
// additions and removals keep every rule of Access's trees over several levels, refused and
// failed changes leave the pages as they were, and pages changed behind the tree's back (a
// rolled-back statement) are read again.
#include "jet/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "jet/index_key.h"
#include "jet/jet_error.h"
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
  TreeFixture() {
    IndexPageContent root;
    root.owner = kOwner;
    store.Put(kRoot, EncodeIndexPage(root));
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
  return IndexPageContent::DecodeFrom(ByteView(bytes->data(), bytes->size(), page));
}

// Every page but the last of its level is full: it cannot take the first entry of the page
// after it.
void ExpectPagesFull(MemoryIndexStore& store, const TreeShape& shape) {
  for (const auto& level : shape.levels) {
    for (std::size_t i = 0; i + 1 < level.size(); ++i) {
      IndexPageContent page = PageContent(store, level[i]);
      page.entries.push_back(PageContent(store, level[i + 1]).entries.front());
      EXPECT_FALSE(FitsIndexPage(page)) << "page " << level[i] << " has room left";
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
  EXPECT_EQ(*f.store.Read(kRoot), EncodeIndexPage(empty));
  f.Tree().Insert(LongKey(1), RowOf(1));
  EXPECT_EQ(f.Check().entries.size(), 1u);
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
