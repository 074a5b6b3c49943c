#pragma once
// The drivers' document lock over the database lock TUnikat, and the start-up call that
// hands it (and the logged-in operator) to the drivers.

#include "common/data/bazy_operacje_unikat.h"
#include "devices/otoczenie.h"

namespace platform::db {
class Connection;
}

namespace devices {

class BlokadaUnikat : public IBlokadaDokumentu {
 public:
  // On the connection given, else the data module's.
  explicit BlokadaUnikat(platform::db::Connection* polaczenie = nullptr) : unikat_(polaczenie) {}
  bool Dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj_s) override {
    return unikat_.Dodaj(nazwa, id_dok, id_operatora, czekaj_s);
  }
  QString Komunikat(const QString& poczatek) const override { return unikat_.Komunikat(poczatek); }

 private:
  TUnikat unikat_;
};

// A factory of such locks on one connection (null: the data module's).
TUtworzBlokade tworzenie_blokady_unikat(platform::db::Connection* polaczenie = nullptr);

// Called once at start-up: drivers lock shared printers through TUnikat, and name the
// operator logged in at this workstation (pxd_operator).
void zainstaluj_blokady_urzadzen();

}  // namespace devices
