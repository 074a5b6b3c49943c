#pragma once
// What the main window does to set a workstation up, apart from its widgets: the
// per-user data folder, settings written by older versions, the workstation settings and
// the categories.

#include <QChar>
#include "platform/db/DbError.h"
#include <QString>
#include <array>
#include <functional>

// Copies what the target lacks from the source folder, sub-folders included. An existing
// file is never overwritten; hidden entries and anything that is neither a file nor a
// folder are skipped; every error is ignored. przerwij is asked before every entry.
void kopiuj_katalog(const QString& zrodlo, const QString& cel, const std::function<bool()>& przerwij = {});

// Creates the data folder and fills it from the program folder: "OstreliaPXDSK.ini" when
// the user has none, then the folders "IKONKI" and "STOLIKI". Never reports an error.
void przygotuj_katalog_danych(const QString& katalog_programu, const QString& katalog_danych,
                              const std::function<bool()>& przerwij = {});

// The fiscal-printer values of the one-company versions become the values of company 1.
void zmien_stare_ustawienia_drukarki();
// A workstation on the demo database: the warehouses, company and sales register of the
// demo data, and the fiscal printer's kind, speed and VAT letters of the printer simulator.
// Only values that are empty are written.
void ustaw_stanowisko_demo();
// Values of the old section STANOWISKO move to OstreliaPXD; the old section goes.
void przenies_ustawienia_stanowiska();

// What reading the settings decides for the window's own widgets.
struct TUstawieniaOkna {
  bool ukryj_paragon = false;           // BlokowanieWystawianiaParagonow
  bool pokaz_rozliczenie = false;       // a report printer is named
  bool wydruk_tabletu = false;          // TabletWydruk: kitchen auto-print
};

// Reads section OstreliaPXD into the workstation state (common/stanowisko.h).
TUstawieniaOkna czytaj_ustawienia_stanowiska();
// Whether the kitchen auto-print is on (OstreliaPXD\TabletWydruk).
bool czytaj_wydruk_tabletu();

struct TKategoria {
  QString nazwa;
  QChar kod;  // QChar() when the category opens nothing
};
using TKategorie = std::array<TKategoria, 49>;

// The 49 categories of "OstreliaPXDSK.ini" (a missing file gives 49 empty ones); also sets
// kody_kategorii.
TKategorie czytaj_kategorie(const QString& plik_ini);

// The version text and the HTML of the version label.
QString tekst_wersji();
QString html_wersji(const QString& wersja);
// The footer line of printouts.
QString tekst_stopki(const QString& wersja);

// "OstreliaPXD.ini" section Polaczenie: the database and the short name of its server.
struct TPolaczenieIni {
  QString baza;
  QString skrot;
};
TPolaczenieIni czytaj_polaczenie(const QString& plik_ini, const QString& baza_domyslna);

// Connects with the program's parameter lines, and with its second set when the first
// fails. polacz gets the database and the lines ("name=value") and tells whether it
// connected. False when both attempts failed.
bool polacz_dwie_proby(const QString& baza, const std::function<bool(const QString&, const QStringList&)>& polacz);
// The two sets of parameter lines (user name, password, character set).
QStringList parametry_polaczenia();
// The database server's password of this site (setting Polaczenie\HasloSerwera, kept
// scrambled); when set it takes the place of the built-in one at every attempt.
QString haslo_serwera_bazy();
bool zapisz_haslo_serwera_bazy(const QString& haslo);
// The password a connection attempt logs in with: the site's, else the attempt's own.
QString haslo_polaczenia(const QString& haslo_parametrow);
QStringList parametry_polaczenia_zapasowe();
// The message after both attempts failed; a cause goes on a line of its own under the
// first line.
QString komunikat_braku_polaczenia(const QString& przyczyna = QString());

// What the file system says about a database named by a local path.
struct TPlikBazy {
  bool lokalny = false;          // a path, not "host:path"
  bool istnieje = false;
  bool do_odczytu = false;
  bool do_zapisu = false;
  bool folder_istnieje = false;
  bool folder_do_zapisu = false;  // its folder takes new files
};
TPlikBazy zbadaj_plik_bazy(const QString& baza);
// Why the database could not be opened, in Polish, from the state of its file and the
// error of the last attempt (nullptr when there was none).
QString przyczyna_braku_polaczenia(const QString& baza, const TPlikBazy& plik, const platform::db::DbError* blad);
