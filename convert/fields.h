// Field lists, the splitting of a data-file line into fields, and the joining of continuation
// lines into one record. Fields are the data file's CP932 bytes, quote characters included.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace drelko::convert {

// Reading a position that a field list does not have.
class IndexFailure : public std::out_of_range {
 public:
  explicit IndexFailure(size_t index);
};

// An ordered list of texts, appended at the end; reading a missing position raises. The texts
// lie one after another in one buffer, which emptying keeps for the next line: a line's fields
// cost one copy of the line, not one text each.
class FieldList {
 public:
  size_t Count() const { return count_; }
  std::string_view At(size_t index) const {
    const Span& span = SpanAt(index);
    return {bytes_.data() + span.offset, span.size};
  }
  void Add(std::string_view field);
  // Appends `more` to the text at `index`.
  void Append(size_t index, std::string_view more);
  void Clear() {
    bytes_.clear();
    count_ = 0;
  }
  std::vector<std::string> items() const;
  friend void swap(FieldList& a, FieldList& b) noexcept {
    a.bytes_.swap(b.bytes_);
    a.spans_.swap(b.spans_);
    std::swap(a.count_, b.count_);
  }

 private:
  friend void SplitFields(std::string_view line, FieldList& fields);

  struct Span {
    size_t offset;
    size_t size;
    size_t room;  // the bytes from `offset` that belong to the text, for it to grow into
  };
  const Span& SpanAt(size_t index) const {
    if (index >= count_) throw IndexFailure(index);
    return spans_[index];
  }
  void RoomForSpans(size_t more) {
    if (spans_.size() < count_ + more) spans_.resize(count_ + more);
  }
  bool Holds(std::string_view text) const;

  std::string bytes_;
  std::vector<Span> spans_;  // the first `count_` are the texts; the rest is room kept
  size_t count_ = 0;
};

// Appends the fields of `line` to `fields`: comma-separated, blanks, CRs and LFs before a field
// skipped, double quotes and apostrophes quoting (and kept), empty fields dropped.
void SplitFields(std::string_view line, FieldList& fields);

// Called with each complete record, whose texts it may take (by a swap with a list of its own):
// the record is not looked at again.
using RecordWriter = std::function<void(FieldList& record)>;

// Joins the line in `current` into `pending` when it continues the pending record (fields 0 to
// 2 equal and the pending town name still inside its parentheses), or hands the complete
// pending record to `write` and makes the line the pending record. `current` ends empty.
void AssembleRecord(FieldList& current, FieldList& pending, const RecordWriter& write);

// True when the text holds more full-width "（" than "）", counted character by character.
bool HasUnclosedParenthesis(std::string_view cp932);

}  // namespace drelko::convert
