// OLE DB connection strings: "key=value" settings separated by ";". A value may be enclosed in
// double quotes (a double quote inside doubled) or in single quotes (a single quote doubled).
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace drelko::db {

// Keys are folded to lower case and trimmed; a later setting of a key replaces an earlier one.
// Throws DatabaseError on an unclosed quote or a setting without "=".
std::map<std::string, std::string> ParseConnectionString(std::string_view text);

// A value written so that it forms the whole value of its setting: enclosed in double quotes,
// with inner double quotes doubled, when it holds ";" or a quote character; otherwise unchanged.
std::string QuoteConnectionValue(std::string_view value);

}  // namespace drelko::db
