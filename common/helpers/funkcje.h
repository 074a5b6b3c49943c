#pragma once
// Small shared routines: settings, rounding, versions, texts, tag markers, SQL lists.

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QComboBox;
namespace platform::db {
class Query;
class Variant;
}  // namespace platform::db

// The program's own number and date formats (see ustaw_formaty_regionalne).
struct FormatyProgramu {
  QChar DecimalSeparator = QLatin1Char(',');
  QChar ThousandSeparator = QLatin1Char(' ');
  QChar DateSeparator = QLatin1Char('/');
  QString ShortDateFormat = QStringLiteral("dd/mm/yyyy");
};
FormatyProgramu& formaty();

// Settings in the per-user registry: key (e.g. "Software\BRIMAL\Ostrelia\"), section, name.
// A write that fails tells the operator (on the window thread) and answers false.
bool zapisz_rej_string(const QString& klucz, const QString& sekcja, const QString& nazwa, const QString& wartosc);
QString odczytaj_rej_string(const QString& klucz, const QString& sekcja, const QString& nazwa, const QString& domyslna);
bool zapisz_rej_integer(const QString& klucz, const QString& sekcja, const QString& nazwa, int wartosc);
int odczytaj_rej_integer(const QString& klucz, const QString& sekcja, const QString& nazwa, int domyslna);
bool zapisz_rej_bool(const QString& klucz, const QString& sekcja, const QString& nazwa, bool wartosc);
bool odczytaj_rej_bool(const QString& klucz, const QString& sekcja, const QString& nazwa, bool domyslna);
// A password kept in the settings as the program keeps its own accounts: scrambled
// (zakoduj), its bytes written as Base64. A value that is no such text reads as empty.
bool zapisz_rej_haslo(const QString& klucz, const QString& sekcja, const QString& nazwa, const QString& haslo);
QString odczytaj_rej_haslo(const QString& klucz, const QString& sekcja, const QString& nazwa);

// Rounding to a step: step × trunc(value / step ± 0.5001), in extended precision.
long double zaokraglij_do(long double wartosc, long double krok);
long double zaokraglij_do_groszy(long double wartosc);
long double zaokraglij_do_4_miejsc(long double wartosc);
// -1, 0 or 1 comparing the whole numbers of steps of x and y.
int porownaj_kwoty(long double x, long double y, long double krok);

// "2.1.005" from 2, 1, 5.
QString zwroc_wersje(int glowna, int poboczna, int wydanie);
void ustaw_formaty_regionalne();

QString dopelnij_spacjami(const QString& tekst, int n);
QString dopelnij_zerami(const QString& tekst, int n);
QString usun_podwojne_spacje(const QString& tekst);
QString tylko_cyfry(const QString& tekst);
QString tylko_cyfry_i_separator(const QString& tekst);
int tekst_na_liczbe(const QString& tekst);
QString zwroc_font_html(const QString& tekst, const QString& kolor, int rozmiar);
QString polacz_z_separatorem(const QString& a, const QString& separator, const QString& b);
QString polacz_liste(const QString& separator, const QStringList& elementy);
QString odmien_przez_liczbe(int n, const QString& forma1, const QString& forma2_4, const QString& forma5);

// Hidden tag markers "[@NAME:value]" inside grid cells and list items.
int zwroc_znacznik_int(const QString& tekst, const QString& znacznik);
QString zwroc_znacznik_string(const QString& tekst, const QString& znacznik, const QString& domyslna);
int znajdz_po_znaczniku(const QStringList& lista, const QString& znacznik, const QString& wartosc);
int zwroc_obiekt_combo(const QComboBox* combo, int domyslna);

// "(C in (...))" conditions. Unquoted items go into SQL as they are: callers pass only
// text they built themselves from numbers (lista_in_int).
// A list holds at most `grupa` items; the next item starts another "or C in (...)".
QString lista_in(const QString& kolumna, const QStringList& elementy, bool cudzyslow, bool wzorce, int grupa = 251);
QString lista_in_int(const QString& kolumna, const std::vector<int>& elementy, int grupa = 251);

// "(C in (:N1, :N2, ...))" over parameters named `nazwa` and a number, with their values. The
// list is filled up to 1, 2, 4, 8, ... 128 items by repeating the last id (a repeat selects
// nothing more), beyond that in lists of 128 joined by "or": the text depends on that length
// only, so a statement kept for reuse serves every sale with as many lines. No ids: "(1 = 0)".
struct TListaInParametrow {
  QString warunek;
  std::vector<std::pair<QString, int>> parametry;
};
TListaInParametrow lista_in_parametrow(const QString& kolumna, const std::vector<int>& elementy, const QString& nazwa);

// Reopens the query and puts the cursor back on the record with the key value (the key field
// defaults to "ID" when the query has one), else on the same record number.
void odswiez_zbior(platform::db::Query& zbior, const QString& pole_klucza, const platform::db::Variant& wartosc_klucza);
// The same, keeping the current record's key value.
void odswiez_zbior(platform::db::Query& zbior, const QString& pole_klucza = QString());

// Window-system mini-HTML as Qt rich text: the colour names of the desktop toolkit and the
// point sizes of its <font size>.
QString html_na_qt(const QString& html);
