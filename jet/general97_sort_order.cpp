// Access 97's General text key, read off every text index entry of the Access 97 fixtures (the
// layout is in general97_sort_order.h). Unlike Jet 4's key, the extra codes are nibbles, they
// follow the primary bytes without a separator byte, and a text has no other trailing sections.
#include "jet/general97_sort_order.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "jet/general97_sort_table.h"
#include "jet/jet_error.h"

namespace drelko::jet {
namespace {

using general97_detail::kGeneral97CharacterCount;
using general97_detail::kGeneral97Characters;
using general97_detail::kGeneral97Codes;

// The nibble that opens and the one that closes the extra codes; a 0 also pads the last byte.
constexpr std::uint8_t kExtraCodesMark = 0x0;

std::string UnitName(char16_t unit) {
  char name[8];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(unit));
  return name;
}

void RequireKeyRule(std::size_t length, bool endsInSpace) {
  if (length == 0) {
    throw UnknownKeyRule(
        "The index key cannot be written: the text is empty, and no Access 97 key shows the key "
        "of an empty text.");
  }
  if (length > kMaxGeneral97KeyBytes) {
    throw UnknownKeyRule("The index key cannot be written: the text is " + std::to_string(length) +
                         " bytes long, and no Access 97 key shows one " + "longer than " +
                         std::to_string(kMaxGeneral97KeyBytes) + " bytes.");
  }
  if (endsInSpace) {
    throw UnknownKeyRule(
        "The index key cannot be written: the text ends in a space, and no Access 97 key shows "
        "whether its General sort order keeps trailing spaces.");
  }
}

// Builds the key from the codes of a text's bytes, in order.
class KeyBuilder {
 public:
  void Add(const General97SortCode& c) {
    key_.insert(key_.end(), c.primary.begin(), c.primary.begin() + c.primaryLength);
    if (c.kind == General97SortCode::Kind::kSignificant ||
        c.kind == General97SortCode::Kind::kInternational)
      extras_.push_back(c.extra);
  }

  void AppendTo(bool ascending, std::vector<std::uint8_t>& out) {
    while (!extras_.empty() && extras_.back() == kGeneral97PlainExtra) extras_.pop_back();
    std::vector<std::uint8_t> nibbles{kExtraCodesMark};
    nibbles.insert(nibbles.end(), extras_.begin(), extras_.end());
    nibbles.push_back(kExtraCodesMark);
    if (nibbles.size() % 2 != 0) nibbles.push_back(kExtraCodesMark);
    for (std::size_t i = 0; i < nibbles.size(); i += 2)
      key_.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
    if (!ascending)
      for (std::uint8_t& b : key_) b = static_cast<std::uint8_t>(~b);
    out.insert(out.end(), key_.begin(), key_.end());
  }

 private:
  std::vector<std::uint8_t> key_;
  std::vector<std::uint8_t> extras_;
};

}  // namespace

General97SortCode General97Code(std::uint8_t byte) {
  return kGeneral97Codes[byte];
}

std::optional<std::uint8_t> General97ByteOf(char16_t unit) {
  if (unit <= 0xFF) return static_cast<std::uint8_t>(unit);
  const General97Character* end = kGeneral97Characters + kGeneral97CharacterCount;
  const General97Character* found =
      std::lower_bound(kGeneral97Characters, end, unit,
                       [](const General97Character& c, char16_t u) { return c.unit < u; });
  if (found == end || found->unit != unit) return std::nullopt;
  return found->byte;
}

std::vector<General97Character> General97Characters() {
  return {kGeneral97Characters, kGeneral97Characters + kGeneral97CharacterCount};
}

void AppendGeneral97TextKey(std::string_view text, bool ascending, std::vector<std::uint8_t>& out) {
  RequireKeyRule(text.size(), !text.empty() && text.back() == ' ');
  KeyBuilder builder;
  for (char byte : text) builder.Add(General97Code(static_cast<std::uint8_t>(byte)));
  builder.AppendTo(ascending, out);
}

void AppendGeneral97TextKey(std::u16string_view text, bool ascending,
                            std::vector<std::uint8_t>& out) {
  RequireKeyRule(text.size(), !text.empty() && text.back() == u' ');
  KeyBuilder builder;
  for (char16_t unit : text) {
    const std::optional<std::uint8_t> byte = General97ByteOf(unit);
    if (!byte) {
      throw UnknownKeyRule("The index key cannot be written: the text holds " + UnitName(unit) +
                           ", which has no code in Access 97's General sort order.");
    }
    builder.Add(General97Code(*byte));
  }
  builder.AppendTo(ascending, out);
}

}  // namespace drelko::jet
