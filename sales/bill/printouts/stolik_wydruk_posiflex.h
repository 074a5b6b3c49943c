#pragma once
// The issue document of a table on a receipt printer's roll (80 mm, or the narrower roll
// its queue prints on).

#include "sales/bill/printouts/stolik_wydruk.h"

// The roll a receipt printer prints on (mm): the width of its queue's default paper when
// that is at most 80 mm, with the edges the queue cannot print on it; else an 80 mm roll
// with the edges the queue reports for it, 4 mm each side when it does not say (such
// printers print about 72 mm).
struct TRolka {
  double szerokosc = 80;
  QMarginsF brzegi;
  double druk() const { return szerokosc - brzegi.left() - brzegi.right(); }
};
TRolka rolka_drukarki(const QString& drukarka);
// The printer's roll as the page of a narrow printout (top and bottom margins as given);
// the width printed between the margins.
double strona_rolki(platform::report::Report& raport, const QString& drukarka, double gora, double dol);
// "2 x12,50  25,00 zł": quantity, price and value of the row's basket line.
QString tekst_wartosci_waskiej(const platform::report::BandContext& ctx);

std::shared_ptr<platform::report::Report> uklad_wydania_waski(const TDaneWydaniaStolika& dane);

class Tstolik_wyd_posiflex {
 public:
  static constexpr int kNrWydruku = 30002;
  bool drukuj(const TWydruk& td);
};
