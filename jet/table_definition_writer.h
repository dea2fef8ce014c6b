// The bytes of a table definition (TDEF) page, the counterpart of TableDefinition::DecodeFrom,
// at the offsets of the format it is given, as Access 2000 writes a new one in Jet 4:
//   header (type 2, 1, free space, next page 0) | length of the definition | structure tag 1625 |
//   row count | last autonumber | autonumber flag 1 | zeros | table type | column counts |
//   index counts | usage map records | 12 bytes per physical index (its row count statistic) |
//   25 bytes per column | column names (2-byte length, UCS-2) | 52 bytes per physical index
//   (tag 1923, ten column slots, usage map, root page, flags) | 28 bytes per logical index |
//   index names | the usage maps of each long-value column | 0xFFFF.
// The free-space field is the page size less the definition's length and 8, as in every
// definition of the fixtures.
// In Jet 3, as Access 97 writes one: "VC" where the free space was, no structure tags, no
// autonumber flag, 18-byte columns that repeat the column locale of page 0, names of a length
// byte and the database's code page, 39-byte physical and 20-byte logical index blocks.
#pragma once

#include <cstdint>
#include <vector>

#include "jet/table_definition.h"

namespace drelko::jet {

// One page of `format`: the definition of `table`. Throws JetError when it does not fit one page,
// and in Jet 3 for a name that the database's code page (format.codePage) cannot hold.
std::vector<std::uint8_t> EncodeTableDefinition(const TableDefinition& table,
                                                const JetFormat& format);

}  // namespace drelko::jet
