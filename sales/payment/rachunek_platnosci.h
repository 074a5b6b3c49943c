#pragma once
// The bill screen's payment buttons without widgets: their checks in order, the login at the
// button's own place, the right to take payments, the save and what follows it.

#include "common/data/bazy_operacje_koszyk.h"
#include "sales/payment/rachunek_zapis.h"

#include <functional>

class TRachunek_dane;

// What the buttons reach beyond the save; tests give doubles.
class IPlatnosci_otoczenie : public IZapis_otoczenie {
 public:
  // The login at a place code; an empty name when cancelled or refused.
  virtual R_oper zaloguj(int miejsce) = 0;
  // Right 149; a refusal shows its own message.
  virtual bool moze_przyjac_platnosc(const R_oper& oper) = 0;
  // The change window for the amount the customer handed over.
  virtual void reszta_gotowki(const QString& katalog, platform::Currency kwota) = 0;
  // The pass chooser: true with the pass and its balance.
  virtual bool wybierz_karnet(const QString& suma, int& id_karnetu, platform::Currency& dostepne) = 0;
  // The surcharge dialog: true when the shortfall goes by card, false by cash.
  virtual bool doplata_karta(platform::Currency brak) = 0;
  // The patient chooser: true with the patient's id.
  virtual bool wybierz_kuracjusza(int& id_kuracjusza) = 0;
  // The visual identification of the patient: its modal result (2 rejects).
  virtual int identyfikacja(int id_kuracjusza) = 0;
  // Moves the selected lines to the patient's basket (its own question and confirmation).
  virtual TPrzeniesienieNaPokoj na_pokoj(int stolik, int id_kuracjusza, const QString& operator_,
                                         const QString& seria, const QString& warunek) = 0;
  // The pool chooser: true with the account's id.
  virtual bool wybierz_basen(int& id_basenu);
};

// The program's own: the login window, the rights check and the registered windows below.
IPlatnosci_otoczenie& platnosci_otoczenie_domyslne();

// The change window, the pass chooser and the surcharge dialog register themselves here.
void ustaw_okno_reszty(std::function<void(const QString&, platform::Currency)> okno);
void ustaw_wybor_karnetu(std::function<bool(const QString&, int&, platform::Currency&)> okno);
void ustaw_okno_doplaty(std::function<bool(platform::Currency)> okno);
void ustaw_wybor_kuracjusza(std::function<bool(int&)> okno);
void ustaw_identyfikacje(std::function<int(int)> okno);

// Place codes of the logins.
constexpr int kMiejsceGotowka = 568;
constexpr int kMiejsceKarta = 565;
constexpr int kMiejscePokoj = 566;
constexpr int kMiejsceKarnet = 567;
constexpr int kPrawoPlatnosci = 149;

// The bill's selection total as Label2 shows it, read back; -1 when unreadable.
platform::Currency kwota_z_etykiety(const QString& tekst, platform::Currency gdy_nieczytelna);

// Each returns the save's outcome; nothing was tried when a check stopped it (zatrzymana).
TWynik_zapisu zaplac_gotowka(TRachunek_dane& rachunek, int stolik, const QString& suma, const QString& nip,
                             IPlatnosci_otoczenie& ot = platnosci_otoczenie_domyslne());
TWynik_zapisu zaplac_karta(TRachunek_dane& rachunek, int stolik, const QString& suma, const QString& nip,
                           IPlatnosci_otoczenie& ot = platnosci_otoczenie_domyslne());
// The pass pays what it covers, its items' pass discounts given to the lines it pays on their
// receipt only; a shortfall goes by card or cash as the surcharge dialog says.
TWynik_zapisu zaplac_karnet(TRachunek_dane& rachunek, int stolik, const QString& suma, const QString& nip,
                            IPlatnosci_otoczenie& ot = platnosci_otoczenie_domyslne());

// Whether the table's card money lets the lines leave without their receipt: none was taken
// for them, or the operator says it was given back on the terminal (then it is released).
bool karta_puszcza(int stolik, const std::vector<int>& linie, const QString& operator_,
                   IZapis_otoczenie& ot = zapis_otoczenie_domyslne());
// The bill's pool button: the selection goes to the pool account chosen, every line or none;
// true when it went.
bool przenies_rachunek_na_basen(TRachunek_dane& rachunek, int stolik,
                                IPlatnosci_otoczenie& ot = platnosci_otoczenie_domyslne());

// What a patient may still take on the basket: -1 blocked, 0 without room or unknown.
platform::Currency wolny_limit_koszyka(platform::db::Transaction* transakcja, int id_kuracjusza);
// The selected lines go to a patient's basket, within the patient's free limit; a failed
// or empty move is reported and gives false.
bool zaplac_pokoj(TRachunek_dane& rachunek, int stolik, IPlatnosci_otoczenie& ot = platnosci_otoczenie_domyslne());
