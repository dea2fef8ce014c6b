/*
 * Keeps one storage behind the connection and runs statements on it. A null storage_ is the closed
 * state: the setters demand it, and Require throws on it for the calls that need an open database.
 * Open turns the connection string into a storage, ExecuteStatement parses each new text once and
 * hands the result to that storage, and Close drops both the storage and the parsed statements.
 * Transaction calls check the storage's own state first, so a misplaced one ends in a
 * DatabaseError before it reaches the storage.
 */
#include "db/connection.h"

#include <strings.h>

#include "db/connection_string.h"

namespace drelko::db {
namespace {

constexpr char kOpenObject[] = "Operation is not allowed when the object is open.";

// The comparison ignores case. An empty provider is refused like a wrong one.
void RequireJetProvider(const std::string& provider) {
  if (strcasecmp(provider.c_str(), kJetProvider) != 0) {
    throw DatabaseError("Provider cannot be found. It may not be properly installed. (" + provider +
                        ")");
  }
}

}  // namespace

Connection::Connection() = default;
Connection::~Connection() {
  try {
    Close();
  } catch (...) {
    // A destructor cannot report; the storage has rolled back whatever it could.
  }
}

void Connection::SetProvider(std::string provider) {
  if (Connected()) throw DatabaseError(kOpenObject);
  provider_ = std::move(provider);
}

void Connection::SetConnectionString(std::string text) {
  if (Connected()) throw DatabaseError(kOpenObject);
  connectionString_ = std::move(text);
}

void Connection::SetMode(Access mode) {
  if (Connected()) throw DatabaseError(kOpenObject);
  mode_ = mode;
}

void Connection::Open() {
  // The settings cannot have changed since the first Open, because the setters refuse an open
  // connection.
  if (Connected()) return;
  auto settings = ParseConnectionString(connectionString_);
  auto provider = settings.find("provider");
  // A provider named in the connection string wins over the one given to SetProvider.
  RequireJetProvider(provider != settings.end() ? provider->second : provider_);
  auto source = settings.find("data source");
  if (source == settings.end() || source->second.empty()) {
    throw DatabaseError("the connection string names no Data Source");
  }
  // count comes first because operator[] would add the missing key. A password setting that is
  // present but empty is accepted.
  if (settings.count("jet oledb:database password") &&
      !settings["jet oledb:database password"].empty()) {
    throw DatabaseError("database passwords are not supported");
  }
  // This is the last step, so a setting refused above leaves the connection closed.
  storage_ = OpenStorage(source->second, mode_);
}

Storage& Connection::Require() {
  if (!storage_) throw DatabaseError("Operation is not allowed when the object is closed.");
  return *storage_;
}

void Connection::GetTableNames(std::vector<std::string>& list, bool systemTables) {
  // Open runs before the list is emptied, so a failed open leaves the caller's list as it was.
  Open();
  list.clear();
  for (const CatalogEntry& entry : Require().Catalog()) {
    if (entry.type == "TABLE" || entry.type == "VIEW" ||
        (systemTables && entry.type == "SYSTEM TABLE")) {
      list.push_back(entry.name);
    }
  }
}

int Connection::BeginTrans() {
  Storage& storage = Require();
  if (storage.InTransaction()) throw DatabaseError("a transaction is already open");
  storage.Begin();
  return 1;
}

void Connection::CommitTrans() {
  Storage& storage = Require();
  if (!storage.InTransaction()) throw DatabaseError("no transaction is open");
  storage.Commit();
}

void Connection::RollbackTrans() {
  Storage& storage = Require();
  if (!storage.InTransaction()) throw DatabaseError("no transaction is open");
  storage.Rollback();
}

bool Connection::InTransaction() const {
  return storage_ && storage_->InTransaction();
}

void Connection::ExecuteStatement(std::string_view text, const Values& values) {
  Storage& storage = Require();
  // Texts are compared by content, so a repeated statement skips the map lookup even when the
  // caller passes another buffer.
  if (!lastText_ || *lastText_ != text) {
    auto found = parsed_.find(text);
    if (found == parsed_.end()) {
      found = parsed_.emplace(std::string(text), ParseJetStatement(text)).first;
    }
    // Both pointers look into the map's nodes. An unordered_map keeps its elements in place when
    // it grows, so they stay good until Close clears the map.
    lastText_ = &found->first;
    lastStatement_ = &found->second;
  }
  JetStatement& statement = *lastStatement_;
  if (statement.isCreateTable && !values.empty()) {
    throw DatabaseError("CREATE TABLE takes no parameters");
  }
  storage.Run(statement, values);
}

void Connection::Close() {
  if (!storage_) return;
  // Taking the storage out first makes the connection closed at once, even if the rollback below
  // throws; the local pointer then still destroys the storage.
  std::unique_ptr<Storage> storage = std::move(storage_);
  // What a storage learned about the statements belongs to it.
  parsed_.clear();
  // The clear above destroyed what these two pointed at, and a stale lastText_ would be read by
  // the next ExecuteStatement.
  lastText_ = nullptr;
  lastStatement_ = nullptr;
  if (storage->InTransaction()) storage->Rollback();
}

}  // namespace drelko::db
