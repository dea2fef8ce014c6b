// Reading a data file line by line: line breaks, the end of the data, failures; the same lines
// out of a zip archive, and the archives that cannot give them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "convert/data_file.h"
#include "convert/zip_data_entry.h"
#include "io/io_failure.h"
#include "io/line_reader.h"
#include "tests/test_support.h"
#include "tests/zip_fixture.h"

namespace drelko::convert {
namespace {

using io::IoFailure;
using io::LineReader;
using testing::OpenDescriptors;
using testing::TempDir;
using testing::WriteFile;

using testing::WriteZip;
using testing::ZipBytes;
using testing::ZipEntry;
using testing::ZipMethod;
using Lines = std::vector<std::string>;

Lines ReadAll(const std::string& path, bool dataFile = false) {
  LineReader reader;
  if (dataFile) {
    OpenDataFile(reader, path);
  } else {
    reader.OpenForReading(path);
  }
  std::vector<std::string> lines;
  while (!reader.AtEndOfData()) lines.push_back(reader.ReadNextLine());
  reader.CloseReader();
  return lines;
}

struct LinesCase {
  std::string bytes;
  Lines lines;
};

std::vector<LinesCase> LineBreakCases() {
  return {
      {"", {}},
      {"A\nB", {"A", "B"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\r\n\r\n", {"A", ""}},
      {"A\nB\n", {"A", "B"}},
      {"A\rB\r\n", {"AB"}},
      {"A\r\r\n", {"A"}},
      {"A\r", {"A"}},
      {"A\r\n\x1A"
       "B\r\n",
       {"A"}},
      {"\x1A"
       "A",
       {}},
      {"\r\n", {""}},
      {"\n\n", {"", ""}},
      // A 0x1A inside a line ends the data there.
      {"AB\x1A"
       "CD\r\nEF",
       {"AB"}},
      {"A\r\x1A"
       "B",
       {"A"}},
      {std::string("A\0B\n", 4), {std::string("A\0B", 3)}},
  };
}

TEST(LineReader, LineBreaksAndTheEndOfTheData) {
  TempDir dir;
  for (const LinesCase& c : LineBreakCases()) {
    WriteFile(dir.File("data.csv"), c.bytes);
    EXPECT_EQ(ReadAll(dir.File("data.csv")), c.lines) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(CountLines(dir.File("data.csv")), static_cast<std::int32_t>(c.lines.size()));
  }
}

// A line longer than the buffer, then a CR LF pair and a lone CR on every possible offset
// around the 64 KiB boundary.
LinesCase BufferBoundaryCase() {
  std::string longLine(100000, 'x');
  LinesCase c{longLine + "\r\n", {longLine}};
  for (int i = 0; i < 4; ++i) {
    std::string line(65536 - 3 + i, 'a' + i);
    c.bytes += line + "\r" + "z" + "\r\n";
    c.lines.push_back(line + "z");
  }
  return c;
}

// The end of the data, a 0x1A, just after a buffer's end, and after a CR there.
std::vector<LinesCase> EndAcrossBufferBoundaryCases() {
  const std::string first(65536 - 2, 'a');
  return {
      {first + "\r\n\x1A" + "B\r\n", {first}},
      {first + "b\r\x1A" + "B\r\n", {first + "b"}},
      {first + "bc\x1A" + "B\r\n", {first + "bc"}},
      {first + "b\n" + "\x1A", {first + "b"}},
  };
}

TEST(LineReader, LongLinesAndBreaksAcrossBufferBoundariesComeBackWhole) {
  TempDir dir;
  std::vector<LinesCase> cases = EndAcrossBufferBoundaryCases();
  cases.push_back(BufferBoundaryCase());
  for (const LinesCase& c : cases) {
    WriteFile(dir.File("data.csv"), c.bytes);
    EXPECT_EQ(ReadAll(dir.File("data.csv")), c.lines);
    EXPECT_EQ(CountLines(dir.File("data.csv")), static_cast<std::int32_t>(c.lines.size()));
  }
}

TEST(LineReader, SystemFailuresCarryTheirCodeAndMessage) {
  TempDir dir;
  WriteFile(dir.File("file.csv"), "x");
  ::mkdir(dir.File("folder").c_str(), 0755);
  struct Case {
    std::string path;
    int code;
    const char* message;
  } cases[] = {
      {dir.File("missing.csv"), 2, "ファイルが見つかりません"},
      {dir.File("file.csv/inner.csv"), 3, "不正なファイル名です"},
      {dir.File(std::string(300, 'n')), 3, "不正なファイル名です"},
      {dir.File("folder"), 5, "ファイルへのアクセスが拒否されました"},
      // A device reads differently each time, or never ends: only a regular file is data.
      {"/dev/null", 5, "ファイルへのアクセスが拒否されました"},
      {"/dev/zero", 5, "ファイルへのアクセスが拒否されました"},
  };
  for (const Case& c : cases) {
    LineReader reader;
    try {
      reader.OpenForReading(c.path);
      ADD_FAILURE() << "opened " << c.path;
    } catch (const IoFailure& e) {
      EXPECT_EQ(e.code(), c.code) << c.path;
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(LineReader, AFileLockedExclusivelyByAWriterCannotBeOpened) {
  TempDir dir;
  WriteFile(dir.File("data.csv"), "A\n");
  int fd = ::open(dir.File("data.csv").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  LineReader reader;
  EXPECT_THROW(reader.OpenForReading(dir.File("data.csv")), IoFailure);
  ::close(fd);
  EXPECT_EQ(ReadAll(dir.File("data.csv")), std::vector<std::string>{"A"});
}

// Every case of a plain file, packed stored and deflated: the same lines and the same count.
TEST(ZipDataFile, GivesTheLinesOfTheFileItHolds) {
  TempDir dir;
  std::vector<LinesCase> cases = LineBreakCases();
  cases.push_back(BufferBoundaryCase());
  for (ZipMethod method : {ZipMethod::kDeflated, ZipMethod::kStored}) {
    for (const LinesCase& c : cases) {
      std::string where = ::testing::PrintToString(c.bytes.substr(0, 20));
      WriteZip(dir.File("ken_all.zip"), {{"KEN_ALL.CSV", c.bytes}}, method);
      EXPECT_EQ(ReadAll(dir.File("ken_all.zip"), true), c.lines) << where;
      EXPECT_EQ(CountLines(dir.File("ken_all.zip")), static_cast<std::int32_t>(c.lines.size()))
          << where;
    }
  }
}

// The data file is the one entry named .CSV, in any case and any folder, beside other entries;
// the archive's own extension may be spelt in any case too.
TEST(ZipDataFile, FindsTheOneCsvEntryAmongOthers) {
  const std::string data = "X\r\nY\r\n";
  struct Case {
    std::string archive;
    std::vector<ZipEntry> entries;
  } cases[] = {
      {"ken_all.zip", {{"KEN_ALL.CSV", data}}},
      {"KEN_ALL.ZIP", {{"ken_all.csv", data}}},
      {"data.Zip", {{"readme.txt", "A\r\n"}, {"KEN_ALL.CSV", data}, {"KEN_ALL.CSV.bak", "B"}}},
      {"ken_all.zip", {{"old.csv/", ""}, {"data/", ""}, {"data/Ken_All.Csv", data}}},
  };
  TempDir dir;
  for (const Case& c : cases) {
    WriteZip(dir.File(c.archive), c.entries);
    EXPECT_EQ(ReadAll(dir.File(c.archive), true), (Lines{"X", "Y"})) << c.entries.back().name;
    std::remove(dir.File(c.archive).c_str());
  }
}

std::string Flipped(std::string bytes, size_t at) {
  bytes.at(at) ^= 0x55;
  return bytes;
}

// Each way an archive fails to give its data file is an ArchiveFailure saying which, at the open
// or while the data are read, and every descriptor of the archive is closed again.
TEST(ZipDataFile, ArchivesThatCannotGiveTheirDataFileFailAndKeepNothingOpen) {
  TempDir dir;
  std::string data;
  for (int i = 0; i < 2000; ++i) data += "13101,\"100  \",\"100" + std::to_string(i) + "\"\r\n";
  const std::vector<ZipEntry> one = {{"KEN_ALL.CSV", data}};
  std::string stored = ZipBytes(one, ZipMethod::kStored);
  std::string deflated = ZipBytes(one);
  // The compression method stands 8 bytes into the local header and 10 into the central
  // directory's entry; 77 is a method that no one has defined.
  std::string unknownMethod = stored;
  unknownMethod[8] = unknownMethod[unknownMethod.find("PK\1\2") + 10] = 77;

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"no entries", ZipBytes({}), "the zip archive holds no .CSV file"},
      {"other entries only", ZipBytes({{"readme.txt", data}, {"KEN_ALL.CSV/", ""}}),
       "the zip archive holds no .CSV file"},
      {"two data files", ZipBytes({{"KEN_ALL.CSV", data}, {"old/ken_all.csv", data}}),
       "the zip archive holds more than one .CSV file: KEN_ALL.CSV, old/ken_all.csv"},
      {"encrypted", ZipBytes(one, ZipMethod::kEncrypted),
       "KEN_ALL.CSV in the zip archive is encrypted"},
      {"unknown compression", unknownMethod,
       "KEN_ALL.CSV in the zip archive cannot be read: Compression method not supported"},
      {"a text file", data, "the zip archive cannot be read: Not a zip archive"},
      {"an empty file", "", "the zip archive cannot be read: Not a zip archive"},
      {"cut short", deflated.substr(0, deflated.size() / 2),
       "the zip archive cannot be read: Not a zip archive"},
      {"headers disagree", Flipped(stored, 30),
       "the zip archive cannot be read: Zip archive inconsistent"},
      {"stored data changed", Flipped(stored, testing::FirstDataOffset(stored) + data.size() / 2),
       "KEN_ALL.CSV in the zip archive is damaged: CRC error"},
      {"deflated data changed", Flipped(deflated, testing::FirstDataOffset(deflated) + 40),
       "KEN_ALL.CSV in the zip archive is damaged: Zlib error: data error"},
  };
  int before = OpenDescriptors();
  for (const Case& c : cases) {
    WriteFile(dir.File("ken_all.zip"), c.bytes);
    try {
      CountLines(dir.File("ken_all.zip"));
      ADD_FAILURE() << c.what << ": counted";
    } catch (const ArchiveFailure& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
    EXPECT_EQ(OpenDescriptors(), before) << c.what;
  }
}

TEST(IoFailureCodes, ErrnoMapsOntoTheMessageTable) {
  struct Case {
    int err;
    int code;
    const char* message;
  } cases[] = {
      {ENOENT, 2, "ファイルが見つかりません"},
      {ENOTDIR, 3, "不正なファイル名です"},
      {ENAMETOOLONG, 3, "不正なファイル名です"},
      {EMFILE, 4, "オープンしたファイルが多すぎます"},
      {ENFILE, 4, "オープンしたファイルが多すぎます"},
      {EACCES, 5, "ファイルへのアクセスが拒否されました"},
      {EPERM, 5, "ファイルへのアクセスが拒否されました"},
      {EISDIR, 5, "ファイルへのアクセスが拒否されました"},
      {EIO, EIO, "I/O エラー (5)"},
      {ELOOP, ELOOP, "I/O エラー (40)"},
  };
  for (const Case& c : cases) {
    IoFailure failure = IoFailure::FromErrno(c.err);
    EXPECT_EQ(failure.code(), c.code) << c.err;
    EXPECT_STREQ(failure.what(), c.message) << c.err;
  }
  EXPECT_STREQ(IoFailure(100).what(), "ファイルの末尾以降を読み込みました");
  EXPECT_STREQ(IoFailure(101).what(), "ディスクがいっぱいです");
  EXPECT_STREQ(IoFailure(106).what(), "入力値が数値ではありません");
}

}  // namespace
}  // namespace drelko::convert
