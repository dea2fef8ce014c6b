/*
 * Walks an index from its root down to one leaf, then sideways along next-page links until a link
 * is 0. The descent returns only a page number, so the walk loads that leaf again; nothing decoded
 * is kept between loads. Both walks share this route and differ in where they start and stop.
 */
#include "jet/index_reader.h"

#include <set>

namespace drelko::jet {

IndexPage IndexReader::Load(std::uint32_t number) const {
  PageRef bytes = pager_.Page(number);
  IndexPage page =
      IndexPage::DecodeFrom(ByteView(bytes->data(), bytes->size(), number), *table_.format);
  if (page.owner() != table_.firstPage) {
    ThrowDamaged(number, "the index page belongs to the table at page " +
                             std::to_string(page.owner()) + ", not to the one at page " +
                             std::to_string(table_.firstPage));
  }
  return page;
}

std::uint32_t IndexReader::DescendTo(const std::vector<std::uint8_t>* key) {
  std::uint32_t number = index_.firstPage;
  for (int depth = 0;; ++depth) {
    if (depth > kMaxIndexDepth) ThrowDamaged(number, "the index tree is too deep or loops");
    IndexPage page = Load(number);
    if (page.is_leaf()) return number;
    if (page.entries().empty()) ThrowDamaged(number, "an index node page has no entries");
    // A key above every entry takes the last entry's child, not the tail; the leaf links lead on
    // from there.
    const IndexEntry* chosen = &page.entries().back();
    if (key) {
      for (const IndexEntry& entry : page.entries()) {
        // Equality must stop here, since duplicates may start in that child: with entries 10, 20,
        // 20, key 20 takes the second.
        if (CompareKeys(entry.key, *key) >= 0) {
          chosen = &entry;
          break;
        }
      }
    } else {
      chosen = &page.entries().front();
    }
    number = chosen->child;
  }
}

void IndexReader::ForEach(const std::function<void(const IndexEntry&, const IndexPage&)>& visit) {
  std::set<std::uint32_t> seen;
  for (std::uint32_t number = DescendTo(nullptr); number != 0;) {
    if (!seen.insert(number).second) ThrowDamaged(number, "the index's leaf chain loops");
    IndexPage page = Load(number);
    if (!page.is_leaf()) ThrowDamaged(number, "the index's leaf chain reaches a node page");
    // Both references die with this iteration's page, so a visitor must copy what it keeps.
    for (const IndexEntry& entry : page.entries()) visit(entry, page);
    number = page.next_page();
  }
}

std::vector<RowLocation> IndexReader::Find(const std::vector<std::uint8_t>& key) {
  std::vector<RowLocation> rows;
  std::set<std::uint32_t> seen;
  for (std::uint32_t number = DescendTo(&key); number != 0;) {
    if (!seen.insert(number).second) ThrowDamaged(number, "the index's leaf chain loops");
    IndexPage page = Load(number);
    for (const IndexEntry& entry : page.entries()) {
      int order = CompareKeys(entry.key, key);
      // Only a greater key ends the search; equal keys can run on into the next leaf.
      if (order > 0) return rows;
      if (order == 0) rows.push_back(entry.row);
    }
    number = page.next_page();
  }
  return rows;
}

}  // namespace drelko::jet
