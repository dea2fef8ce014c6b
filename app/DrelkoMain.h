// The main window: the database path and the data-file path, each with a browse button, and the
// start button that checks both paths, hands them to the run and opens the progress window
// through a one-shot timer. Closing it ends the program.
#pragma once

#include <QWidget>
#include <string>

#include "convert/shared_state.h"

class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace drelko::app {

class IntervalTimer;

class TConvMain : public QWidget {
  Q_OBJECT

 public:
  TConvMain();
  ~TConvMain() override;

  QFileDialog* OpenDialog1;
  QLineEdit* MDBFile;
  QLabel* Label1;
  QPushButton* Button1;
  QLabel* Label2;
  QLineEdit* CSVFile;
  QPushButton* Button2;
  QPushButton* Button3;
  QLabel* Image1;
  IntervalTimer* Timer1;

  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  void SetTabOrder();
  bool centred_ = false;
};

// The main window, created at start-up.
extern TConvMain* ConvMain;

// What the windows and the run share: MDBFileName and CSVFileName, the trimmed paths that the
// start button has just tested, and CancelRequested.
extern convert::SharedState Shared;

// Tests a trimmed path: not empty, the extension `extension` (without its dot, any case of a to
// z), an existing file. When it fails it shows its warning and returns false.
bool CheckInputFile(const std::string& path, const std::string& label,
                    const std::string& extension);

// The file dialog's settings for one browse button: the default extension as the design writes
// it ("*.mdb"), and the filter as one text "description|pattern".
struct BrowseSettings {
  const char* defaultExt;
  const char* filter;
  const char* title;
};

inline constexpr BrowseSettings kDatabaseBrowse = {"*.mdb", "Access 97/2000 Database (*.mdb)|*.mdb",
                                                   "郵便番号DBの選択"};
inline constexpr BrowseSettings kDataFileBrowse = {"*.csv", "ｶﾝﾏ区切りﾌｧｲﾙ (*.csv)|*.csv",
                                                   "郵便番号データの選択"};

// The suffix that the dialog appends to a name typed without one: "mdb" for "*.mdb".
QString DialogDefaultSuffix(const char* defaultExt);
// The dialog's name filter for "description|pattern": the description, followed by the pattern
// in parentheses unless the description already ends with it.
QString DialogNameFilter(const char* filter);

}  // namespace drelko::app
