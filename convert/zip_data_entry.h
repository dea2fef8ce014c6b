// The data file inside a zip archive, as Japan Post publishes it (ken_all.zip holding
// KEN_ALL.CSV): the archive's one .CSV entry, inflated while it is read, never extracted to disk.
// An archive that cannot give exactly that entry, whole and unencrypted, is an ArchiveFailure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "io/line_reader.h"

struct zip;
struct zip_file;

namespace drelko::convert {

// A zip archive that does not hold one readable .CSV entry; the text names the archive's fault.
class ArchiveFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// True for a path whose extension is .zip, in any case.
bool IsZipPath(const std::string& path);

class ZipDataEntry : public io::ByteSource {
 public:
  // Opens the archive behind `fd`, open for reading, and finds its entry. The descriptor belongs
  // to this object from the call on, and is closed with it, or at once when the open fails.
  explicit ZipDataEntry(int fd);
  ~ZipDataEntry() override;
  ZipDataEntry(const ZipDataEntry&) = delete;
  ZipDataEntry& operator=(const ZipDataEntry&) = delete;

  // Up to `size` more bytes of the entry into `buffer`; 0 once it has ended. Data that does not
  // inflate, or whose checksum does not match at the end, is an ArchiveFailure.
  std::size_t Read(char* buffer, std::size_t size) override;

 private:
  void FindEntry();
  void OpenEntry();

  zip* archive_ = nullptr;
  zip_file* entry_ = nullptr;
  std::uint64_t index_ = 0;
  std::string name_;  // for the messages
};

}  // namespace drelko::convert
