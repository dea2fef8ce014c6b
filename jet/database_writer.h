// The changes made to an open database: a writer for each table written, sharing one page
// allocator and the upkeep of the indexes (IndexWriter). Every change goes into the pager's open
// transaction. After a rollback the writers are forgotten, so nothing they remembered (the page
// that took the last row, free pages) outlives the pages it was read from.
#pragma once

#include <map>
#include <memory>
#include <string>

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
  // Forgets the writers and what the allocator remembers; after a rollback.
  void Forget();

 private:
  Database& database_;
  PageAllocator allocator_;
  std::unique_ptr<IndexMaintenance> indexes_;
  std::map<std::uint32_t, std::unique_ptr<TableWriter>> tables_;
};

}  // namespace drelko::jet
