// Conversion between Unicode and Windows code pages: the bytes Windows' code pages 1252, 1250
// and 932 give each character, the characters a code page cannot hold, bytes that are no
// character, and code pages the C library does not know.
#include "text/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/test_support.h"
#include "text/unicode.h"

namespace drelko::text {
namespace {

struct Mapping {
  std::uint16_t codePage;
  const char* utf8;
  std::string bytes;
  const char* why;
};

// Characters and the bytes Windows stores for them: both directions must agree.
const Mapping kMappings[] = {
    {1252, "Plain ASCII, 0-9 ~", "Plain ASCII, 0-9 ~", "ASCII is itself"},
    {1252, "\xE2\x82\xAC", "\x80", "the euro sign sits at 0x80"},
    {1252, "\xC5\xA1\xC5\xB8\xC6\x92\xE2\x80\x9C\xE2\x84\xA2", "\x9A\x9F\x83\x93\x99",
     "the other characters of 0x80-0x9F: š Ÿ ƒ \u201C ™"},
    {1252, "\xC3\xA9\xC3\x9F\xC2\xA0\xC3\xBF", "\xE9\xDF\xA0\xFF", "Latin-1 above 0xA0 is itself"},
    {1250, "\xC5\x81\xC3\xB3\x64\xC5\xBA", "\xA3\xF3\x64\x9F", "another code page by number: Łódź"},
    {932, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\x93\xFA\x96\x7B\x8C\xEA", "kanji: 日本語"},
    {932, "\xEF\xBD\xB1\xEF\xBC\xA1", "\xB1\x82\x60",
     "half-width ｱ is one byte, full-width Ａ two"},
    {932, "\xEF\xBD\x9E", "\x81\x60", "FULLWIDTH TILDE U+FF5E is the wave dash of 0x8160"},
    {932, "\xE2\x80\x95", "\x81\x5C", "HORIZONTAL BAR U+2015 is the dash of 0x815C"},
    {932, "\xE2\x91\xA0\xE2\x84\x96", "\x87\x40\x87\x82", "NEC row 13: ① and № (not IBM's 0xFA59)"},
    {932, "\xE2\x85\xB0\xE7\xBA\x8A", "\xFA\x40\xFA\x5C",
     "IBM extensions: ⅰ and 纊 (not the NEC-selected 0xED40)"},
    {932, "\xE2\x88\xB5\xEF\xBF\xA2", "\x81\xE6\x81\xCA",
     "JIS forms first: ∵ and ￢ (not 0xFA5B, 0xFA54)"},
};

TEST(CodePage, EncodesAndDecodesAsWindowsDoes) {
  for (const Mapping& m : kMappings) {
    const CodePage& page = CodePage::Get(m.codePage);
    const std::u16string text = Utf8ToUtf16(m.utf8);
    EXPECT_EQ(page.Encode(text), m.bytes) << m.why;
    EXPECT_EQ(page.EncodeUtf8(m.utf8), m.bytes) << m.why;
    EXPECT_EQ(page.Decode(m.bytes), text) << m.why;
    EXPECT_EQ(page.DecodeToUtf8(m.bytes), m.utf8) << m.why;
    EXPECT_EQ(page.EncodedLength(text), m.bytes.size()) << m.why;
  }
}

// Codes of 932 that stand for a character whose preferred code is another (the NEC-selected
// IBM extensions and IBM's duplicates of NEC row 13): they read, and write back as the other.
TEST(CodePage, DuplicateCodesOf932ReadAsTheirCharacter) {
  const CodePage& page = CodePage::Get(932);
  const struct {
    std::string bytes;
    std::string preferred;
  } cases[] = {{"\xED\x40", "\xFA\x5C"}, {"\xFA\x54", "\x81\xCA"}, {"\xFA\x59", "\x87\x82"}};
  for (const auto& c : cases) {
    const std::u16string text = page.Decode(c.bytes);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(page.Decode(c.preferred), text);
    EXPECT_EQ(page.Encode(text), c.preferred);
  }
}

// Code page 932 by number maps every byte and every two bytes after a possible lead byte as the
// program's CP932 conversion of the postal data does, both ways.
TEST(CodePage, AgreesWithTheDataFileConversionOn932) {
  const CodePage& page = CodePage::Get(932);
  int decoded = 0;
  for (int code = 0; code <= 0xFFFF; code = code == 0xFF ? 0x8100 : code + 1) {
    std::string bytes;
    if (code >= 0x100) bytes.push_back(static_cast<char>(code >> 8));
    bytes.push_back(static_cast<char>(code & 0xFF));
    std::u16string expected;
    try {
      expected = Cp932ToUtf16(bytes);
    } catch (const ConversionError&) {
      EXPECT_THROW(page.Decode(bytes), ConversionError) << code;
      continue;
    }
    ASSERT_EQ(page.Decode(bytes), expected) << code;
    ASSERT_EQ(page.Encode(expected), Utf16ToCp932(expected)) << code;
    ++decoded;
  }
  EXPECT_GT(decoded, 7000);  // ASCII, kana, the JIS levels, the NEC and IBM extensions
}

// Every character of the real data file can be stored in code page 932 by number: its text
// encodes back to the file's own bytes.
TEST(CodePage, TheRealDataFileRoundTripsThrough932) {
  const std::string bytes = testing::ReadFile(testing::SharedDir() + "/data/KEN_ALL.CSV");
  ASSERT_GT(bytes.size(), 10'000'000u);
  const CodePage& page = CodePage::Get(932);
  const std::u16string text = page.Decode(bytes);
  EXPECT_TRUE(text == Cp932ToUtf16(bytes));  // not printed: ten million characters
  EXPECT_TRUE(page.Encode(text) == bytes);
  EXPECT_EQ(page.EncodedLength(text), bytes.size());
}

// Every byte of 1252 but the five it leaves unassigned reads as one character and writes back
// as itself.
TEST(CodePage, EveryAssignedByteOf1252RoundTrips) {
  const CodePage& page = CodePage::Get(1252);
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      EXPECT_THROW(page.Decode(byte), ConversionError) << b;
      continue;
    }
    const std::u16string text = page.Decode(byte);
    ASSERT_EQ(text.size(), 1u) << b;
    EXPECT_EQ(page.Encode(text), byte) << b;
  }
}

// A character the code page cannot hold fails, naming it and where it is; nothing is replaced
// by "?" or by a look-alike. The C library's converter for 932 maps U+301C WAVE DASH, U+2014 EM
// DASH, U+00A5 YEN SIGN and U+00AC NOT SIGN one way only (to 0x8160, 0x815C, 0x5C and 0x81CA,
// which read back as U+FF5E, U+2015, "\" and U+FFE2): stored, they would come back as other
// characters, so they are refused too.
TEST(CodePage, RefusesCharactersTheCodePageCannotHold) {
  const struct {
    std::uint16_t codePage;
    const char* utf8;
    const char* named;
  } cases[] = {
      {1252, "ab\xE6\x97\xA5", "U+65E5 \"\xE6\x97\xA5\" at character 2"},
      {1252, "\xF0\x9F\x98\x80", "U+1F600"},
      {1252, "x\xC2\x81", "U+0081"},
      {932, "\xE3\x80\x9C", "U+301C"},
      {932, "a\xE2\x80\x94", "U+2014 \"\xE2\x80\x94\" at character 1"},
      {932, "\xC2\xA5", "U+00A5"},
      {932, "\xC2\xAC", "U+00AC"},
      {932, "\xE2\x82\xAC", "U+20AC"},
      {932, "\xC3\xA9", "U+00E9"},
  };
  for (const auto& c : cases) {
    const CodePage& page = CodePage::Get(c.codePage);
    try {
      page.EncodeUtf8(c.utf8);
      ADD_FAILURE() << c.named << " was encoded";
    } catch (const ConversionError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.named), std::string::npos) << message;
      EXPECT_NE(message.find("code page " + std::to_string(c.codePage)), std::string::npos)
          << message;
    }
    EXPECT_THROW(page.EncodedLength(Utf8ToUtf16(c.utf8)), ConversionError) << c.named;
  }
  EXPECT_THROW(CodePage::Get(932).Encode(std::u16string(1, char16_t{0xD800})), ConversionError);
}

// Strict decoding refuses each byte sequence that is no character; decoding for showing puts
// a "?" for its first byte and goes on with the next, which may start a character of its own.
TEST(CodePage, RefusesBytesThatAreNoCharacter) {
  const struct {
    std::uint16_t codePage;
    std::string bytes;
    const char* named;
    std::string readable;
  } cases[] = {
      {1252, "AA\x81zz", "0x81 at byte 2", "AA?zz"},
      {932, "\x82\xA0\x82", "0x82 at byte 2", "\xE3\x81\x82?"},  // a lead byte at the end
      {932, "\x85\x40", "0x85 0x40 at byte 0", "?@"},            // an unassigned row
      {932, "a\xA0", "0xA0 at byte 1", "a?"},
      {932, "\xFD", "0xFD at byte 0", "?"},
      {932, "\x81\x20", "0x81 0x20 at byte 0", "? "},  // a lead byte before a byte no trail can be
  };
  for (const auto& c : cases) {
    try {
      CodePage::Get(c.codePage).Decode(c.bytes);
      ADD_FAILURE() << c.named << " was decoded";
    } catch (const ConversionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_THROW(CodePage::Get(c.codePage).DecodeToUtf8(c.bytes), ConversionError) << c.named;
    std::string shown = "<";
    CodePage::Get(c.codePage).AppendReadable(c.bytes, '?', shown);
    EXPECT_EQ(shown, "<" + c.readable) << c.named;
  }
}

TEST(CodePage, AnUnknownCodePageIsAClearError) {
  for (std::uint16_t number : {1, 9999, 65535}) {
    try {
      CodePage::Get(number);
      ADD_FAILURE() << number << " was found";
    } catch (const UnknownCodePage& e) {
      EXPECT_NE(std::string(e.what()).find("code page " + std::to_string(number) + " is unknown"),
                std::string::npos)
          << e.what();
    }
  }
}

// TEXT(n) of an Access 97 database counts bytes: TEXT(20) holds ten full-width characters of
// 932, twenty ASCII ones, and eleven full-width ones are too long.
TEST(CodePage, EncodedLengthCountsBytes) {
  const CodePage& japanese = CodePage::Get(932);
  EXPECT_EQ(japanese.EncodedLength(Utf8ToUtf16("東京都千代田区千代田一")), 22u);
  EXPECT_EQ(japanese.EncodedLength(Utf8ToUtf16("ﾄｳｷｮｳﾄ")), 6u);
  EXPECT_EQ(japanese.EncodedLength(Utf8ToUtf16("１２３４５６７８９０")), 20u);
  EXPECT_EQ(japanese.EncodedLength(Utf8ToUtf16("100-0001")), 8u);
  EXPECT_EQ(CodePage::Get(1252).EncodedLength(Utf8ToUtf16("Zürich")), 6u);
  EXPECT_EQ(&CodePage::Get(932), &japanese);  // made once, shared
}

}  // namespace
}  // namespace drelko::text
