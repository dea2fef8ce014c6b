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
  RoomForSpans(1);
  spans_[count_++] = {bytes_.size(), field.size(), field.size()};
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

// Every byte the splitting looks for (comma, CR, LF, the two quotes, blank) is below 0x40, the
// smallest second byte of a double-byte character. So a scan byte by byte stops exactly where a
// scan character by character does: the second byte of a pair is never one of them. The line
// goes into the list's buffer whole, up to a NUL, and each field is a span of it; the scan walks
// the copy, whose terminating NUL stops it. A quote that opens is closed by the next of its kind,
// or the field runs to the end of the line: no quote state outlives its field.
void SplitFields(std::string_view line, FieldList& fields) {
  line = line.substr(0, line.find('\0'));
  const size_t base = fields.bytes_.size();
  fields.bytes_.append(line);
  // A field takes a byte and the separator after it: room for every field the line can hold.
  fields.RoomForSpans(line.size() / 2 + 1);
  const char* const data = fields.bytes_.data();
  const char* const end = data + fields.bytes_.size();
  FieldList::Span* span = fields.spans_.data() + fields.count_;
  const char* p = data + base;
  while (true) {
    while (IsSkippedBeforeField(*p)) ++p;
    const char* start = p;
    for (char c = *p; !EndsField(c); c = *p) {
      ++p;
      if (c != '"' && c != '\'') continue;
      const void* close = std::memchr(p, c, static_cast<size_t>(end - p));
      p = close ? static_cast<const char*>(close) + 1 : end;
    }
    if (p > start) {
      const auto size = static_cast<size_t>(p - start);
      *span++ = {static_cast<size_t>(start - data), size, size};
    }
    if (p == end) break;
    ++p;  // the comma, CR or LF that ended the field
  }
  fields.count_ = static_cast<size_t>(span - fields.spans_.data());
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
