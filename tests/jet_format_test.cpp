// The pieces of the Jet 4 format read on their own: bounds-checked bytes, text in both forms,
// fixed-size values, the header's mask, and the text forms that the CSV export shares with
// mdb-export.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "jet/byte_view.h"
#include "jet/byte_writer.h"
#include "jet/column_value.h"
#include "jet/csv_export.h"
#include "jet/database_header.h"
#include "jet/jet_text.h"
#include "jet/rc4.h"
#include "tests/jet_fixtures.h"
#include "tests/test_support.h"

namespace drelko::jet {
namespace {

// Takes ints so that values such as 0xFF can be listed without a cast each; every one is cut to a
// byte.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> bytes;
  for (int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

// The view is given a pointer into `bytes`, so the vector must outlive it. A temporary vector
// lasts to the end of the full expression, which is enough for a decoding call made in the same
// statement. Tests that look for the page number in an error pass their own.
ByteView View(const std::vector<std::uint8_t>& bytes, std::uint32_t page = 7) {
  return ByteView(bytes.data(), bytes.size(), page);
}

TEST(ByteViewTest, ReadsLittleAndBigEndianInsideItsBounds) {
  auto bytes = Bytes({0x01, 0x02, 0x03, 0x04, 0x05});
  ByteView view = View(bytes);
  EXPECT_EQ(view.U16(0), 0x0201);
  EXPECT_EQ(view.U24(1), 0x040302u);
  EXPECT_EQ(view.U32(1), 0x05040302u);
  EXPECT_EQ(view.U24BigEndian(0), 0x010203u);
  // Offsets in a sub-view start again at its own first byte, so U16(0) reads bytes 3 and 4 of the
  // whole.
  EXPECT_EQ(view.Sub(3, 2).U16(0), 0x0504);
  // Range takes a start and an end where Sub takes an offset and a length; equal ends give an
  // empty view, not an error.
  EXPECT_EQ(view.Range(2, 2).size(), 0u);
}

TEST(ByteViewTest, AReadOutsideNamesThePage) {
  auto bytes = Bytes({1, 2, 3, 4});
  ByteView view = View(bytes, 42);
  struct Case {
    const char* what;
    std::function<void()> read;
  };
  // The view has bytes 0 to 3. U32(1) would need byte 4, and From(5) starts beyond even the end
  // position. The huge offset guards the bound check itself: adding the width 2 to the largest
  // size_t wraps to 1, which would look like a valid end.
  const Case cases[] = {
      {"U32 past the end", [&] { view.U32(1); }},
      {"U8 at the end", [&] { view.U8(4); }},
      {"huge offset", [&] { view.U16(std::numeric_limits<std::size_t>::max()); }},
      {"Sub longer than the rest", [&] { view.Sub(2, 3); }},
      {"Range backwards", [&] { view.Range(3, 2); }},
      {"From past the end", [&] { view.From(5); }},
  };
  for (const Case& c : cases) {
    try {
      c.read();
      // Records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("page 42"), std::string::npos) << c.what;
    }
  }
}

TEST(ByteWriterTest, WritesWhatAByteViewReadsBackAndNothingElse) {
  // The 0xEE filling shows up stray writes: the calls below cover bytes 0 to 19, and the last four
  // must still be 0xEE. The values are chosen so that byte i ends up holding i + 1, which exposes
  // a wrong offset or byte order at once.
  std::vector<std::uint8_t> bytes(24, 0xEE);
  ByteWriter out(bytes, 9);
  out.U8(0, 0x01);
  out.U16(1, 0x0302);
  out.U24(3, 0x060504);
  out.U32(6, 0x0A090807);
  out.U64(10, 0x1211100F0E0D0C0Bull);
  out.Bytes(18, Bytes({0x13, 0x14}));
  EXPECT_EQ(bytes, Bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                          0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14, 0xEE, 0xEE, 0xEE, 0xEE}));
  ByteView view = out.View();
  EXPECT_EQ(view.page(), 9u);
  EXPECT_EQ(view.U64(10), 0x1211100F0E0D0C0Bull);
}

TEST(ByteWriterTest, AnAppenderLaysOutNumbersFrontToBack) {
  // The vector starts with one byte to show that appending leaves existing content in place. That
  // byte counts in size(): 1 + 1 + 2 + 4 + 2 + 8 + 1 = 19.
  std::vector<std::uint8_t> appended{0x55};
  ByteAppender append(appended);
  append.U8(0xAB);
  append.U16(0xCDEF);
  append.U32(0x01234567);
  append.Zeros(2);
  append.U64(0x89ABCDEF01234567ull);
  append.Bytes(Bytes({0x77}));
  EXPECT_EQ(append.size(), 19u);
  EXPECT_EQ(appended,
            (std::vector<std::uint8_t>{0x55, 0xAB, 0xEF, 0xCD, 0x67, 0x45, 0x23, 0x01, 0, 0, 0x67,
                                       0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89, 0x77}));
}

TEST(ByteWriterTest, AWriteOutsideNamesThePageAndChangesNothing) {
  const auto original = Bytes({1, 2, 3, 4});
  std::vector<std::uint8_t> bytes = original;
  ByteWriter out(bytes, 42);
  struct Case {
    const char* what;
    std::function<void()> write;
  };
  // Several cases fit in part: U32(1) has room for three of its four bytes and Bytes(3) for one of
  // two. A writer that stored bytes before checking the full width would leave those changed.
  const Case cases[] = {
      {"U32 past the end", [&] { out.U32(1, 0xFFFFFFFF); }},
      {"U8 at the end", [&] { out.U8(4, 0xFF); }},
      {"U64 longer than the bytes", [&] { out.U64(0, ~0ull); }},
      {"huge offset", [&] { out.U16(std::numeric_limits<std::size_t>::max(), 0xFFFF); }},
      {"Bytes past the end",
       [&] {
         out.Bytes(3, Bytes({9, 9}));
       }},
  };
  for (const Case& c : cases) {
    try {
      c.write();
      ADD_FAILURE() << c.what << ": no error";
    } catch (const JetError& e) {
      EXPECT_NE(std::string(e.what()).find("page 42"), std::string::npos) << c.what;
    }
    // Stands outside the try so that the buffer is compared whether or not the write threw. The
    // cases share one buffer, so each relies on the one before having left it intact.
    EXPECT_EQ(bytes, original) << c.what;
  }
}

TEST(JetTextTest, DecodesBothFormsIntoUtf8) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> stored;
    std::string utf8;
  };
  // Plain text is UTF-16, low byte first: 0x42, 0x30 is U+3042. After the mark 0xFF, 0xFE each
  // character takes one byte until a 0 switches to two-byte characters, and another 0 switches
  // back. Text may end in either mode. The pair D83D DE00 joins into U+1F600, while half a pair
  // becomes the replacement character U+FFFD.
  const Case cases[] = {
      {"UCS-2", Bytes({'a', 0, 0xE9, 0, 0x42, 0x30}), "a\xC3\xA9\xE3\x81\x82"},
      {"compressed", Bytes({0xFF, 0xFE, 'a', 'b', 'c'}), "abc"},
      {"compressed, then two bytes, then one", Bytes({0xFF, 0xFE, 'x', 0, 0x42, 0x30, 0, 'y'}),
       "x\xE3\x81\x82y"},
      {"compressed, ending in two-byte mode", Bytes({0xFF, 0xFE, 0, 0x42, 0x30}), "\xE3\x81\x82"},
      {"surrogate pair", Bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
      {"lone surrogate", Bytes({0x3D, 0xD8, 'a', 0}),
       "\xEF\xBF\xBD"
       "a"},
      {"empty", Bytes({}), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeJetText(View(c.stored)), c.utf8) << c.name;
  }
}

TEST(JetTextTest, OddTwoByteTextIsDamage) {
  // The first text has three bytes, which can't be split into pairs. In the second the 0 after 'a'
  // switches to two-byte mode with a single byte left over.
  for (const auto& stored : {Bytes({'a', 0, 'b'}), Bytes({0xFF, 0xFE, 'a', 0, 0x42})}) {
    EXPECT_THROW(DecodeJetText(View(stored)), JetError);
  }
}

TEST(ColumnValueTest, DecodesFixedSizeValues) {
  // A kByte is unsigned, while kInteger and kLong are signed: 0xFFFE reads as -2.
  EXPECT_EQ(DecodeInteger(ColumnType::kByte, View(Bytes({0xFF}))), 255);
  EXPECT_EQ(DecodeInteger(ColumnType::kInteger, View(Bytes({0xFE, 0xFF}))), -2);
  EXPECT_EQ(DecodeInteger(ColumnType::kLong, View(Bytes({0x00, 0x00, 0x00, 0x80}))), INT32_MIN);
  // Currency counts ten-thousandths: 0x88B8 is 35000, that is 3.5.
  EXPECT_EQ(DecodeCurrency(View(Bytes({0xB8, 0x88, 0, 0, 0, 0, 0, 0}))), 35000);
  // A value of the wrong width is refused, not padded or read in part.
  EXPECT_THROW(DecodeInteger(ColumnType::kLong, View(Bytes({1, 2}))), JetError);
  EXPECT_THROW(DecodeDouble(View(Bytes({1, 2, 3, 4}))), JetError);
}

TEST(ColumnValueTest, NumericIsSignAndFourWordsMostSignificantFirst) {
  struct Case {
    std::vector<std::uint8_t> stored;
    std::uint8_t scale;
    std::string text;
  };
  // Word order: the most significant 32-bit word first, each word little-endian.
  auto numeric = [](int sign, std::uint32_t w0, std::uint32_t w3) {
    // Byte 0 is the sign and the words start at 1, 5, 9 and 13; the two middle ones stay zero.
    // memcpy uses the machine's byte order, so these cases expect a little-endian host.
    std::vector<std::uint8_t> b(17, 0);
    b[0] = static_cast<std::uint8_t>(sign);
    std::memcpy(&b[1], &w0, 4);
    std::memcpy(&b[13], &w3, 4);
    return b;
  };
  // The scale fixes the number of decimals, trailing zeros included: 1250 at scale 2 is "12.50"
  // and zero at scale 5 is "0.00000". A zero stored with the sign set prints without a minus.
  const Case cases[] = {
      {numeric(0, 0, 4), 0, "4"},
      {numeric(0x80, 0, 1), 0, "-1"},
      {numeric(0, 0, 1), 2, "0.01"},
      {numeric(0x80, 0, 1250), 2, "-12.50"},
      {numeric(0, 0, 0), 5, "0.00000"},
      {numeric(0x80, 0, 0), 0, "0"},
      // 2^96 = 79228162514264337593543950336
      {numeric(0, 1, 0), 0, "79228162514264337593543950336"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decimal::DecodeFrom(View(c.stored), c.scale).ToString(), c.text);
  }
  EXPECT_DOUBLE_EQ(Decimal::DecodeFrom(View(numeric(0x80, 0, 1250)), 2).ToDouble(), -12.5);
}

TEST(ColumnValueTest, GuidTextHasLittleEndianFirstFields) {
  // The first three fields are stored low byte first, so A0 6C 09 8F prints as 8F096CA0, 16 FC as
  // FC16 and 88 42 as 4288. The last eight bytes print in stored order.
  auto stored = Bytes({0xA0, 0x6C, 0x09, 0x8F, 0x16, 0xFC, 0x88, 0x42, 0x80, 0x1E, 0x11, 0x9F, 0x26,
                       0xC0, 0xB6, 0xFC});
  EXPECT_EQ(FormatGuid(View(stored)), "{8F096CA0-FC16-4288-801E-119F26C0B6FC}");
}

TEST(ColumnValueTest, JetDatesBecomeCalendarTimes) {
  struct Case {
    double days;
    int year, month, day, hour, minute, second;
  };
  // Day 0 is 1899-12-30. Plain addition would put -1.25 at 18:00 on the 28th; the format means day
  // -1, the 29th, plus a quarter day. Times round to the nearest second: .99999 of a day is
  // 86399.136 seconds and stays at 23:59:59, while .999999 is 86399.91 and carries into the next
  // day.
  const Case cases[] = {
      {0.0, 1899, 12, 30, 0, 0, 0},
      {27293.5, 1974, 9, 21, 12, 0, 0},
      {36526.0, 2000, 1, 1, 0, 0, 0},
      {36585.0, 2000, 2, 29, 0, 0, 0},
      // Before day 0 the whole days count down and the fraction still counts forward.
      {-1.25, 1899, 12, 29, 6, 0, 0},
      {-657434.0, 100, 1, 1, 0, 0, 0},
      {2958465.99999, 9999, 12, 31, 23, 59, 59},
      // A time that rounds to midnight is the next day.
      {27293.999999, 1974, 9, 22, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CivilTime t = CivilTime::FromJetDate(c.days);
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
              std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}))
        << c.days;
  }
  // Converting NaN to an integer is undefined in C++, so it has to be caught before the day
  // arithmetic; the result falls in the year of day 0.
  CivilTime nan = CivilTime::FromJetDate(std::nan(""));
  EXPECT_EQ(nan.year, 1899);
}

// The expected texts are what Debian's mdb-export 1.0.0 printed for the same stored values,
// written into a copy of a fixture.
TEST(CsvExportTest, NumbersPrintAsMdbExportPrintsThem) {
  struct DoubleCase {
    double value;
    const char* text;
  };
  // The texts have at most 16 significant digits with trailing zeros dropped, and negative zero
  // keeps its sign.
  const DoubleCase doubles[] = {
      {0.1, "0.1"},
      {1e-05, "1e-05"},
      {1e20, "1e+20"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789012345678.0, "1.234567890123457e+17"},
      {444.555, "444.555"},
      {-0.0, "-0"},
      {12345.678901234567, "12345.67890123457"},
  };
  for (const DoubleCase& c : doubles) EXPECT_EQ(FormatDouble(c.value), c.text);
  struct SingleCase {
    float value;
    const char* text;
  };
  // Singles get at most 8 significant digits, enough to show their rounding: 0.007f prints as
  // 0.0070000002. 16777217 has no exact float, so the literal is already 16777216 before it is
  // formatted.
  const SingleCase singles[] = {
      {1e-05f, "9.9999997e-06"}, {1.0f / 3, "0.33333334"}, {123456.789f, "123456.79"},
      {3.4e38f, "3.4e+38"},      {0.007f, "0.0070000002"}, {16777217.0f, "16777216"},
  };
  for (const SingleCase& c : singles) EXPECT_EQ(FormatSingle(c.value), c.text);
  struct CurrencyCase {
    std::int64_t value;
    const char* text;
  };
  // The four decimals are always printed. -1 has a whole part of 0, so the minus can't come from
  // that part alone, and the smallest int64 has no positive counterpart in 64 bits, so simply
  // negating it would overflow.
  const CurrencyCase currencies[] = {
      {35000, "3.5000"},
      {-1, "-0.0001"},
      {123456789012345678, "12345678901234.5678"},
      {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
  };
  for (const CurrencyCase& c : currencies) EXPECT_EQ(FormatCurrency(c.value), c.text);
}

TEST(Rc4Test, MatchesThePublishedVector) {
  std::vector<std::uint8_t> key = {'K', 'e', 'y'};
  std::vector<std::uint8_t> text = {'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'};
  Rc4Apply(key, text);
  EXPECT_EQ(text, Bytes({0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3}));
  // RC4 XORs the text with a stream made from the key, so a second pass restores it, provided each
  // call starts the stream afresh.
  Rc4Apply(key, text);
  EXPECT_EQ(std::string(text.begin(), text.end()), "Plaintext");
}

TEST(DatabaseHeaderTest, ReadsTheMaskedFieldsOfAnAccessFile) {
  std::string file = testing::ReadFile(testing::Access2000Fixture("empty2000.mdb"));
  DatabaseHeader header = DatabaseHeader::DecodeFrom(
      ByteView(reinterpret_cast<const std::uint8_t*>(file.data()), 4096, 0));
  EXPECT_EQ(header.engine, "Standard Jet DB");
  EXPECT_EQ(header.formatCode, 1);
  EXPECT_EQ(header.codePage, 1252);
  EXPECT_EQ(header.SortOrderLcid(), kGeneralSortOrderLcid);
  EXPECT_EQ(header.databaseKey, 0u);
  EXPECT_FALSE(header.hasPassword);
  // 2004-06-05, as Access stamped the file.
  CivilTime created = CivilTime::FromJetDate(header.creationDate);
  EXPECT_EQ(created.year, 2004);
}

TEST(DatabaseHeaderTest, EncodesItsFieldsBackUnderTheMask) {
  std::string file = testing::ReadFile(testing::Access2000Fixture("empty2000.mdb"));
  // Kept unchanged to the end as the reference for both the round trip and the byte-by-byte
  // comparison.
  const std::vector<std::uint8_t> original(file.begin(), file.begin() + 4096);
  const DatabaseHeader header = DatabaseHeader::DecodeFrom(ByteView(original.data(), 4096, 0));
  // The fields as read, written back: the page comes out as Access wrote it.
  std::vector<std::uint8_t> page = original;
  header.EncodeTo(page);
  EXPECT_EQ(page, original);
  // Changed fields read back changed; the masked bytes around them stay as they were.
  DatabaseHeader changed = header;
  changed.codePage = 932;
  changed.sortOrder = 0x00100411;
  // A quarter is exact in binary, so the date can be compared for equality after the round trip.
  changed.creationDate = 45000.25;
  changed.EncodeTo(page);
  const DatabaseHeader read = DatabaseHeader::DecodeFrom(ByteView(page.data(), 4096, 0));
  EXPECT_EQ(read.codePage, 932);
  EXPECT_EQ(read.sortOrder, 0x00100411u);
  EXPECT_EQ(read.creationDate, 45000.25);
  EXPECT_EQ(read.engine, header.engine);
  EXPECT_EQ(read.formatCode, header.formatCode);
  EXPECT_FALSE(read.hasPassword);  // the empty password, masked again with the new date
  // Only the code page (0x3C), the password (0x42, 40 bytes), the sort order (0x6E) and the
  // date (0x72) may differ.
  const auto changedField = [](std::size_t i) {
    // The ranges exclude their ends: 0x42 + 40 is 0x6A, and the four bytes of the sort order and
    // eight of the date run together from 0x6E to 0x7A. The password is listed although it wasn't
    // changed, because its mask depends on the date.
    return (i >= 0x3C && i < 0x3E) || (i >= 0x42 && i < 0x6A) || (i >= 0x6E && i < 0x7A);
  };
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (!changedField(i)) {
      EXPECT_EQ(page[i], original[i]) << "byte " << i;
    }
  }
  // Compares addresses: Format() must return the shared format constant itself, not an equal copy.
  EXPECT_EQ(&header.Format(), &kJet4Format);
}

}  // namespace
}  // namespace drelko::jet
