#include "jet/code_page_text.h"

#include <errno.h>
#include <iconv.h>

#include <map>
#include <memory>

namespace drelko::jet {
namespace {

// What a byte the code page does not define becomes: the question mark mdb-export prints for it
// (CP1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined).
constexpr char kReplacement = '?';

struct IconvCloser {
  void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

// One converter per code page and thread, opened on first use.
iconv_t ConverterFor(std::uint16_t codePage) {
  static thread_local std::map<std::uint16_t, Converter> converters;
  auto found = converters.find(codePage);
  if (found != converters.end()) return static_cast<iconv_t>(found->second.get());
  const std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-8", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw JetError("the database's text is in code page " + std::to_string(codePage) +
                   ", which this system cannot convert");
  }
  converters.emplace(codePage, Converter(cd));
  return cd;
}

}  // namespace

void AppendCodePageText(ByteView bytes, std::uint16_t codePage, std::string& utf8) {
  iconv_t cd = ConverterFor(codePage);
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t inLeft = bytes.size();
  const std::size_t start = utf8.size();
  // A code page character takes at most 2 bytes and becomes at most 3 bytes of UTF-8.
  utf8.resize(start + 3 * inLeft + 3);
  char* out = utf8.data() + start;
  std::size_t outLeft = utf8.size() - start;
  while (inLeft > 0) {
    if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) break;  // cannot happen: the room above suffices
    // An undefined or cut byte sequence: one byte becomes the replacement character. The room
    // reserved for it as an input byte suffices.
    *out++ = kReplacement;
    --outLeft;
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  utf8.resize(static_cast<std::size_t>(out - utf8.data()));
}

}  // namespace drelko::jet
