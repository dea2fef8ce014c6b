// The data file of a run: a path ending in .zip, in any case, is a zip archive whose one .CSV
// entry is read (an ArchiveFailure when it cannot give one); any other path is the file itself.
#pragma once

#include <cstdint>
#include <string>

#include "io/line_reader.h"

namespace drelko::convert {

// Opens `reader` on the lines of the data file at `path`.
void OpenDataFile(io::LineReader& reader, const std::string& path);

// The first pass: the number of lines of the data file.
std::int32_t CountLines(const std::string& path);

}  // namespace drelko::convert
