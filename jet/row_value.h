// A column of a row as a value: the one place where a stored column becomes a number, a date, a
// text or bytes. Readers of rows (CSV export, index keys, SQL results) keep only their formatting.
#pragma once

#include <cstdint>
#include <string>

#include "jet/byte_view.h"
#include "jet/column_value.h"
#include "jet/row.h"
#include "jet/table_definition.h"

namespace drelko::jet {

class Pager;

struct RowValue {
  enum class Kind : std::uint8_t {
    kNull,
    kBoolean,   // integer: 0 or 1
    kInteger,   // integer: BYTE, INTEGER, LONG
    kCurrency,  // integer: a count of 1/10000
    kSingle,    // real, widened from 32 bits without loss
    kDouble,    // real
    kDateTime,  // real: days since 1899-12-30
    kNumeric,   // decimal
    kText,      // bytes: TEXT or MEMO in Jet's stored form (see jet_text.h)
    kGuid,      // bytes: the 16 stored bytes
    kBinary,    // bytes: BINARY, or OLE read from its long-value rows
    kOther,     // bytes: as stored, for a type without a decoded form
  };

  Kind kind = Kind::kNull;
  std::int64_t integer = 0;
  double real = 0;
  Decimal decimal;
  ByteView bytes;
  // kText: the format of the file the text comes from, which says how it is stored.
  const JetFormat* format = nullptr;

  // The UTF-8 form of a kText value, appended to `utf8`.
  void AppendText(std::string& utf8) const;
};

// The value of `column` in `row`. A long value is read into `longValue`, whose memory is reused
// and which the value's bytes then point into. Throws JetError on damage.
RowValue ReadRowValue(Pager& pager, const ColumnDescription& column, const RowView& row,
                      std::string& longValue);

}  // namespace drelko::jet
