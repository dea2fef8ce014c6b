// An index page: a node (type 0x03) or a leaf (type 0x04) of an index B-tree. In Jet 4:
//   type, 1, free space (2), table definition page (4), write stamp (4), previous page (4),
//   next page (4), tail page (4), shared prefix length (2), level (1: Access counts up from 0
//   at the leaves, some other writers leave 0 on every page; the page type tells a node),
//   a bitmap from 0x1B that marks where each entry after the first starts (bit i: offset
//   0x1E0 + i; the last mark is the end of the last entry), entries from 0x1E0.
// Where each header field, the bitmap and the entries lie is the format's (jet_format.h).
// An entry is its key, the row's page (3 bytes) and row (1 byte), big-endian; a node entry then
// names its child page (4 bytes, big-endian) and holds the last key of that child. Every entry
// after the first omits the prefix it shares with the first entry. Decoding checks every
// entry's bounds and restores the shared prefix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/byte_view.h"
#include "jet/jet_format.h"
#include "jet/row_location.h"

namespace drelko::jet {

// The free space of an index page lies where a data page's does in every format.
inline constexpr std::size_t kIndexFreeSpaceOffset = 2;
// The row pointer after each key; node entries add the child page.
inline constexpr std::size_t kIndexRowPointerLength = 4;
inline constexpr std::size_t kIndexChildPointerLength = 4;

struct IndexEntry {
  std::vector<std::uint8_t> key;  // the key bytes, shared prefix restored
  RowLocation row;                // the row it stands for (a leaf) or the child's last row
  std::uint32_t child = 0;        // node entries: the page below
};

class IndexPage {
 public:
  // Decodes an index page laid out by `format`. Throws JetError naming the page on damage.
  static IndexPage DecodeFrom(ByteView page, const JetFormat& format);

  std::uint32_t number() const { return number_; }
  bool is_leaf() const { return leaf_; }
  std::uint32_t owner() const { return owner_; }
  std::uint32_t previous_page() const { return previous_; }
  std::uint32_t next_page() const { return next_; }
  std::uint32_t tail_page() const { return tail_; }
  std::uint16_t prefix_length() const { return prefixLength_; }
  std::uint8_t level() const { return level_; }
  std::uint16_t free_space() const { return freeSpace_; }
  const std::vector<IndexEntry>& entries() const { return entries_; }

 private:
  std::uint32_t number_ = 0;
  bool leaf_ = true;
  std::uint32_t owner_ = 0;
  std::uint32_t previous_ = 0;
  std::uint32_t next_ = 0;
  std::uint32_t tail_ = 0;
  std::uint16_t prefixLength_ = 0;
  std::uint8_t level_ = 0;
  std::uint16_t freeSpace_ = 0;
  std::vector<IndexEntry> entries_;
};

// Where the entries of an index page laid out by `format` start and end: the first entry's offset,
// then every offset the bitmap marks.
std::vector<std::size_t> IndexEntryBounds(ByteView page, const JetFormat& format);

// Compares two keys as Access orders them: bytes, unsigned, a shorter prefix first.
int CompareKeys(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

}  // namespace drelko::jet
