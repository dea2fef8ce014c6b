// Fuzz target for the data file read out of a zip archive: the bytes become an archive named
// .zip, whose entry is counted and then read line by line. The expected answer to a bad archive
// is an ArchiveFailure; anything else (a crash, a sanitizer report, a hang, any other exception,
// a count that differs between the passes) is a finding.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert/data_file.h"
#include "convert/zip_data_entry.h"
#include "fuzz/memory_file.h"
#include "io/line_reader.h"

namespace {

char folder[] = "/tmp/drelko-zip-fuzz-XXXXXX";

void RemoveFolder() {
  ::unlink((std::string(folder) + "/ken_all.zip").c_str());
  ::rmdir(folder);
}

// A name ending in .zip for the in-memory file: a link to it in a folder of this process's own,
// removed when the process ends.
std::string ZipPathTo(const std::string& target) {
  static const std::string link = [] {
    if (!::mkdtemp(folder)) std::abort();
    std::atexit(RemoveFolder);
    return std::string(folder) + "/ken_all.zip";
  }();
  ::unlink(link.c_str());
  if (::symlink(target.c_str(), link.c_str()) != 0) std::abort();
  return link;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace drelko::convert;
  drelko::fuzz::MemoryFile file(data, size);
  std::string path = ZipPathTo(file.path());
  std::int32_t counted = 0;
  try {
    counted = CountLines(path);
  } catch (const ArchiveFailure&) {
    return 0;
  }
  drelko::io::LineReader reader;
  OpenDataFile(reader, path);
  std::string line;
  std::int32_t read = 0;
  while (!reader.AtEndOfData()) {
    reader.ReadNextLine(line);
    ++read;
  }
  reader.CloseReader();
  if (read != counted) std::abort();
  return 0;
}
