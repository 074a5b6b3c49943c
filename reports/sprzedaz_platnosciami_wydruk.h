#pragma once
// The operator's settlement: what one operator took in the period, one line per payment
// form, with the sales total and apart the total charged to patients' baskets, on an 80 mm
// page for the report printer.

#include "common/helpers/typy.h"
#include "platform/core/Currency.h"
#include "platform/report/Output.h"
#include "platform/report/Report.h"

namespace platform::db {
class Transaction;
}

// The kind of a basket charge's line, and of one to a patient without a stay type.
inline const char* const kRodzajKoszyka = "|";
inline const char* const kRodzajKoszykaBezTypu = "~";

// KOLEJNOSC, RODZAJ_NAZWA, RODZAJ, KWOTA ordered by KOLEJNOSC, then RODZAJ.
platform::report::RowSet wczytaj_sprzedaz_platnosciami(platform::db::Transaction& tr, const TWydruk& td, int firma);

struct TSumyOperatora {
  platform::Currency suma_sp;
  platform::Currency suma_koszyk;
};
TSumyOperatora policz_sprzedaz_platnosciami(const platform::report::RowSet& wiersze);
std::shared_ptr<platform::report::Report> zbuduj_sprzedaz_platnosciami(const platform::report::RowSet& wiersze,
                                                                       const QByteArray& logo, const TWydruk& td);

// Prints the document under the program's print window ("Trwa drukowanie..."), which the
// sales desk registers at start-up; without one, under the wait window. The failure comes
// back in the outcome.
platform::report::Outcome drukuj_raport_czekajac(const platform::report::Document& dokument,
                                                 const platform::report::PrintJob& job);
using TOknoDrukowania = platform::report::Outcome (*)(const platform::report::Document&,
                                                      const platform::report::PrintJob&);
void ustaw_okno_drukowania(TOknoDrukowania okno);

class Tsprz_platn {
 public:
  // Records the printout and prints the operator's day on the report printer, or
  // previews it. An operator with nothing in the period gets "Brak danych" and no page.
  // A failure to print or preview is logged, shown and returned; a failure reading the
  // data reaches the caller.
  platform::report::Outcome drukuj(TWydruk td);
};

// The main window's operator-report button.
platform::report::Outcome drukuj_sprzedaz_platnosciami(const TWydruk& td);
