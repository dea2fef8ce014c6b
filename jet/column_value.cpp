/*
 * Turns the raw bytes of a column into integers, floats, decimals and GUID text, and a day count
 * into a calendar time. The byte decoders check the length first through RequireSize, so a value
 * of the wrong size is reported before anything is read from it. Nothing here keeps state. A
 * DATETIME takes two steps: DecodeDouble yields the day count, and CivilTime::FromJetDate splits
 * it and leaves the date to CivilFromDays.
 */
#include "jet/column_value.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace drelko::jet {
namespace {

constexpr std::size_t kNumericLength = 17;
constexpr std::size_t kGuidLength = 16;
constexpr double kSecondsPerDay = 86400.0;
// Day 0 of Jet's calendar, 1899-12-30, counted from 1970-01-01.
constexpr std::int64_t kJetEpochFromUnixDays = -25569;
// A DATETIME beyond about +-11 million years cannot be a date; it is shown as the epoch.
constexpr double kMaxDays = 4e9;

void RequireSize(ByteView bytes, std::size_t size, const char* what) {
  if (bytes.size() != size) {
    bytes.Damaged(std::string("a ") + what + " value has " + std::to_string(bytes.size()) +
                  " bytes instead of " + std::to_string(size));
  }
}

// Days since 1970-01-01 to a proleptic Gregorian date. Counting from a March 1st puts the leap
// day at the end of each cycle: 400 years are 146097 days, a century 36524, four years 1461.
void CivilFromDays(std::int64_t z, int& year, int& month, int& day) {
  constexpr std::int64_t kMarch2000 = 11017;  // 2000-03-01, the start of a 400-year cycle
  std::int64_t d = z - kMarch2000;
  // Floor division, so that d is never negative afterwards: for d = -1 this gives cycle -1 and
  // leaves day 146096 of it.
  std::int64_t cycles = d >= 0 ? d / 146097 : (d - 146096) / 146097;
  d -= cycles * 146097;
  // The last day of a cycle, 146096, would give century 4; the cap keeps it in century 3. The cap
  // on `years` does the same for a leap day: 2400-02-29 ends as century 3, quad 24, year 3, day
  // 365.
  std::int64_t centuries = std::min<std::int64_t>(d / 36524, 3);
  d -= centuries * 36524;
  std::int64_t quads = d / 1461;
  d -= quads * 1461;
  std::int64_t years = std::min<std::int64_t>(d / 365, 3);
  d -= years * 365;
  // Month lengths from March to February. February counts 29 days, so the loop below stops inside
  // the table even on day 365.
  static constexpr int kMonthDays[12] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};
  int m = 0;
  while (d >= kMonthDays[m]) d -= kMonthDays[m++];
  std::int64_t y = 2000 + cycles * 400 + centuries * 100 + quads * 4 + years;
  // Months 10 and 11 are January and February, which belong to the next calendar year. Day -25569
  // arrives here with m = 9, d = 29 and y = 1899, which is 1899-12-30.
  month = m < 10 ? m + 3 : m - 9;
  year = static_cast<int>(y + (m >= 10));
  day = static_cast<int>(d + 1);
}

}  // namespace

std::int64_t DecodeInteger(ColumnType type, ByteView bytes) {
  switch (type) {
    case ColumnType::kByte:
      RequireSize(bytes, 1, "BYTE");
      return bytes.U8(0);
    case ColumnType::kInteger:
      RequireSize(bytes, 2, "INTEGER");
      // The cast through the signed 16-bit type extends the sign: 0xFFFE becomes -2, not 65534.
      return static_cast<std::int16_t>(bytes.U16(0));
    // Types other than kByte and kInteger end here and are read as a LONG, so callers must pass an
    // integer type.
    default:
      RequireSize(bytes, 4, "LONG");
      return static_cast<std::int32_t>(bytes.U32(0));
  }
}

float DecodeSingle(ByteView bytes) {
  RequireSize(bytes, 4, "SINGLE");
  return std::bit_cast<float>(bytes.U32(0));
}

double DecodeDouble(ByteView bytes) {
  RequireSize(bytes, 8, "DOUBLE");
  return std::bit_cast<double>(bytes.U64(0));
}

std::int64_t DecodeCurrency(ByteView bytes) {
  RequireSize(bytes, 8, "CURRENCY");
  return static_cast<std::int64_t>(bytes.U64(0));
}

Decimal Decimal::DecodeFrom(ByteView bytes, std::uint8_t scale) {
  RequireSize(bytes, kNumericLength, "NUMERIC");
  Decimal value;
  value.negative = bytes.U8(0) & 0x80;
  for (std::size_t word = 0; word < 4; ++word) value.magnitude[word] = bytes.U32(1 + 4 * word);
  value.scale = scale;
  return value;
}

std::string Decimal::ToString() const {
  std::string digits;
  std::array<std::uint32_t, 4> rest = magnitude;
  auto zero = [&] { return rest[0] == 0 && rest[1] == 0 && rest[2] == 0 && rest[3] == 0; };
  // Taken before the loop below reduces `rest` to zero; it keeps a zero stored with the sign bit
  // from printing as "-0".
  bool isZero = zero();
  while (!zero()) {
    // Long division of the 128-bit number by ten, a word at a time.
    std::uint64_t remainder = 0;
    for (std::uint32_t& word : rest) {
      // The remainder is below 10, so the quotient of each step fits in 32 bits.
      std::uint64_t current = remainder << 32 | word;
      word = static_cast<std::uint32_t>(current / 10);
      remainder = current % 10;
    }
    digits.push_back(static_cast<char>('0' + remainder));
  }
  while (digits.size() <= scale) digits.push_back('0');
  // Digits were collected lowest first and padded at the high end. Magnitude 5 with scale 2 goes
  // from "5" to "500", is reversed to "005" and becomes "0.05".
  std::reverse(digits.begin(), digits.end());
  if (scale > 0) digits.insert(digits.end() - scale, '.');
  if (negative && !isZero) digits.insert(digits.begin(), '-');
  return digits;
}

double Decimal::ToDouble() const {
  double value = 0;
  // Each word is worth 2^32 of the next. A double has 53 significant bits, so a large magnitude is
  // rounded here, while ToString is exact.
  for (std::uint32_t word : magnitude) value = value * 4294967296.0 + word;
  value /= std::pow(10.0, scale);
  return negative ? -value : value;
}

ByteView GuidBytes(ByteView bytes) {
  RequireSize(bytes, kGuidLength, "GUID");
  return bytes;
}

std::string FormatGuid(ByteView bytes) {
  // Called for its length check alone; the loop then reads all 16 bytes.
  GuidBytes(bytes);
  // The first three fields are little-endian numbers, the last eight bytes a byte string.
  static constexpr int kOrder[kGuidLength] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text = "{";
  for (std::size_t i = 0; i < kGuidLength; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    std::uint8_t byte = bytes.U8(static_cast<std::size_t>(kOrder[i]));
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 15]);
  }
  text.push_back('}');
  return text;
}

CivilTime CivilTime::FromJetDate(double days) {
  CivilTime t;
  // Must come before the casts below, which are undefined for NaN, infinity or a value outside 64
  // bits. The defaults of CivilTime stand as the result.
  if (!std::isfinite(days) || std::fabs(days) > kMaxDays) return t;
  double whole = std::trunc(days);
  // The fraction counts forward even on negative days: -1.25 is day -1 plus 21600 seconds,
  // 1899-12-29 06:00:00.
  auto seconds = static_cast<std::int64_t>(std::fabs(days - whole) * kSecondsPerDay + 0.5);
  // Rounding can reach a full 86400 seconds, as 1.999999 does; that carries into day 2 at
  // 00:00:00.
  auto day = static_cast<std::int64_t>(whole) + seconds / 86400;
  seconds %= 86400;
  CivilFromDays(day + kJetEpochFromUnixDays, t.year, t.month, t.day);
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

}  // namespace drelko::jet
