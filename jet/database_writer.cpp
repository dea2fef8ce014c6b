#include "jet/database_writer.h"

namespace drelko::jet {
namespace {

// Until the index B-trees can be changed here, a table with indexes is never written, so that
// no index is ever left wrong.
class UnindexedTablesOnly : public IndexMaintenance {
 public:
  void CheckInsert(TableDefinition& table, const RowView&) override { Refuse(table); }
  void Insert(TableDefinition& table, RowLocation, const RowView&) override { Refuse(table); }
  void Remove(TableDefinition& table, RowLocation, const RowView&) override { Refuse(table); }
  void Clear(TableDefinition& table) override { Refuse(table); }

 private:
  static void Refuse(const TableDefinition& table) {
    if (!table.physicalIndexes.empty()) {
      throw JetError("the table at page " + std::to_string(table.firstPage) +
                     " has indexes, which this version of the program cannot keep up to date; "
                     "nothing was changed");
    }
  }
};

}  // namespace

DatabaseWriter::DatabaseWriter(Database& database)
    : database_(database),
      allocator_(database.pager()),
      indexes_(std::make_unique<UnindexedTablesOnly>()) {}

DatabaseWriter::~DatabaseWriter() = default;

TableWriter& DatabaseWriter::Table(std::uint32_t page, const std::string& name) {
  auto found = tables_.find(page);
  if (found == tables_.end()) {
    auto writer = std::make_unique<TableWriter>(database_.pager(), allocator_, *indexes_,
                                                database_.MutableDefinition(page), name);
    found = tables_.emplace(page, std::move(writer)).first;
  }
  return *found->second;
}

void DatabaseWriter::Forget() {
  tables_.clear();
  allocator_.Forget();
}

}  // namespace drelko::jet
