// The postal database as the program holds it: one connection and one statement component, the
// two connection settings, and the opening of the database that every run starts with.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace drelko::db {

inline constexpr char kProviderName[] = "Microsoft.Jet.OLEDB.4.0";
inline constexpr char kDataSourcePrefix[] = "Persist Security Info=False;Data Source=";
inline constexpr char kDatabaseUnusableMessage[] =
    "郵便番号DB が使用できません.\n郵便番号DB を再度入力して下さい.";

// The statement component: executes one statement at a time on the connection it is bound to.
class Query {
 public:
  bool Prepared = false;
  db::Connection* Connection = nullptr;

  void ExecuteStatement(std::string_view text, const Values& values = {});
};

// The database part of the data module.
struct PostalDataModule {
  db::Connection ADOConnection1;
  Query ADOQuery1;
  std::string DataSourcePrefix;
  std::string ProviderName;

  // Gives DataSourcePrefix, then ProviderName, their fixed values.
  void SetConnectionSettings();
};

// "Provider=" provider ";" prefix path, the path quoted when it holds ";" or a quote.
std::string PostalConnectionString(std::string_view provider, std::string_view prefix,
                                   std::string_view path);

// Points the connection at `mdbFileName`, opens it and binds the statement component. On any
// failure shows the warning through `showWarning`, puts the failure's own description into
// `cause` when given, and returns false; never raises.
bool OpenPostalDB(PostalDataModule& module, const std::string& mdbFileName,
                  const std::function<void(const std::string&)>& showWarning,
                  std::string* cause = nullptr);

}  // namespace drelko::db
