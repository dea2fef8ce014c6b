// The connection string of the postal database and its opening.
#include <gtest/gtest.h>

#include "db/connection_string.h"
#include "db/postal_db.h"
#include "db/storage.h"
#include "tests/test_support.h"

namespace drelko::db {
namespace {

using testing::TempDir;

// Checks a path's way into a connection string and back, then opens real files with it. Each built
// string is compared as exact text and parsed again, so wrong quoting shows on either side. The
// later fixture sends awkward file names through OpenPostalDB and collects its warnings in a
// vector, so a test can tell a quiet success from a reported failure.
TEST(PostalConnectionString, PathsThatNeedQuotingAreQuoted) {
  const std::string head =
      "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=False;Data Source=";
  struct Case {
    const char* path;
    // A semicolon, double quote or apostrophe puts the whole path in double quotes, and an inner
    // double quote is doubled: a"b becomes "a""b". A blank or Japanese text alone needs no quotes.
    const char* value;
  } cases[] = {
      {"/data/postal.mdb", "/data/postal.mdb"},       {"/data/a;b.mdb", "\"/data/a;b.mdb\""},
      {"/data/a\"b.mdb", "\"/data/a\"\"b.mdb\""},     {"/data/it's.mdb", "\"/data/it's.mdb\""},
      {"/data/郵便 番号.mdb", "/data/郵便 番号.mdb"},
  };
  for (const Case& c : cases) {
    std::string text = PostalConnectionString(kProviderName, kDataSourcePrefix, c.path);
    EXPECT_EQ(text, head + c.value);
    auto settings = ParseConnectionString(text);
    EXPECT_EQ(settings["data source"], c.path);
    EXPECT_EQ(settings["provider"], kProviderName);
    // Provider, Persist Security Info and Data Source make three; a fourth would be a piece of the
    // path read as a setting.
    EXPECT_EQ(settings.size(), 3u) << "a setting leaked out of the path " << c.path;
  }
}

TEST(ConnectionStringSyntax, OleDbRules) {
  // Names are found in lower case, blanks around names and values are dropped, and the empty item
  // between ;; is skipped, although a non-empty item without an equals sign raises.
  auto s = ParseConnectionString(" Data Source = 'it''s' ; PROVIDER=x;;Extra=\"a;b\"  ");
  EXPECT_EQ(s["data source"], "it's");
  EXPECT_EQ(s["provider"], "x");
  EXPECT_EQ(s["extra"], "a;b");
  EXPECT_THROW(ParseConnectionString("Data Source=\"open"), DatabaseError);
  // Text directly after the closing quote is an error, not part of the value.
  EXPECT_THROW(ParseConnectionString("Data Source=\"a\"b"), DatabaseError);
  EXPECT_THROW(ParseConnectionString("no equals sign"), DatabaseError);
}

class OpenPostalDBTest : public ::testing::Test {
 protected:
  void SetUp() override { module_.SetConnectionSettings(); }

  bool Open(const std::string& path) {
    return OpenPostalDB(module_, path, [&](const std::string& text) { warnings_.push_back(text); });
  }

  TempDir dir_;
  // Declared after dir_, so it is destroyed before the directory object.
  PostalDataModule module_;
  std::vector<std::string> warnings_;
};

TEST_F(OpenPostalDBTest, OpensQuietlyAndBindsTheStatementComponent) {
  // If the last name went in unquoted, its tail would read as a second Provider setting; the
  // Provider() check below guards against that.
  for (const char* name : {"plain.mdb", "semi;colon.mdb", "quote\"d.mdb", "p;Provider=X.mdb"}) {
    std::string path = dir_.File(name);
    // The file is created under a plain name and renamed, so Open is the first database call to
    // meet the awkward one.
    CreateDatabase(dir_.File("tmp.sqlite"));
    std::rename(dir_.File("tmp.sqlite").c_str(), path.c_str());
    ASSERT_TRUE(Open(path)) << name;
    EXPECT_TRUE(warnings_.empty());
    EXPECT_TRUE(module_.ADOQuery1.Prepared);
    EXPECT_EQ(module_.ADOQuery1.Connection, &module_.ADOConnection1);
    EXPECT_EQ(module_.ADOConnection1.Provider(), kProviderName);
    module_.ADOQuery1.ExecuteStatement("CREATE TABLE t (a LONG)");
    module_.ADOConnection1.Close();
    std::vector<std::string> tables;
    // A separate read-only handle looks at the file itself, which proves that the statement
    // reached this path and no other.
    OpenStorage(path, Access::ReadOnly)
        ->Query("SELECT name FROM sqlite_schema", {},
                [&](const std::vector<std::string>&, const Values& row) {
                  tables.push_back(row[0].text());
                });
    EXPECT_EQ(tables, std::vector<std::string>{"t"}) << "the statement went elsewhere: " << name;
  }
}

TEST_F(OpenPostalDBTest, AnyFailureShowsOneWarningAndNeverRaises) {
  testing::WriteFile(dir_.File("text.mdb"), "not a database at all, just text");
  testing::WriteFile(dir_.File("empty.mdb"), "");
  const std::string cases[] = {dir_.File("missing.mdb"), dir_.File("text.mdb"),
                               dir_.File("empty.mdb"), dir_.path(), ""};
  for (const std::string& path : cases) {
    // Cleared for each path, so the comparison below means exactly one warning per failure.
    warnings_.clear();
    EXPECT_FALSE(Open(path)) << path;
    EXPECT_EQ(warnings_, std::vector<std::string>{
                             "郵便番号DB が使用できません.\n郵便番号DB を再度入力して下さい."});
    EXPECT_FALSE(module_.ADOConnection1.Connected());
  }
  // Replaces the name set in SetUp; the database itself is newly created, so the provider is what
  // makes this open fail.
  module_.ProviderName = "Another.Provider";
  CreateDatabase(dir_.File("ok.sqlite"));
  warnings_.clear();
  EXPECT_FALSE(Open(dir_.File("ok.sqlite")));
  EXPECT_EQ(warnings_.size(), 1u);
}

}  // namespace
}  // namespace drelko::db
