// Every index of every Access-made fixture, rebuilt from the rows of its table by the index
// writer, entry by entry in key order, on the pages Access gave the index: the entries (key
// bytes, row pointers, order) and the pages themselves (header, links, tail, shared prefix,
// level, bitmap, entries) come out as Access wrote them. The rebuilt indexes, written into a
// copy of the fixture, pass the integrity check. Access 97's indexes are compared entry by entry.
#include <gtest/gtest.h>

#include <algorithm>

#include "jet/database.h"
#include "jet/index_page_writer.h"
#include "jet/index_reader.h"
#include "jet/index_tree.h"
#include "jet/integrity_check.h"
#include "jet/row_key.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"
#include "tests/index_test_support.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using testing::TreeEntry;

// The entries an index of `table` needs for its rows, in key order.
std::vector<TreeEntry> EntriesFromRows(Pager& pager, const TableDefinition& table,
                                       const PhysicalIndex& index) {
  std::vector<TreeEntry> entries;
  for (TableScan scan(pager, table); scan.Next();) {
    if (index.IgnoresNulls() && RowKeyIsNull(table, index, scan.row())) continue;
    entries.push_back({RowIndexKey(pager, table, index, scan.row()), scan.home()});
  }
  std::sort(entries.begin(), entries.end(), testing::TreeEntryLess);
  return entries;
}

// The pages of Access's tree for `index`, root first, the others ascending.
std::vector<std::uint32_t> AccessPages(Pager& pager, const PhysicalIndex& index) {
  std::vector<std::uint32_t> pages{index.firstPage};
  const UsageMap map = UsageMap::DecodeFrom(pager, index.usageMap, kJet4Format);
  for (std::uint32_t page : map.pages()) {
    if (page != index.firstPage) pages.push_back(page);
  }
  return pages;
}

struct Rebuilt {
  std::string what;  // fixture, table and index
  std::vector<std::uint32_t> pages;
  testing::MemoryIndexStore store;
};

// Rebuilds `index` in memory; new pages are those Access used, in ascending order.
void Rebuild(Pager& pager, const TableDefinition& table, const PhysicalIndex& index,
             Rebuilt& rebuilt) {
  rebuilt.pages = AccessPages(pager, index);
  IndexPageContent root;
  root.owner = table.firstPage;
  rebuilt.store.Put(index.firstPage, EncodeIndexPage(root, kJet4Format));
  rebuilt.store.reserved.assign(rebuilt.pages.begin() + 1, rebuilt.pages.end());
  IndexTree tree(rebuilt.store, table.firstPage, index);
  for (const TreeEntry& entry : EntriesFromRows(pager, table, index)) {
    tree.Insert(entry.key, entry.row);
  }
}

// Access's page `number` and ours agree up to the end of Access's last entry, and ours holds
// nothing after it.
void ExpectSamePage(Pager& pager, Rebuilt& rebuilt, std::uint32_t number) {
  PageRef theirs = pager.Page(number);
  PageRef ours = rebuilt.store.Read(number);
  const std::size_t end = kJet4Format.pageSize - ((*theirs)[2] | (*theirs)[3] << 8);
  auto mismatch = std::mismatch(theirs->begin(), theirs->begin() + static_cast<std::ptrdiff_t>(end),
                                ours->begin());
  EXPECT_EQ(mismatch.first, theirs->begin() + static_cast<std::ptrdiff_t>(end))
      << rebuilt.what << ": page " << number << " differs at byte "
      << mismatch.first - theirs->begin();
  EXPECT_TRUE(std::all_of(ours->begin() + static_cast<std::ptrdiff_t>(end), ours->end(),
                          [](std::uint8_t b) { return b == 0; }))
      << rebuilt.what << ": page " << number;
}

struct RebuildCounts {
  int indexes = 0, entries = 0, multiPage = 0, textParts = 0;
  int pagesCompared = 0;  // indexes whose pages were compared too

  void Add(const TableDefinition& table, const PhysicalIndex& index, std::size_t entryCount) {
    const int n = static_cast<int>(entryCount);
    ++indexes;
    entries += n;
    for (const IndexColumn& part : index.columns) {
      if (table.ColumnByNumber(part.columnNumber)->type == ColumnType::kText) textParts += n;
    }
  }
};

// Whether the pages must come out as Access's everywhere, or only in trees of one page: where
// Access grew a tree over years of changes (the sample database's catalog), its leaves split
// where the history put them, and a rebuild in one go packs them differently.
enum class Pages { kAll, kOnePageTrees };

// Calls `visit(pager, table, index, what)` for every index of every table (system tables too) of
// the databases at `paths`; `what` names the fixture, table and index.
template <typename Visit>
void ForEachFixtureIndex(const std::vector<std::string>& paths, Visit visit) {
  for (const std::string& path : paths) {
    Database database(path);
    for (const CatalogObject* object : database.catalog().Tables(true)) {
      const TableDefinition& table = database.Definition(*object);
      for (const PhysicalIndex& index : table.physicalIndexes) {
        visit(database.pager(), table, index,
              testing::BaseName(path) + " " + object->name + " index " +
                  std::to_string(index.number));
      }
    }
  }
}

// The entries of Access's tree for `index`, in its order.
std::vector<TreeEntry> AccessEntries(Pager& pager, const TableDefinition& table,
                                     const PhysicalIndex& index) {
  std::vector<TreeEntry> entries;
  IndexReader(pager, table, index).ForEach([&](const IndexEntry& entry, const IndexPage&) {
    entries.push_back({entry.key, entry.row});
  });
  return entries;
}

// Rebuilds every index of every database in `paths` and compares it with Access's: entries (key
// bytes, rows, order) always, pages as `pages` says.
RebuildCounts ExpectIndexesAsAccessWroteThem(const std::vector<std::string>& paths,
                                             Pages pages = Pages::kAll) {
  RebuildCounts counts;
  ForEachFixtureIndex(paths, [&](Pager& pager, const TableDefinition& table,
                                 const PhysicalIndex& index, const std::string& what) {
    Rebuilt rebuilt;
    rebuilt.what = what;
    Rebuild(pager, table, index, rebuilt);
    const std::vector<TreeEntry> theirs = AccessEntries(pager, table, index);
    std::vector<std::string> problems;
    testing::TreeShape ours =
        testing::CheckIndexTree(rebuilt.store, table.firstPage, index.firstPage, problems);
    EXPECT_TRUE(problems.empty()) << rebuilt.what << ": " << problems.front();
    EXPECT_EQ(ours.entries, theirs) << rebuilt.what;
    if (pages == Pages::kAll || rebuilt.pages.size() == 1) {
      EXPECT_EQ(ours.pages.size(), rebuilt.pages.size()) << rebuilt.what;
      for (std::uint32_t page : rebuilt.pages) ExpectSamePage(pager, rebuilt, page);
      ++counts.pagesCompared;
    }
    counts.Add(table, index, theirs.size());
    counts.multiPage += rebuilt.pages.size() > 1;
  });
  return counts;
}

TEST(IndexRebuildTest, GivesEveryFixtureIndexAsAccessWroteIt) {
  const RebuildCounts counts = ExpectIndexesAsAccessWroteThem(testing::Access2000Fixtures());
  EXPECT_GT(counts.indexes, 50);
  EXPECT_GT(counts.entries, 1000);
  EXPECT_GE(counts.multiPage, 1);  // compIndexTest: a node over two leaves
}

// The Japanese editions' databases: every text index in sort order 1041 (kanji, kana, ー, 々,
// half-width katakana, unprintables, composite keys of ten text columns), the catalog's own
// indexes among them, and MSysQueries' index over a BINARY column.
TEST(IndexRebuildTest, GivesEveryJapaneseIndexAsAccessWroteIt) {
  const std::vector<std::string> paths = testing::JapaneseFixtures();
  ASSERT_EQ(paths.size(), 4u);
  const RebuildCounts counts = ExpectIndexesAsAccessWroteThem(paths, Pages::kOnePageTrees);
  EXPECT_GT(counts.indexes, 90);
  EXPECT_GT(counts.pagesCompared, 80);
  EXPECT_GT(counts.entries, 10000);
  EXPECT_GT(counts.textParts, 1000);
}

// Access 97's databases: the entries of every index (key bytes, rows, order) made from the rows
// of its table, text in Access 97's General order and the other types as in Jet 4, are the ones
// Access 97 wrote. (Its index pages are laid out otherwise than Jet 4's and are not rebuilt.)
// The integrity check then verifies every key and finds none wrong.
TEST(IndexRebuildTest, GivesEveryAccess97IndexEntryAsAccessWroteIt) {
  const std::vector<std::string> paths = testing::FixturesIn("access/v1997");
  ASSERT_EQ(paths.size(), 8u);
  RebuildCounts counts;
  ForEachFixtureIndex(paths, [&](Pager& pager, const TableDefinition& table,
                                 const PhysicalIndex& index, const std::string& what) {
    const std::vector<TreeEntry> theirs = AccessEntries(pager, table, index);
    EXPECT_EQ(EntriesFromRows(pager, table, index), theirs) << what;
    counts.Add(table, index, theirs.size());
  });
  for (const std::string& path : paths) {
    Database database(path);
    const CheckReport report = CheckDatabase(database);
    EXPECT_TRUE(report.ok()) << testing::BaseName(path) << ": " << report.problems.front();
    EXPECT_EQ(report.unverified, std::vector<std::string>()) << testing::BaseName(path);
  }
  // 1885 entries of indexes without a text column, 3015 with one.
  EXPECT_EQ(counts.indexes, 149);
  EXPECT_EQ(counts.entries, 4900);
  EXPECT_EQ(counts.textParts, 3015);
}

// Writes the rebuilt pages of every index over Access's in the database at `copy`; with
// Pages::kOnePageTrees, only those of the indexes of one page.
void WriteRebuiltIndexes(const std::string& copy, Pages pages = Pages::kAll) {
  Database database(copy, Pager::Access::ReadWrite);
  Pager& pager = database.pager();
  pager.Begin();
  for (const CatalogObject* object : database.catalog().Tables(true)) {
    const TableDefinition& table = database.Definition(*object);
    for (const PhysicalIndex& index : table.physicalIndexes) {
      Rebuilt rebuilt;
      Rebuild(pager, table, index, rebuilt);
      if (pages == Pages::kOnePageTrees && rebuilt.pages.size() > 1) continue;
      for (const auto& [number, bytes] : rebuilt.store.Snapshot()) {
        pager.Write(number, std::vector<std::uint8_t>(bytes));
      }
    }
  }
  pager.Commit();
}

// The rebuilt pages written over Access's in a copy of each fixture: the integrity check finds
// nothing.
TEST(IndexRebuildTest, RebuiltIndexesPassTheIntegrityCheck) {
  testing::TempDir dir;
  for (const std::string& path : testing::Access2000Fixtures()) {
    const std::string copy = testing::WritableFixtureCopy(dir.path(), testing::BaseName(path));
    WriteRebuiltIndexes(copy);
    Database reopened(copy);
    CheckReport report = CheckDatabase(reopened);
    EXPECT_TRUE(report.ok()) << testing::BaseName(path) << ": " << report.problems.front();
  }
}

// The problems of `report` that concern indexes and their keys.
std::vector<std::string> IndexProblems(const CheckReport& report) {
  std::vector<std::string> found;
  for (const std::string& problem : report.problems) {
    if (problem.find("index") != std::string::npos || problem.find("key") != std::string::npos)
      found.push_back(problem);
  }
  return found;
}

// The integrity check verifies every key of the Japanese databases (text in 1041, BINARY) and
// finds none wrong, in Access's indexes and in the rebuilt ones. (Two of the files have a system
// table's data page missing from its usage map, which Access tolerates; that is not a key
// problem.)
TEST(IndexRebuildTest, JapaneseKeysPassTheIntegrityCheck) {
  testing::TempDir dir;
  for (const std::string& path : testing::JapaneseFixtures()) {
    {
      Database database(path);
      const CheckReport report = CheckDatabase(database);
      EXPECT_EQ(IndexProblems(report), std::vector<std::string>()) << testing::BaseName(path);
      EXPECT_TRUE(report.unverified.empty()) << testing::BaseName(path);
      EXPECT_GT(report.indexes, 10u);
    }
    const std::string copy = testing::WritableCopy(dir.path(), path);
    WriteRebuiltIndexes(copy, Pages::kOnePageTrees);
    Database reopened(copy);
    EXPECT_EQ(IndexProblems(CheckDatabase(reopened)), std::vector<std::string>())
        << testing::BaseName(path);
  }
}

}  // namespace
}  // namespace drelko::jet
