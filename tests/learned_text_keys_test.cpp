// Text keys learned from an index in a sort order without rules here. The learner is judged on
// General keys, whose right answer is known: the codes it takes from some texts must give the
// General key of every other text made of the same characters, and it must refuse what the
// texts do not settle. In a database, a copy of an Access-made file whose catalog index is
// relabelled to the Spanish order takes a new table whose name uses the characters the catalog
// shows, with the key Access would give it, and refuses one with a new character, naming the
// table, the index and the order, and leaving the file as it was. The integrity check lists such
// an index as not verified, never as wrong.
#include <gtest/gtest.h>

#include "db/connection.h"
#include "jet/database.h"
#include "jet/index_key.h"
#include "jet/index_reader.h"
#include "jet/integrity_check.h"
#include "jet/jet_error.h"
#include "jet/jet_format.h"
#include "jet/learned_text_keys.h"
#include "jet/table_scan.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

std::vector<std::uint8_t> GeneralKey(std::u16string_view text, bool ascending = true) {
  std::vector<std::uint8_t> key;
  AppendGeneralTextKey(text, ascending, key);
  return key;
}

// The sample Access would give `text` in General: the ascending key without its end byte.
TextKeySample GeneralSample(const std::u16string& text) {
  std::vector<std::uint8_t> key = GeneralKey(text);
  key.pop_back();
  return {std::u16string(KeyText(text)), key};
}

std::vector<TextKeySample> GeneralSamples(std::initializer_list<std::u16string> texts) {
  std::vector<TextKeySample> samples;
  for (const std::u16string& text : texts) samples.push_back(GeneralSample(text));
  return samples;
}

TEST(LearnedTextKeys, CodesLearnedFromSomeTextsGiveTheKeysOfOthers) {
  // No text is a single letter: every code has to be worked out from the words.
  const auto samples = GeneralSamples({u"Customers", u"Orders", u"Products", u"Suppliers",
                                       u"Employees", u"MSysObjects", u"Shippers", u"Categories",
                                       u"Order Details", u"Region 12", u"Territory 3"});
  std::string why;
  std::optional<LearnedTextKeys> learned = LearnedTextKeys::Learn(samples, why);
  ASSERT_TRUE(learned) << why;
  for (const std::u16string text :
       {u"Seller", u"porcupines", u"Employee 21", u"", u"  ", u"Orders  ", u"mystic route"}) {
    for (bool ascending : {true, false}) {
      std::vector<std::uint8_t> key{0xAB};
      learned->Append(text, ascending, key);
      std::vector<std::uint8_t> expected{0xAB};
      AppendGeneralTextKey(text, ascending, expected);
      EXPECT_EQ(key, expected) << std::string(text.begin(), text.end()) << " " << ascending;
    }
  }
}

TEST(LearnedTextKeys, RefusesTextsWithCharactersNoSampleShowed) {
  std::string why;
  std::optional<LearnedTextKeys> learned =
      LearnedTextKeys::Learn(GeneralSamples({u"abc", u"cab", u"bca", u"ba"}), why);
  ASSERT_TRUE(learned) << why;
  for (const std::u16string text : {u"abd", u"\u00E9", u"ab\u4E00"}) {
    std::vector<std::uint8_t> key{1, 2, 3};
    EXPECT_THROW(learned->Append(text, true, key), JetError);
    EXPECT_EQ(key, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(learned->FirstUnseen(text));
  }
  EXPECT_FALSE(learned->FirstUnseen(u"cccab   "));
}

TEST(LearnedTextKeys, WhereTheSamplesDoNotSettleTheCodesOnlyTheirOwnTextsHaveKeys) {
  struct Case {
    const char* what;
    std::vector<TextKeySample> samples;
    bool learned;  // whether a table comes back at all
  } cases[] = {
      {"no samples", {}, false},
      {"one text, two keys", {{u"ab", {0x60, 0x61, 0x01}}, {u"ab", {0x60, 0x62, 0x01}}}, false},
      // One two-letter text: its four bytes split between the letters in more than one way.
      {"one text of two letters", GeneralSamples({u"ab"}), true},
      // Keys that are no codes followed by fixed bytes: "a" and "aa" disagree on a's code.
      {"no table of codes",
       {{u"a", {0x60, 0x01}}, {u"aa", {0x60, 0x61, 0x62, 0x01}}, {u"", {0x01}}},
       true},
  };
  for (const Case& c : cases) {
    std::string why;
    std::optional<LearnedTextKeys> keys = LearnedTextKeys::Learn(c.samples, why);
    EXPECT_FALSE(why.empty()) << c.what;
    ASSERT_EQ(keys.has_value(), c.learned) << c.what;
    if (!keys) continue;
    EXPECT_FALSE(keys->has_codes()) << c.what;
    for (const TextKeySample& sample : c.samples) {
      std::vector<std::uint8_t> key, expected = sample.bytes;
      keys->Append(sample.text + u"  ", true, key);
      expected.push_back(0x00);
      EXPECT_EQ(key, expected) << c.what;
    }
    std::vector<std::uint8_t> key{1};
    try {
      keys->Append(u"ba", true, key);
      ADD_FAILURE() << c.what << ": a text no sample holds got a key";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find(why), std::string::npos) << e.what();
    }
    EXPECT_EQ(key, std::vector<std::uint8_t>{1}) << c.what;
  }
}

// The key the catalog's name index holds for the table called `name`.
std::vector<std::uint8_t> CatalogKeyOf(const std::string& path, const std::string& name) {
  Database database(path);
  const TableDefinition& catalog = database.Definition(database.RequireTable("MSysObjects"));
  const RowLocation row = database.RequireTable(name).location;
  for (const PhysicalIndex& index : catalog.physicalIndexes) {
    std::vector<std::uint8_t> found;
    IndexReader(database.pager(), catalog, index)
        .ForEach([&](const IndexEntry& e, const IndexPage&) {
          if (e.row == row) found = e.key;
        });
    if (!found.empty()) return found;
  }
  return {};
}

class LearnedKeysInADatabase : public ::testing::Test {
 protected:
  std::string RelabelledCopy() {
    std::string path = testing::WritableFixtureCopy(dir_.path(), "indexTestV2000.mdb");
    testing::RelabelTextColumns(path, "MSysObjects", 1034);
    return path;
  }
  testing::TempDir dir_;
};

TEST_F(LearnedKeysInADatabase, ANewTableGetsTheKeyAccessGivesIt) {
  const std::string path = RelabelledCopy();
  {
    db::Connection connection;
    testing::OpenJet(connection, path);
    connection.BeginTrans();
    connection.ExecuteStatement("CREATE TABLE Relations (a LONG)");
    connection.CommitTrans();
  }
  // The catalog row's key: its parent id (the Tables container) and the name, in General.
  const std::vector<std::uint8_t> key = CatalogKeyOf(path, "Relations");
  const std::vector<std::uint8_t> name = GeneralKey(u"Relations");
  ASSERT_GT(key.size(), name.size());
  EXPECT_EQ(
      std::vector<std::uint8_t>(key.end() - static_cast<std::ptrdiff_t>(name.size()), key.end()),
      name);
  EXPECT_EQ(key[key.size() - name.size() - 1], 0x7F);  // the text part's flag
}

TEST_F(LearnedKeysInADatabase, ATableNameWithANewCharacterIsRefusedAndTheFileStaysAsItWas) {
  const std::string path = RelabelledCopy();
  const std::string before = testing::ReadFile(path);
  try {
    db::Connection connection;
    testing::OpenJet(connection, path);
    connection.BeginTrans();
    connection.ExecuteStatement("CREATE TABLE [Año] (a LONG)");
    ADD_FAILURE() << "a key with a character the index does not show was written";
  } catch (const std::exception& e) {
    const std::string message = e.what();
    for (const char* part : {"MSysObjects", "ParentIdName", "1034", "Spanish", "U+00F1", "--new"})
      EXPECT_NE(message.find(part), std::string::npos) << part << " in: " << message;
  }
  EXPECT_EQ(testing::ReadFile(path), before);
}

// The check has no rule for the relabelled catalog's name keys: it says so for that index and
// finds nothing wrong, where the same file with the General label checks in full.
TEST_F(LearnedKeysInADatabase, TheIntegrityCheckListsKeysWithoutRulesAsNotVerified) {
  {
    Database original(testing::Access2000Fixture("indexTestV2000.mdb"));
    const CheckReport report = CheckDatabase(original);
    EXPECT_TRUE(report.ok());
    EXPECT_TRUE(report.unverified.empty());
  }
  Database relabelled(RelabelledCopy());
  const CheckReport report = CheckDatabase(relabelled);
  EXPECT_TRUE(report.ok()) << report.problems.front();
  ASSERT_EQ(report.unverified.size(), 1u);
  for (const char* part : {"MSysObjects", "ParentIdName", "1034"})
    EXPECT_NE(report.unverified[0].find(part), std::string::npos) << report.unverified[0];
}

bool HasTextColumn(const TableDefinition& table, const PhysicalIndex& index) {
  for (const IndexColumn& part : index.columns) {
    const ColumnType type = table.ColumnByNumber(part.columnNumber)->type;
    if (type == ColumnType::kText || type == ColumnType::kMemo) return true;
  }
  return false;
}

// Access 97 files: keys of text are Access 97's General, computed from the code page's bytes,
// or refused by the key functions; none is learned, and an index handed to the learning anyway
// (in General or in the Japanese order) is refused with the reason before its entries are read,
// never split as Access 2000 keys.
TEST(LearnedKeysInAnAccess97Database, NoneAreLearnedAndTheLearningSaysWhy) {
  testing::TempDir dir;
  const struct {
    std::string path;
    std::uint16_t order;
  } cases[] = {
      {testing::Access97Fixture("testV1997.mdb"), 1033},
      {testing::JapaneseAccess97Copy(dir.path(), "testV1997.mdb", 1033), 1033},
      {testing::JapaneseAccess97Copy(dir.path(), "testV1997.mdb", 1041), 1041},
  };
  for (const auto& c : cases) {
    Database database(c.path);
    std::size_t textIndexes = 0;
    for (const CatalogObject* object : database.catalog().Tables(true)) {
      const TableDefinition& table = database.Definition(*object);
      for (const PhysicalIndex& index : table.physicalIndexes) {
        const std::string where = testing::BaseName(c.path) + " " + object->name;
        EXPECT_FALSE(NeedsLearnedKeys(table, index)) << where;
        if (!HasTextColumn(table, index)) continue;
        ++textIndexes;
        std::string why;
        EXPECT_FALSE(LearnIndexKeys(database.pager(), table, index, why)) << where;
        for (const std::string& part : {std::string("Access 97"), std::to_string(c.order)})
          EXPECT_NE(why.find(part), std::string::npos) << where << ": " << why;
      }
    }
    // The catalog's ParentIdName, Table1's two indexes, Table2's five.
    EXPECT_GE(textIndexes, 8u) << c.path;
  }
}

}  // namespace
}  // namespace drelko::jet
