// A value bound to a statement parameter, or read from a row.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace drelko::db {

// A failure reported by the database engine; the message is the engine's description.
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Value {
 public:
  enum class Kind { Null, Integer, Double, Text, Boolean, Blob };

  Value() = default;
  static Value Integer(std::int64_t v) { return Value(Kind::Integer, v); }
  static Value Double(double v) { return Value(Kind::Double, v); }
  static Value Boolean(bool v) { return Value(Kind::Boolean, static_cast<std::int64_t>(v)); }
  // Unicode text, as UTF-8.
  static Value Text(std::string utf8) { return Value(Kind::Text, std::move(utf8)); }
  // The program's CP932 text, converted to Unicode; unmappable bytes raise a DatabaseError.
  static Value TextFromCp932(std::string_view cp932);
  // Makes this value that text, reusing the memory of the text it held. The value keeps the
  // text's UTF-16 form too, made in the same pass, for storage that keeps text so.
  void SetTextFromCp932(std::string_view cp932);
  static Value Blob(std::string bytes) { return Value(Kind::Blob, std::move(bytes)); }
  // Make this value an integer or a yes/no in place, for values filled row after row.
  void SetInteger(std::int64_t v) { SetNumber(Kind::Integer, v); }
  void SetBoolean(bool v) { SetNumber(Kind::Boolean, v); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  std::int64_t integer() const { return std::get<std::int64_t>(data_); }
  double real() const { return std::get<double>(data_); }
  bool boolean() const { return std::get<std::int64_t>(data_) != 0; }
  const std::string& text() const { return std::get<std::string>(data_); }
  // The UTF-16 form of a text made from CP932, or null.
  const std::u16string* utf16() const { return hasUtf16_ ? &utf16_ : nullptr; }

  // Equal kinds and contents; the UTF-16 form is a copy of the text and does not count.
  bool operator==(const Value& other) const { return kind_ == other.kind_ && data_ == other.data_; }

 private:
  template <typename T>
  Value(Kind kind, T data) : data_(std::move(data)), kind_(kind) {}
  void SetNumber(Kind kind, std::int64_t v) {
    kind_ = kind;
    data_ = v;
    hasUtf16_ = false;
  }

  // The two small members last, where they share the padding: a value takes 80 bytes, not 88,
  // and a run's row of sixteen 20 cache lines, not 22.
  std::variant<std::monostate, std::int64_t, double, std::string> data_;
  std::u16string utf16_;
  Kind kind_ = Kind::Null;
  bool hasUtf16_ = false;
};

using Values = std::vector<Value>;

}  // namespace drelko::db
