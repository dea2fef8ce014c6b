// New tables: the layout Jet gives a table described in SQL (numbers, offsets, flags, indexes),
// its definition page read back by the reader, and the descriptions Jet refuses.
#include <gtest/gtest.h>

#include "jet/jet_format.h"
#include "jet/pager/pager.h"
#include "jet/table_creator.h"
#include "jet/table_definition_writer.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

// The conversion's postal table, as its CREATE TABLE describes it.
NewTable PostalTable() {
  NewTable table;
  table.name = "郵便番号";
  table.columns = {{"PKey", ColumnType::kLong},
                   {"公共団体コード", ColumnType::kText, 5},
                   {"旧郵便番号", ColumnType::kText, 5},
                   {"新郵便番号", ColumnType::kText, 7},
                   {"町域名カナ", ColumnType::kMemo},
                   {"複数郵便番号", ColumnType::kBoolean},
                   {"小字毎番地", ColumnType::kBoolean},
                   {"更新表示", ColumnType::kByte},
                   {"変更理由", ColumnType::kByte, 0, false, false}};
  table.indexes = {{"Cnst", {"PKey"}, true, false}};
  return table;
}

TEST(TableCreatorTest, LaysOutColumnsAsJetDoes) {
  TableDefinition table = LayOutTable(PostalTable());
  ASSERT_EQ(table.columns.size(), 9u);
  EXPECT_EQ(table.maxColumns, 9);
  EXPECT_EQ(table.variableColumnSlots, 4);
  struct Expected {
    std::uint16_t varIndex, fixedOffset, length;
    std::uint8_t flags;
  } expected[] = {{0, 0, 4, 0x03},  {0, 0, 10, 0x02}, {1, 0, 10, 0x02},
                  {2, 0, 14, 0x02}, {3, 0, 0, 0x02},  {4, 0, 1, 0x03},
                  {4, 0, 1, 0x03},  {4, 4, 1, 0x03},  {4, 5, 1, 0x03}};
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    const ColumnDescription& column = table.columns[i];
    EXPECT_EQ(column.number, i);
    EXPECT_EQ(column.varIndex, expected[i].varIndex) << column.name;
    EXPECT_EQ(column.fixedOffset, expected[i].fixedOffset) << column.name;
    EXPECT_EQ(column.length, expected[i].length) << column.name;
    EXPECT_EQ(column.flags, expected[i].flags) << column.name;
    EXPECT_EQ(column.extFlags, 0) << column.name;  // no WITH COMPRESSION
    EXPECT_EQ(column.sortOrder, 0x0409) << column.name;
  }
  ASSERT_EQ(table.physicalIndexes.size(), 1u);
  EXPECT_EQ(table.physicalIndexes[0].flags, 0x89);  // unique, required, as Access's primary keys
  ASSERT_EQ(table.logicalIndexes.size(), 1u);
  EXPECT_TRUE(table.logicalIndexes[0].IsPrimaryKey());
  ASSERT_EQ(table.longValueMaps.size(), 1u);
  EXPECT_EQ(table.longValueMaps[0].columnNumber, 4);
}

TEST(TableCreatorTest, TheDefinitionPageReadsBack) {
  testing::TempDir dir;
  std::string path = testing::WritableFixtureCopy(dir.path(), "empty2000.mdb");
  Pager pager(path, Pager::Access::ReadWrite, kJet4Format.pageSize);
  pager.Begin();
  NewTable description = PostalTable();
  description.columns[1].compressed = true;
  description.indexes.push_back({"ByCode", {"新郵便番号", "PKey"}, false, true});
  TableDefinition table = LayOutTable(description);
  table.ownedPages = {30, 0};
  table.freePages = {30, 1};
  table.longValueMaps[0].ownedPages = {30, 2};
  table.longValueMaps[0].freePages = {30, 3};
  table.physicalIndexes[0].usageMap = {30, 4};
  table.physicalIndexes[0].firstPage = 31;
  table.physicalIndexes[1].usageMap = {30, 5};
  table.physicalIndexes[1].firstPage = 32;
  table.rowCount = 12;
  std::vector<std::uint8_t> page = EncodeTableDefinition(table, kJet4Format);
  std::uint32_t number = pager.Append(page);
  TableDefinition read = TableDefinition::DecodeFrom(pager, number, kJet4Format);
  ASSERT_EQ(read.columns.size(), table.columns.size());
  for (std::size_t i = 0; i < read.columns.size(); ++i) {
    EXPECT_EQ(read.columns[i].name, table.columns[i].name);
    EXPECT_EQ(read.columns[i].type, table.columns[i].type);
    EXPECT_EQ(read.columns[i].flags, table.columns[i].flags);
    EXPECT_EQ(read.columns[i].extFlags, table.columns[i].extFlags);
    EXPECT_EQ(read.columns[i].length, table.columns[i].length);
    EXPECT_EQ(read.columns[i].fixedOffset, table.columns[i].fixedOffset);
    EXPECT_EQ(read.columns[i].varIndex, table.columns[i].varIndex);
  }
  EXPECT_EQ(read.rowCount, 12u);
  EXPECT_EQ(read.ownedPages, table.ownedPages);
  EXPECT_EQ(read.freePages, table.freePages);
  ASSERT_EQ(read.physicalIndexes.size(), 2u);
  EXPECT_EQ(read.physicalIndexes[1].columns.size(), 2u);
  EXPECT_EQ(read.physicalIndexes[1].flags, 0x81);
  EXPECT_EQ(read.physicalIndexes[1].firstPage, 32u);
  ASSERT_EQ(read.logicalIndexes.size(), 2u);
  EXPECT_EQ(read.logicalIndexes[0].name, "ByCode");  // sorted by name
  EXPECT_EQ(read.logicalIndexes[1].name, "Cnst");
  ASSERT_EQ(read.longValueMaps.size(), 1u);
  EXPECT_EQ(read.longValueMaps[0].freePages, table.longValueMaps[0].freePages);
  // The free-space field: the page less the definition and 8, as Access's definitions have it.
  std::uint32_t length = page[8] | page[9] << 8;
  EXPECT_EQ(page[2] | page[3] << 8, kJet4Format.pageSize - length - 8);
}

TEST(TableCreatorTest, RefusesWhatJetRefuses) {
  struct Case {
    const char* name;
    NewTable table;
    const char* problem;
  } cases[] = {
      {"no columns", {"t", {}, {}}, "has no columns"},
      {"two columns of one name", {"t", {{"a"}, {"A"}}, {}}, "two columns called 'A'"},
      {"TEXT(0)", {"t", {{"a", ColumnType::kText, 0}}, {}}, "TEXT holds 1 to 255"},
      {"TEXT(256)", {"t", {{"a", ColumnType::kText, 256}}, {}}, "TEXT holds 1 to 255"},
      {"an index of a missing column", {"t", {{"a"}}, {{"i", {"b"}}}}, "names column 'b'"},
      {"a name of 65 characters", {std::string(65, 'n'), {{"a"}}, {}}, "1 to 64 characters"},
      {"a counter that is not LONG",
       {"t", {{"a", ColumnType::kText, 5, false, true}}, {}},
       "not a LONG"},
  };
  for (const Case& c : cases) {
    try {
      LayOutTable(c.table);
      ADD_FAILURE() << c.name;
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace drelko::jet
