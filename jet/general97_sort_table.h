// Access 97's General code list as the generated table holds it (general97_sort_table.cpp,
// made by jet/tools/make_general97_sort_table). Shared by the lookup (general97_sort_order.cpp)
// and the generated table; nothing else needs it.
#pragma once

#include <cstddef>

#include "jet/general97_sort_order.h"

namespace drelko::jet::general97_detail {

// The code of each byte of code page 1252.
extern const General97SortCode kGeneral97Codes[256];
// The characters above U+00FF that sort as a byte, sorted by unit.
extern const General97Character kGeneral97Characters[];
extern const std::size_t kGeneral97CharacterCount;

}  // namespace drelko::jet::general97_detail
