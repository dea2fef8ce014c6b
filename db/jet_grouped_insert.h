// An INSERT of groups (JetStatement::Shape::kGroupedInsert) run over a Jet database without
// SQLite: the distinct rows of one table's text columns (or of LEFT of them), read straight from
// its pages, go to the target table's writer in the order of the ORDER BY. The promise is SQLite's
// outcome over the virtual tables, to the byte: the same rows (text compared as its UTF-8, nulls
// equal to each other and first in the order), given to the writer in the same order as the same
// values, so that the file and any failure come out the same. Where that outcome is not certain,
// it gives way, and the caller runs the statement in SQLite: a name SQLite might read otherwise,
// a column that is not text, two rows alike in the ORDER BY (SQLite's order among them is its
// own), a row that cannot be read (SQLite reports it in its words), groups too many to hold in
// memory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/jet_sql.h"

namespace drelko::jet {
class Database;
class DatabaseWriter;
}  // namespace drelko::jet

namespace drelko::db {

// A grouped insert with the tables and columns it names found.
struct GroupedInsert {
  // A selected term: the source column (its position in the definition) and n of LEFT(column, n),
  // or -1.
  struct Term {
    std::size_t column = 0;
    std::int64_t left = -1;
    bool operator==(const Term&) const = default;
  };

  std::uint32_t sourcePage = 0;
  std::uint32_t targetPage = 0;
  std::string targetName;
  std::size_t targetColumns = 0;
  std::vector<Term> selected;
  std::vector<std::size_t> targetOf;  // for each selected term, the target column it fills
  std::vector<std::size_t> ordered;   // for each ORDER BY term, the selected term it is
};

// What `statement` names, as SQLite finds it among the virtual tables (names compared with
// ASCII letters in any case); nothing when it names anything SQLite might take another way.
std::optional<GroupedInsert> FindGroupedInsert(jet::Database& database,
                                               const JetStatement& statement);

// What the groups of one insert may take in memory; where they take more, SQLite, whose sorting
// spills to a file, runs the statement.
inline constexpr std::size_t kGroupMemoryBound = 16u << 20;

// Runs `insert` inside the caller's statement: false, with nothing written, where it gives way.
// A row the writer refuses throws DatabaseError with the writer's words.
bool RunGroupedInsert(jet::Database& database, jet::DatabaseWriter& writer,
                      const GroupedInsert& insert, std::size_t memoryBound = kGroupMemoryBound);

}  // namespace drelko::db
