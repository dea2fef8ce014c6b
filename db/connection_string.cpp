/*
 * Reads connection strings into a map of settings and quotes single values for writing into one.
 * The parser walks the text once with an index that stands at the start of a setting on each
 * round: it takes the key up to "=", then a quoted or a plain value, then steps over the ";".
 * Malformed input ends in a DatabaseError, so a caller gets the whole map or none of it.
 */
#include "db/connection_string.h"

#include <cctype>

#include "db/value.h"

namespace drelko::db {
namespace {

[[noreturn]] void Malformed(const std::string& what) {
  throw DatabaseError("The connection string is malformed: " + what);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Trims as well as folds, so " Data Source " becomes "data source". Blanks inside the key stay,
// and lookups must spell them the same way.
std::string Lower(std::string_view s) {
  std::string out(TrimBlanks(s));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::map<std::string, std::string> ParseConnectionString(std::string_view text) {
  std::map<std::string, std::string> settings;
  size_t i = 0;
  while (i < text.size()) {
    size_t eq = text.find('=', i);
    size_t semi = text.find(';', i);
    // A ";" before the next "=" means this stretch has no value. Blank stretches are skipped, so
    // "a=1;;b=2" gives two settings, while "a=1;b;c=2" fails at "b".
    if (semi != std::string_view::npos && (eq == std::string_view::npos || semi < eq)) {
      if (!TrimBlanks(text.substr(i, semi - i)).empty()) {
        Malformed("a setting has no \"=\"");
      }
      i = semi + 1;
      continue;
    }
    // No "=" and no ";" remain here, so blanks after the last ";" are fine and other text is an
    // error.
    if (eq == std::string_view::npos) {
      if (!TrimBlanks(text.substr(i)).empty()) {
        Malformed("a setting has no \"=\"");
      }
      break;
    }
    std::string key = Lower(text.substr(i, eq - i));
    i = eq + 1;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::string value;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      char quote = text[i++];
      while (true) {
        if (i >= text.size()) {
          Malformed("unclosed quote in the value of " + key);
        }
        if (text[i] == quote) {
          // A doubled quote stands for one and the value goes on: 'it''s' reads as it's. The other
          // kind of quote needs no doubling.
          if (i + 1 < text.size() && text[i + 1] == quote) {
            value.push_back(quote);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value.push_back(text[i++]);
      }
      // Just white space may stand between the closing quote and the ";", so "a"b is refused
      // rather than cut short.
      while (i < text.size() && text[i] != ';') {
        if (!std::isspace(static_cast<unsigned char>(text[i]))) {
          Malformed("text after the quoted value of " + key);
        }
        ++i;
      }
    } else {
      // A plain value runs to the next ";" and may hold further "=" signs: in "k=a=b" the value is
      // "a=b".
      size_t end = text.find(';', i);
      if (end == std::string_view::npos) end = text.size();
      value = std::string(TrimBlanks(text.substr(i, end - i)));
      i = end;
    }
    if (i < text.size()) ++i;  // the ";"
    settings[key] = std::move(value);
  }
  return settings;
}

// For example, a;b"c becomes "a;b""c", which ParseConnectionString reads back as a;b"c.
std::string QuoteConnectionValue(std::string_view value) {
  if (value.find_first_of(";\"'") == std::string_view::npos) return std::string(value);
  std::string out = "\"";
  for (char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace drelko::db
