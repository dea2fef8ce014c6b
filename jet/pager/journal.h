// The rollback journal of a commit: a file beside the database ("FILE-journal") that holds the
// database's length before the commit and the original bytes of every page the commit
// overwrites. It is written and made durable, with its folder entry, before the first byte of
// the database changes, so a journal that is whole undoes an interrupted commit, and one that is
// not (the writer stopped before it was durable) belongs to a commit that never touched the
// database and is thrown away.
//
// Format, little-endian:
//   header (64 bytes): magic "DRLKJRNL" | u32 format 1 | u32 page size |
//                      u64 database length before the commit | u32 record count | u32 salt |
//                      u32 CRC-32 of bytes 0-31 | zeros
//   record:            u32 page number | the page's bytes |
//                      u32 CRC-32 of (salt, page number, page bytes)
// The salt is new for every journal, so a record left over from an older journal in the same
// place on disk never passes for one of this journal.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "jet/pager/file_io.h"

namespace drelko::jet {

// Page sizes the pager and its journal accept: powers of two from 512 bytes to 64 KiB, so that
// the pager's lock bytes lie beyond the largest file that 2^32 such pages make.
inline constexpr std::uint32_t kMinPageSize = 512;
inline constexpr std::uint32_t kMaxPageSize = 65536;
constexpr bool IsSupportedPageSize(std::uint32_t pageSize) {
  return pageSize >= kMinPageSize && pageSize <= kMaxPageSize && (pageSize & (pageSize - 1)) == 0;
}

// The journal's name beside the database at `databasePath`.
std::string JournalPath(const std::string& databasePath);

// Writes the journal of one commit. The number of records is fixed up front; the journal is
// removed again when the writer goes before Finish() has made it durable.
class JournalWriter {
 public:
  JournalWriter(std::shared_ptr<FileIo> io, const std::string& path, mode_t mode,
                std::uint32_t pageSize, std::uint64_t databaseLength, std::uint32_t recordCount);
  ~JournalWriter();
  JournalWriter(const JournalWriter&) = delete;
  JournalWriter& operator=(const JournalWriter&) = delete;

  // Adds the original bytes of `page` (short where the database ends inside the page).
  void Add(std::uint32_t page, std::span<const std::uint8_t> original);
  // Writes what is held back, then makes the journal and its folder entry durable.
  void Finish();

 private:
  void Flush();

  File file_;
  std::string path_;
  std::uint32_t pageSize_;
  std::uint32_t salt_;
  std::uint32_t expected_;
  std::uint32_t added_ = 0;
  std::uint64_t offset_ = 0;
  std::vector<std::uint8_t> buffer_;
  bool finished_ = false;
};

// What lies beside a database.
enum class JournalState {
  Absent,  // no journal
  Torn,    // a journal that is not whole: its commit never touched the database
  Hot,     // a whole journal: the database may hold part of its commit
};

JournalState CheckJournal(const std::shared_ptr<FileIo>& io, const std::string& journalPath);

// Puts the original pages and length of a hot journal back into `database` (open for writing),
// makes that durable, then deletes the journal. Throws PagerError when the journal is not whole or
// the database cannot be written; the journal then stays for the next attempt.
void ReplayJournal(const std::shared_ptr<FileIo>& io, const std::string& journalPath,
                   File& database);

// Removes a journal that is no longer needed (ENOENT is fine), then syncs its folder as far as
// the file system lets it. A failed folder sync is not reported: the journal could then come
// back after a power loss, and at worst it takes the database back to the state before its own
// commit, never to a mixture. Throws PagerError when the journal stays.
void DeleteJournal(const std::shared_ptr<FileIo>& io, const std::string& journalPath);

}  // namespace drelko::jet
