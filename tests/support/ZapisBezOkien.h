#pragma once
// The sale save's outside world for tests that only need sales saved: no dialogs, the card
// paid at once, the fiscal receipt printed or not as told.
#include "sales/payment/rachunek_zapis.h"

#include <QString>
#include <QStringList>

namespace testenv {

class ZapisBezOkien : public IZapis_otoczenie {
 public:
  bool druk = true;
  QStringList komunikaty;
  void komunikat(const QString& t, int) override { komunikaty << t; }
  int platnosc_karta(const R_oper&, int, platform::Currency&, platform::Currency&) override { return 1; }
  bool procedura(const QString&, int, int) override { return true; }
  void otworz_kasetke(int, long double) override {}
  bool drukuj_paragon(int, const QString&, int) override { return druk; }
};

}  // namespace testenv
