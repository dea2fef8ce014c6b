// Conversion between the program's CP932 (Shift-JIS) bytes and Unicode. The mapping is the C
// library's "CP932" converter (iconv), read once into lookup tables so that converting a row
// costs no converter call.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace drelko::text {

// Bytes that have no mapping in the target character set.
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Cp932ToUtf8(std::string_view cp932);
// The same into `out`, whose memory is reused; on failure `out` holds nothing useful.
void Cp932ToUtf8(std::string_view cp932, std::string& out);
std::u16string Cp932ToUtf16(std::string_view cp932);
// Both forms in one pass, reusing the memory of `utf8` and `utf16`.
void Cp932ToUtf8AndUtf16(std::string_view cp932, std::string& utf8, std::u16string& utf16);

std::string Utf8ToCp932(std::string_view utf8);
std::string Utf16ToCp932(std::u16string_view utf16);

// Like Utf8ToCp932, but a character without a CP932 form becomes "?" instead of failing.
std::string Utf8ToCp932Lossy(std::string_view utf8);

}  // namespace drelko::text
