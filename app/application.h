// The application object: the program's title, the windows and the data module that it creates
// and owns until exit, the main-window rule, and the default error box for a failure that leaves
// an event handler, a timer event or a creation handler. Also the screen cursor shown over all
// windows of the program. Qt's own texts speak Japanese, from the translations Qt ships.
#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

class QWidget;

namespace drelko::app {

inline constexpr char kApplicationTitle[] = "Drelko (郵便番号ﾃﾞｰﾀｺﾝﾊﾞｰﾀ)";

class DrelkoApplication : public QApplication {
 public:
  DrelkoApplication(int& argc, char** argv);
  ~DrelkoApplication() override;

  // The caption of the main window and of the default error box.
  QString Title;

  // Creates a window or the data module, owned by the application until exit, into `reference`.
  // The first window so created becomes the main window.
  template <typename T>
  void CreateForm(T*& reference) {
    auto component = std::make_unique<T>();
    reference = component.get();
    if constexpr (std::is_base_of_v<QWidget, T>) {
      if (!mainForm_) mainForm_ = reference;
    }
    components_.push_back(std::move(component));
  }

  QWidget* MainForm() const { return mainForm_; }

  // Destroys every window and the data module, newest first, and forgets the main window.
  void DestroyComponents();

  // The default error box for the failure that `error` holds.
  void HandleException(std::exception_ptr error);

  // The last resort for a failure that leaves the handling of an event outside RunEventHandler:
  // shows it; the program goes on.
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  // Qt's own texts (standard dialogs, buttons, context menus) in Japanese, from Qt's translations.
  QTranslator qtTexts_;
  std::vector<std::unique_ptr<QObject>> components_;
  QWidget* mainForm_ = nullptr;
};

// The one application object while it exists.
extern DrelkoApplication* Application;

// The text of a failure as the default error box shows it: its message with the "." rule.
std::string DefaultErrorBoxText(std::exception_ptr error);

// Runs an event handler (a click, a timer event, a creation handler); a failure that leaves it
// goes to the default error box and the program goes on. Handlers run through here so that no
// failure unwinds through Qt's own event delivery, which does not clean up behind one.
template <typename Handler>
void RunEventHandler(Handler handler) {
  try {
    handler();
  } catch (...) {
    Application->HandleException(std::current_exception());
  }
}

// The screen cursor: crDefault lets each window show its own; any other value is shown over all
// windows until it is set back.
int ScreenCursor();
void SetScreenCursor(int cursor);

// Sets the hourglass and puts back the earlier cursor when it goes, however the scope ends.
class HourglassCursor {
 public:
  HourglassCursor();
  ~HourglassCursor();
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;

 private:
  int saved_;
};

}  // namespace drelko::app
