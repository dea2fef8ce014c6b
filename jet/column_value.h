// The stored forms of fixed-size column values, decoded: integers little-endian, IEEE floats,
// CURRENCY as a 64-bit count of 1/10000, DATETIME as days since 1899-12-30, GUID as 16 bytes
// whose first three fields are little-endian, NUMERIC as a sign byte and a 128-bit magnitude
// stored as four little-endian 32-bit words, the most significant first.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "jet/byte_view.h"
#include "jet/column_type.h"

namespace drelko::jet {

// BYTE, INTEGER and LONG values, sign-extended (BYTE is unsigned).
std::int64_t DecodeInteger(ColumnType type, ByteView bytes);
float DecodeSingle(ByteView bytes);
double DecodeDouble(ByteView bytes);  // DOUBLE and DATETIME
std::int64_t DecodeCurrency(ByteView bytes);

struct Decimal {
  bool negative = false;
  std::array<std::uint32_t, 4> magnitude{};  // the unscaled value, most significant word first
  std::uint8_t scale = 0;                    // digits after the point

  static Decimal DecodeFrom(ByteView bytes, std::uint8_t scale);
  // Plain decimal text with exactly `scale` digits after the point ("-12.50").
  std::string ToString() const;
  double ToDouble() const;
};

// The 16 bytes of a GUID value; throws JetError naming the page for a value of another size.
ByteView GuidBytes(ByteView bytes);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hex.
std::string FormatGuid(ByteView bytes);

// A calendar date and time of day, from a DATETIME value.
struct CivilTime {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  // The time of day is rounded to the nearest second. Days before 1899-12-30 count down while
  // the fraction still counts the time of day forward, as Jet stores them.
  static CivilTime FromJetDate(double days);
};

}  // namespace drelko::jet
