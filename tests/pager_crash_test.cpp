// The crash harness of the page store. A child process commits a transaction of a few hundred
// pages and is killed with SIGKILL at one change of the database or its journal after another,
// from the first to the last; after each kill the database is opened again and must hold exactly
// the bytes it had before the commit or those after it, with no journal left beside it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "jet/journal.h"
#include "jet/pager.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using drelko::testing::ReadFile;
using drelko::testing::TempDir;

constexpr std::uint32_t kPage = 4096;
// The transaction: pages n with n % 3 != 1 of a 150-page file rewritten, 100 pages appended.
constexpr std::uint32_t kPages = 150;
constexpr std::uint32_t kAppended = 100;
// The size of the pieces a write is cut into: one block of the file.
constexpr std::size_t kBlock = 4096;

std::string Pattern(std::uint32_t seed) {
  std::string bytes(kPage, '\0');
  std::uint32_t x = seed * 2654435761u + 7;
  for (char& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<char>(x >> 23);
  }
  return bytes;
}

bool Rewritten(std::uint32_t n) {
  return n % 3 != 1;
}

std::string Before() {
  std::string file;
  for (std::uint32_t n = 0; n < kPages; ++n) file += Pattern(n);
  return file;
}

std::string After() {
  std::string file;
  for (std::uint32_t n = 0; n < kPages; ++n) file += Pattern(Rewritten(n) ? 5000 + n : n);
  for (std::uint32_t i = 0; i < kAppended; ++i) file += Pattern(9000 + i);
  return file;
}

// Puts `bytes` into the file at `path` in place. Emptying a file and writing it again would
// make ext4 flush it to the disk on close, which costs more than the rest of one kill.
void Restore(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  ::close(fd);
}

void MakeChanges(Pager& pager) {
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  pager.Begin();
  for (std::uint32_t n = 0; n < kPages; ++n) {
    if (Rewritten(n)) pager.Write(n, bytes(Pattern(5000 + n)));
  }
  for (std::uint32_t i = 0; i < kAppended; ++i) pager.Append(bytes(Pattern(9000 + i)));
}

// The system's sync calls are skipped: a killed process loses nothing that the kernel holds,
// and the power-cut mode models the loss of writes not yet synced by itself.
class NoSyncIo : public FileIo {
 public:
  int SyncData(int) override { return 0; }
  int SyncFolder(const std::string&) override { return 0; }
};

// The child's file calls. Once armed it numbers each change of the files it opened by name (the
// database and its journal; not the scratch file), counting each block of a write on its own,
// and kills the process at change `killAt` (0-based): before it (Kill); after half the bytes of
// a write (Tear); or, as a power cut, after some of the writes since each file's last sync have
// reached the file and the others not (PowerCut: writes wait in memory until their file is
// synced, and a kill lets a random half of those waiting through).
class KillingIo : public NoSyncIo {
 public:
  enum class Mode { Kill, Tear, PowerCut };

  KillingIo(Mode mode, std::size_t killAt) : mode_(mode), killAt_(killAt) {}

  void Arm() { armed_ = true; }

  int Open(const std::string& path, int flags, mode_t mode) override {
    int fd = FileIo::Open(path, flags, mode);
    if (fd >= 0) named_[fd] = path;
    return fd;
  }
  int Close(int fd) override {
    named_.erase(fd);
    return FileIo::Close(fd);
  }
  ssize_t Pwritev(int fd, const iovec* parts, int count, off_t offset) override {
    if (!Watched(fd)) return FileIo::Pwritev(fd, parts, count, offset);
    std::string bytes;
    for (int i = 0; i < count; ++i)
      bytes.append(static_cast<const char*>(parts[i].iov_base), parts[i].iov_len);
    std::size_t done = 0;
    while (done < bytes.size()) {
      std::size_t at = static_cast<std::size_t>(offset) + done;
      std::size_t size = std::min(bytes.size() - done, kBlock - at % kBlock);
      std::string piece = bytes.substr(done, size);
      Step(fd, at, piece);
      if (mode_ == Mode::PowerCut) {
        waiting_[fd].emplace_back(at, piece);
      } else {
        Put(fd, at, piece);
      }
      done += size;
    }
    return static_cast<ssize_t>(bytes.size());
  }
  int SyncData(int fd) override {
    if (!Watched(fd)) return 0;
    Step(fd, 0, {});
    for (const auto& [at, piece] : waiting_[fd]) Put(fd, at, piece);
    waiting_.erase(fd);
    return 0;
  }
  int SyncFolder(const std::string&) override {
    if (armed_) Step(-1, 0, {});
    return 0;
  }
  int Truncate(int fd, off_t length) override {
    if (Watched(fd)) Step(fd, 0, {});
    return FileIo::Truncate(fd, length);
  }
  int Unlink(const std::string& path) override {
    if (armed_) Step(-1, 0, {});
    return FileIo::Unlink(path);
  }

 private:
  bool Watched(int fd) const { return armed_ && named_.count(fd) > 0; }

  void Put(int fd, std::size_t at, const std::string& piece) {
    iovec part{const_cast<char*>(piece.data()), piece.size()};
    FileIo::Pwritev(fd, &part, 1, static_cast<off_t>(at));
  }

  void Step(int fd, std::size_t at, const std::string& piece) {
    if (count_++ != killAt_) return;
    if (mode_ == Mode::Tear && !piece.empty()) Put(fd, at, piece.substr(0, piece.size() / 2));
    if (mode_ == Mode::PowerCut) {
      std::mt19937 coin(static_cast<unsigned>(killAt_));
      for (const auto& [file, pieces] : waiting_) {
        for (const auto& [offset, bytes] : pieces) {
          if (coin() & 1) Put(file, offset, bytes);
        }
      }
    }
    ::kill(::getpid(), SIGKILL);
  }

  Mode mode_;
  std::size_t killAt_;
  std::size_t count_ = 0;
  bool armed_ = false;
  std::map<int, std::string> named_;
  std::map<int, std::vector<std::pair<std::size_t, std::string>>> waiting_;
};

// Runs the commit in this (child) process; ends it with status 0 when the commit completed.
[[noreturn]] void CommitInChild(const std::string& db, KillingIo::Mode mode, std::size_t killAt) {
  int status = 0;
  try {
    auto io = std::make_shared<KillingIo>(mode, killAt);
    PagerOptions options;
    options.io = io;
    options.changeMemoryLimit = 64 * kPage;  // most of the commit comes from the scratch file
    Pager pager(db, Pager::Access::ReadWrite, kPage, options);
    MakeChanges(pager);
    io->Arm();
    pager.Commit();
  } catch (...) {
    status = 3;
  }
  ::_exit(status);
}

std::string ModeName(KillingIo::Mode mode) {
  switch (mode) {
    case KillingIo::Mode::Kill:
      return "Kill";
    case KillingIo::Mode::Tear:
      return "Tear";
    case KillingIo::Mode::PowerCut:
      return "PowerCut";
  }
  return "?";
}

void PrintTo(KillingIo::Mode mode, std::ostream* out) {
  *out << ModeName(mode);
}

class PagerCrashTest : public ::testing::TestWithParam<KillingIo::Mode> {};

TEST_P(PagerCrashTest, EveryKillLeavesTheFileAsBeforeOrAsAfterTheCommit) {
  TempDir dir;
  const std::string db = dir.File("crash.mdb");
  const std::string journal = JournalPath(db);
  const std::string before = Before();
  const std::string after = After();
  PagerOptions reopen;
  reopen.io = std::make_shared<NoSyncIo>();
  std::size_t killsInJournal = 0;
  std::size_t killsInDatabase = 0;
  std::size_t befores = 0;
  bool committed = false;
  std::size_t k = 0;
  for (; !committed; ++k) {
    ASSERT_LT(k, 4 * (kPages + kAppended)) << "the commit never completed";
    Restore(db, before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) CommitInChild(db, GetParam(), k);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    committed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!committed) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "kill " << k;
      bool touched = ReadFile(db) != before;
      killsInDatabase += touched;
      killsInJournal += !touched && std::filesystem::exists(journal);
    }
    // Readers undo an unfinished commit as writers do.
    auto access = k % 2 ? Pager::Access::ReadOnly : Pager::Access::ReadWrite;
    { Pager opened(db, access, kPage, reopen); }
    const std::string now = ReadFile(db);
    ASSERT_TRUE(now == before || now == after) << "kill " << k << " left a mixture";
    ASSERT_FALSE(std::filesystem::exists(journal)) << "kill " << k;
    if (now == before) {
      ASSERT_EQ(befores, k) << "kill " << k << " went back to the state before after a later one";
      ++befores;
    }
  }
  EXPECT_EQ(ReadFile(db), after);
  EXPECT_GT(killsInJournal, 0u);
  EXPECT_GT(killsInDatabase, 0u);
  EXPECT_GT(befores, (kPages + kAppended) / 2);
  RecordProperty("kills", static_cast<int>(k - 1));
}

INSTANTIATE_TEST_SUITE_P(Modes, PagerCrashTest,
                         ::testing::Values(KillingIo::Mode::Kill, KillingIo::Mode::Tear,
                                           KillingIo::Mode::PowerCut),
                         [](const auto& test) { return ModeName(test.param); });

}  // namespace
}  // namespace drelko::jet
