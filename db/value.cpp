/*
 * Turns CP932 bytes into a text Value that holds both UTF-8 and UTF-16.
 */
#include "db/value.h"

#include "text/cp932.h"

namespace drelko::db {

Value Value::TextFromCp932(std::string_view cp932) {
  Value value;
  value.SetTextFromCp932(cp932);
  return value;
}

void Value::SetTextFromCp932(std::string_view cp932) {
  // A string already held stays, so its buffer is reused; with another kind, std::get below would
  // throw.
  if (kind_ != Kind::Text) {
    kind_ = Kind::Text;
    data_ = std::string();
  }
  try {
    text::Cp932ToUtf8AndUtf16(cp932, std::get<std::string>(data_), utf16_);
    hasUtf16_ = true;
  } catch (const text::ConversionError& e) {
    *this = Value();
    throw DatabaseError(e.what());
  }
}

}  // namespace drelko::db
