// The upkeep of a table's indexes as its rows change: for a row added or removed, its entry in
// every physical index of the table, each kept as an IndexTree. Promises:
//   - a row whose key would repeat one in a unique index (a primary key among them), or whose
//     key would put a null into a primary key or a required index, is refused by CheckInsert
//     before anything is written, with the table, the columns and the index named. Keys made
//     only of nulls repeat freely, as Access allows them in a unique index; an index that
//     ignores nulls holds no entry for them;
//   - text keys in an order without rules here are learned from the entries the index holds
//     (learned_text_keys.h), when the table is first changed; a table one of whose indexes cannot
//     be learned, or a row whose text holds a character no entry showed, is refused before
//     anything is written, naming the table, the index, the order and the way out, so that no
//     guessed key is ever written;
//   - a row with a value whose key has no rule here in an order with rules (a kanji beyond code
//     page 932 in the Japanese order, say) is refused before anything is written, naming the
//     table, the index and the character;
//   - after every call that returns, each index of the table holds exactly one entry for each
//     row, under the key RowIndexKey gives it, and the table definition counts, for each index,
//     the distinct keys it has been given, as Access counts them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jet/database.h"
#include "jet/index_page_store.h"
#include "jet/index_tree.h"
#include "jet/learned_text_keys.h"
#include "jet/table_writer.h"

namespace drelko::jet {

class IndexWriter : public IndexMaintenance {
 public:
  // Keeps the indexes of `database`, whose pages come from and go back to `allocator`.
  IndexWriter(Database& database, PageAllocator& allocator);
  // Keeps them on the pages of `store`.
  IndexWriter(Database& database, IndexPageStore& store);

  void CheckInsert(TableDefinition& table, const RowView& row) override;
  void Insert(TableDefinition& table, RowLocation home, const RowView& row) override;
  void Remove(TableDefinition& table, RowLocation home, const RowView& row) override;
  void Clear(TableDefinition& table) override;

 private:
  // An index's key for a row, or nothing when the index leaves the row out.
  struct RowKey {
    bool indexed = false;
    bool null = false;  // every column of the key is null
    std::vector<std::uint8_t> key;
  };

  // The keys CheckInsert made for a row; Insert takes them when it is given the same row.
  struct CheckedRow {
    std::uint32_t table = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<RowKey> keys;  // one for each physical index
  };

  // What the entries of an index in an order without rules taught, or why they taught nothing.
  struct LearnedKeys {
    std::optional<LearnedIndexKeys> keys;
    std::vector<const LearnedTextKeys*> pointers;
    std::string why;
  };

  // What keeping one physical index of a table takes, found when the table is first changed.
  struct KeptIndex {
    std::uint32_t root = 0;
    IndexTree* tree = nullptr;
    const LearnedKeys* learned = nullptr;  // null for an index whose keys follow known rules
    bool primary = false;                  // it backs the primary key
    bool noNulls = false;                  // the primary key's, or a required index
  };
  struct KeptTable {
    std::uint32_t table = 0;  // the definition's first page
    std::vector<KeptIndex> indexes;
  };

  // The indexes of `table` as kept here, found once.
  KeptTable& Kept(const TableDefinition& table);
  void RequireWritable(const TableDefinition& table, const KeptTable& kept) const;
  // The keys of `row` in every physical index of the table, into `keys`, whose memory is reused.
  void KeysOf(const TableDefinition& table, const KeptTable& kept, const RowView& row,
              std::vector<RowKey>& keys);
  IndexTree& Tree(const TableDefinition& table, const PhysicalIndex& index);
  // Null for an index whose keys follow known rules; else what its entries taught, learned once.
  const LearnedKeys* Learned(const TableDefinition& table, const PhysicalIndex& index);
  std::string Refusal(const TableDefinition& table, const PhysicalIndex& index,
                      const std::string& why) const;
  void CountNewKeys(TableDefinition& table, const std::vector<std::size_t>& indexes);
  void RequireNoNulls(const TableDefinition& table, const PhysicalIndex& index, bool primary,
                      const RowView& row) const;
  std::string TableName(const TableDefinition& table) const;
  std::string IndexNames(const TableDefinition& table, const PhysicalIndex& index) const;
  std::string ColumnNames(const TableDefinition& table, const PhysicalIndex& index) const;

  Database& database_;
  std::unique_ptr<IndexPageStore> ownStore_;
  IndexPageStore& store_;
  // By the table's definition page and the index's root page.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<IndexTree>> trees_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, LearnedKeys> learned_;
  std::map<std::uint32_t, KeptTable> kept_;  // by the table's definition page
  KeptTable* lastKept_ = nullptr;
  CheckedRow checked_;
  std::vector<std::size_t> newKeys_;  // Insert's, kept for its memory
  std::vector<RowKey> removedKeys_;   // Remove's, kept for its memory
};

}  // namespace drelko::jet
