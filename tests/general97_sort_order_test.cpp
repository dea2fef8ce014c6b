// Tests of Access 97's General sort order: the generated table against Access's code list and
// its reader, every text key the Access 97 fixtures hold (tests/data/general97_keys.txt) computed
// again byte for byte, and the texts whose keys are refused.
#include "jet/general97_sort_order.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jet/index_key.h"
#include "jet/jet_error.h"
#include "jet/tools/general97_code_list.h"
#include "tests/index_key_hex.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct FixtureKey {
  bool ascending;
  std::string value;  // code page 1252
  Bytes key;          // flag byte included
};

Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::vector<FixtureKey> ReadFixtureKeys() {
  std::ifstream in(testing::SourceDir() + "/tests/data/general97_keys.txt");
  std::vector<FixtureKey> keys;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string direction, value, key;
    fields >> direction >> value >> key;
    const Bytes valueBytes = FromHex(value);
    keys.push_back(
        {direction == "A", std::string(valueBytes.begin(), valueBytes.end()), FromHex(key)});
  }
  return keys;
}

// The column's part of an index entry: its flag byte, then the text key.
Bytes EntryPart(std::string_view value, bool ascending) {
  Bytes part{ascending ? kAscendingFlag : kDescendingFlag};
  AppendGeneral97TextKey(value, ascending, part);
  return part;
}

Bytes EntryPart(std::u16string_view value, bool ascending) {
  Bytes part{ascending ? kAscendingFlag : kDescendingFlag};
  AppendGeneral97TextKey(value, ascending, part);
  return part;
}

// The Unicode text of code page 1252 bytes as the list reads them: the listed character for a
// byte of 0x80-0x9F that has one, the byte's own value otherwise.
std::u16string ListText(std::string_view bytes) {
  std::u16string text;
  for (char c : bytes) {
    auto unit = static_cast<char16_t>(static_cast<std::uint8_t>(c));
    for (const General97Character& listed : General97Characters())
      if (listed.byte == unit) unit = listed.unit;
    text.push_back(unit);
  }
  return text;
}

TEST(General97SortTable, HoldsEveryCodeOfTheList) {
  const std::string folder = testing::SharedDir() + "/data/sortorder";
  const std::vector<General97SortCode> list = general97_code_list::ReadByteCodes(folder);
  ASSERT_EQ(list.size(), 256u);
  for (int b = 0; b < 256; ++b)
    EXPECT_EQ(General97Code(static_cast<std::uint8_t>(b)), list[b]) << "byte " << b;
  const std::vector<General97Character> characters = general97_code_list::ReadCharacters(folder);
  EXPECT_EQ(General97Characters(), characters);
  for (const General97Character& c : characters) EXPECT_EQ(General97ByteOf(c.unit), c.byte);
}

TEST(General97CodeList, ParsesEachKindOfLine) {
  using K = General97SortCode::Kind;
  EXPECT_EQ(general97_code_list::ParseLine("X").kind, K::kIgnored);
  const General97SortCode two = general97_code_list::ParseLine("S6066");
  EXPECT_EQ(two.kind, K::kSimple);
  EXPECT_EQ(two.primaryLength, 2);
  EXPECT_EQ(two.primary[1], 0x66);
  const General97SortCode g = general97_code_list::ParseLine("G60");
  EXPECT_EQ(g.kind, K::kSignificant);
  EXPECT_EQ(g.extra, kGeneral97PlainExtra);
  const General97SortCode i = general97_code_list::ParseLine("I62,09");
  EXPECT_EQ(i.kind, K::kInternational);
  EXPECT_EQ(i.primary[0], 0x62);
  EXPECT_EQ(i.extra, 0x09);
}

TEST(General97CodeList, RejectsMalformedLines) {
  for (const char* line : {"", "Q10", "S", "X1", "G6066", "I60", "I60,", "I60,02", "I60,10",
                           "I6066,04", "S123456", "SZ1"}) {
    EXPECT_THROW(general97_code_list::ParseLine(line), std::runtime_error) << line;
  }
  testing::TempDir dir;
  EXPECT_THROW(general97_code_list::ReadByteCodes(dir.path()), std::runtime_error);
  testing::WriteFile(dir.File(general97_code_list::kUnicodeFile), "338,140\n300,156\n");
  EXPECT_THROW(general97_code_list::ReadCharacters(dir.path()), std::runtime_error);
}

// Every key of the fixtures, from the bytes of the value and from its Unicode text.
TEST(General97TextKey, EqualsEveryKeyAccess97Wrote) {
  const std::vector<FixtureKey> keys = ReadFixtureKeys();
  ASSERT_GT(keys.size(), 1400u);
  int wrong = 0;
  for (const FixtureKey& k : keys) {
    const Bytes fromBytes = EntryPart(k.value, k.ascending);
    const Bytes fromText = EntryPart(ListText(k.value), k.ascending);
    if (fromBytes == k.key && fromText == k.key) continue;
    if (++wrong <= 10) {
      ADD_FAILURE() << (k.ascending ? "ascending " : "descending ")
                    << Hex(Bytes(k.value.begin(), k.value.end())) << ": Access wrote " << Hex(k.key)
                    << ", computed " << Hex(fromBytes) << "/ " << Hex(fromText);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// The layout on a few texts: primary bytes, then the nibbles 0, extra codes, 0, padding.
TEST(General97TextKey, LaysOutPrimaryBytesThenExtraCodeNibbles) {
  const struct {
    std::u16string text;
    const char* ascending;
  } cases[] = {
      {u"AA", "60 60 00 "},
      {u"aA", "60 60 00 "},                           // case is not weighed
      {u"AA\u00C0AA", "60 60 60 60 60 02 23 00 "},    // À: 2 2 3, trailing 2s gone
      {u"-\u00C1-\u00C1-", "1E 60 1E 60 1E 04 40 "},  // hyphens have no place in the nibbles
      {u"\u00C6", "60 66 00 "},                       // Æ: two primary bytes, no extra code
      {std::u16string(u"A\0B", 3), "60 61 00 "},      // NUL is left out
      {u"\u20AC\u0153", "10 72 66 00 "},              // listed characters: € 0x80, œ 0x9C
  };
  for (const auto& c : cases) {
    const std::u16string& text = c.text;
    Bytes ascending;
    AppendGeneral97TextKey(text, true, ascending);
    EXPECT_EQ(Hex(ascending), c.ascending) << Hex(Bytes(text.begin(), text.end()));
    Bytes descending;
    AppendGeneral97TextKey(text, false, descending);
    ASSERT_EQ(descending.size(), ascending.size());
    for (std::size_t i = 0; i < ascending.size(); ++i)
      EXPECT_EQ(descending[i], static_cast<std::uint8_t>(~ascending[i]));
  }
}

// Texts whose key no Access 97 entry shows the rule of: refused, and `out` left as it was.
TEST(General97TextKey, RefusesWhatNoKeyShows) {
  const struct {
    std::u16string text;
    const char* why;
  } cases[] = {
      {u"AA\u0100", "U+0100"},  // a character the list does not give
      {u"A\u3042", "U+3042"},  {u"AA ", "space"},
      {u"", "empty"},          {std::u16string(256, u'a'), "256 bytes"},
  };
  for (const auto& c : cases) {
    Bytes out{0x7F};
    try {
      AppendGeneral97TextKey(c.text, true, out);
      ADD_FAILURE() << c.why << ": a key was written";
    } catch (const UnknownKeyRule& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(out, Bytes{0x7F});
  }
  Bytes out;
  EXPECT_THROW(AppendGeneral97TextKey(std::string("AA "), true, out), UnknownKeyRule);
  EXPECT_THROW(AppendGeneral97TextKey(std::string(), true, out), UnknownKeyRule);
  EXPECT_THROW(AppendGeneral97TextKey(std::string(256, 'a'), false, out), UnknownKeyRule);
  EXPECT_TRUE(out.empty());
  AppendGeneral97TextKey(std::string(255, 'a'), true, out);
  EXPECT_EQ(out.size(), 256u);
}

}  // namespace
}  // namespace drelko::jet
