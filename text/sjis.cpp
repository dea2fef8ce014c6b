/*
 * Trims, upper-cases and formats numbers by plain byte work, with no shared state.
 */
#include "text/sjis.h"

namespace drelko::text {

// The unsigned casts keep bytes from 0x80 up from comparing as negative and being trimmed. The
// result points into the caller's bytes.
std::string_view TrimView(std::string_view s) {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
  return s.substr(begin, end - begin);
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string IntToStr(std::int64_t n) {
  return std::to_string(n);
}

}  // namespace drelko::text
