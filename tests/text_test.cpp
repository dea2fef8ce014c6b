// Shift-JIS byte rules, path rules, CP932 conversion and the input-path checks.
#include <gtest/gtest.h>
#include <iconv.h>
#include <sys/stat.h>

#include <optional>

#include "convert/input_check.h"
#include "convert/run_host.h"
#include "tests/test_support.h"
#include "text/cp932.h"
#include "text/path.h"
#include "text/sjis.h"
#include "text/unicode.h"

namespace drelko {
namespace {

using testing::Sjis;
using testing::TempDir;
using testing::WriteFile;

// All 256 byte values are tried, so both edges of each range count: 0x80, 0xA0, 0xDF and 0xFD must
// come out as single bytes, as must the half-width katakana between the two ranges.
TEST(SjisRules, LeadBytesAreTheTwoDoubleByteRanges) {
  for (int b = 0; b < 256; ++b) {
    bool expected = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    EXPECT_EQ(text::IsLeadByte(static_cast<unsigned char>(b)), expected) << b;
  }
}

// Trim cuts bytes from 0x20 down at the two ends, control characters such as 0x01 and 0x1F
// included. The blank inside "a b" stays, and a text of blanks alone becomes empty.
TEST(SjisRules, TrimRemovesEveryByteUpToBlank) {
  EXPECT_EQ(text::Trim(" \t\r\n\x01 a b \x1f "), "a b");
  EXPECT_EQ(text::Trim("   "), "");
  EXPECT_EQ(text::Trim(Sjis("　全角　")), Sjis("　全角　"));  // the double-byte blank stays
}

TEST(SjisRules, UpperCaseTouchesOnlyAsciiLetters) {
  // The closing "\xE0z" pins down that letters are raised byte by byte: the z becomes Z although a
  // lead byte stands before it. The kana keep their bytes because none of those is an ASCII
  // letter.
  std::string kana = Sjis("ｱｲ") + "ab" + Sjis("あ") + "\xE0z";
  std::string expected = Sjis("ｱｲ") + "AB" + Sjis("あ") + "\xE0Z";
  EXPECT_EQ(text::UpperCase(kana), expected);
  // The lowest 32-bit value has no positive counterpart of the same width, so a conversion that
  // negates first in 32 bits would fail here.
  EXPECT_EQ(text::IntToStr(-2147483648LL), "-2147483648");
  EXPECT_EQ(text::IntToStr(0), "0");
}

// The extension runs from the last dot after the last "/", dot included and case kept; the folder
// runs up to and including that "/". So the dot in "/data.d/ken_all" gives no extension, and
// "postal.mdb.bak" gives only ".bak".
TEST(PathRules, ExtensionAndFolder) {
  struct Case {
    const char* path;
    const char* ext;
    const char* folder;
  } cases[] = {
      {"/data/ken_all.csv", ".csv", "/data/"},
      {"ken_all.CSV", ".CSV", ""},
      {"/data.d/ken_all", "", "/data.d/"},
      {"/data/postal.mdb.bak", ".bak", "/data/"},
      {"/data/データ.mdb", ".mdb", "/data/"},
      {"a\\b.mdb", ".mdb", ""},  // "\" is an ordinary character here
      {"noext", "", ""},
      {"/dir/.hidden", ".hidden", "/dir/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(text::ExtractFilePath(c.path), c.folder) << c.path;
  }
}

TEST(PathRules, FileExistsFindsFilesNotFoldersAndMatchesWildcards) {
  TempDir dir;
  WriteFile(dir.File("postal.mdb"), "x");
  ::mkdir(dir.File("folder.mdb").c_str(), 0755);
  EXPECT_TRUE(text::FileExists(dir.File("postal.mdb")));
  EXPECT_FALSE(text::FileExists(dir.File("missing.mdb")));
  EXPECT_FALSE(text::FileExists(dir.File("folder.mdb")));
  EXPECT_FALSE(text::FileExists(""));
  // "?" stands for one character and "*" for a run of them, so both patterns reach postal.mdb.
  EXPECT_TRUE(text::FileExists(dir.File("post?l.mdb")));
  EXPECT_TRUE(text::FileExists(dir.File("p*.mdb")));
  EXPECT_FALSE(text::FileExists(dir.File("f*.mdb")));  // the first match is a folder
  EXPECT_FALSE(text::FileExists(dir.File("q*.mdb")));
}

TEST(Cp932, ConvertsBothWaysAndKeepsHalfWidthKana) {
  // The sample mixes kanji, half-width kana, full-width digits and tilde, the NEC character ① and
  // the IBM character 髙. Plain Shift-JIS without those additions could not carry it there and
  // back.
  const std::string utf8 = "北海道 ｻｯﾎﾟﾛｼ （１～１９丁目） ①髙";
  std::string sjis = text::Utf8ToCp932(utf8);
  EXPECT_EQ(text::Cp932ToUtf8(sjis), utf8);
  EXPECT_EQ(text::Utf16ToUtf8(text::Cp932ToUtf16(sjis)), utf8);
  EXPECT_EQ(text::Cp932ToUtf8("\x82\xa0"), "あ");
  EXPECT_EQ(text::Cp932ToUtf8("\xb1"), "ｱ");
  // 0x5C and 0x7E must stay the backslash and the tilde; some Shift-JIS tables turn them into the
  // yen sign and the overline.
  EXPECT_EQ(text::Cp932ToUtf8("a\\~"), "a\\~");
}

// Both forms at once are each what the conversion into it alone gives, over memory reused.
TEST(Cp932, BothFormsInOnePass) {
  // Both strings start with other text, and the samples go from long to empty to longer to short,
  // so any rest of an earlier result would show in the comparison.
  std::string utf8 = "left over";
  std::u16string utf16 = u"left over too";
  for (const char* text : {"北海道 ｻｯﾎﾟﾛｼ （１～１９丁目） ①髙", "", "ascii only", "ｱ"}) {
    const std::string sjis = text::Utf8ToCp932(text);
    text::Cp932ToUtf8AndUtf16(sjis, utf8, utf16);
    EXPECT_EQ(utf8, text);
    EXPECT_EQ(utf16, text::Cp932ToUtf16(sjis)) << text;
  }
  EXPECT_THROW(text::Cp932ToUtf8AndUtf16("\x85\x40", utf8, utf16), text::ConversionError);
}

// The C library's CP932 converter's UTF-8 for `bytes`, or nothing when it refuses them.
std::optional<std::string> LibraryUtf8(const std::string& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  // A missing converter must not look like refused bytes: returning nothing here would make the
  // caller expect an error for every code.
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("no CP932 converter");
  // Four bytes of room for each input byte is more than UTF-8 needs here, so iconv cannot fail for
  // lack of space and a failure means that the bytes were refused.
  std::string out(bytes.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  char* at = out.data();
  size_t inLeft = bytes.size(), outLeft = out.size();
  // On success iconv returns a count of irreversible conversions, which need not be zero, so only
  // the value -1 is taken as failure.
  const bool ok = iconv(cd, &in, &inLeft, &at, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// Every single byte and every pair after a lead byte decodes, between neighbours, as the C
// library's converter decodes it, in each of the three conversions, over memory reused from
// text to text; a code it refuses fails each of them.
TEST(Cp932, EveryCodeDecodesAsTheCLibraryDoes) {
  std::string utf8;
  std::u16string utf16;
  int mapped = 0;
  // A code below 0x100 is one byte; above that its high byte is the lead and its low byte the
  // second. 0x82A0 is tried as 0x82 0xA0, while 0x4100 is skipped because 0x41 leads nothing.
  for (int code = 0; code < 0x10000; ++code) {
    const auto lead = static_cast<unsigned char>(code >> 8);
    const auto last = static_cast<unsigned char>(code & 0xFF);
    std::string bytes;
    if (code < 0x100) {
      if (text::IsLeadByte(last)) continue;  // it would pair with the neighbour after it
      bytes.assign(1, static_cast<char>(last));
    } else {
      if (!text::IsLeadByte(lead)) continue;
      bytes = {static_cast<char>(lead), static_cast<char>(last)};
    }
    // The neighbours show whether the right number of bytes was consumed: taking one too many
    // would swallow the kana, taking one too few would leave a stray byte before it.
    const std::string sjis = "a" + bytes + "\xb1z";  // "ｱ", a half-width kana, after it
    const std::optional<std::string> expected = LibraryUtf8(sjis);
    if (!expected) {
      EXPECT_THROW(text::Cp932ToUtf8(sjis), text::ConversionError) << code;
      EXPECT_THROW(text::Cp932ToUtf16(sjis), text::ConversionError) << code;
      // A failed call may leave the two strings with any length and content; the next code that
      // decodes reuses them and must still give an exact result.
      EXPECT_THROW(text::Cp932ToUtf8AndUtf16(sjis, utf8, utf16), text::ConversionError) << code;
      continue;
    }
    ++mapped;
    EXPECT_EQ(text::Cp932ToUtf8(sjis), *expected) << code;
    EXPECT_EQ(text::Utf16ToUtf8(text::Cp932ToUtf16(sjis)), *expected) << code;
    text::Cp932ToUtf8AndUtf16(sjis, utf8, utf16);
    EXPECT_EQ(utf8, *expected) << code;
    EXPECT_EQ(text::Utf16ToUtf8(utf16), *expected) << code;
  }
  // Without this floor, a library converter that refused nearly everything would let the test pass
  // on the expected errors alone.
  EXPECT_GT(mapped, 7000);  // the JIS X 0208 characters and NEC's and IBM's additions
}

TEST(Cp932, UnmappableBytesAndCharactersFailClearly) {
  struct Case {
    std::string bytes;
    const char* names;
  } cases[] = {
      {"ab\x82", "0x82 at byte 2"},      // a lead byte at the end
      {"\x85\x40", "0x85 0x40"},         // an unassigned pair
      {std::string("\xA0", 1), "0xA0"},  // an unassigned single byte
  };
  // Only the part naming the bytes is searched for, so the rest of the message may change. "ab"
  // fills bytes 0 and 1, which puts the stray 0x82 at byte 2.
  for (const Case& c : cases) {
    try {
      text::Cp932ToUtf8(c.bytes);
      ADD_FAILURE() << "no error for " << c.names;
    } catch (const text::ConversionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(text::Utf8ToCp932("😀"), text::ConversionError);
  EXPECT_THROW(text::Utf8ToCp932("\xff"), text::ConversionError);
  // The emoji is two UTF-16 units, yet one "?" must replace the whole character.
  EXPECT_EQ(text::Utf8ToCp932Lossy("a😀b"), "a?b");
}

TEST(Unicode, Utf8AndUtf16RoundTrip) {
  const std::string utf8 = "aé日本😀";
  EXPECT_EQ(text::Utf16ToUtf8(text::Utf8ToUtf16(utf8)), utf8);
  EXPECT_EQ(text::Utf8ToUtf16("😀").size(), 2u);
  // Characters are counted, not storage: the five take 13 bytes in UTF-8 and 6 units in UTF-16.
  EXPECT_EQ(text::Utf8Length(utf8), 5u);
  EXPECT_TRUE(text::IsValidUtf8(utf8));
  EXPECT_FALSE(text::IsValidUtf8("\xc0\xaf"));  // overlong
  EXPECT_FALSE(text::IsValidUtf8(Sjis("日本")));
  // The escape ends at "x", which is no hex digit, so the text is a lone high surrogate followed
  // by a letter.
  EXPECT_THROW(text::Utf16ToUtf8(u"\xd800x"), text::ConversionError);
}

// The checks run in the order empty, extension, existence. "x.y/postal" does not exist either, yet
// the extension is what gets reported. Case does not matter in the extension, and a folder with
// the right one counts as missing.
TEST(InputFileChecks, MessagesInTheirOrder) {
  TempDir dir;
  WriteFile(dir.File("postal.MdB"), "x");
  WriteFile(dir.File("postal.mdb.bak"), "x");
  ::mkdir(dir.File("dir.mdb").c_str(), 0755);
  const std::string missing =
      "入力された 郵便番号DB は存在していません.\n郵便番号DB を再度入力して下さい.";
  struct Case {
    std::string path;
    std::optional<std::string> problem;
  } cases[] = {
      {"", "郵便番号DB を入力して下さい."},
      {dir.File("postal.MdB"), std::nullopt},
      {dir.File("postal.mdb.bak"), "拡張子 MDB のファイルを指定して下さい."},
      {dir.File("x.y/postal"), "拡張子 MDB のファイルを指定して下さい."},
      {dir.File("absent.mdb"), missing},
      {dir.File("dir.mdb"), missing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        convert::InputFileProblem(c.path, convert::kDatabaseLabel, convert::kDatabaseExtension),
        c.problem)
        << c.path;
  }
  // The label and extension appear in the message as the caller wrote them.
  EXPECT_EQ(convert::InputFileProblem(dir.File("a.txt"), "郵便番号ﾃﾞｰﾀ", "csv"),
            "拡張子 csv のファイルを指定して下さい.");
}

// The last character decides: a full stop is added when its code is above that of "." (0x2E). ")"
// is 0x29 and "%" is 0x25, so those texts stay as they are, as does an empty one.
TEST(DefaultErrorBox, AddsAFullStopAfterCharactersAboveIt) {
  EXPECT_EQ(convert::DefaultErrorText("ファイルが見つかりません"), "ファイルが見つかりません.");
  EXPECT_EQ(convert::DefaultErrorText("I/O エラー (5)"), "I/O エラー (5)");
  EXPECT_EQ(convert::DefaultErrorText("done."), "done.");
  EXPECT_EQ(convert::DefaultErrorText("error"), "error.");
  EXPECT_EQ(convert::DefaultErrorText("50%"), "50%");
  EXPECT_EQ(convert::DefaultErrorText(""), "");
}

}  // namespace
}  // namespace drelko
