#include "common/helpers/stanowisko.h"
#include "sales/main/program.h"

#include "platform/ui/Application.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  // Set once per workstation of a site's server: nothing else runs.
  if (argc == 2 && std::strcmp(argv[1], "--haslo-serwera") == 0) return zapisz_haslo_serwera_z_wejscia();
  // scripts/run asks before it starts anything: a running copy only comes to the front.
  if (argc == 2 && std::strcmp(argv[1], "--przywolaj") == 0) {
    QCoreApplication app(argc, argv);
    return przywolaj_dzialajaca_kopie();
  }
  // scripts/run asks before it starts anything: why no window can be opened here, on the
  // standard output, and 1; else nothing, and 0.
  if (argc >= 2 && std::strcmp(argv[1], "--sprawdz-ekran") == 0) {
    const QString brak = brak_sesji_graficznej(argc, argv);
    if (brak.isEmpty()) return 0;
    std::printf("%s\n", brak.toLocal8Bit().constData());
    return 1;
  }
  // Qt would end with advice to reinstall the program.
  if (const QString brak = brak_sesji_graficznej(argc, argv); !brak.isEmpty()) {
    std::fprintf(stderr, "OstreliaPXD: %s\n", brak.toLocal8Bit().constData());
    return 1;
  }
  platform::ui::Application app(argc, argv);
  wersja_programu() = {OSTRELIA_WERSJA_GLOWNA, OSTRELIA_WERSJA_POBOCZNA, OSTRELIA_WERSJA_WYDANIE};
  TFormularzeProgramu formy;
  return uruchom_program(start_programu(), formy);
}
