// The pages that an open transaction has changed: the newest version of each, and for each open
// savepoint the versions that rolling back to it brings back. Versions are kept in memory up to
// a bound; beyond it the least recently used move to a nameless scratch file beside the database
// and are read back from there when needed, so a transaction of any size stays within the bound.
// Versions move out a sixteenth of the bound at a time, written with one call per run of slots,
// and an outermost savepoint (a statement) starts with that much room: the versions a statement
// replaces and gives back when it ends then stay in memory and are never written out at all.
// Once a transaction has warmed up, changing a page and opening, releasing or rolling back a
// savepoint take no memory beyond the page bytes the caller hands in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/pager/file_io.h"
#include "jet/pager/page_cache.h"

namespace drelko::jet {

class ChangedPages {
 public:
  ChangedPages(std::shared_ptr<FileIo> io, std::string scratchFolder, std::uint32_t pageSize,
               std::size_t memoryLimit);
  ~ChangedPages();
  ChangedPages(const ChangedPages&) = delete;
  ChangedPages& operator=(const ChangedPages&) = delete;

  bool empty() const { return changedCount_ == 0; }
  // The newest version of `page`, or null when the transaction has not changed it.
  PageRef Find(std::uint32_t page);
  // Makes `bytes` the newest version of `page`.
  void Put(std::uint32_t page, PageRef bytes);
  // The changed pages, ascending.
  std::vector<std::uint32_t> Pages() const;
  // The newest version of a changed page when it is in memory, else null.
  PageRef Resident(std::uint32_t page) const;
  // Hands the newest bytes of every changed page to `write`, as runs of pages that follow one
  // another in the file (the first page, then the bytes of each), of at most `batch` pages: the
  // pages in memory in ascending order, then those only in the scratch file in the order of their
  // slots, each slot read once, a run of consecutive slots at a time.
  void WriteOut(std::size_t batch,
                const std::function<void(std::uint32_t, std::span<const iovec>)>& write);
  // The bytes of the newest version of `page`, to change in place: null unless the page has
  // been changed since the innermost savepoint opened (or in the transaction, when none is
  // open) and nothing outside holds the bytes. A copy of them in the scratch file is forgotten,
  // as the change makes it stale.
  std::vector<std::uint8_t>* Modifiable(std::uint32_t page);

  // Opens a savepoint; `pageCount` is the database's page count at this moment. An outermost one
  // first makes room in memory for the versions a statement adds, as many as move out at once,
  // and fails as Put does when the scratch file cannot take the versions that move out.
  void OpenSavepoint(std::uint32_t pageCount);
  // Makes the room an outermost savepoint makes, without opening one.
  void MakeRoomForStatement() { MakeRoom(SpillCount()); }
  // Closes the innermost savepoint, keeping its changes.
  void ReleaseSavepoint();
  // Undoes every change since the innermost savepoint and closes it; returns its page count.
  std::uint32_t RollBackToSavepoint();
  std::size_t savepoint_depth() const { return depth_; }

  // Forgets every change and savepoint and gives the scratch file back.
  void Clear() noexcept;

  // An empty buffer for a page's next version: the memory of a version that is gone, when one is
  // spare, so that a change of a page needs no new memory. Put's bytes must not be const objects
  // (std::make_shared<std::vector<std::uint8_t>>), for their memory to be taken back.
  std::vector<std::uint8_t> TakeBuffer();

  // Bytes of versions held in memory, and held only in the scratch file.
  std::size_t resident_bytes() const { return residentCount_ * pageSize_; }
  std::size_t spilled_bytes() const { return spilledVersions_ * std::size_t{pageSize_}; }

 private:
  // Buffers kept for TakeBuffer: enough for the pages a statement changes.
  static constexpr std::size_t kSpareBuffers = 32;
  // The share of the bound that moves out at once, and the most versions that do (a megabyte
  // of 4 KiB pages, one write). A bound of fewer than sixteen pages moves one version at a time.
  static constexpr std::size_t kSpillShare = 16;
  static constexpr std::size_t kMostSpilled = 256;
  // Slots read at once by a sequential read: 128 KiB of 4 KiB pages, like the pager's read-ahead.
  static constexpr std::int64_t kSlotsReadAhead = 32;
  // One version of a page. While its bytes are in memory it sits in the recency list; a version
  // out of use waits in the free list (linked through `colder`) to be taken again.
  struct Version {
    PageRef bytes;            // null while only in the scratch file
    std::int64_t slot = -1;   // scratch slot holding the same bytes, or -1
    std::uint64_t stamp = 0;  // serial of the innermost savepoint open when it was put, or 0
    Version* hotter = nullptr;
    Version* colder = nullptr;
  };

  // A page's version as it was when a savepoint first saw the page change: null when the page
  // was unchanged then.
  struct Prior {
    std::uint32_t page;
    Version* version;
  };

  // A savepoint's page count, its serial (savepoints opened later have higher ones), and the
  // prior version of each page changed since it opened, each page once.
  struct Savepoint {
    std::uint32_t pageCount = 0;
    std::uint64_t serial = 0;
    std::vector<Prior> priors;
  };

  Version* Newest(std::uint32_t page) const;
  Version*& NewestSlot(std::uint32_t page);
  // True when `version` was put after the savepoint with `serial` opened.
  static bool MadeSince(const Version* version, std::uint64_t serial);
  Version* TakeVersion(std::uint64_t stamp);
  void Discard(Version* version) noexcept;
  void Recycle(PageRef& bytes) noexcept;
  void KeepInOuter(const Prior& prior);

  // How many versions move out of memory at once.
  std::size_t SpillCount() const;
  // Moves versions out of memory until `pages` more fit under the bound.
  void MakeRoom(std::size_t pages);
  // Moves out up to `count` of the coldest versions: when writing those not in the scratch file
  // yet fails, all stay in memory.
  void SpillColdest(std::size_t count);
  void WriteToSlots(std::span<Version* const> versions);
  PageRef Load(Version& version);
  // Reads one slot's bytes, through the slots read ahead.
  void ReadSlot(std::int64_t slot, std::span<std::uint8_t> into);
  void ReadSlotsAt(std::int64_t slot, std::span<std::uint8_t> into);
  void MakeResident(Version& version, PageRef bytes);
  // Marks a version that only a savepoint holds as the first to leave memory.
  void Cool(Version& version);
  void Link(Version& version, Version* hotter, Version* colder) noexcept;
  void Unlink(Version& version) noexcept;
  File& Scratch();

  std::shared_ptr<FileIo> io_;
  std::string scratchFolder_;
  std::uint32_t pageSize_;
  std::size_t memoryLimit_;
  // The newest version of each page by page number, null for an unchanged page.
  std::vector<Version*> newest_;
  std::size_t changedCount_ = 0;
  // Every version of the transaction lives here; the deque keeps their addresses fixed.
  std::deque<Version> versions_;
  Version* freeVersions_ = nullptr;
  // The first depth_ are open, innermost last; the rest keep their room for the next ones.
  std::vector<Savepoint> savepoints_;
  std::size_t depth_ = 0;
  std::uint64_t lastSerial_ = 0;
  Version* hottest_ = nullptr;  // the recency list of versions in memory
  Version* coldest_ = nullptr;
  std::size_t residentCount_ = 0;
  std::size_t spilledVersions_ = 0;
  File scratch_;
  std::vector<std::int64_t> freeSlots_;  // room for every slot, so that giving one back cannot fail
  std::int64_t slotCount_ = 0;
  // Slots read ahead: aheadCount_ of them from aheadFirst_, their bytes in ahead_; and the slot
  // after the last one read.
  std::vector<std::uint8_t> ahead_;
  std::int64_t aheadFirst_ = 0;
  std::int64_t aheadCount_ = 0;
  std::int64_t nextSlot_ = 0;
  std::vector<std::vector<std::uint8_t>> spareBuffers_;  // capacity kSpareBuffers from the start
  std::vector<Version*> leaving_;                        // SpillColdest's, kept for its memory
};

}  // namespace drelko::jet
