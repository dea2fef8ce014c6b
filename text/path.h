// Path rules of the platform: paths are byte strings (UTF-8 on Linux) whose only separator is
// "/". Because no byte of a UTF-8 multi-byte character is ASCII, searching bytes for "/" and "."
// never splits a character.
#pragma once

#include <string>
#include <string_view>

namespace drelko::text {

// The text from the last "." to the end, when that dot stands after the last "/"; else empty.
std::string ExtractFileExt(std::string_view path);

// The text up to and including the last "/", or empty.
std::string ExtractFilePath(std::string_view path);

// True when a directory search for the path finds an entry and the first one found is not a
// folder. "*" and "?" in the last component match as wildcards.
bool FileExists(const std::string& path);

// The folder of the running program, with its trailing "/".
std::string ProgramFolder();

}  // namespace drelko::text
