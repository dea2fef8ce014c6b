// The General sort order's code list in the compact form the generated table uses: runs of
// consecutive code units. Shared by the lookup (sort_order.cpp) and the generated table
// (general_sort_table.cpp); nothing else needs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "jet/sort_order.h"

namespace drelko::jet::sort_order_detail {

// Code units from `first` up to the next run's first unit. A simple run's units have primary
// bytes that count up by one from `primary`; every other run's units share one code.
struct SortRun {
  char16_t first;
  SortCode::Kind kind;
  std::uint8_t primaryLength;
  std::uint32_t primary;  // the first unit's primary bytes, big-endian
  std::uint8_t extraLength;
  std::uint16_t extra;  // diacritic weight bytes, big-endian
  std::uint8_t code;
  bool smallKana;
};

// Sorted by `first`; the first run starts at U+0000 and the last one ends at U+FFFF.
extern const SortRun kGeneralSortRuns[];
extern const std::size_t kGeneralSortRunCount;

}  // namespace drelko::jet::sort_order_detail
