// Adds rows to and deletes rows from one table: the rows in the table's data pages, its long
// values, the row count and last autonumber of its definition, and, through the index
// maintenance, the entries of its indexes and the counts of their distinct keys. The counts change
// in the cached definition and the definition page at once; a writer told to DeferCounts() writes
// them into the page only when WriteCounts() is called, before a commit, so that a conversion does
// not rewrite that page for every row. A failure can leave part of a change written: the caller
// runs each statement inside a savepoint and rolls back to it, or, for a row that Prepare()
// checked whole and that went in without one, rolls the whole transaction back when
// WritePrepared() fails.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "jet/long_value_writer.h"
#include "jet/page_allocator.h"
#include "jet/pager/pager.h"
#include "jet/row.h"
#include "jet/row_encoder.h"
#include "jet/row_pages.h"
#include "jet/table_definition.h"

namespace drelko::jet {

// The upkeep of a table's indexes that row changes need.
class IndexMaintenance {
 public:
  virtual ~IndexMaintenance() = default;
  // Throws JetError, before anything is written, when a row like `row` cannot be added: its key
  // would repeat one of a unique index, or cannot be made.
  virtual void CheckInsert(TableDefinition& table, const RowView& row) = 0;
  // Adds the entries of the row stored at `home` to every index of the table. Called right
  // after CheckInsert of the same row, with nothing but the row's own pages written between, it
  // may take what the check found as still true.
  virtual void Insert(TableDefinition& table, RowLocation home, const RowView& row) = 0;
  // Removes them again.
  virtual void Remove(TableDefinition& table, RowLocation home, const RowView& row) = 0;
  // Empties every index of the table.
  virtual void Clear(TableDefinition& table) = 0;
};

class TableWriter {
 public:
  // `table` is the cached definition of the table called `name`; the writer keeps its row count
  // and autonumber up to date.
  TableWriter(Pager& pager, PageAllocator& allocator, IndexMaintenance& indexes,
              TableDefinition& table, std::string name);

  // Adds a row whose column table.columns[i] receives values[i]; returns where it lies.
  // Throws JetError for a value that breaks its column's rule (nothing is written then), and
  // for a failure on the way. The same as Prepare() then WritePrepared().
  RowLocation Insert(std::span<const FieldValue> values);
  // The first half of Insert(): checks a row of `values` and makes its bytes, writing nothing.
  // Throws JetError for a value that breaks its column's rule, a row too long, or a key that
  // repeats one of a unique index or cannot be made; the table's state is then as before.
  // In a table with a long-value column in an index (see ChecksRowsBeforeWriting()), a row whose
  // long values go to pages has its keys checked by WritePrepared(), once the values are there.
  void Prepare(std::span<const FieldValue> values);
  // The second half: writes the row that Prepare() made (its long values, the row, its index
  // entries, the counts) and returns where it lies; the values given to Prepare() must still be
  // alive, as the row may borrow their bytes. Where Prepare() checked the row whole, nothing of
  // the row's own can refuse it any more; a failure on the way (a damaged page, a file at its
  // largest size, memory) may leave part of it written.
  RowLocation WritePrepared();
  // Whether Prepare() checks every row whole, so that only a failure on the way can stop
  // WritePrepared(): false for a table with a long-value column in an index, whose key of a
  // value on pages is read from those pages.
  bool ChecksRowsBeforeWriting() const { return !longValuesIndexed_; }
  // Throws JetError as Insert would for a row of `values` that holds no long value (a value
  // against its column's rule, a key that repeats one of a unique index or that cannot be made),
  // and writes nothing.
  void Check(std::span<const FieldValue> values);
  // Deletes the row whose home is `home` (a moved row with its pointer).
  void Delete(RowLocation home);
  // Deletes every row: the table's data and long-value pages go back to the database.
  void DeleteAll();

  const TableDefinition& table() const { return table_; }
  const std::string& name() const { return name_; }
  // Writes the row count and last autonumber into the definition page, when they changed.
  void WriteCounts();
  // False while the definition page lags behind the cached counts.
  bool counts_written() const { return countsWritten_; }
  // From now on the counts reach the definition page only through WriteCounts().
  void DeferCounts() { deferCounts_ = true; }
  // Notes that the cached counts changed (also for counts put back after a rollback), and
  // writes them unless they are deferred.
  void CountsChanged();

 private:
  // A column whose value, when present, lies in the variable part of a row, and whether it is a
  // long value.
  struct VariableColumn {
    std::size_t index;  // in table.columns
    bool isLong;
  };
  static std::vector<VariableColumn> VariableColumnsOf(const TableDefinition& table);

  // Fills stored_ with the stored forms of `values`.
  void StoreValues(std::span<const FieldValue> values);
  // Stores the value of an autonumber or replication ID column: the next number or a new GUID
  // for a null, and a number given raises the next one.
  void StoreAutoNumber(const ColumnDescription& column, const FieldValue& value,
                       StoredValue& stored);
  // Encodes the row of stored_ into row_ and has the indexes check it.
  RowView EncodeChecked();
  // The length the row of stored_ takes, its long values inline or as references.
  std::size_t RowLength(bool inlineLongValues) const;
  // Removes the index entries and long values of the live row at `at`, whose home is `home`.
  void RemoveContents(RowLocation at, RowLocation home);
  LongValueWriter& LongValues(const ColumnDescription& column);

  Pager& pager_;
  PageAllocator& allocator_;
  const JetFormat& format_;
  IndexMaintenance& indexes_;
  TableDefinition& table_;
  std::string name_;
  // What every row of the table shares, and the length of its row with every column null; its
  // columns do not change here.
  RowLayout layout_;
  std::size_t minimumRowLength_;
  std::vector<VariableColumn> variableColumns_;
  std::vector<ColumnEncoder> encoders_;  // by position in table.columns
  // Why no row can be added, when a text column names a code page other than the database's.
  std::string foreignCodePage_;
  RowPages pages_;
  std::map<std::uint16_t, LongValueWriter> longValues_;  // by column number
  // The stored values and the bytes of the row being added, kept to spare allocations.
  std::vector<StoredValue> stored_;
  std::vector<std::uint8_t> row_;
  // Whether one of the table's indexes takes a long-value column.
  bool longValuesIndexed_ = false;
  // The row Prepare() made: its layout, whether its keys are checked, and the columns (indexes
  // into stored_) of the long values that go to pages, whose bytes wait in pagedValues_ while
  // placeholders stand in the row.
  RowView prepared_;
  bool preparedChecked_ = false;
  std::vector<std::size_t> pagedColumns_;
  std::vector<std::vector<std::uint8_t>> pagedValues_;
  bool countsWritten_ = true;
  bool deferCounts_ = false;
};

}  // namespace drelko::jet
