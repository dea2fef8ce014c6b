// Reader of Access's General sort code list, the two text files of ../shared/data/sortorder: one
// line per UTF-16 code unit, U+0000-U+00FF in the first file and U+0100-U+FFFF without the
// surrogate halves (U+D800-U+DFFF) in the second. A line is a letter naming the kind of code and
// comma-separated hexadecimal fields (a field of odd length lost a leading zero):
//   X             ignored
//   S<primary>    simple
//   I<primary>,<diacritic weight>
//   U<code>       unprintable
//   P<weight>     modifier of the unit before
//   Z<primary>,<diacritic weight or empty>,<1 for a small kana or empty>
// Used by the table generator and by the test that holds the generated table to the list; the
// engine itself never reads these files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jet/sort_order.h"

namespace drelko::jet::sort_code_list {

inline constexpr const char* kFirstFile = "general-legacy-0000-00FF.txt";
inline constexpr const char* kSecondFile = "general-legacy-0100-FFFF.txt";
inline constexpr std::size_t kUnitCount = 0x10000;
inline constexpr char16_t kFirstSurrogate = 0xD800;
inline constexpr char16_t kLastSurrogate = 0xDFFF;

inline std::vector<std::string_view> SplitFields(std::string_view s) {
  std::vector<std::string_view> fields;
  for (std::size_t comma; (comma = s.find(',')) != std::string_view::npos;
       s.remove_prefix(comma + 1))
    fields.push_back(s.substr(0, comma));
  fields.push_back(s);
  return fields;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  throw std::runtime_error(std::string("bad hexadecimal digit: ") + c);
}

// The bytes of a hexadecimal field, at most `maxBytes` of them.
inline std::vector<std::uint8_t> HexBytes(std::string_view hex, std::size_t maxBytes) {
  std::string digits = (hex.size() % 2 ? "0" : "") + std::string(hex);
  if (digits.size() / 2 > maxBytes)
    throw std::runtime_error("code field too long: " + digits);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < digits.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(HexDigit(digits[i]) << 4 | HexDigit(digits[i + 1])));
  return bytes;
}

template <std::size_t N>
inline std::uint8_t FillBytes(std::string_view hex, std::array<std::uint8_t, N>& into) {
  std::vector<std::uint8_t> bytes = HexBytes(hex, N);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    into[i] = bytes[i];
  return static_cast<std::uint8_t>(bytes.size());
}

inline std::uint8_t OneByte(std::string_view hex) {
  std::vector<std::uint8_t> bytes = HexBytes(hex, 1);
  if (bytes.size() != 1)
    throw std::runtime_error("empty code field");
  return bytes[0];
}

// The code of one line; throws std::runtime_error for a line of another form.
inline SortCode ParseLine(std::string_view line) {
  if (line.empty())
    throw std::runtime_error("empty line");
  const char letter = line[0];
  const std::vector<std::string_view> f = SplitFields(line.substr(1));
  const std::size_t want = letter == 'I' ? 2 : letter == 'Z' ? 3 : 1;
  if (f.size() != want || (letter == 'X' && !f[0].empty()) || (letter != 'X' && f[0].empty()))
    throw std::runtime_error("bad code line: " + std::string(line));
  SortCode c;
  using K = SortCode::Kind;
  switch (letter) {
    case 'X':
      c.kind = K::kIgnored;
      break;
    case 'S':
      c.kind = K::kSimple;
      c.primaryLength = FillBytes(f[0], c.primary);
      break;
    case 'I':
      c.kind = K::kInternational;
      c.primaryLength = FillBytes(f[0], c.primary);
      c.extraLength = FillBytes(f[1], c.extra);
      if (c.extraLength == 0)
        throw std::runtime_error("no diacritic weight: " + std::string(line));
      break;
    case 'U':
      c.kind = K::kUnprintable;
      c.code = OneByte(f[0]);
      break;
    case 'P':
      c.kind = K::kModifier;
      c.code = OneByte(f[0]);
      if (c.code == 0)
        throw std::runtime_error("zero modifier: " + std::string(line));
      break;
    case 'Z':
      c.kind = K::kKana;
      c.primaryLength = FillBytes(f[0], c.primary);
      c.extraLength = FillBytes(f[1], c.extra);
      if (f[2] != "" && f[2] != "1")
        throw std::runtime_error("bad kana flag: " + std::string(line));
      c.smallKana = f[2] == "1";
      break;
    default:
      throw std::runtime_error("unknown code kind: " + std::string(line));
  }
  return c;
}

// Parses the lines of `path` into `codes[first..last]`, stepping over the surrogate halves.
inline void ReadFile(const std::string& path, char16_t first, char16_t last,
                     std::vector<SortCode>& codes) {
  std::ifstream in(path);
  if (!in)
    throw std::runtime_error("cannot read " + path);
  std::size_t unit = first;
  std::string line;
  while (std::getline(in, line)) {
    if (unit == kFirstSurrogate)
      unit = kLastSurrogate + 1u;
    if (unit > last)
      throw std::runtime_error(path + ": more lines than code units");
    try {
      codes[unit++] = ParseLine(line);
    } catch (const std::exception& e) {
      throw std::runtime_error(path + ": " + e.what());
    }
  }
  if (unit != last + 1u)
    throw std::runtime_error(path + ": fewer lines than code units");
}

// The code of every UTF-16 unit, from the list's folder; surrogate halves are kUnencodable.
inline std::vector<SortCode> ReadList(const std::string& folder) {
  std::vector<SortCode> codes(kUnitCount);
  ReadFile(folder + "/" + kFirstFile, 0x0000, 0x00FF, codes);
  ReadFile(folder + "/" + kSecondFile, 0x0100, 0xFFFF, codes);
  return codes;
}

}  // namespace drelko::jet::sort_code_list
