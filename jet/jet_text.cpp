#include "jet/jet_text.h"

#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Writes the UTF-8 form of `cp` at `out` and returns the end.
char* PutUtf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | cp >> 6);
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | cp >> 12);
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | cp >> 18);
    *out++ = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// UCS-2 little-endian, with surrogate pairs joined. Each unit takes at most 3 bytes of UTF-8 (a
// pair, 4 bytes for its two units), which the output is first grown by.
void AppendTwoByte(ByteView bytes, std::size_t begin, std::size_t end, std::string& utf8) {
  if ((end - begin) % 2 != 0) bytes.Damaged("a text value has an odd number of bytes");
  const std::uint8_t* p = bytes.data();
  std::size_t start = utf8.size();
  utf8.resize(start + 3 * ((end - begin) / 2));
  char* out = utf8.data() + start;
  for (std::size_t i = begin; i < end; i += 2) {
    auto unit = static_cast<char16_t>(p[i] | p[i + 1] << 8);
    if (IsHighSurrogate(unit) && i + 3 < end) {
      auto next = static_cast<char16_t>(p[i + 2] | p[i + 3] << 8);
      if (IsLowSurrogate(next)) {
        out = PutUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    out = PutUtf8(out, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit);
  }
  utf8.resize(static_cast<std::size_t>(out - utf8.data()));
}

void AppendOneByte(ByteView bytes, std::size_t begin, std::size_t end, std::string& utf8) {
  std::size_t start = utf8.size();
  utf8.resize(start + 2 * (end - begin));
  char* out = utf8.data() + start;
  for (std::size_t i = begin; i < end; ++i) out = PutUtf8(out, bytes.data()[i]);
  utf8.resize(static_cast<std::size_t>(out - utf8.data()));
}

}  // namespace

bool IsCompressedText(ByteView bytes) {
  return bytes.size() >= 2 && bytes.data()[0] == kCompressedTextMark[0] &&
         bytes.data()[1] == kCompressedTextMark[1];
}

void AppendJetText(ByteView bytes, std::string& utf8) {
  if (!IsCompressedText(bytes)) {
    AppendTwoByte(bytes, 0, bytes.size(), utf8);
    return;
  }
  bool oneByte = true;
  std::size_t start = 2;
  for (std::size_t i = 2; i <= bytes.size(); ++i) {
    if (i < bytes.size() && bytes.data()[i] != 0) continue;
    if (oneByte) {
      AppendOneByte(bytes, start, i, utf8);
    } else {
      AppendTwoByte(bytes, start, i, utf8);
    }
    oneByte = !oneByte;
    start = i + 1;
  }
}

}  // namespace drelko::jet
