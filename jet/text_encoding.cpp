/*
 * Turns text into the bytes that the database stores. UTF-8 first becomes UTF-16 through
 * AppendUtf16, and AppendStoredText then appends it plain or, where asked and shorter, compressed.
 * Both add to the end of the caller's buffer and leave what it already holds.
 */
#include "jet/text_encoding.h"

#include <bit>

#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "text/unicode.h"

namespace drelko::jet {
namespace {

constexpr std::uint8_t kRunSwitch = 0x00;

void AppendUcs2(std::u16string_view text, std::vector<std::uint8_t>& out) {
  // The stored order is low byte first on every machine: U+0416 becomes 16 04.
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
    // A zero byte switches between runs of one-byte and two-byte characters, so a character with a
    // zero low byte, such as U+0100, cannot be told from a switch.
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
    // The mark counts too: "ab" takes 4 bytes either way and stays plain, while "abc" takes 5
    // instead of 6. Otherwise the partial output is cut off again.
    if (AppendCompressed(text, out) && out.size() - start < 2 * text.size()) return;
    out.resize(start);
  }
  AppendUcs2(text, out);
}

std::size_t AppendUtf16(std::string_view utf8, std::u16string& out) {
  try {
    return text::AppendUtf16(utf8, out);
  } catch (const text::ConversionError& e) {
    throw JetError(std::string("a text value is not valid UTF-8: ") + e.what());
  }
}

}  // namespace drelko::jet
