// The page store of a Jet database file. Reads pages; holds every change of a transaction in
// memory until commit; commits atomically through a rollback journal beside the file
// ("FILE-journal"), written and synced before the file is touched; rolls back a journal found
// at open. While open it holds an advisory lock on the file: shared for reading, exclusive for
// writing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jet/jet_error.h"

namespace drelko::jet {

// The bytes of one page, shared so that a caller's copy stays valid while the pager changes.
using PageRef = std::shared_ptr<const std::vector<std::uint8_t>>;

class Pager {
 public:
  enum class Access { ReadOnly, ReadWrite };

  // Opens `path` whose pages are `pageSize` bytes. Throws JetError: the file cannot be opened,
  // or "the database is in use" when another program holds a conflicting lock.
  Pager(const std::string& path, Access access, std::uint32_t pageSize);
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  std::uint32_t page_size() const { return pageSize_; }
  // Pages in the database, counting those that the open transaction has added.
  std::uint32_t page_count() const { return pageCount_; }
  const std::string& path() const { return path_; }

  // Page `number` as the open transaction sees it. Throws JetError naming the page when it lies
  // outside the file.
  PageRef Page(std::uint32_t number);

 private:
  std::string path_;
  Access access_;
  std::uint32_t pageSize_;
  std::uint32_t pageCount_ = 0;
  int fd_ = -1;
};

}  // namespace drelko::jet
