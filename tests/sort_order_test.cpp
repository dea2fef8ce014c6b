// Tests of the General sort order: the generated table against Access's code list, the reader
// of that list, and the text keys built from it.
#include "jet/sort_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jet/jet_error.h"
#include "jet/tools/sort_code_list.h"
#include "tests/index_key_hex.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Key(std::u16string_view text, bool ascending = true) {
  Bytes key;
  AppendGeneralTextKey(text, ascending, key);
  return key;
}

TEST(GeneralSortTable, HoldsEveryCodeOfTheList) {
  const std::vector<SortCode> list =
      sort_code_list::ReadList(testing::SharedDir() + "/data/sortorder");
  int wrong = 0;
  for (std::size_t unit = 0; unit < list.size(); ++unit) {
    if (GeneralSortCode(static_cast<char16_t>(unit)) == list[unit])
      continue;
    if (++wrong <= 5)
      ADD_FAILURE() << "code unit " << unit << " differs from the list";
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(GeneralSortCode(0xD800).kind, SortCode::Kind::kUnencodable);
  EXPECT_EQ(GeneralSortCode(0xDFFF).kind, SortCode::Kind::kUnencodable);
}

TEST(SortCodeList, ParsesEachKindOfLine) {
  using K = SortCode::Kind;
  const SortCode simple = sort_code_list::ParseLine("S803");  // odd length: 08 03
  EXPECT_EQ(simple.kind, K::kSimple);
  EXPECT_EQ(simple.primaryLength, 2);
  EXPECT_EQ(simple.primary[0], 0x08);
  EXPECT_EQ(simple.primary[1], 0x03);
  const SortCode wide = sort_code_list::ParseLine("I4A51,1717");
  EXPECT_EQ(wide.kind, K::kInternational);
  EXPECT_EQ(wide.extraLength, 2);
  EXPECT_EQ(wide.extra[1], 0x17);
  const SortCode voiced = sort_code_list::ParseLine("Z7F0A,3,");
  EXPECT_EQ(voiced.kind, K::kKana);
  EXPECT_EQ(voiced.extraLength, 1);
  EXPECT_FALSE(voiced.smallKana);
  EXPECT_TRUE(sort_code_list::ParseLine("Z7F02,,1").smallKana);
  EXPECT_EQ(sort_code_list::ParseLine("UA0").code, 0xA0);
  EXPECT_EQ(sort_code_list::ParseLine("PC").code, 0x0C);
  EXPECT_EQ(sort_code_list::ParseLine("X").kind, K::kIgnored);
}

TEST(SortCodeList, RejectsMalformedLines) {
  for (const char* line : {"", "Q12", "S", "X1", "I4A", "I4A,", "Z7F,,2", "Z7F", "U123", "P0",
                           "S123456789", "SG1", "S4A,1"}) {
    EXPECT_THROW(sort_code_list::ParseLine(line), std::runtime_error) << line;
  }
}

TEST(SortCodeList, ReportsAMissingFolder) {
  testing::TempDir dir;
  EXPECT_THROW(sort_code_list::ReadList(dir.path()), std::runtime_error);
}

// Texts whose keys must be identical: Jet's General order ignores case, width and kana type.
TEST(GeneralTextKey, EqualTextsGiveEqualKeys) {
  const std::pair<std::u16string, std::u16string> same[] = {
      {u"Admin User", u"ADMIN user"},
      {u"ABC", u"ＡＢＣ"},     // full width
      {u"アイウ", u"あいう"},  // katakana, hiragana
      {u"アイウ", u"ｱｲｳ"},     // half width
      {u"が", u"ｶﾞ"},          // voiced mark as a separate half-width unit
      {u"é", u"e\u0301"},      // precomposed, combining accent
      {u"abc", u"abc   "},     // trailing spaces
      {u"ab", u"a\u0640b"},    // an ignored unit
      {std::u16string(255, u'x'), std::u16string(300, u'x')},  // cut to 255 units
  };
  for (const auto& [a, b] : same)
    EXPECT_EQ(Hex(Key(a)), Hex(Key(b)));
}

// Texts in General order (a hyphen, an unprintable, and small kana weigh after the rest); the
// keys must sort the same way ascending and the other way descending.
TEST(GeneralTextKey, KeysSortAsTheGeneralOrder) {
  const std::u16string ordered[] = {
      u"",  u" a", u"1",  u"-1", u"a",  u"a b", u"ab", u"a-b", u"abc",  u"e",
      u"é", u"f",  u"ァ", u"ア", u"か", u"が",  u"き", u"一",  u"東京",
  };
  for (std::size_t i = 1; i < std::size(ordered); ++i) {
    const std::u16string& a = ordered[i - 1];
    const std::u16string& b = ordered[i];
    EXPECT_LT(Key(a), Key(b)) << i;
    EXPECT_GT(Key(a, false), Key(b, false)) << i;
  }
}

// Keys worked out by hand from the code list and the documented layout.
TEST(GeneralTextKey, BuildsTheDocumentedLayout) {
  const std::pair<std::u16string, const char*> cases[] = {
      {u"", "01 00 "},
      {u"abc", "4A 4C 4D 01 00 "},
      // é: primary of e, diacritic 0E; the trailing 02 of c is dropped.
      {u"éc", "51 4D 01 0E 00 "},
      {u"cé", "4D 51 01 02 0E 00 "},
      // An unprintable hyphen: no primary; position 7 + 4 * 1 units before it.
      {u"a-b", "4A 4C 01 01 01 01 80 0B 06 82 00 "},
      // Kana: flags only for small kana (2), trailing normal ones (3) dropped, then the tail.
      {u"ア", "7F 02 01 01 01 FF 02 80 FF 80 00 "},
      {u"ァア", "7F 02 7F 02 01 01 01 A0 FF 02 80 FF 80 00 "},
      {u"アァ", "7F 02 7F 02 01 01 01 B8 FF 02 80 FF 80 00 "},
      {u"が", "7F 0A 01 03 01 01 FF 02 80 FF 80 00 "},
      // Kana and an unprintable: FF before the unprintables.
      {u"ア-", "7F 02 01 01 01 FF 02 80 FF 80 FF 01 80 0B 06 82 00 "},
      // The unprintable's position counts in the diacritic list once there is one.
      {u"é-", "51 01 0E 01 01 01 80 0B 06 82 00 "},
  };
  for (const auto& [text, hex] : cases)
    EXPECT_EQ(Hex(Key(text)), hex);
}

TEST(GeneralTextKey, DescendingInvertsTheKeyAndEndsWithZero) {
  EXPECT_EQ(Hex(Key(u"abc", false)), "B5 B3 B2 FE FF 00 ");
  EXPECT_EQ(Hex(Key(u"", false)), "FE FF 00 ");
}

TEST(GeneralTextKey, RefusesSurrogatesAndLeavesTheKeyAlone) {
  Bytes key = {0x7F};
  for (const std::u16string& text :
       {std::u16string(u"a\U0001F600"), std::u16string(1, u'\xDC00')}) {
    EXPECT_THROW(AppendGeneralTextKey(text, true, key), JetError);
    EXPECT_EQ(key, Bytes{0x7F});
  }
  try {
    AppendGeneralTextKey(u"x\xD83D", true, key);
    ADD_FAILURE() << "no error";
  } catch (const JetError& e) {
    EXPECT_NE(std::string(e.what()).find("U+D83D"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace drelko::jet
