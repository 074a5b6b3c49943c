#include "platform/crash/CrashReporter.h"
#include "platform/core/Paths.h"
#include "sales/program.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  platform::crash::install(platform::paths::userDataFolder(), QStringLiteral("OstreliaPXD"));
  TFormularzeProgramu formy;
  return uruchom_program(start_programu(), formy);
}
