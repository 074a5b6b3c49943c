#pragma once
// Workstation state shared by the whole point of sale. The main window fills it when it
// is created and at login; every other unit reads it directly.

#include "common/helpers/typy.h"

#include <QString>
#include <array>

extern QString katalog_programu;  // with a trailing separator
extern QString katalog_danych;    // with a trailing separator
extern QString id_stacji;
extern int stolik_stanowiska;  // minus NumerStanowiska: the station's own basket
extern QString bar;            // sales point, at most 4 characters
extern int magazyn_towarow;
extern int magazyn_uslug;
extern int id_firmy;
extern int ilosc_dzwonkow_kuchnia;
extern int rooms_service;
extern bool blokowanie_stacji_klienckiej;
extern bool pokazuj_kelnerow_przy_stolikach;
extern bool nie_pokazuj_okna_reszty;
extern bool sprawdzanie_rozliczenia_stolikow;
extern QString drukarka_rozliczenie;
extern int drukarka_rozliczenie_kopii;
extern bool drukarka_rozliczenie_podglad;
extern std::array<QChar, 49> kody_kategorii_;  // index 0 is category 1; QChar() for none
extern int wersja_glowna;
extern int wersja_poboczna;
extern int wersja_wydanie;
// The version the executable was built as (the project's version, from the build); the
// main window takes it as the running version.
struct TWersjaProgramu {
  int glowna;
  int poboczna;
  int wydanie;
};
TWersjaProgramu& wersja_programu();
extern QString stopka_wydruku;

// Crash-report fields.
struct TEureka {
  QString firma;
  QString baza;
  QString Opis;
};
extern TEureka eureka;

// The logged-in operator.
extern R_oper pxd_operator;

// Category n (1 to 49).
inline QChar& kody_kategorii(int n) { return kody_kategorii_.at(static_cast<size_t>(n - 1)); }
