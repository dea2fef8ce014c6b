// Strict conversion between Unicode and a Windows code page named by its number (1252, 932...):
// the text of an Access 97 database is stored in such a code page. The mapping is the C
// library's converter "CP<number>" (iconv), read once per code page into tables. Promises that
// nothing is lost or replaced: text encodes only when every character reads back as itself
// (no "?", no near neighbour such as U+00A5 for a backslash), and bytes decode only when every
// byte sequence is a character of the code page; each failure is a ConversionError naming the
// character or the bytes and their position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "text/cp932.h"

namespace drelko::text {

// A code page number that the C library has no converter for, or whose converter is not a
// single- or double-byte character set.
class UnknownCodePage : public ConversionError {
 public:
  using ConversionError::ConversionError;
};

// One Windows code page. Single- and double-byte code pages (every Windows "ANSI" code page)
// are held; characters outside the Basic Multilingual Plane are not. Immutable once made, so
// one object serves every thread.
class CodePage {
 public:
  // The code page `number`, made on first use and kept for the life of the program. Throws
  // UnknownCodePage when the C library knows no "CP<number>".
  static const CodePage& Get(std::uint16_t number);

  std::uint16_t number() const { return number_; }

  // Unicode into the code page's bytes. Throws ConversionError naming the first character
  // (and its position in characters) that the code page cannot hold, or an unpaired surrogate.
  std::string Encode(std::u16string_view text) const;
  std::string EncodeUtf8(std::string_view utf8) const;

  // The code page's bytes into Unicode. Throws ConversionError naming the first byte sequence
  // (and its offset) that is no character of the code page, a lead byte at the end included.
  std::u16string Decode(std::string_view bytes) const;
  std::string DecodeToUtf8(std::string_view bytes) const;

  // Appends the UTF-8 form of `bytes` for showing it, with `replacement` standing for each byte
  // that begins no character of the code page (1252 leaves five bytes undefined). Never throws.
  void AppendReadable(std::string_view bytes, char replacement, std::string& utf8) const;

  // The number of bytes `text` takes in the code page, the measure of a TEXT(n) limit in an
  // Access 97 database. Throws as Encode does.
  std::size_t EncodedLength(std::u16string_view text) const;

  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

 private:
  struct Tables;
  CodePage(std::uint16_t number, std::unique_ptr<Tables> tables);

  // Calls `emit(bytes, length)` for each encoded character of `text`.
  template <typename Emit>
  void EncodeEach(std::u16string_view text, Emit emit) const;
  // Calls `emit(unit)` for each character of `bytes`, and `invalid(error)` for each byte that
  // begins none (decoding goes on after it when `invalid` returns).
  template <typename Emit, typename Invalid>
  void DecodeEach(std::string_view bytes, Emit emit, Invalid invalid) const;

  std::uint16_t number_;
  std::unique_ptr<Tables> tables_;
};

}  // namespace drelko::text
