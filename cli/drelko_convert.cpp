// drelko-convert: the conversion run from a terminal, with the checks and messages of the
// desktop program.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/staged_database.h"
#include "cli/standard_output.h"
#include "cli/terminal_host.h"
#include "convert/conversion_run.h"
#include "convert/data_file.h"
#include "convert/input_check.h"
#include "convert/zip_data_entry.h"
#include "db/storage.h"
#include "drelko/version.h"
#include "text/path.h"
#include "text/sjis.h"

namespace {

using namespace drelko;

constexpr char kProgram[] = "drelko-convert";
constexpr int kExitCommitted = cli::kExitDone;
constexpr int kExitFailed = cli::kExitFailed;
constexpr int kExitCancelled = 130;

constexpr char kUsage[] =
    "Usage: drelko-convert [--new] [--quiet] DATABASE DATAFILE\n"
    "\n"
    "Loads Japan Post's postal-code data file (KEN_ALL.CSV, Shift-JIS) into the tables\n"
    "郵便番号, 都道府県 and 市区町村 of DATABASE, as one transaction. DATAFILE may\n"
    "also be the zip archive that Japan Post publishes (ken_all.zip): its one .CSV\n"
    "file is read straight from the archive, never extracted.\n"
    "\n"
    "  --new      create DATABASE when it does not exist (.mdb for Access,\n"
    "             .sqlite, .sqlite3 or .db for SQLite); it takes its name only\n"
    "             when the run commits\n"
    "  --quiet    no progress bar\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "\n"
    "Ctrl-C cancels the run and rolls it back.\n"
    "Exit status: 0 committed, 1 not opened or failed, 2 wrong usage, 130 cancelled.\n";

// The warning the desktop program would show for the path, printed; false when there is one.
bool CheckPath(const std::string& path, const char* label, const char* extension) {
  if (auto problem = convert::InputFileProblem(path, label, extension)) {
    std::fprintf(stderr, "%s: %s\n", convert::MessageCaption(convert::MessageKind::Warning),
                 problem->c_str());
    return false;
  }
  return true;
}

// The extension the database path is checked against: MDB, or the path's own SQLite extension.
std::string DatabaseExtension(const std::string& path) {
  std::string ext = text::UpperCase(text::ExtractFileExt(path));
  if (ext == ".SQLITE" || ext == ".SQLITE3" || ext == ".DB")
    return text::ExtractFileExt(path).substr(1);
  return convert::kDatabaseExtension;
}

// The extension the data file is checked against: CSV, or the path's own spelling of ZIP.
std::string DataFileExtension(const std::string& path) {
  if (convert::IsZipPath(path)) return text::ExtractFileExt(path).substr(1);
  return convert::kDataFileExtension;
}

// A zip archive is read through once before any database is opened or created, so that one that
// cannot give its data file whole is told before anything is written. Failures of the file
// itself are left to the run, which reports them as it does for a plain data file.
bool ArchiveUsable(const std::string& path) {
  if (!convert::IsZipPath(path) || !text::FileExists(path)) return true;
  try {
    convert::CountLines(path);
  } catch (const convert::ArchiveFailure& e) {
    std::fprintf(stderr, "drelko-convert: %s: %s\n", path.c_str(), e.what());
    return false;
  } catch (const std::exception&) {
  }
  return true;
}

// One run; its exit status.
int Convert(convert::SharedState& shared, db::PostalDataModule& module, cli::TerminalHost& host) {
  try {
    switch (convert::ConvertPostalData(shared, module, host)) {
      case convert::RunOutcome::Completed:
        return kExitCommitted;
      case convert::RunOutcome::Cancelled:
        return kExitCancelled;
      case convert::RunOutcome::Failed:
      case convert::RunOutcome::NotOpened:
        return kExitFailed;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", convert::MessageCaption(convert::MessageKind::Error),
                 convert::DefaultErrorText(e.what()).c_str());
  }
  return kExitFailed;
}

// Puts a committed new database in place; the exit status.
int Publish(cli::StagedDatabase& staged) {
  try {
    staged.Publish();
    return kExitCommitted;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drelko-convert: %s\n", e.what());
    return kExitFailed;
  }
}

// After a commit: the rows each table now holds, since the outcome message counts the lines read
// (a line that continues the one before adds no row). Nothing when the database cannot be read.
void PrintRowCounts(const std::string& path) {
  std::string line = "rows now:";
  try {
    std::unique_ptr<db::Storage> storage = db::OpenStorage(path, db::Access::ReadOnly);
    const char* separator = " ";
    for (const char* table : {"郵便番号", "都道府県", "市区町村"}) {
      line += separator + std::string(table) + " " + std::to_string(storage->RowCount(table));
      separator = ", ";
    }
  } catch (const std::exception&) {
    return;
  }
  std::printf("%s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  bool createNew = false;
  bool quiet = false;
  // GNU's form of the version: the program, its package in parentheses, the version; then what
  // it is.
  const cli::ProgramText program{kProgram, kUsage,
                                 std::string(kProgram) + " (" + kProductName + ") " + kFileVersion +
                                     "\n" + kFileDescription + "\n",
                                 true};
  cli::CommandLine line =
      cli::ReadCommandLine(argc, argv, program, {{"--new", &createNew}, {"--quiet", &quiet}});
  if (line.exitStatus) return *line.exitStatus;
  const std::vector<std::string>& paths = line.operands;
  if (paths.size() != 2) return cli::UsageError(kProgram, "expected DATABASE and DATAFILE");
  cli::TerminalHost::CatchInterrupt();

  convert::SharedState shared;
  shared.MDBFileName = text::Trim(paths[0]);
  shared.CSVFileName = text::Trim(paths[1]);

  if (!ArchiveUsable(shared.CSVFileName)) return kExitFailed;
  // A new database takes its name only when the run commits; until then it is built aside.
  std::optional<cli::StagedDatabase> staged;
  if (createNew && !shared.MDBFileName.empty() && !text::FileExists(shared.MDBFileName)) {
    try {
      staged.emplace(shared.MDBFileName);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "drelko-convert: %s\n", e.what());
      return kExitFailed;
    }
  } else if (!CheckPath(shared.MDBFileName, convert::kDatabaseLabel,
                        DatabaseExtension(shared.MDBFileName).c_str())) {
    return kExitFailed;
  }
  if (!CheckPath(shared.CSVFileName, convert::kDataFileLabel,
                 DataFileExtension(shared.CSVFileName).c_str())) {
    return kExitFailed;
  }

  db::PostalDataModule module;
  module.SetConnectionSettings();
  cli::TerminalHost host(shared, !quiet && ::isatty(STDERR_FILENO));
  const std::string database = shared.MDBFileName;
  if (staged) shared.MDBFileName = staged->building();
  int status = Convert(shared, module, host);
  if (staged && status == kExitCommitted) status = Publish(*staged);
  if (status == kExitCommitted) PrintRowCounts(database);
  // The run's outcome stands (a commit is done); an outcome line that did not arrive is told.
  std::string problem = cli::CloseStandardOutput();
  if (!problem.empty()) {
    std::fprintf(stderr, "drelko-convert: cannot write to standard output: %s\n", problem.c_str());
  }
  return status;
}
