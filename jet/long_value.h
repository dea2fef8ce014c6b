// Long values (MEMO, OLE). A row stores a 12-byte reference:
//   length and kind (4: kind in the top two bits, length in the low 30) | data pointer (4) | 0 (4)
// Kind 0x80: the value follows the reference in the row itself. Kind 0x40: the value is one row
// of a long-value ("LVAL") page. Kind 0x00: the value is a chain of LVAL rows, each starting with
// the 4-byte pointer to the next (0 ends it). Reading checks every pointer and stops a chain that
// loops or runs past the value's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "jet/byte_view.h"
#include "jet/jet_format.h"
#include "jet/row_location.h"

namespace drelko::jet {

class Pager;

struct LongValueReference {
  enum class Kind : std::uint8_t { kInline = 0x80, kSingleRow = 0x40, kChain = 0x00 };
  static constexpr std::size_t kLength = 12;

  Kind kind = Kind::kInline;
  std::uint32_t length = 0;  // bytes of the stored value
  RowLocation location;      // first LVAL row (single-row and chained values)

  // Decodes the reference at the start of `field`. Throws JetError naming the page on damage.
  static LongValueReference DecodeFrom(ByteView field);
  // Writes the reference over the first kLength bytes of `field`.
  void EncodeTo(std::vector<std::uint8_t>& field) const;
};

// Each row of a chained value starts with the pointer to the next row.
inline constexpr std::size_t kLongValueChainPointerLength = 4;

// Appends the stored bytes of the long value whose column bytes are `field` to `out`; the LVAL
// pages are laid out by `format`.
void AppendLongValue(Pager& pager, const JetFormat& format, ByteView field, std::string& out);

// The LVAL rows that hold the value, in chain order (none for an inline value); for the
// integrity check.
std::vector<RowLocation> LongValueRows(Pager& pager, const JetFormat& format, ByteView field);

}  // namespace drelko::jet
