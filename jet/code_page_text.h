// Text that Jet 3 (Access 97) stores in the database's code page (1252 in Western editions, 932
// in Japanese ones), decoded into UTF-8 through text/code_page, and the names a Jet 3 writer
// stores encoded into it. Every conversion of such text goes through the functions here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "jet/byte_view.h"

namespace drelko::jet {

// Appends the UTF-8 form of `bytes`, text in Windows code page `codePage`. A byte the code page
// does not define becomes '?', as mdb-export prints it. Throws JetError for a code page iconv
// does not know.
void AppendCodePageText(ByteView bytes, std::uint16_t codePage, std::string& utf8);

// The bytes of the name `utf8` (of `what`: "a table", "a column"...) in code page `codePage`, as
// a Jet 3 definition or catalog stores it. Throws JetError naming the name and the first character
// the code page cannot hold, or a code page iconv does not know.
std::string EncodeCodePageName(std::string_view utf8, std::uint16_t codePage,
                               const std::string& what);

}  // namespace drelko::jet
