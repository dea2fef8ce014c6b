#include "text/cp932.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "text/sjis.h"
#include "text/unicode.h"

namespace drelko::text {
namespace {

constexpr char16_t kUnmapped = 0xFFFF;  // U+FFFF is a noncharacter: never a real mapping.

// What one byte decodes to on its own: a character with its UTF-8 bytes, or none, either
// because it begins a pair (`lead`) or because it has no mapping. Four UTF-8 bytes are kept
// (the unused ones zero), so that a writer can put them down as one word.
struct SingleByte {
  char16_t unit = kUnmapped;
  std::uint8_t length = 0;  // of `utf8`; 0 when the byte is no character on its own
  bool lead = false;
  std::array<char, 4> utf8{};
};

// CP932 into Unicode, read from iconv once.
struct DecodeTables {
  std::array<SingleByte, 256> single;
  std::vector<char16_t> doubled;  // (lead << 8 | trail) -> UTF-16

  DecodeTables() : doubled(65536, kUnmapped) {
    iconv_t cd = ::iconv_open("UTF-16LE", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      throw ConversionError("the CP932 converter of the C library is not available");
    }
    bool failed = false;
    auto decode = [&](const unsigned char* in, size_t len) -> char16_t {
      char16_t out[4];
      char* inPtr = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
      char* outPtr = reinterpret_cast<char*>(out);
      size_t inLeft = len, outLeft = sizeof out;
      // CP932 has no shift states; only a refused sequence may leave something to clear.
      if (failed) ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
      failed = ::iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1);
      if (failed || inLeft != 0 || sizeof out - outLeft != 2) return kUnmapped;
      return out[0];
    };
    for (int b = 0; b < 256; ++b) {
      unsigned char byte = static_cast<unsigned char>(b);
      SingleByte& entry = single[b];
      if (IsLeadByte(byte)) {
        entry.lead = true;
        continue;
      }
      // ASCII stays itself, whatever the converter would say.
      entry.unit = b < 0x80 ? static_cast<char16_t>(b) : decode(&byte, 1);
      if (entry.unit == kUnmapped) continue;
      entry.length =
          static_cast<std::uint8_t>(PutUtf8(entry.utf8.data(), entry.unit) - entry.utf8.data());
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
  }
};

const DecodeTables& Decoding() {
  static const DecodeTables tables;
  return tables;
}

// Unicode into CP932 as iconv encodes it: where several codes decode to one character (the NEC
// and IBM duplicates), iconv's own choice wins. Made on first use: decoding needs none of it.
struct EncodeTable {
  std::vector<std::uint16_t> fromUnicode;  // UTF-16 -> one byte (< 0x100) or two bytes; 0 = none

  EncodeTable() : fromUnicode(65536, 0) {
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
    const DecodeTables& decoding = Decoding();
    for (const SingleByte& entry : decoding.single) {
      if (entry.unit != kUnmapped) fromUnicode[entry.unit] = encode(entry.unit);
    }
    for (char16_t u : decoding.doubled) {
      if (u != kUnmapped && fromUnicode[u] == 0) fromUnicode[u] = encode(u);
    }
    ::iconv_close(cd);
  }
};

const EncodeTable& Encoding() {
  static const EncodeTable table;
  return table;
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

// Where decoded text goes. A writer has room for one UTF-16 unit, or four UTF-8 bytes, for each
// byte of the text: a UTF-8 character of one byte is put down as a copy of all four bytes of its
// table entry, whose last bytes the next character writes over.
struct Utf16Writer {
  char16_t* at;
  void Put(const SingleByte& byte) { *at++ = byte.unit; }
  void Put(char16_t unit) { *at++ = unit; }
};

struct Utf8Writer {
  char* at;
  void Put(const SingleByte& byte) {
    std::memcpy(at, byte.utf8.data(), byte.utf8.size());
    at += byte.length;
  }
  void Put(char16_t unit) { at = PutUtf8(at, unit); }
};

struct BothWriter {
  Utf16Writer utf16;
  Utf8Writer utf8;
  template <typename Character>
  void Put(const Character& c) {
    utf16.Put(c);
    utf8.Put(c);
  }
};

// The room a Utf8Writer needs: every CP932 character is in the Basic Multilingual Plane, at most
// three UTF-8 bytes for each byte (a half-width katakana byte), and one byte for the last copy.
size_t Utf8Room(std::string_view cp932) {
  return cp932.size() * 3 + 1;
}

// Puts each character of the CP932 text to `out` and returns it, advanced. The loop runs for
// every character of every text field of the data file: one table entry decides a single byte,
// a second table a pair. The writer is a copy of its own, so that its positions stay in
// registers: a store of a byte could change any memory the loop reads from.
template <typename Writer>
Writer DecodeCp932(std::string_view s, Writer out) {
  const DecodeTables& t = Decoding();
  const char16_t* const doubled = t.doubled.data();
  const auto* const begin = reinterpret_cast<const unsigned char*>(s.data());
  const auto* const end = begin + s.size();
  for (const unsigned char* p = begin; p < end;) {
    const SingleByte& single = t.single[*p];
    if (single.length != 0) {
      out.Put(single);
      ++p;
      continue;
    }
    const auto at = static_cast<size_t>(p - begin);
    if (!single.lead || p + 1 == end) ThrowUnmappedBytes(s, at, 1);
    const char16_t u = doubled[*p << 8 | p[1]];
    if (u == kUnmapped) ThrowUnmappedBytes(s, at, 2);
    out.Put(u);
    p += 2;
  }
  return out;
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
  std::uint16_t code = Encoding().fromUnicode[u];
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
  const Utf8Writer end = DecodeCp932(cp932, Utf8Writer{RoomFor(out, Utf8Room(cp932))});
  out.resize(static_cast<size_t>(end.at - out.data()));
}

void Cp932ToUtf8AndUtf16(std::string_view cp932, std::string& utf8, std::u16string& utf16) {
  const BothWriter end = DecodeCp932(
      cp932, BothWriter{{RoomFor(utf16, cp932.size())}, {RoomFor(utf8, Utf8Room(cp932))}});
  utf16.resize(static_cast<size_t>(end.utf16.at - utf16.data()));
  utf8.resize(static_cast<size_t>(end.utf8.at - utf8.data()));
}

std::u16string Cp932ToUtf16(std::string_view cp932) {
  std::u16string out(cp932.size(), u'\0');
  const Utf16Writer end = DecodeCp932(cp932, Utf16Writer{out.data()});
  out.resize(static_cast<size_t>(end.at - out.data()));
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
