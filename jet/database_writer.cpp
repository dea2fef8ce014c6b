/*
 * Hands out one table writer per definition page and carries row counts, AutoNumber values and
 * index statistics that are still only in memory across a statement's rollback. BeginStatement()
 * notes them, and RollbackStatement() puts them back into the definitions once the database has
 * been refreshed.
 */
#include "jet/database_writer.h"

#include "jet/index_writer.h"

namespace drelko::jet {

DatabaseWriter::DatabaseWriter(Database& database)
    : database_(database),
      allocator_(database.pager(), database.format()),
      indexes_(std::make_unique<IndexWriter>(database, allocator_)) {}

DatabaseWriter::~DatabaseWriter() = default;

TableWriter& DatabaseWriter::Table(std::uint32_t page, const std::string& name) {
  auto found = tables_.find(page);
  // `name` matters only when the writer is made; later calls for the page return the same writer
  // until Forget().
  if (found == tables_.end()) {
    auto writer = std::make_unique<TableWriter>(database_.pager(), allocator_, *indexes_,
                                                database_.MutableDefinition(page), name);
    writer->DeferCounts();
    found = tables_.emplace(page, std::move(writer)).first;
  }
  return *found->second;
}

void DatabaseWriter::Forget() {
  // The table writers go first, as they were built on the allocator and the index writer reset
  // below.
  tables_.clear();
  allocator_.Forget();
  indexes_ = std::make_unique<IndexWriter>(database_, allocator_);
}

// Called for every statement, so the notes of earlier statements are overwritten in place
// rather than made anew.
void DatabaseWriter::BeginStatement() {
  for (auto& [page, counts] : statementStart_) counts.noted = false;
  for (const auto& [page, writer] : tables_) {
    // Written counts are on the page already, where Refresh() finds them.
    if (writer->counts_written()) continue;
    const TableDefinition& table = writer->table();
    Counts& counts = statementStart_[page];
    counts.noted = true;
    counts.name = writer->name();
    counts.rows = table.rowCount;
    counts.autoNumber = table.nextAutoNumber;
    counts.distinctKeys.clear();
    for (const PhysicalIndex& index : table.physicalIndexes) {
      counts.distinctKeys.push_back(index.distinctKeyStatistic);
    }
  }
}

void DatabaseWriter::RollbackStatement() {
  Forget();
  for (const auto& [page, counts] : statementStart_) {
    if (!counts.noted) continue;
    TableDefinition& table = database_.MutableDefinition(page);
    // If the page says 10 rows, 12 were pending at the start and the statement made it 15,
    // Refresh() reads 10 and this restores 12.
    table.rowCount = counts.rows;
    table.nextAutoNumber = counts.autoNumber;
    for (std::size_t i = 0; i < counts.distinctKeys.size() && i < table.physicalIndexes.size();
         ++i) {
      table.physicalIndexes[i].distinctKeyStatistic = counts.distinctKeys[i];
    }
    // Forget() dropped the writer, and WriteCounts() reaches only tables that have one, so a new
    // one is made and told of the pending counts.
    Table(page, counts.name).CountsChanged();
  }
  statementStart_.clear();
}

void DatabaseWriter::WriteCounts() {
  for (const auto& [page, writer] : tables_) writer->WriteCounts();
}

}  // namespace drelko::jet
