#include "convert/postal_row.h"

#include <algorithm>
#include <stdexcept>

namespace drelko::convert {
namespace {

constexpr size_t kPostalFields = 15;

// A field without its double quotes. Double quotes are single bytes that no double-byte
// character contains, so they can be removed byte by byte; the usual field, enclosed in one pair
// of them, needs no copy.
std::string_view WithoutDoubleQuotes(std::string_view field, std::string& scratch) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
    std::string_view inside = field.substr(1, field.size() - 2);
    if (inside.find('"') == std::string_view::npos) return inside;
  } else if (field.find('"') == std::string_view::npos) {
    return field;
  }
  scratch.resize(field.size());
  scratch.resize(static_cast<size_t>(
      std::remove_copy(field.begin(), field.end(), scratch.begin(), '"') - scratch.begin()));
  return scratch;
}

// Fields 13 and 14: plain decimal digits only.
std::int64_t WholeNumber(std::string_view field, size_t index) {
  if (field.empty() || field.size() > 9) {
    throw std::invalid_argument("field " + std::to_string(index) + " is not a whole number");
  }
  std::int64_t n = 0;
  for (char c : field) {
    if (c < '0' || c > '9') {
      throw std::invalid_argument("field " + std::to_string(index) + " is not a whole number");
    }
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

const char kPostalRowInsert[] =
    "INSERT INTO 郵便番号 (PKey, 公共団体コード, 旧郵便番号, 新郵便番号, 都道府県名カナ, "
    "市区町村名カナ, 町域名カナ, 都道府県名, 市区町村名, 町域名, 複数郵便番号, 小字毎番地, "
    "丁目有無, 複数町域, 更新表示, 変更理由) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?)";

db::Values PostalRowValues(const FieldList& record, std::int32_t pkey) {
  db::Values values;
  PostalRowValues(record, pkey, values);
  return values;
}

void PostalRowValues(const FieldList& record, std::int32_t pkey, db::Values& values,
                     const PreviousRow* previous) {
  constexpr size_t kValues = kPostalFields + 1;
  record.At(kPostalFields - 1);  // a record of fewer than fifteen fields raises here
  values.resize(kValues);
  values[0].SetInteger(pkey);
  std::string scratch;  // for the rare field with quotes inside it
  for (size_t i = 0; i <= 8; ++i) {
    const std::string_view field = record.At(i);
    db::Value& value = values[i + 1];
    if (previous && previous->record.At(i) == field) {
      value = previous->values[i + 1];
    } else {
      // Field 0 keeps its quotes.
      value.SetTextFromCp932(i == 0 ? field : WithoutDoubleQuotes(field, scratch));
    }
  }
  for (size_t i = 9; i <= 12; ++i) values[i + 1].SetBoolean(record.At(i) != "0");
  for (size_t i = 13; i <= 14; ++i) values[i + 1].SetInteger(WholeNumber(record.At(i), i));
}

void WritePostalRow(const FieldList& record, std::int32_t& RowCount, db::Query& query) {
  // One row after another: the values' text buffers serve every row.
  thread_local db::Values values;
  PostalRowValues(record, RowCount + 1, values);
  WritePostalValues(values, RowCount, query);
}

void WritePostalValues(const db::Values& values, std::int32_t& RowCount, db::Query& query) {
  ++RowCount;
  query.ExecuteStatement(kPostalRowInsert, values);
}

}  // namespace drelko::convert
