/*
 * Opens the postal database through a connection component and points a query component at it, so
 * that later statements run over that connection. SetConnectionSettings fills in the provider and
 * prefix from which OpenPostalDB builds its connection string, and a failure while opening becomes
 * a false result.
 */
#include "db/postal_db.h"

#include "db/connection_string.h"

#include <exception>

namespace drelko::db {

void Query::ExecuteStatement(std::string_view text, const Values& values) {
  if (!Connection) throw DatabaseError("the statement component has no connection");
  Connection->ExecuteStatement(text, values);
}

void PostalDataModule::SetConnectionSettings() {
  DataSourcePrefix = kDataSourcePrefix;
  ProviderName = kProviderName;
}

std::string PostalConnectionString(std::string_view provider, std::string_view prefix,
                                   std::string_view path) {
  std::string text = "Provider=";
  // Only the path is quoted; the provider and the prefix go in as they stand, and the path follows
  // the prefix with nothing between them.
  text.append(provider).append(";").append(prefix).append(QuoteConnectionValue(path));
  return text;
}

namespace {

std::string FailureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "a failure without a description";
  }
}

}  // namespace

bool OpenPostalDB(PostalDataModule& module, const std::string& mdbFileName,
                  const std::function<void(const std::string&)>& showWarning, std::string* cause) {
  try {
    module.ADOConnection1.SetProvider(module.ProviderName);
    module.ADOConnection1.SetConnectionString(
        PostalConnectionString(module.ProviderName, module.DataSourcePrefix, mdbFileName));
    module.ADOConnection1.Open();
    module.ADOQuery1.Prepared = true;
    // Linked only after Open has succeeded; ExecuteStatement throws while Connection is null.
    module.ADOQuery1.Connection = &module.ADOConnection1;
    return true;
  } catch (...) {
    // Filled before the warning is shown, so the caller has the cause even if showWarning throws.
    if (cause) *cause = FailureText(std::current_exception());
    try {
      showWarning(kDatabaseUnusableMessage);
    } catch (...) {
      // The warning is the only report; a failing message box must not turn into a raise.
    }
    return false;
  }
}

}  // namespace drelko::db
