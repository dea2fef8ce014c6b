// Text that Jet 3 (Access 97) stores in the database's code page (1252 in Western editions, 932
// in Japanese ones), decoded into UTF-8 through text/code_page. Every conversion of such text
// goes through the one function here.
#pragma once

#include <cstdint>
#include <string>

#include "jet/byte_view.h"

namespace drelko::jet {

// Appends the UTF-8 form of `bytes`, text in Windows code page `codePage`. A byte the code page
// does not define becomes '?', as mdb-export prints it. Throws JetError for a code page iconv
// does not know.
void AppendCodePageText(ByteView bytes, std::uint16_t codePage, std::string& utf8);

}  // namespace drelko::jet
