// Access 97's "General" sort order (sort order 1033 of Jet 3 files, text in code page 1252):
// what each byte of code page 1252 contributes to a text index key, from Access's own code list
// (generated into general97_sort_table.cpp), and the key Access 97 writes for a text. Promises
// the bytes of every key in the Access 97 fixtures, and an UnknownKeyRule, never a guessed key,
// for a text whose key no Access-made entry shows the rule of.
//
// A text key, after the column's flag byte (7F ascending, 80 descending, as in Jet 4):
//   the primary bytes of each byte of the text (one or two; none for a left-out byte),
//   then a run of nibbles, high nibble first: 0, then the extra code of each significant or
//   international byte in order (2 for a significant one; trailing 2s dropped), then 0, and
//   one more 0 when the count is odd, to end on a whole byte.
// A text without accents so ends in 00: "AA" is 60 60 00, "AAÀAA" is 60 60 60 60 60 02 23 00,
// "-Á-Á-" is 1E 60 1E 60 1E 04 40. A descending key is the ascending one with every byte
// inverted, the flag included and no byte added (unlike Jet 4).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace drelko::jet {

// The sort order id that a Jet 3 file and its text columns carry for General.
inline constexpr std::uint16_t kGeneral97SortOrder = 1033;
// The code page of the text that the General codes are given for.
inline constexpr std::uint16_t kGeneral97CodePage = 1252;
// Japanese (Shift-JIS): its bytes below 0x80 are ASCII, the characters of the same bytes of code
// page 1252, so a text of those bytes alone has the same General key.
inline constexpr std::uint16_t kGeneral97AsciiCodePage = 932;

// The extra code of a significant byte: the one that says "no accent".
inline constexpr std::uint8_t kGeneral97PlainExtra = 0x02;

// What one byte of code page 1252 contributes to a key. The letters are those of the code list.
struct General97SortCode {
  enum class Kind : std::uint8_t {
    kIgnored,        // X: nothing
    kSimple,         // S: primary bytes only
    kSignificant,    // G: a primary byte, and kGeneral97PlainExtra in the extra codes
    kInternational,  // I: a primary byte, and its own extra code
  };

  Kind kind = Kind::kIgnored;
  std::uint8_t primaryLength = 0;
  std::array<std::uint8_t, 2> primary{};
  std::uint8_t extra = 0;  // kSignificant and kInternational: a nibble

  friend bool operator==(const General97SortCode&, const General97SortCode&) = default;
};

// A character above U+00FF that sorts as a byte of code page 1252 (the characters of 0x80-0x9F).
struct General97Character {
  char16_t unit;
  std::uint8_t byte;
  friend bool operator==(const General97Character&, const General97Character&) = default;
};

// The code of `byte`.
General97SortCode General97Code(std::uint8_t byte);

// The byte whose code `unit` takes: the unit itself up to U+00FF, the listed byte above it, and
// nothing for a character the list does not give.
std::optional<std::uint8_t> General97ByteOf(char16_t unit);

// The characters above U+00FF that the list gives, sorted by unit.
std::vector<General97Character> General97Characters();

// Text keys hold at most this many bytes of a value: a Jet 3 TEXT column's limit (Access 97
// indexes no memo column).
inline constexpr std::size_t kMaxGeneral97KeyBytes = 255;

// Appends the key of the code page 1252 bytes `text` (without the column's flag byte). Throws
// UnknownKeyRule, leaving `out` as it was, for a text whose key no Access 97 entry shows: an
// empty one, one that ends in a space (whether Access 97 drops trailing spaces as Jet 4 does is
// not seen), and one longer than kMaxGeneral97KeyBytes.
void AppendGeneral97TextKey(std::string_view text, bool ascending, std::vector<std::uint8_t>& out);

// The same for a Unicode text, each unit taking the code of its General97ByteOf. Throws
// UnknownKeyRule also for a unit that has no byte there (the list says such a character is left
// out, but no Access-made key shows one).
void AppendGeneral97TextKey(std::u16string_view text, bool ascending,
                            std::vector<std::uint8_t>& out);

}  // namespace drelko::jet
