#include "convert/data_file.h"

#include <limits>
#include <memory>
#include <stdexcept>

#include "convert/zip_data_entry.h"

namespace drelko::convert {

void OpenDataFile(io::LineReader& reader, const std::string& path) {
  reader.OpenForReading(path);
  if (!IsZipPath(path)) return;
  // The archive keeps the descriptor, with the lock on it, until the reader closes.
  reader.ReadThrough([](int fd) { return std::make_unique<ZipDataEntry>(fd); });
}

std::int32_t CountLines(const std::string& path) {
  io::LineReader reader;
  OpenDataFile(reader, path);
  const std::uint64_t count = reader.SkipLines();
  if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
    throw std::runtime_error("the data file has more lines than can be counted");
  }
  reader.CloseReader();
  return static_cast<std::int32_t>(count);
}

}  // namespace drelko::convert
