/*
 * Reads a database through and reports where its structures disagree: usage maps against page
 * headers, index entries against rows, trees against leaf chains, and the free-page map against
 * the pages in use. A Checker first notes the type and owner of the file's pages, then goes
 * through the catalog's tables, marking the pages it finds in use on the way. A table's rows are
 * scanned before its indexes, because the scan makes the keys the indexes are compared with. The
 * free-page map comes last, when the marks of all tables are in place. Damage that throws becomes
 * a line of the report and the check goes on with the next structure.
 */
#include "jet/integrity_check.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "jet/data_page.h"
#include "jet/index_reader.h"
#include "jet/jet_error.h"
#include "jet/jet_text.h"
#include "jet/long_value.h"
#include "jet/row_key.h"
#include "jet/table_scan.h"
#include "jet/usage_map.h"

namespace drelko::jet {
namespace {

// A problem list stays readable: after this many problems of one kind in one structure, only
// their number is reported.
constexpr std::size_t kMaxListed = 5;

// An index entry as the check compares it. The order is that of the index, key first and row
// second, so one comparison serves both the order checks and the sorted set differences.
struct KeyedRow {
  std::vector<std::uint8_t> key;
  RowLocation row;
  bool operator<(const KeyedRow& other) const {
    int order = CompareKeys(key, other.key);
    return order != 0 ? order < 0 : row < other.row;
  }
  bool operator==(const KeyedRow& other) const { return key == other.key && row == other.row; }
};

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 15]);
  }
  return text;
}

// Collects problems of one kind, listing the first few and counting the rest.
class ProblemList {
 public:
  // `out` must outlive the list, because the destructor still writes to it.
  ProblemList(std::vector<std::string>& out, std::string prefix, std::string kind = "problems")
      : out_(out), prefix_(std::move(prefix)), kind_(std::move(kind)) {}
  ~ProblemList() {
    // Seven problems give five lines and then "2 more problems like these". The line appears only
    // when the list goes out of scope, so the scope decides where it stands in the report.
    if (count_ > kMaxListed) {
      out_.push_back(prefix_ + std::to_string(count_ - kMaxListed) + " more " + kind_ +
                     " like these");
    }
  }
  void Add(const std::string& what) {
    // Counts before comparing, so problems that are not listed still enter the total.
    if (++count_ <= kMaxListed) out_.push_back(prefix_ + what);
  }

 private:
  std::vector<std::string>& out_;
  std::string prefix_;
  std::string kind_;
  std::size_t count_ = 0;
};

// The state of one check. The used-page marks and the long value rows gather over all tables, and
// Run moves the report out, so a Checker serves for one run.
class Checker {
 public:
  explicit Checker(Database& database) : db_(database), pager_(database.pager()) {}

  CheckReport Run() {
    ReadPageHeaders();
    // Page 0 and the page of the free-page map are marked by hand, as they belong to no table.
    MarkUsed(0);
    MarkUsed(kGlobalMapPage);
    for (const CatalogObject& object : db_.catalog().objects()) {
      if (!object.IsTable()) continue;
      // Counted before the check, so a table that cannot be read is still in the number.
      ++report_.tables;
      Guard("table '" + object.name + "': ", [&] { CheckTable(object); });
    }
    // Must follow the tables: it compares the map with the marks they leave. It marks the map's
    // own pages too, so the pages are counted after it.
    Guard("free-page map: ", [&] { CheckGlobalMap(); });
    report_.pages = static_cast<std::size_t>(std::count(used_.begin(), used_.end(), true));
    for (std::uint32_t page = 0; page < used_.size(); ++page) {
      // Pages are visited in rising order, so the last assignment is the highest page in use.
      if (used_[page]) report_.lastPageInUse = page;
    }
    return std::move(report_);
  }

 private:
  // Turns an exception from `body` into one problem. What the body reported before it threw stays
  // in the report, but the rest of that body is skipped, so the scope of a Guard sets how much one
  // damaged spot can hide.
  template <typename Body>
  void Guard(const std::string& prefix, Body&& body) {
    try {
      body();
    } catch (const std::exception& e) {
      report_.problems.push_back(prefix + e.what());
    }
  }

  // One pass over the file, so that CheckOwnedPages can look for a table's pages by their headers
  // without reading the file again for each table.
  void ReadPageHeaders() {
    std::uint32_t count = pager_.page_count();
    type_.assign(count, 0);
    owner_.assign(count, 0);
    used_.assign(count, false);
    for (std::uint32_t page = 0; page < count; ++page) {
      PageRef bytes = pager_.Page(page);
      type_[page] = (*bytes)[0];
      ByteView view(bytes->data(), bytes->size(), page);
      // Other page types keep owner 0, so an owner means something only together with the data
      // page type.
      if (type_[page] == static_cast<std::uint8_t>(PageType::kData)) {
        owner_[page] = view.U32(db_.format().dataOwnerOffset);
      }
    }
  }

  void MarkUsed(std::uint32_t page) {
    // Damaged structures can name pages past the end of the file; such numbers are passed over
    // instead of written outside the array.
    if (page < used_.size()) used_[page] = true;
  }

  // Marks both the page that holds the map's record and the pages the map spreads over, though not
  // the pages it lists. A null record gives an empty map and marks nothing.
  UsageMap ReadMap(RowLocation record) {
    if (record.IsNull()) return UsageMap();
    UsageMap map = UsageMap::DecodeFrom(pager_, record, db_.format());
    MarkUsed(record.page);
    for (std::uint32_t page : map.map_pages()) MarkUsed(page);
    return map;
  }

  // The maps are read before the rows, since ScanRows needs the owned pages and CheckValue the
  // long value maps.
  void CheckTable(const CatalogObject& object) {
    const TableDefinition& table = db_.Definition(object);
    for (std::uint32_t page : table.pages) MarkUsed(page);
    std::string name = "table '" + object.name + "': ";
    UsageMap owned = ReadMap(table.ownedPages);
    CheckOwnedPages(name, object, table, owned);
    UsageMap free = ReadMap(table.freePages);
    for (std::uint32_t page : free.pages()) {
      if (!owned.Contains(page)) {
        report_.problems.push_back(name + "its free-space map lists page " + std::to_string(page) +
                                   ", which the table does not own");
      }
    }
    // Column numbers repeat from table to table, so maps left from the last table would be taken
    // for this one's.
    longValueMaps_.clear();
    for (const LongValueMaps& maps : table.longValueMaps) {
      longValueMaps_[maps.columnNumber] = ReadMap(maps.ownedPages);
      // Called for its marks alone; the map itself is not compared with anything.
      ReadMap(maps.freePages);
    }
    // One list for each physical index, by position: ScanRows fills them with the keys the rows
    // should have, and CheckIndex compares them with the entries.
    std::vector<std::vector<KeyedRow>> expected(table.physicalIndexes.size());
    unknownKeys_.assign(table.physicalIndexes.size(), std::string());
    std::size_t rows = ScanRows(name, table, owned, expected);
    report_.rows += rows;
    // Access leaves the count of its own tables stale at times; a user table's must be right.
    if (rows != table.rowCount && !object.IsSystem()) {
      report_.problems.push_back(
          name + "holds " + std::to_string(rows) + " rows but its definition at page " +
          std::to_string(table.firstPage) + " counts " + std::to_string(table.rowCount));
    }
    for (std::size_t i = 0; i < table.physicalIndexes.size(); ++i) {
      ++report_.indexes;
      std::string indexName = name + "index " + IndexName(table, i) + ": ";
      // Guarded one by one, so an index that cannot be read does not keep the others from being
      // checked.
      Guard(indexName, [&] {
        CheckIndex(indexName, table, table.physicalIndexes[i], expected[i], unknownKeys_[i]);
      });
    }
  }

  // `physical` is a position in table.physicalIndexes, matched with the number the logical indexes
  // give.
  static std::string IndexName(const TableDefinition& table, std::size_t physical) {
    std::string names;
    for (const LogicalIndex& index : table.logicalIndexes) {
      if (index.physicalIndex == physical)
        names += (names.empty() ? "'" : ", '") + index.name + "'";
    }
    return names.empty() ? "#" + std::to_string(physical) : names;
  }

  // Compares in both directions: the pages the map lists must be the table's data pages, and the
  // data pages that name the table as owner must be in the map.
  void CheckOwnedPages(const std::string& name, const CatalogObject& object,
                       const TableDefinition& table, const UsageMap& owned) {
    ProblemList problems(report_.problems, name);
    // Access leaves a system table's page out of its map at times and reads on without the
    // page's rows; the writer never hands such a page out.
    ProblemList notes(report_.notes, name, "notes");
    // Only pages left out of the map are milder for a system table; a wrong page in its map stays
    // a problem.
    ProblemList& leftOut = object.IsSystem() ? notes : problems;
    if (owned.beyond_file() > 0) {
      problems.Add("its usage map lists " + std::to_string(owned.beyond_file()) +
                   " pages past the end of the file");
    }
    for (std::uint32_t page : owned.pages()) {
      MarkUsed(page);
      if (type_[page] != static_cast<std::uint8_t>(PageType::kData) ||
          owner_[page] != table.firstPage) {
        problems.Add("its usage map lists page " + std::to_string(page) +
                     ", which is not one of its data pages");
      }
    }
    for (std::uint32_t page = 0; page < owner_.size(); ++page) {
      if (type_[page] == static_cast<std::uint8_t>(PageType::kData) &&
          owner_[page] == table.firstPage && !owned.Contains(page)) {
        leftOut.Add("data page " + std::to_string(page) +
                    " names the table as its owner but its usage map leaves it out");
      }
    }
  }

  std::size_t ScanRows(const std::string& name, const TableDefinition& table, const UsageMap& owned,
                       std::vector<std::vector<KeyedRow>>& expected) {
    // From where a moved row lies to the pointer that leads there. The scan takes out those it
    // meets, so what remains are pointers that reach no moved row.
    std::map<RowLocation, RowLocation> homes;
    std::size_t rows = 0;
    ProblemList problems(report_.problems, name);
    // The counter and the map stand outside the guarded body, so after a throw the rows read so
    // far are still returned.
    Guard(name, [&] {
      homes = MovedRowHomes(pager_, table, owned.pages());
      for (TableScan scan(pager_, table); scan.Next(); ++rows) {
        RowLocation home = scan.location();
        if (scan.moved()) {
          auto found = homes.find(scan.location());
          if (found == homes.end()) {
            problems.Add("moved row at " + scan.location().ToString() + " has no pointer");
          } else {
            // Index entries name the place of the pointer, not where the row lies now: a row moved
            // from page 40, row 2 to page 57, row 0 is expected under page 40, row 2.
            home = found->second;
            homes.erase(found);
          }
        }
        CheckRow(problems, table, scan, home, expected);
      }
    });
    for (const auto& [target, home] : homes) {
      problems.Add("the row pointer at " + home.ToString() + " reaches " + target.ToString() +
                   ", which is not a moved row of the table");
    }
    return rows;
  }

  void CheckRow(ProblemList& problems, const TableDefinition& table, const TableScan& scan,
                RowLocation home, std::vector<std::vector<KeyedRow>>& expected) {
    const RowView& row = scan.row();
    // A row with an unreadable value gives no keys, so the entries an index holds for it are
    // reported as matching no row too.
    try {
      for (const ColumnDescription& column : table.columns) CheckValue(row, column);
    } catch (const JetError& e) {
      problems.Add("row at " + scan.location().ToString() + ": " + e.what());
      return;
    }
    for (std::size_t i = 0; i < table.physicalIndexes.size(); ++i) {
      const PhysicalIndex& index = table.physicalIndexes[i];
      // Such an index holds no entry for the row, so expecting one would report it as missing.
      if (index.IgnoresNulls() && RowKeyIsNull(table, index, row)) continue;
      try {
        expected[i].push_back({RowIndexKey(pager_, table, index, row), home});
      } catch (const UnknownKeyRule& e) {
        // A key without a rule is not damage. The first reason is kept, and CheckIndex then
        // reports the index as unverified instead of comparing its entries.
        if (unknownKeys_[i].empty()) unknownKeys_[i] = e.what();
      } catch (const JetError& e) {
        problems.Add("row at " + scan.location().ToString() + ": its key for index " +
                     IndexName(table, i) + " cannot be made: " + e.what());
      }
    }
  }

  // Reads the value as a reader would and drops the result; what counts is whether that throws.
  // CheckRow adds the row to the message.
  void CheckValue(const RowView& row, const ColumnDescription& column) {
    if (column.type == ColumnType::kBoolean || row.IsNull(column)) return;
    ByteView value = row.Value(column);
    if (column.type == ColumnType::kText) {
      DecodeText(value, db_.format());
    } else if (IsLongValueType(column.type)) {
      auto map = longValueMaps_.find(column.number);
      for (RowLocation at : LongValueRows(pager_, db_.format(), value)) {
        MarkUsed(at.page);
        // A column without a long value map in the definition is not tested for ownership.
        if (map != longValueMaps_.end() && !map->second.Contains(at.page)) {
          ThrowDamaged(at.page,
                       "column '" + column.name +
                           "' keeps a long value here, but its usage map leaves the page out");
        }
        // The set is never emptied between tables, so a row used by values of two different tables
        // is found as well.
        if (!longValueRows_.insert(at).second) {
          ThrowDamaged(at.page, "two long values share row " + std::to_string(at.row));
        }
      }
      // A memo is text, so it is put together and decoded; for other long values only the rows
      // they lie in are checked.
      if (column.type == ColumnType::kMemo) {
        std::string stored;
        AppendLongValue(pager_, db_.format(), value, stored);
        DecodeText(ByteView(reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size(),
                            value.page()),
                   db_.format());
      }
    }
  }

  // Reads the index twice, down from the root and along the entries in their stored order, and
  // compares the two before it compares the entries with the rows.
  void CheckIndex(const std::string& name, const TableDefinition& table, const PhysicalIndex& index,
                  std::vector<KeyedRow>& expected, const std::string& unknown) {
    MarkUsed(index.firstPage);
    UsageMap map = ReadMap(index.usageMap);
    IndexReader reader(pager_, table, index);
    std::set<std::uint32_t> pages;
    std::vector<std::uint32_t> leaves;
    {
      // The block ends the walk's problem lists here, so their closing counts stand before the
      // problems of the later checks.
      TreeWalk walk(report_.problems, name);
      // The root goes in first, so a node that names it as a child is caught as reaching a page
      // twice.
      walk.pages.insert(index.firstPage);
      WalkTree(walk, reader, reader.Load(index.firstPage), 1);
      pages = std::move(walk.pages);
      leaves = std::move(walk.leaves);
    }
    std::vector<std::uint32_t> chain;
    std::vector<KeyedRow> actual;
    reader.ForEach([&](const IndexEntry& entry, const IndexPage& page) {
      // Pages met only along the chain join those of the tree, so the usage map is checked against
      // both.
      pages.insert(page.number());
      // Records a page once for its run of entries. A page without entries never shows up here,
      // which is why the walk leaves empty leaves out of `leaves`.
      if (chain.empty() || chain.back() != page.number()) chain.push_back(page.number());
      actual.push_back({entry.key, entry.row});
    });
    CheckLeafChain(name, leaves, chain);
    CheckIndexPages(name, map, pages);
    // Must come before the sort below, which would hide entries that are out of order.
    CheckOrder(name, index, actual);
    // The structure has been checked by now; only the comparison with the rows is given up, as
    // `expected` lacks the keys without a rule.
    if (!unknown.empty()) {
      report_.unverified.push_back(name + "its keys cannot be verified: " + unknown);
      return;
    }
    // set_difference needs both lists sorted by the order it compares with. It also counts
    // repeats: an entry stored twice for one row leaves one over as extra.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    ProblemList problems(report_.problems, name);
    std::vector<KeyedRow> missing;
    std::set_difference(expected.begin(), expected.end(), actual.begin(), actual.end(),
                        std::back_inserter(missing));
    for (const KeyedRow& entry : missing) {
      problems.Add("the row at " + entry.row.ToString() + " has no entry under its key " +
                   Hex(entry.key));
    }
    std::vector<KeyedRow> extra;
    std::set_difference(actual.begin(), actual.end(), expected.begin(), expected.end(),
                        std::back_inserter(extra));
    // A row indexed under a wrong key shows up twice, as missing under the right key and as extra
    // under the wrong one.
    for (const KeyedRow& entry : extra) {
      problems.Add("the entry " + Hex(entry.key) + " for " + entry.row.ToString() +
                   " matches no row");
    }
  }

  void CheckOrder(const std::string& name, const PhysicalIndex& index,
                  const std::vector<KeyedRow>& entries) {
    ProblemList problems(report_.problems, name);
    for (std::size_t i = 1; i < entries.size(); ++i) {
      // The order is strict, so an exact repeat of key and row counts as out of order. One key for
      // rows 3 and 5 of a page passes here, and in a unique index falls to the next test.
      if (!(entries[i - 1] < entries[i])) {
        problems.Add("entry " + std::to_string(i) + " (" + Hex(entries[i].key) +
                     ") is out of key order");
      } else if (index.IsUnique() && entries[i - 1].key == entries[i].key &&
                 !IsNullKey(index, entries[i].key)) {
        problems.Add("the unique key " + Hex(entries[i].key) + " appears more than once");
      }
    }
  }

  // A key whose every column is null: each column is a lone flag byte (0x00 ascending, 0xFF
  // descending).
  static bool IsNullKey(const PhysicalIndex& index, const std::vector<std::uint8_t>& key) {
    // For one ascending and one descending column the null key is 00 FF. A key longer than one
    // byte per column holds a value somewhere.
    if (key.size() != index.columns.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
      if (key[i] != (index.columns[i].ascending ? 0x00 : 0xFF)) return false;
    }
    return true;
  }

  // The index's usage map lists exactly the pages of its tree and of its leaf chain.
  void CheckIndexPages(const std::string& name, const UsageMap& map,
                       const std::set<std::uint32_t>& pages) {
    ProblemList problems(report_.problems, name);
    for (std::uint32_t page : pages) {
      // Pages of the tree are in use even when the map leaves them out; those only the map names
      // are not marked here.
      MarkUsed(page);
      if (!map.Contains(page))
        problems.Add("its usage map leaves out its page " + std::to_string(page));
    }
    for (std::uint32_t page : map.pages()) {
      if (!pages.count(page))
        problems.Add("its usage map lists page " + std::to_string(page) +
                     ", which is not in its tree");
    }
  }

  // What a walk of an index tree found: every page it reached, the leaves that hold entries from
  // left to right, and what is wrong with them.
  struct TreeWalk {
    // Each list has its own limit of listed problems, so many of one kind do not crowd out the
    // others.
    TreeWalk(std::vector<std::string>& out, const std::string& name)
        : depths(out, name), entries(out, name), children(out, name) {}

    std::set<std::uint32_t> pages;
    std::vector<std::uint32_t> leaves;
    std::size_t leafDepth = 0;  // the first leaf's, the root at depth 1; 0 until one is met
    ProblemList depths;         // leaves away from the first one's depth, empty pages
    ProblemList entries;        // node entries out of order, or not the last of their child
    ProblemList children;       // children reached twice, or not index pages of the table
  };

  // Walks the tree below `page`, which lies at `depth`: every child an index page of the table,
  // reached once; each node's entries in key order, each the last entry of its child; every leaf
  // at the depth of the first one, as the B-tree's writers, Access's and ours, keep them. The
  // level byte is not looked at: Access counts levels there, other writers leave 0 on their
  // nodes, and readers go by the page type.
  void WalkTree(TreeWalk& walk, IndexReader& reader, const IndexPage& page, std::size_t depth) {
    const std::string here = "page " + std::to_string(page.number());
    if (page.is_leaf()) {
      // Children are visited from left to right, so the leftmost leaf sets the depth. If it lies
      // at depth 2, a later leaf at depth 3 is reported.
      if (walk.leafDepth == 0) walk.leafDepth = depth;
      if (depth != walk.leafDepth) {
        walk.depths.Add("its leaf " + here + " lies at depth " + std::to_string(depth) +
                        ", its first leaf at depth " + std::to_string(walk.leafDepth));
      }
      if (!page.entries().empty()) {
        walk.leaves.push_back(page.number());
      } else if (depth > 1) {
        // Only a root may be an empty leaf, as in an index without entries; further down, a page
        // that lost its last entry should be gone from the tree.
        walk.depths.Add("its leaf " + here + " is empty");
      }
      return;
    }
    // Bounds the recursion on a damaged file. A leaf has returned already, so this concerns nodes
    // alone.
    if (depth > kMaxIndexDepth) {
      walk.depths.Add("its tree is deeper than " + std::to_string(kMaxIndexDepth) + " pages at " +
                      here);
      return;
    }
    const std::vector<IndexEntry>& entries = page.entries();
    if (entries.empty()) walk.depths.Add("its node " + here + " has no entries");
    // The tail counts as one more child after the entries: three entries and a tail give slots 0
    // to 3, and slot 3 has no entry.
    const std::size_t children = entries.size() + (page.tail_page() != 0 ? 1 : 0);
    for (std::size_t slot = 0; slot < children; ++slot) {
      const IndexEntry* entry = slot < entries.size() ? &entries[slot] : nullptr;
      const std::uint32_t number = entry ? entry->child : page.tail_page();
      const std::string child = "page " + std::to_string(number);
      if (entry && slot > 0 &&
          !(KeyedRow{entries[slot - 1].key, entries[slot - 1].row} <
            KeyedRow{entry->key, entry->row})) {
        walk.entries.Add("the entries of its node " + here + " are out of key order at entry " +
                         std::to_string(slot) + " (" + Hex(entry->key) + ")");
      }
      // Entered before the page is loaded or walked, which also ends a loop of nodes that name
      // each other.
      if (!walk.pages.insert(number).second) {
        walk.children.Add(here + " names " + child + ", which its tree reaches twice");
        continue;
      }
      std::optional<IndexPage> below;
      // Caught here rather than by the Guard around the index, so one unreadable child does not
      // end the walk of its siblings.
      try {
        below = reader.Load(number);
      } catch (const JetError& e) {
        walk.children.Add(here + " names " + child +
                          ", which is not an index page of the table: " + e.what());
        continue;
      }
      // Compares with the child's own last entry, not the last one below it: they differ for a
      // node with a tail, whose last entry names the child before the tail. A tail child has no
      // entry to compare.
      if (entry && (below->entries().empty() || below->entries().back().key != entry->key ||
                    below->entries().back().row != entry->row)) {
        walk.entries.Add("the entry of " + here + " for " + child +
                         " is not the last entry of that page");
      }
      WalkTree(walk, reader, *below, depth + 1);
    }
  }

  // The leaf chain links the tree's leaves in the tree's order.
  void CheckLeafChain(const std::string& name, const std::vector<std::uint32_t>& leaves,
                      const std::vector<std::uint32_t>& chain) {
    // Reports the first difference alone, since one wrong link shifts what follows. With tree
    // leaves 12, 15, 19 and chain 12, 19 it says the chain reaches page 19 where the tree has page
    // 15 (leaf 1); a list that ends early shows as "no page".
    auto [inTree, inChain] =
        std::mismatch(leaves.begin(), leaves.end(), chain.begin(), chain.end());
    if (inTree == leaves.end() && inChain == chain.end()) return;
    const auto named = [](auto at, const std::vector<std::uint32_t>& pages) {
      return at == pages.end() ? std::string("no page") : "page " + std::to_string(*at);
    };
    report_.problems.push_back(name + "its leaf chain reaches " + named(inChain, chain) +
                               " where its tree has " + named(inTree, leaves) + " (leaf " +
                               std::to_string(inTree - leaves.begin()) + ")");
  }

  void CheckGlobalMap() {
    UsageMap free = UsageMap::DecodeFrom(pager_, {kGlobalMapPage, 0}, db_.format());
    // Marked before the comparison, so a page of the map that the map itself lists as free is
    // found.
    for (std::uint32_t page : free.map_pages()) MarkUsed(page);
    ProblemList problems(report_.problems, "free-page map: ");
    for (std::uint32_t page : free.pages()) {
      // Works one way only: a page that is neither marked in use nor listed as free is not
      // reported.
      if (used_[page]) problems.Add("page " + std::to_string(page) + " is in use but marked free");
    }
  }

  Database& db_;
  Pager& pager_;
  CheckReport report_;
  std::vector<std::uint8_t> type_;
  std::vector<std::uint32_t> owner_;
  std::vector<bool> used_;
  std::set<RowLocation> longValueRows_;
  std::map<std::uint16_t, UsageMap> longValueMaps_;  // of the table being checked, by column
  // Of the table being checked, by index: why a row's key has no rule here, or empty.
  std::vector<std::string> unknownKeys_;
};

}  // namespace

CheckReport CheckDatabase(Database& database) {
  // A new Checker for each call, so no marks or rows carry over from an earlier check.
  return Checker(database).Run();
}

}  // namespace drelko::jet
