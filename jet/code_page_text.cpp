#include "jet/code_page_text.h"

#include "text/code_page.h"

namespace drelko::jet {
namespace {

// What a byte the code page does not define becomes: the question mark mdb-export prints for it
// (CP1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined).
constexpr char kReplacement = '?';

}  // namespace

void AppendCodePageText(ByteView bytes, std::uint16_t codePage, std::string& utf8) {
  const text::CodePage* page = nullptr;
  try {
    page = &text::CodePage::Get(codePage);
  } catch (const text::UnknownCodePage&) {
    throw JetError("the database's text is in code page " + std::to_string(codePage) +
                   ", which this system cannot convert");
  }
  page->AppendReadable(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       kReplacement, utf8);
}

}  // namespace drelko::jet
