#include "db/value.h"

#include "text/cp932.h"

namespace drelko::db {

Value Value::TextFromCp932(std::string_view cp932) {
  try {
    return Text(text::Cp932ToUtf8(cp932));
  } catch (const text::ConversionError& e) {
    throw DatabaseError(e.what());
  }
}

}  // namespace drelko::db
