#pragma once
// A sale's surroundings for benchmarks: no windows, no printer, the real database procedures.

#include "common/data/bazy_operacje_dm.h"
#include "platform/db/Transaction.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/rachunek_zapis.h"

namespace bench {

class Cicho final : public IZapis_otoczenie {
 public:
  void komunikat(const QString&, int) override {}
  int platnosc_karta(const R_oper&, int, platform::Currency&, platform::Currency&) override { return 1; }
  bool procedura(const QString& nazwa, int id, int mnoznik) override { return DM1->wykonaj_procedure(nazwa, id, mnoznik); }
  void otworz_kasetke(int, long double) override {}
  bool drukuj_paragon(int, const QString&, int) override { return false; }
};

// A bill of `linii` lines of 10 zł on table 7 of BAR1, opened as the bill screen opens it,
// and the save's data for paying it in cash; the bill stays open while `rachunek` lives.
inline TZapis_sprzedazy rachunek_do_zapisu(platform::db::Connection& baza, int linii, TRachunek_dane& rachunek) {
  {
    platform::db::Transaction tr(baza);
    for (int i = 0; i < linii; ++i)
      tr.executeImmediate(QStringLiteral("insert into PXD_KOSZYK (ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, "
                                         "VAT_SPRZ_OPIS, TYP, ID_MAG) values ('BAR1', 7, 'Pozycja', 10, 1, 0, '23', 'U', 1)"));
    tr.commit();
  }
  rachunek.otworz(7);
  TZapis_sprzedazy d;
  d.ibtran = rachunek.ibtran();
  d.stolik = 7;
  d.oper = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
  d.gotowka = platform::Currency::fromInt(10 * linii);
  return d;
}

}  // namespace bench
