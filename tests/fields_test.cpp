// Splitting lines into fields and joining continuation lines into records.
#include <gtest/gtest.h>

#include "convert/fields.h"
#include "tests/test_support.h"
#include "text/cp932.h"

namespace drelko::convert {
namespace {

using testing::Sjis;
using Fields = std::vector<std::string>;

Fields Split(const std::string& line) {
  FieldList fields;
  SplitFields(line, fields);
  return fields.items();
}

TEST(SplitFields, TableOfLines) {
  struct Case {
    std::string line;
    Fields fields;
  } cases[] = {
      {"1,\"ab\",c", {"1", "\"ab\"", "c"}},
      {"a,,b", {"a", "b"}},
      {",a,b,", {"a", "b"}},
      {"a, ,b", {"a", "b"}},
      {"  a ,b", {"a ", "b"}},
      {"\"a,b\",c", {"\"a,b\"", "c"}},
      {"'a,b',c", {"'a,b'", "c"}},
      {"\"it's\",x", {"\"it's\"", "x"}},
      {"'say \"hi\"',x", {"'say \"hi\"'", "x"}},
      {"x\"y,z\"w,v", {"x\"y,z\"w", "v"}},
      {"\"ab,c", {"\"ab,c"}},
      {"\"\"", {"\"\""}},
      {"a,\t,b", {"a", "\t", "b"}},
      {"", {}},
      {" , ,", {}},
      {"a\rb", {"a", "b"}},
      {"\"a\rb\",c", {"\"a\rb\"", "c"}},
      {std::string("a,b\0,c", 6), {"a", "b"}},  // the text ends at a NUL
      {std::string("\0a", 2), {}},
      {std::string("\"a\0b\",c", 7), {"\"a"}},  // also inside quotes
      // A double-byte character is one step: its second byte is never a separator.
      {Sjis("表") + "," + Sjis("ソ"), {Sjis("表"), Sjis("ソ")}},
      {Sjis("　a"), {Sjis("　a")}},  // the double-byte blank is not skipped
      // A lead byte at the end of the text, or before a byte that cannot follow it.
      {"a,\x82", {"a", "\x82"}},
      {"\x82,b", {"\x82", "b"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Split(c.line), c.fields) << ::testing::PrintToString(c.line);
  }
}

TEST(SplitFields, AppendsToTheList) {
  FieldList fields;
  fields.Add("first");
  SplitFields("a,b", fields);
  EXPECT_EQ(fields.items(), (Fields{"first", "a", "b"}));
  EXPECT_THROW(fields.At(3), IndexFailure);
  EXPECT_STREQ(IndexFailure(3).what(), "List index out of bounds (3)");
}

TEST(FieldList, AppendJoinsTextsWhereverTheyLie) {
  FieldList fields;
  for (const char* text : {"ab", "cd", "ef"}) fields.Add(text);
  fields.Append(0, "12");  // a text with others after it
  fields.Append(2, "34");
  fields.Append(0, "5");
  fields.Append(1, fields.At(2));  // a text of the list itself
  fields.Append(1, "");
  EXPECT_EQ(fields.items(), (Fields{"ab125", "cdef34", "ef34"}));
  EXPECT_THROW(fields.Append(3, "x"), IndexFailure);
  // Two texts joined in turn, many times over.
  FieldList joined;
  Fields expected = {"x", "y"};
  joined.Add("x");
  joined.Add("y");
  for (int i = 0; i < 2000; ++i) {
    joined.Append(i % 2, std::to_string(i));
    expected[i % 2] += std::to_string(i);
  }
  EXPECT_EQ(joined.items(), expected);
  // Emptied, the list starts again; swapped, each list has the other's texts.
  joined.Clear();
  SplitFields("p,q", joined);
  swap(fields, joined);
  EXPECT_EQ(fields.items(), (Fields{"p", "q"}));
  EXPECT_EQ(joined.items(), (Fields{"ab125", "cdef34", "ef34"}));
}

// A record line of the data file with the given identifying fields and town names.
std::string Line(const std::string& code, const std::string& kana, const std::string& town,
                 const std::string& postal = "0660005") {
  return code + ",\"066  \",\"" + postal + "\",\"ﾎｯｶｲﾄﾞｳ\",\"ﾁﾄｾｼ\",\"" + kana +
         "\",\"北海道\",\"千歳市\",\"" + town + "\",1,0,0,0,0,0";
}

// Feeds lines through the assembly and returns the records written, the last one included.
std::vector<Fields> Assemble(const std::vector<std::string>& utf8Lines) {
  std::vector<Fields> written;
  FieldList current, pending;
  for (const std::string& line : utf8Lines) {
    SplitFields(Sjis(line), current);
    AssembleRecord(current, pending, [&](const FieldList& r) { written.push_back(r.items()); });
    EXPECT_EQ(current.Count(), 0u);
  }
  if (pending.Count() > 0) written.push_back(pending.items());
  return written;
}

std::string Field(const Fields& record, size_t i) {
  return text::Cp932ToUtf8(record.at(i));
}

TEST(AssembleRecord, ContinuationLinesOfAnOpenParenthesisAreJoined) {
  auto records = Assemble({
      Line("01224", "ｷｮｳﾜ(88-2", "協和（８８－２、"),
      Line("01224", "ｷｮｳﾜ(88-2", "２７１－１０、"),
      Line("01224", "ｷｮｳﾜ(88-2 1752ﾊﾞﾝﾁ)", "１７５２番地）"),
      Line("01224", "ｷｮｳﾜ", "協和"),
  });
  ASSERT_EQ(records.size(), 2u);
  // Field 5 joins only where it differs from the text joined so far.
  EXPECT_EQ(Field(records[0], 5), "\"ｷｮｳﾜ(88-2\"\"ｷｮｳﾜ(88-2 1752ﾊﾞﾝﾁ)\"");
  EXPECT_EQ(Field(records[0], 8), "\"協和（８８－２、\"\"２７１－１０、\"\"１７５２番地）\"");
  EXPECT_EQ(Field(records[1], 8), "\"協和\"");
}

TEST(AssembleRecord, TownAreasSharingAPostalCodeStaySeparate) {
  auto records = Assemble({
      Line("01215", "ｷｮｳﾚﾝﾁｮｳﾋｶﾞｼ", "共練町東", "0720819"),
      Line("01215", "ｷｮｳﾚﾝﾁｮｳﾆｼ", "共練町西", "0720819"),
  });
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(Field(records[0], 8), "\"共練町東\"");
  EXPECT_EQ(Field(records[1], 8), "\"共練町西\"");
}

TEST(AssembleRecord, OnlyEqualFieldsZeroToTwoContinue) {
  struct Case {
    const char* name;
    std::string second;
    size_t records;
  } cases[] = {
      {"same", Line("01224", "B", "続き）"), 1},
      {"field 0 differs by a zero", Line("1224", "B", "続き）"), 2},
      {"field 0 quoted", Line("\"01224\"", "B", "続き）"), 2},
      {"field 1 differs", Line("01224", "B", "続き）").replace(7, 3, "067"), 2},
      {"field 2 differs", Line("01224", "B", "続き）", "0660006"), 2},
  };
  for (const Case& c : cases) {
    auto records = Assemble({Line("01224", "A", "町（一"), c.second});
    EXPECT_EQ(records.size(), c.records) << c.name;
  }
}

TEST(AssembleRecord, OtherFieldsOfAContinuationAreDroppedAndExtraFieldsCarried) {
  std::string first = Line("01224", "A", "町（一") + ",extra";
  std::string second = Line("01224", "A", "二）");
  second.replace(second.find("北海道"), std::string("北海道").size(), "東京都");
  auto records = Assemble({first, second});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].size(), 16u);
  EXPECT_EQ(Field(records[0], 6), "\"北海道\"");
  EXPECT_EQ(Field(records[0], 8), "\"町（一\"\"二）\"");
}

TEST(AssembleRecord, MissingFieldsRaiseAtTheirComparison) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"an empty line after a record", {Line("01224", "A", "町"), ""}},
      {"a line of only commas", {Line("01224", "A", "町"), " , ,"}},
      {"a short line with equal field 0", {Line("01224", "A", "町"), "01224"}},
      {"a short pending record", {"01224,\"066  \",\"0660005\"", Line("01224", "A", "町")}},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(Assemble(c.lines), IndexFailure) << c.name;
  }
  // Before the first record, lines without fields pass.
  EXPECT_EQ(Assemble({"", " ,", Line("01224", "A", "町")}).size(), 1u);
}

TEST(AssembleRecord, ParenthesesAreCountedByCharacters) {
  EXPECT_TRUE(HasUnclosedParenthesis(Sjis("協和（８８")));
  EXPECT_FALSE(HasUnclosedParenthesis(Sjis("協和（８８）")));
  EXPECT_FALSE(HasUnclosedParenthesis(Sjis("（（一）") + Sjis("二）")));
  EXPECT_TRUE(HasUnclosedParenthesis(Sjis("（（一）")));
  // 0x88 0x81 is one character, so the 0x81 0x69 that overlaps it is no "（".
  EXPECT_FALSE(HasUnclosedParenthesis("\x88\x81\x69"));
  EXPECT_FALSE(HasUnclosedParenthesis("(ascii"));
}

}  // namespace
}  // namespace drelko::convert
