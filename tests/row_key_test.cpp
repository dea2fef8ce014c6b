// Tests of the keys made from rows: the parts of BYTE, INTEGER and LONG columns, made from the
// bytes the row stores, are the ones the general way makes of the value it reads (ascending and
// descending, nulls, the ends of each range, beside parts of other types); a value stored in
// another length than its type's, or a definition whose type codes disagree, is left to the
// general way, which reports or encodes it as before.
#include "jet/row_key.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/row_encoder.h"
#include "jet/table_creator.h"
#include "tests/index_key_hex.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The key the general way makes: each column's value read from the row, then encoded.
Bytes GeneralKey(Pager& pager, const TableDefinition& table, const PhysicalIndex& index,
                 const RowView& row) {
  std::vector<IndexKeyColumn> columns;
  std::vector<IndexKeyValue> values;
  for (const IndexColumn& part : index.columns) {
    const ColumnDescription& column = *table.ColumnByNumber(part.columnNumber);
    columns.push_back(RowKeyColumn(column, part.ascending));
    values.push_back(RowKeyValue(pager, column, row));
  }
  return IndexEntryKey(columns, values);
}

// A row of `table` holding `values`, one a column.
Bytes RowOf(const TableDefinition& table, const std::vector<FieldValue>& values) {
  std::vector<StoredValue> stored;
  for (std::size_t i = 0; i < values.size(); ++i) {
    stored.push_back(StoreValue("t", table.columns[i], values[i]));
  }
  Bytes row;
  EncodeRow(RowLayout(table), stored, row);
  return row;
}

// The key of `bytes`, a row, in `index`, or the message of the failure to make it.
std::string KeyOrFailure(const TableDefinition& table, const PhysicalIndex& index,
                         const Bytes& bytes,
                         Bytes (*make)(Pager&, const TableDefinition&, const PhysicalIndex&,
                                       const RowView&),
                         Pager& pager) {
  try {
    const RowView row = RowView::DecodeFrom(ByteView(bytes.data(), bytes.size(), 0), table);
    return Hex(make(pager, table, index, row));
  } catch (const JetError& error) {
    return std::string("failed: ") + error.what();
  }
}

class RowKeyTest : public ::testing::Test {
 protected:
  RowKeyTest() : database_(testing::SharedDir() + "/fixtures/access/v2000/testV2000.mdb") {}

  // Both ways agree on every row, in every order of the index's columns; returns how many keys
  // failed.
  int ExpectBothWaysAgree(TableDefinition table, const std::vector<Bytes>& rows) {
    int failed = 0;
    for (PhysicalIndex& index : table.physicalIndexes) {
      for (unsigned descending = 0; descending < 1u << index.columns.size(); ++descending) {
        for (std::size_t i = 0; i < index.columns.size(); ++i) {
          index.columns[i].ascending = !(descending >> i & 1);
        }
        for (std::size_t r = 0; r < rows.size(); ++r) {
          const std::string key =
              KeyOrFailure(table, index, rows[r], RowIndexKey, database_.pager());
          EXPECT_EQ(key, KeyOrFailure(table, index, rows[r], GeneralKey, database_.pager()))
              << "index " << index.number << ", descending columns " << descending << ", row " << r;
          failed += key.rfind("failed: ", 0) == 0;
        }
      }
    }
    return failed;
  }

  Database database_;
};

// The table as the database's definitions hold it: laid out, in the file's format.
TableDefinition LaidOut(const NewTable& description) {
  TableDefinition table = LayOutTable(description);
  table.format = &kJet4Format;
  return table;
}

NewTable Numbers() {
  return NewTable{"t",
                  {{"b", ColumnType::kByte},
                   {"i", ColumnType::kInteger},
                   {"l", ColumnType::kLong},
                   {"c", ColumnType::kCurrency},
                   {"s", ColumnType::kText, 20}},
                  {{"small", {"b", "i"}}, {"long", {"l"}}, {"mixed", {"s", "l", "c", "b"}}}};
}

std::vector<Bytes> NumberRows(const TableDefinition& table) {
  using Limits32 = std::numeric_limits<std::int32_t>;
  using Limits16 = std::numeric_limits<std::int16_t>;
  const std::vector<std::vector<FieldValue>> values = {
      {0LL, std::int64_t{Limits16::min()}, std::int64_t{Limits32::min()}, -1LL, TextInput{"a"}},
      {255LL, std::int64_t{Limits16::max()}, std::int64_t{Limits32::max()}, 1LL, TextInput{"b"}},
      {127LL, -1LL, -1LL, 0LL, TextInput{""}},
      {128LL, 256LL, 65536LL, 15000LL, TextInput{"東京"}},
      {1LL, 255LL, 16777216LL, -15000LL, {}},
      {{}, {}, {}, {}, {}},
      {7LL, {}, 42LL, {}, TextInput{"x"}},
  };
  std::vector<Bytes> rows;
  for (const auto& row : values) rows.push_back(RowOf(table, row));
  return rows;
}

TEST_F(RowKeyTest, IntegerPartsAreTheGeneralWays) {
  const TableDefinition table = LaidOut(Numbers());
  ASSERT_EQ(table.physicalIndexes.size(), 3u);
  EXPECT_EQ(ExpectBothWaysAgree(table, NumberRows(table)), 0);
}

// A LONG column whose definition says it stores two bytes, and one whose type code says INTEGER:
// the general way's report or key either way.
TEST_F(RowKeyTest, OtherLayoutsAreLeftToTheGeneralWay) {
  const TableDefinition table = LaidOut(Numbers());
  const std::vector<Bytes> rows = NumberRows(table);
  ASSERT_EQ(table.columns[2].name, "l");
  TableDefinition shorter = table;
  shorter.columns[2].length = 2;
  // Every key of a row with a LONG value fails: 6 rows, in 2 orders of "long" and 16 of "mixed".
  EXPECT_EQ(ExpectBothWaysAgree(shorter, rows), 6 * (2 + 16));
  TableDefinition coded = table;
  coded.columns[2].rawType = static_cast<std::uint8_t>(ColumnType::kInteger);
  // As INTEGER, the LONG values beyond its range fail, the others take two bytes.
  const int failed = ExpectBothWaysAgree(coded, rows);
  EXPECT_GT(failed, 0);
  EXPECT_LT(failed, 6 * (2 + 16));
}

}  // namespace
}  // namespace drelko::jet
