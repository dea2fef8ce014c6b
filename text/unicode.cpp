/*
 * Converts between UTF-8 and UTF-16 and refuses malformed text in both directions. DecodeUtf8
 * holds the strict rules; IsValidUtf8 and the general branch of AppendUtf16 both rely on it, while
 * ASCII and common three-byte sequences are decoded in place with equal checks. In the other
 * direction, Utf16ToUtf8 joins surrogate pairs and writes through AppendUtf8.
 */
#include "text/unicode.h"

namespace drelko::text {
namespace {

// Decodes one code point at `i`, advancing it; returns false on malformed input (a bad lead or
// continuation byte, a cut sequence, an overlong form, a surrogate, a value above U+10FFFF).
bool DecodeUtf8(std::string_view s, size_t& i, char32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  size_t len;
  char32_t min;
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  // Checked before the continuation bytes are read, so a cut sequence never reads past the end.
  // `i` moves only on success.
  if (i + len > s.size()) return false;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // `min` catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += len;
  return true;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
  char bytes[4];
  out.append(bytes, PutUtf8(bytes, cp));
}

std::size_t AppendUtf16(std::string_view utf8, std::u16string& out) {
  // Each byte of UTF-8 gives at most one unit of UTF-16.
  std::size_t start = out.size();
  out.resize(start + utf8.size());
  char16_t* to = out.data() + start;
  std::size_t points = 0;
  // The loop step counts one code point per round, also after `continue`, so a surrogate pair
  // counts once.
  for (std::size_t i = 0; i < utf8.size(); ++points) {
    auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      *to++ = lead;
      ++i;
      continue;
    }
    // Japanese text is almost all three-byte sequences outside the surrogates; anything else,
    // or anything wrong, takes the general way below.
    if ((lead & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      auto second = static_cast<unsigned char>(utf8[i + 1]);
      auto third = static_cast<unsigned char>(utf8[i + 2]);
      auto unit =
          static_cast<char16_t>((lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F));
      // E3 81 82 gives 0x3000 + 0x40 + 0x02 = U+3042 and passes. Overlong forms and surrogates
      // fall through to DecodeUtf8, which rejects them.
      if ((second & 0xC0) == 0x80 && (third & 0xC0) == 0x80 && unit >= 0x800 &&
          (unit < 0xD800 || unit > 0xDFFF)) {
        *to++ = unit;
        i += 3;
        continue;
      }
    }
    char32_t cp;
    std::size_t at = i;
    if (!DecodeUtf8(utf8, i, cp)) {
      // Drops the partial output, so `out` has its earlier text again when the error is thrown.
      out.resize(start);
      throw ConversionError("malformed UTF-8 text at byte " + std::to_string(at));
    }
    // U+1F600 leaves 0xF600 after the subtraction, giving the units D83D and DE00.
    if (cp >= 0x10000) {
      *to++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      *to++ = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      *to++ = static_cast<char16_t>(cp);
    }
  }
  // Cuts off the units reserved but not written.
  out.resize(static_cast<std::size_t>(to - out.data()));
  return points;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  AppendUtf16(utf8, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  // Three bytes per unit is enough: a pair needs four bytes for two units.
  out.reserve(utf16.size() * 3);
  for (size_t i = 0; i < utf16.size(); ++i) {
    char32_t cp = utf16[i];
    if (IsHighSurrogate(cp) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
      cp = JoinSurrogates(cp, utf16[i + 1]);
      ++i;
    } else if (IsHighSurrogate(cp) || IsLowSurrogate(cp)) {
      throw ConversionError("unpaired UTF-16 surrogate at position " + std::to_string(i));
    }
    AppendUtf8(out, cp);
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  for (size_t i = 0; i < bytes.size();) {
    char32_t cp;
    if (!DecodeUtf8(bytes, i, cp)) return false;
  }
  return true;
}

size_t Utf8Length(std::string_view utf8) {
  size_t n = 0;
  // Continuation bytes are skipped, so each character counts once, by its first byte.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace drelko::text
