/*
 * Writes index pages, either whole from their content or by changing encoded bytes where a small
 * edit will do. The editing functions read the used bytes and the prefix from the page's header
 * and work out the prefix the changed entries call for. Insertion and removal move bytes and
 * bitmap marks only when that prefix is the present one; otherwise they return false with the page
 * untouched. IndexPageAppend splits the work in two, measuring when constructed and writing in
 * Into, which can also change the prefix. Free space, prefix length, bitmap and entries describe
 * one another, so a change to one must keep the others in step.
 */
#include "jet/index_page_writer.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "jet/byte_writer.h"
#include "jet/jet_error.h"
#include "jet/jet_format.h"

namespace drelko::jet {
namespace {

// Every page type carries 1 in its second byte.
constexpr std::size_t kConstantOffset = 1;
constexpr std::uint8_t kPageConstant = 1;

// Sets the free-space field of `page` for entries that take `used` bytes.
void SetFreeSpace(std::vector<std::uint8_t>& page, const JetFormat& format, std::size_t used) {
  // `used` must not exceed the capacity, or the unsigned difference wraps.
  ByteWriter(page, 0).U16(kIndexFreeSpaceOffset,
                          static_cast<std::uint16_t>(IndexEntryCapacity(format) - used));
}

void SetPrefixLength(std::vector<std::uint8_t>& page, const JetFormat& format, std::size_t prefix) {
  ByteWriter out(page, 0);
  if (format.indexPrefixLengthLength == 1) {
    out.U8(format.indexPrefixLengthOffset, static_cast<std::uint8_t>(prefix));
  } else {
    out.U16(format.indexPrefixLengthOffset, static_cast<std::uint16_t>(prefix));
  }
}

// Reads a little-endian number: the bytes 34 12 give 0x1234.
std::size_t U16At(const std::vector<std::uint8_t>& page, std::size_t at) {
  return page[at] | static_cast<std::size_t>(page[at + 1]) << 8;
}

// Marks the byte at `end` (counted from the first entry) as the end of an entry, or not.
void SetEntryEnd(std::vector<std::uint8_t>& page, const JetFormat& format, std::size_t end,
                 bool on) {
  // An end of 11 is bit 3 of the bitmap's second byte; the other marks in that byte stay as they
  // are.
  const auto bit = static_cast<std::uint8_t>(1u << (end % 8));
  std::uint8_t& byte = page[format.indexEntryMapOffset + end / 8];
  byte = static_cast<std::uint8_t>(on ? byte | bit : byte & ~bit);
}

// Writes the stored bytes of `entry`, less the first `skip` bytes of its key, at `at`; returns
// where they end.
std::size_t PutEntry(std::vector<std::uint8_t>& page, std::size_t at, const IndexEntry& entry,
                     bool leaf, std::size_t skip) {
  // Keys are short: a plain loop through local pointers beats a call to copy them.
  std::uint8_t* out = page.data() + at;
  const std::uint8_t* key = entry.key.data();
  for (std::size_t i = skip, end = entry.key.size(); i < end; ++i) *out++ = key[i];
  // The low 24 bits of the page go out high byte first, as decoding reads them: page 0x012345 and
  // row 7 become 01 23 45 07.
  const std::uint32_t row = entry.row.page;
  *out++ = static_cast<std::uint8_t>(row >> 16);
  *out++ = static_cast<std::uint8_t>(row >> 8);
  *out++ = static_cast<std::uint8_t>(row);
  *out++ = entry.row.row;
  if (!leaf) {
    for (int shift = 24; shift >= 0; shift -= 8)
      *out++ = static_cast<std::uint8_t>(entry.child >> shift);
  }
  return static_cast<std::size_t>(out - page.data());
}

std::size_t TotalEntrySize(const IndexPageContent& content) {
  std::size_t total = 0;
  for (const IndexEntry& entry : content.entries) total += StoredEntrySize(entry, content.leaf);
  return total;
}

// The shared prefix of a page of `count` entries, from `first` to `last`, that take `total` bytes
// whole: none while they fit whole, or in a format whose writer keeps every prefix 0.
std::size_t PrefixOf(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& last,
                     std::size_t count, std::size_t total, const JetFormat& format) {
  if (!format.sharedIndexPrefixes || count < 2 || total <= IndexEntryCapacity(format)) return 0;
  // With the entries in key order, whatever the first and last keys share, the keys between them
  // share too: 7F 60 61 and 7F 60 70 give 2. Out of order, a key between them could differ within
  // the prefix and lose those bytes when stored.
  return static_cast<std::size_t>(
      std::mismatch(first.begin(), first.end(), last.begin(), last.end()).first - first.begin());
}

std::size_t PrefixFor(const IndexPageContent& content, std::size_t total, const JetFormat& format) {
  if (content.entries.empty()) return 0;
  return PrefixOf(content.entries.front().key, content.entries.back().key, content.entries.size(),
                  total, format);
}

// What the header of an encoded page of `count` entries says of them: the bytes they take, the
// shared prefix, and the bytes they would take whole.
struct Layout {
  std::size_t used;
  std::size_t prefix;
  std::size_t total;
};

// The header fields read here give no entry count, so `count` must be the number of entries the
// page holds at this moment, before any change. With 400 bytes used, a prefix of 5 and 10 entries,
// the total is 400 + 5 * 9 = 445, because the first entry is stored whole.
Layout LayoutOf(const std::vector<std::uint8_t>& page, const JetFormat& format, std::size_t count) {
  Layout layout;
  layout.used = IndexEntryCapacity(format) - U16At(page, kIndexFreeSpaceOffset);
  layout.prefix = format.indexPrefixLengthLength == 1 ? page[format.indexPrefixLengthOffset]
                                                      : U16At(page, format.indexPrefixLengthOffset);
  layout.total = layout.used + (count > 1 ? layout.prefix * (count - 1) : 0);
  return layout;
}

// The bytes each entry of `content` takes on a page whose shared prefix is `prefix`.
class Stored {
 public:
  // Keeps a reference, so `content` must outlive this object.
  Stored(const IndexPageContent& content, std::size_t prefix)
      : content_(content), prefix_(prefix) {}
  std::size_t operator()(std::size_t i) const {
    return StoredEntrySize(content_.entries[i], content_.leaf) - (i == 0 ? 0 : prefix_);
  }
  // Where entry `i` starts, counted from the first entry.
  std::size_t Before(std::size_t i) const {
    // Adds up stored sizes: whole entries of 20 bytes with a prefix of 5 take 20, 15 and 15, so
    // entry 2 starts at 35.
    std::size_t start = 0;
    for (std::size_t j = 0; j < i; ++j) start += (*this)(j);
    return start;
  }

 private:
  const IndexPageContent& content_;
  std::size_t prefix_;
};

// The bytes the entries take with a shared prefix of `prefix`.
std::size_t CompressedSize(std::size_t total, std::size_t count, std::size_t prefix) {
  return count == 0 ? 0 : total - prefix * (count - 1);
}

}  // namespace

IndexPageContent IndexPageContent::DecodeFrom(ByteView page, const JetFormat& format) {
  // The page's prefix length and free space are not carried over, as encoding works both out anew
  // from the entries.
  IndexPage decoded = IndexPage::DecodeFrom(page, format);
  IndexPageContent content;
  content.leaf = decoded.is_leaf();
  content.owner = decoded.owner();
  content.previous = decoded.previous_page();
  content.next = decoded.next_page();
  content.tail = decoded.tail_page();
  content.level = decoded.level();
  content.entries = decoded.entries();
  return content;
}

std::size_t StoredEntrySize(const IndexEntry& entry, bool leaf) {
  return entry.key.size() + kIndexRowPointerLength + (leaf ? 0 : kIndexChildPointerLength);
}

std::size_t SharedPrefixLength(const IndexPageContent& content, const JetFormat& format) {
  return PrefixFor(content, TotalEntrySize(content), format);
}

// Measures after prefix sharing, so entries that exceed the capacity when whole may still fit.
bool FitsIndexPage(const IndexPageContent& content, const JetFormat& format) {
  const std::size_t total = TotalEntrySize(content);
  return CompressedSize(total, content.entries.size(), PrefixFor(content, total, format)) <=
         IndexEntryCapacity(format);
}

std::vector<std::uint8_t> EncodeIndexPage(const IndexPageContent& content,
                                          const JetFormat& format) {
  const std::size_t prefix = SharedPrefixLength(content, format);
  const std::size_t used = CompressedSize(TotalEntrySize(content), content.entries.size(), prefix);
  if (used > IndexEntryCapacity(format)) {
    throw JetError("an index page cannot hold " + std::to_string(content.entries.size()) +
                   " entries of " + std::to_string(used) + " bytes");
  }
  // Starting from zeros leaves the bitmap empty, so only the marks of real entry ends need
  // setting.
  std::vector<std::uint8_t> page(format.pageSize, 0);
  ByteWriter out(page, 0);
  out.U8(0, static_cast<std::uint8_t>(content.leaf ? PageType::kIndexLeaf : PageType::kIndexNode));
  out.U8(kConstantOffset, kPageConstant);
  SetFreeSpace(page, format, used);
  out.U32(format.indexOwnerOffset, content.owner);
  out.U32(format.indexPreviousOffset, content.previous);
  out.U32(format.indexNextOffset, content.next);
  out.U32(format.indexTailOffset, content.tail);
  SetPrefixLength(page, format, prefix);
  if (format.indexLevelOffset != kAbsentField) out.U8(format.indexLevelOffset, content.level);
  std::size_t at = format.indexEntriesOffset;
  for (std::size_t i = 0; i < content.entries.size(); ++i) {
    at = PutEntry(page, at, content.entries[i], content.leaf, i == 0 ? 0 : prefix);
    // The last entry's end is marked too, so n entries make n marks; without it decoding would
    // lose the last entry.
    SetEntryEnd(page, format, at - format.indexEntriesOffset, true);
  }
  return page;
}

// Only measures; `page` is not changed. `count` leaves `added` out, and `added` must sort last,
// since its key stands for the page's last key in the prefix. Take a format that shares prefixes
// and a capacity of 100: six whole entries of 15 bytes take 90, and a seventh makes 105. If the
// keys share 3 bytes, they fit in 105 - 3 * 6 = 87, but the prefix goes from 0 to 3, so the result
// is kWhole.
IndexPageAppend::IndexPageAppend(const std::vector<std::uint8_t>& page, std::size_t count,
                                 const std::vector<std::uint8_t>& firstKey, const IndexEntry& added,
                                 bool leaf, const JetFormat& format)
    : firstKey_(firstKey), added_(added), leaf_(leaf), format_(format) {
  const Layout old = LayoutOf(page, format, count);
  const std::size_t whole = StoredEntrySize(added, leaf);
  const std::size_t total = old.total + whole;
  used_ = old.used;
  oldPrefix_ = old.prefix;
  prefix_ = PrefixOf(firstKey, added.key, count + 1, total, format);
  size_ = whole - prefix_;
  // An empty page is given its first entry whole; with the prefix unchanged, the entry fits
  // after the others.
  if (CompressedSize(total, count + 1, prefix_) > IndexEntryCapacity(format)) {
    appending_ = Appending::kOverflow;
  } else {
    appending_ = count > 0 && prefix_ == oldPrefix_ ? Appending::kInPlace : Appending::kWhole;
  }
}

// Needs the page just as the constructor measured it, since used_ and oldPrefix_ are not read
// again, and an outcome other than kOverflow.
void IndexPageAppend::Into(std::vector<std::uint8_t>& page) const {
  const std::size_t start = prefix_ == oldPrefix_ ? used_ : Reprefix(page);
  const std::size_t end = start + size_;
  PutEntry(page, format_.indexEntriesOffset + start, added_, leaf_, prefix_);
  SetEntryEnd(page, format_, end, true);
  SetFreeSpace(page, format_, end);
}

// A longer prefix drops bytes of each entry, a shorter one puts the first key's bytes back
// before them; the bitmap marks their new ends.
std::size_t IndexPageAppend::Reprefix(std::vector<std::uint8_t>& page) const {
  const JetFormat& format = format_;
  // The old ends must be read before the bitmap is cleared below.
  const std::vector<std::size_t> bounds =
      IndexEntryBounds(ByteView(page.data(), page.size(), 0), format);
  std::uint8_t* entries = page.data() + format.indexEntriesOffset;
  // The entries are rebuilt from a copy, since a shorter prefix makes them longer and each would
  // write over the ones still to be moved.
  const std::vector<std::uint8_t> old(entries, entries + used_);
  std::fill(page.begin() + static_cast<std::ptrdiff_t>(format.indexEntryMapOffset),
            page.begin() + static_cast<std::ptrdiff_t>(format.indexEntriesOffset), 0);
  const std::size_t first = format.indexEntriesOffset;
  std::size_t at = bounds[1] - first;  // the first entry stays whole where it is
  SetEntryEnd(page, format, at, true);
  for (std::size_t i = 1; i + 1 < bounds.size(); ++i) {
    auto stored = old.begin() + static_cast<std::ptrdiff_t>(bounds[i] - first);
    const auto end = old.begin() + static_cast<std::ptrdiff_t>(bounds[i + 1] - first);
    if (prefix_ > oldPrefix_) {
      // From a prefix of 2 to one of 5, each later entry loses its first 3 stored bytes.
      stored += static_cast<std::ptrdiff_t>(prefix_ - oldPrefix_);
    } else {
      // From a prefix of 5 to one of 2, bytes 2 to 4 of the first key go in front of each later
      // entry.
      at = static_cast<std::size_t>(
          std::copy(firstKey_.begin() + static_cast<std::ptrdiff_t>(prefix_),
                    firstKey_.begin() + static_cast<std::ptrdiff_t>(oldPrefix_), entries + at) -
          entries);
    }
    at = static_cast<std::size_t>(std::copy(stored, end, entries + at) - entries);
    SetEntryEnd(page, format, at, true);
  }
  // Zeros what shrunken entries leave behind; if they grew, the range is empty. The free-space
  // field is left to Into, which knows where the added entry ends.
  std::fill(entries + at, entries + std::max(at, used_), 0);
  SetPrefixLength(page, format, prefix_);
  return at;
}

void SetNextIndexPage(std::vector<std::uint8_t>& page, std::uint32_t next,
                      const JetFormat& format) {
  // Sets one direction of the link only; the other page's previous field is not touched.
  ByteWriter(page, 0).U32(format.indexNextOffset, next);
}

// `content` already has the new entry at `at`, while `page` does not hold it yet. On false the
// page is unchanged.
bool InsertIntoIndexPage(std::vector<std::uint8_t>& page, const IndexPageContent& content,
                         std::size_t at, const JetFormat& format) {
  const std::size_t count = content.entries.size();
  if (count < 2) return false;
  const IndexEntry& added = content.entries[at];
  if (at + 1 == count) {
    // The new entry is last, so `at` is also the number of entries the page holds now.
    const IndexPageAppend append(page, at, content.entries.front().key, added, content.leaf,
                                 format);
    if (append.appending() != Appending::kInPlace) return false;
    append.Into(page);
    return true;
  }
  const Layout old = LayoutOf(page, format, count - 1);
  const std::size_t total = old.total + StoredEntrySize(added, content.leaf);
  const std::size_t prefix = PrefixFor(content, total, format);
  // A new first entry would have to carry the prefix that the old one carries now.
  if (prefix != old.prefix || (at == 0 && prefix > 0)) return false;
  const Stored stored(content, prefix);
  const std::size_t size = stored(at);
  if (old.used + size > IndexEntryCapacity(format)) return false;
  const std::size_t start = stored.Before(at);
  std::uint8_t* entries = page.data() + format.indexEntriesOffset;
  // The later entries must move up before the new one is written into their place; the ranges may
  // overlap, hence memmove.
  std::memmove(entries + start + size, entries + start, old.used - start);
  PutEntry(page, format.indexEntriesOffset + start, added, content.leaf, at == 0 ? 0 : prefix);
  // The old marks are all cleared before new ones are set, because a new end can fall on an old
  // one. With entries of 10 bytes and one inserted at 1 among three, 20 and 30 are cleared, then
  // 20, 30 and 40 are set; clearing and setting in one pass could wipe a mark just made.
  for (std::size_t i = at + 1, end = start; i < count; ++i) {
    end += stored(i);
    SetEntryEnd(page, format, end, false);
  }
  for (std::size_t i = at, end = start; i < count; ++i) {
    end += stored(i);
    SetEntryEnd(page, format, end, true);
  }
  SetFreeSpace(page, format, old.used + size);
  return true;
}

// `content` is already without `removed`, while `page` still holds it at position `at`. On false
// the page is unchanged, as when its only entry goes.
bool RemoveFromIndexPage(std::vector<std::uint8_t>& page, const IndexPageContent& content,
                         std::size_t at, const IndexEntry& removed, const JetFormat& format) {
  const std::size_t count = content.entries.size();
  if (count < 1) return false;
  const Layout old = LayoutOf(page, format, count + 1);
  const std::size_t total = old.total - StoredEntrySize(removed, content.leaf);
  const std::size_t prefix = PrefixFor(content, total, format);
  // A removal can let the entries fit whole again, which calls for a prefix of 0 and so for a new
  // encoding. The first entry cannot go while there is a prefix, since it alone holds those bytes.
  if (prefix != old.prefix || (at == 0 && prefix > 0)) return false;
  const Stored stored(content, prefix);
  const std::size_t size = StoredEntrySize(removed, content.leaf) - (at == 0 ? 0 : prefix);
  const std::size_t start = stored.Before(at);
  // Clears the mark of the removed entry and of each one after it, one more than `content` has
  // from `at` on, hence i <= count. With sizes 10, 12 and 10 and the middle entry removed, 22 and
  // 32 are cleared, and the next loop sets 20.
  for (std::size_t i = at, end = start + size; i <= count; ++i) {
    SetEntryEnd(page, format, end, false);
    if (i < count) end += stored(i);
  }
  for (std::size_t i = at, end = start; i < count; ++i) {
    end += stored(i);
    SetEntryEnd(page, format, end, true);
  }
  std::uint8_t* entries = page.data() + format.indexEntriesOffset;
  std::memmove(entries + start, entries + start + size, old.used - start - size);
  // The bytes freed at the end are zeroed, so no copy of the last entries' bytes stays behind
  // them.
  std::fill(entries + old.used - size, entries + old.used, 0);
  SetFreeSpace(page, format, old.used - size);
  return true;
}

}  // namespace drelko::jet
