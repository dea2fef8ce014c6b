/*
 * Supplies the wording for a broken column rule; YESNO gets its own phrase because bounds of 0 and
 * 1 would mislead.
 */
#include "jet/column_rules.h"

namespace drelko::jet {

std::string RangeRule::Description() const {
  if (type == ColumnType::kBoolean) return "holds true or false";
  return "holds a number from " + std::to_string(low) + " to " + std::to_string(high);
}

std::string TextLengthRule(std::size_t characters) {
  return "holds at most " + std::to_string(characters) + " characters";
}

}  // namespace drelko::jet
