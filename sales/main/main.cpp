#include "common/helpers/stanowisko.h"
#include "sales/main/program.h"

#include "platform/ui/Application.h"

#include <cstring>

int main(int argc, char** argv) {
  // Set once per workstation of a site's server: nothing else runs.
  if (argc == 2 && std::strcmp(argv[1], "--haslo-serwera") == 0) return zapisz_haslo_serwera_z_wejscia();
  platform::ui::Application app(argc, argv);
  wersja_programu() = {OSTRELIA_WERSJA_GLOWNA, OSTRELIA_WERSJA_POBOCZNA, OSTRELIA_WERSJA_WYDANIE};
  TFormularzeProgramu formy;
  return uruchom_program(start_programu(), formy);
}
