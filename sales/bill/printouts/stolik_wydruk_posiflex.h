#pragma once
// The issue document of a table on an 80 mm receipt printer.

#include "sales/bill/printouts/stolik_wydruk.h"

// The edges (mm) the printer of an 80 mm roll cannot print, as its queue reports them; when it
// does not say, 4 mm each side (such printers print about 72 mm).
QMarginsF brzegi_rolki_80mm(const QString& drukarka);
// The 80 mm roll on that printer: the page and margins of the narrow printouts; the width
// printed between the margins.
double strona_80mm(platform::report::Report& raport, const QString& drukarka);
// "2 x12,50  25,00 zł": quantity, price and value of the row's basket line.
QString tekst_wartosci_waskiej(const platform::report::BandContext& ctx);

std::shared_ptr<platform::report::Report> uklad_wydania_waski(const TDaneWydaniaStolika& dane);

class Tstolik_wyd_posiflex {
 public:
  static constexpr int kNrWydruku = 30002;
  bool drukuj(const TWydruk& td);
};
