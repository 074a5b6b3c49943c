#pragma once
// The history of printouts: one WYD_HIS row per printout with its parameters, and one
// WYD_HIS_DRUKARKA row for each print, preview and export that follows it.

#include "common/helpers/typy.h"

#include <QByteArray>
#include <QChar>
#include <QString>

namespace platform::report {
class ExportFilter;
}

// Records the printout and makes it the last one; its ID, or 0 when the insert failed.
// Kind "@" stores the request's parameters too.
int dodaj_historie_wydruku(const TWydruk& wydruk, int nr_wydruku, QChar rodzaj = QLatin1Char('@'),
                           int id_operatora = -1, int id_powiazane = -1);
// The request's parameters as the XML document of WYD_HIS_PARAM; empty when none is set.
QByteArray parametry_wydruku(const TWydruk& wydruk);
void zapisz_parametry_wydruku(int id_historii, const TWydruk& wydruk);

// A follow-up row; a history id below 0 means the last printout.
void dodaj_drukarke_wydruku(int id_historii, const QString& rodzaj, const QString& drukarka, int kopii);
// Kind "W" with the name of the printer at that place of the printer list, or the index
// itself when there is none (-1: the default printer).
void dodaj_drukarke_wydruku_nr(int id_historii, int indeks_drukarki, int kopii);
void dodaj_eksport_wydruku(const platform::report::ExportFilter& filtr, const QString& plik);
void dodaj_eksport_csv(const QString& plik);

// The kind letter an export through the filter gets now.
QString rodzaj_eksportu(const platform::report::ExportFilter& filtr);

int ostatnia_historia_wydruku();

// While the preview saves ("x") or mails ("m") a PDF, its exports are recorded as such.
class TAkcjaPdf {
 public:
  explicit TAkcjaPdf(QChar akcja);
  ~TAkcjaPdf();
  TAkcjaPdf(const TAkcjaPdf&) = delete;
  TAkcjaPdf& operator=(const TAkcjaPdf&) = delete;
};

// The version as WERSJA holds it: major × 10000 + minor × 1000 + release, the minor at most
// 9 and the release at most 999.
int numer_wersji(int glowna, int poboczna, int wydanie);

// Makes the report layer's print, preview and export calls record their rows.
void instaluj_haki_wydruku();
