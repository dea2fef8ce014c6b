// UTF-8 <-> UTF-16 conversion. Malformed input fails with a ConversionError.
#pragma once

#include <string>
#include <string_view>

#include "text/cp932.h"

namespace drelko::text {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Appends the UTF-8 form of one code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t cp);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

// Number of code points in well-formed UTF-8.
size_t Utf8Length(std::string_view utf8);

}  // namespace drelko::text
