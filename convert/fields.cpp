#include "convert/fields.h"

#include <cstring>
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

}  // namespace

IndexFailure::IndexFailure(size_t index)
    : std::out_of_range("List index out of bounds (" + std::to_string(index) + ")") {}

const std::string& FieldList::At(size_t index) const {
  if (index >= count_) throw IndexFailure(index);
  return items_[index];
}

std::string& FieldList::At(size_t index) {
  if (index >= count_) throw IndexFailure(index);
  return items_[index];
}

// A text kept from an earlier line takes the field into its memory by appending to its emptied
// self: the plain copy that append makes costs less than assign's handling of overlapping text.
void FieldList::Add(std::string_view field) {
  if (count_ < items_.size()) {
    std::string& item = items_[count_];
    item.clear();
    item.append(field);
  } else {
    items_.emplace_back(field);
  }
  ++count_;
}

// Every byte the splitting looks for (comma, CR, LF, the two quotes, blank) is below 0x40, the
// smallest second byte of a double-byte character. So a scan byte by byte stops exactly where a
// scan character by character does: the second byte of a pair is never one of them.
void SplitFields(std::string_view line, FieldList& fields) {
  line = line.substr(0, line.find('\0'));
  const char* const begin = line.data();
  const char* const end = begin + line.size();
  const char* p = begin;
  char quote = 0;  // one quote state for the whole line
  while (true) {
    while (p < end && IsSkippedBeforeField(*p)) ++p;
    const char* start = p;
    while (p < end) {
      if (quote) {
        const void* close = std::memchr(p, quote, static_cast<size_t>(end - p));
        if (!close) {
          p = end;
          break;
        }
        p = static_cast<const char*>(close) + 1;
        quote = 0;
        continue;
      }
      char c = *p;
      if (c == ',' || c == '\r' || c == '\n') break;
      if (c == '"' || c == '\'') quote = c;
      ++p;
    }
    if (p > start) fields.Add(std::string_view(start, static_cast<size_t>(p - start)));
    if (p >= end) return;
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
    if (pending.At(5) != current.At(5)) pending.At(5) += current.At(5);
    pending.At(8) += current.At(8);
  } else {
    if (pending.Count() > 0) write(pending);
    std::swap(pending, current);  // the line's fields become the pending record
  }
  current.Clear();
}

}  // namespace drelko::convert
