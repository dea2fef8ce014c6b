// The pages that an open transaction has changed: the newest version of each, and for each open
// savepoint the versions that rolling back to it brings back. Versions are kept in memory up to
// a bound; beyond it the least recently used move to a nameless scratch file beside the database
// and are read back from there when needed, so a transaction of any size stays within the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "jet/file_io.h"
#include "jet/page_cache.h"

namespace drelko::jet {

class ChangedPages {
 public:
  ChangedPages(std::shared_ptr<FileIo> io, std::string scratchFolder, std::uint32_t pageSize,
               std::size_t memoryLimit);
  ~ChangedPages();
  ChangedPages(const ChangedPages&) = delete;
  ChangedPages& operator=(const ChangedPages&) = delete;

  bool empty() const { return current_.empty(); }
  // The newest version of `page`, or null when the transaction has not changed it.
  PageRef Find(std::uint32_t page);
  // Makes `bytes` the newest version of `page`.
  void Put(std::uint32_t page, PageRef bytes);
  // The changed pages, ascending.
  std::vector<std::uint32_t> Pages() const;
  // The newest bytes of a changed page without taking memory for them: the copy in memory, or
  // the bytes read from the scratch file into `scratch` (one page).
  std::span<const std::uint8_t> Peek(std::uint32_t page, std::span<std::uint8_t> scratch);
  // The newest version of a changed page when it is in memory, else null.
  PageRef Resident(std::uint32_t page) const;

  // Opens a savepoint; `pageCount` is the database's page count at this moment.
  void OpenSavepoint(std::uint32_t pageCount);
  // Closes the innermost savepoint, keeping its changes.
  void ReleaseSavepoint();
  // Undoes every change since the innermost savepoint and closes it; returns its page count.
  std::uint32_t RollBackToSavepoint();
  std::size_t savepoint_depth() const { return savepoints_.size(); }

  // Forgets every change and savepoint and gives the scratch file back.
  void Clear() noexcept;

  // Bytes of versions held in memory, and held only in the scratch file.
  std::size_t resident_bytes() const { return resident_.size() * pageSize_; }
  std::size_t spilled_bytes() const { return spilledVersions_ * std::size_t{pageSize_}; }

 private:
  struct Version {
    PageRef bytes;                      // null while only in the scratch file
    std::int64_t slot = -1;             // scratch slot holding the same bytes, or -1
    std::list<Version*>::iterator use;  // place in resident_ while bytes is set
  };
  using VersionPtr = std::unique_ptr<Version>;

  // A savepoint's page count and, for each page changed since, its version before: null when
  // the page was unchanged then.
  struct Savepoint {
    std::uint32_t pageCount;
    std::unordered_map<std::uint32_t, VersionPtr> prior;
  };

  // Moves versions out of memory until one more fits under the bound.
  void MakeRoom();
  void SpillColdest();
  PageRef Load(Version& version);
  void ReadSlot(std::int64_t slot, std::span<std::uint8_t> into);
  void MakeResident(Version& version, PageRef bytes);
  // Marks a version that only a savepoint holds as the first to leave memory.
  void Cool(Version& version);
  void Discard(VersionPtr version);
  File& Scratch();

  std::shared_ptr<FileIo> io_;
  std::string scratchFolder_;
  std::uint32_t pageSize_;
  std::size_t memoryLimit_;
  std::unordered_map<std::uint32_t, VersionPtr> current_;
  std::vector<Savepoint> savepoints_;
  std::list<Version*> resident_;  // most recently used first
  std::size_t spilledVersions_ = 0;
  File scratch_;
  std::vector<std::int64_t> freeSlots_;
  std::int64_t slotCount_ = 0;
};

}  // namespace drelko::jet
