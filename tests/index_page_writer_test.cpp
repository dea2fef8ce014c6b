// Tests of index page encoding: every index page that Access wrote into the fixtures comes out
// of EncodeIndexPage byte for byte from its decoded content; the shared prefix appears only
// where the entries need it; adding or removing one entry in place, or appending one past the
// last, gives the bytes of a whole encoding.
#include "jet/index_page_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "tests/index_key_hex.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;

IndexEntry Entry(Bytes key, std::uint32_t page, std::uint8_t row, std::uint32_t child = 0) {
  return IndexEntry{std::move(key), RowLocation{page, row}, child};
}

// A LONG key as an index stores it.
Bytes LongKey(std::uint32_t value) {
  return {0x7F, static_cast<std::uint8_t>(0x80 ^ (value >> 24)),
          static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
          static_cast<std::uint8_t>(value)};
}

std::size_t EntriesEnd(const Bytes& page) {
  return kJet4Format.pageSize - (page[2] | page[3] << 8);
}

TEST(IndexPageWriterTest, WritesEveryAccessMadeIndexPageAgain) {
  int pages = 0, compressed = 0, nodes = 0;
  for (const std::string& path : testing::Access2000Fixtures()) {
    const std::string file = testing::ReadFile(path);
    for (std::size_t at = 0; at + kJet4Format.pageSize <= file.size(); at += kJet4Format.pageSize) {
      const Bytes page(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + kJet4Format.pageSize));
      if (page[0] != 0x03 && page[0] != 0x04) continue;
      const auto number = static_cast<std::uint32_t>(at / kJet4Format.pageSize);
      const std::string where = testing::BaseName(path) + " page " + std::to_string(number);
      IndexPageContent content =
          IndexPageContent::DecodeFrom(ByteView(page.data(), page.size(), number), kJet4Format);
      Bytes ours = EncodeIndexPage(content, kJet4Format);
      const std::size_t end = EntriesEnd(page);
      EXPECT_TRUE(
          std::equal(ours.begin(), ours.begin() + static_cast<std::ptrdiff_t>(end), page.begin()))
          << where;
      EXPECT_TRUE(std::all_of(ours.begin() + static_cast<std::ptrdiff_t>(end), ours.end(),
                              [](std::uint8_t b) { return b == 0; }))
          << where;
      ++pages;
      compressed += page[24] != 0;
      nodes += page[0] == 0x03;
    }
  }
  // The fixtures hold a compressed leaf and a node (compIndexTest); the rest are plain leaves.
  EXPECT_GT(pages, 100);
  EXPECT_GE(compressed, 1);
  EXPECT_GE(nodes, 1);
}

struct PrefixCase {
  const char* what;
  std::vector<IndexEntry> entries;
  bool leaf;
  std::size_t prefix;
};

class PrefixTest : public ::testing::TestWithParam<PrefixCase> {};

std::vector<IndexEntry> Entries(std::uint32_t first, std::uint32_t count, std::uint32_t child = 0) {
  std::vector<IndexEntry> entries;
  for (std::uint32_t n = first; n < first + count; ++n) {
    entries.push_back(Entry(LongKey(n), 0x100 + n / 200, static_cast<std::uint8_t>(n), child));
  }
  return entries;
}

TEST_P(PrefixTest, SharesAPrefixOnlyWhenTheEntriesNeedIt) {
  const PrefixCase& c = GetParam();
  IndexPageContent content;
  content.leaf = c.leaf;
  content.level = c.leaf ? 0 : 1;
  content.entries = c.entries;
  EXPECT_EQ(SharedPrefixLength(content, kJet4Format), c.prefix);
  Bytes page = EncodeIndexPage(content, kJet4Format);
  EXPECT_EQ(page[24] | page[25] << 8, static_cast<int>(c.prefix));
  IndexPageContent back =
      IndexPageContent::DecodeFrom(ByteView(page.data(), page.size(), 9), kJet4Format);
  ASSERT_EQ(back.entries.size(), c.entries.size());
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    EXPECT_EQ(back.entries[i].key, c.entries[i].key);
    EXPECT_EQ(back.entries[i].row, c.entries[i].row);
    EXPECT_EQ(back.entries[i].child, c.entries[i].child);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PrefixTest,
    ::testing::Values(
        // 401 entries of 9 bytes fit whole, though all start with 7F 80 00.
        PrefixCase{"fits_whole", Entries(0, 401), true, 0},
        // 402 of them do not: every entry after the first leaves out 7F 80 00.
        PrefixCase{"needs_prefix", Entries(0, 402), true, 3},
        // The prefix is that of the first and last entries' keys...
        PrefixCase{"first_and_last_share_less", Entries(0xFF00, 402), true, 2},
        // ... and never reaches into the row pointers, though here they too start alike.
        PrefixCase{"keys_only",
                   [] {
                     std::vector<IndexEntry> entries;
                     for (int n = 0; n < 500; ++n) {
                       entries.push_back(
                           Entry(LongKey(5), 0x123 + n / 256, static_cast<std::uint8_t>(n % 256)));
                     }
                     return entries;
                   }(),
                   true, 5},
        // Node entries carry the child page: 13 bytes each.
        PrefixCase{"node_fits_whole", Entries(0, 278, 77), false, 0},
        PrefixCase{"node_needs_prefix", Entries(0, 279, 77), false, 3},
        PrefixCase{"one_entry", Entries(5, 1), true, 0}),
    [](const auto& param) { return std::string(param.param.what); });

TEST(IndexPageWriterTest, WritesTheHeaderFields) {
  IndexPageContent content;
  content.leaf = false;
  content.owner = 0x0102;
  content.previous = 0x030405;
  content.next = 7;
  content.tail = 0x11223344;
  content.level = 2;
  content.entries = Entries(0, 3, 0x55);
  Bytes page = EncodeIndexPage(content, kJet4Format);
  const Bytes header = {0x03, 0x01, 0xF9, 0x0D,  // node, free space 3616 - 39
                        0x02, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // owner, stamp
                        0x05, 0x04, 0x03, 0x00, 0x07, 0x00, 0x00, 0x00,  // previous, next
                        0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x02};       // tail, prefix, level
  EXPECT_EQ(Bytes(page.begin(), page.begin() + 27), header);
  // The bitmap marks the ends of the three entries of 13 bytes.
  EXPECT_EQ(page[0x1B + 1], 0x20);  // bit 13
  EXPECT_EQ(page[0x1B + 3], 0x04);  // bit 26
  EXPECT_EQ(page[0x1B + 4], 0x80);  // bit 39
}

// Entries added in key order, one at a time in place, give the same bytes as a whole encoding,
// until the shared prefix changes; then the caller encodes the page whole.
TEST(IndexPageWriterTest, AddsAnEntryInPlaceWhileThePrefixStays) {
  IndexPageContent content;
  content.owner = 9;
  Bytes page;
  int inPlace = 0, whole = 0;
  for (std::uint32_t n = 0x00FE0C;; ++n) {
    content.entries.push_back(Entry(LongKey(n), 300, static_cast<std::uint8_t>(n)));
    if (!FitsIndexPage(content, kJet4Format)) break;
    if (InsertIntoIndexPage(page, content, content.entries.size() - 1, kJet4Format)) {
      ++inPlace;
    } else {
      page = EncodeIndexPage(content, kJet4Format);
      ++whole;
    }
    ASSERT_EQ(page, EncodeIndexPage(content, kJet4Format)) << content.entries.size() << " entries";
  }
  EXPECT_GT(inPlace, 500);
  // Encoded whole: the first entry, the 402nd that needs a shared prefix (7F 80 00), and the
  // 501st, key 0x010000, with which the prefix shrinks to 7F 80.
  EXPECT_EQ(whole, 3);
}

// Entries added and removed anywhere, in place where the function allows it: always the bytes
// of a whole encoding; in place refused only where the prefix changes or the first entry of a
// page with a prefix changes.
TEST(IndexPageWriterTest, AddsAndRemovesEntriesAnywhereInPlace) {
  std::mt19937 random(4);
  IndexPageContent content;
  content.owner = 9;
  Bytes page = EncodeIndexPage(content, kJet4Format);
  int inPlace = 0, whole = 0;
  auto check = [&](bool done, bool prefixChanged, bool firstWithPrefix) {
    if (done) {
      ++inPlace;
    } else {
      EXPECT_TRUE(prefixChanged || firstWithPrefix || content.entries.size() < 2);
      page = EncodeIndexPage(content, kJet4Format);
      ++whole;
    }
    ASSERT_EQ(page, EncodeIndexPage(content, kJet4Format)) << content.entries.size() << " entries";
  };
  for (int step = 0; step < 4000; ++step) {
    const std::size_t before = SharedPrefixLength(content, kJet4Format);
    const bool add = content.entries.size() < 2 || random() % 5 < 3;
    if (add) {
      IndexEntry entry = Entry(LongKey(random() % 700), 300, static_cast<std::uint8_t>(step));
      auto at = std::lower_bound(content.entries.begin(), content.entries.end(), entry,
                                 [](const IndexEntry& a, const IndexEntry& b) {
                                   return CompareKeys(a.key, b.key) < 0 ||
                                          (a.key == b.key && a.row < b.row);
                                 });
      const auto index = static_cast<std::size_t>(at - content.entries.begin());
      content.entries.insert(at, entry);
      if (!FitsIndexPage(content, kJet4Format)) {
        content.entries.erase(content.entries.begin() + static_cast<std::ptrdiff_t>(index));
        continue;
      }
      Bytes copy = page;
      const bool done = InsertIntoIndexPage(copy, content, index, kJet4Format);
      if (done) page = copy;
      check(done, SharedPrefixLength(content, kJet4Format) != before, index == 0 && before > 0);
    } else {
      const std::size_t index = random() % content.entries.size();
      const IndexEntry removed = content.entries[index];
      content.entries.erase(content.entries.begin() + static_cast<std::ptrdiff_t>(index));
      Bytes copy = page;
      const bool done = RemoveFromIndexPage(copy, content, index, removed, kJet4Format);
      if (done) page = copy;
      check(done, SharedPrefixLength(content, kJet4Format) != before, index == 0 && before > 0);
    }
  }
  EXPECT_GT(inPlace, 3000);
  EXPECT_GT(whole, 10);
}

struct AppendCase {
  const char* what;
  const JetFormat* format;
  bool leaf;
  std::function<Bytes(std::uint32_t)> key;  // of the n-th entry
  int whole;                                // entries after the first that re-encode the page
};

class AppendTest : public ::testing::TestWithParam<AppendCase> {};

// Entries appended one at a time until the page is full: IndexPageAppend tells an entry that
// fits after the others from one that changes the shared prefix and one the page cannot hold, as
// the whole encoding shows them, and gives the bytes of a whole encoding either way. The full
// page then names the page after it in place.
TEST_P(AppendTest, GivesTheBytesOfAWholeEncoding) {
  const AppendCase& c = GetParam();
  const JetFormat& format = *c.format;
  IndexPageContent content;
  content.leaf = c.leaf;
  content.owner = 9;
  Bytes page = EncodeIndexPage(content, format);
  int whole = 0;
  for (std::uint32_t n = 0;; ++n) {
    const IndexEntry added = Entry(c.key(n), 300 + n / 256, static_cast<std::uint8_t>(n), 40 + n);
    const std::size_t count = content.entries.size();
    const std::size_t prefix = SharedPrefixLength(content, format);
    const Bytes firstKey = count > 0 ? content.entries.front().key : added.key;
    const IndexPageAppend append(page, count, firstKey, added, c.leaf, format);
    const Appending appending = append.appending();
    content.entries.push_back(added);
    if (!FitsIndexPage(content, format)) {
      EXPECT_EQ(appending, Appending::kOverflow) << n;
      content.entries.pop_back();
      break;
    }
    const bool samePrefix = count > 0 && SharedPrefixLength(content, format) == prefix;
    ASSERT_EQ(appending, samePrefix ? Appending::kInPlace : Appending::kWhole) << n;
    if (count > 0) {
      whole += appending == Appending::kWhole;
      append.Into(page);
    } else {
      page = EncodeIndexPage(content, format);
    }
    ASSERT_EQ(page, EncodeIndexPage(content, format)) << n;
  }
  EXPECT_EQ(whole, c.whole);
  EXPECT_GT(content.entries.size(), 30u);
  SetNextIndexPage(page, 4242, format);
  content.next = 4242;
  EXPECT_EQ(page, EncodeIndexPage(content, format));
}

// Keys of 16 bytes that share 8 with the first up to the 190th, then, every 30 keys, 2 fewer.
Bytes WideKey(std::uint32_t n) {
  const int shift = n < 190 ? 0 : std::min(48, 16 * static_cast<int>((n - 190) / 30 + 1));
  const std::uint64_t value = std::uint64_t{n} << shift;
  Bytes key{0x7F};
  for (int byte = 56; byte >= 0; byte -= 8) key.push_back(static_cast<std::uint8_t>(value >> byte));
  key.resize(16, 0x55);
  return key;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AppendTest,
    ::testing::Values(
        // From 0x00FE0C: the 402nd entry needs the prefix 7F 80 00, which 0x010000, the 501st,
        // shortens to 7F 80.
        AppendCase{"long_keys", &kJet4Format, true,
                   [](std::uint32_t n) { return LongKey(0xFE0C + n); }, 2},
        // Nodes of 13-byte entries need the prefix from the 279th.
        AppendCase{"node_entries", &kJet4Format, false,
                   [](std::uint32_t n) { return LongKey(0xFE0C + n); }, 1},
        AppendCase{"wide_keys", &kJet4Format, true, WideKey, 3},
        // Access 97 pages keep the prefix at 0: 200 entries fit, the 201st overflows.
        AppendCase{"access97_long_keys", &kJet3Format, true,
                   [](std::uint32_t n) { return LongKey(0xFE0C + n); }, 0}),
    [](const auto& param) { return std::string(param.param.what); });

// Keys order as Access orders them: byte by byte, unsigned, a key before every longer one it
// begins.
TEST(IndexPageWriterTest, ComparesKeysAsAccessOrdersThem) {
  const struct {
    Bytes a, b;
    int order;
  } cases[] = {
      {{}, {}, 0},
      {{}, {0x00}, -1},
      {{0x7F, 0x80}, {0x7F, 0x80}, 0},
      {{0x7F, 0x80}, {0x7F, 0x80, 0x00}, -1},
      {{0x7F, 0x81}, {0x7F, 0x80, 0xFF}, 1},
      {{0x01}, {0xFF}, -1},  // unsigned: 0xFF is the greater byte
      {{0x80, 0x00}, {0x7F, 0xFF}, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareKeys(c.a, c.b), c.order) << Hex(c.a) << " " << Hex(c.b);
    EXPECT_EQ(CompareKeys(c.b, c.a), -c.order) << Hex(c.b) << " " << Hex(c.a);
  }
}

TEST(IndexPageWriterTest, APageIsLaidOutByTheFormatItIsGiven) {
  // Half-size pages whose entries start earlier: nothing of the Jet 4 layout may leak.
  JetFormat small = kJet4Format;
  small.pageSize = 2048;
  small.indexEntriesOffset = 0x100;
  IndexPageContent content;
  content.owner = 9;
  for (const IndexEntry& entry : Entries(0, 400)) {
    content.entries.push_back(entry);
    if (!FitsIndexPage(content, small)) break;
  }
  content.entries.pop_back();
  ASSERT_GT(content.entries.size(), 2u);
  EXPECT_GT(SharedPrefixLength(content, small), 0u);  // the page is full enough to need a prefix
  Bytes page = EncodeIndexPage(content, small);
  ASSERT_EQ(page.size(), 2048u);
  EXPECT_TRUE(std::equal(content.entries[0].key.begin(), content.entries[0].key.end(),
                         page.begin() + 0x100));
  const std::size_t firstEnd = StoredEntrySize(content.entries[0], true);
  EXPECT_TRUE(page[0x1B + firstEnd / 8] >> (firstEnd % 8) & 1);
  const IndexPageContent decoded =
      IndexPageContent::DecodeFrom(ByteView(page.data(), 2048, 5), small);
  ASSERT_EQ(decoded.entries.size(), content.entries.size());
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    EXPECT_EQ(decoded.entries[i].key, content.entries[i].key) << i;
    EXPECT_EQ(decoded.entries[i].row, content.entries[i].row) << i;
  }
  const IndexEntry removed = content.entries[3];
  content.entries.erase(content.entries.begin() + 3);
  ASSERT_TRUE(RemoveFromIndexPage(page, content, 3, removed, small));
  EXPECT_EQ(page, EncodeIndexPage(content, small));
}

// Jet 3 pages: the Access 97 header (prefix length at 0x14, level at 0x15, bitmap from 0x16,
// entries from 0xF8) and no shared prefix ever: a page whose entries do not fit whole does not
// fit, and the tree splits it.
TEST(IndexPageWriterTest, Access97PagesKeepThePrefixAtZero) {
  IndexPageContent content;
  content.owner = 45;
  content.next = 52;
  // 0x800 - 0xF8 = 1,800 bytes: 200 entries of 9 bytes, all starting 7F 80 00.
  content.entries = Entries(0, 200);
  ASSERT_TRUE(FitsIndexPage(content, kJet3Format));
  EXPECT_EQ(SharedPrefixLength(content, kJet3Format), 0u);
  Bytes page = EncodeIndexPage(content, kJet3Format);
  ASSERT_EQ(page.size(), 2048u);
  EXPECT_EQ(page[0], 0x04);
  EXPECT_EQ(page[2] | page[3] << 8, 0);  // free space: none left
  EXPECT_EQ(page[4], 45);
  EXPECT_EQ(page[0x0C], 52);
  EXPECT_EQ(page[0x14], 0);  // prefix length
  EXPECT_EQ(page[0x15], 0);  // level
  EXPECT_TRUE(std::equal(content.entries[1].key.begin(), content.entries[1].key.end(),
                         page.begin() + 0xF8 + 9));
  EXPECT_EQ(page[0x16 + 9 / 8] >> (9 % 8) & 1, 1);  // the first entry ends 9 bytes on
  const IndexPageContent decoded =
      IndexPageContent::DecodeFrom(ByteView(page.data(), page.size(), 50), kJet3Format);
  ASSERT_EQ(decoded.entries.size(), 200u);
  EXPECT_EQ(decoded.entries[199].key, content.entries[199].key);

  // One more does not fit, where Jet 4 would leave out the shared 7F 80 00.
  IndexPageContent full = content;
  full.entries = Entries(0, 201);
  EXPECT_FALSE(FitsIndexPage(full, kJet3Format));
  EXPECT_EQ(SharedPrefixLength(full, kJet3Format), 0u);
  EXPECT_FALSE(InsertIntoIndexPage(page, full, 200, kJet3Format));
  // In place, while there is room, with the prefix still 0.
  content.entries.erase(content.entries.begin() + 7);
  page = EncodeIndexPage(content, kJet3Format);
  content.entries.insert(content.entries.begin() + 7, Entries(7, 1)[0]);
  ASSERT_TRUE(InsertIntoIndexPage(page, content, 7, kJet3Format));
  EXPECT_EQ(page, EncodeIndexPage(content, kJet3Format));
}

TEST(IndexPageWriterTest, RefusesEntriesThatDoNotFit) {
  IndexPageContent content;
  content.entries.push_back(Entry({0x00}, 1, 1));  // shares nothing with what follows
  for (const IndexEntry& entry : Entries(0, 402)) content.entries.push_back(entry);
  ASSERT_FALSE(FitsIndexPage(content, kJet4Format));
  EXPECT_THROW(EncodeIndexPage(content, kJet4Format), JetError);
}

}  // namespace
}  // namespace drelko::jet
