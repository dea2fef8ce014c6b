// drelko: the desktop program. Reads no command line except "--version", which prints the
// version record; everything else comes from QUORVEL.INI beside the program and the windows.
#include <cstdio>
#include <cstring>

#include "app/DrelkoDataMdl.h"
#include "app/application.h"
#include "drelko/version.h"

namespace {

void PrintVersion() {
  std::printf("%s %s\n%s\nfile version %s\n", drelko::kProductName, drelko::kProductVersion,
              drelko::kFileDescription, drelko::kFileVersion);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    PrintVersion();
    return 0;
  }
  // Qt sees the program's name alone, so that no argument changes how it runs.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  drelko::app::DrelkoApplication application(qtArgc, qtArgv);
  // A start that fails (a settings file that cannot be read) has shown its error box; the exit
  // status tells a script or a launcher that the program did not run.
  if (!drelko::app::StartUp()) return 1;
  return application.exec();
}
