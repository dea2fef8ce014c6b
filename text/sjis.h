// Byte rules for Shift-JIS (code page 932) text, which the data file and the settings file use.
// Text stays as its CP932 bytes; lengths and positions count bytes, and a double-byte character
// (a lead byte with the byte after it) is one step wherever a rule walks by characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace drelko::text {

// A CP932 lead byte: 0x81-0x9F or 0xE0-0xFC.
constexpr bool IsLeadByte(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// Removes every byte of code 32 or less from both ends.
std::string_view TrimView(std::string_view s);
inline std::string Trim(std::string_view s) {
  return std::string(TrimView(s));
}

// Changes "a".."z" into "A".."Z", byte by byte; every other byte stays.
std::string UpperCase(std::string_view s);

// A number as "%d" writes it.
std::string IntToStr(std::int64_t n);

}  // namespace drelko::text
