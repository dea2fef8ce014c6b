// Reading records a batch of lines ahead: the steps come in the order, and with the values, that
// reading, joining and making rows line by line gives; a failure ends them where it happened;
// the writing side may stop at any point.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/postal_row.h"
#include "convert/record_read_ahead.h"
#include "tests/test_support.h"
#include "text/unicode.h"

namespace drelko::convert {
namespace {

using testing::Sjis;
using Kind = ReadStep::Kind;

// A line of the data file, as the file holds it.
std::string RecordLine(int n, const std::string& town = "町") {
  return Sjis(testing::PostalRecordLine(n, town));
}

// A step as text: its kind, whether cancelling is looked at before it, every value of the row
// with the UTF-16 form of its text, or the failure.
using Trace = std::vector<std::string>;

std::string Describe(Kind kind, bool checksCancel, const db::Values* values, const char* failure) {
  std::string text = std::to_string(static_cast<int>(kind)) + (checksCancel ? "c" : "-");
  for (const db::Value& value : values ? *values : db::Values()) {
    if (value.kind() != db::Value::Kind::Text) {
      text += " " + std::to_string(value.integer());
      continue;
    }
    text += " " + value.text();
    if (value.utf16()) text += "/" + text::Utf16ToUtf8(*value.utf16());
  }
  if (failure) text += std::string(" ") + failure;
  return text;
}

std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

// What a run reading in place meets, step by step.
Trace InPlace(const std::string& path) {
  Trace trace;
  io::LineReader reader;
  reader.OpenForReading(path);
  FieldList current, pending;
  std::int32_t rows = 0;
  bool failed = false;
  auto record = [&](const FieldList& fields) {
    if (failed) return;
    try {
      db::Values values = PostalRowValues(fields, rows + 1);
      ++rows;
      trace.push_back(Describe(Kind::kRecord, false, &values, nullptr));
    } catch (const std::exception& e) {
      trace.push_back(Describe(Kind::kFailure, false, nullptr, e.what()));
      failed = true;
    }
  };
  std::string line;
  while (!failed && !reader.AtEndOfData()) {
    reader.ReadNextLine(line);
    trace.push_back(Describe(Kind::kLine, true, nullptr, nullptr));
    SplitFields(line, current);
    AssembleRecord(current, pending, record);
  }
  if (failed) return trace;
  if (pending.Count() > 0) {
    trace.push_back(Describe(Kind::kLastRecord, true, nullptr, nullptr));
    record(pending);
  }
  if (!failed) trace.push_back(Describe(Kind::kEnd, false, nullptr, nullptr));
  return trace;
}

Trace AheadOf(const std::string& path) {
  Trace trace;
  io::LineReader reader;
  reader.OpenForReading(path);
  FieldList current, pending;
  RecordReadAhead ahead(reader, current, pending, 0);
  for (;;) {
    const ReadStep& step = ahead.Next();
    const bool record = step.kind == Kind::kRecord;
    std::string failure = step.failure ? FailureText(step.failure) : "";
    trace.push_back(Describe(step.kind, step.checksCancel, record ? step.values : nullptr,
                             step.failure ? failure.c_str() : nullptr));
    if (step.kind == Kind::kEnd || step.kind == Kind::kFailure) return trace;
  }
}

// A record line whose fields repeat those of the line before for runs of different lengths, and
// change here and there in their quotes alone.
std::string VaryingLine(int n) {
  std::string line = testing::PostalRecordLine(n, n % 3 ? "町" : "村");
  auto replace = [&](const std::string& from, const std::string& to) {
    line.replace(line.find(from), from.size(), to);
  };
  if (n / 7 % 2) replace("01101", "01102");
  if (n / 50 % 2) replace("\"ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ\"", "\"ﾁﾄｾｼ\"");
  if (n % 11 == 0) replace("\"北海道\"", "北海道");
  if (n % 13 == 0) replace("\"060  \"", "\"06\"\"0  \"");
  return Sjis(line);
}

TEST(RecordReadAhead, StepsAreThoseOfReadingInPlace) {
  // Over many batches, with records joined from continuation lines here and there.
  std::vector<std::string> many;
  for (int i = 1; i <= 2000; ++i) {
    if (i % 300 == 0) {
      many.push_back(RecordLine(i, "協和（８８－２、"));
      many.push_back(RecordLine(i, "２７１－１０）"));
    } else {
      many.push_back(RecordLine(i));
    }
  }
  std::vector<std::string> varying;
  for (int i = 1; i <= 1500; ++i) varying.push_back(VaryingLine(i));
  std::vector<std::string> badAt1500 = many;
  badAt1500[1500].replace(badAt1500[1500].rfind(",0"), 2, ",x");
  std::vector<std::string> shortLast = many;
  shortLast.back().erase(shortLast.back().rfind(','));
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::size_t steps;  // how many the run meets, for a check that the traces are not trivial
  } cases[] = {
      {"no lines", {}, 1},
      {"one record", {RecordLine(1)}, 4},
      {"many records", many, 2006 + 2000 + 2},  // lines, records, the last one's mark, end
      {"records repeating fields of the one before", varying, 1500 + 1500 + 2},
      // The record of line 1501 fails when line 1502 completes it.
      {"a record that cannot be a row", badAt1500, 1502 + 1496 + 1},
      {"a last record of fourteen fields", shortLast, 2006 + 1999 + 2},  // no end
  };
  testing::TempDir dir;
  for (const Case& c : cases) {
    std::string bytes;
    for (const std::string& line : c.lines) bytes += line + "\r\n";
    testing::WriteFile(dir.File("data.csv"), bytes);
    const Trace expected = InPlace(dir.File("data.csv"));
    EXPECT_EQ(expected.size(), c.steps) << c.name;
    EXPECT_EQ(AheadOf(dir.File("data.csv")), expected) << c.name;
  }
}

TEST(RecordReadAhead, AFailureToReadEndsTheStepsWhereItHappens) {
  testing::TempDir dir;
  testing::WriteFile(dir.File("data.csv"), RecordLine(1) + "\r\n");
  io::LineReader reader;
  reader.OpenForReading(dir.File("data.csv"));
  reader.CloseReader();  // every read now fails
  FieldList current, pending;
  RecordReadAhead ahead(reader, current, pending, 0);
  const ReadStep& step = ahead.Next();
  EXPECT_EQ(step.kind, Kind::kFailure);
  EXPECT_FALSE(step.checksCancel);  // it fails looking for the end of the data
}

TEST(RecordReadAhead, TheWritingSideMayStopAtAnyStep) {
  testing::TempDir dir;
  std::string bytes;
  for (int i = 1; i <= 20000; ++i) bytes += RecordLine(i) + "\r\n";
  testing::WriteFile(dir.File("data.csv"), bytes);
  for (int taken : {0, 1, 513, 5000}) {
    io::LineReader reader;
    reader.OpenForReading(dir.File("data.csv"));
    FieldList current, pending;
    {
      RecordReadAhead ahead(reader, current, pending, 0);
      for (int i = 0; i < taken; ++i) EXPECT_NE(ahead.Next().kind, Kind::kEnd);
    }  // what was read ahead goes, with nothing left open or held; the file stays its owner's
    EXPECT_TRUE(reader.IsOpen()) << taken;
  }
}

}  // namespace
}  // namespace drelko::convert
