// Text into the form Jet 4 stores: UCS-2 little-endian, or, for a column that asks for Unicode
// compression, the compressed form when it is shorter: FF FE, then runs of one byte per
// character (characters U+0001-U+00FF) and of two bytes per character, each change of run marked
// by a 0x00 byte. A text with a character that has a zero byte (U+0000, U+0100, U+3000...) outside
// the one-byte range cannot be compressed, because a zero byte would end its run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace drelko::jet {

// Appends the stored form of `text` to `out`.
void AppendStoredText(std::u16string_view text, bool compress, std::vector<std::uint8_t>& out);

// The parts of AppendStoredText, for a caller that keeps UCS-2 text without copying it.
// The length of the compressed form of `text` when it has one and it is the shorter form; 0 when
// the text is stored as UCS-2.
std::size_t CompressedLength(std::u16string_view text);
// Appends the compressed form of `text`, of the `length` bytes CompressedLength gives.
void AppendCompressed(std::u16string_view text, std::size_t length, std::vector<std::uint8_t>& out);
// Appends `text` as UCS-2 little-endian.
void AppendUcs2(std::u16string_view text, std::vector<std::uint8_t>& out);

// UTF-8 into UTF-16, appended to `out`; returns the number of code points. Throws JetError for
// bytes that are not UTF-8.
std::size_t AppendUtf16(std::string_view utf8, std::u16string& out);

}  // namespace drelko::jet
