/*
 * Turns stored text into UTF-8 appended to a string. The format chooses between code page text and
 * Jet text; Jet text without the mark goes whole through the two-byte decoder, while marked text
 * is cut at its zero bytes into stretches that take the two decoders by turns. Both decoders grow
 * the output to its worst case, write through a raw pointer and trim what is left over.
 */
#include "jet/jet_text.h"

#include "jet/code_page_text.h"
#include "jet/jet_format.h"
#include "text/unicode.h"

namespace drelko::jet {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// UCS-2 little-endian, with surrogate pairs joined. Each unit takes at most 3 bytes of UTF-8 (a
// pair, 4 bytes for its two units), which the output is first grown by.
void AppendTwoByte(ByteView bytes, std::size_t begin, std::size_t end, std::string& utf8) {
  // Checked before the loop, which reads two bytes for each unit and would run past an odd end.
  if ((end - begin) % 2 != 0) bytes.Damaged("a text value has an odd number of bytes");
  const std::uint8_t* p = bytes.data();
  std::size_t start = utf8.size();
  utf8.resize(start + 3 * ((end - begin) / 2));
  char* out = utf8.data() + start;
  for (std::size_t i = begin; i < end; i += 2) {
    auto unit = static_cast<char16_t>(p[i] | p[i + 1] << 8);
    if (text::IsHighSurrogate(unit) && i + 3 < end) {
      auto next = static_cast<char16_t>(p[i + 2] | p[i + 3] << 8);
      if (text::IsLowSurrogate(next)) {
        out = text::PutUtf8(out, text::JoinSurrogates(unit, next));
        i += 2;
        continue;
      }
    }
    const bool unpaired = text::IsHighSurrogate(unit) || text::IsLowSurrogate(unit);
    out = text::PutUtf8(out, unpaired ? kReplacement : unit);
  }
  utf8.resize(static_cast<std::size_t>(out - utf8.data()));
}

// Each byte is itself the code point, at most U+00FF, so two bytes of UTF-8 per character are
// enough.
void AppendOneByte(ByteView bytes, std::size_t begin, std::size_t end, std::string& utf8) {
  std::size_t start = utf8.size();
  utf8.resize(start + 2 * (end - begin));
  char* out = utf8.data() + start;
  for (std::size_t i = begin; i < end; ++i) out = text::PutUtf8(out, bytes.data()[i]);
  utf8.resize(static_cast<std::size_t>(out - utf8.data()));
}

}  // namespace

bool IsCompressedText(ByteView bytes) {
  return bytes.size() >= 2 && bytes.data()[0] == kCompressedTextMark[0] &&
         bytes.data()[1] == kCompressedTextMark[1];
}

void AppendText(ByteView bytes, const JetFormat& format, std::string& utf8) {
  if (format.textInCodePage) {
    AppendCodePageText(bytes, format.codePage, utf8);
  } else {
    AppendJetText(bytes, utf8);
  }
}

std::string DecodeText(ByteView bytes, const JetFormat& format) {
  std::string utf8;
  AppendText(bytes, format, utf8);
  return utf8;
}

void AppendJetText(ByteView bytes, std::string& utf8) {
  if (!IsCompressedText(bytes)) {
    AppendTwoByte(bytes, 0, bytes.size(), utf8);
    return;
  }
  bool oneByte = true;
  std::size_t start = 2;
  // i goes one past the last byte so that the final stretch, which no zero closes, is written too.
  // After the mark, 41 00 2D 4E 00 42 gives A, U+4E2D and B.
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
