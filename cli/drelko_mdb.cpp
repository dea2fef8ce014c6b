// drelko-mdb: looks inside an Access 2000-2003 database: its tables, their definitions, their
// rows as CSV, SQL queries over them, and an integrity check; and makes new, empty ones.
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/standard_output.h"
#include "db/storage.h"
#include "drelko/version.h"
#include "jet/csv_export.h"
#include "jet/database.h"
#include "jet/integrity_check.h"
#include "jet/new_database.h"
#include "jet/schema_sql.h"

namespace {

using namespace drelko;

constexpr char kProgram[] = "drelko-mdb";
// The statuses come from cli; the one for wrong usage is what cli::UsageError returns, so it has
// no constant here.
constexpr int kExitOk = cli::kExitDone;
constexpr int kExitFailed = cli::kExitFailed;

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
    "  sql FILE QUERY       runs a SELECT over the tables and prints its rows as CSV; it\n"
    "                       only reads: any statement that would change something is refused\n"
    "  check FILE           checks that every row, usage map and index is sound; prints each\n"
    "                       problem found, and as a note what Access itself leaves behind\n"
    "  create FILE          makes FILE a new, empty Access 2000 database (it must not exist)\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 done (check: no problem; notes do not count), 1 the file cannot be read\n"
    "or check found a problem, 2 wrong usage.\n";

// Standard output that does not take a line ends the command: a listing cut short must not pass
// for a whole one.
void Print(const std::string& text) {
  // WriteOut clears errno before it writes, so the value read here belongs to this write. The
  // exception ends the command in Main, which prints it and returns kExitFailed.
  if (!cli::WriteOut(text)) {
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(errno));
  }
}

// Wrong usage is returned as a status, not thrown. When Run finds it, the status passes through
// FinishOutput; when Main finds no command at all, it is returned directly.
int Usage(const std::string& problem) {
  return cli::UsageError(kProgram, problem);
}

// Names come out in the order the catalog gives them, since nothing here sorts. A database without
// user tables prints nothing and still ends with kExitOk.
int Tables(const std::string& path) {
  jet::Database database(path);
  for (const jet::CatalogObject* table : database.catalog().Tables(false)) {
    Print(table->name + "\n");
  }
  return kExitOk;
}

// A null `table` asks for the whole database, a set one for that table alone.
int Schema(const std::string& path, const std::string* table) {
  jet::Database database(path);
  if (table) {
    Print(jet::SchemaSql(database, database.RequireTable(*table)));
    return kExitOk;
  }
  bool first = true;
  for (const jet::CatalogObject* object : database.catalog().Tables(false)) {
    // The blank line goes before each statement but the first, so the output neither starts nor
    // ends with a separator.
    if (!first) Print("\n");
    first = false;
    Print(jet::SchemaSql(database, *object));
  }
  return kExitOk;
}

int Export(const std::string& path, const std::string& table) {
  jet::Database database(path);
  // ExportCsv gets the stdout stream itself, so its rows do not pass through Print and its check
  // of each write.
  jet::ExportCsv(database, database.RequireTable(table), stdout);
  return kExitOk;
}

// Quotes inside the text are doubled: a"b becomes "a""b". Commas and line breaks need no more than
// the surrounding quotes. An empty text still gives a pair of quotes, which sets it apart from a
// null.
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
      // Nothing is appended, but the caller still writes its commas, so a null between 1 and 2
      // reads 1,,2.
      return;
    case db::Value::Kind::Integer:
    case db::Value::Kind::Boolean:
      // Booleans share the integer's path and come out as a number, not as a word.
      line += std::to_string(value.integer());
      return;
    case db::Value::Kind::Double: {
      char text[64];
      // Without a precision argument to_chars gives the fewest digits that read back as the same
      // double, whatever the locale; 64 characters are ample for that form. It writes no
      // terminating zero, hence the append up to result.ptr.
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
      // The bytes must be unsigned: a negative char shifted right would index before the start of
      // kDigits. The high half comes first, so byte 0x4F gives 4 and then F.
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
  auto storage = db::OpenStorage(path, db::Access::ReadOnly);
  bool header = false;
  // The callback prints each row as it gets it, so a long result is not gathered in memory here.
  storage->Query(query, {}, [&](const std::vector<std::string>& columns, const db::Values& row) {
    std::string line;
    // The header is built on the first call and printed together with that row. If the callback is
    // not called, nothing is printed.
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
    Print(line);
  });
  return kExitOk;
}

int Check(const std::string& path) {
  jet::Database database(path);
  jet::CheckReport report = jet::CheckDatabase(database);
  // All three lists go to standard output before the verdict, so the findings are there whichever
  // way the check ends.
  for (const std::string& problem : report.problems) Print(problem + "\n");
  for (const std::string& note : report.unverified) Print("not verified: " + note + "\n");
  for (const std::string& note : report.notes) Print("note: " + note + "\n");
  // report.ok() alone decides the exit status. The count of problems goes to stderr, apart from
  // the findings themselves.
  if (!report.ok()) {
    std::fprintf(stderr, "drelko-mdb: %zu problems found in '%s'\n", report.problems.size(),
                 path.c_str());
    return kExitFailed;
  }
  // Stays empty when there are no notes, so the summary then ends at "pages in use"; otherwise it
  // adds ", 1 note" or ", 3 notes".
  std::string notes;
  if (!report.notes.empty()) {
    notes = ", " + std::to_string(report.notes.size()) +
            (report.notes.size() == 1 ? " note" : " notes");
  }
  Print(path + ": no problems: " + std::to_string(report.tables) + " tables, " +
        std::to_string(report.rows) + " rows, " + std::to_string(report.indexes) + " indexes, " +
        std::to_string(report.pages) + " pages in use" + notes + "\n");
  return kExitOk;
}

// Success prints nothing; an exception from the creation reaches Main and becomes the message.
int Create(const std::string& path) {
  jet::CreateEmptyDatabase(path);
  return kExitOk;
}

// Needs at least one argument, which Main makes sure of. `operands` leaves out the command itself:
// schema, a file and a table make three arguments and two operands.
int Run(const std::vector<std::string>& args) {
  const std::string& command = args[0];
  std::size_t operands = args.size() - 1;
  if (command == "tables" && operands == 1) return Tables(args[1]);
  if (command == "schema" && (operands == 1 || operands == 2)) {
    // The pointer refers into `args`, which outlives the call.
    return Schema(args[1], operands == 2 ? &args[2] : nullptr);
  }
  if (command == "export" && operands == 2) return Export(args[1], args[2]);
  if (command == "sql" && operands == 2) return Sql(args[1], args[2]);
  if (command == "check" && operands == 1) return Check(args[1]);
  if (command == "create" && operands == 1) return Create(args[1]);
  // Reached when no command matched with its number of operands. A new command has to be added to
  // this list too, or a wrong count for it would be reported as an unknown command.
  if (command == "tables" || command == "schema" || command == "export" || command == "sql" ||
      command == "check" || command == "create") {
    return Usage("wrong number of arguments for '" + command + "'");
  }
  return Usage("unknown command '" + command + "'");
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) return Usage("expected a command");
  try {
    // Run finishes first and its status is handed to FinishOutput, so the check of the output
    // covers everything the command printed.
    return cli::FinishOutput(kProgram, Run(args));
  } catch (const std::exception& e) {
    // The failure is the message; output cut short by it adds nothing to say.
    cli::CloseStandardOutput();
    // Standard output has been flushed and closed by now, so rows already printed go out ahead of
    // this message.
    std::fprintf(stderr, "drelko-mdb: %s\n", e.what());
    return kExitFailed;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const cli::ProgramText program{kProgram, kUsage,
                                 std::string(kProgram) + " " + kFileVersion + " (" + kProductName +
                                     " " + kProductVersion + ")\n",
                                 false};
  cli::CommandLine line = cli::ReadCommandLine(argc, argv, program);
  // A set status means the command line has already settled the outcome; the program ends with it
  // and no command runs.
  if (line.exitStatus) return *line.exitStatus;
  return Main(line.operands);
}
