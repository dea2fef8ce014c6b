/*
 * Reads the settings file line by line until one sets the database key, and only then turns that
 * value into UTF-8. The search works on raw bytes, so the encoding of the other lines does not
 * matter.
 */
#include "app/settings_file.h"

#include "io/line_reader.h"
#include "text/cp932.h"
#include "text/path.h"
#include "text/sjis.h"
#include "text/unicode.h"

namespace drelko::app {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// Converts CP932 text one character at a time, so that an unmapped character spoils only itself.
std::string Cp932ToUtf8Replacing(std::string_view cp932) {
  std::string out;
  for (size_t i = 0; i < cp932.size();) {
    // A lead byte at the very end asks for two bytes but substr yields one, which is why the loop
    // advances by the piece's real size.
    size_t length = text::IsLeadByte(static_cast<unsigned char>(cp932[i])) ? 2 : 1;
    std::string_view character = cp932.substr(i, length);
    try {
      out += text::Cp932ToUtf8(character);
    } catch (const text::ConversionError&) {
      text::AppendUtf8(out, kReplacementCharacter);
    }
    i += character.size();
  }
  return out;
}

}  // namespace

std::string SettingsFilePath() {
  return text::ProgramFolder() + kSettingsFileName;
}

std::optional<std::string> SettingsLineValue(std::string_view line, std::string_view key) {
  if (line.empty() || line.front() == '[' || line.front() == ';') return std::nullopt;
  size_t equals = line.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  if (text::TrimView(line.substr(0, equals)) != key) return std::nullopt;
  return text::Trim(line.substr(equals + 1));
}

std::string ReadDatabasePath(const std::string& path) {
  if (!text::FileExists(path)) return {};
  io::LineReader reader;
  reader.OpenForReading(path);
  std::optional<std::string> value;
  // A line "YUBINDB=" also ends the search: its value is empty but present, so later lines are not
  // read.
  while (!value && !reader.AtEndOfData()) {
    value = SettingsLineValue(reader.ReadNextLine(), kDatabasePathKey);
  }
  reader.CloseReader();
  return value ? SettingsValueToPath(*value) : std::string();
}

std::string SettingsValueToPath(std::string_view value) {
  // UTF-8 is tried first, so plain ASCII passes through unchanged.
  if (text::IsValidUtf8(value)) return std::string(value);
  return Cp932ToUtf8Replacing(value);
}

}  // namespace drelko::app
