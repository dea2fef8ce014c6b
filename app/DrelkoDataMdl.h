// The data module: the program's database connection and statement component, and start-up's
// creation handler, which reads the proposed database path from QUORVEL.INI, sets the
// connection settings and creates and shows the main window.
#pragma once

#include <QObject>
#include <string>

#include "db/postal_db.h"

namespace drelko::app {

// The database members ADOConnection1 and ADOQuery1, and the connection settings, come from the
// database layer's PostalDataModule, so that the run works on this module directly.
class TConvDataModule : public QObject, public db::PostalDataModule {
 public:
  TConvDataModule();
  ~TConvDataModule() override;

  void DataModuleCreate();
};

// The data module, created at start-up.
extern TConvDataModule* ConvDataModule;
// The database path found in the settings file; empty when there is none.
extern std::string DefaultMDBFileName;

// Start-up after the application object exists: the title, then the data module, whose creation
// handler creates and shows the main window. True when a main window exists, so that the event
// loop is to run.
bool StartUp();

}  // namespace drelko::app
