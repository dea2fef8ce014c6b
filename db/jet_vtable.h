// The SQLite virtual-table module "jet": a table of a Jet database as a SQLite table, declared by
// the page of its definition (CREATE VIRTUAL TABLE name USING jet(page)). A scan reads the rows
// straight from the file, in the order of its pages, and decodes a column only when SQLite asks
// for it; every plan is a full scan, and one that reads no column (a count) leaves the rows
// undecoded. INSERT, DELETE and UPDATE go to the table's writer, which
// applies Jet's rules and keeps the indexes; a broken rule fails the statement as a constraint.
// A row's rowid is its home (the location its index entries name). The module does no
// transactions: the storage that registers it brackets every statement with the pager's.
#pragma once

#include <sqlite3.h>

namespace drelko::jet {
class Database;
class DatabaseWriter;
}  // namespace drelko::jet

namespace drelko::db {

inline constexpr char kJetModuleName[] = "jet";

// What the module's tables share: the database, and its writer (null when it is open for reading).
struct JetContext {
  jet::Database* database = nullptr;
  jet::DatabaseWriter* writer = nullptr;
};

// The module; its client data (sqlite3_create_module_v2's) is the JetContext.
extern const sqlite3_module kJetModule;

// The text of a change refused because the file is open for reading only.
inline constexpr char kJetReadOnly[] = "the database is read only: it is open for reading";

}  // namespace drelko::db
