// Databases that another Jet library wrote, whose index nodes carry level 0 where Access writes
// their level: the integrity check finds them sound, as every other reader does; their trees take
// entries and lose them again, through splits, new roots and emptied pages, with every rule kept
// and 0 on every node; tables created and rows added and removed through the storage leave every
// index right, the catalog's among them, and every table read by mdb-export and mdb-reader as we
// read it; damage to one of their trees is still reported, whatever their nodes' level bytes say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <set>

#include "db/connection.h"
#include "jet/csv_export.h"
#include "jet/database.h"
#include "jet/index_reader.h"
#include "jet/index_tree.h"
#include "jet/integrity_check.h"
#include "jet/jet_format.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"
#include "tests/index_test_support.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using db::Value;
using testing::MemoryIndexStore;
using testing::OtherWriterFixture;
using testing::ShellQuote;
using testing::TreeEntry;

// Every index tree of the file follows one rule for the level bytes of its nodes: Access's (one
// more than the children's) or 0 on every node. Returns how many trees of more than one page
// follow the second.
std::size_t ZeroLevelTrees(Database& database) {
  std::size_t zero = 0;
  for (const CatalogObject* object : database.catalog().Tables(true)) {
    const TableDefinition& table = database.Definition(*object);
    for (const PhysicalIndex& index : table.physicalIndexes) {
      IndexReader reader(database.pager(), table, index);
      std::vector<std::vector<IndexPage>> depths{{reader.Load(index.firstPage)}};
      while (!depths.back().empty() && !depths.back().front().is_leaf()) {
        std::vector<IndexPage> below;
        for (const IndexPage& node : depths.back()) {
          for (const IndexEntry& entry : node.entries()) below.push_back(reader.Load(entry.child));
          if (node.tail_page() != 0) below.push_back(reader.Load(node.tail_page()));
        }
        depths.push_back(std::move(below));
      }
      const bool zeroRule = depths.size() > 1 && depths.front().front().level() == 0;
      zero += zeroRule ? 1 : 0;
      for (std::size_t depth = 0; depth < depths.size(); ++depth) {
        for (const IndexPage& page : depths[depth]) {
          const std::size_t expected = zeroRule || page.is_leaf() ? 0 : depths.size() - 1 - depth;
          EXPECT_EQ(page.level(), expected) << object->name << ", page " << page.number();
        }
      }
    }
  }
  return zero;
}

// How deep an index's leaves lie (its root at 1) and how many leaves hold its entries.
struct IndexShape {
  std::size_t depth = 0;
  std::size_t leaves = 0;
};

std::vector<IndexShape> IndexShapes(Database& database, const std::string& name) {
  const TableDefinition& table = database.Definition(*database.catalog().FindTable(name));
  std::vector<IndexShape> shapes;
  for (const PhysicalIndex& index : table.physicalIndexes) {
    IndexReader reader(database.pager(), table, index);
    IndexShape shape;
    for (std::uint32_t page = index.firstPage;;) {
      ++shape.depth;
      IndexPage at = reader.Load(page);
      if (at.is_leaf()) break;
      page = at.entries().at(0).child;
    }
    std::uint32_t last = 0;
    reader.ForEach([&](const IndexEntry&, const IndexPage& page) {
      if (page.number() != last) ++shape.leaves;
      last = page.number();
    });
    shapes.push_back(shape);
  }
  return shapes;
}

// Whether some index has more leaves, or a deeper tree (`deeper`), in `after` than in `before`.
bool Grew(const std::vector<IndexShape>& before, const std::vector<IndexShape>& after,
          bool deeper) {
  for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
    if (deeper ? after[i].depth > before[i].depth : after[i].leaves > before[i].leaves) return true;
  }
  return false;
}

std::string OurExport(Database& database, const CatalogObject& table) {
  std::FILE* out = std::tmpfile();
  ExportCsv(database, table, out);
  std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
  std::rewind(out);
  const std::size_t read = std::fread(text.data(), 1, text.size(), out);
  std::fclose(out);
  text.resize(read);
  return text;
}

std::size_t RowCount(Database& database, const std::string& name) {
  std::size_t rows = 0;
  const TableDefinition& table = database.Definition(*database.catalog().FindTable(name));
  for (TableScan scan(database.pager(), table); scan.Next();) ++rows;
  return rows;
}

TEST(OtherWriterTest, CheckFindsTheirFilesSound) {
  for (const char* fixture : {"deep-index.mdb", "mixed-2003.mdb"}) {
    SCOPED_TRACE(fixture);
    {
      Database database(OtherWriterFixture(fixture));
      ASSERT_GE(ZeroLevelTrees(database), 2u) << "the fixture's nodes should carry level 0";
    }
    EXPECT_EQ(testing::ReadEverything(OtherWriterFixture(fixture)), std::vector<std::string>{});
  }
}

// The pages of a whole file, in memory.
void LoadPages(Database& database, MemoryIndexStore& store) {
  Pager& pager = database.pager();
  for (std::uint32_t page = 0; page < pager.page_count(); ++page) {
    PageRef bytes = pager.Page(page);
    store.Put(page, {bytes->begin(), bytes->end()});
  }
}

struct TreeCase {
  const char* what;
  const char* fixture;
  const char* table;
  std::size_t index;  // the physical index
  int added;
  bool newRoot;  // the added entries overflow the root
};

class TheirTreeTest : public ::testing::TestWithParam<TreeCase> {};

// One of their trees, on the file's pages in memory: every entry is found; entries added after
// each of theirs and past the last split its pages, and, where enough, its root; then every entry
// goes again, theirs and ours, emptied pages given back, down to an empty root. Pages the tree
// writes are encoded as Access encodes them, the ones it leaves stay as they were, and every
// node, new ones among them, carries 0.
TEST_P(TheirTreeTest, TakesAndLosesEveryEntry) {
  const TreeCase& c = GetParam();
  Database database(OtherWriterFixture(c.fixture));
  const TableDefinition& table = database.Definition(*database.catalog().FindTable(c.table));
  const PhysicalIndex& index = table.physicalIndexes.at(c.index);
  MemoryIndexStore store;
  LoadPages(database, store);
  const auto original = store.Snapshot();
  std::vector<TreeEntry> model;
  IndexReader(database.pager(), table, index)
      .ForEach([&](const IndexEntry& entry, const IndexPage&) {
        model.push_back({entry.key, entry.row});
      });
  auto check = [&] {
    std::set<std::uint32_t> asFound;
    for (const auto& [page, bytes] : store.Snapshot()) {
      auto found = original.find(page);
      if (found != original.end() && found->second == bytes) asFound.insert(page);
    }
    std::vector<std::string> problems;
    testing::TreeShape shape =
        testing::CheckIndexTree(store, table.firstPage, index.firstPage, problems, asFound);
    for (const std::string& problem : problems) ADD_FAILURE() << problem;
    std::sort(model.begin(), model.end(), testing::TreeEntryLess);
    EXPECT_EQ(shape.entries, model);
    return shape;
  };
  const std::size_t levels = check().levels.size();
  ASSERT_GE(levels, 2u);
  IndexTree tree(store, table.firstPage, index);
  for (const TreeEntry& entry : model) ASSERT_TRUE(tree.HasKey(entry.key));

  std::mt19937 random(3);
  const std::vector<TreeEntry> theirs = model;
  for (int n = 0; n < c.added; ++n) {
    std::vector<std::uint8_t> key;
    if (n % 4 == 0) {
      key = {0xFF, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    } else {
      key = theirs[random() % theirs.size()].key;
      key.push_back(static_cast<std::uint8_t>(random()));
    }
    const RowLocation row{0x10000 + static_cast<std::uint32_t>(n) / 256,
                          static_cast<std::uint8_t>(n % 256)};
    tree.Insert(key, row);
    model.push_back({key, row});
  }
  EXPECT_EQ(check().levels.size() > levels, c.newRoot);

  std::shuffle(model.begin(), model.end(), random);
  while (!model.empty()) {
    tree.Remove(model.back().key, model.back().row);
    model.pop_back();
    if (model.size() % 1000 == 0) check();
    if (::testing::Test::HasFailure()) FAIL() << model.size() << " entries left";
  }
  EXPECT_EQ(check().pages, std::vector<std::uint32_t>{index.firstPage});
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, TheirTreeTest,
    ::testing::Values(TreeCase{"catalog", "deep-index.mdb", "MSysObjects", 0, 40000, true},
                      TreeCase{"text_primary_key", "deep-index.mdb", "Keyed", 0, 8000, false},
                      TreeCase{"long_index", "deep-index.mdb", "Keyed", 1, 8000, false},
                      TreeCase{"short_text_key", "mixed-2003.mdb", "Notes", 0, 6000, false},
                      TreeCase{"text_and_date_key", "mixed-2003.mdb", "Notes", 1, 10000, true}),
    [](const auto& param) { return std::string(param.param.what); });

struct ChangeCase {
  const char* what;
  const char* fixture;
  const char* table;
  const char* insert;  // with one parameter for each value `row` gives
  std::function<std::vector<Value>(int n, std::mt19937& random)> row;
  int rows;
  std::vector<const char*> deletes;
  bool newRoot;  // the added rows give one of the table's indexes a new root
};

// Text of `length` characters from a mix of kana, kanji, half-width kana and ASCII.
std::string MixedText(std::mt19937& random, int length) {
  static const char* const kPieces[] = {"あ", "か", "郵", "便", "町", "ｱ", "ｶ", "A", "z", "7"};
  std::string text;
  for (int i = 0; i < length; ++i) text += kPieces[random() % std::size(kPieces)];
  return text;
}

std::string Numbered(const char* format, int n) {
  char text[80];
  std::snprintf(text, sizeof text, format, n);
  return text;
}

class OtherWriterChangeTest : public ::testing::TestWithParam<ChangeCase> {};

// Tables enough to split the leaves of the catalog's indexes, before and after the tables there:
// mixed-2003.mdb keeps each of its catalog's indexes on one leaf, which takes 46 of these names
// beside the entries of its 23 rows before it splits (once full, its entries share a prefix).
constexpr int kAddedTables = 50;

// Tables created (their catalog rows split the pages of the catalog's indexes), rows added
// between the table's keys and past its last one, rows removed by ranges and at random: after
// each committed step the check passes and every tree keeps its rule for its nodes' levels (0 on
// every node of the fixture's trees); in the end mdb-export and mdb-reader read the tables as we
// do.
TEST_P(OtherWriterChangeTest, KeepsEveryIndexRightAndReadable) {
  const ChangeCase& c = GetParam();
  testing::TempDir dir;
  const std::string path = testing::WritableCopy(dir.path(), OtherWriterFixture(c.fixture));
  std::vector<IndexShape> catalogBefore, tableBefore;
  std::size_t zeroTrees = 0;
  {
    Database database(path);
    catalogBefore = IndexShapes(database, "MSysObjects");
    tableBefore = IndexShapes(database, c.table);
    zeroTrees = ZeroLevelTrees(database);
  }
  auto expectSound = [&](const std::string& step) {
    SCOPED_TRACE(step);
    Database database(path);
    const CheckReport report = CheckDatabase(database);
    EXPECT_TRUE(report.ok()) << report.problems.front();
    EXPECT_EQ(ZeroLevelTrees(database), zeroTrees);
  };

  db::Connection connection;
  testing::OpenJet(connection, path);
  connection.BeginTrans();
  try {
    for (int n = 0; n < kAddedTables; ++n) {
      const std::string name =
          Numbered(n % 2 ? "Zz_added_table_with_a_long_name_to_split_pages_%03d"
                         : "Aa_added_table_with_a_long_name_to_split_pages_%03d",
                   n);
      connection.ExecuteStatement("CREATE TABLE [" + name +
                                  "] (ID LONG CONSTRAINT pk PRIMARY KEY, Label TEXT(50))");
    }
  } catch (const std::exception& e) {
    // A file whose map of free pages has a form the engine does not write yet takes no new
    // page; the refusal comes before anything changes.
    if (std::string(e.what()).find("keeps its free pages in a form") == std::string::npos) throw;
    connection.RollbackTrans();
    connection.Close();
    EXPECT_TRUE(testing::ReadFile(path) == testing::ReadFile(OtherWriterFixture(c.fixture)));
    GTEST_SKIP() << e.what();
  }
  connection.CommitTrans();
  connection.Close();
  expectSound("tables created");

  testing::OpenJet(connection, path);
  connection.BeginTrans();
  std::mt19937 random(7);
  for (int n = 0; n < c.rows; ++n) connection.ExecuteStatement(c.insert, c.row(n, random));
  connection.CommitTrans();
  connection.Close();
  expectSound("rows added");
  std::vector<IndexShape> tableAdded;
  {
    Database database(path);
    EXPECT_TRUE(Grew(catalogBefore, IndexShapes(database, "MSysObjects"), false))
        << "the catalog's indexes should have split pages";
    tableAdded = IndexShapes(database, c.table);
    EXPECT_TRUE(Grew(tableBefore, tableAdded, false)) << "the table's indexes should have split";
    EXPECT_EQ(Grew(tableBefore, tableAdded, true), c.newRoot);
  }

  testing::OpenJet(connection, path);
  connection.BeginTrans();
  for (const char* statement : c.deletes) connection.ExecuteStatement(statement);
  connection.CommitTrans();
  connection.Close();
  expectSound("rows removed");

  Database database(path);
  EXPECT_LT(IndexShapes(database, c.table).at(0).leaves, tableAdded.at(0).leaves)
      << "the primary key's emptied leaves should have been given back";
  std::size_t exported = 0;
  for (const CatalogObject* table : database.catalog().Tables(false)) {
    const std::string args = ShellQuote(path) + " " + ShellQuote(table->name);
    testing::CommandResult theirs =
        testing::RunCommand("mdb-export -D '%Y-%m-%d %H:%M:%S' -b hex " + args);
    EXPECT_EQ(theirs.status, 0) << table->name << ": " << theirs.err;
    EXPECT_TRUE(theirs.out == OurExport(database, *table)) << table->name;
    ++exported;
  }
  EXPECT_GT(exported, std::size_t{kAddedTables});
  testing::CommandResult reader = testing::RunCommand(
      "cd " + ShellQuote(testing::SourceDir()) + " && node tests/mdb_reader_rows.mjs " +
      ShellQuote(path) + " " + ShellQuote(c.table) + " | wc -l");
  ASSERT_EQ(reader.status, 0) << "mdb-reader (run scripts/setup): " << reader.err;
  EXPECT_EQ(std::stoul(reader.out), RowCount(database, c.table));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OtherWriterChangeTest,
    ::testing::Values(
        // Keyed (K TEXT(20) primary key, V TEXT(100), N LONG indexed): keys k000000 to k002999.
        ChangeCase{"deep_index",
                   "deep-index.mdb",
                   "Keyed",
                   "INSERT INTO Keyed (K, V, N) VALUES (?, ?, ?)",
                   [](int n, std::mt19937& random) {
                     return std::vector<Value>{
                         Value::Text(Numbered(n % 2 ? "k%06da" : "m%06d", n % 2 ? n / 2 : n)),
                         Value::Text(MixedText(random, 30)),
                         Value::Integer(static_cast<std::int64_t>(random() % 100000))};
                   },
                   2500,
                   {"DELETE FROM Keyed WHERE K < 'k000900'", "DELETE FROM Keyed WHERE N % 3 = 0"},
                   false},
        // Notes (Code TEXT(10) primary key, Town TEXT(50), Body MEMO, When DATETIME, Flag
        // YESNO; TownWhen on Town and When descending): codes 0000000 to 0029563.
        ChangeCase{"mixed_2003",
                   "mixed-2003.mdb",
                   "Notes",
                   "INSERT INTO Notes (Code, Town, Body, [When], Flag) VALUES (?, ?, ?, ?, ?)",
                   [](int n, std::mt19937& random) {
                     return std::vector<Value>{
                         Value::Text(Numbered(n % 2 ? "%07dx" : "9%07d", n % 2 ? n * 7 : n)),
                         Value::Text(MixedText(random, 20 + static_cast<int>(random() % 30))),
                         Value::Text(MixedText(random, 200)),
                         Value::Double(40000.0 + static_cast<double>(random() % 5000) / 8),
                         Value::Boolean(n % 3 == 0)};
                   },
                   4000,
                   {"DELETE FROM Notes WHERE Code < '0012000'", "DELETE FROM Notes WHERE Flag"},
                   true}),
    [](const auto& param) { return std::string(param.param.what); });

// The bytes of deep-index.mdb to damage, and the tree of Keyed's primary key in them: a root
// node at level 0 over leaves.
struct TreeDamage {
  std::string bytes;
  std::uint32_t root = 0;
  std::vector<std::uint32_t> children;  // the ones the root's entries name
  std::vector<std::size_t> entryEnds;   // where each of the root's entries ends in its page
  std::uint32_t otherRoot = 0;          // the root node of the table's other index
  std::uint32_t otherLeaf = 0;          // a leaf of that index
  std::uint32_t dataPage = 0;           // a data page of the table

  static std::size_t At(std::uint32_t page) { return std::size_t{page} * kJet4Format.pageSize; }
  void Put32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>(value >> (8 * i));
  }
  // Makes the root's entry `entry` name `child` (big-endian, the entry's last four bytes).
  void PutChild(std::size_t entry, std::uint32_t child) {
    for (int i = 0; i < 4; ++i) {
      bytes.at(At(root) + entryEnds.at(entry) - 4 + i) = static_cast<char>(child >> (24 - 8 * i));
    }
  }
  void PutTail(std::uint32_t tail) { Put32(At(root) + kJet4Format.indexTailOffset, tail); }
};

TreeDamage KeyedTree() {
  const std::string path = OtherWriterFixture("deep-index.mdb");
  Database database(path);
  const TableDefinition& table = database.Definition(database.RequireTable("Keyed"));
  IndexReader primary(database.pager(), table, table.physicalIndexes.at(0));
  IndexReader other(database.pager(), table, table.physicalIndexes.at(1));
  TreeDamage damage;
  damage.bytes = testing::ReadFile(path);
  damage.root = table.physicalIndexes.at(0).firstPage;
  const IndexPage root = primary.Load(damage.root);
  EXPECT_EQ(root.prefix_length(), 0);
  std::size_t end = kJet4Format.indexEntriesOffset;
  for (const IndexEntry& entry : root.entries()) {
    damage.children.push_back(entry.child);
    end += entry.key.size() + kIndexRowPointerLength + kIndexChildPointerLength;
    damage.entryEnds.push_back(end);
  }
  damage.otherRoot = table.physicalIndexes.at(1).firstPage;
  damage.otherLeaf = other.Load(damage.otherRoot).entries().at(0).child;
  damage.dataPage =
      UsageMap::DecodeFrom(database.pager(), table.ownedPages, kJet4Format).pages().at(0);
  return damage;
}

struct DamageCase {
  const char* what;
  std::function<void(TreeDamage&)> damage;
  const char* expected;  // a part of the problems reported
};

// Damage to a tree whose nodes carry level 0 is reported by the check all the same.
TEST(OtherWriterTest, CheckReportsDamagedTrees) {
  const DamageCase cases[] = {
      {"node entries out of key order",
       [](TreeDamage& d) { d.bytes.at(TreeDamage::At(d.root) + d.entryEnds.at(0)) = 0; },
       "are out of key order at entry 1"},
      {"the leaf chain skips a leaf",
       [](TreeDamage& d) {
         d.Put32(TreeDamage::At(d.children.at(0)) + kJet4Format.indexNextOffset, d.children.at(2));
       },
       "its leaf chain reaches page"},
      {"a child that is a data page", [](TreeDamage& d) { d.PutChild(0, d.dataPage); },
       "which is not an index page of the table"},
      {"a child that is the root", [](TreeDamage& d) { d.PutChild(1, d.root); },
       "which its tree reaches twice"},
      {"a tail that is a child already", [](TreeDamage& d) { d.PutTail(d.children.at(0)); },
       "which its tree reaches twice"},
      {"a child of the other index", [](TreeDamage& d) { d.PutChild(0, d.otherLeaf); },
       "its usage map leaves out its page"},
      {"a node among the leaves", [](TreeDamage& d) { d.PutTail(d.otherRoot); },
       "its first leaf at depth 2"},
  };
  {
    TreeDamage sound = KeyedTree();
    ASSERT_GE(sound.children.size(), 3u);
    ASSERT_EQ(static_cast<std::uint8_t>(
                  sound.bytes.at(TreeDamage::At(sound.root) + kJet4Format.indexLevelOffset)),
              0);
  }
  testing::TempDir dir;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    TreeDamage subject = KeyedTree();
    c.damage(subject);
    const std::string path = dir.File("damaged.mdb");
    testing::WriteFile(path, subject.bytes);
    const std::string problems = testing::ProblemsOrFailure(path);
    EXPECT_NE(problems.find(c.expected), std::string::npos) << problems;
  }
}

}  // namespace
}  // namespace drelko::jet
