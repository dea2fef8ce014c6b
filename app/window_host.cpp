/*
 * Carries out the run's requests on the program's windows. The progress setters repaint at once,
 * so the window shows each change even when the run has not yet let events through. The host keeps
 * references only, so both widgets must outlive it.
 */
#include "app/window_host.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>

#include "app/DrelkoProgress.h"
#include "app/application.h"
#include "app/message_dialog.h"

namespace drelko::app {

convert::MessageResult WindowRunHost::ShowMessage(convert::MessageKind kind,
                                                  const std::string& text,
                                                  convert::MessageButtons buttons) {
  return MessageDlg(text, kind, buttons);
}

int WindowRunHost::ScreenCursor() {
  // The app:: qualifier is needed, since the bare name would find this member and call itself
  // without end.
  return app::ScreenCursor();
}

void WindowRunHost::SetScreenCursor(int cursor) {
  app::SetScreenCursor(cursor);
}

void WindowRunHost::ProcessMessages() {
  // Button clicks are handled here too, so their handlers run in the middle of the conversion.
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WindowRunHost::SetProgressText(const std::string& text) {
  progress_.Label1->setText(QString::fromStdString(text));
  progress_.Label1->repaint();
}

void WindowRunHost::SetProgressMaximum(std::int32_t maximum) {
  progress_.ProgressBar1->setMaximum(maximum);
  progress_.ProgressBar1->repaint();
}

void WindowRunHost::SetProgressPosition(std::int32_t position) {
  progress_.ProgressBar1->setValue(position);
  progress_.ProgressBar1->repaint();
}

void WindowRunHost::CloseProgress() {
  progress_.Close();
}

void WindowRunHost::FocusDatabasePath() {
  databasePath_.setFocus(Qt::OtherFocusReason);
}

}  // namespace drelko::app
