// One postal record as one row of 郵便番号: the values and their failures.
#include <gtest/gtest.h>

#include "convert/conversion_run.h"
#include "convert/postal_row.h"
#include "db/postal_db.h"
#include "db/storage.h"
#include "tests/test_support.h"
#include "text/cp932.h"
#include "text/unicode.h"

namespace drelko::convert {
namespace {

using testing::Sjis;

// Writes postal records into a real database file and reads them back to check each column. Record
// turns UTF-8 fields into the encoded bytes that WritePostalRow takes, the row goes in through
// ADOQuery1, and Row and Rows query the storage of the same connection. SetUp has to create the
// file, apply the settings, open it and create the table in that order. rowCount_ is shared with
// WritePostalRow, which advances it and numbers the rows by it. The last test calls
// PostalRowValues directly, without a database.
class PostalRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("postal.sqlite");
    db::CreateDatabase(path_);
    module_.SetConnectionSettings();
    // A fatal failure here keeps the test body from running, so no test works on an unopened
    // connection.
    ASSERT_TRUE(db::OpenPostalDB(module_, path_, [](const std::string&) {}));
    module_.ADOQuery1.ExecuteStatement(kCreatePostalTable);
  }

  // A record from UTF-8 fields.
  static FieldList Record(const std::vector<std::string>& fields) {
    FieldList record;
    for (const std::string& f : fields) record.Add(Sjis(f));
    return record;
  }

  // Fifteen valid fields, with the double quotes still part of the text. PKey takes column 0 of
  // the table, so field n lands in column n + 1: field 2 is read back as row[3].
  static std::vector<std::string> Standard() {
    return {"01101",
            "\"060  \"",
            "\"0600000\"",
            "\"ﾎｯｶｲﾄﾞｳ\"",
            "\"ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ\"",
            "\"ｲｶﾆｹｲｻｲｶﾞﾅｲﾊﾞｱｲ\"",
            "\"北海道\"",
            "\"札幌市中央区\"",
            "\"以下に掲載がない場合\"",
            "0",
            "1",
            "00",
            "\"0\"",
            "2",
            "255"};
  }

  // Gives back an empty list when no row has this key, so check the size before indexing.
  db::Values Row(int pkey) {
    db::Values found;
    module_.ADOConnection1.storage()->Query(
        "SELECT * FROM 郵便番号 WHERE PKey = ?", {db::Value::Integer(pkey)},
        [&](const std::vector<std::string>&, const db::Values& row) { found = row; });
    return found;
  }

  int Rows() {
    int n = 0;
    module_.ADOConnection1.storage()->Query(
        "SELECT count(*) FROM 郵便番号", {},
        [&](const std::vector<std::string>&, const db::Values& row) {
          n = static_cast<int>(row[0].integer());
        });
    return n;
  }

  testing::TempDir dir_;
  std::string path_;
  db::PostalDataModule module_;
  // Starts at zero, so the first row written gets PKey 1.
  std::int32_t rowCount_ = 0;
};

TEST_F(PostalRowTest, ValuesAreTheFieldsWithoutDoubleQuotes) {
  std::vector<std::string> fields = Standard();
  fields[0] = "\"011\"";       // field 0 keeps its quotes
  fields[5] = "\"ｱ\"\"ｲ\"";    // a joined field
  fields[8] = "\"It's 町 \"";  // single quote and trailing blank stay
  // A field beyond the fifteenth is ignored: the row still has sixteen columns, PKey included.
  fields.push_back("sixteenth");
  WritePostalRow(Record(fields), rowCount_, module_.ADOQuery1);
  EXPECT_EQ(rowCount_, 1);
  db::Values row = Row(1);
  ASSERT_EQ(row.size(), 16u);
  EXPECT_EQ(row[1].text(), "\"011\"");
  EXPECT_EQ(row[2].text(), "060  ");
  EXPECT_EQ(row[3].text(), "0600000");
  // Every double quote is removed, also the doubled pair in the middle, which does not shrink to
  // one quote.
  EXPECT_EQ(row[6].text(), "ｱｲ");
  EXPECT_EQ(row[9].text(), "It's 町 ");
  // "0" is no; "1", "00" and a quoted 0 are yes.
  EXPECT_EQ(row[10].integer(), 0);
  EXPECT_EQ(row[11].integer(), 1);
  EXPECT_EQ(row[12].integer(), 1);
  // Field 12 is a 0 inside quotes. The yes/no test sees the quotes, unlike the text columns; with
  // them stripped first this would be 0.
  EXPECT_EQ(row[13].integer(), 1);
  EXPECT_EQ(row[14].integer(), 2);
  EXPECT_EQ(row[15].integer(), 255);
}

TEST_F(PostalRowTest, RowsAreNumberedFromOne) {
  // The same record three times is no conflict, because the key comes from the counter and not
  // from the data.
  for (int i = 0; i < 3; ++i) WritePostalRow(Record(Standard()), rowCount_, module_.ADOQuery1);
  EXPECT_EQ(rowCount_, 3);
  EXPECT_EQ(Row(3)[0].integer(), 3);
  EXPECT_EQ(Rows(), 3);
}

TEST_F(PostalRowTest, BadRecordsRaiseAndWriteNothing) {
  // Each case spoils one field of a valid record, so only that field can cause the exception.
  // Several sit just past a limit: 256 where 255 is accepted, six characters for a code of five,
  // eight digits for a postal code of seven.
  struct Case {
    const char* name;
    size_t field;
    std::string value;  // empty: drop the field
  } cases[] = {
      {"14 fields", 14, ""},
      {"signed number", 13, "+1"},
      {"blank before the number", 14, " 1"},
      {"not a number", 13, "1a"},
      {"quoted number", 14, "\"1\""},
      {"number beyond a byte", 13, "256"},
      {"huge number", 14, "99999999999999999999"},
      {"code longer than five characters", 0, "011011"},
      {"postal code longer than seven", 2, "\"06000001\""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> fields = Standard();
    if (c.value.empty()) {
      fields.erase(fields.begin() + static_cast<long>(c.field));
    } else {
      fields[c.field] = c.value;
    }
    EXPECT_ANY_THROW(WritePostalRow(Record(fields), rowCount_, module_.ADOQuery1)) << c.name;
  }
  // Counted after all the cases, so a row left behind by any one of them would show here.
  EXPECT_EQ(Rows(), 0);
}

TEST(PostalRowValues, TextBecomesUnicodeAndUnmappableBytesFail) {
  // Fifteen fields of "0", field 8 the town name given.
  auto record = [](const std::string& town) {
    FieldList fields;
    for (int i = 0; i < 15; ++i) fields.Add(i == 8 ? town : "0");
    return fields;
  };
  db::Values values = PostalRowValues(record(Sjis("\"髙①\"")), 7);
  EXPECT_EQ(values[0], db::Value::Integer(7));
  EXPECT_EQ(values[9], db::Value::Text("髙①"));
  ASSERT_NE(values[9].utf16(), nullptr);  // for storage that keeps UTF-16, made in the same pass
  EXPECT_EQ(*values[9].utf16(), u"髙①");
  EXPECT_EQ(db::Value::Text("髙①").utf16(), nullptr);
  EXPECT_THROW(PostalRowValues(record("\x85\x40"), 1), db::DatabaseError);
}

// Values filled in place, over values of other kinds and lengths, come out as values made afresh.
TEST(PostalRowValues, ValuesReusedFromOtherRowsComeOutAsMadeAfresh) {
  FieldList record;
  for (const char* f : {"01101", "\"060  \"", "\"0600000\"", "\"ｱ\"", "\"ｲ\"", "\"ｳ\"", "\"a\"",
                        "\"b\"", "\"c\"", "0", "1", "0", "1", "2", "3"}) {
    record.Add(Sjis(f));
  }
  const db::Values fresh = PostalRowValues(record, 9);
  db::Values values(17, db::Value::TextFromCp932(Sjis("前の行の長い町域名")));
  values[3] = db::Value::Integer(5);
  PostalRowValues(record, 9, values);
  EXPECT_EQ(values, fresh);
  for (size_t i = 0; i < fresh.size(); ++i) {
    EXPECT_EQ(values[i].utf16() != nullptr, fresh[i].utf16() != nullptr) << i;
    if (fresh[i].utf16()) {
      EXPECT_EQ(*values[i].utf16(), *fresh[i].utf16()) << i;
    }
  }
}

// A row made with the record before it is the row made alone: fields equal to the record
// before take copies of its values, others their own conversion, with their own failures.
TEST(PostalRowValues, FieldsEqualToThoseOfTheRecordBeforeGiveTheSameValues) {
  // The standard record with some fields replaced by the CP932 bytes given.
  using Changes = std::vector<std::pair<size_t, std::string>>;
  auto record = [](const Changes& changes) {
    std::vector<std::string> fields = {"01101",
                                       "\"060  \"",
                                       "\"0600000\"",
                                       "\"ﾎｯｶｲﾄﾞｳ\"",
                                       "\"ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ\"",
                                       "\"ｱｻﾋｶﾞｵｶ\"",
                                       "\"北海道\"",
                                       "\"札幌市中央区\"",
                                       "\"旭ケ丘\"",
                                       "0",
                                       "0",
                                       "1",
                                       "0",
                                       "0",
                                       "0"};
    for (std::string& f : fields) f = Sjis(f);
    for (const auto& [index, bytes] : changes) fields[index] = bytes;
    FieldList list;
    for (const std::string& f : fields) list.Add(f);
    return list;
  };
  auto describe = [](const db::Values& values) {
    std::string text;
    for (const db::Value& v : values) {
      text += v.kind() == db::Value::Kind::Text
                  ? v.text() + "/" + (v.utf16() ? text::Utf16ToUtf8(*v.utf16()) : "-")
                  : std::to_string(v.integer());
      text += ",";
    }
    return text;
  };
  const FieldList before = record({});
  const db::Values beforeValues = PostalRowValues(before, 1);
  const PreviousRow previous{before, beforeValues};
  const Changes cases[] = {
      {},                                             // every field equal
      {{2, "\"0640941\""}, {8, Sjis("\"大通東\"")}},  // some equal, some not
      {{6, Sjis("北海道")}, {1, "\"06\"\"0  \""}},    // equal values from other bytes
      {{0, "\"01101\""}, {3, Sjis("\"ﾎｯｶｲﾄﾞｳ \"")}},  // quotes and blanks count
  };
  db::Values values;
  for (const Changes& changes : cases) {
    const FieldList next = record(changes);
    PostalRowValues(next, 2, values, &previous);
    EXPECT_EQ(describe(values), describe(PostalRowValues(next, 2))) << describe(values);
  }
  // A field of its own fails as it does alone.
  EXPECT_THROW(PostalRowValues(record({{7, "\x85\x40"}}), 2, values, &previous), db::DatabaseError);
  EXPECT_THROW(PostalRowValues(record({{13, "x"}}), 2, values, &previous), std::invalid_argument);
}

}  // namespace
}  // namespace drelko::convert
