// A new, empty Access 2000 database, made by this engine with what Access's own empty database
// holds (new_database_content.h): its database definition page, its map of free pages, and its
// system tables, each at the definition page its catalog id names, with their rows and
// indexes. Readers take it for one that Access made.
#pragma once

#include <string>

namespace drelko::jet {

// Creates the database at `path`. Throws JetError when the file exists or cannot be written; a
// failure leaves no file behind.
void CreateEmptyDatabase(const std::string& path);

}  // namespace drelko::jet
