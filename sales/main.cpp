/*
 * Starts the sales program: creates the application, records the build's version numbers, then
 * runs start-up with the program's forms.
 */
#include "common/stanowisko.h"
#include "sales/program.h"

#include "platform/ui/Application.h"

int main(int argc, char** argv) {
  platform::ui::Application app(argc, argv);
  wersja_programu() = {OSTRELIA_WERSJA_GLOWNA, OSTRELIA_WERSJA_POBOCZNA, OSTRELIA_WERSJA_WYDANIE};
  TFormularzeProgramu formy;
  return uruchom_program(start_programu(), formy);
}
