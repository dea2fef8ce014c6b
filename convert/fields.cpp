#include "convert/fields.h"

#include <cstring>
#include <functional>
#include <utility>

#include "text/sjis.h"

namespace drelko::convert {
namespace {

// Full-width parentheses in CP932.
constexpr unsigned char kParenLead = 0x81;
constexpr unsigned char kOpenTrail = 0x69;   // "（"
constexpr unsigned char kCloseTrail = 0x6A;  // "）"

bool IsTrailByte(unsigned char b) {
  return b >= 0x40 && b <= 0xFC && b != 0x7F;
}

// The length of the character at `i`: two for a lead byte with a valid second byte after it.
size_t CharLength(std::string_view s, size_t i) {
  return text::IsLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
                 IsTrailByte(static_cast<unsigned char>(s[i + 1]))
             ? 2
             : 1;
}

bool IsSkippedBeforeField(char c) {
  return c == ' ' || c == '\r' || c == '\n';
}

bool EndsField(char c) {
  return c == ',' || c == '\r' || c == '\n' || c == '\0';
}

}  // namespace

IndexFailure::IndexFailure(size_t index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

void FieldList::Add(std::string_view field) {
  AddSpan(bytes_.size(), field.size());
  bytes_.append(field);
}

bool FieldList::Holds(std::string_view text) const {
  return !text.empty() && std::less_equal<const char*>()(bytes_.data(), text.data()) &&
         std::less<const char*>()(text.data(), bytes_.data() + bytes_.size());
}

// A text without room for `more` where it lies moves to the end of the buffer with room for as
// much again, so that joining many lines to it copies each byte a bounded number of times. A
// text of the list itself is copied first: the buffer may move.
void FieldList::Append(size_t index, std::string_view more) {
  if (Holds(more)) return Append(index, std::string(more));
  if (index >= count_) throw IndexFailure(index);
  Span& span = spans_[index];
  if (more.size() > span.room - span.size) {
    const size_t size = span.size + more.size();
    const size_t offset = bytes_.size();
    bytes_.resize(offset + 2 * size);
    std::memcpy(bytes_.data() + offset, bytes_.data() + span.offset, span.size);
    span.offset = offset;
    span.room = 2 * size;
  }
  std::memcpy(bytes_.data() + span.offset + span.size, more.data(), more.size());
  span.size += more.size();
}

std::vector<std::string> FieldList::items() const {
  std::vector<std::string> texts;
  texts.reserve(count_);
  for (size_t i = 0; i < count_; ++i) texts.emplace_back(At(i));
  return texts;
}

// Every byte the splitting looks for (comma, CR, LF, the two quotes, blank, NUL) is below 0x40,
// the smallest second byte of a double-byte character. So a scan byte by byte stops exactly where
// a scan character by character does: the second byte of a pair is never one of them. The line
// goes into the list's buffer whole, and each field is a span of it; the scan walks the copy, where
// the NUL that ends the buffer's text stops it as a NUL in the line does. A quote that opens is
// closed by the next of its kind, or the field runs to the end of the line: no quote state
// outlives its field.
void SplitFields(std::string_view line, FieldList& fields) {
  const size_t base = fields.bytes_.size();
  fields.bytes_.append(line);
  const char* const data = fields.bytes_.data();
  const char* p = data + base;
  while (true) {
    while (IsSkippedBeforeField(*p)) ++p;
    const char* start = p;
    for (char c = *p; !EndsField(c); c = *p) {
      ++p;
      if (c != '"' && c != '\'') continue;
      while (*p != c && *p != '\0') ++p;
      if (*p == c) ++p;
    }
    if (p > start) {
      fields.AddSpan(static_cast<size_t>(start - data), static_cast<size_t>(p - start));
    }
    if (*p == '\0') return;
    ++p;  // the comma, CR or LF that ended the field
  }
}

bool HasUnclosedParenthesis(std::string_view cp932) {
  long depth = 0;
  for (size_t i = 0; i < cp932.size();) {
    size_t len = CharLength(cp932, i);
    if (len == 2 && static_cast<unsigned char>(cp932[i]) == kParenLead) {
      unsigned char trail = static_cast<unsigned char>(cp932[i + 1]);
      if (trail == kOpenTrail) ++depth;
      if (trail == kCloseTrail) --depth;
    }
    i += len;
  }
  return depth > 0;
}

void AssembleRecord(FieldList& current, FieldList& pending, const RecordWriter& write) {
  // Japan Post repeats fields 0 to 2 both on the continuation lines of a long town name and on
  // the lines of town areas that share one postal code; a name is split only inside its
  // parentheses, so only a pending name with an unclosed "（" continues.
  bool continues = pending.Count() > 0 && current.At(0) == pending.At(0) &&
                   current.At(1) == pending.At(1) && current.At(2) == pending.At(2) &&
                   HasUnclosedParenthesis(pending.At(8));
  if (continues) {
    if (pending.At(5) != current.At(5)) pending.Append(5, current.At(5));
    pending.Append(8, current.At(8));
  } else {
    if (pending.Count() > 0) write(pending);
    swap(pending, current);  // the line's fields become the pending record
  }
  current.Clear();
}

}  // namespace drelko::convert
