/*
 * Drives the program's own windows from a test and looks at the database files that a run leaves
 * behind. A test restarts the program, sets the paths and starts a run; a timer then watches the
 * global ProgressForm pointer inside a local event loop until the new window is both closing and
 * hidden. The table readers open a connection of their own for each call, so they see what is
 * stored in the file and not the state of the run's connection.
 */
#include "tests/app_test_support.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "app/DrelkoDataMdl.h"
#include "app/DrelkoMain.h"
#include "app/DrelkoProgress.h"
#include "convert/run_host.h"
#include "db/connection.h"
#include "db/postal_db.h"
#include "db/storage.h"
#include "tests/test_support.h"

namespace drelko::testing {
namespace {

constexpr int kPollMilliseconds = 5;
// Far longer than any run of the test data takes; only a run that never ends reaches it.
constexpr int kRunGuardMilliseconds = 120000;

void OpenDatabase(db::Connection& connection, const std::string& database) {
  connection.SetProvider(db::kProviderName);
  connection.SetConnectionString(
      db::PostalConnectionString(db::kProviderName, db::kDataSourcePrefix, database));
  connection.Open();
}

}  // namespace

// Qt finds its settings under the user's configuration folder, which this variable names.
OwnQtSettings::OwnQtSettings() {
  ::setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
}

void ResetProgram() {
  app::Application->DestroyComponents();
  app::Shared = {};
  app::DefaultMDBFileName.clear();
  app::SetScreenCursor(convert::crDefault);
}

bool RestartProgram() {
  ResetProgram();
  return app::StartUp();
}

bool StartRunAndWait(const std::function<void(app::TProgressForm&)>& onNewProgressForm) {
  // Taken before the click, because a new run is recognised only by ProgressForm differing from
  // this pointer.
  app::TProgressForm* previous = app::ProgressForm;
  app::ConvMain->Button3->click();
  return WaitForRunEnd(previous, onNewProgressForm);
}

bool WaitForRunEnd(app::TProgressForm* previous,
                   const std::function<void(app::TProgressForm&)>& onNewProgressForm) {
  bool ended = false;
  bool seen = false;
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    app::TProgressForm* form = app::ProgressForm;
    if (!form || form == previous) return;
    // Called on the first tick that finds the new window, and once only, since seen is set right
    // after it.
    if (!seen && onNewProgressForm) onNewProgressForm(*form);
    seen = true;
    if (form->Closing() && form->isHidden()) {
      ended = true;
      loop.quit();
    }
  });
  // With the loop as context object, the pending timeout is dropped when the loop is destroyed, so
  // an early end leaves no late quit behind.
  QTimer::singleShot(kRunGuardMilliseconds, &loop, &QEventLoop::quit);
  poll.start(kPollMilliseconds);
  loop.exec();
  return ended;
}

void ClickCancelAt(app::TProgressForm& form, int position, int clicks) {
  // Shared ownership, because the connected lambda outlives this call.
  auto done = std::make_shared<bool>(false);
  QObject::connect(form.ProgressBar1, &QProgressBar::valueChanged, &form,
                   [&form, position, clicks, done](int value) {
                     // A bar that jumps past the position still triggers: with position 100, a
                     // step from 90 to 110 queues the clicks.
                     if (*done || value < position) return;
                     *done = true;
                     for (int i = 0; i < clicks; ++i) {
                       // Queued, so the click is not handled inside the valueChanged signal; with
                       // two clicks, both are posted before either is handled.
                       QMetaObject::invokeMethod(form.CancelButton, &QPushButton::click,
                                                 Qt::QueuedConnection);
                     }
                   });
}

int ProgressWindowCount() {
  int count = 0;
  // Hidden windows are listed too, so the windows of finished runs count until they are destroyed.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (qobject_cast<app::TProgressForm*>(window)) ++count;
  }
  return count;
}

std::string SamplePath() {
  return SourceDir() + "/data/sample/KEN_SAMPLE.CSV";
}

std::string SampleLines(int count) {
  std::string all = ReadFile(SamplePath());
  size_t end = 0;
  // Moves end just past the next line feed: for "a\r\nb\r\n" and count 1 it becomes 3, giving
  // "a\r\n". The file must hold at least count line feeds.
  for (int i = 0; i < count; ++i) end = all.find('\n', end) + 1;
  return all.substr(0, end);
}

void MakeDatabase(const std::string& path) {
  std::string created = path + ".sqlite";
  db::CreateDatabase(created);
  if (::rename(created.c_str(), path.c_str()) != 0) throw std::runtime_error("rename failed");
}

long long TableRowCount(const std::string& database, const std::string& table) {
  db::Connection connection;
  OpenDatabase(connection, database);
  // Looking in the catalog first lets callers tell a table that was never created (-1) from an
  // empty one (0).
  bool exists = false;
  for (const db::CatalogEntry& entry : connection.storage()->Catalog()) {
    exists = exists || entry.name == table;
  }
  if (!exists) return -1;
  long long count = 0;
  connection.storage()->Query(
      "SELECT count(*) FROM \"" + table + "\"", {},
      [&](const std::vector<std::string>&, const db::Values& row) { count = row.at(0).integer(); });
  return count;
}

std::vector<std::string> QueryColumn(const std::string& database, const std::string& sql) {
  db::Connection connection;
  OpenDatabase(connection, database);
  std::vector<std::string> values;
  connection.storage()->Query(sql, {}, [&](const std::vector<std::string>&, const db::Values& row) {
    const db::Value& value = row.at(0);
    switch (value.kind()) {
      case db::Value::Kind::Null:
        // NULL comes back as an empty string, so callers cannot tell it from empty text.
        values.emplace_back();
        break;
      case db::Value::Kind::Integer:
      case db::Value::Kind::Boolean:
        values.push_back(std::to_string(value.integer()));
        break;
      default:
        values.push_back(value.text());
        break;
    }
  });
  return values;
}

ExclusiveLock::ExclusiveLock(const std::string& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
  // LOCK_NB makes a lock held elsewhere fail at once instead of blocking the test. A flock belongs
  // to the open file description, so it also conflicts with another open of the file in this same
  // process.
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    throw std::runtime_error("cannot lock " + path);
  }
}

ExclusiveLock::~ExclusiveLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace drelko::testing
