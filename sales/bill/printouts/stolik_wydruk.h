#pragma once
// The issue document of a table ("DOKUMENT WYDANIA"): the lines of the table's basket with
// the components of meals, their values and the total, for the waiter and the customer to
// sign. Tstolik_wyd lays it out on A4; Tstolik_wyd_posiflex on an 80 mm roll. The pieces
// below are shared by the sales desk's printouts.

#include "common/helpers/typy.h"
#include "platform/core/Currency.h"
#include "platform/db/Variant.h"
#include "platform/report/Report.h"

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

// What an issue-document layout is given.
struct TDaneWydaniaStolika {
  platform::report::RowSet pozycje;  // one row per basket line and component
  QImage logo;                       // the company's, null without one
  QString opis;                      // the description typed in the dialog
  QString stopka;                    // the printout footer
  bool pomijaj_skladowe = false;
  QString drukarka;                  // where it is printed
};

// The running number and total of the lines, reset as the report starts and after the summary.
struct TSumyWydania {
  int lp = 0;
  platform::Currency razem;
};

// "1 234,50 zł": two decimals, the program's separators and the currency.
QString format_waluty(platform::Currency kwota);
// The number with as many decimals as it has, the program's decimal separator.
QString format_ogolny(double liczba);
// Quantity × price of the row's basket line, in whole grosze as the bill rounds it: the lines
// printed add up to the total printed.
platform::Currency wartosc_linii(const platform::report::BandContext& ctx);
// "- name (quantity unit)" of the row's component.
QString tekst_skladnika(const platform::report::BandContext& ctx);
// The row's component is printed: components are wanted, the line has one, and it is not
// the one related item a service defines (that item is the service itself).
bool drukuj_skladnik(const platform::report::BandContext& ctx, bool pomijaj_skladowe);

// The line query of a table's basket, narrowed by the condition (may be empty).
QString sql_pozycji_stolika(const QString& warunek);
// A condition the program made from line ids (lista_in_int): only such a one reaches SQL.
bool warunek_z_identyfikatorow(const QString& warunek);

// The common steps of both layouts: the history row, the lines and the company's logo read
// in a transaction of the request's attachment, the report laid out, then previewed or
// printed. False (the operator told) when anything failed; an empty basket prints nothing.
bool drukuj_wydanie_stolika(const TWydruk& td, int nr_wydruku,
                            const std::function<std::shared_ptr<platform::report::Report>(const TDaneWydaniaStolika&)>& uklad);

// The A4 layout.
std::shared_ptr<platform::report::Report> uklad_wydania_a4(const TDaneWydaniaStolika& dane);

class Tstolik_wyd {
 public:
  static constexpr int kNrWydruku = 30001;
  // Prints (or previews) the table's issue document; false when it failed.
  bool drukuj(const TWydruk& td);
};
