// Reads a text file line by line. A line ends at LF or CR LF; a CR alone is dropped; the data
// ends at the end of the file or at the first 0x1A (Ctrl-Z) byte, wherever it stands. Bytes pass
// through unchanged. Reading is buffered; every failure of the system is an IoFailure. A data
// file may also be read from the zip archive that holds it, with the same lines as the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/zip_data_entry.h"

namespace drelko::convert {

class LineReader {
 public:
  LineReader();
  ~LineReader();
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Opens an existing file for reading; never creates one. Other programs may read it
  // meanwhile; one that holds an exclusive lock on it makes the open fail.
  void OpenForReading(const std::string& path);
  // Opens the data file of a run: a path ending in .zip, in any case, is a zip archive whose one
  // .CSV entry is read (an ArchiveFailure when it cannot give one); any other path is the file.
  void OpenDataFile(const std::string& path);
  // True at the end of the file or before a 0x1A byte; consumes nothing.
  bool AtEndOfData();
  // The next line without its line break; the line break is consumed.
  std::string ReadNextLine();
  // The same into `line`, reusing its storage.
  void ReadNextLine(std::string& line);
  // Consumes the next line without keeping it.
  void SkipNextLine();
  void CloseReader();

  bool IsOpen() const { return fd_ >= 0 || entry_; }

 private:
  // The next byte without consuming it, or -1 at the end of the file.
  int PeekByte();
  bool Fill();
  // Up to a buffer of the next bytes, from the file or the archive's entry; 0 at the end.
  size_t ReadSome();
  // Consumes the next line, appending its bytes to `line` unless it is null.
  void ConsumeLine(std::string* line);

  int fd_ = -1;
  std::unique_ptr<ZipDataEntry> entry_;  // when the data come out of a zip archive
  std::vector<char> buffer_;
  size_t pos_ = 0;
  size_t end_ = 0;
  bool eof_ = false;
};

// The first pass: the number of lines of the data file, opened as OpenDataFile opens it.
std::int32_t CountLines(const std::string& path);

}  // namespace drelko::convert
