// The crash harness of the page store. A child process commits a transaction of a few hundred
// pages and is killed with SIGKILL at one change of the database or its journal after another,
// from the first to the last; after each kill the database is opened again and must hold exactly
// the bytes it had before the commit or those after it, with no journal left beside it.
// Promise 4 of the pager: a crash at any moment leaves the file as before or as after the
// commit; promise 5: the first opener, reader or writer, rolls back the journal the crash left.
// In pages of Jet 4 (4 KiB) and of Jet 3 (Access 97, 2 KiB).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "jet/jet_format.h"
#include "jet/pager/journal.h"
#include "jet/pager/pager.h"
#include "tests/file_io_shims.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using drelko::testing::KillingIo;
using drelko::testing::ModeName;
using drelko::testing::NoSyncIo;
using drelko::testing::ReadFile;
using drelko::testing::TempDir;

// The transaction: pages n with n % 3 != 1 of a 150-page file rewritten, 100 pages appended.
constexpr std::uint32_t kPages = 150;
constexpr std::uint32_t kAppended = 100;

std::string Pattern(std::uint32_t seed, std::uint32_t pageSize) {
  std::string bytes(pageSize, '\0');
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

std::string Before(std::uint32_t pageSize) {
  std::string file;
  for (std::uint32_t n = 0; n < kPages; ++n) file += Pattern(n, pageSize);
  return file;
}

std::string After(std::uint32_t pageSize) {
  std::string file;
  for (std::uint32_t n = 0; n < kPages; ++n) {
    file += Pattern(Rewritten(n) ? 5000 + n : n, pageSize);
  }
  for (std::uint32_t i = 0; i < kAppended; ++i) file += Pattern(9000 + i, pageSize);
  return file;
}

void MakeChanges(Pager& pager, std::uint32_t pageSize) {
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
  };
  pager.Begin();
  for (std::uint32_t n = 0; n < kPages; ++n) {
    if (Rewritten(n)) pager.Write(n, bytes(Pattern(5000 + n, pageSize)));
  }
  for (std::uint32_t i = 0; i < kAppended; ++i) pager.Append(bytes(Pattern(9000 + i, pageSize)));
}

// Runs the commit in this (child) process; ends it with status 0 when the commit completed.
[[noreturn]] void CommitInChild(const std::string& db, std::uint32_t pageSize, KillingIo::Mode mode,
                                std::size_t killAt) {
  int status = 0;
  try {
    auto io = std::make_shared<KillingIo>(mode, killAt);
    PagerOptions options;
    options.io = io;
    options.changeMemoryLimit = 64 * pageSize;  // most of the commit comes from the scratch file
    Pager pager(db, Pager::Access::ReadWrite, pageSize, options);
    MakeChanges(pager, pageSize);
    io->Arm();
    pager.Commit();
  } catch (...) {
    status = 3;
  }
  ::_exit(status);
}

// The page sizes of the two formats, and a way of ending the process.
class PagerCrashTest
    : public ::testing::TestWithParam<std::tuple<const JetFormat*, KillingIo::Mode>> {};

TEST_P(PagerCrashTest, EveryKillLeavesTheFileAsBeforeOrAsAfterTheCommit) {
  const std::uint32_t pageSize = std::get<0>(GetParam())->pageSize;
  const KillingIo::Mode mode = std::get<1>(GetParam());
  TempDir dir;
  const std::string db = dir.File("crash.mdb");
  const std::string journal = JournalPath(db);
  const std::string before = Before(pageSize);
  const std::string after = After(pageSize);
  PagerOptions reopen;
  reopen.io = std::make_shared<NoSyncIo>();
  std::size_t killsInJournal = 0;
  std::size_t killsInDatabase = 0;
  std::size_t befores = 0;
  bool committed = false;
  std::size_t k = 0;
  for (; !committed; ++k) {
    ASSERT_LT(k, 4 * (kPages + kAppended)) << "the commit never completed";
    drelko::testing::RestoreFile(db, before);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) CommitInChild(db, pageSize, mode, k);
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
    { Pager opened(db, access, pageSize, reopen); }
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
                         ::testing::Combine(::testing::Values(&kJet4Format, &kJet3Format),
                                            ::testing::Values(KillingIo::Mode::Kill,
                                                              KillingIo::Mode::Tear,
                                                              KillingIo::Mode::PowerCut)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) == &kJet3Format ? "Jet3"
                                                                                      : "Jet4") +
                                  ModeName(std::get<1>(test.param));
                         });

}  // namespace
}  // namespace drelko::jet
