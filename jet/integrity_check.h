// The integrity check of a Jet 4 database. It promises to look at every page the database uses
// and to report, never throw for, what contradicts the format:
//   every row of every table decodes, with its text and long values;
//   each table's usage map lists exactly the data pages that name the table as their owner;
//   every moved row has exactly one pointer, and every pointer reaches a moved row;
//   every index holds exactly the table's rows, in key order, each under the key that its
//   values encode to, with node entries that agree with the pages below them, every page of its
//   tree reached once, every leaf at one depth, and the leaf chain in the tree's order; an index
//   with a key this engine has no rule for is listed as unverified, not as wrong;
//   the database's map of free pages marks no page that is in use.
// What contradicts the format but Access itself leaves behind and reads past is a note, not a
// problem: a data page of a system table that its usage map leaves out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "jet/database.h"

namespace drelko::jet {

struct CheckReport {
  std::vector<std::string> problems;  // one line each, naming the table, index or page
  std::vector<std::string> notes;     // the same, for what Access tolerates
  // Indexes whose entries could not be compared with their rows' keys, and why; one line each.
  std::vector<std::string> unverified;
  std::size_t tables = 0;
  std::size_t rows = 0;
  std::size_t indexes = 0;
  std::size_t pages = 0;  // pages in use
  std::uint32_t lastPageInUse = 0;

  bool ok() const { return problems.empty(); }
};

CheckReport CheckDatabase(Database& database);

}  // namespace drelko::jet
