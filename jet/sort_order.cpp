// The General text key, as Access 2000 writes it (layout from the public documentation of the
// format, the mdbtools HACKING file and the jackcess project's notes, checked against the keys
// in the Access-made fixtures):
//
//   primary bytes of each unit, 01,
//   then, only when one of the three lists below is not empty:
//     diacritic weights: one byte per unit with primary bytes up to the last weighed one,
//       02 for an unweighed unit; trailing bytes 00-02 dropped,
//     when the text has a kana or an unprintable unit: 01 01,
//       kana flags (see AppendKanaFlags) and FF 02 80 FF 80, and FF if unprintables follow,
//       unprintables: 01, then per unit its position (see AppendUnprintable), 06, its code,
//   and a final 00.
//
// Upper and lower case, full and half width, hiragana and katakana get the same codes: the
// General order of Jet ignores case, width and kana type.
#include "jet/sort_order.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "jet/jet_error.h"
#include "jet/sort_order_runs.h"

namespace drelko::jet {
namespace {

using sort_order_detail::kGeneralSortRunCount;
using sort_order_detail::kGeneralSortRuns;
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
// An unprintable's position: 0x8000 | (7 + 4 * units before it), big-endian, then 06.
constexpr unsigned kUnprintableBase = 7;
constexpr unsigned kUnprintableStep = 4;
constexpr unsigned kUnprintableFlag = 0x8000;
constexpr std::uint8_t kUnprintableMark = 0x06;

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

[[noreturn]] void ThrowUnencodable(char16_t unit) {
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
  throw JetError(std::string("The index key cannot be written: the text holds ") + name +
                 ", which the General sort order does not cover.");
}

// Collects the parts of one text key while its units are read.
class TextKeyBuilder {
 public:
  void Add(char16_t unit) {
    const SortCode c = GeneralSortCode(unit);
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
        if (c.extraLength > 0)
          AddDiacritic(position, c);
        kanaFlags_.push_back(c.smallKana ? kSmallKanaFlag : kNormalKanaFlag);
        hasKana_ = true;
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
    while (!diacritics_.empty() && diacritics_.back() <= kNoDiacritic)
      diacritics_.pop_back();
    key.insert(key.end(), diacritics_.begin(), diacritics_.end());
    if (!hasKana_ && unprintables_.empty())
      return;
    key.push_back(kEndOfPrimary);
    key.push_back(kEndOfPrimary);
    if (hasKana_)
      AppendKanaFlags(key);
    if (unprintables_.empty())
      return;
    key.push_back(kEndOfPrimary);
    key.insert(key.end(), unprintables_.begin(), unprintables_.end());
  }

 private:
  // Gives every unit before `position` its place in the diacritic list.
  void PadDiacritics(std::size_t position) {
    hasDiacriticList_ = true;
    if (weighedUnits_ >= position)
      return;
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

  // Normal kana flags at the end carry nothing and are dropped; the tail is written always.
  void AppendKanaFlags(std::vector<std::uint8_t>& key) const {
    std::size_t count = kanaFlags_.size();
    while (count > 0 && kanaFlags_[count - 1] == kNormalKanaFlag)
      --count;
    for (std::size_t i = 0; i < count; i += 3) {
      std::uint8_t byte = kKanaFlagByte;
      for (std::size_t j = i; j < std::min(count, i + 3); ++j)
        byte = static_cast<std::uint8_t>(byte | kanaFlags_[j] << (2 * (2 - (j - i))));
      key.push_back(byte);
    }
    key.insert(key.end(), std::begin(kKanaTail), std::end(kKanaTail));
    if (!unprintables_.empty())
      key.push_back(kBeforeUnprintables);
  }

  std::vector<std::uint8_t> primary_;
  std::size_t primaryUnits_ = 0;
  std::vector<std::uint8_t> diacritics_;
  bool hasDiacriticList_ = false;
  std::size_t weighedUnits_ = 0;  // units that the diacritic list accounts for
  std::size_t leadingModifier_ = 0;
  std::vector<std::uint8_t> kanaFlags_;
  bool hasKana_ = false;
  std::vector<std::uint8_t> unprintables_;
};

}  // namespace

SortCode GeneralSortCode(char16_t unit) {
  const SortRun* end = kGeneralSortRuns + kGeneralSortRunCount;
  const SortRun* run = std::upper_bound(kGeneralSortRuns, end, unit,
                                        [](char16_t u, const SortRun& r) { return u < r.first; });
  return CodeOf(*(run - 1), unit);
}

void AppendGeneralTextKey(std::u16string_view text, bool ascending,
                          std::vector<std::uint8_t>& out) {
  text = text.substr(0, kMaxKeyTextUnits);
  while (!text.empty() && text.back() == u' ')
    text.remove_suffix(1);
  TextKeyBuilder builder;
  for (char16_t unit : text)
    builder.Add(unit);
  std::vector<std::uint8_t> key;
  builder.Finish(key);
  if (!ascending) {
    key.push_back(kEndOfKey);
    for (std::uint8_t& b : key)
      b = static_cast<std::uint8_t>(~b);
  }
  key.push_back(kEndOfKey);
  out.insert(out.end(), key.begin(), key.end());
}

}  // namespace drelko::jet
