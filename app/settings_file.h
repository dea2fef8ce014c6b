// The companion program's settings file QUORVEL.INI, from which start-up takes the proposed
// database path. Qt-free: the line rules are plain byte rules on the file's lines.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace drelko::app {

inline constexpr char kSettingsFileName[] = "QUORVEL.INI";
// The one key read: the path of the postal database.
inline constexpr char kDatabasePathKey[] = "YUBINDB";

// The settings file's full name: the program's own folder followed by QUORVEL.INI.
std::string SettingsFilePath();

// What one line says about `key`: its trimmed value when the line sets it, else nothing. Empty
// lines, lines whose very first byte is "[" or ";" and lines without "=" set nothing; the name
// is the trimmed text before the first "=", compared exactly.
std::optional<std::string> SettingsLineValue(std::string_view line, std::string_view key);

// The database path named by the settings file at `path`: the value of the first line that sets
// YUBINDB, as a path of this platform (UTF-8). Empty when no such line exists, or when no file
// (a folder does not count) has that name. A file that cannot be opened or read raises the line
// reader's IoFailure.
std::string ReadDatabasePath(const std::string& path);

// A value of the settings file as a path: CP932 text, unless its bytes are already well-formed
// UTF-8 (a settings file written on Linux). A byte pair without a CP932 character becomes
// U+FFFD, so that the proposed path shows where it could not be read.
std::string SettingsValueToPath(std::string_view value);

}  // namespace drelko::app
