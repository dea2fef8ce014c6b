// A new database built aside: it takes its name only through Publish(), never over a file that
// took the name meanwhile, and leaves nothing behind otherwise.
#include "cli/staged_database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "db/storage.h"
#include "tests/test_support.h"

namespace drelko::cli {
namespace {

using testing::Listing;
using testing::TempDir;

TEST(StagedDatabase, TakesItsNameOnlyWhenPublished) {
  for (const char* name : {"x.mdb", "x.sqlite"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string path = dir.File(name);
    {
      StagedDatabase staged(path);
      // The single entry is the file being built: the final name is still free, and the building
      // path lies directly in the same folder.
      EXPECT_EQ(Listing(dir.path()).size(), 1u);
      EXPECT_FALSE(std::filesystem::exists(path));
      EXPECT_EQ(std::filesystem::path(staged.building()).parent_path(), dir.path());
      db::OpenStorage(staged.building(), db::Access::ReadOnly)->Catalog();
      staged.Publish();
    }
    // Checked once `staged` is gone, so its destructor must neither delete the published file nor
    // leave the building name behind.
    EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{name});
    EXPECT_NO_THROW(db::OpenStorage(path, db::Access::ReadOnly)->Catalog());
  }
}

TEST(StagedDatabase, UnpublishedLeavesNeitherFileNorJournal) {
  TempDir dir;
  {
    StagedDatabase staged(dir.File("x.mdb"));
    // The journal is made by hand beside the building file, which gives the two entries counted
    // next; leaving the scope without Publish() has to clear both.
    testing::WriteFile(staged.building() + "-journal", "an unfinished commit");
    EXPECT_EQ(Listing(dir.path()).size(), 2u);
  }
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
}

TEST(StagedDatabase, NeverReplacesAFileThatTookTheName) {
  TempDir dir;
  std::string path = dir.File("x.sqlite");
  {
    StagedDatabase staged(path);
    // The name is free when `staged` is made and taken only here, so the clash can first show in
    // Publish().
    testing::WriteFile(path, "made meanwhile");
    try {
      staged.Publish();
      ADD_FAILURE() << "published over an existing file";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("File exists"), std::string::npos) << e.what();
    }
  }
  // Read after the destructor ran: the other file keeps its bytes and stands alone in the folder.
  EXPECT_EQ(testing::ReadFile(path), "made meanwhile");
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"x.sqlite"});
}

TEST(StagedDatabase, FailuresNameThePathAskedFor) {
  TempDir dir;
  try {
    // The constructor itself throws, so the destructor of `staged` does not run and the empty
    // listing below depends on construction leaving nothing.
    StagedDatabase staged(dir.File("x.txt"));
    ADD_FAILURE() << "created a database of no known kind";
  } catch (const db::DatabaseError& e) {
    std::string message = e.what();
    EXPECT_NE(message.find("'" + dir.File("x.txt") + "'"), std::string::npos) << message;
    EXPECT_EQ(message.find(".new-"), std::string::npos) << message;
  }
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace drelko::cli
