#include "db/jet_grouped_insert.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "db/value.h"
#include "jet/database.h"
#include "jet/database_writer.h"
#include "jet/jet_text.h"
#include "jet/table_scan.h"

namespace drelko::db {
namespace {

// SQLite's comparison of names: ASCII letters in any case, every other byte as it is.
bool SameName(const std::string& a, const std::string& b) {
  return sqlite3_stricmp(a.c_str(), b.c_str()) == 0;
}

// The table SQLite finds by `name`, when exactly one matches.
const jet::CatalogObject* FindTable(const jet::Database& database, const std::string& name) {
  const jet::CatalogObject* found = nullptr;
  for (const jet::CatalogObject* table : database.catalog().Tables(true)) {
    if (!SameName(table->name, name)) continue;
    if (found) return nullptr;
    found = table;
  }
  return found;
}

// The column SQLite takes for `name`: the first that matches.
std::optional<std::size_t> FindColumn(const jet::TableDefinition& table, const std::string& name) {
  for (std::size_t i = 0; i < table.columns.size(); ++i) {
    if (SameName(table.columns[i].name, name)) return i;
  }
  return std::nullopt;
}

// A TEXT or MEMO column is declared TEXT to SQLite, whose affinity leaves a text value as it is,
// so the writer gets the same value from either path.
bool TakesTextAsItIs(jet::ColumnType type) {
  return type == jet::ColumnType::kText || type == jet::ColumnType::kMemo;
}

// A term over a TEXT column of the source, named alone or by the alias, or by the table's own name
// where the query gives no alias.
std::optional<GroupedInsert::Term> FindTerm(const jet::TableDefinition& source,
                                            const std::string& sourceName,
                                            const GroupedSelect& select, const ColumnTerm& term) {
  if (!term.table.empty() &&
      !SameName(term.table, select.alias.empty() ? sourceName : select.alias))
    return std::nullopt;
  std::optional<std::size_t> column = FindColumn(source, term.column);
  if (!column || source.columns[*column].type != jet::ColumnType::kText) return std::nullopt;
  return GroupedInsert::Term{*column, term.left};
}

std::optional<GroupedInsert> FindInTables(jet::Database& database, const JetStatement& statement) {
  const GroupedSelect& select = statement.select;
  const jet::CatalogObject* source = FindTable(database, select.source);
  const jet::CatalogObject* target = FindTable(database, statement.target);
  if (!source || !target || source == target ||
      statement.columns.size() != select.selected.size()) {
    return std::nullopt;
  }
  const jet::TableDefinition& from = database.Definition(*source);
  const jet::TableDefinition& into = database.Definition(*target);
  GroupedInsert insert;
  insert.sourcePage = source->DefinitionPage();
  insert.targetPage = target->DefinitionPage();
  insert.targetName = target->name;
  insert.targetColumns = into.columns.size();
  for (const ColumnTerm& term : select.selected) {
    std::optional<GroupedInsert::Term> found = FindTerm(from, source->name, select, term);
    if (!found) return std::nullopt;
    insert.selected.push_back(*found);
  }
  for (const std::string& name : statement.columns) {
    std::optional<std::size_t> column = FindColumn(into, name);
    if (!column || !TakesTextAsItIs(into.columns[*column].type) ||
        std::count(insert.targetOf.begin(), insert.targetOf.end(), *column)) {
      return std::nullopt;
    }
    insert.targetOf.push_back(*column);
  }
  for (const ColumnTerm& term : select.ordered) {
    std::optional<GroupedInsert::Term> found = FindTerm(from, source->name, select, term);
    if (!found) return std::nullopt;
    auto at = std::find(insert.selected.begin(), insert.selected.end(), *found);
    if (at == insert.selected.end()) return std::nullopt;
    insert.ordered.push_back(static_cast<std::size_t>(at - insert.selected.begin()));
  }
  return insert;
}

// A row to insert: each selected term's value, null or UTF-8 text.
using Group = std::vector<std::optional<std::string>>;

// The order of the groups: by the ORDER BY terms, as SQLite compares them (null first, text by
// its bytes, a shorter text before the longer one it begins), then by all their terms, so that
// alike groups are one.
struct GroupOrder {
  const std::vector<std::size_t>* ordered;

  bool operator()(const Group& a, const Group& b) const {
    for (std::size_t term : *ordered) {
      if (a[term] != b[term]) return a[term] < b[term];
    }
    return a < b;
  }
  bool SameOrderKey(const Group& a, const Group& b) const {
    return std::all_of(ordered->begin(), ordered->end(),
                       [&](std::size_t term) { return a[term] == b[term]; });
  }
};

// A source column of the scan: its value in the row read last, stored and as UTF-8.
struct SourceColumn {
  const jet::ColumnDescription* column = nullptr;
  bool null = true;
  std::vector<std::uint8_t> stored;
  std::string utf8;

  // Takes the column's value in `row`; true when it is not the one of the row before, and then
  // decodes it. Neighbouring rows mostly hold the same texts, which are decoded once.
  bool Take(const jet::RowView& row) {
    if (row.IsNull(*column)) {
      const bool changed = !null;
      null = true;
      return changed;
    }
    const jet::ByteView bytes = row.Value(*column);
    if (!null && bytes.size() == stored.size() &&
        std::memcmp(bytes.data(), stored.data(), stored.size()) == 0) {
      return false;
    }
    null = false;
    stored.assign(bytes.data(), bytes.data() + bytes.size());
    utf8.clear();
    jet::AppendText(bytes, row.format(), utf8);
    return true;
  }
};

// Reads the source's rows into their distinct groups, in the order of the insert.
class GroupReader {
 public:
  GroupReader(const jet::TableDefinition& table, const GroupedInsert& insert)
      : insert_(insert), groups_(GroupOrder{&insert.ordered}) {
    for (const GroupedInsert::Term& term : insert.selected) {
      const jet::ColumnDescription* column = &table.columns[term.column];
      auto same = [&](const SourceColumn& source) { return source.column == column; };
      auto found = std::find_if(sources_.begin(), sources_.end(), same);
      sourceOf_.push_back(static_cast<std::size_t>(found - sources_.begin()));
      if (found == sources_.end()) sources_.emplace_back().column = column;
    }
  }

  // Adds the group of `row`; `first`: the scan's first row, which has no row before it. False
  // once the groups hold more than `memoryBound` bytes.
  bool Add(const jet::RowView& row, bool first, std::size_t memoryBound) {
    bool changed = first;
    for (SourceColumn& source : sources_) changed = source.Take(row) || changed;
    if (!changed) return true;
    auto [group, added] = groups_.insert(GroupOfRow());
    if (added) memory_ += MemoryOf(*group);
    return memory_ <= memoryBound;
  }

  // The groups in order; nothing when two of them are alike in the ORDER BY.
  std::optional<std::vector<Group>> Ordered() {
    std::vector<Group> rows;
    rows.reserve(groups_.size());
    while (!groups_.empty()) rows.push_back(std::move(groups_.extract(groups_.begin()).value()));
    const GroupOrder order = groups_.key_comp();
    auto tie = [&](const Group& a, const Group& b) { return order.SameOrderKey(a, b); };
    if (std::adjacent_find(rows.begin(), rows.end(), tie) != rows.end()) return std::nullopt;
    return rows;
  }

 private:
  Group GroupOfRow() const {
    Group group;
    group.reserve(insert_.selected.size());
    for (std::size_t i = 0; i < insert_.selected.size(); ++i) {
      const SourceColumn& source = sources_[sourceOf_[i]];
      const std::int64_t left = insert_.selected[i].left;
      if (source.null) {
        group.emplace_back();
      } else if (left < 0) {
        group.emplace_back(source.utf8);
      } else {
        group.emplace_back(LeftCharacters(source.utf8, left));
      }
    }
    return group;
  }

  // About what a group takes: its node of the set, its values, their texts.
  static std::size_t MemoryOf(const Group& group) {
    std::size_t bytes = 64 + group.size() * sizeof(Group::value_type);
    for (const std::optional<std::string>& value : group) bytes += value ? value->size() : 0;
    return bytes;
  }

  const GroupedInsert& insert_;
  std::vector<SourceColumn> sources_;
  std::vector<std::size_t> sourceOf_;  // for each selected term, its entry of sources_
  std::set<Group, GroupOrder> groups_;
  std::size_t memory_ = 0;
};

// The groups to insert, in order; nothing where the outcome would not be certain.
std::optional<std::vector<Group>> ReadGroups(jet::Database& database, const GroupedInsert& insert,
                                             std::size_t memoryBound) {
  try {
    const jet::TableDefinition& table = database.Definition(insert.sourcePage);
    GroupReader reader(table, insert);
    bool first = true;
    for (jet::TableScan scan(database.pager(), table); scan.Next(); first = false) {
      if (!reader.Add(scan.row(), first, memoryBound)) return std::nullopt;
    }
    return reader.Ordered();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<GroupedInsert> FindGroupedInsert(jet::Database& database,
                                               const JetStatement& statement) {
  try {
    return FindInTables(database, statement);
  } catch (const jet::JetError&) {
    return std::nullopt;
  }
}

bool RunGroupedInsert(jet::Database& database, jet::DatabaseWriter& writer,
                      const GroupedInsert& insert, std::size_t memoryBound) {
  const std::optional<std::vector<Group>> groups = ReadGroups(database, insert, memoryBound);
  if (!groups) return false;
  std::vector<jet::FieldValue> fields;
  for (const Group& group : *groups) {
    fields.assign(insert.targetColumns, std::monostate{});
    for (std::size_t i = 0; i < group.size(); ++i) {
      if (group[i]) fields[insert.targetOf[i]] = jet::TextInput{*group[i]};
    }
    // As the virtual table's update reports a refused row.
    try {
      writer.Table(insert.targetPage, insert.targetName).Insert(fields);
    } catch (const std::exception& e) {
      throw DatabaseError(e.what());
    }
  }
  return true;
}

}  // namespace drelko::db
