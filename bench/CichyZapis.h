#pragma once
// A sale's surroundings for benchmarks: no windows, no printer, the real database procedures.

#include "common/bazy_operacje_dm.h"
#include "sales/rachunek_zapis.h"

namespace bench {

class Cicho final : public IZapis_otoczenie {
 public:
  void komunikat(const QString&, int) override {}
  int platnosc_karta(const R_oper&, int, platform::Currency&, platform::Currency&) override { return 1; }
  bool procedura(const QString& nazwa, int id, int mnoznik) override { return DM1->wykonaj_procedure(nazwa, id, mnoznik); }
  void otworz_kasetke(int, long double) override {}
  bool drukuj_paragon(int, const QString&, int) override { return false; }
};

}  // namespace bench
