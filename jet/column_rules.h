// Jet's rules for the values a column holds, as Access enforces them: the range of each integer
// type and of YESNO, and the length of a TEXT(n) column in characters. Both storages apply them
// (the Jet row encoder value by value, the SQLite storage as CHECK constraints) and describe a
// broken one in the same words: "T.C holds a number from 0 to 255".
#pragma once

#include <cstdint>
#include <string>

#include "jet/column_type.h"

namespace drelko::jet {

// The values an integer or YESNO column holds.
struct RangeRule {
  ColumnType type;
  std::int64_t low;
  std::int64_t high;

  bool Holds(std::int64_t value) const { return value >= low && value <= high; }
  // The words after the column's name in the error of a value outside the range.
  std::string Description() const;
};

inline constexpr RangeRule kRangeRules[] = {
    {ColumnType::kBoolean, 0, 1},
    {ColumnType::kByte, 0, 255},
    {ColumnType::kInteger, -32768, 32767},
    {ColumnType::kLong, -2147483648LL, 2147483647LL},
};

// The range rule of `type`, or null for a type without one.
constexpr const RangeRule* RangeRuleOf(ColumnType type) {
  for (const RangeRule& rule : kRangeRules) {
    if (rule.type == type) return &rule;
  }
  return nullptr;
}

// The words after the column's name in the error of a text longer than a TEXT(n) column holds.
std::string TextLengthRule(std::size_t characters);

}  // namespace drelko::jet
