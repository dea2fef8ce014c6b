#include "jet/pager/pager.h"

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <thread>
#include <utility>

#include "jet/pager/journal.h"

namespace drelko::jet {

namespace {

// Pages read ahead at most: 128 KiB of 4 KiB pages, the usual read-ahead window of Linux.
constexpr std::uint32_t kReadAheadPages = 32;
// Pages the commit reads or writes with one call: 1 MiB of 4 KiB pages, and well below any
// system's limit on the parts of one vectored write.
constexpr std::size_t kBatchPages = 256;
// The bytes that the locks stand on, beyond the largest file a page number can reach (2^32
// pages of 64 KiB), so that a lock never covers bytes that someone reads.
constexpr std::uint64_t kWriterByte = std::uint64_t{1} << 62;
constexpr std::uint64_t kReadersByte = kWriterByte + 1;
// The longest pause between two tries to take a lock: short beside a commit or a reader's command.
constexpr std::chrono::milliseconds kLongestPause{20};

std::uint32_t CheckedPageSize(std::uint32_t pageSize) {
  if (!IsSupportedPageSize(pageSize)) {
    throw PagerError("unsupported page size " + std::to_string(pageSize));
  }
  return pageSize;
}

// Calls `visit(run)` for each run of consecutive page numbers in `pages` (ascending), split so
// that no run is longer than kBatchPages.
template <typename Visit>
void ForEachRun(std::span<const std::uint32_t> pages, Visit visit) {
  std::size_t first = 0;
  while (first < pages.size()) {
    std::size_t end = first + 1;
    while (end < pages.size() && end - first < kBatchPages && pages[end] == pages[end - 1] + 1) {
      ++end;
    }
    visit(pages.subspan(first, end - first));
    first = end;
  }
}

// The file that `path` names once symbolic links are followed, so that every name of a database
// finds the same journal beside it.
std::string ResolvedPath(const std::string& path) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  return error ? path : resolved.string();
}

// Calls `attempt` until it returns true or `wait` has passed, pausing between tries a little longer
// each time; whether it succeeded.
template <typename Attempt>
bool RetryFor(std::chrono::milliseconds wait, Attempt attempt) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  std::chrono::milliseconds pause{1};
  while (!attempt()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, kLongestPause);
  }
  return true;
}

std::string PageText(std::uint32_t number) {
  return "page " + std::to_string(number);
}

}  // namespace

Pager::Pager(const std::string& path, Access access, std::uint32_t pageSize)
    : Pager(path, access, pageSize, PagerOptions{}) {}

Pager::Pager(const std::string& path, Access access, std::uint32_t pageSize,
             const PagerOptions& options)
    : path_(path),
      access_(access),
      pageSize_(CheckedPageSize(pageSize)),
      lockWait_(options.lockWait),
      io_(options.io ? options.io : SystemFileIo()),
      file_(File::Open(io_, path, access == Access::ReadOnly ? O_RDONLY : O_RDWR)),
      cache_(options.cacheMemoryLimit, pageSize_),
      journal_(JournalPath(ResolvedPath(path))),
      changes_(io_, FolderOf(journal_), pageSize_, options.changeMemoryLimit) {
  if (access_ == Access::ReadWrite && !file_.TryLock(F_WRLCK, kWriterByte)) throw InUse();
  JoinReaders();
  fileLength_ = file_.Size();
  pageCount_ = PagesIn(fileLength_);
}

Pager::~Pager() = default;

PageRef Pager::Page(std::uint32_t number) {
  RequireUsable();
  if (number >= pageCount_) {
    throw PagerError(PageText(number) + " lies outside the file (" + std::to_string(pageCount_) +
                     " pages)");
  }
  if (inTransaction_) {
    if (PageRef changed = changes_.Find(number)) return changed;
  }
  if (PageRef cached = cache_.Find(number)) return cached;
  return ReadPage(number);
}

std::vector<std::uint8_t> Pager::CopyOfPage(std::uint32_t number) {
  PageRef bytes = Page(number);
  std::vector<std::uint8_t> copy = changes_.TakeBuffer();
  copy.assign(bytes->begin(), bytes->end());
  return copy;
}

std::vector<std::uint8_t>& Pager::Modify(std::uint32_t number) {
  RequireTransaction();
  if (number >= pageCount_) {
    throw PagerError("cannot change " + PageText(number) + ": it lies outside the file (" +
                     std::to_string(pageCount_) + " pages)");
  }
  if (std::vector<std::uint8_t>* bytes = changes_.Modifiable(number)) return *bytes;
  Put(number, CopyOfPage(number));
  std::vector<std::uint8_t>* bytes = changes_.Modifiable(number);
  if (!bytes) throw PagerError("cannot change " + PageText(number) + " in place");
  return *bytes;
}

void Pager::Begin() {
  RequireUsable();
  if (access_ == Access::ReadOnly) {
    throw PagerError("the database '" + path_ + "' is open for reading only");
  }
  if (inTransaction_) throw PagerError("a transaction is already open on '" + path_ + "'");
  inTransaction_ = true;
}

void Pager::Commit() {
  RequireTransaction();
  std::vector<std::uint32_t> pages = changes_.Pages();
  if (!pages.empty()) CommitPages(pages);
  Publish(pages);
}

void Pager::Rollback() {
  if (!inTransaction_) throw PagerError("no transaction is open on '" + path_ + "'");
  changes_.Clear();
  pageCount_ = PagesIn(fileLength_);
  inTransaction_ = false;
}

void Pager::Write(std::uint32_t number, std::span<const std::uint8_t> bytes) {
  Write(number, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void Pager::Write(std::uint32_t number, std::vector<std::uint8_t>&& bytes) {
  RequireTransaction();
  if (number >= pageCount_) {
    throw PagerError("cannot write " + PageText(number) + ": it lies outside the file (" +
                     std::to_string(pageCount_) + " pages)");
  }
  Put(number, std::move(bytes));
}

std::uint32_t Pager::Append(std::span<const std::uint8_t> bytes) {
  return Append(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::uint32_t Pager::Append(std::vector<std::uint8_t>&& bytes) {
  RequireTransaction();
  if (pageCount_ == std::numeric_limits<std::uint32_t>::max()) {
    throw PagerError("the database '" + path_ + "' cannot grow any further");
  }
  Put(pageCount_, std::move(bytes));
  return pageCount_++;
}

void Pager::Savepoint() {
  RequireTransaction();
  changes_.OpenSavepoint(pageCount_);
}

void Pager::MakeRoomForStatement() {
  RequireTransaction();
  changes_.MakeRoomForStatement();
}

void Pager::ReleaseSavepoint() {
  RequireSavepoint();
  changes_.ReleaseSavepoint();
}

void Pager::RollbackToSavepoint() {
  RequireSavepoint();
  pageCount_ = changes_.RollBackToSavepoint();
}

Pager::MemoryUse Pager::memory_use() const {
  return {changes_.resident_bytes(), changes_.spilled_bytes(), cache_.resident_bytes()};
}

// Takes the readers' byte once no commit holds it. A journal found then is a crashed writer's. A
// torn one never touched the file and only goes. A whole one needs the byte exclusively, since
// readers that have it shared would read the file while it is put back: the opener lets go, and
// whichever opener gets it exclusively undoes the commit while the others wait and look again.
// A reader keeps the byte shared while it is open; a writer takes it only to commit.
void Pager::JoinReaders() {
  bool joined = RetryFor(lockWait_, [&] {
    for (;;) {
      if (!file_.TryLock(F_RDLCK, kReadersByte)) return false;
      JournalState state = CheckJournal(io_, journal_);
      if (state == JournalState::Torn) RemoveTornJournal();
      if (state != JournalState::Hot) return true;
      file_.Unlock(kReadersByte);
      if (!UndoCrashedCommit()) return false;
    }
  });
  if (!joined) throw InUse();
  if (access_ == Access::ReadWrite) file_.Unlock(kReadersByte);
}

void Pager::RemoveTornJournal() {
  try {
    DeleteJournal(io_, journal_);
  } catch (const PagerError&) {
    // A torn journal changes nothing; a reader may leave it where it cannot remove it.
    if (access_ == Access::ReadWrite) throw;
  }
}

// Puts the pages of a whole journal back, holding the readers' byte exclusively, which takes a
// file opened for writing; a reader opens the file for writing for it. False when others hold
// the byte; true when the journal is gone, put back by this pager or by another.
bool Pager::UndoCrashedCommit() {
  try {
    File forReader;
    if (access_ == Access::ReadOnly) forReader = File::Open(io_, path_, O_RDWR);
    File& writable = access_ == Access::ReadOnly ? forReader : file_;
    if (!writable.TryLock(F_WRLCK, kReadersByte)) return false;
    if (CheckJournal(io_, journal_) == JournalState::Hot) ReplayJournal(io_, journal_, writable);
    writable.Unlock(kReadersByte);
    return true;
  } catch (const PagerError& e) {
    throw PagerError("cannot undo the unfinished commit of '" + path_ + "' from '" + journal_ +
                     "': " + e.what());
  }
}

PagerError Pager::InUse() const {
  return PagerError("the database '" + path_ + "' is in use by another program");
}

// A miss at the page that follows the last one read starts a sequential read: the pages after
// it come in with the same call, as many as the cache can keep.
PageRef Pager::ReadPage(std::uint32_t number) {
  std::uint64_t count = 1;
  if (number == nextSequential_) {
    count = std::min({std::uint64_t{kReadAheadPages}, std::uint64_t{cache_.capacity()},
                      std::uint64_t{PagesIn(fileLength_)} - number});
  }
  readBuffer_.resize(std::max<std::uint64_t>(count, 1) * pageSize_);
  std::size_t got = 0;
  try {
    got = file_.ReadAt(std::uint64_t{number} * pageSize_, readBuffer_);
  } catch (const PagerError& e) {
    throw PagerError("cannot read " + PageText(number) + ": " + e.what());
  }
  if (got < pageSize_) {
    throw PagerError("cannot read " + PageText(number) + " of '" + path_ + "': the file ends");
  }
  PageRef first;
  for (std::size_t at = 0; at + pageSize_ <= got; at += pageSize_) {
    auto start = readBuffer_.begin() + static_cast<std::ptrdiff_t>(at);
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(start, start + pageSize_);
    cache_.Insert(static_cast<std::uint32_t>(number + at / pageSize_), bytes);
    if (!first) first = std::move(bytes);
  }
  nextSequential_ = static_cast<std::uint32_t>(number + got / pageSize_);
  return first;
}

void Pager::Put(std::uint32_t number, std::vector<std::uint8_t>&& bytes) {
  if (bytes.size() != pageSize_) {
    throw PagerError("cannot write " + PageText(number) + ": " + std::to_string(bytes.size()) +
                     " bytes given for a page of " + std::to_string(pageSize_));
  }
  changes_.Put(number, std::make_shared<std::vector<std::uint8_t>>(std::move(bytes)));
}

void Pager::RequireUsable() const {
  if (!broken_.empty()) throw PagerError(broken_);
}

void Pager::RequireTransaction() const {
  RequireUsable();
  if (!inTransaction_) throw PagerError("no transaction is open on '" + path_ + "'");
}

void Pager::RequireSavepoint() const {
  RequireTransaction();
  if (changes_.savepoint_depth() == 0) throw PagerError("no savepoint is open on '" + path_ + "'");
}

// The readers that have the file open close it first, and no reader opens it until the commit
// has ended. The journal is durable before the first page is written; removing it after the
// pages are durable is the moment the commit takes effect.
void Pager::CommitPages(const std::vector<std::uint32_t>& pages) {
  if (!RetryFor(lockWait_, [&] { return file_.TryLock(F_WRLCK, kReadersByte); })) {
    throw PagerError("cannot commit to '" + path_ +
                     "': the database is in use by another program that reads it; the database is "
                     "unchanged");
  }
  try {
    WriteJournal(pages);
  } catch (const PagerError& e) {
    file_.Unlock(kReadersByte);
    throw PagerError("cannot commit to '" + path_ + "': " + e.what() +
                     "; the database is unchanged");
  }
  try {
    WritePages();
    file_.Sync();
    DeleteJournal(io_, journal_);
  } catch (const PagerError& e) {
    UndoFailedCommit(e);
  }
  file_.Unlock(kReadersByte);
}

// Journals every changed page that holds bytes of the file (the last may be partial), in
// ascending order, reading the originals a run of pages at a time.
void Pager::WriteJournal(const std::vector<std::uint32_t>& pages) {
  const std::uint64_t heldPages = (fileLength_ + pageSize_ - 1) / pageSize_;
  auto journaled = static_cast<std::size_t>(
      std::lower_bound(pages.begin(), pages.end(), heldPages) - pages.begin());
  JournalWriter journal(io_, journal_, file_.Mode() & 0666, pageSize_, fileLength_,
                        static_cast<std::uint32_t>(journaled));
  std::vector<std::uint8_t> originals(std::min(journaled, kBatchPages) * pageSize_);
  ForEachRun(std::span(pages).first(journaled), [&](std::span<const std::uint32_t> run) {
    std::span<std::uint8_t> bytes = std::span(originals).first(run.size() * pageSize_);
    std::size_t got = file_.ReadAt(std::uint64_t{run.front()} * pageSize_, bytes);
    for (std::size_t i = 0; i < run.size(); ++i) {
      std::size_t start = std::min(got, i * pageSize_);
      std::size_t size = std::min<std::size_t>(got - start, pageSize_);
      journal.Add(run[i], bytes.subspan(start, size));
    }
  });
  journal.Finish();
}

// Writes the changed pages, one vectored write per run of consecutive pages: those in memory in
// ascending order, then those in the scratch file as their slots lie there.
void Pager::WritePages() {
  changes_.WriteOut(kBatchPages, [&](std::uint32_t first, std::span<const iovec> parts) {
    file_.WriteAt(std::uint64_t{first} * pageSize_, parts);
  });
}

// The file may hold part of the commit: the journal puts it back at once. When even that fails
// the journal stays, the next opener undoes the commit, and this pager refuses further work and
// keeps readers out of the file until it closes.
void Pager::UndoFailedCommit(const PagerError& cause) {
  try {
    ReplayJournal(io_, journal_, file_);
    file_.Unlock(kReadersByte);
  } catch (const PagerError& again) {
    broken_ =
        "the database '" + path_ + "' must be opened again: a failed commit could not be undone";
    throw PagerError("cannot commit to '" + path_ + "': " + cause.what() +
                     "; undoing it failed too (" + again.what() + "); the journal '" + journal_ +
                     "' undoes it when the database is opened again");
  }
  throw PagerError("cannot commit to '" + path_ + "': " + cause.what() +
                   "; the database is unchanged");
}

// After a commit the pages still in memory become the cache's; copies older than the commit go.
void Pager::Publish(const std::vector<std::uint32_t>& pages) {
  for (std::uint32_t page : pages) {
    if (PageRef bytes = changes_.Resident(page)) {
      cache_.Insert(page, std::move(bytes));
    } else {
      cache_.Erase(page);
    }
  }
  fileLength_ = std::max(fileLength_, std::uint64_t{pageCount_} * pageSize_);
  changes_.Clear();
  inTransaction_ = false;
}

std::uint32_t Pager::PagesIn(std::uint64_t length) const {
  std::uint64_t pages = length / pageSize_;
  if (pages > std::numeric_limits<std::uint32_t>::max()) {
    throw PagerError("the database '" + path_ + "' is too large");
  }
  return static_cast<std::uint32_t>(pages);
}

}  // namespace drelko::jet
