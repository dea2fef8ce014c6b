#include "convert/zip_data_entry.h"

#include <unistd.h>
#include <zip.h>

#include <vector>

#include "text/path.h"
#include "text/sjis.h"

namespace drelko::convert {
namespace {

// libzip's text for an error code of its own.
std::string ZipErrorText(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool HasDataExtension(const std::string& name) {
  return text::UpperCase(text::ExtractFileExt(name)) == ".CSV";
}

std::string JoinNames(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) joined += (joined.empty() ? "" : ", ") + name;
  return joined;
}

}  // namespace

bool IsZipPath(const std::string& path) {
  return text::UpperCase(text::ExtractFileExt(path)) == ".ZIP";
}

ZipDataEntry::ZipDataEntry(int fd) {
  int code = 0;
  // The stricter checks compare the central directory with the entries' own headers, so that a
  // damaged archive is told at the open rather than halfway through the data.
  archive_ = zip_fdopen(fd, ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!archive_) {
    ::close(fd);
    throw ArchiveFailure("the zip archive cannot be read: " + ZipErrorText(code));
  }
  try {
    FindEntry();
    OpenEntry();
  } catch (...) {
    zip_discard(archive_);
    throw;
  }
}

ZipDataEntry::~ZipDataEntry() {
  if (entry_) zip_fclose(entry_);
  zip_discard(archive_);
}

std::size_t ZipDataEntry::Read(char* buffer, std::size_t size) {
  zip_int64_t n = zip_fread(entry_, buffer, size);
  if (n < 0) {
    throw ArchiveFailure(name_ + " in the zip archive is damaged: " +
                         zip_error_strerror(zip_file_get_error(entry_)));
  }
  return static_cast<std::size_t>(n);
}

// Folders and files of other kinds may stand beside the data file; only .CSV names count.
void ZipDataEntry::FindEntry() {
  std::vector<std::string> found;
  zip_int64_t count = zip_get_num_entries(archive_, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), 0);
    if (!name) {
      throw ArchiveFailure("the zip archive cannot be read: " +
                           std::string(zip_error_strerror(zip_get_error(archive_))));
    }
    if (!HasDataExtension(name)) continue;
    found.push_back(name);
    index_ = static_cast<zip_uint64_t>(i);
  }
  if (found.empty()) throw ArchiveFailure("the zip archive holds no .CSV file");
  if (found.size() > 1) {
    throw ArchiveFailure("the zip archive holds more than one .CSV file: " + JoinNames(found));
  }
  name_ = found.front();
}

void ZipDataEntry::OpenEntry() {
  zip_stat_t stat;
  if (zip_stat_index(archive_, index_, 0, &stat) == 0 &&
      (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE) {
    throw ArchiveFailure(name_ + " in the zip archive is encrypted");
  }
  entry_ = zip_fopen_index(archive_, index_, 0);
  if (!entry_) {
    throw ArchiveFailure(name_ + " in the zip archive cannot be read: " +
                         zip_error_strerror(zip_get_error(archive_)));
  }
}

}  // namespace drelko::convert
