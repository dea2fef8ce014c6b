// Reading a data file line by line: line breaks, the end of the data, failures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "convert/io_failure.h"
#include "convert/line_reader.h"
#include "tests/test_support.h"

namespace drelko::convert {
namespace {

using testing::TempDir;
using testing::WriteFile;

std::vector<std::string> ReadAll(const std::string& path) {
  LineReader reader;
  reader.OpenForReading(path);
  std::vector<std::string> lines;
  while (!reader.AtEndOfData()) lines.push_back(reader.ReadNextLine());
  reader.CloseReader();
  return lines;
}

TEST(LineReader, LineBreaksAndTheEndOfTheData) {
  using Lines = std::vector<std::string>;
  struct Case {
    std::string bytes;
    Lines lines;
  } cases[] = {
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
  TempDir dir;
  for (const Case& c : cases) {
    WriteFile(dir.File("data.csv"), c.bytes);
    EXPECT_EQ(ReadAll(dir.File("data.csv")), c.lines) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(CountLines(dir.File("data.csv")), static_cast<std::int32_t>(c.lines.size()));
  }
}

TEST(LineReader, LongLinesAndBreaksAcrossBufferBoundariesComeBackWhole) {
  TempDir dir;
  std::string longLine(100000, 'x');
  std::string bytes = longLine + "\r\n";
  // Put a CR LF pair, and a lone CR, on every possible offset around the 64 KiB boundary.
  std::vector<std::string> expected = {longLine};
  for (int i = 0; i < 4; ++i) {
    std::string line(65536 - 3 + i, 'a' + i);
    bytes += line + "\r" + "z" + "\r\n";
    expected.push_back(line + "z");
  }
  WriteFile(dir.File("data.csv"), bytes);
  EXPECT_EQ(ReadAll(dir.File("data.csv")), expected);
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
