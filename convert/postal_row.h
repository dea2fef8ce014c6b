// One complete postal record written as one row of 郵便番号, with bound values only.
#pragma once

#include <cstdint>
#include <string_view>

#include "convert/fields.h"
#include "db/postal_db.h"

namespace drelko::convert {

// The row insert: sixteen columns, sixteen parameters.
extern const char kPostalRowInsert[];

// Advances `RowCount` and inserts the record as the row numbered by it. Raises when the record
// has fewer than 15 fields, field 13 or 14 is not plain decimal digits, or the database
// rejects the row.
void WritePostalRow(const FieldList& record, std::int32_t& RowCount, db::Query& query);

// The same with the values of the record made already by PostalRowValues, numbered RowCount + 1.
void WritePostalValues(const db::Values& values, std::int32_t& RowCount, db::Query& query);

// A record made into a row before, and its row's values.
struct PreviousRow {
  const FieldList& record;
  const db::Values& values;
};

// The sixteen values of a record's row, for the insert.
db::Values PostalRowValues(const FieldList& record, std::int32_t pkey);
// The same into `values`, whose memory is reused from one row to the next. A text field equal to
// the same field of `previous`, when given, takes a copy of its value instead of a conversion of
// its own: the data file comes in order of local-government code, so that most records repeat
// the prefecture, the municipality and the code of the one before.
void PostalRowValues(const FieldList& record, std::int32_t pkey, db::Values& values,
                     const PreviousRow* previous = nullptr);

}  // namespace drelko::convert
