// The index writer under the table writer, on copies of Access-made databases: random rows added
// and removed keep every index right (the integrity check after each statement, the rows against
// a model), duplicate and null keys are refused with the index named and nothing changed, nulls
// are left out of indexes that ignore them, and a table whose text index is in a sort order the
// engine cannot encode refuses every change. In a Japanese Access 97 database, ASCII text keys go
// in and keys with Shift-JIS characters are refused.
#include "jet/index_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "db/connection.h"
#include "db/value.h"
#include "jet/index_page_writer.h"
#include "jet/index_reader.h"
#include "jet/integrity_check.h"
#include "jet/row_key.h"
#include "jet/table_scan.h"
#include "tests/index_key_hex.h"
#include "tests/index_test_support.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

// A row as the test builds it: one value per column; text kept alive here.
struct TestRow {
  std::vector<std::string> texts;
  std::vector<FieldValue> values;
};

// A writable copy of a fixture, opened for writing in a transaction, with the writers the
// storage would use: each change runs as a statement inside a savepoint that ends with the row
// counts written, and a failed one is rolled back and the writers made anew, as the storage
// does.
class WriterFixture {
 public:
  WriterFixture(const std::string& folder, const std::string& fixture, const std::string& table)
      : WriterFixture(testing::WritableFixtureCopy(folder, fixture), table) {}
  // The same on `copy`, a writable copy of a fixture made already.
  WriterFixture(std::string copy, const std::string& table)
      : path_(std::move(copy)),
        database_(path_, Pager::Access::ReadWrite),
        page_(database_.RequireTable(table).DefinitionPage()),
        name_(table) {
    database_.pager().Begin();
    Renew();
  }

  Database& database() { return database_; }
  TableDefinition& table() { return database_.MutableDefinition(page_); }
  const std::string& path() const { return path_; }

  // Runs `change` as one statement; rethrows its failure after rolling it back.
  template <typename Change>
  void Statement(Change&& change) {
    Pager& pager = database_.pager();
    pager.Savepoint();
    try {
      change(*writer_);
      writer_->WriteCounts();
      pager.ReleaseSavepoint();
    } catch (...) {
      pager.RollbackToSavepoint();
      database_.Refresh();
      Renew();
      throw;
    }
  }

  RowLocation Insert(const TestRow& row) {
    RowLocation home;
    Statement([&](TableWriter& writer) { home = writer.Insert(row.values); });
    return home;
  }
  void Delete(RowLocation home) {
    Statement([&](TableWriter& writer) { writer.Delete(home); });
  }

  std::vector<std::string> Problems() { return CheckDatabase(database_).problems; }

  void Commit() { database_.pager().Commit(); }

 private:
  void Renew() {
    writer_.reset();
    indexes_.reset();
    allocator_ = std::make_unique<PageAllocator>(database_.pager(), database_.format());
    indexes_ = std::make_unique<IndexWriter>(database_, *allocator_);
    writer_ =
        std::make_unique<TableWriter>(database_.pager(), *allocator_, *indexes_, table(), name_);
  }

  std::string path_;
  Database database_;
  std::uint32_t page_;
  std::string name_;
  std::unique_ptr<PageAllocator> allocator_;
  std::unique_ptr<IndexWriter> indexes_;
  std::unique_ptr<TableWriter> writer_;
};

TestRow Row(std::vector<std::optional<std::string>> texts, std::vector<FieldValue> others = {}) {
  TestRow row;
  row.texts.reserve(texts.size());
  for (const auto& text : texts) row.texts.push_back(text.value_or(""));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    row.values.push_back(texts[i] ? FieldValue(TextInput{row.texts[i]}) : FieldValue());
  }
  for (const FieldValue& value : others) row.values.push_back(value);
  return row;
}

std::size_t EntryCount(WriterFixture& f, std::size_t physical) {
  std::size_t count = 0;
  const TableDefinition& table = f.table();
  IndexReader(f.database().pager(), table, table.physicalIndexes.at(physical))
      .ForEach([&](const IndexEntry&, const IndexPage&) { ++count; });
  return count;
}

std::size_t RowCount(WriterFixture& f) {
  std::size_t rows = 0;
  for (TableScan scan(f.database().pager(), f.table()); scan.Next();) ++rows;
  return rows;
}

struct RandomCase {
  const char* what;
  const char* fixture;
  const char* table;
  unsigned seed;
};

class RandomRowsTest : public ::testing::TestWithParam<RandomCase> {};

// Rows of random texts (nulls among them) added and removed at random: after every statement
// the integrity check finds every index holding exactly the table's rows; repeated keys of the
// unique indexes are refused and change nothing; the rows in the end are the model's.
TEST_P(RandomRowsTest, KeepEveryIndexRight) {
  const RandomCase& c = GetParam();
  testing::TempDir dir;
  std::optional<WriterFixture> writer(std::in_place, dir.path(), c.fixture, c.table);
  WriterFixture& f = *writer;
  std::mt19937 random(c.seed);
  std::map<RowLocation, std::string> model;  // home -> primary key text
  for (TableScan scan(f.database().pager(), f.table()); scan.Next();) model[scan.home()] = "";
  const std::size_t textColumns = f.table().columns.size();
  auto text = [&](int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s.push_back(static_cast<char>('a' + random() % 3));
    return s;
  };
  int refused = 0;
  for (int op = 0; op < 300; ++op) {
    if (model.size() > 2 && random() % 3 == 0) {
      auto victim = model.begin();
      std::advance(victim, random() % model.size());
      f.Delete(victim->first);
      model.erase(victim);
    } else {
      // The first column is the primary key: short texts repeat, and are refused then.
      std::vector<std::optional<std::string>> texts{text(3 + static_cast<int>(random() % 3))};
      while (texts.size() < textColumns) {
        if (random() % 4 == 0) {
          texts.push_back(std::nullopt);
        } else {
          texts.push_back(text(static_cast<int>(random() % 8)));
        }
      }
      TestRow row = Row(texts);
      try {
        model[f.Insert(row)] = *texts[0];
      } catch (const JetError& e) {
        EXPECT_NE(std::string(e.what()).find("UNIQUE constraint failed"), std::string::npos)
            << e.what();
        ++refused;
      }
    }
    std::vector<std::string> problems = f.Problems();
    ASSERT_TRUE(problems.empty()) << "after operation " << op << ": " << problems.front();
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(RowCount(f), model.size());
  f.Commit();
  const std::string path = f.path();
  writer.reset();
  Database reopened(path);
  CheckReport report = CheckDatabase(reopened);
  EXPECT_TRUE(report.ok()) << report.problems.front();
}

// Tables of text columns only, with a primary key on the first: IgnoreNulls and unique
// multi-column indexes (testIndexProperties), plain ones (delTest has none: indexCursorTest).
INSTANTIATE_TEST_SUITE_P(
    Tables, RandomRowsTest,
    ::testing::Values(RandomCase{"ignore_nulls", "testIndexPropertiesV2000.mdb",
                                 "TableIgnoreNulls1", 1},
                      RandomCase{"ignore_nulls_temp", "testIndexPropertiesV2000.mdb",
                                 "TableIgnoreNulls1_temp", 2},
                      RandomCase{"unique", "testIndexPropertiesV2000.mdb", "TableUnique1_temp", 3}),
    [](const auto& param) { return std::string(param.param.what); });

// An index that ignores nulls has no entry for a row whose key columns are all null, and one for a
// row with a value in any of them.
TEST(IndexWriterTest, LeavesNullKeysOutOfIndexesThatIgnoreThem) {
  testing::TempDir dir;
  WriterFixture f(dir.path(), "testIndexPropertiesV2000.mdb", "TableIgnoreNulls2");
  ASSERT_TRUE(f.table().physicalIndexes[1].IgnoresNulls());
  const std::size_t primary = EntryCount(f, 0), data = EntryCount(f, 1);
  f.Insert(Row({"new1", std::nullopt}, {FieldValue()}));
  EXPECT_EQ(EntryCount(f, 0), primary + 1);
  EXPECT_EQ(EntryCount(f, 1), data);
  f.Insert(Row({"new2", std::nullopt}, {FieldValue(std::int64_t{5})}));
  f.Insert(Row({"new3", "text"}, {FieldValue()}));
  EXPECT_EQ(EntryCount(f, 1), data + 2);
  EXPECT_TRUE(f.Problems().empty());
}

struct RefusalCase {
  const char* what;
  const char* fixture;
  const char* table;
  std::function<void(WriterFixture&)> change;
  const char* message;  // a part of the error's text
};

class RefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A refused change, as the first statement of a transaction that then commits, leaves the file
// byte for byte as it was.
TEST_P(RefusalTest, ChangesNothing) {
  const RefusalCase& c = GetParam();
  testing::TempDir dir;
  const std::string original = testing::ReadFile(testing::Access2000Fixture(c.fixture));
  std::string path;
  {
    WriterFixture f(dir.path(), c.fixture, c.table);
    path = f.path();
    try {
      c.change(f);
      ADD_FAILURE() << "the change was not refused";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    f.Commit();
  }
  EXPECT_TRUE(testing::ReadFile(path) == original);
}

RowLocation FirstRow(WriterFixture& f) {
  TableScan scan(f.database().pager(), f.table());
  EXPECT_TRUE(scan.Next());
  return scan.home();
}

// A row of testV2000's Table1 (A, B, C, D, E, F, G, H, I) whose primary key A is `a`.
TestRow Table1Row(const char* a) {
  return Row({a, "x"},
             {FieldValue(std::int64_t{1}), FieldValue(std::int64_t{1}), FieldValue(std::int64_t{1}),
              FieldValue(1.0), FieldValue(1.0), FieldValue(1.0), FieldValue(std::int64_t{1})});
}

// Table1's text columns in the Spanish order, which has no rules here: its keys can only be
// learned from the index. The primary key's texts ("a", "b", ...) do not show "n", "e" and "w"; the
// second index's texts allow more than one reading of their codes, so only the texts it holds have
// keys there.
void UseSpanishSortOrder(WriterFixture& f) {
  for (ColumnDescription& column : f.table().columns) {
    if (column.type == ColumnType::kText || column.type == ColumnType::kMemo)
      column.sortOrder = 1034;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, RefusalTest,
    ::testing::Values(
        RefusalCase{"repeated_primary_key", "testV2000.mdb", "Table1",
                    [](WriterFixture& f) { f.Insert(Table1Row("a")); },
                    "UNIQUE constraint failed: Table1.A (index 'PrimaryKey' of table Table1"},
        RefusalCase{"repeated_two_column_key", "testIndexPropertiesV2000.mdb", "TableUnique2_temp",
                    [](WriterFixture& f) {
                      f.Insert(Row({"row11", "stuff"}, {FieldValue(std::int64_t{13})}));
                    },
                    "UNIQUE constraint failed: TableUnique2_temp.data1, TableUnique2_temp.data2 "
                    "(index 'DataIndex'"},
        RefusalCase{"sort_order_insert", "testV2000.mdb", "Table1",
                    [](WriterFixture& f) {
                      UseSpanishSortOrder(f);
                      f.Insert(Table1Row("new"));
                    },
                    "keeps column A in sort order 1034 (Spanish, version 0)"}),
    [](const auto& param) { return std::string(param.param.what); });

// The entries `index` of `f`'s table holds, and the ones a rebuild from the table's rows gives,
// both in key order.
std::pair<std::vector<testing::TreeEntry>, std::vector<testing::TreeEntry>> HeldAndRebuilt(
    WriterFixture& f, const PhysicalIndex& index) {
  Pager& pager = f.database().pager();
  const TableDefinition& table = f.table();
  std::vector<testing::TreeEntry> held, rebuilt;
  IndexReader(pager, table, index).ForEach([&](const IndexEntry& entry, const IndexPage&) {
    held.push_back({entry.key, entry.row});
  });
  for (TableScan scan(pager, table); scan.Next();) {
    if (index.IgnoresNulls() && RowKeyIsNull(table, index, scan.row())) continue;
    rebuilt.push_back({RowIndexKey(pager, table, index, scan.row()), scan.home()});
  }
  std::sort(rebuilt.begin(), rebuilt.end(), testing::TreeEntryLess);
  return {held, rebuilt};
}

// A row of the Japanese sample database's 得意先: its number, then its eleven texts.
TestRow CustomerRow(std::int64_t number, std::vector<std::optional<std::string>> texts) {
  TestRow row = Row(std::move(texts));
  row.values.insert(row.values.begin(), FieldValue(number));
  return row;
}

// Rows of kanji and kana added to a copy of the Japanese sample database (every text index in
// sort order 1041) get Access's keys: a prefecture that Access's rows hold already gets the very
// bytes Access wrote for it, every index holds what a rebuild from the rows gives, and the
// integrity check finds no more than it found before. A text with a kanji beyond code page 932
// is refused, naming the table and index, and changes nothing.
TEST(IndexWriterTest, WritesJapaneseKeysAsAccessDoes) {
  testing::TempDir dir;
  const std::string source = testing::SharedDir() + "/fixtures/access/japanese/northwind-ja.mdb";
  WriterFixture f(testing::WritableCopy(dir.path(), source), "得意先");
  const std::vector<std::string> problemsBefore = f.Problems();
  // The definition is read anew after a refused statement: indexes are found by position.
  std::size_t prefectures = f.table().physicalIndexes.size();
  for (const LogicalIndex& logical : f.table().logicalIndexes) {
    if (logical.name == "都道府県") prefectures = logical.physicalIndex;
  }
  ASSERT_LT(prefectures, f.table().physicalIndexes.size());
  std::set<std::vector<std::uint8_t>> accessKeys;
  for (const testing::TreeEntry& entry :
       HeldAndRebuilt(f, f.table().physicalIndexes[prefectures]).first)
    accessKeys.insert(entry.key);
  const std::size_t rows = RowCount(f);

  f.Insert(CustomerRow(1001, {"トウキョウフーズ", "東京フーズ株式会社", "佐々木 一郎", "営業部",
                              "1050011", "トウキョウト", "東京都", "港区芝公園 4-2-XX",
                              std::nullopt, "(03)3433-51XX", std::nullopt}));
  f.Insert(CustomerRow(1002, {"ラーメンハウス", "ラーメンハウス・みその", "小川 さよ子", "店長",
                              "9020071", "オキナワケン", "沖縄県", "那覇市繁多川 1-21-XX",
                              std::nullopt, "(0988)55-87XX", std::nullopt}));
  f.Insert(CustomerRow(
      1003, {"ｶﾌｪﾄﾞｰﾅﾂ", "ｶﾌｪ ﾄﾞｰﾅﾂ", "ジョージ・ボーン", std::nullopt, "0600042", "ホッカイドウ",
             "北海道", "札幌市中央区大通西 1-XX", std::nullopt, "(011)231-01XX", std::nullopt}));
  try {
    f.Insert(CustomerRow(1004, {"", "丂商店", "", "", "", "", "東京都", "", "", "", ""}));
    ADD_FAILURE() << "a kanji beyond code page 932 was given a key";
  } catch (const UnknownKeyRule& e) {
    EXPECT_NE(std::string(e.what()).find("得意先名"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("U+4E02"), std::string::npos) << e.what();
  }
  EXPECT_EQ(RowCount(f), rows + 3);

  std::size_t textIndexes = 0;
  for (const PhysicalIndex& index : f.table().physicalIndexes) {
    const auto [held, rebuilt] = HeldAndRebuilt(f, index);
    EXPECT_EQ(held, rebuilt) << "index " << index.number;
    EXPECT_EQ(held.size(), rows + 3) << "index " << index.number;
    textIndexes +=
        f.table().ColumnByNumber(index.columns[0].columnNumber)->type == ColumnType::kText;
  }
  EXPECT_EQ(textIndexes, 5u);
  for (const testing::TreeEntry& entry :
       HeldAndRebuilt(f, f.table().physicalIndexes[prefectures]).first)
    EXPECT_TRUE(accessKeys.count(entry.key)) << Hex(entry.key);
  EXPECT_EQ(f.Problems(), problemsBefore);
}

// Emptying a table needs no key, so it works in an order without rules; what the entries taught is
// learned before they go, and a row added afterwards still gets a key only where it can.
TEST(IndexWriterTest, EmptiesATableInAnOrderWithoutRulesAndLearnsBeforehand) {
  testing::TempDir dir;
  WriterFixture f(dir.path(), "testV2000.mdb", "Table1");
  UseSpanishSortOrder(f);
  f.Statement([](TableWriter& writer) { writer.DeleteAll(); });
  EXPECT_EQ(EntryCount(f, 0), 0u);
  EXPECT_EQ(EntryCount(f, 1), 0u);
  try {
    f.Insert(Table1Row("a"));
    ADD_FAILURE() << "a row went into an index whose keys could not be learned";
  } catch (const JetError& e) {
    EXPECT_NE(std::string(e.what()).find("more than one reading"), std::string::npos) << e.what();
  }
}

// A row's own texts are in its entries, so deleting it needs no codes: the entries that go are the
// ones General, the order Access really wrote them in, gives the row.
TEST(IndexWriterTest, DeletesInAnOrderWithoutRulesByTheKeysTheEntriesHold) {
  testing::TempDir dir;
  WriterFixture f(dir.path(), "testV2000.mdb", "Table1");
  const std::size_t primary = EntryCount(f, 0), second = EntryCount(f, 1);
  UseSpanishSortOrder(f);
  f.Delete(FirstRow(f));
  EXPECT_EQ(EntryCount(f, 0), primary - 1);
  EXPECT_EQ(EntryCount(f, 1), second - 1);
  for (ColumnDescription& column : f.table().columns) {
    if (column.type == ColumnType::kText || column.type == ColumnType::kMemo)
      column.sortOrder = kGeneralSortOrder.lcid;
  }
  EXPECT_EQ(f.Problems(), std::vector<std::string>{});
}

// Keys made only of nulls repeat in a unique index, as they do in the fixture Access wrote.
TEST(IndexWriterTest, LetsNullKeysRepeatInUniqueIndexes) {
  testing::TempDir dir;
  WriterFixture f(dir.path(), "testIndexPropertiesV2000.mdb", "TableUnique2_temp");
  f.Insert(Row({"row11", std::nullopt}, {FieldValue()}));
  f.Insert(Row({"row12", std::nullopt}, {FieldValue()}));
  EXPECT_THROW(f.Insert(Row({"row13", std::nullopt}, {FieldValue(std::int64_t{49})})), JetError);
  EXPECT_TRUE(f.Problems().empty());
}

std::uint32_t DistinctKeyStatistic(WriterFixture& f, std::size_t physical) {
  PageRef page = f.database().pager().Page(f.table().firstPage);
  return ByteView(page->data(), page->size(), f.table().firstPage).U32(0x3F + 12 * physical + 4);
}

// Each index counts the distinct keys it is given in the table definition, and, as Access does,
// keeps the count when rows go.
TEST(IndexWriterTest, CountsTheDistinctKeysOfEachIndex) {
  testing::TempDir dir;
  WriterFixture f(dir.path(), "indexTestV2000.mdb", "Table1");
  // id, otherfk1, otherfk2, data, otherfk3; the primary key (index 1) on id, index 2 on otherfk1.
  const std::uint32_t primary = DistinctKeyStatistic(f, 1), first = DistinctKeyStatistic(f, 2);
  std::vector<RowLocation> homes;
  for (std::int64_t id : {10, 11, 12, 13}) {
    TestRow row = Row({}, {FieldValue(id), FieldValue(std::int64_t{id % 2 ? 1000 : 2000}),
                           FieldValue(std::int64_t{1})});
    row.texts.push_back("text");
    row.values.push_back(FieldValue(TextInput{row.texts.back()}));
    row.values.push_back(FieldValue(std::int64_t{1}));
    homes.push_back(f.Insert(row));
  }
  EXPECT_EQ(DistinctKeyStatistic(f, 1), primary + 4);
  EXPECT_EQ(DistinctKeyStatistic(f, 2), first + 2);
  for (RowLocation home : homes) f.Delete(home);
  EXPECT_EQ(DistinctKeyStatistic(f, 1), primary + 4);
  EXPECT_TRUE(f.Problems().empty());
}

// The conversion's case: 124,000 rows, one statement each, into a table with a primary key on a
// LONG column (testV2000's Table3 has it, and a second index on the same column), in key order
// and in random order. The integrity check passes on the committed file; in key order every
// leaf of the primary key but the last is full.
TEST(IndexWriterTest, HoldsAConversionSizedTable) {
  constexpr std::int64_t kRows = 124000;
  std::vector<std::int64_t> order(kRows);
  for (std::int64_t n = 0; n < kRows; ++n) order[n] = n + 1;
  for (bool shuffled : {false, true}) {
    if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(11));
    testing::TempDir dir;
    std::string path;
    {
      WriterFixture f(dir.path(), "testV2000.mdb", "Table3");
      path = f.path();
      for (std::int64_t key : order) {
        const std::string text = "row " + std::to_string(key);
        TestRow row;
        row.values = {FieldValue(key), FieldValue(TextInput{text})};
        f.Insert(row);
      }
      f.Commit();
    }
    Database database(path);
    CheckReport report = CheckDatabase(database);
    ASSERT_TRUE(report.ok()) << report.problems.front();
    const TableDefinition& table = database.Definition(database.RequireTable("Table3"));
    std::vector<std::uint32_t> leaves;
    std::int64_t expected = 1;
    IndexReader(database.pager(), table, table.physicalIndexes[1])
        .ForEach([&](const IndexEntry& entry, const IndexPage& page) {
          if (leaves.empty() || leaves.back() != page.number()) leaves.push_back(page.number());
          EXPECT_EQ(entry.key[4], static_cast<std::uint8_t>(expected++));
        });
    EXPECT_EQ(expected, kRows + 1);
    if (shuffled) continue;
    for (std::size_t i = 0; i + 1 < leaves.size(); ++i) {
      PageRef bytes = database.pager().Page(leaves[i]);
      IndexPageContent leaf = IndexPageContent::DecodeFrom(
          ByteView(bytes->data(), bytes->size(), leaves[i]), kJet4Format);
      PageRef next = database.pager().Page(leaves[i + 1]);
      leaf.entries.push_back(IndexPageContent::DecodeFrom(
                                 ByteView(next->data(), next->size(), leaves[i + 1]), kJet4Format)
                                 .entries.front());
      EXPECT_FALSE(FitsIndexPage(leaf, kJet4Format)) << "leaf " << leaves[i] << " has room left";
    }
  }
}

// Text keys of up to 50 characters, added and removed at random until the trees have three
// levels: the integrity check passes after each batch.
TEST(IndexWriterTest, KeepsTextIndexesOfThreeLevels) {
  testing::TempDir dir;
  WriterFixture f(dir.path(), "testV2000.mdb", "Table1");
  std::mt19937 random(5);
  std::vector<RowLocation> homes;
  std::vector<std::string> keys;
  for (int n = 0; n < 6000; ++n) {
    std::string a = std::to_string(n) + ":";
    while (a.size() < 45) a.push_back(static_cast<char>('a' + random() % 26));
    TestRow row = Table1Row(a.c_str());
    homes.push_back(f.Insert(row));
    if (n % 3 == 2) {
      std::size_t victim = random() % homes.size();
      f.Delete(homes[victim]);
      homes.erase(homes.begin() + static_cast<std::ptrdiff_t>(victim));
    }
    if (n % 1000 == 999) {
      std::vector<std::string> problems = f.Problems();
      ASSERT_TRUE(problems.empty()) << "after row " << n << ": " << problems.front();
    }
  }
  const TableDefinition& table = f.table();
  PageRef root = f.database().pager().Page(table.physicalIndexes[0].firstPage);
  EXPECT_GE((*root)[26], 2) << "the primary key should be three levels deep";
}

// A Japanese Access 97 database (code page 932) with its text indexes in General: an ASCII key
// goes in and the check verifies every index; a key with a byte of a Shift-JIS character is
// refused, naming the table and the byte, and the file stays as it was.
TEST(IndexWriterInAJapaneseAccess97Database, AsciiKeysGoInAndShiftJisKeysAreRefused) {
  testing::TempDir dir;
  const std::string path = testing::JapaneseAccess97Copy(dir.path(), "testV1997.mdb", 1033);
  const std::string insert = "INSERT INTO Table1 (A, B, I) VALUES (?, ?, ?)";
  const struct {
    const char* a;  // the primary key's column
    const char* b;  // the column of index B
    const char* refusal;
  } refused[] = {
      {"東京", "x", "byte 1 is 0x93"},
      {"Tokyo", "x ｱ", "byte 3 is 0xB1"},  // half-width katakana, one byte
  };
  const std::string before = testing::ReadFile(path);
  for (const auto& c : refused) {
    db::Connection connection;
    testing::OpenJet(connection, path);
    connection.BeginTrans();
    try {
      connection.ExecuteStatement(
          insert, {db::Value::Text(c.a), db::Value::Text(c.b), db::Value::Integer(1)});
      ADD_FAILURE() << c.a << " " << c.b << " went in";
    } catch (const db::DatabaseError& e) {
      for (const char* part : {"Table1", c.refusal, "932"})
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos)
            << part << " in " << e.what();
    }
    connection.RollbackTrans();
    connection.Close();
    EXPECT_TRUE(testing::ReadFile(path) == before) << c.a;
  }
  {
    db::Connection connection;
    testing::OpenJet(connection, path);
    connection.BeginTrans();
    connection.ExecuteStatement(
        insert, {db::Value::Text("Tokyo"), db::Value::Text("Osaka 13"), db::Value::Integer(1)});
    connection.CommitTrans();
  }
  Database database(path);
  const CheckReport report = CheckDatabase(database);
  EXPECT_EQ(report.problems, std::vector<std::string>{});
  EXPECT_EQ(report.unverified, std::vector<std::string>{});
  EXPECT_EQ(database.Definition(database.RequireTable("Table1")).rowCount, 3u);
}

}  // namespace
}  // namespace drelko::jet
