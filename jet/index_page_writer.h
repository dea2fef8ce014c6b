// The encoding of an index page as Access writes it: the symmetric counterpart of
// IndexPage::DecodeFrom (index_page.h holds the layout). Promises bytes that Access's own pages
// repeat byte for byte up to the end of their last entry:
//   - the header carries type 0x04 (leaf) or 0x03 (node), the constant 1, the free space (the page
//     size less the end of the last entry), the owning table, a zero write stamp, the previous,
//     next and tail pages, the shared prefix length and the level;
//   - the entries are compressed only when they do not fit the page whole: then every entry
//     after the first omits the bytes that the keys of the first and the last entry share.
//     Access leaves the prefix at zero on every page that fits without it, even when all its
//     keys start alike (the system tables' pages of every fixture), and uses the shared prefix
//     of the first and last keys on a page that needs it (the leaves of compIndexTest). In
//     Jet 3 the prefix stays 0, which every page allows, and a page that does not fit splits;
//   - the bitmap (at 0x1B in Jet 4) marks the end of every entry. Bytes past the last entry are
//   zero, where
//     Access leaves whatever the page held before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "jet/byte_view.h"
#include "jet/index_page.h"

namespace drelko::jet {

// How many bytes of entries an index page holds: the rest of the page after its entries start
// (the bitmap before them has a bit for each of these bytes, and a few more).
constexpr std::size_t IndexEntryCapacity(const JetFormat& format) {
  return format.pageSize - format.indexEntriesOffset;
}

// Everything an index page holds. A node's entries name every child but the last one, which is
// its tail page; a node with a single child names it in an entry and has no tail (see
// index_tree.h).
struct IndexPageContent {
  bool leaf = true;
  std::uint32_t owner = 0;  // the table definition's first page
  std::uint32_t previous = 0;
  std::uint32_t next = 0;
  std::uint32_t tail = 0;
  // 0 for a leaf, one more than its children's for a node as Access writes it; other writers
  // leave 0 on nodes as well, so it is kept as a page carries it and never relied on.
  std::uint8_t level = 0;
  std::vector<IndexEntry> entries;

  // The content of a page as Access wrote it.
  static IndexPageContent DecodeFrom(ByteView page, const JetFormat& format);
};

// The bytes an entry takes on a page without a shared prefix: its key, the row pointer, and on a
// node the child page.
std::size_t StoredEntrySize(const IndexEntry& entry, bool leaf);

// The shared prefix length Access gives a page of `format` holding `content`: zero when the
// entries fit without one, else the bytes the keys of the first and the last entry share.
std::size_t SharedPrefixLength(const IndexPageContent& content, const JetFormat& format);

// Whether `content` fits one page of `format`, its prefix taken into account.
bool FitsIndexPage(const IndexPageContent& content, const JetFormat& format);

// The page of `format` that holds `content`. Throws JetError when the entries do not fit.
std::vector<std::uint8_t> EncodeIndexPage(const IndexPageContent& content, const JetFormat& format);

// What an entry appended after the last entry of a page makes of the page.
enum class Appending {
  kInPlace,   // its bytes follow those of the last entry; the shared prefix stays
  kWhole,     // the page holds it encoded whole again: the first entry, or another shared prefix
  kOverflow,  // the page cannot hold it
};

// An entry, `added`, appended after the `count` entries of `page`, the encoding of a leaf (or, as
// `leaf` says, a node) whose first key is `firstKey`: laid out once, then written into the page.
// It keeps references to `firstKey`, `added` and `format`, which must outlive it.
class IndexPageAppend {
 public:
  IndexPageAppend(const std::vector<std::uint8_t>& page, std::size_t count,
                  const std::vector<std::uint8_t>& firstKey, const IndexEntry& added, bool leaf,
                  const JetFormat& format);

  // What the entry makes of the page.
  Appending appending() const { return appending_; }
  // Updates `page`, the bytes the entry was laid out on or a copy of them, which hold entries
  // and of which appending() says kInPlace or kWhole, to the encoding of its entries followed by
  // the new one: in place, or with every entry after the first stored again past the new shared
  // prefix.
  void Into(std::vector<std::uint8_t>& page) const;

 private:
  // Stores the entries after the first again past the new prefix; returns where they end.
  std::size_t Reprefix(std::vector<std::uint8_t>& page) const;

  const std::vector<std::uint8_t>& firstKey_;
  const IndexEntry& added_;
  bool leaf_;
  const JetFormat& format_;
  std::size_t used_;       // the bytes the entries take now
  std::size_t oldPrefix_;  // the shared prefix now
  std::size_t prefix_;     // the shared prefix with the new entry
  std::size_t size_;       // the bytes the new entry takes past that prefix
  Appending appending_;
};

// Updates `page`, an encoded index page, to name `next` as the page after it on its level.
void SetNextIndexPage(std::vector<std::uint8_t>& page, std::uint32_t next, const JetFormat& format);

// Updates `page`, the encoding of `content` without its entry `at`, to the encoding of `content`:
// the entries after it move, the new one is written, the bitmap and the free space follow.
// Returns false, leaving `page` as it was, when the new entry changes the shared prefix, would
// come first on a page with a prefix, or does not fit; the caller then encodes the page whole.
bool InsertIntoIndexPage(std::vector<std::uint8_t>& page, const IndexPageContent& content,
                         std::size_t at, const JetFormat& format);

// Updates `page`, the encoding of `content` with `removed` at `at`, to the encoding of `content`.
// Returns false, leaving `page` as it was, when the prefix would change, or `removed` was the
// first entry of a page with a prefix.
bool RemoveFromIndexPage(std::vector<std::uint8_t>& page, const IndexPageContent& content,
                         std::size_t at, const IndexEntry& removed, const JetFormat& format);

}  // namespace drelko::jet
