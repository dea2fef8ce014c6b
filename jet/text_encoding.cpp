/*
 * Turns text into the bytes a column stores, and UTF-8 into the UTF-16 that the other functions
 * take. AppendStoredText measures with CompressedLength, then writes through AppendCompressed or
 * AppendUcs2. The measuring and writing loops must keep the same run rules, because
 * AppendCompressed makes room for the measured length and then writes through a raw pointer.
 */
#include "jet/text_encoding.h"

#include <bit>

#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "text/unicode.h"

namespace drelko::jet {
namespace {

constexpr std::uint8_t kRunSwitch = 0x00;

}  // namespace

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

std::size_t CompressedLength(std::u16string_view text) {
  std::size_t length = sizeof kCompressedTextMark;
  // The text starts in a one-byte run, so a first character above U+00FF already costs a switch
  // byte.
  bool oneByte = true;
  for (char16_t unit : text) {
    const bool narrow = unit >> 8 == 0;
    if (narrow ? unit == 0 : (unit & 0xFF) == 0) return 0;
    length += (narrow ? 1 : 2) + (narrow != oneByte ? 1 : 0);
    oneByte = narrow;
  }
  // Four ASCII letters take 2 + 4 = 6 bytes against 8 and are compressed; two take 4 against 4,
  // and a tie stays UCS-2.
  return length < 2 * text.size() ? length : 0;
}

void AppendCompressed(std::u16string_view text, std::size_t length,
                      std::vector<std::uint8_t>& out) {
  const std::size_t start = out.size();
  out.resize(start + length);
  std::uint8_t* at = out.data() + start;
  *at++ = kCompressedTextMark[0];
  *at++ = kCompressedTextMark[1];
  bool oneByte = true;
  for (char16_t unit : text) {
    const bool narrow = unit >> 8 == 0;
    if (narrow != oneByte) *at++ = kRunSwitch;
    oneByte = narrow;
    *at++ = static_cast<std::uint8_t>(unit);
    if (!narrow) *at++ = static_cast<std::uint8_t>(unit >> 8);
  }
}

void AppendStoredText(std::u16string_view text, bool compress, std::vector<std::uint8_t>& out) {
  // Whether the compressed form is the shorter one is known before any byte is written.
  const std::size_t compressed = compress ? CompressedLength(text) : 0;
  // Zero covers compression not asked for, not possible or not shorter. Empty text lands here too
  // and adds no bytes, not even the mark.
  if (compressed > 0) return AppendCompressed(text, compressed, out);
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
