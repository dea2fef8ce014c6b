// Helpers of the window tests: a Qt Test main on the program's own application object, with Qt
// settings of its own; a fresh start of the program, running one conversion through the windows,
// test databases, and reading the tables back.
#pragma once

#include <QTest>
#include <functional>
#include <string>

#include "app/application.h"
#include "tests/test_support.h"

namespace drelko::app {
class TProgressForm;
}

namespace drelko::testing {

// Qt's own settings (what its file dialog showed last: the folder, the column widths) kept in a
// folder of the test program's own while this lives: no run starts from what an earlier run or
// another Qt program of the user left there, and none writes into the user's settings.
class OwnQtSettings {
 public:
  OwnQtSettings();

 private:
  TempDir folder_;
};

// A test main whose application object is the program's, so that failures leaving an event
// reach the default error box as in the program. Qt itself sees no arguments.
#define DRELKO_APP_TEST_MAIN(TestClass)                         \
  int main(int argc, char** argv) {                             \
    drelko::testing::OwnQtSettings qtSettings;                  \
    int qtArgc = 1;                                             \
    char* qtArgv[] = {argv[0], nullptr};                        \
    drelko::app::DrelkoApplication application(qtArgc, qtArgv); \
    TestClass test;                                             \
    return QTest::qExec(&test, argc, argv);                     \
  }

// Destroys every window and the data module and empties the shared state: the program as just
// launched, before start-up.
void ResetProgram();

// ResetProgram, then start-up; true when the main window exists.
bool RestartProgram();

// Clicks the main window's start button and runs the event loop until the progress window of
// that run has been closed and hidden. `onNewProgressForm` sees the run's window before the run
// begins. False when no run ended (no window appeared, or the guard time passed).
bool StartRunAndWait(const std::function<void(app::TProgressForm&)>& onNewProgressForm = {});

// Runs the event loop until the progress window created after `previous` has been closed and
// hidden; false when the guard time passes first.
bool WaitForRunEnd(app::TProgressForm* previous,
                   const std::function<void(app::TProgressForm&)>& onNewProgressForm = {});

// Queues a click on the progress window's Cancel button when the bar reaches `position`: the
// click is handled in the run's next processing of window events.
void ClickCancelAt(app::TProgressForm& form, int position, int clicks = 1);

// The number of progress windows that exist.
int ProgressWindowCount();

// The sample of the real data file, and its first `count` lines (CR LF ends kept).
std::string SamplePath();
std::string SampleLines(int count);

// A new, empty database at `path`, whatever its name ends with (the storage is chosen by the
// file's first bytes, not its name).
void MakeDatabase(const std::string& path);

// The rows of `table`; -1 when the database has no such table.
long long TableRowCount(const std::string& database, const std::string& table);

// The first column of a query's rows, as text.
std::vector<std::string> QueryColumn(const std::string& database, const std::string& sql);

// Holds an exclusive lock on a file while it lives, as a program writing it would: the line
// reader refuses to open the file meanwhile.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& path);
  ~ExclusiveLock();
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  int fd_;
};

}  // namespace drelko::testing
