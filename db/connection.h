// The program's database connection: the operations the conversion run needs, on whichever
// storage the file holds. Text settings are set while it is closed; Open reads the "Data Source"
// of the connection string, and every failure is a DatabaseError with the engine's description.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/jet_sql.h"
#include "db/storage.h"
#include "db/value.h"

namespace drelko::db {

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  const std::string& Provider() const { return provider_; }
  void SetProvider(std::string provider);
  const std::string& ConnectionString() const { return connectionString_; }
  void SetConnectionString(std::string text);
  // Whether Open() opens the database for reading only or for writing (ADO's Mode); for writing
  // unless set otherwise.
  Access Mode() const { return mode_; }
  void SetMode(Access mode);

  // Connects from the settings; opening an open connection does nothing.
  void Open();
  bool Connected() const { return storage_ != nullptr; }

  // Opens the connection if it is closed, empties `list`, then adds the name of every table and
  // view (UTF-8); system tables only when `systemTables`.
  void GetTableNames(std::vector<std::string>& list, bool systemTables);

  // Starts a transaction and returns its nesting level (always 1: transactions do not nest).
  int BeginTrans();
  void CommitTrans();
  void RollbackTrans();
  bool InTransaction() const;

  // Executes one statement (UTF-8 Jet SQL); `values` fill its "?" parameters in order.
  void ExecuteStatement(std::string_view text, const Values& values = {});

  // Rolls back a transaction still open, then disconnects; closing a closed one does nothing.
  void Close();

  // The open storage, for the inspection tools; null while closed.
  Storage* storage() const { return storage_.get(); }

 private:
  Storage& Require();

  std::string provider_;
  std::string connectionString_;
  Access mode_ = Access::ReadWrite;
  std::unique_ptr<Storage> storage_;
  // Statements parsed so far, looked up by their text without copying it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, JetStatement, TextHash, std::equal_to<>> parsed_;
  // The statement of the previous call: a run sends one text many times in a row.
  const std::string* lastText_ = nullptr;
  JetStatement* lastStatement_ = nullptr;
};

// The OLE DB provider this connection speaks for: the Jet 4.0 provider.
inline constexpr char kJetProvider[] = "Microsoft.Jet.OLEDB.4.0";

}  // namespace drelko::db
