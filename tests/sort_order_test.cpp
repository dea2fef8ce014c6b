// Tests of the sort orders: General's generated table against Access's code list, the reader of
// that list, and the text keys built from it; the Japanese order's kanji table against Windows'
// weights, and its text keys against the ones Access wrote in the Japanese fixtures.
#include "jet/sort_order.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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

Bytes JapaneseKey(std::u16string_view text, bool ascending = true) {
  Bytes key;
  AppendJapaneseTextKey(text, ascending, key);
  return key;
}

// Every line of Windows' Japanese weights: a kanji's key is its script byte less 0x43 and its
// primary byte; the two characters with a weight of their own outside the kanji are refused.
TEST(JapaneseSortTable, HoldsEveryKanjiOfTheWeights) {
  std::ifstream in(testing::SharedDir() + "/data/sortorder/japanese-xjis-weights.txt");
  ASSERT_TRUE(in);
  int kanji = 0, refused = 0, wrong = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned unit = 0, script = 0, primary = 0;
    std::istringstream(line) >> std::hex >> unit >> script >> primary;
    const std::u16string text(1, static_cast<char16_t>(unit));
    if (script < 0xC4) {
      EXPECT_THROW(JapaneseKey(text), JetError) << line;
      ++refused;
      continue;
    }
    ++kanji;
    const Bytes want = {static_cast<std::uint8_t>(script - 0x43),
                        static_cast<std::uint8_t>(primary), 0x01, 0x00};
    if (JapaneseKey(text) != want && ++wrong <= 5) ADD_FAILURE() << line;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(kanji, 7071);
  EXPECT_EQ(refused, 2);
}

// Keys that Access wrote in the Japanese fixtures (without the column's flag byte).
TEST(JapaneseTextKey, GivesTheKeysAccessWrote) {
  const std::pair<std::u16string, const char*> cases[] = {
      // Kanji by reading (安 C4 2A gives 81 2A).
      {u"愛知県", "81 0D 88 A0 84 2D 01 00 "},
      {u"安", "81 2A 01 00 "},
      // 々: the kanji before it again, with the diacritic weight 05.
      {u"寿々木商店株式会社", "86 1B 86 1B 8C 31 86 8F 89 54 82 88 85 CB 82 24 85 F0 01 02 05 00 "},
      // ー after a kana of each vowel: あ, い, う, え, お; its flag 03 among the long-vowel flags.
      {u"抹茶バー", "8B EA 88 B6 7F 2A 7F 02 01 02 02 03 01 01 FF 9C 02 80 FF 80 00 "},
      {u"コーヒーミルク",
       "7F 0E 7F 06 7F 2B 7F 03 7F 33 7F 44 7F 0C 01 01 01 FF 9D B0 02 80 FF 80 00 "},
      {u"フルーツヨーグルト",
       "7F 2C 7F 44 7F 04 7F 1C 7F 3E 7F 06 7F 0C 7F 44 7F 1E 01 02 02 02 02 02 02 03 01 01 FF 97 "
       "97 02 80 80 FF 80 80 00 "},
      {u"マイルドカレー",
       "7F 32 7F 03 7F 44 7F 1E 7F 0A 7F 45 7F 05 01 02 02 02 03 01 01 FF 95 95 B0 "
       "02 80 FF 80 00 "},
      // ー after a voiced kana: no diacritic of its own.
      {u"ゴールドマカロニ",
       "7F 0E 7F 06 7F 44 7F 1E 7F 32 7F 0A 7F 46 7F 23 01 03 02 02 03 01 01 FF "
       "9C 02 80 80 FF 80 80 00 "},
      // ー after a small kana is small too.
      {u"バナナキャンディー",
       "7F 2A 7F 22 7F 22 7F 0B 7F 3A 7F 80 7F 1D 7F 03 7F 03 01 03 02 02 02 02 02 03 01 01 BF BB "
       "BA FF 95 95 97 02 80 80 FF 80 80 00 "},
      {u"受注サブフォーム",
       "86 19 88 C3 7F 12 7F 2C 7F 2C 7F 06 7F 06 7F 34 01 02 02 02 03 01 01 BF "
       "A8 FF 95 9C 02 80 FF 80 00 "},
      {u"ユーティリティ関数",
       "7F 3C 7F 04 7F 1D 7F 03 7F 43 7F 1D 7F 03 82 CF 87 43 01 01 01 BF AF "
       "A0 FF 9C 02 80 FF 80 00 "},
      // Half-width katakana: General's codes; ｰ after a voicing mark takes the kana before it.
      {u"Northwind ｶｽﾀﾑ ﾒﾆｭｰ ﾊﾞｰ",
       "62 64 69 6D 57 73 59 62 4F 07 7F 0A 7F 14 7F 1A 7F 34 07 7F 35 7F 23 7F 3C 7F 04 07 7F 2A "
       "7F 02 01 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 02 03 01 01 BF BF A8 FF "
       "95 95 9D B0 02 80 80 FF 80 80 00 "},
      // Small kana (ッ, ヶ).
      {u"乾燥アップル",
       "82 9A 87 F4 7F 02 7F 1C 7F 2C 7F 44 01 02 02 02 02 04 01 01 B8 FF 02 80 FF "
       "80 00 "},
      // Eight kana: two group bytes each side of FF.
      {u"あおのりあじさい",
       "7F 02 7F 06 7F 26 7F 43 7F 02 7F 13 7F 12 7F 03 01 02 02 02 02 02 03 01 "
       "01 FF 02 80 80 FF 80 80 00 "},
      // Kana and an unprintable hyphen.
      {u"茅ヶ崎市西久保 1592-X",
       "82 94 7F 0D 85 3A 85 8C 87 6C 83 30 8B 72 07 38 40 48 3A 75 01 01 "
       "01 A0 FF 02 80 FF 80 FF 01 80 37 06 82 00 "},
      // Digits, Latin letters and symbols: General's codes.
      {u"(03)3202-23XX", "14 36 3C 16 3C 3A 36 3A 3A 3C 75 75 01 01 01 01 80 27 06 82 00 "},
      {u"DataAccessPages", "4F 4A 6D 4A 4A 4D 4D 51 6B 6B 66 4A 55 51 6B 01 00 "},
      {u"1997年 売上高", "38 48 48 44 8A 1A 07 8A 53 86 CF 84 CD 01 00 "},
  };
  for (const auto& [text, hex] : cases) EXPECT_EQ(Hex(JapaneseKey(text)), hex);
}

// Without kanji, ー, 々 and kana iteration marks the Japanese key is the General one.
TEST(JapaneseTextKey, KeepsGeneralCodesForOtherCharacters) {
  for (const std::u16string& text :
       {std::u16string(u"Admin User"), std::u16string(u"0001"), std::u16string(u"é-ß"),
        std::u16string(u"ｱｲｳ ﾊﾞ"), std::u16string(u"〒100-0001"), std::u16string(u"ＡＢＣ")}) {
    EXPECT_EQ(Hex(JapaneseKey(text)), Hex(Key(text)));
    EXPECT_EQ(Hex(JapaneseKey(text, false)), Hex(Key(text, false)));
  }
}

TEST(JapaneseTextKey, DescendingInvertsTheKeyAndEndsWithZero) {
  const Bytes ascending = JapaneseKey(u"コーヒー");
  const Bytes descending = JapaneseKey(u"コーヒー", false);
  ASSERT_EQ(descending.size(), ascending.size() + 1);
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i)
    EXPECT_EQ(descending[i], static_cast<std::uint8_t>(~ascending[i])) << i;
  EXPECT_EQ(descending[ascending.size() - 1], 0xFF);
  EXPECT_EQ(descending.back(), 0x00);
}

// Characters whose Japanese code no Access-made key shows are refused, naming the character,
// and the key being appended to stays as it was.
TEST(JapaneseTextKey, RefusesCharactersWithoutAKnownCode) {
  const std::pair<std::u16string, const char*> cases[] = {
      {u"丂", "U+4E02"},           // a kanji beyond code page 932
      {u"㐀", "U+3400"},           // extension A
      {u"々木", "U+3005"},         // the repeat mark with no kanji before it
      {u"あ々", "U+3005"},         // ... after a kana
      {u"東々々", "U+3005"},       // ... after another repeat mark
      {u"東\u3099々", "U+3005"},   // ... after a voicing mark
      {u"ーあ", "U+30FC"},         // the long-vowel mark with no kana before it
      {u"東ー", "U+30FC"},         // ... after a kanji
      {u"ンー", "U+30FC"},         // ... after ン, which has no vowel
      {u"コーー", "U+30FC"},       // ... after another long-vowel mark
      {u"a ｰ", "U+FF70"},          // half-width, after a space
      {u"いすゞ", "U+309E"},       // kana iteration marks
      {u"こゝろ", "U+309D"},       // ...
      {u"ヽ", "U+30FD"},           // ...
      {u"C:\\dir", "U+005C"},      // a Japanese weight of its own
      {u"―", "U+2015"},            // ...
      {u"a\U0001F600", "U+D83D"},  // a surrogate half
  };
  for (const auto& [text, unit] : cases) {
    Bytes key = {0x7F};
    try {
      AppendJapaneseTextKey(text, true, key);
      ADD_FAILURE() << unit << ": no error";
    } catch (const UnknownKeyRule& e) {
      EXPECT_NE(std::string(e.what()).find(unit), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("1041"), std::string::npos) << e.what();
    }
    EXPECT_EQ(key, Bytes{0x7F}) << unit;
  }
}

}  // namespace
}  // namespace drelko::jet
