#pragma once
// The daily sales report of one document series: the takings by document kind and payment
// form, the fiscalised total with its checks against the fiscal printer and the card
// terminal, the cancelled receipts, the invoice and pass corrections and a sign-off page,
// printed or previewed as one composite document.

#include "common/helpers/typy.h"
#include "platform/core/Currency.h"
#include "platform/report/Output.h"
#include "platform/report/Report.h"

#include <QByteArray>
#include <QString>

namespace platform::db {
class Transaction;
}

// The rows of every section, fetched before the pages are laid out.
struct TDaneSprzedazyDziennej {
  platform::report::RowSet sprzedaz;       // NAZWA, GOTOWKA, KARTA, PRZELEW, KARNET, INNE
  platform::report::RowSet fiskalne;       // NAZWA, KWOTA
  platform::report::RowSet anulowane;      // NUMER, DATA_ANULACJI, ANULOWAL, POWOD and the amounts
  platform::report::RowSet korekty_faktur; // NUMER, DATA, WYSTAWIL, REJESTR_ZLECAJACY, UWAGI and the amounts
  platform::report::RowSet korekty_karnetow;  // NUMER, DATA_WPISU, WPISAL, PRZYCZYNA and the amounts
  QByteArray logo;
};

// The section totals, as the report prints them.
struct TSumySprzedazyDziennej {
  platform::Currency rg, rk, rp, rkar, rinne;  // sales summary, without the not-fiscalised part
  platform::Currency rr;                       // fiscalised sales
  platform::Currency rg_pa, rk_pa, rp_pa, rp_kar;  // cancelled receipts
  platform::Currency rg_kk, rk_kk, rp_kk;          // pass corrections
  platform::Currency rg_f, rk_f, rp_f;             // invoice corrections
};

// The row of the summary that is a part of "PARAGONY (wszystkie)" and adds nothing.
inline const char* const kParagonyNiezafiskalizowane = "PARAGONY NIEZAFISKALIZOWANE";
// Receipts whose closing the printer never confirmed: they may be on the printer's day report.
inline const char* const kParagonyNiepewne = "PARAGONY - SPRAWDŹ NA DRUKARCE, CZY WYDRUKOWANE";
inline bool czesc_paragonow(const QString& nazwa) {
  return nazwa == QLatin1String(kParagonyNiezafiskalizowane) || nazwa == QString::fromUtf8(kParagonyNiepewne);
}
inline const char* const kKoszykiKlienckie = "KOSZYKI KLIENCKIE";
// Charges to patients without a stay type: the stay type names no company, the series does.
inline const char* const kKoszykiBezTypuPobytu = "KOSZYKI KLIENCKIE - BEZ TYPU POBYTU";

// Every day from the start of dt1's day up to (not including) the midnight after dt2's day.
TDaneSprzedazyDziennej wczytaj_sprzedaz_dzienna(platform::db::Transaction& tr, const TWydruk& td, int firma);
TSumySprzedazyDziennej policz_sprzedaz_dzienna(const TDaneSprzedazyDziennej& dane);
platform::report::CompositeReport zbuduj_sprzedaz_dzienna(const TDaneSprzedazyDziennej& dane, const TWydruk& td);

// "1 234,56 zł"
QString kwota_raportu(platform::Currency kwota);

class Tsprz_dzienna {
 public:
  // Records the printout, reads the day and previews or prints it; returns when printed or
  // the preview closed. A failure to print or preview is logged and shown to the operator
  // and comes back in the outcome; a failure reading the data reaches the caller.
  platform::report::Outcome drukuj(TWydruk td);
};

// The sales history's report button: the daily report of the request.
platform::report::Outcome drukuj_sprzedaz_dzienna(const TWydruk& td);
