// Stand-ins for the operating system's file calls that the page store's tests hand to a pager
// through PagerOptions::io: one that skips syncs, one that kills its process at a chosen change
// of the database or its journal (before it, halfway through a write, or as a power cut), and a
// file system with only so many bytes left. What each promises is said above it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "jet/pager/file_io.h"

namespace drelko::testing {

// The system's sync calls are skipped: a killed process loses nothing that the kernel holds,
// and the power-cut mode of KillingIo models the loss of writes not yet synced by itself.
class NoSyncIo : public jet::FileIo {
 public:
  int SyncData(int) override { return 0; }
  int SyncFolder(const std::string&) override { return 0; }
};

// The file calls of a process to be killed. Once armed it numbers each change of the files it
// opened by name (the database and its journal; not the scratch file), counting each block of a
// write on its own, and kills the process at change `killAt` (0-based): before it (Kill); after
// half the bytes of a write (Tear); or, as a power cut, after some of the writes since each
// file's last sync have reached the file and the others not (PowerCut: writes wait in memory
// until their file is synced, and a kill lets a random half of those waiting through). With no
// `killAt` it kills nothing and only notes which file each change was made to.
class KillingIo : public NoSyncIo {
 public:
  enum class Mode { Kill, Tear, PowerCut };
  static constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();
  // The size of the pieces a write is cut into: one block of the file.
  static constexpr std::size_t kBlock = 4096;

  explicit KillingIo(Mode mode, std::size_t killAt = kNever) : mode_(mode), killAt_(killAt) {}

  void Arm() { armed_ = true; }
  // The file of each change so far, in order; empty for a change of a folder.
  const std::vector<std::string>& changed_files() const { return changed_; }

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
    changed_.push_back(fd >= 0 ? named_[fd] : std::string());
    if (changed_.size() - 1 != killAt_) return;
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
  bool armed_ = false;
  std::vector<std::string> changed_;
  std::map<int, std::string> named_;
  std::map<int, std::vector<std::pair<std::size_t, std::string>>> waiting_;
};

inline std::string ModeName(KillingIo::Mode mode) {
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

inline void PrintTo(KillingIo::Mode mode, std::ostream* out) {
  *out << ModeName(mode);
}

// A file system with a number of bytes left: a write that grows a file gets what is left, then
// fails with ENOSPC; shrinking or removing a file gives its bytes back.
class FullDiskIo : public jet::FileIo {
 public:
  explicit FullDiskIo(std::uint64_t free) : free_(free) {}

  void SetFree(std::uint64_t free) { free_ = free; }

  ssize_t Pwritev(int fd, const iovec* parts, int count, off_t offset) override {
    std::uint64_t size = 0;
    for (int i = 0; i < count; ++i) size += parts[i].iov_len;
    std::uint64_t length = LengthOf(fd);
    std::uint64_t start = static_cast<std::uint64_t>(offset);
    std::uint64_t fits = std::max(length, start) + free_ - start;
    if (fits == 0) {
      errno = ENOSPC;
      return -1;
    }
    std::vector<iovec> granted(parts, parts + count);
    std::uint64_t left = std::min(size, fits);
    for (iovec& part : granted) {
      part.iov_len = std::min<std::uint64_t>(part.iov_len, left);
      left -= part.iov_len;
    }
    ssize_t n = FileIo::Pwritev(fd, granted.data(), count, offset);
    if (n > 0) free_ -= LengthOf(fd) - length;
    return n;
  }
  int Truncate(int fd, off_t length) override {
    std::uint64_t before = LengthOf(fd);
    int result = FileIo::Truncate(fd, length);
    if (result == 0 && before > LengthOf(fd)) free_ += before - LengthOf(fd);
    return result;
  }
  int Unlink(const std::string& path) override {
    std::error_code ec;
    std::uint64_t size = std::filesystem::file_size(path, ec);
    int result = FileIo::Unlink(path);
    if (result == 0 && !ec) free_ += size;
    return result;
  }

 private:
  std::uint64_t LengthOf(int fd) {
    struct stat info;
    return FileIo::Stat(fd, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  }

  std::uint64_t free_;
};

// Puts `bytes` into the file at `path` in place. Emptying a file and writing it again would
// make ext4 flush it to the disk on close, which costs more than the rest of one kill.
inline void RestoreFile(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
  ::close(fd);
}

}  // namespace drelko::testing
