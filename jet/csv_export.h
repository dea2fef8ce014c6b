// A table written as CSV, byte for byte as mdbtools' mdb-export prints it with
// `-D FORMAT -b hex`: a header line of column names, then one line per row; text, memo, date,
// binary and GUID values in double quotes (a quote doubled inside), numbers bare, null as
// nothing, long binary values as upper-case hex, dates as "%m/%d/%y %H:%M:%S".
#pragma once

#include <cstdio>
#include <string>

#include "jet/database.h"

namespace drelko::jet {

// Writes the table `object` of `database` to `out`. Throws JetError on damage; what was written
// before stays written.
void ExportCsv(Database& database, const CatalogObject& object, std::FILE* out);

// mdb-export's text of a SINGLE or DOUBLE: as many decimals as the type's significant digits
// leave after the integer digits, trailing zeros and a bare point removed.
std::string FormatSingle(float value);
std::string FormatDouble(double value);
// A CURRENCY value with exactly four decimals.
std::string FormatCurrency(std::int64_t tenThousandths);

}  // namespace drelko::jet
