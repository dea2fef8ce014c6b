// Tests of the page store: reading and caching, locks, transactions and savepoints against a
// simple model, the memory bound and the scratch file, undoing unfinished commits from their
// journal, and commits that meet a full disk or a failing device.
#include "jet/pager/pager.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "jet/jet_format.h"
#include "jet/pager/journal.h"
#include "tests/file_io_shims.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using drelko::testing::FullDiskIo;
using drelko::testing::ReadFile;
using drelko::testing::TempDir;
using drelko::testing::WriteFile;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kPage = 4096;  // the Jet 4 page size

// A page whose bytes follow from `seed`; different seeds give different pages.
Bytes Pattern(std::uint32_t seed, std::uint32_t size = kPage) {
  Bytes bytes(size);
  std::uint32_t x = seed * 2654435761u + 17;
  for (auto& b : bytes) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 23);
  }
  return bytes;
}

std::string Text(const PageRef& page) {
  return std::string(page->begin(), page->end());
}

std::string Join(const std::vector<Bytes>& pages) {
  std::string out;
  for (const Bytes& page : pages) out.append(page.begin(), page.end());
  return out;
}

// Writes `count` patterned pages (seeds `first`...) to `path`; returns them.
std::vector<Bytes> MakeDatabase(const std::string& path, std::uint32_t count,
                                std::uint32_t size = kPage, std::uint32_t first = 1000) {
  std::vector<Bytes> pages;
  for (std::uint32_t i = 0; i < count; ++i) pages.push_back(Pattern(first + i, size));
  WriteFile(path, Join(pages));
  return pages;
}

PagerOptions WithIo(std::shared_ptr<FileIo> io) {
  PagerOptions options;
  options.io = std::move(io);
  return options;
}

// Logs the calls that change files (and counts reads), and from the moment it is armed fails
// the chosen change as a full disk or a failing device would, or stops before a change by
// throwing SimulatedCrash, which leaves every file as a killed process would.
class FaultyIo : public FileIo {
 public:
  struct Change {
    std::string kind;  // write, sync, folder-sync, truncate, unlink
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  struct SimulatedCrash {};

  // Changes from now on are logged and numbered from 1; change `failAt` fails (0: none), and
  // with `sticky` so does every later one.
  void Arm(std::size_t failAt, int error, bool sticky = false) {
    changes.clear();
    failAt_ = failAt;
    error_ = error;
    sticky_ = sticky;
    armed_ = true;
  }
  void Disarm() { armed_ = false; }

  int Open(const std::string& path, int flags, mode_t mode) override {
    if (refuseWriting && (flags & O_ACCMODE) != O_RDONLY) {
      errno = EACCES;
      return -1;
    }
    int fd = FileIo::Open(path, flags, mode);
    if (fd >= 0) paths_[fd] = path;
    return fd;
  }
  int OpenAnonymous(const std::string& folder) override {
    int fd = FileIo::OpenAnonymous(folder);
    if (fd >= 0) paths_[fd] = "(scratch)";
    return fd;
  }
  int Close(int fd) override {
    paths_.erase(fd);
    return FileIo::Close(fd);
  }
  ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    ++reads;
    return FileIo::Pread(fd, buffer, size, offset);
  }
  ssize_t Pwritev(int fd, const iovec* parts, int count, off_t offset) override {
    std::uint64_t size = 0;
    for (int i = 0; i < count; ++i) size += parts[i].iov_len;
    if (Fails({"write", paths_[fd], static_cast<std::uint64_t>(offset), size})) return -1;
    return FileIo::Pwritev(fd, parts, count, offset);
  }
  int SyncData(int fd) override {
    if (Fails({"sync", paths_[fd]})) return -1;
    return skipSyncs ? 0 : FileIo::SyncData(fd);
  }
  int SyncFolder(const std::string& folder) override {
    if (Fails({"folder-sync", folder})) return -1;
    return skipSyncs ? 0 : FileIo::SyncFolder(folder);
  }
  int Truncate(int fd, off_t length) override {
    if (Fails({"truncate", paths_[fd], static_cast<std::uint64_t>(length)})) return -1;
    return FileIo::Truncate(fd, length);
  }
  int Unlink(const std::string& path) override {
    return Fails({"unlink", path}) ? -1 : FileIo::Unlink(path);
  }

  std::vector<Change> changes;
  std::size_t reads = 0;
  bool refuseWriting = false;
  // Durability is not what every test is about, and the system's syncs are slow.
  bool skipSyncs = false;
  // While armed, the first change this accepts throws SimulatedCrash instead of happening.
  std::function<bool(const Change&)> crashBefore;

 private:
  bool Fails(Change change) {
    if (!armed_) return false;
    changes.push_back(std::move(change));
    if (crashBefore && crashBefore(changes.back())) throw SimulatedCrash{};
    std::size_t n = changes.size();
    if (failAt_ == 0 || n < failAt_ || (n > failAt_ && !sticky_)) return false;
    errno = error_;
    return true;
  }

  std::map<int, std::string> paths_;
  bool armed_ = false;
  std::size_t failAt_ = 0;
  int error_ = 0;
  bool sticky_ = false;
};

class PagerTest : public ::testing::Test {
 protected:
  TempDir dir_;
  std::string db_ = dir_.File("x.mdb");
};

// --- reading -------------------------------------------------------------------------------

TEST_F(PagerTest, ReadsEveryPageOfAnAccessDatabase) {
  std::string fixture = drelko::testing::SharedDir() + "/fixtures/access/v2000/test2V2000.mdb";
  drelko::testing::CopyFile(fixture, db_);
  std::string file = ReadFile(db_);
  Pager pager(db_, Pager::Access::ReadOnly, kPage);
  ASSERT_EQ(pager.page_count(), file.size() / kPage);
  for (std::uint32_t n = 0; n < pager.page_count(); ++n) {
    PageRef page = pager.Page(n);
    ASSERT_EQ(std::string(page->begin(), page->end()), file.substr(n * kPage, kPage)) << n;
  }
  try {
    pager.Page(pager.page_count());
    FAIL() << "a page past the end was read";
  } catch (const PagerError& e) {
    EXPECT_NE(std::string(e.what()).find("page " + std::to_string(pager.page_count())),
              std::string::npos);
  }
}

TEST_F(PagerTest, PagesReadAgainComeFromMemoryWithinTheCacheBound) {
  std::vector<Bytes> pages = MakeDatabase(db_, 40);
  auto io = std::make_shared<FaultyIo>();
  PagerOptions options = WithIo(io);
  options.cacheMemoryLimit = 8 * kPage;
  Pager pager(db_, Pager::Access::ReadOnly, kPage, options);
  for (int round = 0; round < 3; ++round) {
    for (std::uint32_t n : {30, 3, 17, 9, 25, 0, 38, 12}) ASSERT_EQ(*pager.Page(n), pages[n]);
  }
  EXPECT_EQ(io->reads, 8u);
  for (std::uint32_t n = 40; n-- > 0;) ASSERT_EQ(*pager.Page(n), pages[n]) << n;
  EXPECT_LE(pager.memory_use().cached, 8 * kPage);
}

TEST_F(PagerTest, ASequentialScanReadsAheadAsFarAsTheCacheHolds) {
  std::vector<Bytes> pages = MakeDatabase(db_, 100);
  // The cache bound in pages, and the most reads that a scan of all pages may take.
  const std::vector<std::pair<std::size_t, std::size_t>> cases = {{2048, 5}, {4, 26}, {0, 100}};
  for (auto [cachePages, mostReads] : cases) {
    auto io = std::make_shared<FaultyIo>();
    PagerOptions options = WithIo(io);
    options.cacheMemoryLimit = cachePages * kPage;
    Pager pager(db_, Pager::Access::ReadOnly, kPage, options);
    for (std::uint32_t n = 0; n < 100; ++n) ASSERT_EQ(*pager.Page(n), pages[n]) << n;
    EXPECT_LE(io->reads, mostReads) << cachePages;
    EXPECT_LE(pager.memory_use().cached, cachePages * kPage);
  }
}

TEST_F(PagerTest, RefusesPageSizesThatNoJetFileHas) {
  MakeDatabase(db_, 2);
  for (std::uint32_t size : {0u, 100u, 3000u, 131072u}) {
    EXPECT_THROW(Pager(db_, Pager::Access::ReadOnly, size), PagerError) << size;
  }
}

TEST_F(PagerTest, AMissingFileIsAClearError) {
  try {
    Pager pager(dir_.File("none.mdb"), Pager::Access::ReadWrite, kPage);
    FAIL() << "opened a missing file";
  } catch (const PagerError& e) {
    EXPECT_NE(std::string(e.what()).find("none.mdb"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos);
  }
}

// --- locks ---------------------------------------------------------------------------------

struct LockCase {
  Pager::Access first;
  Pager::Access second;
  bool conflict;
};

void PrintTo(const LockCase& c, std::ostream* out) {
  auto name = [](Pager::Access a) { return a == Pager::Access::ReadOnly ? "reader" : "writer"; };
  *out << name(c.first) << " then " << name(c.second);
}

class PagerLockTest : public PagerTest, public ::testing::WithParamInterface<LockCase> {};

// Only two writers exclude each other; readers share the file with each other and with a writer.
// Promise 8: a second writer is refused.
TEST_P(PagerLockTest, OnlyAWriterTurnsAnotherWriterAway) {
  MakeDatabase(db_, 2);
  auto holder = std::make_unique<Pager>(db_, GetParam().first, kPage);
  if (GetParam().conflict) {
    try {
      Pager second(db_, GetParam().second, kPage);
      FAIL() << "a conflicting second opener got the file";
    } catch (const PagerError& e) {
      EXPECT_NE(std::string(e.what()).find("is in use by another program"), std::string::npos);
    }
  } else {
    EXPECT_NO_THROW(Pager(db_, GetParam().second, kPage));
  }
  holder.reset();
  EXPECT_NO_THROW(Pager(db_, GetParam().second, kPage));
}

INSTANTIATE_TEST_SUITE_P(
    Openers, PagerLockTest,
    ::testing::Values(LockCase{Pager::Access::ReadWrite, Pager::Access::ReadWrite, true},
                      LockCase{Pager::Access::ReadWrite, Pager::Access::ReadOnly, false},
                      LockCase{Pager::Access::ReadOnly, Pager::Access::ReadWrite, false},
                      LockCase{Pager::Access::ReadOnly, Pager::Access::ReadOnly, false}));

// --- transactions --------------------------------------------------------------------------

TEST_F(PagerTest, ChangesStayInThePagerUntilCommit) {
  std::vector<Bytes> pages = MakeDatabase(db_, 6);
  const std::string before = ReadFile(db_);
  Pager pager(db_, Pager::Access::ReadWrite, kPage);
  pager.Begin();
  pager.Write(2, Pattern(1));
  pager.Write(5, Pattern(2));
  EXPECT_EQ(pager.Append(Pattern(3)), 6u);
  EXPECT_EQ(pager.Append(Pattern(4)), 7u);
  pager.Write(6, Pattern(5));
  EXPECT_EQ(pager.page_count(), 8u);
  EXPECT_EQ(*pager.Page(2), Pattern(1));
  EXPECT_EQ(*pager.Page(6), Pattern(5));
  EXPECT_EQ(*pager.Page(3), pages[3]);
  EXPECT_EQ(ReadFile(db_), before);

  pager.Commit();
  EXPECT_FALSE(pager.InTransaction());
  pages[2] = Pattern(1);
  pages[5] = Pattern(2);
  pages.push_back(Pattern(5));
  pages.push_back(Pattern(4));
  EXPECT_EQ(ReadFile(db_), Join(pages));
  EXPECT_EQ(testing::Listing(dir_.path()), std::vector<std::string>{"x.mdb"});
  EXPECT_EQ(*pager.Page(7), Pattern(4));
}

// Promise 1: rolling back, or closing with a transaction open, leaves the file as it was.
TEST_F(PagerTest, RollbackOrClosingLeavesTheFileByteForByte) {
  for (bool close : {false, true}) {
    MakeDatabase(db_, 5);
    const std::string before = ReadFile(db_);
    auto pager = std::make_unique<Pager>(db_, Pager::Access::ReadWrite, kPage);
    pager->Begin();
    for (std::uint32_t n = 0; n < 5; ++n) pager->Write(n, Pattern(n));
    pager->Append(Pattern(9));
    if (close) {
      pager.reset();
    } else {
      pager->Rollback();
      EXPECT_EQ(pager->page_count(), 5u);
      EXPECT_EQ(Text(pager->Page(0)), before.substr(0, kPage));
    }
    EXPECT_EQ(ReadFile(db_), before) << (close ? "closed" : "rolled back");
    EXPECT_EQ(testing::Listing(dir_.path()), std::vector<std::string>{"x.mdb"});
  }
}

TEST_F(PagerTest, CallsOutOfTurnAreRefused) {
  MakeDatabase(db_, 3);
  Pager writer(db_, Pager::Access::ReadWrite, kPage);
  std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"write outside a transaction", [&] { writer.Write(0, Pattern(1)); }},
      {"append outside a transaction", [&] { writer.Append(Pattern(1)); }},
      {"commit outside a transaction", [&] { writer.Commit(); }},
      {"rollback outside a transaction", [&] { writer.Rollback(); }},
      {"savepoint outside a transaction", [&] { writer.Savepoint(); }},
      {"second begin", [&] { writer.Begin(), writer.Begin(); }},
      {"short page", [&] { writer.Write(0, Bytes(kPage - 1)); }},
      {"long page", [&] { writer.Append(Bytes(kPage + 1)); }},
      {"page past the end", [&] { writer.Write(3, Pattern(1)); }},
      {"release without savepoint", [&] { writer.ReleaseSavepoint(); }},
      {"rollback to no savepoint", [&] { writer.RollbackToSavepoint(); }},
  };
  for (auto& [name, call] : cases) {
    EXPECT_THROW(call(), PagerError) << name;
  }
  EXPECT_EQ(writer.page_count(), 3u);
}

TEST_F(PagerTest, AReaderCannotOpenATransaction) {
  MakeDatabase(db_, 3);
  Pager reader(db_, Pager::Access::ReadOnly, kPage);
  EXPECT_THROW(reader.Begin(), PagerError);
  EXPECT_FALSE(reader.InTransaction());
}

TEST_F(PagerTest, APartialLastPageIsPutBackWithTheLengthOfTheFile) {
  const std::string before = Join(MakeDatabase(db_, 3)) + std::string(100, 'z');
  WriteFile(db_, before);
  {
    auto io = std::make_shared<FaultyIo>();
    Pager pager(db_, Pager::Access::ReadWrite, kPage, WithIo(io));
    EXPECT_EQ(pager.page_count(), 3u);
    pager.Begin();
    pager.Write(0, Pattern(1));
    EXPECT_EQ(pager.Append(Pattern(2)), 3u);  // over the 100 bytes after page 2
    io->crashBefore = [&](const FaultyIo::Change& c) { return c.kind == "sync" && c.path == db_; };
    io->Arm(0, 0);
    EXPECT_THROW(pager.Commit(), FaultyIo::SimulatedCrash);
  }
  ASSERT_EQ(ReadFile(db_).size(), 4 * kPage);
  {
    Pager reopened(db_, Pager::Access::ReadWrite, kPage);
    EXPECT_EQ(reopened.page_count(), 3u);
  }
  EXPECT_EQ(ReadFile(db_), before);
}

// --- savepoints ----------------------------------------------------------------------------

TEST_F(PagerTest, RollingBackToASavepointUndoesOnlyWhatFollowedIt) {
  std::vector<Bytes> pages = MakeDatabase(db_, 4);
  Pager pager(db_, Pager::Access::ReadWrite, kPage);
  pager.Begin();
  pager.Write(1, Pattern(1));
  pager.Savepoint();
  pager.Write(1, Pattern(2));
  pager.Write(2, Pattern(3));
  pager.Append(Pattern(4));
  pager.RollbackToSavepoint();
  EXPECT_EQ(pager.page_count(), 4u);
  EXPECT_EQ(*pager.Page(1), Pattern(1));
  EXPECT_EQ(*pager.Page(2), pages[2]);
  pager.Savepoint();
  EXPECT_EQ(pager.Append(Pattern(5)), 4u);
  pager.ReleaseSavepoint();
  pager.Commit();
  pages[1] = Pattern(1);
  pages.push_back(Pattern(5));
  EXPECT_EQ(ReadFile(db_), Join(pages));
}

// Statements that change pages through copies, as the table and index writers do: a copy holds
// the page's present bytes, comes in the memory of a version gone before once there is such,
// and never in that of a version someone still holds.
TEST_F(PagerTest, CopiesOfPagesReuseTheMemoryOfVersionsNothingHolds) {
  std::vector<Bytes> pages = MakeDatabase(db_, 4);
  Pager pager(db_, Pager::Access::ReadWrite, kPage);
  pager.Begin();
  std::set<const std::uint8_t*> seen;  // the memory of every version written
  PageRef held;
  Bytes heldBytes;
  int reused = 0;
  for (std::uint8_t i = 0; i < 60; ++i) {
    const std::uint32_t number = i % 3;
    pager.Savepoint();
    Bytes copy = pager.CopyOfPage(number);
    EXPECT_EQ(copy, pages[number]) << int(i);
    reused += seen.count(copy.data()) ? 1 : 0;
    copy[100 + i] = i;
    pages[number] = copy;
    pager.Write(number, std::move(copy));
    seen.insert(pager.Page(number)->data());
    pager.ReleaseSavepoint();
    if (i == 10) {
      held = pager.Page(1);
      heldBytes = *held;
    }
  }
  EXPECT_GT(reused, 50);
  EXPECT_EQ(*held, heldBytes);
  pager.Commit();
  EXPECT_EQ(ReadFile(db_), Join(pages));
}

// Changes in place: a page's first change in the transaction, or since the innermost savepoint,
// still comes in a copy, and one that someone holds too; after that the same bytes change,
// without a copy.
TEST_F(PagerTest, PagesChangeInPlaceWhereNoEarlierVersionIsNeeded) {
  std::vector<Bytes> pages = MakeDatabase(db_, 4);
  Pager pager(db_, Pager::Access::ReadWrite, kPage);
  EXPECT_THROW(pager.Modify(1), PagerError);  // outside a transaction
  pager.Begin();
  EXPECT_THROW(pager.Modify(4), PagerError);  // outside the file
  PageRef original = pager.Page(1);
  Bytes& first = pager.Modify(1);
  EXPECT_NE(first.data(), original->data());
  EXPECT_EQ(first, pages[1]);
  first[10] = 0xAA;
  original.reset();
  const std::uint8_t* memory = first.data();
  EXPECT_EQ(pager.Modify(1).data(), memory);
  pager.Modify(1)[11] = 0xBB;
  pages[1][10] = 0xAA;
  pages[1][11] = 0xBB;
  EXPECT_EQ(*pager.Page(1), pages[1]);

  PageRef held = pager.Page(1);  // a reader's view stays as it was
  pager.Modify(1)[12] = 0xCC;
  EXPECT_EQ(*held, pages[1]);
  EXPECT_NE(pager.Page(1)->data(), held->data());
  held.reset();

  pager.Savepoint();  // the version before the savepoint is kept for it
  pager.Modify(1)[13] = 0xDD;
  const std::uint8_t* inSavepoint = pager.Modify(1).data();
  pager.Modify(1)[14] = 0xEE;
  EXPECT_EQ(pager.Page(1)->data(), inSavepoint);
  pager.RollbackToSavepoint();
  pages[1][12] = 0xCC;
  EXPECT_EQ(*pager.Page(1), pages[1]);
  pager.Commit();
  EXPECT_EQ(ReadFile(db_), Join(pages));
}

TEST_F(PagerTest, AReleasedInnerSavepointIsUndoneWithItsOuterOne) {
  MakeDatabase(db_, 4);
  const std::string before = ReadFile(db_);
  Pager pager(db_, Pager::Access::ReadWrite, kPage);
  pager.Begin();
  pager.Savepoint();
  pager.Write(0, Pattern(1));
  pager.Savepoint();
  pager.Write(0, Pattern(2));
  pager.Append(Pattern(3));
  pager.ReleaseSavepoint();
  EXPECT_EQ(*pager.Page(0), Pattern(2));
  EXPECT_EQ(pager.page_count(), 5u);
  pager.RollbackToSavepoint();
  EXPECT_EQ(pager.page_count(), 4u);
  EXPECT_THROW(pager.RollbackToSavepoint(), PagerError);
  pager.Commit();
  EXPECT_EQ(ReadFile(db_), before);
}

// A transaction's pages as plain lists, with a copy for each open savepoint.
struct Model {
  std::vector<Bytes> file;
  std::vector<Bytes> now;
  std::vector<std::vector<Bytes>> savepoints;
  bool open = false;
};

class PagerModelTest : public PagerTest, public ::testing::WithParamInterface<unsigned> {};

// Random writes, changes in place, appends, savepoints, commits, rollbacks and reopenings, with
// memory bounds of a few pages so that versions keep moving to the scratch file and back.
TEST_P(PagerModelTest, RandomWorkMatchesAPlainModel) {
  constexpr std::uint32_t kSmall = 512;
  constexpr std::size_t kMemoryPages = 4;
  std::mt19937 rng(GetParam());
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  auto io = std::make_shared<FaultyIo>();
  io->skipSyncs = true;
  PagerOptions options = WithIo(io);
  options.changeMemoryLimit = kMemoryPages * kSmall;
  options.cacheMemoryLimit = 3 * kSmall;
  Model m;
  m.file = MakeDatabase(db_, 12, kSmall);
  auto pager = std::make_unique<Pager>(db_, Pager::Access::ReadWrite, kSmall, options);
  auto end = [&](bool keep) {
    if (keep) m.file = m.now;
    m.open = false;
    m.savepoints.clear();
  };
  std::uint32_t seed = 1;
  bool scratchUsed = false;
  for (int step = 0; step < 4000; ++step) {
    std::size_t op = pick(100);
    if (!m.open) {
      if (op < 70) {
        pager->Begin();
        m.open = true;
        m.now = m.file;
      } else if (op < 75) {
        pager.reset();
        pager = std::make_unique<Pager>(db_, Pager::Access::ReadWrite, kSmall, options);
      }
    } else if (op < 25) {
      std::size_t n = pick(m.now.size());
      m.now[n] = Pattern(seed++, kSmall);
      pager->Write(static_cast<std::uint32_t>(n), m.now[n]);
    } else if (op < 35) {
      // A change in place, sometimes while a reader holds the page, which must not see it.
      auto n = static_cast<std::uint32_t>(pick(m.now.size()));
      PageRef held = pick(3) == 0 ? pager->Page(n) : nullptr;
      std::size_t at = pick(kSmall);
      auto value = static_cast<std::uint8_t>(seed++);
      pager->Modify(n)[at] = value;
      if (held) {
        ASSERT_EQ(*held, m.now[n]) << "step " << step;
      }
      m.now[n][at] = value;
    } else if (op < 45) {
      m.now.push_back(Pattern(seed++, kSmall));
      ASSERT_EQ(pager->Append(m.now.back()), m.now.size() - 1);
    } else if (op < 55) {
      pager->Savepoint();
      m.savepoints.push_back(m.now);
    } else if (op < 62) {
      if (!m.savepoints.empty()) {
        pager->ReleaseSavepoint();
        m.savepoints.pop_back();
      }
    } else if (op < 70) {
      if (!m.savepoints.empty()) {
        pager->RollbackToSavepoint();
        m.now = m.savepoints.back();
        m.savepoints.pop_back();
      }
    } else if (op < 73) {
      pager->Commit();
      end(true);
    } else if (op < 75) {
      pager->Rollback();
      end(false);
    } else if (op < 76) {
      pager.reset();
      end(false);
      pager = std::make_unique<Pager>(db_, Pager::Access::ReadWrite, kSmall, options);
    }
    if (!m.open) {
      ASSERT_EQ(ReadFile(db_), Join(m.file)) << "step " << step;
    }
    const std::vector<Bytes>& view = m.open ? m.now : m.file;
    ASSERT_EQ(pager->page_count(), view.size()) << "step " << step;
    for (int r = 0; r < 3; ++r) {
      std::size_t n = pick(view.size());
      ASSERT_EQ(*pager->Page(static_cast<std::uint32_t>(n)), view[n]) << "step " << step;
    }
    ASSERT_LE(pager->memory_use().changedInMemory, kMemoryPages * kSmall);
    scratchUsed = scratchUsed || pager->memory_use().changedInScratch > 0;
  }
  EXPECT_TRUE(scratchUsed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, PagerModelTest, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u));

// --- memory --------------------------------------------------------------------------------

// Promise 9: changed pages beyond the memory bound wait in the scratch file.
TEST_F(PagerTest, ChangesBeyondTheMemoryBoundWaitInANamelessScratchFile) {
  std::vector<Bytes> pages = MakeDatabase(db_, 50);
  PagerOptions options;
  options.changeMemoryLimit = 16 * kPage;
  Pager pager(db_, Pager::Access::ReadWrite, kPage, options);
  auto expectPages = [&] {
    for (std::uint32_t n = 0; n < pages.size(); ++n) ASSERT_EQ(*pager.Page(n), pages[n]) << n;
  };
  expectPages();  // the cache holds the pages as they were
  pager.Begin();
  for (std::uint32_t n = 0; n < 50; ++n) {
    pages[n] = Pattern(n + 1);
    pager.Write(n, pages[n]);
  }
  for (std::uint32_t i = 0; i < 450; ++i) {
    pages.push_back(Pattern(100 + i));
    pager.Append(pages.back());
  }
  EXPECT_LE(pager.memory_use().changedInMemory, 16 * kPage);
  EXPECT_GE(pager.memory_use().changedInScratch, 480 * kPage);
  EXPECT_EQ(testing::Listing(dir_.path()), std::vector<std::string>{"x.mdb"});
  expectPages();
  EXPECT_LE(pager.memory_use().changedInMemory, 16 * kPage);
  pager.Commit();
  EXPECT_EQ(ReadFile(db_), Join(pages));
  EXPECT_EQ(pager.memory_use().changedInScratch, 0u);
  expectPages();  // no copy from before the commit is left in the cache
}

// Under the memory bound the least recently used versions move to the scratch file, and before
// them a version that only a savepoint holds, so that the pages in use stay in memory.
TEST_F(PagerTest, ThePagesInUseStayInMemory) {
  MakeDatabase(db_, 8);
  auto io = std::make_shared<FaultyIo>();
  PagerOptions options = WithIo(io);
  options.changeMemoryLimit = 4 * kPage;
  Pager pager(db_, Pager::Access::ReadWrite, kPage, options);
  pager.Begin();
  for (std::uint32_t n = 0; n < 4; ++n) pager.Write(n, Pattern(n));
  pager.Page(0);
  pager.Write(4, Pattern(4));  // page 1 moves out
  const std::size_t reads = io->reads;
  EXPECT_EQ(*pager.Page(0), Pattern(0));
  EXPECT_EQ(io->reads, reads);
  pager.Savepoint();
  pager.Write(0, Pattern(10));  // page 2 moves out; the version before is the savepoint's alone
  pager.Write(5, Pattern(11));  // that version moves out, not page 3
  EXPECT_EQ(pager.memory_use().changedInScratch, 3 * kPage);
  const std::vector<std::pair<std::uint32_t, Bytes>> inMemory = {
      {0, Pattern(10)}, {3, Pattern(3)}, {4, Pattern(4)}, {5, Pattern(11)}};
  for (const auto& [n, bytes] : inMemory) EXPECT_EQ(*pager.Page(n), bytes) << n;
  EXPECT_EQ(io->reads, reads);
  pager.RollbackToSavepoint();
  EXPECT_EQ(*pager.Page(0), Pattern(0));
  EXPECT_EQ(io->reads, reads + 1);  // from the scratch file
}

// Promise 9 at a conversion's pace: each statement rewrites its data page and an index page under
// a savepoint and gives the versions before back when it ends; every fourth adds a page. Versions
// move out of memory a sixteenth of the bound at a time, with one write, and a statement starts
// with that much room: so no version that a statement gives back is ever written to the scratch
// file. A full disk in such a write keeps every version where it was.
TEST_F(PagerTest, VersionsMoveOutASixteenthAtOnceAndNoneThatAStatementGivesBack) {
  constexpr std::uint32_t kMemoryPages = 64;  // a sixteenth: 4 pages
  constexpr std::uint32_t kIndexPage = 0;
  std::vector<Bytes> pages = MakeDatabase(db_, 1);
  auto io = std::make_shared<FaultyIo>();
  io->skipSyncs = true;
  PagerOptions options = WithIo(io);
  options.changeMemoryLimit = kMemoryPages * kPage;
  Pager pager(db_, Pager::Access::ReadWrite, kPage, options);
  pager.Begin();
  std::uint32_t seed = 1;
  auto change = [&](std::uint32_t n) {
    pages[n] = Pattern(seed++);
    pager.Write(n, pages[n]);
  };
  auto append = [&] {
    pages.push_back(Pattern(seed++));
    ASSERT_EQ(pager.Append(pages.back()), pages.size() - 1);
  };
  while (pages.size() < kMemoryPages) append();
  change(kIndexPage);
  io->Arm(1, ENOSPC, true);
  EXPECT_THROW(append(), PagerError);
  pages.pop_back();
  EXPECT_THROW(pager.Savepoint(), PagerError);
  EXPECT_EQ(io->changes.size(), 2u);
  for (const FaultyIo::Change& write : io->changes) EXPECT_EQ(write.size, 4 * kPage);
  EXPECT_EQ(pager.memory_use().changedInMemory, kMemoryPages * kPage);
  EXPECT_EQ(pager.memory_use().changedInScratch, 0u);
  EXPECT_EQ(pager.page_count(), kMemoryPages);

  io->Arm(0, 0);
  for (std::uint32_t s = 0; s < 400; ++s) {
    pager.Savepoint();
    if (s % 4 == 0) append();
    change(static_cast<std::uint32_t>(pages.size() - 1));
    change(kIndexPage);
    pager.ReleaseSavepoint();
    ASSERT_LE(pager.memory_use().changedInMemory, kMemoryPages * kPage);
  }
  // Every write took four versions, and each of them is still there.
  for (const FaultyIo::Change& write : io->changes) {
    EXPECT_EQ(write.path, "(scratch)");
    EXPECT_EQ(write.size, 4 * kPage);
  }
  EXPECT_EQ(pager.memory_use().changedInScratch, io->changes.size() * 4 * kPage);
  EXPECT_GE(pager.memory_use().changedInScratch, (pages.size() - kMemoryPages) * kPage);
  io->Disarm();
  for (std::uint32_t n = 0; n < pages.size(); ++n) ASSERT_EQ(*pager.Page(n), pages[n]) << n;
  pager.Commit();
  EXPECT_EQ(ReadFile(db_), Join(pages));
}

// A scan of pages that wait in the scratch file, and the commit that writes them, read it ahead:
// a call brings in many pages. A page read out of order takes one call, and every page reads
// as it was written.
TEST_F(PagerTest, ScansOfPagesInTheScratchFileReadItAhead) {
  constexpr std::uint32_t kAdded = 400;
  std::vector<Bytes> pages = MakeDatabase(db_, 1);
  auto io = std::make_shared<FaultyIo>();
  io->skipSyncs = true;
  PagerOptions options = WithIo(io);
  options.changeMemoryLimit = 16 * kPage;
  Pager pager(db_, Pager::Access::ReadWrite, kPage, options);
  pager.Begin();
  for (std::uint32_t i = 0; i < kAdded; ++i) {
    pages.push_back(Pattern(i + 1));
    pager.Append(pages.back());
  }
  std::size_t reads = io->reads;
  for (std::uint32_t n : {300u, 100u, 200u, 250u}) {
    EXPECT_EQ(*pager.Page(n), pages[n]) << n;
    EXPECT_EQ(io->reads, ++reads) << n;
  }
  for (std::uint32_t n = 1; n <= kAdded; ++n) ASSERT_EQ(*pager.Page(n), pages[n]) << n;
  EXPECT_LE(io->reads - reads, kAdded / 16);
  reads = io->reads;
  io->Arm(0, 0);
  pager.Commit();
  EXPECT_LE(io->reads - reads, kAdded / 16);
  EXPECT_EQ(ReadFile(db_), Join(pages));
}

// --- commits: order, recovery, failures ----------------------------------------------------

// A 40-page database and one transaction on it: every other page rewritten (each its own run)
// and one page appended.
class PagerCommitTest : public PagerTest {
 protected:
  static constexpr std::uint32_t kPages = 40;

  void SetUp() override {
    std::vector<Bytes> pages = MakeDatabase(db_, kPages, pageSize_);
    before_ = Join(pages);
    for (std::uint32_t n = 0; n < kPages; n += 2) pages[n] = Pattern(n + 1, pageSize_);
    pages.push_back(Pattern(99, pageSize_));
    after_ = Join(pages);
  }

  void Change(Pager& pager) {
    pager.Begin();
    for (std::uint32_t n = 0; n < kPages; n += 2) pager.Write(n, Pattern(n + 1, pageSize_));
    pager.Append(Pattern(99, pageSize_));
  }

  // The file changes of a successful commit of the transaction; the file is put back after.
  std::vector<FaultyIo::Change> ChangesOfCommit() {
    auto io = std::make_shared<FaultyIo>();
    {
      Pager pager(db_, Pager::Access::ReadWrite, pageSize_, WithIo(io));
      Change(pager);
      io->Arm(0, 0);
      pager.Commit();
    }
    EXPECT_EQ(ReadFile(db_), after_);
    WriteFile(db_, before_);
    return io->changes;
  }

  // Leaves the database as a commit killed before its change `k` (0-based) of the database
  // file: writes 0-20 (the last one the appended page), then the sync.
  void CrashBeforeDatabaseChange(std::size_t k) {
    auto io = std::make_shared<FaultyIo>();
    Pager pager(db_, Pager::Access::ReadWrite, pageSize_, WithIo(io));
    Change(pager);
    std::size_t seen = 0;
    io->crashBefore = [&](const FaultyIo::Change& c) { return c.path == db_ && seen++ == k; };
    io->Arm(0, 0);
    EXPECT_THROW(pager.Commit(), FaultyIo::SimulatedCrash);
  }

  bool JournalExists() const { return std::filesystem::exists(JournalPath(db_)); }

  // Commits, expecting success, then puts the file back for the next case.
  void CommitAndPutBack(Pager& pager) {
    pager.Commit();
    EXPECT_EQ(ReadFile(db_), after_);
    WriteFile(db_, before_);
  }

  // Commits, expecting a failure that names `error` and leaves the file and its folder as before.
  void ExpectFailedCommit(Pager& pager, int error) {
    try {
      pager.Commit();
      ADD_FAILURE() << "the commit succeeded";
    } catch (const PagerError& e) {
      EXPECT_NE(std::string(e.what()).find(ErrorText(error)), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("the database is unchanged"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(db_), before_);
    EXPECT_FALSE(JournalExists());
  }

  // The page size of the database: Jet 4's, unless a test of both formats sets Jet 3's.
  std::uint32_t pageSize_ = kPage;
  std::string before_;
  std::string after_;
};

// Promise 2: the journal and its folder entry are durable before the first write to the file;
// promise 3: the file is durable before the journal is removed.
TEST_F(PagerCommitTest, JournalIsDurableBeforeTheFileIsTouchedAndPagesGoInAscendingRuns) {
  std::vector<FaultyIo::Change> changes = ChangesOfCommit();
  const std::string journal = JournalPath(db_);
  EXPECT_EQ(journal, db_ + "-journal");
  auto index = [&](const std::string& kind, const std::string& path) {
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (changes[i].kind == kind && changes[i].path == path) return i;
    }
    return changes.size();
  };
  std::size_t journalSync = index("sync", journal);
  std::size_t folderSync = index("folder-sync", dir_.path());
  std::size_t firstPage = index("write", db_);
  std::size_t databaseSync = index("sync", db_);
  std::size_t removal = index("unlink", journal);
  EXPECT_LT(index("write", journal), journalSync);
  EXPECT_LT(journalSync, folderSync);
  EXPECT_LT(folderSync, firstPage);
  EXPECT_LT(databaseSync, removal);
  ASSERT_LT(removal, changes.size());
  std::uint64_t nextOffset = 0;
  std::size_t pageWrites = 0;
  std::size_t syncs = 0;
  for (const FaultyIo::Change& change : changes) {
    if (change.path != db_) continue;
    syncs += change.kind == "sync";
    if (change.kind != "write") continue;
    EXPECT_GE(change.offset, nextOffset);
    nextOffset = change.offset + change.size;
    ++pageWrites;
  }
  EXPECT_EQ(pageWrites, kPages / 2 + 1);  // twenty single pages and the appended one
  EXPECT_EQ(syncs, 1u);
}

TEST_F(PagerCommitTest, ConsecutivePagesGoOutInFewWrites) {
  auto io = std::make_shared<FaultyIo>();
  Pager pager(db_, Pager::Access::ReadWrite, kPage, WithIo(io));
  pager.Begin();
  for (std::uint32_t n = 5; n < 25; ++n) pager.Write(n, Pattern(n));
  for (int i = 0; i < 600; ++i) pager.Append(Pattern(1000 + i));
  io->Arm(0, 0);
  pager.Commit();
  std::size_t writes = 0;
  for (const FaultyIo::Change& change : io->changes) {
    writes += change.kind == "write" && change.path == db_;
  }
  EXPECT_LE(writes, 4u);  // pages 5-24 at once; 600 appended pages in a few large writes
  EXPECT_EQ(*pager.Page(639), Pattern(1599));
}

struct RecoveryCase {
  Pager::Access reopen;
  std::size_t databaseChanges;  // done before the crash
};

void PrintTo(const RecoveryCase& c, std::ostream* out) {
  *out << (c.reopen == Pager::Access::ReadOnly ? "reader" : "writer") << " after "
       << c.databaseChanges << " changes";
}

class PagerRecoveryTest : public PagerCommitTest,
                          public ::testing::WithParamInterface<RecoveryCase> {};

// Promise 5: the first opener, reader or writer, rolls back the journal that a crash left.
TEST_P(PagerRecoveryTest, AnUnfinishedCommitIsUndoneAtOpen) {
  CrashBeforeDatabaseChange(GetParam().databaseChanges);
  ASSERT_TRUE(JournalExists());
  if (GetParam().databaseChanges > 0) {
    ASSERT_NE(ReadFile(db_), before_);
  }
  {
    Pager pager(db_, GetParam().reopen, kPage);
    EXPECT_EQ(pager.page_count(), kPages);
    EXPECT_EQ(Text(pager.Page(0)), before_.substr(0, kPage));
  }
  EXPECT_EQ(ReadFile(db_), before_);
  EXPECT_FALSE(JournalExists());
}

INSTANTIATE_TEST_SUITE_P(Crashes, PagerRecoveryTest,
                         ::testing::Values(RecoveryCase{Pager::Access::ReadWrite, 0},
                                           RecoveryCase{Pager::Access::ReadWrite, 1},
                                           RecoveryCase{Pager::Access::ReadWrite,
                                                        21},  // the appended page too
                                           RecoveryCase{Pager::Access::ReadOnly, 7},
                                           RecoveryCase{Pager::Access::ReadOnly, 21}));

// Promise 5, whichever name of the file the crashed writer and the opener use.
TEST_F(PagerCommitTest, EveryNameOfTheFileFindsTheSameJournal) {
  const std::string link = dir_.File("link.mdb");
  std::filesystem::create_symlink("x.mdb", link);
  {
    auto io = std::make_shared<FaultyIo>();
    Pager pager(link, Pager::Access::ReadWrite, kPage, WithIo(io));
    Change(pager);
    std::size_t seen = 0;
    io->crashBefore = [&](const FaultyIo::Change& c) { return c.path == link && seen++ == 5; };
    io->Arm(0, 0);
    EXPECT_THROW(pager.Commit(), FaultyIo::SimulatedCrash);
  }
  ASSERT_NE(ReadFile(db_), before_);
  EXPECT_TRUE(JournalExists());
  EXPECT_FALSE(std::filesystem::exists(JournalPath(link)));
  { Pager pager(db_, Pager::Access::ReadOnly, kPage); }
  EXPECT_EQ(ReadFile(db_), before_);
}

TEST_F(PagerCommitTest, AReaderThatMayNotWriteLeavesTheJournalForAWriter) {
  CrashBeforeDatabaseChange(7);
  const std::string torn = ReadFile(db_);
  auto io = std::make_shared<FaultyIo>();
  io->refuseWriting = true;
  try {
    Pager reader(db_, Pager::Access::ReadOnly, kPage, WithIo(io));
    FAIL() << "read a database with an unfinished commit";
  } catch (const PagerError& e) {
    EXPECT_NE(std::string(e.what()).find("unfinished commit"), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(db_), torn);
  EXPECT_TRUE(JournalExists());
  Pager writer(db_, Pager::Access::ReadWrite, kPage);
  EXPECT_EQ(ReadFile(db_), before_);
}

// --- readers beside a writer --------------------------------------------------------------

// A one-way signal from one thread to another.
class Signal {
 public:
  void Raise() {
    std::lock_guard<std::mutex> hold(mutex_);
    raised_ = true;
    changed_.notify_all();
  }
  // Whether it was raised within a time far beyond any wait of these tests.
  bool Await() {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return raised_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// File calls that say when a lock is refused (its pager then waits or gives up), and that can
// hold the first write until told to go on.
class GateIo : public FileIo {
 public:
  int LockByte(int fd, short type, off_t offset) override {
    int result = FileIo::LockByte(fd, type, offset);
    if (result != 0) {
      ++refusals;
      lockRefused.Raise();
    }
    return result;
  }
  ssize_t Pwritev(int fd, const iovec* parts, int count, off_t offset) override {
    if (holdFirstWrite && !wrote_.exchange(true)) {
      writing.Raise();
      resume.Await();
    }
    return FileIo::Pwritev(fd, parts, count, offset);
  }

  bool holdFirstWrite = false;
  std::atomic<int> refusals{0};
  Signal lockRefused;
  Signal writing;  // the first write has begun and waits for `resume`
  Signal resume;

 private:
  std::atomic<bool> wrote_{false};
};

PagerOptions Waiting(std::shared_ptr<FileIo> io, std::chrono::milliseconds wait) {
  PagerOptions options = WithIo(std::move(io));
  options.lockWait = wait;
  return options;
}

// Every page of the file as `pager` reads it.
std::string ReadAll(Pager& pager) {
  std::string bytes;
  for (std::uint32_t n = 0; n < pager.page_count(); ++n) bytes += Text(pager.Page(n));
  return bytes;
}

// Runs `body` on a thread of its own; Join() gives the text of what it threw, if anything.
class Background {
 public:
  explicit Background(std::function<void()> body)
      : thread_([this, body = std::move(body)] {
          try {
            body();
          } catch (const std::exception& e) {
            failure_ = e.what();
          }
        }) {}
  ~Background() {
    if (thread_.joinable()) thread_.join();
  }
  std::string Join() {
    thread_.join();
    return failure_;
  }

 private:
  std::string failure_;
  std::thread thread_;
};

constexpr std::chrono::milliseconds kBriefWait{20};
constexpr std::chrono::milliseconds kLongWait{60000};

// Promise 7: a reader sees the file as its last commit left it.
TEST_F(PagerCommitTest, AWriterBesideReadersSeesTheirCommittedStateUntilItCommits) {
  Pager writer(db_, Pager::Access::ReadWrite, kPage);
  Change(writer);
  {
    Pager reader(db_, Pager::Access::ReadOnly, kPage);
    EXPECT_EQ(reader.page_count(), kPages);
    EXPECT_EQ(ReadAll(reader), before_);
  }
  writer.Commit();
  Pager reader(db_, Pager::Access::ReadOnly, kPage);
  EXPECT_EQ(ReadAll(reader), after_);
}

// Promise 7: the file does not change under a reader.
TEST_F(PagerCommitTest, ACommitWaitsForTheReadersItFinds) {
  auto reader = std::make_unique<Pager>(db_, Pager::Access::ReadOnly, kPage);
  auto io = std::make_shared<GateIo>();
  Pager writer(db_, Pager::Access::ReadWrite, kPage, Waiting(io, kLongWait));
  Change(writer);
  Background commit([&] { writer.Commit(); });
  ASSERT_TRUE(io->lockRefused.Await());
  EXPECT_EQ(ReadAll(*reader), before_);
  EXPECT_FALSE(JournalExists());
  reader.reset();
  EXPECT_EQ(commit.Join(), "");
  EXPECT_EQ(ReadFile(db_), after_);
}

// Promise 6: a commit that readers outlast fails, the file as before and the transaction open.
TEST_F(PagerCommitTest, ACommitThatReadersOutlastFailsAndTheFileStaysAsItWas) {
  Pager reader(db_, Pager::Access::ReadOnly, kPage);
  Pager writer(db_, Pager::Access::ReadWrite, kPage, Waiting(SystemFileIo(), kBriefWait));
  Change(writer);
  try {
    writer.Commit();
    ADD_FAILURE() << "committed under a reader";
  } catch (const PagerError& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos)
        << e.what();
    EXPECT_NE(std::string(e.what()).find("the database is unchanged"), std::string::npos);
  }
  EXPECT_TRUE(writer.InTransaction());
  EXPECT_EQ(ReadFile(db_), before_);
  EXPECT_FALSE(JournalExists());
  EXPECT_EQ(ReadAll(reader), before_);
  writer.Rollback();
  EXPECT_EQ(writer.page_count(), kPages);
  EXPECT_EQ(ReadFile(db_), before_);
}

// Promise 7: a reader opening during a commit reads nothing until the commit has ended.
TEST_F(PagerCommitTest, AReaderArrivingDuringACommitWaitsForItsEnd) {
  auto io = std::make_shared<GateIo>();
  io->holdFirstWrite = true;
  Pager writer(db_, Pager::Access::ReadWrite, kPage, WithIo(io));
  Change(writer);
  Background commit([&] { writer.Commit(); });
  ASSERT_TRUE(io->writing.Await());
  // Within a brief wait the commit does not end: the reader gives up and reads nothing.
  try {
    Pager reader(db_, Pager::Access::ReadOnly, kPage, Waiting(SystemFileIo(), kBriefWait));
    ADD_FAILURE() << "opened during a commit";
  } catch (const PagerError& e) {
    EXPECT_NE(std::string(e.what()).find("in use by another program"), std::string::npos)
        << e.what();
  }
  auto readerIo = std::make_shared<GateIo>();
  std::string seen;
  Background read([&] {
    Pager reader(db_, Pager::Access::ReadOnly, kPage, Waiting(readerIo, kLongWait));
    seen = ReadAll(reader);
  });
  ASSERT_TRUE(readerIo->lockRefused.Await());
  io->resume.Raise();
  EXPECT_EQ(commit.Join(), "");
  EXPECT_EQ(read.Join(), "");
  EXPECT_EQ(seen, after_);
}

// Promise 8: however long it would wait for readers, a second writer is turned away at its first
// try.
TEST_F(PagerCommitTest, TwoWritersExcludeEachOtherAtOnce) {
  Pager writer(db_, Pager::Access::ReadWrite, kPage);
  auto io = std::make_shared<GateIo>();
  EXPECT_THROW(Pager(db_, Pager::Access::ReadWrite, kPage, Waiting(io, kLongWait)), PagerError);
  EXPECT_EQ(io->refusals, 1);
}

struct TornJournal {
  const char* name;
  std::function<void(std::string&)> damage;
};

void PrintTo(const TornJournal& c, std::ostream* out) {
  *out << c.name;
}

class PagerTornJournalTest : public PagerCommitTest,
                             public ::testing::WithParamInterface<TornJournal> {};

// The crash comes before the first database write, so the journal is whole; each case damages
// it as an interrupted or lost write would. Promise 5: a damaged journal is thrown away unused.
TEST_P(PagerTornJournalTest, ADamagedJournalIsThrownAway) {
  CrashBeforeDatabaseChange(0);
  ASSERT_EQ(CheckJournal(SystemFileIo(), JournalPath(db_)), JournalState::Hot);
  std::string journal = ReadFile(JournalPath(db_));
  GetParam().damage(journal);
  WriteFile(JournalPath(db_), journal);
  EXPECT_EQ(CheckJournal(SystemFileIo(), JournalPath(db_)), JournalState::Torn);
  // A write here shows that the damaged journal does not get replayed over the file.
  std::string marked = before_;
  marked[5 * kPage] ^= 1;
  WriteFile(db_, marked);
  { Pager pager(db_, Pager::Access::ReadWrite, kPage); }
  EXPECT_FALSE(JournalExists());
  EXPECT_EQ(ReadFile(db_), marked);
}

constexpr std::size_t kJournalHeader = 64;

INSTANTIATE_TEST_SUITE_P(
    Damage, PagerTornJournalTest,
    ::testing::Values(
        TornJournal{"Empty", [](std::string& j) { j.clear(); }},
        TornJournal{"HeaderCut", [](std::string& j) { j.resize(kJournalHeader - 1); }},
        TornJournal{"LastRecordCut", [](std::string& j) { j.pop_back(); }},
        TornJournal{"HeaderByte", [](std::string& j) { j[20] ^= 0x40; }},
        TornJournal{"PageByte", [](std::string& j) { j[kJournalHeader + 100] ^= 1; }},
        TornJournal{"PageNumber", [](std::string& j) { j[kJournalHeader] ^= 2; }},
        TornJournal{"LastChecksum", [](std::string& j) { j.back() ^= 0x80; }},
        TornJournal{"SecondHalfZeroed",
                    [](std::string& j) { std::fill(j.begin() + j.size() / 2, j.end(), '\0'); }}),
    [](const auto& test) { return std::string(test.param.name); });

// The commits that fail at one change or meet a full disk, in pages of Jet 4 (4 KiB) and of
// Jet 3 (Access 97, 2 KiB).
class PagerFailingCommitTest : public PagerCommitTest,
                               public ::testing::WithParamInterface<const JetFormat*> {
 protected:
  void SetUp() override {
    pageSize_ = GetParam()->pageSize;
    PagerCommitTest::SetUp();
  }
};

// Promise 6: a commit that fails at any one of its changes leaves the file as before and the
// transaction open.
TEST_P(PagerFailingCommitTest, EveryFailingChangeLeavesTheFileAsItWas) {
  const std::vector<FaultyIo::Change> changes = ChangesOfCommit();
  ASSERT_GT(changes.size(), kPages / 2);
  for (std::size_t n = 1; n <= changes.size(); ++n) {
    SCOPED_TRACE("change " + std::to_string(n) + ": " + changes[n - 1].kind + " " +
                 changes[n - 1].path);
    int error = changes[n - 1].kind == "write" ? ENOSPC : EIO;
    auto io = std::make_shared<FaultyIo>();
    Pager pager(db_, Pager::Access::ReadWrite, pageSize_, WithIo(io));
    Change(pager);
    io->Arm(n, error);
    if (n == changes.size() && changes[n - 1].kind == "folder-sync") {
      CommitAndPutBack(pager);  // the journal is gone already: the commit has taken effect
      continue;
    }
    ExpectFailedCommit(pager, error);
    ASSERT_TRUE(pager.InTransaction());
    EXPECT_EQ(*pager.Page(0), Pattern(1, pageSize_));
    pager.Rollback();
    EXPECT_EQ(*pager.Page(0), Pattern(1000, pageSize_));
    Change(pager);
    CommitAndPutBack(pager);
  }
}

// Promise 6, for a file system that fills up anywhere in the commit.
TEST_P(PagerFailingCommitTest, ACommitIntoAFullFileSystemFailsAndChangesNothing) {
  std::uint64_t journalBytes = 0;
  for (const FaultyIo::Change& change : ChangesOfCommit()) {
    if (change.kind == "write" && change.path == JournalPath(db_)) journalBytes += change.size;
  }
  const std::uint64_t needed = journalBytes + pageSize_;  // the journal, then the appended page
  for (std::uint64_t free :
       {std::uint64_t{0}, std::uint64_t{100}, journalBytes - 1, journalBytes, needed - 1, needed}) {
    SCOPED_TRACE("free bytes: " + std::to_string(free));
    Pager pager(db_, Pager::Access::ReadWrite, pageSize_,
                WithIo(std::make_shared<FullDiskIo>(free)));
    Change(pager);
    if (free >= needed) {
      CommitAndPutBack(pager);
    } else {
      ExpectFailedCommit(pager, ENOSPC);
      pager.Rollback();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, PagerFailingCommitTest,
                         ::testing::Values(&kJet4Format, &kJet3Format), [](const auto& test) {
                           return std::string(test.param == &kJet3Format ? "Jet3" : "Jet4");
                         });

// Promise 6, when putting the file back fails too: every call but Rollback() throws, and
// promise 5 takes over at the next opening.
TEST_F(PagerCommitTest, ACommitThatCannotBeUndoneLeavesThatToTheNextOpener) {
  std::vector<FaultyIo::Change> changes = ChangesOfCommit();
  std::size_t firstPage = 0;
  while (changes[firstPage].kind != "write" || changes[firstPage].path != db_) ++firstPage;
  auto io = std::make_shared<FaultyIo>();
  auto pager = std::make_unique<Pager>(db_, Pager::Access::ReadWrite, kPage, WithIo(io));
  Change(*pager);
  io->Arm(firstPage + 2, EIO, true);  // one page is written, then the device fails for good
  try {
    pager->Commit();
    FAIL() << "the commit succeeded";
  } catch (const PagerError& e) {
    EXPECT_NE(std::string(e.what()).find("when the database is opened again"), std::string::npos)
        << e.what();
  }
  EXPECT_NE(ReadFile(db_), before_);
  EXPECT_THROW(pager->Page(0), PagerError);
  EXPECT_THROW(pager->Begin(), PagerError);
  pager->Rollback();
  pager.reset();
  Pager reopened(db_, Pager::Access::ReadWrite, kPage);
  EXPECT_EQ(ReadFile(db_), before_);
  EXPECT_FALSE(JournalExists());
}

// Promise 9: a full disk under the scratch file fails only the call that moved pages there.
TEST_F(PagerCommitTest, AFullDiskWhileMovingChangesOutOfMemoryFailsOnlyThatWrite) {
  auto io = std::make_shared<FaultyIo>();
  PagerOptions options = WithIo(io);
  options.changeMemoryLimit = 2 * kPage;
  Pager pager(db_, Pager::Access::ReadWrite, kPage, options);
  pager.Begin();
  pager.Write(0, Pattern(1));
  pager.Write(1, Pattern(2));
  io->Arm(1, ENOSPC, true);
  EXPECT_THROW(pager.Write(2, Pattern(3)), PagerError);
  EXPECT_EQ(*pager.Page(0), Pattern(1));
  EXPECT_EQ(*pager.Page(1), Pattern(2));
  EXPECT_EQ(Text(pager.Page(2)), before_.substr(2 * kPage, kPage));
  io->Disarm();
  pager.Rollback();
  EXPECT_EQ(ReadFile(db_), before_);
}

// --- nested savepoints ---------------------------------------------------------------------

// Pager calls on a four-page database, one character each: S opens a savepoint, R releases the
// innermost one, U rolls back to it, A appends a page and a digit rewrites that page.
struct SavepointScript {
  const char* name;
  const char* steps;
};

void PrintTo(const SavepointScript& c, std::ostream* out) {
  *out << c.name;
}

class PagerSavepointTest
    : public PagerTest,
      public ::testing::WithParamInterface<std::tuple<SavepointScript, std::size_t>> {};

// After every step each page reads as the script says, and the pager holds exactly the distinct
// versions that the transaction and its open savepoints can still bring back. The second
// parameter is the memory bound in pages; with two, versions keep moving to the scratch file.
TEST_P(PagerSavepointTest, KeepExactlyTheVersionsThatCanComeBack) {
  constexpr std::uint32_t kSmall = 512;
  constexpr std::uint32_t kPages = 4;
  constexpr std::uint32_t kFirstSeed = 1000;  // MakeDatabase's
  const auto& [script, memoryPages] = GetParam();
  MakeDatabase(db_, kPages, kSmall, kFirstSeed);
  PagerOptions options;
  options.changeMemoryLimit = memoryPages * kSmall;
  Pager pager(db_, Pager::Access::ReadWrite, kSmall, options);
  // The seed of each page's pattern, now and when each open savepoint opened.
  std::vector<std::uint32_t> now;
  for (std::uint32_t n = 0; n < kPages; ++n) now.push_back(kFirstSeed + n);
  std::vector<std::vector<std::uint32_t>> open;
  std::uint32_t seed = 1;
  pager.Begin();
  for (const char* step = script.steps; *step != '\0'; ++step) {
    SCOPED_TRACE("step " + std::to_string(step - script.steps) + " '" + *step + "'");
    if (*step == 'S') {
      pager.Savepoint();
      open.push_back(now);
    } else if (*step == 'R') {
      pager.ReleaseSavepoint();
      open.pop_back();
    } else if (*step == 'U') {
      pager.RollbackToSavepoint();
      now = open.back();
      open.pop_back();
    } else if (*step == 'A') {
      ASSERT_EQ(pager.Append(Pattern(seed, kSmall)), now.size());
      now.push_back(seed++);
    } else {
      auto n = static_cast<std::uint32_t>(*step - '0');
      pager.Write(n, Pattern(seed, kSmall));
      now[n] = seed++;
    }
    ASSERT_EQ(pager.page_count(), now.size());
    for (std::uint32_t n = 0; n < now.size(); ++n) {
      ASSERT_EQ(*pager.Page(n), Pattern(now[n], kSmall)) << "page " << n;
    }
    std::set<std::pair<std::uint32_t, std::uint32_t>> held;  // changed pages and their seeds
    open.push_back(now);
    for (const std::vector<std::uint32_t>& seeds : open) {
      for (std::uint32_t n = 0; n < seeds.size(); ++n) {
        if (n >= kPages || seeds[n] != kFirstSeed + n) held.insert({n, seeds[n]});
      }
    }
    open.pop_back();
    const Pager::MemoryUse use = pager.memory_use();
    EXPECT_EQ(use.changedInMemory + use.changedInScratch, held.size() * kSmall);
    EXPECT_LE(use.changedInMemory, memoryPages * kSmall);
  }
  pager.Commit();
  std::vector<Bytes> expected;
  for (std::uint32_t s : now) expected.push_back(Pattern(s, kSmall));
  EXPECT_EQ(ReadFile(db_), Join(expected));
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, PagerSavepointTest,
    ::testing::Combine(
        ::testing::Values(
            // A page written again under the outer savepoint after an inner one released it.
            SavepointScript{"RewrittenAfterInnerRelease", "SS0R0U"},
            SavepointScript{"RewrittenAfterInnerReleaseKept", "SS0R0R"},
            // A page first changed inside the inner savepoint, undone with the outer one.
            SavepointScript{"FirstChangedInsideInner", "SS3RU"},
            SavepointScript{"AppendedInsideInner", "SSARU"},
            SavepointScript{"FirstChangedFourLevelsDown", "SSSS2RRRU"},
            // An inner rollback brings back the outer savepoint's version, written again after.
            SavepointScript{"InnerRollbackThenRewrite", "S0S0U0U"},
            // A version from before every savepoint, passed out through the levels.
            SavepointScript{"ChangedBeforeAllSavepoints", "0SS0R0U"},
            SavepointScript{"ChangedBeforeAllKeptInMiddle", "0S1SS0RR0U"},
            SavepointScript{"ThreeLevelsReleasedOneByOne", "S0S1S01RR2U"},
            // Siblings under one outer savepoint: the second rolls back to the first's version.
            SavepointScript{"SiblingRollsBackToSibling", "S0S0RS0UR"},
            SavepointScript{"SiblingsBothReleased", "S01S0RS1RU"},
            // Statements one after another with nothing around them: old versions go at once.
            SavepointScript{"StatementsInARow", "S0R0S01RS0AR1S2RS3U"},
            // Rollbacks at every level, with savepoints left open at the commit.
            SavepointScript{"MixedLevels", "A0SA1S4S2U0SAR3RS5"}),
        ::testing::Values(std::size_t{64}, std::size_t{2})),
    [](const auto& test) {
      return std::string(std::get<0>(test.param).name) + "_" +
             std::to_string(std::get<1>(test.param)) + "Pages";
    });

}  // namespace
}  // namespace drelko::jet
