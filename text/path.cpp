/*
 * Cuts paths apart and looks them up on disk. FileExists splits its path with ExtractFilePath,
 * then asks the system about that one name or, for a wildcard, walks the folder and tests entries
 * with WildcardMatch. ProgramFolder makes the same cut on the running executable's path. Failed
 * system calls end as false or an empty string.
 */
#include "text/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace drelko::text {
namespace {

// "*" matches any run of bytes, "?" one byte; everything else matches itself.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Only the latest "*" is retried: after a mismatch it takes in one more byte. "a*bc" on "abbc"
  // fails at the second "b", restarts there and matches.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string ExtractFileExt(std::string_view path) {
  size_t dot = path.rfind('.');
  size_t slash = path.rfind('/');
  if (dot == std::string_view::npos) return {};
  if (slash != std::string_view::npos && dot < slash) return {};
  return std::string(path.substr(dot));
}

std::string ExtractFilePath(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool FileExists(const std::string& path) {
  if (path.empty()) return false;
  std::string folder = ExtractFilePath(path);
  std::string name = path.substr(folder.size());
  if (name.find_first_of("*?") == std::string::npos) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                          ::closedir);
  if (!dir) return false;
  // Entries come in no guaranteed order, so which match is met first depends on the file system.
  while (const dirent* entry = ::readdir(dir.get())) {
    std::string_view entryName(entry->d_name);
    if (entryName == "." || entryName == "..") continue;
    if (WildcardMatch(name, entryName)) return !IsFolder(folder + std::string(entryName));
  }
  return false;
}

std::string ProgramFolder() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink writes no terminating zero, so the text ends by its returned length.
  if (n <= 0) return {};
  return ExtractFilePath(std::string_view(buffer.data(), static_cast<size_t>(n)));
}

}  // namespace drelko::text
