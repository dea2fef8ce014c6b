/*
 * Wraps the POSIX file calls in FileIo and builds File on top, which owns one descriptor. FileIo
 * mostly passes results and errno through untouched, while File retries interrupted calls,
 * continues short reads and writes, and turns failures into PagerError. Because the reason travels
 * in errno, it has to be read before another call can change it. A File that was moved from or
 * closed holds -1, which is what keeps a descriptor from being closed twice.
 */
#include "jet/pager/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "jet/pager/pager_error.h"

namespace drelko::jet {

namespace {

// Locks owned by the open file (Linux); elsewhere the process's locks, which two opens of a file
// in one process share.
#ifdef F_OFD_SETLK
constexpr int kSetLock = F_OFD_SETLK;
#else
constexpr int kSetLock = F_SETLK;
#endif

// How many parts one pwritev call takes (the system's IOV_MAX).
constexpr std::size_t kMaxWriteParts = IOV_MAX;

// Folder syncs that the file system does not support are not failures: such a file system keeps
// its folder entries by other means (or not at all, which no call of ours could change).
bool FolderSyncUnsupported(int error) {
  return error == EINVAL || error == ENOTSUP;
}

}  // namespace

int FileIo::Open(const std::string& path, int flags, mode_t mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

int FileIo::OpenAnonymous(const std::string& folder) {
#ifdef O_TMPFILE
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These three errors can mean that the kernel or file system has no O_TMPFILE, so they lead on
  // to a named file. Another error, such as EACCES, goes back to the caller with errno intact.
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
    return fd;
#endif
  std::string name = folder + "/.drelko-scratch-XXXXXX";
  // mkostemp writes the chosen name into the string, which the unlink then uses. The unlinked file
  // lives on until its descriptor is closed.
  int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0)
    ::unlink(name.c_str());
  return named;
}

int FileIo::Close(int fd) {
  return ::close(fd);
}

ssize_t FileIo::Pread(int fd, void* buffer, std::size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

ssize_t FileIo::Pwritev(int fd, const iovec* parts, int count, off_t offset) {
  return ::pwritev(fd, parts, count, offset);
}

int FileIo::SyncData(int fd) {
  return ::fdatasync(fd);
}

int FileIo::SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return -1;
  int result = ::fsync(fd);
  // Saved because close may overwrite errno before the caller reads it.
  int error = errno;
  ::close(fd);
  if (result != 0 && FolderSyncUnsupported(error))
    return 0;
  errno = error;
  return result;
}

int FileIo::Truncate(int fd, off_t length) {
  return ::ftruncate(fd, length);
}

int FileIo::Stat(int fd, struct stat* info) {
  return ::fstat(fd, info);
}

int FileIo::Unlink(const std::string& path) {
  return ::unlink(path.c_str());
}

int FileIo::LockByte(int fd, short type, off_t offset) {
  // Zeroing matters: F_OFD_SETLK requires l_pid to be 0.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return ::fcntl(fd, kSetLock, &lock);
}

std::shared_ptr<FileIo> SystemFileIo() {
  static const std::shared_ptr<FileIo> system = std::make_shared<FileIo>();
  return system;
}

// Takes ownership of `fd`, which must have come from the same `io`, since Close hands it back
// there.
File::File(std::shared_ptr<FileIo> io, std::string path, int fd)
    : io_(std::move(io)), path_(std::move(path)), fd_(fd) {}

File::~File() {
  Close();
}

File::File(File&& other) noexcept
    : io_(std::move(other.io_)), path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {}

File& File::operator=(File&& other) noexcept {
  // Without this test a self-move would close the very descriptor it is meant to keep. The old
  // file is closed first, while io_ still is the interface that opened it.
  if (this != &other) {
    Close();
    io_ = std::move(other.io_);
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File File::Open(std::shared_ptr<FileIo> io, const std::string& path, int flags, mode_t mode) {
  int fd = io->Open(path, flags, mode);
  if (fd < 0)
    throw PagerError("cannot open '" + path + "': " + ErrorText(errno));
  return File(std::move(io), path, fd);
}

File File::OpenAnonymous(std::shared_ptr<FileIo> io, const std::string& folder) {
  int fd = io->OpenAnonymous(folder);
  if (fd < 0) {
    throw PagerError("cannot make a scratch file in '" + folder + "': " + ErrorText(errno));
  }
  // The path is made up and serves error messages only; nothing can be opened by it.
  return File(std::move(io), folder + "/(scratch file)", fd);
}

// A short read is continued where it stopped: if 4096 bytes are wanted and 1000 arrive, the next
// call asks for 3096 at offset + 1000. Reaching the end of the file is no error, so callers
// compare the result with the size they asked for.
std::size_t File::ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    ssize_t n = io_->Pread(fd_, buffer.data() + done, buffer.size() - done,
                           static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      Fail("cannot read", errno);
    if (n == 0)
      break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void File::WriteAt(std::uint64_t offset, std::span<const iovec> parts) {
  // A private copy, because progress is recorded by moving the base and length of the parts.
  std::vector<iovec> rest(parts.begin(), parts.end());
  std::size_t first = 0;
  for (;;) {
    // Skipping empty parts makes sure the call below has bytes to write, so that a result of 0
    // cannot just mean an empty request. When nothing is left, no call is made.
    while (first < rest.size() && rest[first].iov_len == 0)
      ++first;
    if (first == rest.size())
      return;
    int count = static_cast<int>(std::min(rest.size() - first, kMaxWriteParts));
    ssize_t n = io_->Pwritev(fd_, rest.data() + first, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      Fail("cannot write", errno);
    // A regular file that takes no byte of a non-empty write has no room for it.
    if (n == 0)
      Fail("cannot write", ENOSPC);
    offset += static_cast<std::uint64_t>(n);
    // Takes the written bytes off the front of the list. With parts of 10 and 20 bytes and n = 15,
    // the first step of 10 finishes part one and a step of 5 leaves part two with 15 bytes. An
    // empty part in between takes a step of 0 and is passed over.
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      std::size_t step = std::min(left, rest[first].iov_len);
      rest[first].iov_base = static_cast<char*>(rest[first].iov_base) + step;
      rest[first].iov_len -= step;
      left -= step;
      if (rest[first].iov_len == 0)
        ++first;
    }
  }
}

void File::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // iovec has no const form; pwritev only reads from the buffer.
  iovec part{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
  WriteAt(offset, std::span<const iovec>(&part, 1));
}

void File::Sync() {
  if (io_->SyncData(fd_) != 0)
    Fail("cannot flush", errno);
}

void File::Truncate(std::uint64_t length) {
  if (io_->Truncate(fd_, static_cast<off_t>(length)) != 0)
    Fail("cannot set the length of", errno);
}

std::uint64_t File::Size() {
  struct stat info;
  if (io_->Stat(fd_, &info) != 0)
    Fail("cannot read the size of", errno);
  return static_cast<std::uint64_t>(info.st_size);
}

mode_t File::Mode() {
  struct stat info;
  if (io_->Stat(fd_, &info) != 0)
    Fail("cannot read the permissions of", errno);
  // Drops the file type bits and keeps the permission, set-id and sticky bits.
  return info.st_mode & 07777;
}

bool File::TryLock(short type, std::uint64_t offset) {
  if (io_->LockByte(fd_, type, static_cast<off_t>(offset)) == 0) return true;
  // POSIX lets a conflicting lock be reported with either error, so both mean "held by another"
  // and not a failure.
  if (errno == EAGAIN || errno == EACCES) return false;
  Fail("cannot lock", errno);
}

void File::Unlock(std::uint64_t offset) {
  // Fails only for a descriptor that is not open, which then holds no lock.
  io_->LockByte(fd_, F_UNLCK, static_cast<off_t>(offset));
}

void File::Close() {
  // The descriptor is set to -1 before the call, so a second Close or the destructor does nothing.
  // The result of closing is not reported.
  if (fd_ >= 0)
    io_->Close(std::exchange(fd_, -1));
}

void File::Fail(const std::string& what, int error) const {
  throw PagerError(what + " '" + path_ + "': " + ErrorText(error));
}

std::string FolderOf(const std::string& path) {
  std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

std::string ErrorText(int error) {
  return std::strerror(error);
}

}  // namespace drelko::jet
