// Test support for the Jet engine: the Access-made fixture databases and the reading of a
// whole database, as every Jet test needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/connection.h"
#include "jet/database.h"

namespace drelko::testing {

// The .mdb files of a folder of the shared fixtures ("access/japanese"), sorted (full paths).
std::vector<std::string> FixturesIn(const std::string& folder);
// The Access 2000 fixture databases, sorted by name (full paths).
std::vector<std::string> Access2000Fixtures();
std::string Access2000Fixture(const std::string& name);
// The databases made by Japanese editions of Access, sorted by name (full paths).
std::vector<std::string> JapaneseFixtures();
// The file name of a path, for test messages.
std::string BaseName(const std::string& path);

// Reads everything a user of the file can reach: every table's definition, rows and long
// values (exported as CSV into a scratch file), its schema text, and the integrity check.
// Returns the problems the check reports; a JetError of opening or reading propagates.
std::vector<std::string> ReadEverything(const std::string& path);
// ReadEverything's problems, a line each, or the text of the JetError that stopped it.
std::string ProblemsOrFailure(const std::string& path);

// A copy of the Access 2000 fixture `name` in `folder` that this program may write.
std::string WritableFixtureCopy(const std::string& folder, const std::string& name);
// The same for any fixture, named by its path under the shared fixtures folder
// ("other-writer/grown-map.mdb").
std::string WritableSharedFixtureCopy(const std::string& folder, const std::string& relative);
// The rows of `table` as the npm package mdb-reader reads them (tests/mdb_reader_rows.mjs),
// sorted; throws std::runtime_error when it fails.
std::vector<std::string> MdbReaderRows(const std::string& path, const std::string& table);
// A copy of the database at `path` in `folder`, under its own name, that this program may write.
std::string WritableCopy(const std::string& folder, const std::string& path);
// Relabels every text and memo column of `table` in the file at `path` to the sort order `lcid`
// (version 0; in a Jet 3 file the order alone), as a database made by another edition of Access
// would carry it.
void RelabelTextColumns(const std::string& path, const std::string& table, std::uint16_t lcid);
// The Access 97 fixture `name` (full path).
std::string Access97Fixture(const std::string& name);
// A copy in `folder` of the Access 97 fixture `name` relabelled as a Japanese Access 97 writes
// its databases: code page 932 and sort order `sortOrder` in page 0 and in every column of every
// table, system tables included (the fixtures' 1252 and 1033). The rest of the file stays as it
// is, so the text that was ASCII reads the same. Returns the copy's path ("<name>-932-<order>").
std::string JapaneseAccess97Copy(const std::string& folder, const std::string& name,
                                 std::uint16_t sortOrder);
// The fixture `name` that a program other than Access made (full path).
std::string OtherWriterFixture(const std::string& name);
// Opens `connection` on the Jet database at `path` through the Jet provider.
void OpenJet(db::Connection& connection, const std::string& path);
// Every row a query over the open `connection` returns.
std::vector<db::Values> QueryRows(db::Connection& connection, const std::string& sql);

}  // namespace drelko::testing
