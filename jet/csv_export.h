// A table written as CSV, byte for byte as mdbtools' mdb-export prints it with
// `-D FORMAT -b hex`: a header line of column names, then one line per row; text, memo, date,
// binary and GUID values in double quotes (a quote doubled inside), numbers bare, null as
// nothing, binary and long binary values as upper-case hex, dates as "%m/%d/%y %H:%M:%S" (Debian's
// mdb-export 1.0.0 prints every date so, whatever -D says, a "Short Date" column included).
// Deliberate differences where mdb-export is wrong: a binary value is written whole (mdb-export
// stops at its first zero byte); a GUID is written as its text "{...}" (mdb-export writes the
// hex of that text); a date before 1899-12-30 or in the year 9999 is written as the date it is
// (mdb-export writes "01/00/00 00:00:00"), and a time that rounds to midnight as the next day
// (mdb-export writes "24:00:00").
#pragma once

#include <cstdio>
#include <string>

#include "jet/database.h"

namespace drelko::jet {

// Writes the table `object` of `database` to `out`. Throws JetError on damage, and when `out` does
// not take the rows (a full disk); what was written before stays written.
void ExportCsv(Database& database, const CatalogObject& object, std::FILE* out);

// mdb-export's text of a SINGLE or DOUBLE: printf's %g with 8 or 16 significant digits.
std::string FormatSingle(float value);
std::string FormatDouble(double value);
// A CURRENCY value with exactly four decimals.
std::string FormatCurrency(std::int64_t tenThousandths);

}  // namespace drelko::jet
