#include "jet/code_page_text.h"

#include "text/code_page.h"

namespace drelko::jet {
namespace {

// What a byte the code page does not define becomes: the question mark mdb-export prints for it
// (CP1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined).
constexpr char kReplacement = '?';

const text::CodePage& CodePageOf(std::uint16_t codePage) {
  try {
    return text::CodePage::Get(codePage);
  } catch (const text::UnknownCodePage&) {
    throw JetError("the database's text is in code page " + std::to_string(codePage) +
                   ", which this system cannot convert");
  }
}

}  // namespace

void AppendCodePageText(ByteView bytes, std::uint16_t codePage, std::string& utf8) {
  const text::CodePage* page = &CodePageOf(codePage);
  page->AppendReadable(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       kReplacement, utf8);
}

std::string EncodeCodePageName(std::string_view utf8, std::uint16_t codePage,
                               const std::string& what) {
  const text::CodePage& page = CodePageOf(codePage);
  try {
    return page.EncodeUtf8(utf8);
  } catch (const text::ConversionError& error) {
    throw JetError("the name of " + what + " '" + std::string(utf8) +
                   "' cannot be stored in the database's code page " + std::to_string(codePage) +
                   ": " + error.what());
  }
}

}  // namespace drelko::jet
