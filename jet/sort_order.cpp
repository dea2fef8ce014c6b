// The General text key, as Access 2000 writes it (layout from the public documentation of the
// format, the mdbtools HACKING file and the jackcess project's notes, checked against the keys
// in the Access-made fixtures):
//
//   primary bytes of each unit, 01,
//   then, only when one of the three lists below is not empty:
//     diacritic weights: one byte per unit with primary bytes up to the last weighed one,
//       02 for an unweighed unit; trailing bytes 00-02 dropped,
//     when the text has a kana or an unprintable unit: 01 01,
//       kana flags (see AppendKanaPart) and FF 02 80 FF 80, and FF if unprintables follow,
//       unprintables: 01, then per unit its position (see AppendUnprintable), 06, its code,
//   and a final 00.
//
// Upper and lower case, full and half width, hiragana and katakana get the same codes: the
// General order of Jet ignores case, width and kana type.
//
// The Japanese key (sort order 1041) has the same layout, read off every key of the Japanese
// Access-made fixtures. A kanji's primary bytes come from its Japanese weight; 々 takes the
// primary bytes of the kanji before it and the diacritic weight 05; ー (and half-width ｰ) is a
// kana: the one of the vowel of the kana before it, small when that one is small. The kana part
// is longer: the small-kana flags, FF, the long-vowel flags (01 a kana, 03 a ー; trailing 01s
// dropped; packed as the small-kana flags are), 02, then 80 and FF and 80 again, each 80 as
// many times as there are started groups of seven kana.
#include "jet/sort_order.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "jet/japanese_sort_table.h"
#include "jet/jet_error.h"
#include "jet/sort_order_runs.h"

namespace drelko::jet {
namespace {

using sort_order_detail::KanjiCode;
using sort_order_detail::kGeneralSortRunCount;
using sort_order_detail::kGeneralSortRuns;
using sort_order_detail::kJapaneseKanjiCodeCount;
using sort_order_detail::kJapaneseKanjiCodes;
using sort_order_detail::kJapaneseUnkeyedUnitCount;
using sort_order_detail::kJapaneseUnkeyedUnits;
using sort_order_detail::SortRun;

constexpr std::uint8_t kEndOfPrimary = 0x01;
constexpr std::uint8_t kEndOfKey = 0x00;
// The diacritic weight of a unit that has none; trailing weights up to it carry nothing.
constexpr std::uint8_t kNoDiacritic = 0x02;
// Kana flags: two bits a unit, three units a byte under the top bits 10.
constexpr std::uint8_t kSmallKanaFlag = 0x02;
constexpr std::uint8_t kNormalKanaFlag = 0x03;
constexpr std::uint8_t kKanaFlagByte = 0x80;
constexpr std::uint8_t kKanaTail[] = {0xFF, 0x02, 0x80, 0xFF, 0x80};
constexpr std::uint8_t kBeforeUnprintables = 0xFF;
// The Japanese kana part: long-vowel flags between FF and 02, then one 80 per started group of
// seven kana, FF, and as many 80s again.
constexpr std::uint8_t kLongVowelFlag = 0x03;
constexpr std::uint8_t kPlainVowelFlag = 0x01;
constexpr std::uint8_t kKanaSeparator = 0xFF;
constexpr std::uint8_t kKanaGroupsStart = 0x02;
constexpr std::uint8_t kKanaGroupByte = 0x80;
constexpr std::size_t kKanaGroup = 7;
// An unprintable's position: 0x8000 | (7 + 4 * units before it), big-endian, then 06.
constexpr unsigned kUnprintableBase = 7;
constexpr unsigned kUnprintableStep = 4;
constexpr unsigned kUnprintableFlag = 0x8000;
constexpr std::uint8_t kUnprintableMark = 0x06;

// Japanese: the repeat mark's diacritic weight; the first byte of every kana's primary bytes,
// whose second byte is 02 + 8 * row + vowel (あ 02, い 03, か 0A...; ん 80 has no vowel).
constexpr char16_t kRepeatMark = u'\u3005';
constexpr std::uint8_t kRepeatDiacritic = 0x05;
constexpr std::uint8_t kKanaLead = 0x7F;
constexpr std::uint8_t kFirstVowelCode = 0x02;
constexpr unsigned kVowels = 5;
constexpr unsigned kKanaRow = 8;
constexpr std::uint8_t kLastVowelKana = 0x4E;

enum class KanaLayout { kGeneral, kJapanese };

void PutBigEndian(std::uint32_t value, std::size_t length, std::uint8_t* into) {
  for (std::size_t i = 0; i < length; ++i)
    into[i] = static_cast<std::uint8_t>(value >> (8 * (length - 1 - i)));
}

SortCode CodeOf(const SortRun& run, char16_t unit) {
  SortCode c;
  c.kind = run.kind;
  c.primaryLength = run.primaryLength;
  const std::uint32_t step = run.kind == SortCode::Kind::kSimple ? unit - run.first : 0;
  PutBigEndian(run.primary + step, run.primaryLength, c.primary.data());
  c.extraLength = run.extraLength;
  PutBigEndian(run.extra, run.extraLength, c.extra.data());
  c.code = run.code;
  c.smallKana = run.smallKana;
  return c;
}

std::string UnitName(char16_t unit) {
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
  return name;
}

[[noreturn]] void ThrowUnencodable(char16_t unit) {
  throw UnknownKeyRule("The index key cannot be written: the text holds " + UnitName(unit) +
                       ", which the General sort order does not cover.");
}

[[noreturn]] void ThrowNoJapaneseCode(char16_t unit, const std::string& why) {
  throw UnknownKeyRule("The index key cannot be written: the text holds " + UnitName(unit) +
                       ", which has no known code in the Japanese sort order (1041): " + why + ".");
}

// Collects the parts of one text key while its units' codes are added.
class TextKeyBuilder {
 public:
  explicit TextKeyBuilder(KanaLayout layout) : layout_(layout) {}

  // Adds the code of `unit`; `longVowel` marks a Japanese ー.
  void Add(char16_t unit, const SortCode& c, bool longVowel = false) {
    const std::size_t position = primaryUnits_;
    if (c.primaryLength > 0) {
      primary_.insert(primary_.end(), c.primary.begin(), c.primary.begin() + c.primaryLength);
      ++primaryUnits_;
    }
    switch (c.kind) {
      case SortCode::Kind::kIgnored:
      case SortCode::Kind::kSimple:
        break;
      case SortCode::Kind::kInternational:
        AddDiacritic(position, c);
        break;
      case SortCode::Kind::kKana:
        if (c.extraLength > 0) AddDiacritic(position, c);
        kanaFlags_.push_back(c.smallKana ? kSmallKanaFlag : kNormalKanaFlag);
        vowelFlags_.push_back(longVowel ? kLongVowelFlag : kPlainVowelFlag);
        break;
      case SortCode::Kind::kModifier:
        AddModifier(position, c.code);
        break;
      case SortCode::Kind::kUnprintable:
        AddUnprintable(position, c.code);
        break;
      case SortCode::Kind::kUnencodable:
        ThrowUnencodable(unit);
    }
  }

  void Finish(std::vector<std::uint8_t>& key) {
    key = std::move(primary_);
    key.push_back(kEndOfPrimary);
    while (!diacritics_.empty() && diacritics_.back() <= kNoDiacritic) diacritics_.pop_back();
    key.insert(key.end(), diacritics_.begin(), diacritics_.end());
    if (kanaFlags_.empty() && unprintables_.empty()) return;
    key.push_back(kEndOfPrimary);
    key.push_back(kEndOfPrimary);
    if (!kanaFlags_.empty()) AppendKanaPart(key);
    if (unprintables_.empty()) return;
    key.push_back(kEndOfPrimary);
    key.insert(key.end(), unprintables_.begin(), unprintables_.end());
  }

 private:
  // Gives every unit before `position` its place in the diacritic list.
  void PadDiacritics(std::size_t position) {
    hasDiacriticList_ = true;
    if (weighedUnits_ >= position) return;
    diacritics_.insert(diacritics_.end(), position - weighedUnits_, kNoDiacritic);
    weighedUnits_ = position;
  }

  void AddDiacritic(std::size_t position, const SortCode& c) {
    PadDiacritics(position);
    diacritics_.insert(diacritics_.end(), c.extra.begin(), c.extra.begin() + c.extraLength);
    ++weighedUnits_;
  }

  // A modifier adds to the last weight written; before any unit it is a weight of its own that
  // the positions of unprintables do not count.
  void AddModifier(std::size_t position, std::uint8_t weight) {
    PadDiacritics(position);
    if (diacritics_.empty()) {
      diacritics_.push_back(weight);
      leadingModifier_ = 1;
      return;
    }
    diacritics_.back() = static_cast<std::uint8_t>(diacritics_.back() + weight);
  }

  // The position counts units with primary bytes before the unprintable one, measured in the
  // diacritic list once there is one (a unit with a two-byte weight counts twice there).
  void AddUnprintable(std::size_t position, std::uint8_t code) {
    std::size_t units = position;
    if (hasDiacriticList_)
      units = diacritics_.size() + (position - weighedUnits_) - leadingModifier_;
    const unsigned offset = kUnprintableFlag | (kUnprintableBase + kUnprintableStep * units);
    unprintables_.push_back(static_cast<std::uint8_t>(offset >> 8));
    unprintables_.push_back(static_cast<std::uint8_t>(offset));
    unprintables_.push_back(kUnprintableMark);
    unprintables_.push_back(code);
  }

  void AppendKanaPart(std::vector<std::uint8_t>& key) const {
    AppendFlags(kanaFlags_, kNormalKanaFlag, key);
    if (layout_ == KanaLayout::kGeneral) {
      key.insert(key.end(), std::begin(kKanaTail), std::end(kKanaTail));
    } else {
      key.push_back(kKanaSeparator);
      AppendFlags(vowelFlags_, kPlainVowelFlag, key);
      key.push_back(kKanaGroupsStart);
      const std::size_t groups = (kanaFlags_.size() + kKanaGroup - 1) / kKanaGroup;
      key.insert(key.end(), groups, kKanaGroupByte);
      key.push_back(kKanaSeparator);
      key.insert(key.end(), groups, kKanaGroupByte);
    }
    if (!unprintables_.empty()) key.push_back(kBeforeUnprintables);
  }

  // Flags equal to `plain` at the end carry nothing and are dropped.
  static void AppendFlags(const std::vector<std::uint8_t>& flags, std::uint8_t plain,
                          std::vector<std::uint8_t>& key) {
    std::size_t count = flags.size();
    while (count > 0 && flags[count - 1] == plain) --count;
    for (std::size_t i = 0; i < count; i += 3) {
      std::uint8_t byte = kKanaFlagByte;
      for (std::size_t j = i; j < std::min(count, i + 3); ++j)
        byte = static_cast<std::uint8_t>(byte | flags[j] << (2 * (2 - (j - i))));
      key.push_back(byte);
    }
  }

  KanaLayout layout_;
  std::vector<std::uint8_t> primary_;
  std::size_t primaryUnits_ = 0;
  std::vector<std::uint8_t> diacritics_;
  bool hasDiacriticList_ = false;
  std::size_t weighedUnits_ = 0;  // units that the diacritic list accounts for
  std::size_t leadingModifier_ = 0;
  std::vector<std::uint8_t> kanaFlags_;
  std::vector<std::uint8_t> vowelFlags_;  // Japanese: per kana, whether it is a ー
  std::vector<std::uint8_t> unprintables_;
};

// The Japanese codes of a text's units, each found in the light of the units before it.
class JapaneseUnits {
 public:
  // The code of `unit`; `longVowel` tells whether it is a ー. Throws JetError for a unit with no
  // known code.
  SortCode Next(char16_t unit, bool& longVowel) {
    longVowel = false;
    const SortCode general = GeneralSortCode(unit);
    if (general.kind == SortCode::Kind::kModifier) {
      // A voicing mark: ー still looks at the kana before it (ﾊﾞｰ); no key shows 々 after one.
      if (previousKind_ == Kind::kKanji)
        previousKind_ = Kind::kOther;
      return general;
    }
    SortCode c;
    Kind kind = Kind::kOther;
    if (const KanjiCode* kanji = FindKanji(unit)) {
      c.kind = SortCode::Kind::kSimple;
      c.primaryLength = 2;
      PutBigEndian(kanji->key, 2, c.primary.data());
      kind = Kind::kKanji;
    } else if (unit == kRepeatMark) {
      c = Repeat();
    } else if (IsLongVowelMark(unit)) {
      c = LongVowel(unit);
      longVowel = true;
    } else {
      RequireDefaultWeight(unit, general);
      c = general;
      if (c.kind == SortCode::Kind::kKana) kind = Kind::kKana;
    }
    previous_ = c;
    previousKind_ = kind;
    return c;
  }

 private:
  enum class Kind { kOther, kKanji, kKana };

  static const KanjiCode* FindKanji(char16_t unit) {
    const KanjiCode* end = kJapaneseKanjiCodes + kJapaneseKanjiCodeCount;
    const KanjiCode* found = std::lower_bound(
        kJapaneseKanjiCodes, end, unit, [](const KanjiCode& k, char16_t u) { return k.unit < u; });
    return found != end && found->unit == unit ? found : nullptr;
  }

  static bool IsLongVowelMark(char16_t unit) { return unit == u'\u30FC' || unit == u'\uFF70'; }

  // The iteration marks of kana (ゝ ゞ ヽ ヾ 〱 〲) repeat what comes before them, as 々 does
  // for kanji; no key shows their codes.
  static bool IsKanaIterationMark(char16_t unit) {
    return unit == u'\u309D' || unit == u'\u309E' || unit == u'\u30FD' || unit == u'\u30FE' ||
           unit == u'\u3031' || unit == u'\u3032';
  }

  // Ideographs that the weights list does not hold: outside code page 932.
  static bool IsIdeograph(char16_t unit) {
    return (unit >= 0x3400 && unit <= 0x4DBF) || (unit >= 0x4E00 && unit <= 0x9FFF) ||
           (unit >= 0xF900 && unit <= 0xFAFF);
  }

  // Characters outside the kanji and the marks above have Windows' default weights, the ones
  // the General codes stand for.
  static void RequireDefaultWeight(char16_t unit, const SortCode& general) {
    if (IsIdeograph(unit)) ThrowNoJapaneseCode(unit, "a kanji outside code page 932");
    if (IsKanaIterationMark(unit)) ThrowNoJapaneseCode(unit, "an iteration mark of kana");
    if (std::binary_search(kJapaneseUnkeyedUnits, kJapaneseUnkeyedUnits + kJapaneseUnkeyedUnitCount,
                           unit))
      ThrowNoJapaneseCode(unit, "its Japanese weight is its own and no key shows its code");
    if (general.kind == SortCode::Kind::kUnencodable) ThrowNoJapaneseCode(unit, "a surrogate half");
  }

  SortCode Repeat() const {
    if (previousKind_ != Kind::kKanji)
      ThrowNoJapaneseCode(kRepeatMark, "the repeat mark does not follow a kanji");
    SortCode c = previous_;
    c.kind = SortCode::Kind::kInternational;
    c.extraLength = 1;
    c.extra[0] = kRepeatDiacritic;
    return c;
  }

  SortCode LongVowel(char16_t unit) const {
    const std::uint8_t kana = previous_.primary[1];
    if (previousKind_ != Kind::kKana || previous_.primary[0] != kKanaLead ||
        kana < kFirstVowelCode || kana > kLastVowelKana ||
        (kana - kFirstVowelCode) % kKanaRow >= kVowels)
      ThrowNoJapaneseCode(unit, "the long-vowel mark does not follow a kana with a vowel");
    SortCode c;
    c.kind = SortCode::Kind::kKana;
    c.primaryLength = 2;
    c.primary[0] = kKanaLead;
    c.primary[1] = static_cast<std::uint8_t>(kFirstVowelCode + (kana - kFirstVowelCode) % kKanaRow);
    c.smallKana = previous_.smallKana;
    return c;
  }

  SortCode previous_;
  Kind previousKind_ = Kind::kOther;
};

// The key text: the first kMaxKeyTextUnits units without trailing spaces.
std::u16string_view KeyPart(std::u16string_view text) {
  text = text.substr(0, kMaxKeyTextUnits);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

void AppendFinished(TextKeyBuilder& builder, bool ascending, std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> key;
  builder.Finish(key);
  if (!ascending) {
    key.push_back(kEndOfKey);
    for (std::uint8_t& b : key) b = static_cast<std::uint8_t>(~b);
  }
  key.push_back(kEndOfKey);
  out.insert(out.end(), key.begin(), key.end());
}

}  // namespace

SortCode GeneralSortCode(char16_t unit) {
  const SortRun* end = kGeneralSortRuns + kGeneralSortRunCount;
  const SortRun* run = std::upper_bound(kGeneralSortRuns, end, unit,
                                        [](char16_t u, const SortRun& r) { return u < r.first; });
  return CodeOf(*(run - 1), unit);
}

void AppendGeneralTextKey(std::u16string_view text, bool ascending,
                          std::vector<std::uint8_t>& out) {
  TextKeyBuilder builder(KanaLayout::kGeneral);
  for (char16_t unit : KeyPart(text)) builder.Add(unit, GeneralSortCode(unit));
  AppendFinished(builder, ascending, out);
}

void AppendJapaneseTextKey(std::u16string_view text, bool ascending,
                           std::vector<std::uint8_t>& out) {
  TextKeyBuilder builder(KanaLayout::kJapanese);
  JapaneseUnits units;
  for (char16_t unit : KeyPart(text)) {
    bool longVowel = false;
    const SortCode c = units.Next(unit, longVowel);
    builder.Add(unit, c, longVowel);
  }
  AppendFinished(builder, ascending, out);
}

}  // namespace drelko::jet
