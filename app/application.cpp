/*
 * Owns the program's components and gives every escaped failure one way to the user. Failures
 * caught by RunEventHandler or by notify reach HandleException, which shows their text in a modal
 * error box. The screen cursor is kept as one current value, mirrored in Qt's override stack.
 */
#include "app/application.h"

#include <QCursor>
#include <QLibraryInfo>

#include "app/form_style.h"
#include "app/message_dialog.h"
#include "convert/run_host.h"

namespace drelko::app {

DrelkoApplication* Application = nullptr;

namespace {

// A failure that carries no message of its own.
constexpr char kUnknownFailureMessage[] = "予期しないエラーが発生しました";

int currentCursor = convert::crDefault;

Qt::CursorShape ShapeOf(int cursor) {
  return cursor == convert::crHourGlass ? Qt::WaitCursor : Qt::ArrowCursor;
}

}  // namespace

DrelkoApplication::DrelkoApplication(int& argc, char** argv) : QApplication(argc, argv) {
  Application = this;
  setApplicationName("drelko");
  setDesktopFileName("drelko");
  if (qtTexts_.load("qtbase_ja", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(&qtTexts_);
  }
  // The substitutes are registered before the form font is first made and set.
  RegisterFontSubstitutes();
  setFont(FormFont());
  setWindowIcon(ProgramIcon());
}

DrelkoApplication::~DrelkoApplication() {
  // Widgets must be destroyed while the QApplication base still exists, so this cannot be left to
  // the member destructors.
  DestroyComponents();
  SetScreenCursor(convert::crDefault);
  Application = nullptr;
}

void DrelkoApplication::DestroyComponents() {
  mainForm_ = nullptr;
  while (!components_.empty()) components_.pop_back();
}

void DrelkoApplication::HandleException(std::exception_ptr error) {
  MessageDialog box(Title, convert::MessageKind::Error,
                    QString::fromStdString(DefaultErrorBoxText(error)),
                    convert::MessageButtons::Ok);
  box.Execute();
}

bool DrelkoApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(std::current_exception());
    return false;
  }
}

std::string DefaultErrorBoxText(std::exception_ptr error) {
  // Rethrowing is the way to look inside an exception_ptr: a std::exception supplies its own
  // message, any other type gets the fixed one.
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return convert::DefaultErrorText(e.what());
  } catch (...) {
    return convert::DefaultErrorText(kUnknownFailureMessage);
  }
}

int ScreenCursor() {
  return currentCursor;
}

void SetScreenCursor(int cursor) {
  if (cursor == currentCursor) return;
  // Qt stacks override cursors. Removing the old one before setting the next keeps at most one
  // entry from here, so a return to crDefault uncovers the windows' own cursors.
  if (currentCursor != convert::crDefault) QGuiApplication::restoreOverrideCursor();
  currentCursor = cursor;
  if (cursor != convert::crDefault) QGuiApplication::setOverrideCursor(QCursor(ShapeOf(cursor)));
}

// Scopes may nest: an inner one saves the hourglass and sets it back without effect, and the outer
// one restores the earlier cursor.
HourglassCursor::HourglassCursor() : saved_(ScreenCursor()) {
  SetScreenCursor(convert::crHourGlass);
}

HourglassCursor::~HourglassCursor() {
  SetScreenCursor(saved_);
}

}  // namespace drelko::app
