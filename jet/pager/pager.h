// The page store of a database file: pages of a size it is given, and nothing of what they
// hold. Reads pages through a bounded cache; holds every change of a transaction in memory
// (beyond a bound, in a nameless scratch file beside the database) until commit; commits
// atomically through a rollback journal beside the file ("FILE-journal"); rolls back a journal
// found at open. Not for use by two threads at once.
//
// Its promises, which the tests name by number:
//   1. Changes stay in the pager until Commit(). Rollback(), or closing the pager with a
//      transaction open, leaves the file byte for byte as it was.
//   2. The journal and its folder entry are durable before the first byte of the file changes.
//   3. The file is durable before the journal is removed; the removal is the moment the commit
//      takes effect.
//   4. A crash at any moment of a commit (the process killed, a write torn, the power cut)
//      leaves the file as it was before the commit or as after it.
//   5. A journal left by a crash is rolled back by the first pager that opens the file, reader
//      or writer, before anything is read. A journal that is not whole belongs to a commit that
//      never touched the file, and is thrown away unused.
//   6. A commit that fails (a full disk, an I/O error, readers that stay longer than the lock
//      wait) leaves the file as before and the transaction open. Should even putting the file
//      back fail, the journal stays for the next opener (promise 5) and every call but
//      Rollback() throws.
//   7. A reader never sees a half-committed file: it sees the file as its last commit left it.
//   8. A second writer is refused at once, however long the lock wait.
//   9. Memory stays bounded: changed pages beyond the options' bound wait in the scratch file,
//      and a full disk there fails only the call that moved them: the changes before it stay.
//
// Other programs, and other pagers of this one, share the file through advisory locks on two
// bytes far beyond any page. The writer's byte is held exclusively by a writer for as long as it
// is open: a second writer is turned away at once. The readers' byte is held shared by each
// reader for as long as it is open, and exclusively by a writer only while it commits: so readers
// see the file as its last commit left it, never a commit under way, and need no check of their
// cached pages. A commit waits for the readers it finds to close, an opening reader for a commit
// under way to end, each for a bounded time before giving up with "in use". A journal is only
// ever present while its writer holds the readers' byte; one that an opener finds beside the file
// is a crashed writer's, and the opener, reader or writer, takes the readers' byte exclusively
// to put the file back before anything is read.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/pager/file_io.h"
#include "jet/pager/page_cache.h"
#include "jet/pager/pager_changes.h"
#include "jet/pager/pager_error.h"

namespace drelko::jet {

struct PagerOptions {
  // Bytes of changed pages kept in memory; beyond it the least recently used move to the
  // scratch file. The default keeps a whole conversion run well inside its memory budget.
  std::size_t changeMemoryLimit = std::size_t{24} << 20;
  // Bytes of unchanged pages kept in memory for reading again.
  std::size_t cacheMemoryLimit = std::size_t{8} << 20;
  // The file calls; null means the operating system's.
  std::shared_ptr<FileIo> io;
  // How long an opening pager waits for a commit under way, and a commit for the readers it
  // finds, before giving up. A reader of this program reads for one command at most.
  std::chrono::milliseconds lockWait{5000};
};

class Pager {
 public:
  enum class Access { ReadOnly, ReadWrite };

  // Opens `path` whose pages are `pageSize` bytes, first undoing a commit that a journal beside
  // it shows unfinished. Throws PagerError: the file cannot be opened, or "the database is in
  // use" when another writer holds it (for writing), or a commit stays under way longer than the
  // options' lock wait.
  Pager(const std::string& path, Access access, std::uint32_t pageSize);
  Pager(const std::string& path, Access access, std::uint32_t pageSize,
        const PagerOptions& options);
  // An open transaction is rolled back; the file is not touched.
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  std::uint32_t page_size() const { return pageSize_; }
  // Pages in the database, counting those that the open transaction has added.
  std::uint32_t page_count() const { return pageCount_; }
  const std::string& path() const { return path_; }

  // Page `number` as the open transaction sees it. Throws PagerError naming the page when it lies
  // outside the file.
  PageRef Page(std::uint32_t number);
  // A copy of it to change and write back, in memory that an earlier version of some page no
  // longer needs when there is such.
  std::vector<std::uint8_t> CopyOfPage(std::uint32_t number);
  // Page `number` to change where it lies, in the open transaction: the bytes of its newest
  // version. They are changed in place, without a copy, when the transaction has changed the page
  // already, since the innermost savepoint opened, and nothing else holds them (no PageRef of
  // them is alive); else a copy takes their place as the newest version first, as a Write would.
  // The reference is good until the next call to the pager; the size must stay a page.
  std::vector<std::uint8_t>& Modify(std::uint32_t number);

  // Transactions need a pager opened for writing; each call throws PagerError when made out of
  // turn (no transaction open, one already open, no savepoint open).
  void Begin();
  // Makes every change of the transaction durable at once, once the readers that have the file
  // open have closed it. On failure (readers stay longer than the options' lock wait, a full
  // disk, an I/O error) it throws PagerError, the file is as before and the transaction stays
  // open, to be rolled back. Should even putting
  // the file back fail, the journal stays to do it at the next opening, and every call but
  // Rollback() throws.
  void Commit();
  // Forgets every change of the transaction.
  void Rollback();
  bool InTransaction() const { return inTransaction_; }

  // Replaces page `number` (below page_count()) with `bytes`, one whole page.
  void Write(std::uint32_t number, std::span<const std::uint8_t> bytes);
  void Write(std::uint32_t number, std::vector<std::uint8_t>&& bytes);
  // Adds a page after the last one and returns its number; the file grows at commit.
  std::uint32_t Append(std::span<const std::uint8_t> bytes);
  std::uint32_t Append(std::vector<std::uint8_t>&& bytes);

  // Statement savepoints inside the transaction, nested. Savepoint() marks the present state;
  // an outermost one first makes room in memory for the statement's changes, and fails, with
  // nothing changed, when the scratch file cannot take the pages that move out (promise 9);
  // ReleaseSavepoint() closes the innermost one and keeps what followed it;
  // RollbackToSavepoint() undoes everything that followed the innermost one and closes it.
  void Savepoint();
  void ReleaseSavepoint();
  void RollbackToSavepoint();
  // Makes the room in memory that an outermost savepoint makes for a statement's changes,
  // without opening one: for a statement that changes no page before it can no longer fail
  // for a reason of its own, and so needs nothing to roll back to. Fails as Savepoint() does.
  void MakeRoomForStatement();

  struct MemoryUse {
    std::size_t changedInMemory = 0;   // bytes of changed pages held in memory
    std::size_t changedInScratch = 0;  // bytes of changed pages held only in the scratch file
    std::size_t cached = 0;            // bytes of unchanged pages cached
  };
  MemoryUse memory_use() const;

 private:
  void JoinReaders();
  void RemoveTornJournal();
  bool UndoCrashedCommit();
  PagerError InUse() const;
  PageRef ReadPage(std::uint32_t number);
  void Put(std::uint32_t number, std::vector<std::uint8_t>&& bytes);
  void RequireUsable() const;
  void RequireTransaction() const;
  void RequireSavepoint() const;
  void CommitPages(const std::vector<std::uint32_t>& pages);
  void WriteJournal(const std::vector<std::uint32_t>& pages);
  void WritePages();
  [[noreturn]] void UndoFailedCommit(const PagerError& cause);
  void Publish(const std::vector<std::uint32_t>& pages);
  std::uint32_t PagesIn(std::uint64_t length) const;

  std::string path_;
  Access access_;
  std::uint32_t pageSize_;
  std::uint32_t pageCount_ = 0;
  std::chrono::milliseconds lockWait_;
  std::shared_ptr<FileIo> io_;
  File file_;
  std::uint64_t fileLength_ = 0;
  PageCache cache_;
  std::string journal_;  // beside the file itself when `path_` is a symbolic link
  // The page after the last one read from the file, where a sequential read goes on.
  std::uint32_t nextSequential_ = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint8_t> readBuffer_;
  ChangedPages changes_;
  bool inTransaction_ = false;
  // Set when a failed commit could not be undone: the file is left to its journal, and every
  // call but Rollback() refuses with this text.
  std::string broken_;
};

}  // namespace drelko::jet
