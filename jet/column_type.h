// The column types of Jet 4, as the type byte of a column description stores them.
#pragma once

#include <cstdint>

namespace drelko::jet {

enum class ColumnType : std::uint8_t {
  kBoolean = 0x01,    // YESNO: the value is the column's bit of the row's null mask
  kByte = 0x02,       // unsigned 8-bit
  kInteger = 0x03,    // 16-bit
  kLong = 0x04,       // 32-bit; also the autonumber (COUNTER)
  kCurrency = 0x05,   // 64-bit count of 1/10000
  kSingle = 0x06,     // IEEE 32-bit
  kDouble = 0x07,     // IEEE 64-bit
  kDateTime = 0x08,   // IEEE 64-bit days since 1899-12-30
  kBinary = 0x09,     // up to 255 bytes
  kText = 0x0A,       // up to 255 characters
  kOle = 0x0B,        // long binary
  kMemo = 0x0C,       // long text
  kGuid = 0x0F,       // 16 bytes (replication ID)
  kNumeric = 0x10,    // scaled decimal: sign byte and a 96-bit magnitude
  kBigBinary = 0x11,  // fixed binary longer than 255 bytes (MSysAccessObjects.Data)
};

// A printable name of a column type, as a Jet SQL CREATE TABLE names it.
const char* ColumnTypeSqlName(ColumnType type);

// True for the types whose values live in long-value storage (memo, OLE).
inline bool IsLongValueType(ColumnType type) {
  return type == ColumnType::kMemo || type == ColumnType::kOle;
}
inline bool IsTextType(ColumnType type) {
  return type == ColumnType::kText || type == ColumnType::kMemo;
}

}  // namespace drelko::jet
