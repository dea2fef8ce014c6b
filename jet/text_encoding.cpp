#include "jet/text_encoding.h"

#include <bit>

#include "jet/jet_error.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

constexpr std::uint8_t kRunSwitch = 0x00;

void AppendUcs2(std::u16string_view text, std::vector<std::uint8_t>& out) {
  if constexpr (std::endian::native == std::endian::little) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), bytes, bytes + 2 * text.size());
    return;
  }
  std::size_t at = out.size();
  out.resize(at + 2 * text.size());
  for (char16_t unit : text) {
    out[at++] = static_cast<std::uint8_t>(unit);
    out[at++] = static_cast<std::uint8_t>(unit >> 8);
  }
}

// The compressed form, or false when `text` has a character that cannot be in it.
bool AppendCompressed(std::u16string_view text, std::vector<std::uint8_t>& out) {
  out.push_back(kCompressedTextMark[0]);
  out.push_back(kCompressedTextMark[1]);
  bool oneByte = true;
  for (char16_t unit : text) {
    auto low = static_cast<std::uint8_t>(unit);
    auto high = static_cast<std::uint8_t>(unit >> 8);
    if (unit == 0) return false;
    if (high == 0) {
      if (!oneByte) out.push_back(kRunSwitch);
      oneByte = true;
      out.push_back(low);
      continue;
    }
    if (low == 0) return false;
    if (oneByte) out.push_back(kRunSwitch);
    oneByte = false;
    out.push_back(low);
    out.push_back(high);
  }
  return true;
}

}  // namespace

void AppendStoredText(std::u16string_view text, bool compress, std::vector<std::uint8_t>& out) {
  if (compress) {
    std::size_t start = out.size();
    if (AppendCompressed(text, out) && out.size() - start < 2 * text.size()) return;
    out.resize(start);
  }
  AppendUcs2(text, out);
}

std::size_t AppendUtf16(std::string_view utf8, std::u16string& out) {
  // Each byte of UTF-8 gives at most one unit of UTF-16.
  std::size_t start = out.size();
  out.resize(start + utf8.size());
  char16_t* to = out.data() + start;
  std::size_t points = 0;
  for (std::size_t i = 0; i < utf8.size(); ++points) {
    auto lead = static_cast<std::uint8_t>(utf8[i]);
    if (lead < 0x80) {
      *to++ = lead;
      ++i;
      continue;
    }
    // Japanese text is almost all three-byte sequences outside the surrogates; anything else,
    // or anything wrong, takes the general way below.
    if ((lead & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      auto second = static_cast<std::uint8_t>(utf8[i + 1]);
      auto third = static_cast<std::uint8_t>(utf8[i + 2]);
      auto unit =
          static_cast<char16_t>((lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F));
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 && unit >= 0x800 &&
          (unit < 0xD800 || unit > 0xDFFF)) {
        *to++ = unit;
        i += 3;
        continue;
      }
    }
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || i + static_cast<std::size_t>(extra) >= utf8.size()) {
      throw JetError("a text value is not valid UTF-8");
    }
    char32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      auto next = static_cast<std::uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) throw JetError("a text value is not valid UTF-8");
      cp = cp << 6 | (next & 0x3F);
    }
    static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      throw JetError("a text value is not valid UTF-8");
    }
    if (cp >= 0x10000) {
      *to++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *to++ = static_cast<char16_t>(cp);
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return points;
}

}  // namespace drelko::jet
