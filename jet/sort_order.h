// The text sort orders whose index keys this engine writes: Access's "General" (Access 2000-2007:
// sort order 1033, version 0), the order in which Jet 4 keeps text index keys, and the Japanese
// order of Japanese editions of Access 2000-2003 (1041, version 0). Holds what every UTF-16 code
// unit contributes to a General key, from Access's own code list (generated into
// general_sort_table.cpp), and the kanji codes of the Japanese order (japanese_sort_table.cpp),
// and turns a text into the key bytes Access writes for it. Promises byte-exact keys for every
// text the rules cover and a JetError, never a guessed key, for a text they do not.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace drelko::jet {

// A text collation as a column definition names it: the Windows locale id and the version of
// the weight table.
struct SortOrder {
  std::uint16_t lcid = 0;
  std::uint8_t version = 0;
  friend bool operator==(const SortOrder&, const SortOrder&) = default;
};

// "General" of Access 2000-2007. Access 2010 renamed it "General legacy" and gave version 1 to a
// new table with other codes; only this one is known here.
inline constexpr SortOrder kGeneralSortOrder{1033, 0};
// "Japanese" of the Japanese editions of Access 2000-2003: Windows' Japanese ("XJIS") weights,
// kanji by their reading, in Jet's key layout.
inline constexpr SortOrder kJapaneseSortOrder{1041, 0};

// What one UTF-16 code unit contributes to a General text key. The letters are those of the
// code list.
struct SortCode {
  enum class Kind : std::uint8_t {
    kIgnored,        // X: nothing
    kSimple,         // S: primary bytes
    kInternational,  // I: primary bytes and a diacritic weight
    kUnprintable,    // U: no primary bytes; a record with its position at the end of the key
    kModifier,       // P: no primary bytes; added to the diacritic weight of the unit before
    kKana,           // Z: primary bytes, perhaps a diacritic weight, and a small-kana flag
    kUnencodable,    // a surrogate half: the list has no code for it
  };

  Kind kind = Kind::kUnencodable;
  std::uint8_t primaryLength = 0;
  std::array<std::uint8_t, 4> primary{};
  std::uint8_t extraLength = 0;  // diacritic weight bytes (kInternational, kKana)
  std::array<std::uint8_t, 2> extra{};
  std::uint8_t code = 0;   // the unprintable code (kUnprintable) or the weight added (kModifier)
  bool smallKana = false;  // kKana: a small kana (ぁ, ッ, ｧ...) rather than a normal one

  friend bool operator==(const SortCode&, const SortCode&) = default;
};

// The General code of `unit`.
SortCode GeneralSortCode(char16_t unit);

// Text keys hold at most this many UTF-16 code units of a value (a TEXT column's limit; MEMO
// values are cut to it).
inline constexpr std::size_t kMaxKeyTextUnits = 255;

// Appends the General key of `text` (without the column's flag byte): the value is cut to
// kMaxKeyTextUnits units and loses its trailing spaces, then encoded; a descending key is the
// ascending one with every byte inverted. Throws JetError, leaving `out` as it was, when the text
// holds a unit the list does not cover.
void AppendGeneralTextKey(std::u16string_view text, bool ascending, std::vector<std::uint8_t>& out);

// Appends the Japanese key of `text` as AppendGeneralTextKey does the General one. Kana, Latin
// letters, digits and symbols keep their General codes; kanji take their Japanese weights; 々
// repeats the kanji before it and ー the vowel of the kana before it. Throws JetError, leaving
// `out` as it was, for a text with a unit whose Japanese code no Access-made key shows: a kanji
// outside code page 932, a mark whose weight depends on what precedes it where that is not a
// kanji or kana, and the few characters with a Japanese weight of their own outside the kanji.
void AppendJapaneseTextKey(std::u16string_view text, bool ascending,
                           std::vector<std::uint8_t>& out);

}  // namespace drelko::jet
