// The file calls of the page store, behind one small interface so that a test can
// stand in for the operating system (a disk that fills up, a process killed between two writes),
// and `File`, an open file that closes itself and reports every failure as a PagerError naming
// the file and the system's reason.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace drelko::jet {

// The operating system's file calls. Each returns what the POSIX call returns and sets errno on
// failure; a test derives from it and overrides the calls it wants to watch or fail.
class FileIo {
 public:
  virtual ~FileIo() = default;

  virtual int Open(const std::string& path, int flags, mode_t mode);
  // A new read-write file without a name in `folder`; it vanishes when closed.
  virtual int OpenAnonymous(const std::string& folder);
  virtual int Close(int fd);
  virtual ssize_t Pread(int fd, void* buffer, std::size_t size, off_t offset);
  virtual ssize_t Pwritev(int fd, const iovec* parts, int count, off_t offset);
  // Makes the file's bytes and length durable.
  virtual int SyncData(int fd);
  // Makes the entries of a folder (files created or removed) durable.
  virtual int SyncFolder(const std::string& folder);
  virtual int Truncate(int fd, off_t length);
  virtual int Stat(int fd, struct stat* info);
  virtual int Unlink(const std::string& path);
  // Sets an advisory lock on the byte at `offset` without waiting: `type` is F_RDLCK (shared),
  // F_WRLCK (exclusive) or F_UNLCK. The lock belongs to the open file, not to the process, so two
  // opens of one file conflict even within a process; it goes when the file is closed.
  virtual int LockByte(int fd, short type, off_t offset);
};

// The shared instance that calls the operating system.
std::shared_ptr<FileIo> SystemFileIo();

// An open file. Move-only; closes itself.
class File {
 public:
  File() = default;
  File(std::shared_ptr<FileIo> io, std::string path, int fd);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path`; throws PagerError when it cannot.
  static File Open(std::shared_ptr<FileIo> io, const std::string& path, int flags, mode_t mode = 0);
  // A nameless scratch file in `folder`; throws PagerError when none can be made.
  static File OpenAnonymous(std::shared_ptr<FileIo> io, const std::string& folder);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  FileIo& io() const { return *io_; }

  // Reads up to `buffer.size()` bytes at `offset`; fewer only where the file ends.
  std::size_t ReadAt(std::uint64_t offset, std::span<std::uint8_t> buffer);
  // Writes every byte of `parts`, in order, from `offset` on.
  void WriteAt(std::uint64_t offset, std::span<const iovec> parts);
  void WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void Sync();
  void Truncate(std::uint64_t length);
  std::uint64_t Size();
  mode_t Mode();
  // Takes or changes the advisory lock on the byte at `offset` without waiting (F_RDLCK,
  // F_WRLCK); false when another holder conflicts.
  bool TryLock(short type, std::uint64_t offset);
  // Gives up the lock on the byte at `offset`, if held.
  void Unlock(std::uint64_t offset);
  void Close();

 private:
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::shared_ptr<FileIo> io_;
  std::string path_;
  int fd_ = -1;
};

// The folder that holds `path` ("." for a bare file name).
std::string FolderOf(const std::string& path);

// The system's text for an errno value.
std::string ErrorText(int error);

}  // namespace drelko::jet
