#pragma once
// What the device drivers need from the rest of the program, reached through hooks that
// the program sets at start-up: how a message reaches the operator, the cross-workstation
// document lock, and who is logged in.

#include <QString>
#include <functional>
#include <memory>

namespace devices {

// Shows an information message to the operator and waits for it to be read.
using TPokazKomunikat = std::function<void(const QString& tekst)>;
// Unset: the message goes to the standard error stream.
void ustaw_pokaz_komunikat(TPokazKomunikat funkcja);
void pokaz_komunikat(const QString& tekst);

// A document lock object as the drivers use it: one per driver, held until destroyed.
class IBlokadaDokumentu {
 public:
  virtual ~IBlokadaDokumentu() = default;  // releases every lock the object holds
  // Takes the lock (nazwa, id_dok), retrying for up to czekaj_s seconds.
  virtual bool Dodaj(const QString& nazwa, int id_dok, int id_operatora, int czekaj_s) = 0;
  // After a refusal: the message naming the workstation and operator that hold the lock.
  virtual QString Komunikat(const QString& poczatek) const = 0;
};
using TUtworzBlokade = std::function<std::unique_ptr<IBlokadaDokumentu>()>;
// Unset: no lock can be taken, so a shared network printer is never used unguarded.
void ustaw_tworzenie_blokady(TUtworzBlokade funkcja);
std::unique_ptr<IBlokadaDokumentu> utworz_blokade();

// Id of the operator logged in at this workstation.
using TBiezacyOperator = std::function<int()>;
void ustaw_biezacego_operatora(TBiezacyOperator funkcja);
int id_biezacego_operatora();

}  // namespace devices
