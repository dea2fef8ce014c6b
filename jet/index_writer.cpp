/*
 * Turns a row added to or removed from a table into entries added to or removed from the trees of
 * its physical indexes. Each public call first obtains the table's kept record, which pairs each
 * physical index with its tree and, where needed, with the keys learned from its entries. Keys for
 * a row are all made before the first tree is touched, so a row whose key cannot be made leaves
 * the indexes as they were. CheckInsert leaves its keys in checked_, and an Insert of the same
 * bytes into the same table takes them once instead of making them again.
 */
#include "jet/index_writer.h"

#include <algorithm>

#include "jet/index_key.h"
#include "jet/jet_error.h"
#include "jet/learned_text_keys.h"
#include "jet/row_key.h"

namespace drelko::jet {
namespace {

// A text column keeps its sort order's locale in one field and the version of its table in the
// high byte of the next.
SortOrder ColumnSortOrder(const ColumnDescription& column) {
  // A sortVersion of 0x0100 gives version 1; the low byte is dropped.
  return SortOrder{column.sortOrder, static_cast<std::uint8_t>(column.sortVersion >> 8)};
}

// Several logical indexes may share one physical index, so one primary key among them is enough.
bool BacksPrimaryKey(const TableDefinition& table, const PhysicalIndex& index) {
  for (const LogicalIndex& logical : table.logicalIndexes) {
    if (logical.physicalIndex == index.number && logical.IsPrimaryKey()) return true;
  }
  return false;
}

}  // namespace

// The initialisation follows the order of the members in the class: ownStore_ must stay declared
// before store_, which binds to what it points to.
IndexWriter::IndexWriter(Database& database, PageAllocator& allocator)
    : database_(database),
      ownStore_(std::make_unique<PagerIndexPages>(database.pager(), allocator)),
      store_(*ownStore_) {}

// ownStore_ stays empty here, so the caller's store has to outlive this writer and the trees built
// on it.
IndexWriter::IndexWriter(Database& database, IndexPageStore& store)
    : database_(database), store_(store) {}

void IndexWriter::CheckInsert(TableDefinition& table, const RowView& row) {
  const KeptTable& kept = Kept(table);
  RequireWritable(table, kept);
  // The keys are overwritten in place, so a throw further down would otherwise leave the previous
  // row's bytes paired with this row's keys.
  checked_.table = 0;  // until this row's keys are made and found free
  std::vector<RowKey>& keys = checked_.keys;
  KeysOf(table, kept, row, keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const PhysicalIndex& index = table.physicalIndexes[i];
    const KeptIndex& keptIndex = kept.indexes[i];
    if (keptIndex.noNulls) RequireNoNulls(table, index, keptIndex.primary, row);
    // Only a key whose columns are all null skips the search; a partly null key must still be
    // unique.
    if (!index.IsUnique() || !keys[i].indexed || keys[i].null) continue;
    if (keptIndex.tree->HasKey(keys[i].key)) {
      throw JetError("UNIQUE constraint failed: " + ColumnNames(table, index) + " (index " +
                     IndexNames(table, index) + " of table " + TableName(table) +
                     " already holds this key)");
    }
  }
  // Reached only when no index refused the row. There is one slot, so checking another row
  // replaces these keys.
  checked_.table = table.firstPage;
  checked_.bytes.assign(row.bytes().data(), row.bytes().data() + row.bytes().size());
}

void IndexWriter::Insert(TableDefinition& table, RowLocation home, const RowView& row) {
  const KeptTable& kept = Kept(table);
  RequireWritable(table, kept);
  const ByteView& bytes = row.bytes();
  // The four-iterator form of std::equal also compares lengths, so a row that merely begins with
  // the checked bytes does not match.
  const bool checked =
      checked_.table == table.firstPage && std::equal(checked_.bytes.begin(), checked_.bytes.end(),
                                                      bytes.data(), bytes.data() + bytes.size());
  // May throw for a key that cannot be made, which is why it comes before the first change to a
  // tree.
  if (!checked) KeysOf(table, kept, row, checked_.keys);
  const std::vector<RowKey>& keys = checked_.keys;
  // The check holds for one insertion only: once this row is in the trees, the same bytes would
  // find their own key there. The keys themselves stay, as the loop below still reads them.
  checked_.table = 0;
  checked_.bytes.clear();
  newKeys_.clear();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!keys[i].indexed) continue;
    if (kept.indexes[i].tree->Insert(keys[i].key, home, checked)) newKeys_.push_back(i);
  }
  CountNewKeys(table, newKeys_);
}

// The entries are found by keys made afresh from the row, so it must hold the values it was
// indexed under. The keys go into their own buffer, which lets a Remove fall between CheckInsert
// and Insert without spoiling the checked keys.
void IndexWriter::Remove(TableDefinition& table, RowLocation home, const RowView& row) {
  const KeptTable& kept = Kept(table);
  RequireWritable(table, kept);
  KeysOf(table, kept, row, removedKeys_);
  for (std::size_t i = 0; i < removedKeys_.size(); ++i) {
    if (removedKeys_[i].indexed) kept.indexes[i].tree->Remove(removedKeys_[i].key, home);
  }
}

// RequireWritable is not called, so a table whose keys could not be learned can still be emptied.
void IndexWriter::Clear(TableDefinition& table) {
  // Emptying needs no key; what the entries teach is learned before they go, for the rows that
  // the same transaction adds afterwards.
  for (const KeptIndex& index : Kept(table).indexes) index.tree->Clear();
}

void IndexWriter::RequireWritable(const TableDefinition& table, const KeptTable& kept) const {
  for (std::size_t i = 0; i < kept.indexes.size(); ++i) {
    const LearnedKeys* learned = kept.indexes[i].learned;
    // An index passes if its keys follow known rules or were learned; a single one that fails bars
    // the whole table.
    if (!learned || learned->keys) continue;
    throw JetError(Refusal(table, table.physicalIndexes[i], learned->why));
  }
}

// A table's indexes do not change while it is kept: the trees and what the entries taught are
// found by the definition page and each index's root, as the first change of the table left
// them.
IndexWriter::KeptTable& IndexWriter::Kept(const TableDefinition& table) {
  auto same = [&table](const KeptTable& kept) {
    if (kept.table != table.firstPage || kept.indexes.size() != table.physicalIndexes.size()) {
      return false;
    }
    for (std::size_t i = 0; i < kept.indexes.size(); ++i) {
      if (kept.indexes[i].root != table.physicalIndexes[i].firstPage) return false;
    }
    return true;
  };
  // Repeated changes to one table skip the map lookup. The pointer stays good because std::map
  // does not move its elements when others are added.
  if (lastKept_ && same(*lastKept_)) return *lastKept_;
  KeptTable& kept = kept_[table.firstPage];
  // True for an entry just created by the lookup above, and for a table whose index count or root
  // pages differ from those recorded.
  if (!same(kept)) {
    kept.table = table.firstPage;
    kept.indexes.clear();
    for (const PhysicalIndex& index : table.physicalIndexes) {
      KeptIndex& keptIndex = kept.indexes.emplace_back();
      keptIndex.root = index.firstPage;
      keptIndex.tree = &Tree(table, index);
      keptIndex.learned = Learned(table, index);
      keptIndex.primary = BacksPrimaryKey(table, index);
      keptIndex.noNulls = keptIndex.primary || (index.flags & PhysicalIndex::kRequired);
    }
  }
  lastKept_ = &kept;
  return kept;
}

// Access counts a key when it first enters the index and never takes one back: after deletions
// the catalogs of the fixtures count more keys than they hold (MSysObjects of indexTest: 35 for
// 31). The count reaches the definition page with the table's row count.
void IndexWriter::CountNewKeys(TableDefinition& table, const std::vector<std::size_t>& indexes) {
  for (std::size_t index : indexes) ++table.physicalIndexes[index].distinctKeyStatistic;
}

// keys[i] belongs to physicalIndexes[i], and callers rely on that shared position. A throw can
// leave the vector partly filled, so its contents count only after a normal return.
void IndexWriter::KeysOf(const TableDefinition& table, const KeptTable& kept, const RowView& row,
                         std::vector<RowKey>& keys) {
  keys.resize(table.physicalIndexes.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const PhysicalIndex& index = table.physicalIndexes[i];
    RowKey& key = keys[i];
    key.null = RowKeyIsNull(table, index, row);
    // Only an all-null key in an index that ignores nulls is left out; the same key in another
    // index is made and stored.
    key.indexed = !(index.IgnoresNulls() && key.null);
    key.key.clear();
    if (!key.indexed) continue;
    const LearnedKeys* learned = kept.indexes[i].learned;
    if (!learned) {
      try {
        RowIndexKeyInto(database_.pager(), table, index, row, key.key);
      } catch (const UnknownKeyRule& error) {
        // Thrown again as the same type, so that a caller can still tell an unknown key from other
        // failures. Other errors pass through unchanged.
        throw UnknownKeyRule("table " + TableName(table) + " cannot be changed: its index " +
                             IndexNames(table, index) + " needs a key without a rule here. " +
                             error.what() + " Nothing was changed.");
      }
      continue;
    }
    try {
      RowIndexKeyInto(database_.pager(), table, index, row, key.key, learned->pointers);
    } catch (const JetError& error) {
      // Here any JetError, an UnknownKeyRule included, becomes a plain JetError with the full
      // refusal text.
      throw JetError(Refusal(table, index, error.what()));
    }
  }
}

const IndexWriter::LearnedKeys* IndexWriter::Learned(const TableDefinition& table,
                                                     const PhysicalIndex& index) {
  if (!NeedsLearnedKeys(table, index)) return nullptr;
  // A failed attempt is remembered as well: the entry stays with its reason and without keys, and
  // later calls do not read the index again.
  auto [at, added] = learned_.try_emplace({table.firstPage, index.firstPage});
  LearnedKeys& learned = at->second;
  if (added) {
    try {
      learned.keys = LearnIndexKeys(database_.pager(), table, index, learned.why);
    } catch (const JetError& error) {
      learned.why = error.what();
    }
    // Asked for only once the keys lie in their final place in the map, so the raw pointers can be
    // kept beside them.
    if (learned.keys) learned.pointers = learned.keys->Pointers();
  }
  return &learned;
}

std::string IndexWriter::Refusal(const TableDefinition& table, const PhysicalIndex& index,
                                 const std::string& why) const {
  std::string orders;
  for (const IndexColumn& part : index.columns) {
    const ColumnDescription* column = table.ColumnByNumber(part.columnNumber);
    // Only the first column that needs learned keys is named, even when the index has more.
    if (!column || !NeedsLearnedKeys(*column)) continue;
    const SortOrder order = ColumnSortOrder(*column);
    orders = "column " + column->name + " in sort order " + std::to_string(order.lcid) + " (" +
             SortOrderName(order.lcid) + ", version " + std::to_string(order.version) + ")";
    break;
  }
  return "table " + TableName(table) + " cannot be changed: its index " + IndexNames(table, index) +
         " keeps " + orders +
         ", whose keys this program has no rules for; it takes them from the entries the index "
         "holds only where those show every key exactly, and here " +
         why + ". Nothing was changed; convert into a new database instead (drelko-convert --new).";
}

IndexTree& IndexWriter::Tree(const TableDefinition& table, const PhysicalIndex& index) {
  // A new map entry holds a null pointer, which marks a tree still to be built. Kept records point
  // to the trees owned here.
  auto& tree = trees_[{table.firstPage, index.firstPage}];
  if (!tree) tree = std::make_unique<IndexTree>(store_, table.firstPage, index);
  return *tree;
}

void IndexWriter::RequireNoNulls(const TableDefinition& table, const PhysicalIndex& index,
                                 bool primary, const RowView& row) const {
  for (const IndexColumn& part : index.columns) {
    const ColumnDescription* column = table.ColumnByNumber(part.columnNumber);
    // One null column is enough to refuse the row, unlike RowKey's null, which needs them all.
    // Booleans are passed over because Jet stores their value in the row's null bits, where a set
    // or clear bit means true or false.
    if (column && column->type != ColumnType::kBoolean && row.IsNull(*column)) {
      throw JetError("NOT NULL constraint failed: " + TableName(table) + "." + column->name +
                     " is part of " + (primary ? "the primary key " : "the required index ") +
                     IndexNames(table, index) + ", which cannot hold a null");
    }
  }
}

// Searches the whole catalog, which is acceptable because names are needed only for error
// messages. Without a match the text reads like "table at page 57".
std::string IndexWriter::TableName(const TableDefinition& table) const {
  for (const CatalogObject& object : database_.catalog().objects()) {
    if (object.IsTable() && object.DefinitionPage() == table.firstPage) return object.name;
  }
  return "at page " + std::to_string(table.firstPage);
}

std::string IndexWriter::IndexNames(const TableDefinition& table,
                                    const PhysicalIndex& index) const {
  std::string names;
  for (const LogicalIndex& logical : table.logicalIndexes) {
    if (logical.physicalIndex == index.number) {
      names += (names.empty() ? "'" : ", '") + logical.name + "'";
    }
  }
  // Two logical indexes A and B on one physical index give 'A', 'B'; with none, physical index 3
  // gives #3.
  return names.empty() ? "#" + std::to_string(index.number) : names;
}

std::string IndexWriter::ColumnNames(const TableDefinition& table,
                                     const PhysicalIndex& index) const {
  std::string names;
  for (const IndexColumn& part : index.columns) {
    const ColumnDescription* column = table.ColumnByNumber(part.columnNumber);
    if (!names.empty()) names += ", ";
    // Columns Id and Line of a table Orders give "Orders.Id, Orders.Line"; a column number the
    // table does not know shows as "?" so that the message can still be made.
    names += TableName(table) + "." + (column ? column->name : "?");
  }
  return names;
}

}  // namespace drelko::jet
