#include "jet/jet_text.h"

#include "jet/jet_format.h"
#include "text/unicode.h"

namespace drelko::jet {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

void AppendUnit(std::string& utf8, char32_t cp) {
  if (cp < 0x80) {
    utf8.push_back(static_cast<char>(cp));
  } else {
    text::AppendUtf8(utf8, cp);
  }
}

// UCS-2 little-endian, with surrogate pairs joined.
void AppendTwoByte(ByteView bytes, std::size_t begin, std::size_t end, std::string& utf8) {
  if ((end - begin) % 2 != 0) bytes.Damaged("a text value has an odd number of bytes");
  const std::uint8_t* p = bytes.data();
  for (std::size_t i = begin; i < end; i += 2) {
    auto unit = static_cast<char16_t>(p[i] | p[i + 1] << 8);
    if (IsHighSurrogate(unit) && i + 3 < end) {
      auto next = static_cast<char16_t>(p[i + 2] | p[i + 3] << 8);
      if (IsLowSurrogate(next)) {
        AppendUnit(utf8, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUnit(utf8, IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit);
  }
}

void AppendOneByte(ByteView bytes, std::size_t begin, std::size_t end, std::string& utf8) {
  for (std::size_t i = begin; i < end; ++i) AppendUnit(utf8, bytes.data()[i]);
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
