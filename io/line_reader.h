// Reads a text file line by line. A line ends at LF or CR LF; a CR alone is dropped; the data
// ends at the end of the file or at the first 0x1A (Ctrl-Z) byte, wherever it stands. Bytes pass
// through unchanged. Reading is buffered; every failure of the system is an IoFailure. The bytes
// may also come through a source made of the open file (an archive's entry, inflated), with the
// same line rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace drelko::io {

// Bytes read through once, from the start: what a file holds in another form.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `size` more bytes into `buffer`; 0 once the source has ended.
  virtual std::size_t Read(char* buffer, std::size_t size) = 0;
};

class LineReader {
 public:
  LineReader();
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens an existing file for reading; never creates one. Other programs may read it
  // meanwhile; one that holds an exclusive lock on it makes the open fail.
  void OpenForReading(const std::string& path);
  // From now on reads the bytes of the source that `make` builds on the open file's descriptor,
  // which, with its lock, belongs to the source from the call on.
  template <typename Make>
  void ReadThrough(Make&& make) {
    int fd = fd_;
    fd_ = -1;
    source_ = make(fd);
  }
  // True at the end of the file or before a 0x1A byte; consumes nothing.
  bool AtEndOfData();
  // The next line without its line break; the line break is consumed.
  std::string ReadNextLine();
  // The same into `line`, reusing its storage.
  void ReadNextLine(std::string& line);
  // Consumes the lines up to the end of the data and returns how many there were: as many as
  // ReadNextLine would give before AtEndOfData.
  std::uint64_t SkipLines();
  void CloseReader();

  bool IsOpen() const { return fd_ >= 0 || source_; }

 private:
  // The next byte without consuming it, or -1 at the end of the file.
  int PeekByte();
  bool Fill();
  // Up to a buffer of the next bytes, from the file or the source; 0 at the end.
  size_t ReadSome();
  // Consumes the next line, appending its bytes to `line`.
  void ConsumeLine(std::string& line);

  int fd_ = -1;
  std::unique_ptr<ByteSource> source_;  // when the bytes come through a source
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  size_t dataEnd_ = 0;  // the first 0x1A in the buffer, or end_: each fill looks for it once
  bool eof_ = false;
};

}  // namespace drelko::io
