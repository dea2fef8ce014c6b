// Reader of Access 97's General sort code list, the two files of ../shared/data/sortorder:
//   general-97-00-FF.txt: one line per byte of code page 1252, a letter and hexadecimal fields
//     X             left out of the key
//     S<primary>    simple: one or two primary bytes
//     G<primary>    significant: one primary byte, and a place in the list of extra codes
//     I<primary>,<extra>   international: one primary byte and its extra code (a nibble, 3-F)
//   general-97-unicode-to-00-FF.txt: CODEPOINT,BYTE (decimal), the characters above U+00FF that
//     sort as a byte of the first file.
// Used by the table generator and by the test that holds the generated table to the list; the
// engine itself never reads these files.
#pragma once

#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "jet/general97_sort_order.h"
#include "jet/tools/sort_code_list.h"

namespace drelko::jet::general97_code_list {

inline constexpr const char* kByteFile = "general-97-00-FF.txt";
inline constexpr const char* kUnicodeFile = "general-97-unicode-to-00-FF.txt";
inline constexpr std::size_t kByteCount = 256;

// The code of one line of the byte file; throws std::runtime_error for a line of another form.
inline General97SortCode ParseLine(std::string_view line) {
  using K = General97SortCode::Kind;
  if (line.empty()) throw std::runtime_error("empty line");
  const char letter = line[0];
  const std::vector<std::string_view> f = sort_code_list::SplitFields(line.substr(1));
  General97SortCode c;
  if (letter == 'X') {
    if (f.size() != 1 || !f[0].empty())
      throw std::runtime_error("bad code line: " + std::string(line));
    return c;
  }
  const std::size_t want = letter == 'I' ? 2 : 1;
  if ((letter != 'S' && letter != 'G' && letter != 'I') || f.size() != want || f[0].empty())
    throw std::runtime_error("bad code line: " + std::string(line));
  c.kind = letter == 'S' ? K::kSimple : letter == 'G' ? K::kSignificant : K::kInternational;
  const std::vector<std::uint8_t> primary = sort_code_list::HexBytes(f[0], c.primary.size());
  if (letter != 'S' && primary.size() != 1)
    throw std::runtime_error("a significant code has one primary byte: " + std::string(line));
  c.primaryLength = static_cast<std::uint8_t>(primary.size());
  for (std::size_t i = 0; i < primary.size(); ++i) c.primary[i] = primary[i];
  if (letter == 'G') c.extra = kGeneral97PlainExtra;
  if (letter == 'I') {
    c.extra = sort_code_list::OneByte(f[1]);
    if (c.extra <= kGeneral97PlainExtra || c.extra > 0x0F)
      throw std::runtime_error("an extra code is a nibble above 2: " + std::string(line));
  }
  return c;
}

inline std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The code of every byte, from the list's folder.
inline std::vector<General97SortCode> ReadByteCodes(const std::string& folder) {
  const std::string path = folder + "/" + kByteFile;
  const std::vector<std::string> lines = Lines(path);
  if (lines.size() != kByteCount)
    throw std::runtime_error(path + ": not one line for each of the 256 bytes");
  std::vector<General97SortCode> codes;
  for (const std::string& line : lines) {
    try {
      codes.push_back(ParseLine(line));
    } catch (const std::exception& e) {
      throw std::runtime_error(path + ": " + e.what());
    }
  }
  return codes;
}

// The characters above U+00FF and their bytes, sorted by character.
inline std::vector<General97Character> ReadCharacters(const std::string& folder) {
  const std::string path = folder + "/" + kUnicodeFile;
  std::vector<General97Character> characters;
  for (const std::string& line : Lines(path)) {
    const std::vector<std::string_view> f = sort_code_list::SplitFields(line);
    std::size_t unitEnd = 0;
    std::size_t byteEnd = 0;
    unsigned long unit = 0;
    unsigned long byte = 0;
    try {
      unit = std::stoul(std::string(f[0]), &unitEnd);
      byte = f.size() == 2 ? std::stoul(std::string(f[1]), &byteEnd) : 0;
    } catch (const std::exception&) {
      throw std::runtime_error(path + ": bad line: " + line);
    }
    if (f.size() != 2 || unitEnd != f[0].size() || byteEnd != f[1].size() || unit <= 0xFF ||
        unit > 0xFFFF || byte > 0xFF || (!characters.empty() && characters.back().unit >= unit))
      throw std::runtime_error(path + ": bad line: " + line);
    characters.push_back({static_cast<char16_t>(unit), static_cast<std::uint8_t>(byte)});
  }
  return characters;
}

}  // namespace drelko::jet::general97_code_list
