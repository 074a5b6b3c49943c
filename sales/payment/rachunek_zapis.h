#pragma once
// Saving the selected lines of a table's basket as a numbered retail receipt, without widgets:
// header, payments, number, tax id, lines with their related rows and stock links, the paid
// basket rows deleted, the cash document and the pass debit, all committed once in the bill
// screen's transaction; then the buffer procedures and the fiscal print. The save never
// throws: it returns its outcome on every path, and a committed sale counts as saved
// whatever fails after the commit. Before the card terminal is asked, the header id is
// reserved for the bill in PXD_KOSZYK_KARTA and committed, so money the terminal takes is
// found again by the next payment of the bill; the sale's commit clears the reservation.

#include "common/helpers/typy.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/core/Currency.h"
#include "platform/db/Transaction.h"

#include <QDateTime>
#include <QString>
#include <map>
#include <vector>

// What the save reaches outside the database; tests give doubles.
class IZapis_otoczenie {
 public:
  virtual ~IZapis_otoczenie() = default;
  // An information for the operator (question dialog, font 14).
  virtual void komunikat(const QString& tekst, int rozmiar = 14) = 0;
  // The card dialog for the header id; returns its modal result, the amounts as it left them.
  // What the terminal confirmed for that id is in KARTA_POTW_ZAPL, whatever the result.
  virtual int platnosc_karta(const R_oper& oper, int id, platform::Currency& karta, platform::Currency& gotowka) = 0;
  // The same, also naming the attempts the dialog counted as paid although the terminal's
  // approval of them is not on record (KARTA_PROBY rows booked with the card part).
  virtual int platnosc_karta(const R_oper& oper, int id, platform::Currency& karta, platform::Currency& gotowka,
                             std::vector<int>& zaliczone) {
    return platnosc_karta(oper, id, karta, gotowka);
  }
  virtual bool procedura(const QString& nazwa, int id, int mnoznik) = 0;
  virtual void otworz_kasetke(int firma, long double kwota) = 0;
  virtual bool drukuj_paragon(int firma, const QString& oper, int id) = 0;
  // The fiscal print with its uncertain outcome told apart; by default what drukuj_paragon says.
  virtual devices::TStanParagonu fiskalizuj(int firma, const QString& oper, int id) {
    return drukuj_paragon(firma, oper, id) ? devices::TStanParagonu::Wydrukowany : devices::TStanParagonu::Niewydrukowany;
  }
  // A yes/no question for the operator; by default the program's question dialog.
  virtual bool pytanie(const QString& tekst);
};

// The program's own: the question dialog, Tplat_karta, DM1 and the fiscal entry procedures.
IZapis_otoczenie& zapis_otoczenie_domyslne();

struct TZapis_sprzedazy {
  platform::db::Transaction* ibtran = nullptr;
  int stolik = 0;
  std::vector<int> pozycje;  // the selected basket lines' ids; none: the whole basket
  QString nip;               // the tax-id label's text
  R_oper oper;
  int id_karnetu = -1;
  platform::Currency gotowka, karta, karnet;
  // The header id reserved for this bill by an earlier try (card already taken); -1 none.
  int id_naglowka = -1;
  // The pass's discounts by basket line id, used in place of the lines' own while the pass
  // pays (id_karnetu >= 0); the basket's rows keep their own.
  std::map<int, platform::Currency> rabat_karnetu;
};

// Failure numbers of the save beyond the header, line, related row and commit ones.
constexpr int kBladKosza = 5, kBladPlatnosci = 6, kBladNip = 7, kBladKasy = 8, kBladKarnetu = 9,
              kBladSumy = 10, kBladRezerwacji = 11;

struct TWynik_zapisu {
  // 0 saved; 1 header, 2 line, 3 related row, 4 commit, 5 basket deletion, 6 payments,
  // 7 tax id, 8 cash document, 9 pass debit, 10 lines not adding up to the payments,
  // 11 the card payment's header could not be reserved.
  int wynik = 0;
  bool zatrzymana = false;     // stopped on purpose with its own message; nothing saved
  bool zmieniona_platnosc = false;
  bool bez_paragonu = false;   // saved, but no fiscal receipt printed (the operator was told)
  bool paragon_niepewny = false;  // saved; its fiscal receipt may have printed (marked "?", the operator was told)
  bool utracone_polaczenie = false;  // the connection was lost on the way
  // The commit went out and its answer was lost: the sale may be saved. Its doubt stays in
  // the database and is settled at the next login of any workstation (rozstrzygnij_niepewny_zapis).
  bool niepewny = false;
  int id_naglowka = -1;        // kept by the caller for a retry once the card took money
  platform::Currency gotowka, karta;
  bool zapisana() const { return wynik == 0 && !zatrzymana; }
};

TWynik_zapisu zapisz_sprzedaz(TZapis_sprzedazy dane, IZapis_otoczenie& ot = zapis_otoczenie_domyslne());

// What the operator is told of a save whose commit lost its answer.
QString komunikat_niepewnego_zapisu();
// The saves whose commit lost its answer, from any workstation: each one whose save is over
// is taken off the record and its fate told to the operator (not saved, or saved with its
// fiscal receipt as found now; nothing of the receipt is changed). A save still under way
// stays for later. True when any was settled.
bool rozstrzygnij_niepewny_zapis(IZapis_otoczenie& ot = zapis_otoczenie_domyslne());

// The card-payment dialog of the kind ('P' a receipt) for the id, given the amounts to take;
// on its result 1 the amounts become what it settled. Returns the dialog's modal result.
// zaliczone, when given: the attempts the dialog counted as paid without their approval on record.
int pokaz_platnosc_karta(const R_oper& oper, QChar typ, int id, platform::Currency& karta, platform::Currency& gotowka,
                         std::vector<int>* zaliczone = nullptr);

// The database server's time: read again once a minute at most, in between the last reading
// moved on by the monotonic clock; the workstation's time when the server was never reached.
QDateTime czas_serwera();
// Forgets the last reading, as a fresh start of the program has none.
void zapomnij_czas_serwera();

// The amount the card terminal confirmed for a receipt header (0 when none).
platform::Currency zaplacono_karta(int id_naglowka);

// The header id a card payment was taken for on this sales point's table, kept in the
// database until that receipt is saved; -1 when none.
int zarezerwowany_naglowek(int stolik);

// The card money a table of this sales point holds for a receipt not saved yet.
struct TKartaStolika {
  int id_naglowka = -1;
  platform::Currency pobrano;   // confirmed by the terminal
  platform::Currency niepewne;  // asked of the terminal, its answer never came back
  bool proby_nieczytelne = false;  // the attempts could not be read: one may have charged
  std::vector<int> pozycje;     // the basket lines it was taken for; none recorded: all of them
  bool jest() const {
    return id_naglowka >= 0 && (pobrano > platform::Currency() || niepewne > platform::Currency() || proby_nieczytelne);
  }
  // Whether any of the lines is one the money was taken for.
  bool dotyczy(const std::vector<int>& linie) const;
};
TKartaStolika karta_stolika(int stolik);
// "Terminal pobrał już z karty 46,25 zł" (or "mógł pobrać" for an unknown result).
QString opis_karty_stolika(const TKartaStolika& k);
// Why the lines may not leave the table without their receipt (moved, pooled, issued,
// deleted); empty when they may.
QString odmowa_karty(const TKartaStolika& k, const std::vector<int>& linie);
// The way out when the table's card money cannot go on a receipt: after powod, the operator
// is asked whether the amount was given back on the terminal; on yes the reservation, its
// lines and its unsettled attempts go and the journal gets the amount and the operator, all
// in one commit.
// True when released.
bool zwolnij_karte_stolika(int stolik, const TKartaStolika& k, const QString& operator_, const QString& powod,
                           IZapis_otoczenie& ot = zapis_otoczenie_domyslne());

// Why the pass cannot pay kwota on the day: empty when it can (it exists, is active, valid
// and its balance covers kwota); otherwise what the operator is told. saldo: the balance read.
QString stan_karnetu(platform::db::Transaction* tr, int id_karnetu, platform::Currency kwota, const QDate& dzien,
                     platform::Currency* saldo = nullptr);

// "Terminal pobrał z karty 20,00 zł. Sprzedaż nie została zapisana."
QString komunikat_pobrano_karta(platform::Currency pobrano);

// The pass discounts of the lines (basket ids; none: the whole table): each line's item's
// RABAT_KARNET where it has exactly one; lines of items without one are left out.
std::map<int, platform::Currency> rabaty_karnetu(platform::db::Transaction* tr, int stolik, const std::vector<int>& pozycje);
// What the lines come to with those discounts, by the save's own sum.
platform::Currency suma_pozycji(platform::db::Transaction* tr, int stolik, const std::vector<int>& pozycje,
                                const std::map<int, platform::Currency>& rabaty);
