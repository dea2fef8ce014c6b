/*
 * Start-up nests one creation in another: StartUp creates the data module, whose constructor runs
 * the handler that creates and shows the main window. A failure before that window exists ends in
 * the error box, and StartUp then returns false.
 */
#include "app/DrelkoDataMdl.h"

#include <QLineEdit>

#include "app/DrelkoMain.h"
#include "app/application.h"
#include "app/settings_file.h"

namespace drelko::app {

TConvDataModule* ConvDataModule = nullptr;
std::string DefaultMDBFileName;

TConvDataModule::TConvDataModule() {
  RunEventHandler([this] { DataModuleCreate(); });
}

TConvDataModule::~TConvDataModule() {
  if (ConvDataModule == this) ConvDataModule = nullptr;
}

void TConvDataModule::DataModuleCreate() {
  HourglassCursor hourglass;
  DefaultMDBFileName.clear();
  SetConnectionSettings();
  DefaultMDBFileName = ReadDatabasePath(SettingsFilePath());
  Application->CreateForm(ConvMain);
  ConvMain->setWindowTitle(Application->Title);
  ConvMain->MDBFile->setText(QString::fromStdString(DefaultMDBFileName));
  ConvMain->show();
  ConvMain->activateWindow();
}

bool StartUp() {
  Application->Title = QString::fromUtf8(kApplicationTitle);
  // ConvDataModule is still null while the creation handler runs; CreateForm assigns it after the
  // constructor returns.
  Application->CreateForm(ConvDataModule);
  return Application->MainForm() != nullptr;
}

}  // namespace drelko::app
