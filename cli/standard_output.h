// Standard output checked up to its close. A write that does not arrive (a full disk, a closed
// device, /dev/full) is a failure the programs report, never a listing silently cut short.
#pragma once

#include <string>
#include <string_view>

namespace drelko::cli {

// Writes `text` to standard output; false, with errno telling why, when it does not arrive.
bool WriteOut(std::string_view text);

// Hands what standard output holds to the system; false, with errno telling why, when it fails.
bool FlushOut();

// Flushes and closes standard output. Returns the system's reason for the first write since
// the start that did not arrive, or an empty text when everything did.
std::string CloseStandardOutput();

}  // namespace drelko::cli
