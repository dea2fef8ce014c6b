// Field lists, the splitting of a data-file line into fields, and the joining of continuation
// lines into one record. Fields are the data file's CP932 bytes, quote characters included.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace drelko::convert {

// Reading a position that a field list does not have.
class IndexFailure : public std::out_of_range {
 public:
  explicit IndexFailure(size_t index);
};

// An ordered list of texts, appended at the end; reading a missing position raises. Emptying
// keeps the texts' storage for the next line.
class FieldList {
 public:
  size_t Count() const { return count_; }
  const std::string& At(size_t index) const;
  std::string& At(size_t index);
  void Add(std::string_view field);
  void Clear() { count_ = 0; }
  std::vector<std::string> items() const {
    return {items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(count_)};
  }

 private:
  std::vector<std::string> items_;
  size_t count_ = 0;
};

// Appends the fields of `line` to `fields`: comma-separated, blanks, CRs and LFs before a field
// skipped, double quotes and apostrophes quoting (and kept), empty fields dropped.
void SplitFields(std::string_view line, FieldList& fields);

// Called with each complete record.
using RecordWriter = std::function<void(const FieldList& record)>;

// Joins the line in `current` into `pending` when it continues the pending record (fields 0 to
// 2 equal and the pending town name still inside its parentheses), or hands the complete
// pending record to `write` and makes the line the pending record. `current` ends empty.
void AssembleRecord(FieldList& current, FieldList& pending, const RecordWriter& write);

// True when the text holds more full-width "（" than "）", counted character by character.
bool HasUnclosedParenthesis(std::string_view cp932);

}  // namespace drelko::convert
