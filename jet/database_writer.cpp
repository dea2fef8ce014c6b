#include "jet/database_writer.h"

#include "jet/index_writer.h"

namespace drelko::jet {

DatabaseWriter::DatabaseWriter(Database& database)
    : database_(database),
      allocator_(database.pager()),
      indexes_(std::make_unique<IndexWriter>(database, allocator_)) {}

DatabaseWriter::~DatabaseWriter() = default;

TableWriter& DatabaseWriter::Table(std::uint32_t page, const std::string& name) {
  auto found = tables_.find(page);
  if (found == tables_.end()) {
    auto writer = std::make_unique<TableWriter>(database_.pager(), allocator_, *indexes_,
                                                database_.MutableDefinition(page), name);
    writer->DeferCounts();
    found = tables_.emplace(page, std::move(writer)).first;
  }
  return *found->second;
}

void DatabaseWriter::Forget() {
  tables_.clear();
  allocator_.Forget();
  indexes_ = std::make_unique<IndexWriter>(database_, allocator_);
}

void DatabaseWriter::BeginStatement() {
  statementStart_.clear();
  for (const auto& [page, writer] : tables_) {
    if (writer->counts_written()) continue;
    const TableDefinition& table = writer->table();
    Counts& counts = statementStart_[page];
    counts = {writer->name(), table.rowCount, table.nextAutoNumber, {}};
    for (const PhysicalIndex& index : table.physicalIndexes) {
      counts.distinctKeys.push_back(index.distinctKeyStatistic);
    }
  }
}

void DatabaseWriter::RollbackStatement() {
  Forget();
  for (const auto& [page, counts] : statementStart_) {
    TableDefinition& table = database_.MutableDefinition(page);
    table.rowCount = counts.rows;
    table.nextAutoNumber = counts.autoNumber;
    for (std::size_t i = 0; i < counts.distinctKeys.size() && i < table.physicalIndexes.size();
         ++i) {
      table.physicalIndexes[i].distinctKeyStatistic = counts.distinctKeys[i];
    }
    Table(page, counts.name).CountsChanged();
  }
  statementStart_.clear();
}

void DatabaseWriter::WriteCounts() {
  for (const auto& [page, writer] : tables_) writer->WriteCounts();
}

}  // namespace drelko::jet
