/*
 * Gives tests disposable folders, whole-file access, CP932 sample lines, shell runs and a scripted
 * host's replies. A shell run makes its own temporary folder, sends both output streams to files
 * there and reads them back before the folder goes. The file helpers throw on failure, so a broken
 * setup stops the test.
 */
#include "tests/test_support.h"

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "text/cp932.h"

namespace drelko::testing {

std::string SharedDir() {
  return DRELKO_SHARED_DIR;
}
std::string SourceDir() {
  return DRELKO_SOURCE_DIR;
}
std::string BinDir() {
  return DRELKO_BIN_DIR;
}

TempDir::TempDir() {
  // mkdtemp replaces the X's in place, so it needs a writable string, which then holds the real
  // folder name.
  std::string pattern = (std::filesystem::temp_directory_path() / "drelko-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // A test may have taken rights off the folder, and removal needs them back. Errors go to `ec`
  // because a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void CopyFile(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Sjis(const std::string& utf8) {
  return text::Utf8ToCp932(utf8);
}

std::string PostalRecordLine(int n, const std::string& town) {
  char postal[16];
  // Pads to seven digits: 1 gives 0000001.
  std::snprintf(postal, sizeof postal, "%07d", n);
  return "01101,\"060  \",\"" + std::string(postal) +
         "\",\"ﾎｯｶｲﾄﾞｳ\",\"ｻｯﾎﾟﾛｼﾁｭｳｵｳｸ\",\"ﾁｮｳ\",\"北海道\",\"札幌市中央区\",\"" + town +
         "\",0,0,0,0,0,0";
}

std::string ShellQuote(const std::string& arg) {
  std::string out = "'";
  for (char c : arg) {
    // A quote cannot stand inside single quotes, so it closes them, adds an escaped one and
    // reopens: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

int OpenDescriptors() {
  int n = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (::readdir(dir)) ++n;
  ::closedir(dir);
  return n;
}

CommandResult RunCommand(const std::string& command) {
  TempDir dir;
  // The parentheses make the redirections cover a whole command list, not just its last command;
  // reading input meets end of file at once.
  std::string full = "(" + command + ") >" + ShellQuote(dir.File("out")) + " 2>" +
                     ShellQuote(dir.File("err")) + " </dev/null";
  int raw = std::system(full.c_str());
  CommandResult result;
  // Exit status 3 arrives as 768 in `raw` and is unpacked to 3; an abnormal end gives -1.
  result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  result.out = ReadFile(dir.File("out"));
  result.err = ReadFile(dir.File("err"));
  return result;
}

convert::MessageResult RecordingHost::ShowMessage(convert::MessageKind kind,
                                                  const std::string& text,
                                                  convert::MessageButtons) {
  messages.push_back({kind, text});
  return convert::MessageResult::Ok;
}

void RecordingHost::ProcessMessages() {
  ++processCalls;
  // Counted before the call, so the script sees 1 first.
  if (onProcessMessages) onProcessMessages(processCalls, *shared_);
}

}  // namespace drelko::testing
