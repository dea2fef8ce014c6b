#include "text/cp932.h"

#include <iconv.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "text/sjis.h"
#include "text/unicode.h"

namespace drelko::text {
namespace {

constexpr char16_t kUnmapped = 0xFFFF;  // U+FFFF is a noncharacter: never a real mapping.

// The two directions of the mapping, read from iconv once.
struct Cp932Tables {
  std::array<char16_t, 256> single{};      // single bytes
  std::vector<char16_t> doubled;           // (lead << 8 | trail) -> UTF-16
  std::vector<std::uint16_t> fromUnicode;  // UTF-16 -> one byte (< 0x100) or two bytes; 0 = none

  Cp932Tables() : doubled(65536, kUnmapped), fromUnicode(65536, 0) {
    iconv_t cd = ::iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw ConversionError("the CP932 converter of the C library is not available");
    }
    auto decode = [&](const unsigned char* in, size_t len) -> char16_t {
      char16_t out[4];
      char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
      char* outPtr = reinterpret_cast<char*>(out);
      size_t inLeft = len, outLeft = sizeof out;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
          inLeft != 0 || sizeof out - outLeft != 2) {
        return kUnmapped;
      }
      return out[0];
    };
    for (int b = 0; b < 256; ++b) {
      unsigned char byte = static_cast<unsigned char>(b);
      single[b] = IsLeadByte(byte) ? kUnmapped : decode(&byte, 1);
    }
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLeadByte(static_cast<unsigned char>(lead))) continue;
      for (int trail = 0x40; trail <= 0xFC; ++trail) {
        unsigned char pair[2] = {static_cast<unsigned char>(lead),
                                 static_cast<unsigned char>(trail)};
        doubled[lead << 8 | trail] = decode(pair, 2);
      }
    }
    ::iconv_close(cd);
    BuildReverse();
  }

  // Unicode -> CP932 as iconv encodes it: where several codes decode to one character (the NEC
  // and IBM duplicates), iconv's own choice wins.
  void BuildReverse() {
    iconv_t cd = ::iconv_open("CP932", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw ConversionError("the CP932 converter of the C library is not available");
    }
    auto encode = [&](char16_t u) -> std::uint16_t {
      unsigned char out[4];
      char* inPtr = reinterpret_cast<char*>(&u);
      char* outPtr = reinterpret_cast<char*>(out);
      size_t inLeft = 2, outLeft = sizeof out;
      ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1)) return 0;
      size_t n = sizeof out - outLeft;
      if (n == 1) return out[0] == 0 ? 0x100 : out[0];
      if (n == 2) return static_cast<std::uint16_t>(out[0] << 8 | out[1]);
      return 0;
    };
    for (int b = 0; b < 256; ++b) {
      if (single[b] != kUnmapped) fromUnicode[single[b]] = encode(single[b]);
    }
    for (size_t code = 0; code < doubled.size(); ++code) {
      char16_t u = doubled[code];
      if (u != kUnmapped && fromUnicode[u] == 0) fromUnicode[u] = encode(u);
    }
    ::iconv_close(cd);
  }
};

const Cp932Tables& Tables() {
  static const Cp932Tables tables;
  return tables;
}

std::string HexByte(unsigned char b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", b);
  return buf;
}

[[noreturn]] void ThrowUnmappedBytes(std::string_view s, size_t at, size_t len) {
  std::string bytes = HexByte(static_cast<unsigned char>(s[at]));
  if (len == 2) bytes += " " + HexByte(static_cast<unsigned char>(s[at + 1]));
  throw ConversionError("the text holds bytes that are not Shift-JIS (CP932): " + bytes +
                        " at byte " + std::to_string(at));
}

// Calls `emit` with each UTF-16 unit of the CP932 text. The loop walks raw bytes: it runs for
// every character of every text field of the data file.
template <typename Emit>
void DecodeCp932(std::string_view s, Emit emit) {
  const Cp932Tables& t = Tables();
  const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = begin + s.size();
  for (const unsigned char* p = begin; p < end;) {
    const unsigned char b = *p;
    if (b < 0x80) {
      emit(static_cast<char16_t>(b));
      ++p;
      continue;
    }
    const auto at = static_cast<size_t>(p - begin);
    char16_t u;
    if (IsLeadByte(b)) {
      if (p + 1 == end) ThrowUnmappedBytes(s, at, 1);
      u = t.doubled[b << 8 | p[1]];
      if (u == kUnmapped) ThrowUnmappedBytes(s, at, 2);
      p += 2;
    } else {
      u = t.single[b];
      if (u == kUnmapped) ThrowUnmappedBytes(s, at, 1);
      ++p;
    }
    emit(u);
  }
}

// Makes `text` at least `size` long, to be written over and cut to its length after: only what
// lies beyond its present length is filled first, so memory reused from text to text is not
// cleared every time.
template <typename String>
typename String::value_type* RoomFor(String& text, size_t size) {
  if (text.size() < size) text.resize(size);
  return text.data();
}

// Appends the CP932 form of one UTF-16 unit; returns false when it has none.
bool EncodeUnit(std::string& out, char16_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
    return true;
  }
  std::uint16_t code = Tables().fromUnicode[u];
  if (code == 0) return false;
  if (code == 0x100) {
    out.push_back('\0');
  } else if (code < 0x100) {
    out.push_back(static_cast<char>(code));
  } else {
    out.push_back(static_cast<char>(code >> 8));
    out.push_back(static_cast<char>(code & 0xFF));
  }
  return true;
}

bool IsAscii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string Utf16ToCp932Impl(std::u16string_view utf16, bool lossy) {
  std::string out;
  out.reserve(utf16.size() * 2);
  for (size_t i = 0; i < utf16.size(); ++i) {
    if (EncodeUnit(out, utf16[i])) continue;
    if (!lossy) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(utf16[i]));
      throw ConversionError(std::string("the character ") + buf + " has no Shift-JIS (CP932) form");
    }
    out.push_back('?');
    if (utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF && i + 1 < utf16.size()) ++i;
  }
  return out;
}

}  // namespace

std::string Cp932ToUtf8(std::string_view cp932) {
  std::string out;
  Cp932ToUtf8(cp932, out);
  return out;
}

void Cp932ToUtf8(std::string_view cp932, std::string& out) {
  if (IsAscii(cp932)) {
    out.assign(cp932);
    return;
  }
  // Every CP932 character is in the Basic Multilingual Plane: at most three UTF-8 bytes for
  // each byte of input (a half-width katakana byte).
  out.resize(cp932.size() * 3);
  char* w = out.data();
  DecodeCp932(cp932, [&](char16_t u) { w = PutUtf8(w, u); });
  out.resize(static_cast<size_t>(w - out.data()));
}

void Cp932ToUtf8AndUtf16(std::string_view cp932, std::string& utf8, std::u16string& utf16) {
  // A UTF-16 unit and at most three UTF-8 bytes (a half-width katakana byte) for each byte.
  char16_t* const u16Begin = RoomFor(utf16, cp932.size());
  char* const u8Begin = RoomFor(utf8, cp932.size() * 3);
  char16_t* u16 = u16Begin;
  char* u8 = u8Begin;
  DecodeCp932(cp932, [&](char16_t u) {
    *u16++ = u;
    u8 = PutUtf8(u8, u);
  });
  utf16.resize(static_cast<size_t>(u16 - u16Begin));
  utf8.resize(static_cast<size_t>(u8 - u8Begin));
}

std::u16string Cp932ToUtf16(std::string_view cp932) {
  std::u16string out;
  out.reserve(cp932.size());
  DecodeCp932(cp932, [&](char16_t u) { out.push_back(u); });
  return out;
}

std::string Utf16ToCp932(std::u16string_view utf16) {
  return Utf16ToCp932Impl(utf16, false);
}

std::string Utf8ToCp932(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Utf16ToCp932Impl(Utf8ToUtf16(utf8), false);
}

std::string Utf8ToCp932Lossy(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return Utf16ToCp932Impl(Utf8ToUtf16(utf8), true);
}

}  // namespace drelko::text
