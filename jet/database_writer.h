// The changes made to an open database: a writer for each table written, sharing one page
// allocator and the upkeep of the indexes (IndexWriter). Its table writers defer their row
// counts: WriteCounts() before every commit. Every change goes into the pager's open
// transaction. After a rollback the writers are forgotten, so nothing they remembered (the page
// that took the last row, free pages) outlives the pages it was read from.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jet/database.h"
#include "jet/page_allocator.h"
#include "jet/table_writer.h"

namespace drelko::jet {

class DatabaseWriter {
 public:
  // `database` must be open for writing.
  explicit DatabaseWriter(Database& database);
  ~DatabaseWriter();

  // The writer of the table whose definition starts at `page`, called `name`.
  TableWriter& Table(std::uint32_t page, const std::string& name);
  PageAllocator& allocator() { return allocator_; }
  IndexMaintenance& indexes() { return *indexes_; }
  // Forgets the writers and what the allocator remembers; after a rollback of the transaction.
  void Forget();

  // Notes the counts that the definition pages do not show yet, for RollbackStatement().
  void BeginStatement();
  // After a rollback to the statement's savepoint and a Refresh() of the database: forgets as
  // Forget() does, and puts back the counts noted at the statement's start.
  void RollbackStatement();
  // Writes every table's changed counts into its definition page; before a commit.
  void WriteCounts();

 private:
  Database& database_;
  PageAllocator allocator_;
  std::unique_ptr<IndexMaintenance> indexes_;
  std::map<std::uint32_t, std::unique_ptr<TableWriter>> tables_;
  // The counts not yet written when the statement began, by definition page: those `noted`.
  struct Counts {
    std::string name;
    std::uint32_t rows = 0;
    std::uint32_t autoNumber = 0;
    std::vector<std::uint32_t> distinctKeys;  // of each physical index
    bool noted = false;                       // by the statement under way
  };
  std::map<std::uint32_t, Counts> statementStart_;
};

}  // namespace drelko::jet
