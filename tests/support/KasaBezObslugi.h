#pragma once
// The payment buttons' surroundings with nobody at the screen: the terminal takes the card,
// the rights are checked in the database as the program does, and whatever a person would
// choose (a pass, a patient, a surcharge) is declined. What is said and whether the receipt
// prints are the user's to decide.

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/stanowisko.h"
#include "sales/payment/rachunek_platnosci.h"

namespace testenv {

class KasaBezObslugi : public IPlatnosci_otoczenie {
 public:
  int platnosc_karta(const R_oper&, int, platform::Currency&, platform::Currency&) override { return 1; }
  bool procedura(const QString& nazwa, int id, int mnoznik) override {
    return DM1 != nullptr && DM1->wykonaj_procedure(nazwa, id, mnoznik);
  }
  void otworz_kasetke(int, long double) override {}
  R_oper zaloguj(int) override { return pxd_operator; }
  bool moze_przyjac_platnosc(const R_oper& oper) override { return ma_prawo_miejsca(logowanie_platnosc_gotowka, oper); }
  void reszta_gotowki(const QString&, platform::Currency) override {}
  bool wybierz_karnet(const QString&, int&, platform::Currency&) override { return false; }
  bool doplata_karta(platform::Currency) override { return false; }
  bool wybierz_kuracjusza(int&) override { return false; }
  int identyfikacja(int) override { return 2; }
  TPrzeniesienieNaPokoj na_pokoj(int, int, const QString&, const QString&, const QString&) override {
    return TPrzeniesienieNaPokoj::blad;
  }
};

}  // namespace testenv
