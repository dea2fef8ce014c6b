#include "cli/staged_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "db/storage.h"
#include "text/path.h"

namespace drelko::cli {
namespace {

// Both storages keep their rollback journal under the database's name with this suffix.
constexpr char kJournalSuffix[] = "-journal";

bool Exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// "dir/.name.new-PID-N.ext" for "dir/name.ext": hidden, in the same folder (so that the move is
// a rename on one file system), and with the extension that chooses the kind of database.
std::string TemporaryName(const std::string& path) {
  std::string folder = text::ExtractFilePath(path);
  std::string file = path.substr(folder.size());
  std::string ext = text::ExtractFileExt(file);
  std::string stem = file.substr(0, file.size() - ext.size());
  for (int n = 0;; ++n) {
    std::string name =
        folder + "." + stem + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(n) + ext;
    if (!Exists(name) && !Exists(name + kJournalSuffix)) return name;
  }
}

[[noreturn]] void Fail(const std::string& what, int error) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

// Renames without ever replacing a file that has taken the name; a file system that cannot do
// that in one step gets a hard link and an unlink, which refuse an existing name as well.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
}

}  // namespace

StagedDatabase::StagedDatabase(const std::string& path)
    : path_(path), building_(TemporaryName(path)) {
  try {
    db::CreateDatabase(building_);
  } catch (const db::DatabaseError& e) {
    // The user asked for `path`; the temporary name means nothing to them.
    std::string message = e.what();
    for (std::size_t at; (at = message.find(building_)) != std::string::npos;) {
      message.replace(at, building_.size(), path_);
    }
    throw db::DatabaseError(message);
  }
}

StagedDatabase::~StagedDatabase() {
  if (published_) return;
  ::unlink(building_.c_str());
  ::unlink((building_ + kJournalSuffix).c_str());
}

void StagedDatabase::Publish() {
  if (Exists(building_ + kJournalSuffix)) {
    throw std::runtime_error("the new database '" + path_ + "' has an unfinished commit");
  }
  if (RenameNoReplace(building_, path_) != 0) {
    Fail("cannot put the new database in place as '" + path_ + "'", errno);
  }
  published_ = true;
  std::string folder = text::ExtractFilePath(path_);
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 || ::fsync(fd) != 0) {
    int error = errno;
    if (fd >= 0) ::close(fd);
    Fail("the new database '" + path_ + "' is in place, but its folder could not be synced", error);
  }
  ::close(fd);
}

}  // namespace drelko::cli
