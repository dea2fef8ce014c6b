// Text as Jet 4 stores it: UCS-2 little-endian, or the "compressed" form that begins with
// FF FE and then alternates, at each 0x00 byte, between one byte per character (the high byte
// is zero) and two bytes per character; or as Jet 3 stores it, in the database's code page.
// Decoded into UTF-8.
#pragma once

#include <string>

#include "jet/byte_view.h"
#include "jet/jet_format.h"

namespace drelko::jet {

// Appends the UTF-8 form of `bytes`, text of a file laid out by `format`.
void AppendText(ByteView bytes, const JetFormat& format, std::string& utf8);
std::string DecodeText(ByteView bytes, const JetFormat& format);

// Appends the UTF-8 form of the stored text `bytes`. An unpaired surrogate becomes U+FFFD;
// a two-byte stretch of odd length is damage and throws JetError.
void AppendJetText(ByteView bytes, std::string& utf8);

inline std::string DecodeJetText(ByteView bytes) {
  std::string utf8;
  AppendJetText(bytes, utf8);
  return utf8;
}

// True when the stored text begins with the mark of the compressed form.
bool IsCompressedText(ByteView bytes);

}  // namespace drelko::jet
