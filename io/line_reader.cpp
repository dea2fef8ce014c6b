#include "io/line_reader.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/io_failure.h"

namespace drelko::io {
namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr char kEndOfData = 0x1A;  // Ctrl-Z: the data ends before it

// The first `c` in [begin, end), or end.
const char* FindByte(const char* begin, const char* end, char c) {
  const void* found = std::memchr(begin, c, static_cast<size_t>(end - begin));
  return found ? static_cast<const char*>(found) : end;
}

// 0 for a regular file, made blocking again; otherwise the errno to fail with. Only a regular
// file reads the same twice (the line count, then the lines) and comes to an end: a folder, a
// FIFO or a device is refused, as access denied.
int NotARegularFile(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (!S_ISREG(st.st_mode)) return EACCES;
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return errno;
  return 0;
}

}  // namespace

LineReader::LineReader() = default;

LineReader::~LineReader() {
  if (fd_ >= 0) ::close(fd_);
}

void LineReader::OpenForReading(const std::string& path) {
  if (IsOpen()) CloseReader();
  // Not blocking at the open: a FIFO would wait there for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) throw IoFailure::FromErrno(errno);
  if (int err = NotARegularFile(fd)) {
    ::close(fd);
    throw IoFailure::FromErrno(err);
  }
  // Readers share the file; a writer holding an exclusive lock keeps us out.
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
    ::close(fd);
    throw IoFailure::FromErrno(EWOULDBLOCK);
  }
  fd_ = fd;
  buffer_.resize(kBufferSize);
  pos_ = end_ = dataEnd_ = 0;
  eof_ = false;
}

bool LineReader::Fill() {
  if (eof_) return false;
  size_t n = ReadSome();
  if (n == 0) {
    eof_ = true;
    return false;
  }
  pos_ = 0;
  end_ = n;
  dataEnd_ = static_cast<size_t>(FindByte(buffer_.data(), buffer_.data() + n, kEndOfData) -
                                 buffer_.data());
  return true;
}

size_t LineReader::ReadSome() {
  if (source_) return source_->Read(buffer_.data(), buffer_.size());
  while (true) {
    ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EPIPE) return 0;
    if (errno != EINTR) throw IoFailure::FromErrno(errno);
  }
}

int LineReader::PeekByte() {
  if (pos_ == end_ && !Fill()) return -1;
  return static_cast<unsigned char>(buffer_[pos_]);
}

bool LineReader::AtEndOfData() {
  if (!IsOpen()) throw IoFailure::FromErrno(EBADF);
  int b = PeekByte();
  return b < 0 || b == kEndOfData;
}

std::string LineReader::ReadNextLine() {
  std::string line;
  ConsumeLine(line);
  return line;
}

void LineReader::ReadNextLine(std::string& line) {
  line.clear();
  ConsumeLine(line);
}

// Only LFs end lines that are not kept: a CR before one, or dropped, ends nothing. A line is
// counted once a byte of it is consumed.
std::uint64_t LineReader::SkipLines() {
  if (!IsOpen()) throw IoFailure::FromErrno(EBADF);
  std::uint64_t lines = 0;
  bool inLine = false;
  while ((pos_ < end_ || Fill()) && pos_ < dataEnd_) {
    const char* begin = buffer_.data() + pos_;
    const char* dataEnd = buffer_.data() + dataEnd_;
    const char* lf = FindByte(begin, dataEnd, '\n');
    if (lf == dataEnd) {
      inLine = true;
      pos_ = dataEnd_;
    } else {
      ++lines;
      inLine = false;
      pos_ = static_cast<size_t>(lf + 1 - buffer_.data());
    }
  }
  return lines + inLine;
}

void LineReader::ConsumeLine(std::string& line) {
  if (!IsOpen()) throw IoFailure::FromErrno(EBADF);
  while (true) {
    if (pos_ == end_ && !Fill()) return;
    // Take the run of ordinary bytes at once: up to the next LF, or a CR before it, within the
    // data.
    const char* begin = buffer_.data() + pos_;
    const char* stop = FindByte(begin, buffer_.data() + dataEnd_, '\n');
    stop = FindByte(begin, stop, '\r');
    line.append(begin, static_cast<size_t>(stop - begin));
    pos_ += static_cast<size_t>(stop - begin);
    if (pos_ == dataEnd_) {
      if (pos_ == end_) continue;
      return;  // the 0x1A is left in place: the data has ended
    }
    char c = buffer_[pos_++];
    if (c == '\n') return;
    // A CR: with an LF after it, the line break; otherwise it is dropped.
    if (PeekByte() == '\n') {
      ++pos_;
      return;
    }
  }
}

void LineReader::CloseReader() {
  source_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  if (fd_ < 0) return;
  int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw IoFailure::FromErrno(errno);
}

}  // namespace drelko::io
