/*
 * Turns the bytes of an index page into header fields and whole entries, and compares keys. The
 * bitmap first becomes a list of offsets; decoding takes each neighbouring pair of them as one
 * stored entry, puts the shared prefix back in front and splits the pointers off the end.
 */
#include "jet/index_page.h"

#include <algorithm>
#include <cstring>

#include "jet/jet_format.h"

namespace drelko::jet {

std::vector<std::size_t> IndexEntryBounds(ByteView page, const JetFormat& format) {
  const std::size_t entries = format.indexEntriesOffset;
  const std::size_t map = format.indexEntryMapOffset;
  std::vector<std::size_t> bounds{entries};
  // Bits count from the lowest: with the bitmap at 0x1B and the entries at 0x1E0, bit 3 of byte
  // 0x1C marks 0x1E0 + 8 + 3 = 0x1EB. A page without marks yields one bound and so no entries.
  for (std::size_t byte = map; byte < entries; ++byte) {
    std::uint8_t bits = page.U8(byte);
    for (int bit = 0; bits != 0 && bit < 8; ++bit) {
      if (bits >> bit & 1) {
        bounds.push_back(entries + 8 * (byte - map) + static_cast<std::size_t>(bit));
      }
    }
  }
  return bounds;
}

IndexPage IndexPage::DecodeFrom(ByteView page, const JetFormat& format) {
  IndexPage result;
  std::uint8_t type = page.U8(0);
  if (type != static_cast<std::uint8_t>(PageType::kIndexNode) &&
      type != static_cast<std::uint8_t>(PageType::kIndexLeaf)) {
    page.Damaged("expected an index page, found page type " + std::to_string(type));
  }
  result.number_ = page.page();
  result.leaf_ = type == static_cast<std::uint8_t>(PageType::kIndexLeaf);
  result.freeSpace_ = page.U16(kIndexFreeSpaceOffset);
  result.owner_ = page.U32(format.indexOwnerOffset);
  result.previous_ = page.U32(format.indexPreviousOffset);
  result.next_ = page.U32(format.indexNextOffset);
  result.tail_ = page.U32(format.indexTailOffset);
  result.prefixLength_ = format.indexPrefixLengthLength == 1
                             ? page.U8(format.indexPrefixLengthOffset)
                             : page.U16(format.indexPrefixLengthOffset);
  if (format.indexLevelOffset != kAbsentField) result.level_ = page.U8(format.indexLevelOffset);

  std::size_t pointers = kIndexRowPointerLength + (result.leaf_ ? 0 : kIndexChildPointerLength);
  std::vector<std::size_t> bounds = IndexEntryBounds(page, format);
  std::vector<std::uint8_t> prefix;
  std::vector<std::uint8_t> full;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    ByteView stored = page.Range(bounds[i], bounds[i + 1]);
    if (i == 0) {
      if (stored.size() < result.prefixLength_) {
        page.Damaged("the shared prefix is longer than the first index entry");
      }
      prefix.assign(stored.data(), stored.data() + result.prefixLength_);
    }
    // The first entry is stored whole, so it gets an empty range here instead of the prefix.
    full.assign(prefix.begin(), i == 0 ? prefix.begin() : prefix.end());
    full.insert(full.end(), stored.data(), stored.data() + stored.size());
    if (full.size() < pointers) page.Damaged("index entry " + std::to_string(i) + " is too short");
    // No key length is stored, so the pointers are found from the end: the last 4 bytes of a leaf
    // entry, the last 8 of a node's. The size check before this keeps the subtraction from
    // wrapping.
    ByteView tail(full.data() + full.size() - pointers, pointers, page.page());
    IndexEntry entry;
    entry.key.assign(full.begin(), full.end() - static_cast<std::ptrdiff_t>(pointers));
    entry.row = {tail.U24BigEndian(0), tail.U8(3)};
    if (!result.leaf_) entry.child = tail.U32BigEndian(kIndexRowPointerLength);
    result.entries_.push_back(std::move(entry));
  }
  return result;
}

// The result is exactly -1, 0 or 1. Bytes decide before length: 7F 60 comes before 7F 60 00, but
// 7F 61 comes after it.
int CompareKeys(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  const std::size_t shared = std::min(a.size(), b.size());
  // memcmp compares bytes as unsigned, as keys order.
  if (const int order = shared == 0 ? 0 : std::memcmp(a.data(), b.data(), shared); order != 0) {
    return order < 0 ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace drelko::jet
