/*
 * Defines the workstation globals declared in the header with their start-up defaults; the main
 * window overwrites them when it is created and at login.
 */
#include "common/helpers/stanowisko.h"

QString katalog_programu;
QString katalog_danych;
QString id_stacji;
int stolik_stanowiska = 0;
QString bar;
int magazyn_towarow = 0;
int magazyn_uslug = 0;
int id_firmy = 0;
int ilosc_dzwonkow_kuchnia = 0;
int rooms_service = 0;
bool blokowanie_stacji_klienckiej = false;
bool pokazuj_kelnerow_przy_stolikach = false;
bool nie_pokazuj_okna_reszty = false;
bool sprawdzanie_rozliczenia_stolikow = false;
QString drukarka_rozliczenie;
int drukarka_rozliczenie_kopii = 1;
bool drukarka_rozliczenie_podglad = false;
// All 49 entries start as QChar(), meaning the category has no code.
std::array<QChar, 49> kody_kategorii_{};
int wersja_glowna = 2;
int wersja_poboczna = 1;
int wersja_wydanie = 320;

// Built from the build's version macros on first call and returned by reference.
TWersjaProgramu& wersja_programu() {
  static TWersjaProgramu w{OSTRELIA_WERSJA_GLOWNA, OSTRELIA_WERSJA_POBOCZNA, OSTRELIA_WERSJA_WYDANIE};
  return w;
}
QString stopka_wydruku;
TEureka eureka;
R_oper pxd_operator;
