// A new database built under a temporary name beside the one it is for, and moved to that name
// only when the run that fills it commits. Any other outcome leaves nothing behind: neither the
// file nor its journal. A file that takes the name meanwhile is never replaced.
#pragma once

#include <string>

namespace drelko::cli {

class StagedDatabase {
 public:
  // Creates the new, empty database of the kind that `path`'s extension names, under a
  // temporary name in `path`'s folder. Throws DatabaseError.
  explicit StagedDatabase(const std::string& path);
  // Removes the temporary file and its journal unless Publish() has moved it.
  ~StagedDatabase();
  StagedDatabase(const StagedDatabase&) = delete;
  StagedDatabase& operator=(const StagedDatabase&) = delete;

  // The temporary name, under which the run opens the database.
  const std::string& building() const { return building_; }

  // Moves the database to its name and makes the move durable. Throws std::runtime_error with
  // the system's reason, the temporary file then still in place for the destructor to remove.
  void Publish();

 private:
  std::string path_;
  std::string building_;
  bool published_ = false;
};

}  // namespace drelko::cli
