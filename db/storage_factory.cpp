// Chooses the storage of a database file by its first bytes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "db/jet_storage.h"
#include "db/sqlite_storage.h"
#include "db/storage.h"
#include "jet/jet_error.h"
#include "jet/new_database.h"
#include "text/path.h"

namespace drelko::db {
namespace {

constexpr char kSqliteMagic[] = "SQLite format 3";  // 16 bytes with its NUL
constexpr char kJetMagic[] = "Standard Jet DB";     // at offset 4, with its NUL

// The first bytes of the file; fails the way opening a missing or unreadable file does.
std::string ReadHead(const std::string& path, size_t count) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    if (err == ENOENT) throw DatabaseError("Could not find file '" + path + "'.");
    throw DatabaseError("Cannot open the file '" + path + "': " + std::strerror(err));
  }
  std::string head(count, '\0');
  ssize_t n = ::read(fd, head.data(), count);
  int err = errno;
  ::close(fd);
  if (n < 0) throw DatabaseError("Cannot read the file '" + path + "': " + std::strerror(err));
  head.resize(static_cast<size_t>(n));
  return head;
}

[[noreturn]] void NotADatabase(const std::string& path) {
  throw DatabaseError("'" + path + "' is not a database that this program can open.");
}

// Refuses to open for writing a file that this program may not write. A file that no one may
// write counts as read only for the superuser too, whom the system would let write it.
void RequireWritable(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return;  // ReadHead has found it; the storage reports it
  std::string reason;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    reason = "the file is marked read only";
  } else if (::access(path.c_str(), W_OK) != 0) {
    reason = std::strerror(errno);
  } else {
    return;
  }
  throw DatabaseError("cannot open '" + path + "' for writing: " + reason);
}

}  // namespace

std::unique_ptr<Storage> OpenStorage(const std::string& path, Access access) {
  std::string head = ReadHead(path, 32);
  if (access == Access::ReadWrite) RequireWritable(path);
  if (head.size() >= 16 && head.compare(0, 16, kSqliteMagic, 16) == 0) {
    return std::make_unique<SqliteStorage>(path, access);
  }
  if (head.size() >= 21 && head.compare(4, 16, kJetMagic, 16) == 0) {
    // The Jet storage reads the format code itself (Jet 4 or Jet 3) and refuses later formats.
    return std::make_unique<JetStorage>(path, access);
  }
  NotADatabase(path);
}

void CreateDatabase(const std::string& path) {
  std::string ext;
  for (char c : text::ExtractFileExt(path)) ext.push_back(static_cast<char>(std::tolower(c)));
  if (ext == ".sqlite" || ext == ".sqlite3" || ext == ".db") {
    SqliteStorage::Create(path);
    return;
  }
  if (ext == ".mdb") {
    try {
      jet::CreateEmptyDatabase(path);
    } catch (const jet::JetError& e) {
      throw DatabaseError(e.what());
    }
    return;
  }
  throw DatabaseError("cannot tell which kind of database to create from the extension of '" +
                      path + "' (use .mdb, .sqlite, .sqlite3 or .db)");
}

}  // namespace drelko::db
