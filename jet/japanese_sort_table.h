// The Japanese sort order's kanji weights in the form the generated table uses. Shared by the
// lookup (sort_order.cpp) and the generated table (japanese_sort_table.cpp); nothing else needs
// it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace drelko::jet::sort_order_detail {

// A character that sorts among the kanji in Windows' Japanese order, and the two bytes its key
// holds (big-endian): the weight's script byte less 0x43, then the weight's primary byte.
struct KanjiCode {
  char16_t unit;
  std::uint16_t key;
};

// Sorted by unit: every kanji of code page 932 and the marks that sort among them.
extern const KanjiCode kJapaneseKanjiCodes[];
extern const std::size_t kJapaneseKanjiCodeCount;

// Sorted: characters whose Japanese weight differs from the default one but that sort outside
// the kanji; no Access-made key shows what they contribute.
extern const char16_t kJapaneseUnkeyedUnits[];
extern const std::size_t kJapaneseUnkeyedUnitCount;

}  // namespace drelko::jet::sort_order_detail
