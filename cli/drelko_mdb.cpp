// drelko-mdb: looks inside an Access 2000-2003 database: its tables, their definitions, their
// rows as CSV, SQL queries over them, and an integrity check; and makes new, empty ones.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "convert/version.h"
#include "db/storage.h"
#include "jet/csv_export.h"
#include "jet/database.h"
#include "jet/integrity_check.h"
#include "jet/new_database.h"
#include "jet/schema_sql.h"

namespace {

using namespace drelko;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kUsage[] =
    "Usage: drelko-mdb COMMAND FILE [ARGUMENT]\n"
    "\n"
    "Looks inside an Access 2000-2003 database (.mdb), or makes a new one.\n"
    "\n"
    "Commands:\n"
    "  tables FILE          the user tables, one per line\n"
    "  schema FILE [TABLE]  the user tables (or TABLE) as Jet SQL CREATE TABLE statements\n"
    "  export FILE TABLE    the rows of TABLE as CSV, as mdb-export -D '%Y-%m-%d %H:%M:%S'\n"
    "                       -b hex prints them\n"
    "  sql FILE QUERY       runs a SELECT over the tables and prints its rows as CSV\n"
    "  check FILE           checks that every row, usage map and index is sound; prints each\n"
    "                       problem found, and as a note what Access itself leaves behind\n"
    "  create FILE          makes FILE a new, empty Access 2000 database (it must not exist)\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 done (check: no problem; notes do not count), 1 the file cannot be read\n"
    "or check found a problem, 2 wrong usage.\n";

int Usage(const std::string& problem) {
  std::fprintf(stderr, "drelko-mdb: %s\nTry 'drelko-mdb --help' for more information.\n",
               problem.c_str());
  return kExitUsage;
}

int Tables(const std::string& path) {
  jet::Database database(path);
  for (const jet::CatalogObject* table : database.catalog().Tables(false)) {
    std::printf("%s\n", table->name.c_str());
  }
  return kExitOk;
}

int Schema(const std::string& path, const std::string* table) {
  jet::Database database(path);
  if (table) {
    std::fputs(jet::SchemaSql(database, database.RequireTable(*table)).c_str(), stdout);
    return kExitOk;
  }
  bool first = true;
  for (const jet::CatalogObject* object : database.catalog().Tables(false)) {
    if (!first) std::fputs("\n", stdout);
    first = false;
    std::fputs(jet::SchemaSql(database, *object).c_str(), stdout);
  }
  return kExitOk;
}

int Export(const std::string& path, const std::string& table) {
  jet::Database database(path);
  jet::ExportCsv(database, database.RequireTable(table), stdout);
  return kExitOk;
}

void AppendQuoted(std::string& line, const std::string& text) {
  line.push_back('"');
  for (char c : text) {
    if (c == '"') line.push_back('"');
    line.push_back(c);
  }
  line.push_back('"');
}

// A query's value as a CSV field: numbers bare (doubles in their shortest exact form), text in
// quotes, binary data as quoted upper-case hex, null as nothing.
void AppendField(std::string& line, const db::Value& value) {
  switch (value.kind()) {
    case db::Value::Kind::Null:
      return;
    case db::Value::Kind::Integer:
    case db::Value::Kind::Boolean:
      line += std::to_string(value.integer());
      return;
    case db::Value::Kind::Double: {
      char text[64];
      auto result = std::to_chars(text, text + sizeof text, value.real());
      line.append(text, result.ptr);
      return;
    }
    case db::Value::Kind::Text:
      AppendQuoted(line, value.text());
      return;
    case db::Value::Kind::Blob: {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::string hex;
      for (unsigned char c : value.text()) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 15]);
      }
      AppendQuoted(line, hex);
      return;
    }
  }
}

int Sql(const std::string& path, const std::string& query) {
  auto storage = db::OpenStorage(path);
  bool header = false;
  storage->Query(query, {}, [&](const std::vector<std::string>& columns, const db::Values& row) {
    std::string line;
    if (!header) {
      for (std::size_t i = 0; i < columns.size(); ++i) line += (i ? "," : "") + columns[i];
      line.push_back('\n');
      header = true;
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) line.push_back(',');
      AppendField(line, row[i]);
    }
    line.push_back('\n');
    std::fputs(line.c_str(), stdout);
  });
  return kExitOk;
}

int Check(const std::string& path) {
  jet::Database database(path);
  jet::CheckReport report = jet::CheckDatabase(database);
  for (const std::string& problem : report.problems) std::printf("%s\n", problem.c_str());
  for (const std::string& note : report.unverified) std::printf("not verified: %s\n", note.c_str());
  for (const std::string& note : report.notes) std::printf("note: %s\n", note.c_str());
  if (!report.ok()) {
    std::fprintf(stderr, "drelko-mdb: %zu problems found in '%s'\n", report.problems.size(),
                 path.c_str());
    return kExitFailed;
  }
  std::string notes;
  if (!report.notes.empty()) {
    notes = ", " + std::to_string(report.notes.size()) +
            (report.notes.size() == 1 ? " note" : " notes");
  }
  std::printf("%s: no problems: %zu tables, %zu rows, %zu indexes, %zu pages in use%s\n",
              path.c_str(), report.tables, report.rows, report.indexes, report.pages,
              notes.c_str());
  return kExitOk;
}

int Create(const std::string& path) {
  jet::CreateEmptyDatabase(path);
  return kExitOk;
}

int Run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  std::size_t operands = args.size() - 1;
  if (command == "tables" && operands == 1) return Tables(args[1]);
  if (command == "schema" && (operands == 1 || operands == 2)) {
    return Schema(args[1], operands == 2 ? &args[2] : nullptr);
  }
  if (command == "export" && operands == 2) return Export(args[1], args[2]);
  if (command == "sql" && operands == 2) return Sql(args[1], args[2]);
  if (command == "check" && operands == 1) return Check(args[1]);
  if (command == "create" && operands == 1) return Create(args[1]);
  if (command == "tables" || command == "schema" || command == "export" || command == "sql" ||
      command == "check" || command == "create") {
    return Usage("wrong number of arguments for '" + command + "'");
  }
  return Usage("unknown command '" + command + "'");
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!optionsEnded && arg == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && arg == "--help") {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (!optionsEnded && arg == "--version") {
      std::printf("drelko-mdb %s (%s %s)\n", kFileVersion, kProductName, kProductVersion);
      return kExitOk;
    } else if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      args.push_back(arg);
    }
  }
  if (args.empty()) return Usage("expected a command");
  try {
    return Run(args);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "drelko-mdb: %s\n", e.what());
    return kExitFailed;
  }
}
