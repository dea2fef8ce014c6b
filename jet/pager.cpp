/*
 * Opens a database file, locks it for the object's lifetime and hands out whole pages by number.
 * The constructor settles the descriptor, the lock and the page count; Page then reads from the
 * descriptor on each call and caches nothing. Closing the descriptor in the destructor also gives
 * up the lock.
 */
#include "jet/pager.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace drelko::jet {

Pager::Pager(const std::string& path, Access access, std::uint32_t pageSize)
    : path_(path), access_(access), pageSize_(pageSize) {
  int flags = (access == Access::ReadOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC;
  fd_ = ::open(path.c_str(), flags);
  if (fd_ < 0) {
    throw JetError("cannot open '" + path + "': " + std::strerror(errno));
  }
  int lock = access == Access::ReadOnly ? LOCK_SH : LOCK_EX;
  // The destructor does not run when a constructor throws, so failures from here on close the
  // descriptor themselves.
  if (::flock(fd_, lock | LOCK_NB) != 0) {
    ::close(fd_);
    throw JetError("the database '" + path + "' is in use by another program");
  }
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    ::close(fd_);
    throw JetError("cannot read '" + path + "': " + std::strerror(errno));
  }
  // Rounds down: 10000 bytes in pages of 4096 count as 2 pages.
  pageCount_ = static_cast<std::uint32_t>(static_cast<std::uint64_t>(st.st_size) / pageSize_);
}

Pager::~Pager() {
  if (fd_ >= 0) ::close(fd_);
}

PageRef Pager::Page(std::uint32_t number) {
  if (number >= pageCount_) {
    throw JetError("page " + std::to_string(number) + " lies outside the file (" +
                   std::to_string(pageCount_) + " pages)");
  }
  auto page = std::make_shared<std::vector<std::uint8_t>>(pageSize_);
  off_t offset = static_cast<off_t>(number) * pageSize_;
  size_t done = 0;
  while (done < pageSize_) {
    ssize_t n = ::pread(fd_, page->data() + done, pageSize_ - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file ended inside the page; errno says nothing then.
    if (n <= 0) {
      throw JetError("cannot read page " + std::to_string(number) + " of '" + path_ + "'" +
                     (n < 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    }
    done += static_cast<size_t>(n);
  }
  return page;
}

}  // namespace drelko::jet
