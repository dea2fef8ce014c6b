/*
 * Maps a column type to its SQL word with one switch that has no default branch.
 */
#include "jet/column_type.h"

namespace drelko::jet {

const char* ColumnTypeSqlName(ColumnType type) {
  switch (type) {
    case ColumnType::kBoolean:
      return "YESNO";
    case ColumnType::kByte:
      return "BYTE";
    case ColumnType::kInteger:
      return "SHORT";
    case ColumnType::kLong:
      return "LONG";
    case ColumnType::kCurrency:
      return "CURRENCY";
    case ColumnType::kSingle:
      return "SINGLE";
    case ColumnType::kDouble:
      return "DOUBLE";
    case ColumnType::kDateTime:
      return "DATETIME";
    case ColumnType::kBinary:
      return "BINARY";
    case ColumnType::kText:
      return "TEXT";
    case ColumnType::kOle:
      return "LONGBINARY";
    case ColumnType::kMemo:
      return "MEMO";
    case ColumnType::kGuid:
      return "GUID";
    case ColumnType::kNumeric:
      return "DECIMAL";
    // Shares its word with kBinary, so a printed name cannot be mapped back to one type.
    case ColumnType::kBigBinary:
      return "BINARY";
  }
  // Reached by a value outside the enumerators, such as a stored type byte 0x0D cast to
  // ColumnType.
  return "UNKNOWN";
}

}  // namespace drelko::jet
