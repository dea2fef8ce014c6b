// The index key of a row: the values of an index's columns, read from the row and encoded the
// way Access writes index entries. An index rebuild and the integrity check both start here.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "jet/index_key.h"
#include "jet/pager/pager.h"
#include "jet/row.h"
#include "jet/table_definition.h"

namespace drelko::jet {

// The key bytes of `row` in `index`. Throws JetError for a row that does not decode, a column
// type that no index holds, or a text that the sort order cannot encode.
std::vector<std::uint8_t> RowIndexKey(Pager& pager, const TableDefinition& table,
                                      const PhysicalIndex& index, const RowView& row);
// The same into `key`, emptied first, whose memory is reused. `learned`, when given, holds for
// each column of the index the table its text keys were learned into, or null.
void RowIndexKeyInto(Pager& pager, const TableDefinition& table, const PhysicalIndex& index,
                     const RowView& row, std::vector<std::uint8_t>& key,
                     std::span<const LearnedTextKeys* const> learned = {});

// The value of `column` in `row` as a key holds it, and the column as a key part describes it.
IndexKeyValue RowKeyValue(Pager& pager, const ColumnDescription& column, const RowView& row);
IndexKeyColumn RowKeyColumn(const ColumnDescription& column, bool ascending);

// True when every column of `index` is null in `row` (such rows are left out of an index that
// ignores nulls).
bool RowKeyIsNull(const TableDefinition& table, const PhysicalIndex& index, const RowView& row);

}  // namespace drelko::jet
