/*
 * Carries out the bill screen's cash, card, pass, patient-basket and pool buttons on a
 * TRachunek_dane. A pay button checks for zero lines and the label total, then logs the operator
 * in at its own place code and hands the amounts to zapisz. zapisz matches the table's card
 * reservation to the selection, counts money the terminal already took, and only then calls
 * zapisz_sprzedaz. Dialogs come through IPlatnosci_otoczenie; the program's version forwards save
 * calls to zapis_otoczenie_domyslne() and dialogs to std::function slots filled by the ustaw_
 * functions. Login refusals and caught exceptions roll back the bill's retaining transaction.
 */
#include "sales/payment/rachunek_platnosci.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/karta_proby.h"
#include "platform/core/Clock.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/dialogs/czekaj_.h"

#include <algorithm>
#include <map>

using platform::Currency;
using platform::db::Variant;

namespace {

// Empty until a window registers through its ustaw_ function; TPlatnosci_programu then treats the
// call as cancelled, or as result 1 for identification.
std::function<void(const QString&, Currency)> okno_reszty;
std::function<bool(const QString&, int&, Currency&)> wybor_karnetu;
std::function<bool(Currency)> okno_doplaty;
std::function<bool(int&)> wybor_kuracjusza;
std::function<int(int)> okno_identyfikacji;

// The save-related calls are forwarded unchanged to zapis_otoczenie_domyslne(), the dialogs go to
// the slots above, and the basket move goes to DM1.
class TPlatnosci_programu final : public IPlatnosci_otoczenie {
 public:
  void komunikat(const QString& tekst, int rozmiar) override { zapis_otoczenie_domyslne().komunikat(tekst, rozmiar); }
  int platnosc_karta(const R_oper& oper, int id, Currency& karta, Currency& gotowka) override {
    return zapis_otoczenie_domyslne().platnosc_karta(oper, id, karta, gotowka);
  }
  int platnosc_karta(const R_oper& oper, int id, Currency& karta, Currency& gotowka, std::vector<int>& zaliczone) override {
    return zapis_otoczenie_domyslne().platnosc_karta(oper, id, karta, gotowka, zaliczone);
  }
  bool procedura(const QString& nazwa, int id, int mnoznik) override {
    return zapis_otoczenie_domyslne().procedura(nazwa, id, mnoznik);
  }
  void otworz_kasetke(int firma, long double kwota) override { zapis_otoczenie_domyslne().otworz_kasetke(firma, kwota); }
  bool drukuj_paragon(int firma, const QString& oper, int id) override {
    return zapis_otoczenie_domyslne().drukuj_paragon(firma, oper, id);
  }
  devices::TStanParagonu fiskalizuj(int firma, const QString& oper, int id) override {
    return zapis_otoczenie_domyslne().fiskalizuj(firma, oper, id);
  }
  R_oper zaloguj(int miejsce) override {
    R_oper op;
    zaloguj_operatora(miejsce, op);
    return op;
  }
  bool moze_przyjac_platnosc(const R_oper& oper) override { return ma_prawo_miejsca(logowanie_platnosc_gotowka, oper); }
  void reszta_gotowki(const QString& katalog, Currency kwota) override {
    if (okno_reszty) okno_reszty(katalog, kwota);
  }
  bool wybierz_karnet(const QString& suma, int& id_karnetu, Currency& dostepne) override {
    return wybor_karnetu && wybor_karnetu(suma, id_karnetu, dostepne);
  }
  bool doplata_karta(Currency brak) override { return okno_doplaty && okno_doplaty(brak); }
  bool wybierz_kuracjusza(int& id) override { return wybor_kuracjusza && wybor_kuracjusza(id); }
  // With no identification window registered the patient counts as accepted, since pokoj stops
  // only on 2.
  int identyfikacja(int id) override { return okno_identyfikacji ? okno_identyfikacji(id) : 1; }
  TPrzeniesienieNaPokoj na_pokoj(int stolik, int id, const QString& operator_, const QString& seria,
                                 const QString& warunek) override {
    // Without the data module nothing is moved, and pokoj reports it as a failed move.
    if (!DM1) return TPrzeniesienieNaPokoj::blad;
    return DM1->przerzuc_stolik_na_pokoj(bar, stolik, id, operator_, seria, warunek);
  }
};

// Commits the bill's pending edits while keeping the transaction open; a failed commit is rolled
// back instead, and neither error leaves the function.
void zatwierdz(TRachunek_dane& r) {
  try {
    r.ibtran()->commitRetaining();
  } catch (const platform::db::DbError&) {
    try {
      r.ibtran()->rollbackRetaining();
    } catch (const platform::db::DbError&) {
    }
  }
}

// Rollback whose own database error is swallowed; it is called on paths that already report their
// own message.
void wycofaj(TRachunek_dane& r) {
  try {
    r.ibtran()->rollbackRetaining();
  } catch (const platform::db::DbError&) {
  }
}

// A result with only the stopped flag set: nothing was written and the amounts stay at their
// defaults.
TWynik_zapisu zatrzymana() {
  TWynik_zapisu w;
  w.zatrzymana = true;
  return w;
}

// The login at the button's place and right 149; an empty record when either refuses.
bool zaloguj(TRachunek_dane& r, int miejsce, IPlatnosci_otoczenie& ot, R_oper& oper) {
  // An empty surname means cancelled or refused; because of the short-circuit, the payment right
  // is asked only after a successful login.
  oper = ot.zaloguj(miejsce);
  if (oper.nazwisko.isEmpty() || !ot.moze_przyjac_platnosc(oper)) {
    wycofaj(r);
    return false;
  }
  return true;
}

// What the terminal already confirmed for this bill's reserved header counts as card
// payment, whichever button pays now: it comes off the cash part first, then off the pass.
// More than the whole bill cannot be booked on it: the operator may release it once it was
// given back on the terminal (id_naglowka then becomes -1 and the sale goes on), else nothing
// is saved.
bool policz_pobrane_karta(int stolik, int& id_naglowka, const R_oper& oper, Currency& gotowka, Currency& karta,
                          Currency& karnet, IPlatnosci_otoczenie& ot) {
  const Currency pobrano = zaplacono_karta(id_naglowka);
  // Nothing beyond what this payment already puts on card was taken, so the amounts are left as
  // they came.
  if (pobrano <= karta) return true;
  const Currency razem = gotowka + karta + karnet;
  if (pobrano > razem) {
    const QString powod = QStringLiteral("Terminal pobrał z karty ") + pobrano.toString(2) +
                          QStringLiteral(" zł, więcej niż wynosi rachunek (") + razem.toString(2) + QStringLiteral(" zł).");
    if (zwolnij_karte_stolika(stolik, karta_stolika(stolik), oper.nazwisko, powod, ot)) {
      id_naglowka = -1;
      return true;
    }
    ot.komunikat(powod + QStringLiteral(" Sprzedaż nie została zapisana."), 14);
    return false;
  }
  // The excess comes off cash first, then off the pass. Example: cash 10, pass 40, card 0, taken
  // 30. Cash loses 10 and the pass loses 20, giving cash 0, pass 20 and card 30, so the total is
  // still 50.
  Currency brak = pobrano - karta;
  const Currency z_gotowki = std::min(brak, gotowka);
  gotowka -= z_gotowki;
  brak -= z_gotowki;
  karnet -= brak;
  karta = pobrano;
  ot.komunikat(QStringLiteral("Terminal pobrał już z karty ") + pobrano.toString(2) +
                   QStringLiteral(" zł za ten rachunek. Ta kwota liczy się jako płatność kartą."),
               14);
  return true;
}

// The table's lines among the ids (none: every line of the table).
std::vector<int> linie_stolika(TRachunek_dane& r, int stolik, const std::vector<int>& pozycje) {
  platform::db::Statement q(*r.ibtran());
  q.setReusePrepared(true);
  const TListaInParametrow lista = lista_in_parametrow(QStringLiteral("ID"), pozycje, QStringLiteral("POZ"));
  // With no ids the IN condition is left out, so every line of this sale at the table is returned.
  // The list's own parameters are bound after BAR and STOLIK.
  q.setSql(QStringLiteral("select ID from PXD_KOSZYK where ID_SPRZEDAZY = :BAR and STOLIK = :STOLIK") +
           (pozycje.empty() ? QString() : QStringLiteral("\r\nand ") + lista.warunek));
  q.setParam(QStringLiteral("BAR"), bar);
  q.setParam(QStringLiteral("STOLIK"), stolik);
  for (const auto& [n, id] : lista.parametry) q.setParam(n, id);
  q.execute();
  std::vector<int> idy;
  for (; !q.eof(); q.next()) idy.push_back(q.field(0).toInt());
  q.close();
  return idy;
}

// The header whose card money this payment may count: the table's reservation when the
// selection holds every line of it still on the table. Money taken for other lines still
// there is refused; money whose lines all left the table is never this bill's: the operator
// may release it (then -1), else nothing is saved.
bool karta_dla_zaznaczenia(TRachunek_dane& r, int stolik, const std::vector<int>& pozycje, const R_oper& oper,
                           int& id_naglowka, IPlatnosci_otoczenie& ot) {
  const TKartaStolika k = karta_stolika(stolik);
  // The reservation's header is passed out first, so with no reservation or no recorded lines it
  // goes through unchanged.
  id_naglowka = k.id_naglowka;
  if (!k.jest() || k.pozycje.empty()) return true;
  const std::vector<int> na_stoliku = linie_stolika(r, stolik, {});
  const std::vector<int> zaznaczone = linie_stolika(r, stolik, pozycje);
  auto jest_w = [](const std::vector<int>& v, int id) { return std::find(v.begin(), v.end(), id) != v.end(); };
  bool ktorakolwiek = false, wszystkie = true;
  for (int id : k.pozycje) {
    if (!jest_w(na_stoliku, id)) continue;
    ktorakolwiek = true;
    wszystkie = wszystkie && jest_w(zaznaczone, id);
  }
  if (ktorakolwiek && wszystkie) return true;
  if (ktorakolwiek) {
    ot.komunikat(opis_karty_stolika(k) +
                     QStringLiteral(" za inne pozycje tego stolika. Zapłać najpierw tamte pozycje albo zaznacz je razem "
                                    "z tym rachunkiem. Sprzedaż nie została zapisana."),
                 14);
    return false;
  }
  // None of the reserved lines is on the table any more, so the money cannot belong to this bill
  // and only a release lets the sale go on.
  const QString powod = opis_karty_stolika(k) + QStringLiteral(" za pozycje, których nie ma już na tym stoliku: ta kwota "
                                                               "nie może zostać zaliczona na ten rachunek.");
  if (!zwolnij_karte_stolika(stolik, k, oper.nazwisko, powod, ot)) {
    ot.komunikat(powod + QStringLiteral(" Sprzedaż nie została zapisana."), 14);
    return false;
  }
  id_naglowka = -1;
  return true;
}

// The reservation is matched to the selection before policz_pobrane_karta may move amounts, and
// either check can stop the sale before anything is written.
TWynik_zapisu zapisz(TRachunek_dane& r, int stolik, const QString& nip, const R_oper& oper, int id_karnetu,
                     Currency gotowka, Currency karta, Currency karnet, IPlatnosci_otoczenie& ot,
                     const std::vector<int>& pozycje, const std::map<int, Currency>& rabat_karnetu = {}) {
  TZapis_sprzedazy d;
  d.ibtran = r.ibtran();
  d.stolik = stolik;
  d.pozycje = pozycje;
  d.rabat_karnetu = rabat_karnetu;
  d.nip = nip;
  d.oper = oper;
  d.id_karnetu = id_karnetu;
  if (!karta_dla_zaznaczenia(r, stolik, d.pozycje, oper, d.id_naglowka, ot)) return zatrzymana();
  // The pass amount before card money reshapes it, needed by the check below to tell a pass that
  // was emptied by the card from one with nothing to pay.
  const Currency karnet_mial = karnet;
  if (!policz_pobrane_karta(stolik, d.id_naglowka, oper, gotowka, karta, karnet, ot)) return zatrzymana();
  // The card already paid what the pass was to pay: the pass pays nothing, so it is neither
  // linked to the receipt nor gives its discount. A pass whose discounts leave nothing to pay
  // still settles its lines.
  if (id_karnetu >= 0 && karnet_mial > Currency() && karnet <= Currency()) {
    ot.komunikat(QStringLiteral("Terminal pobrał już z karty całą kwotę, którą miał zapłacić karnet: karnet nie zostanie "
                                "obciążony.\r\nZapłać rachunek kartą. Sprzedaż nie została zapisana."),
                 14);
    return zatrzymana();
  }
  d.gotowka = gotowka;
  d.karta = karta;
  d.karnet = karnet;
  TWynik_zapisu w;
  {
    // The wait window covers only the write and closes when the block ends, before any message is
    // shown.
    WaitWindowScope czekaj(7);
    w = zapisz_sprzedaz(d, ot);
  }
  // A step refused with its own message needs no number besides.
  if (w.niepewny)
    ot.komunikat(komunikat_niepewnego_zapisu(), 14);
  else if (w.wynik != 0 && !w.zatrzymana)
    ot.komunikat(QStringLiteral("Błąd zapisu numer: ") + QString::number(w.wynik), 14);
  // The bill is reread after each attempted save; a failing reread is ignored so it cannot replace
  // the save's result.
  try {
    r.odswiez();
  } catch (const std::exception&) {
  }
  return w;
}

// A button never throws: a failure before the save is reported and nothing is saved.
template <typename F>
TWynik_zapisu bez_wyjatkow(TRachunek_dane& r, IPlatnosci_otoczenie& ot, F f) {
  // Any std::exception from the button body rolls back and marks the result stopped. It records
  // whether the error was a lost database connection and shows one generic message.
  try {
    return f();
  } catch (const std::exception& e) {
    wycofaj(r);
    TWynik_zapisu w;
    w.zatrzymana = true;
    const auto* db = dynamic_cast<const platform::db::DbError*>(&e);
    w.utracone_polaczenie = db != nullptr && db->isConnectionLost();
    ot.komunikat(QStringLiteral("Błąd bazy danych. Sprzedaż nie została zapisana."), 14);
    return w;
  }
}

}  // namespace

IPlatnosci_otoczenie& platnosci_otoczenie_domyslne() {
  // One static instance serves the whole run.
  static TPlatnosci_programu ot;
  return ot;
}

void ustaw_okno_reszty(std::function<void(const QString&, Currency)> okno) { okno_reszty = std::move(okno); }
void ustaw_wybor_karnetu(std::function<bool(const QString&, int&, Currency&)> okno) { wybor_karnetu = std::move(okno); }
void ustaw_okno_doplaty(std::function<bool(Currency)> okno) { okno_doplaty = std::move(okno); }
void ustaw_wybor_kuracjusza(std::function<bool(int&)> okno) { wybor_kuracjusza = std::move(okno); }
void ustaw_identyfikacje(std::function<int(int)> okno) { okno_identyfikacji = std::move(okno); }

// Accepts a comma decimal and spaces between digits: " 1 234,50 " becomes "1234.50" before
// Currency::parse. Text that does not parse gives the fallback.
Currency kwota_z_etykiety(const QString& tekst, Currency gdy_nieczytelna) {
  QString t = tekst.trimmed();
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  t.remove(QLatin1Char(' '));
  const auto k = Currency::parse(t);
  return k ? *k : gdy_nieczytelna;
}

// The change window's own failures never undo a saved sale; the operator still learns
// that the change was not shown.
void reszta(IPlatnosci_otoczenie& ot, Currency kwota) {
  // Exceptions from the change window are caught here, because the sale is already committed when
  // it opens.
  try {
    ot.reszta_gotowki(katalog_programu, kwota);
  } catch (const std::exception&) {
    ot.komunikat(QStringLiteral("Sprzedaż została zapisana, ale nie udało się pokazać okna reszty.\n\rGotówka do zapłaty: ") +
                     kwota.toString(2) + QStringLiteral(" zł"),
                 14);
  }
}

namespace {
// The card dialog moved money to cash: the change window for it.
void reszta_po_karcie(IPlatnosci_otoczenie& ot, const TWynik_zapisu& w) {
  // Only a saved sale whose card payment the save moved partly to cash, with a positive cash
  // amount, opens the change window.
  if (w.zapisana() && w.zmieniona_platnosc && w.gotowka > Currency() && !nie_pokazuj_okna_reszty) reszta(ot, w.gotowka);
}
}  // namespace

TWynik_zapisu zaplac_gotowka(TRachunek_dane& r, int stolik, const QString& suma, const QString& nip,
                             IPlatnosci_otoczenie& ot) {
  return bez_wyjatkow(r, ot, [&]() -> TWynik_zapisu {
    // Only the cash button commits the bill's pending edits before checking it.
    zatwierdz(r);
    if (!r.sprawdz_pozycje_zerowe()) {
      ot.komunikat(QStringLiteral("Uwaga pozycje zerowe POPRAW!"), 24);
      return zatrzymana();
    }
    const Currency kwota = kwota_z_etykiety(suma, Currency::fromInt(-1));
    // Anything below Currency::fromRaw(100) is refused, which includes the -1 given for an
    // unreadable label.
    if (kwota < Currency::fromRaw(100)) {
      ot.komunikat(QStringLiteral("Błąd sumy paragonu!"), 14);
      return zatrzymana();
    }
    R_oper oper;
    if (!zaloguj(r, kMiejsceGotowka, ot, oper)) return zatrzymana();
    // The whole label total goes as cash; zapisz may still move part of it to card if the terminal
    // already took money for the table.
    TWynik_zapisu w = zapisz(r, stolik, nip, oper, -1, kwota, Currency(), Currency(), ot, r.idy_zaznaczonych(false));
    // A sale stopped with its own message is not a sale: no change to give.
    if (w.zapisana() && !nie_pokazuj_okna_reszty) reszta(ot, w.gotowka);
    return w;
  });
}

TWynik_zapisu zaplac_karta(TRachunek_dane& r, int stolik, const QString& suma, const QString& nip,
                           IPlatnosci_otoczenie& ot) {
  return bez_wyjatkow(r, ot, [&]() -> TWynik_zapisu {
    if (!r.sprawdz_pozycje_zerowe()) {
      ot.komunikat(QStringLiteral("Uwaga pozycje zerowe POPRAW !"), 24);
      return zatrzymana();
    }
    const Currency kwota = kwota_z_etykiety(suma, Currency::fromInt(-1));
    if (kwota < Currency::fromRaw(100)) {
      ot.komunikat(QStringLiteral("Błąd sumy paragonu!"), 14);
      return zatrzymana();
    }
    R_oper oper;
    if (!zaloguj(r, kMiejsceKarta, ot, oper)) return zatrzymana();
    // The whole total goes on card; reszta_po_karcie opens the change window only if the save
    // moved part of it to cash.
    TWynik_zapisu w = zapisz(r, stolik, nip, oper, -1, Currency(), kwota, Currency(), ot, r.idy_zaznaczonych(false));
    reszta_po_karcie(ot, w);
    return w;
  });
}

TWynik_zapisu zaplac_karnet(TRachunek_dane& r, int stolik, const QString& suma, const QString& nip,
                            IPlatnosci_otoczenie& ot) {
  return bez_wyjatkow(r, ot, [&]() -> TWynik_zapisu {
    if (!r.sprawdz_pozycje_zerowe()) {
      ot.komunikat(QStringLiteral("Uwaga pozycje zerowe POPRAW !"), 24);
      return zatrzymana();
    }
    int id_karnetu = -1;
    Currency dostepne;
    // A cancelled chooser stops the button before anything is rolled back or logged in.
    if (!ot.wybierz_karnet(suma + QStringLiteral(" zł."), id_karnetu, dostepne)) return zatrzymana();
    // The pass as it is now: an expired or inactive one pays nothing, and the surcharge is
    // worked out from no more than it still holds.
    Currency saldo = dostepne;
    // stan_karnetu checks the pass against today's date and may lower saldo. A non-empty reason
    // rolls back and shows that reason.
    const QString powod = stan_karnetu(r.ibtran(), id_karnetu, Currency::fromRaw(1), platform::clock::now().date(), &saldo);
    if (!powod.isEmpty()) {
      wycofaj(r);
      ot.komunikat(powod, 14);
      return zatrzymana();
    }
    // The available amount is capped by the fresh balance, so the surcharge below is worked out
    // from what the pass really holds.
    dostepne = std::min(dostepne, saldo);
    R_oper oper;
    if (!zaloguj(r, kMiejsceKarnet, ot, oper)) return zatrzymana();
    // The pass's discounts go only to the lines it pays, and only on their receipt: a payment
    // that does not end in a saved sale leaves every price as it was.
    const std::vector<int> pozycje = r.idy_zaznaczonych(false);
    const std::map<int, Currency> rabaty = rabaty_karnetu(r.ibtran(), stolik, pozycje);
    const Currency razem = suma_pozycji(r.ibtran(), stolik, pozycje, rabaty);
    // A shortfall up to Currency::fromRaw(10) is not asked about, and the pass is charged the
    // whole total. Above that, the pass pays what it holds and the rest goes by card or cash: a
    // pass holding 40 against a total of 50 pays 40, and 10 goes by the chosen form.
    const Currency brak = dostepne >= razem ? Currency() : razem - dostepne;
    if (brak <= Currency::fromRaw(10))
      return zapisz(r, stolik, nip, oper, id_karnetu, Currency(), Currency(), razem, ot, pozycje, rabaty);
    const bool karta = ot.doplata_karta(brak);
    TWynik_zapisu w = zapisz(r, stolik, nip, oper, id_karnetu, karta ? Currency() : brak, karta ? brak : Currency(),
                             dostepne, ot, pozycje, rabaty);
    reszta_po_karcie(ot, w);
    return w;
  });
}

namespace {

// The basket's value as the limit counts it: price over 1 + discount, summed from the exact
// figures (the database would cut the discount's fraction to two places in the division).
long double wartosc_koszyka(platform::db::Transaction* tr, int id_kuracjusza) {
  platform::db::Statement q(*tr);
  q.setSql(QStringLiteral("select ILOSC, CENA, RABAT from KURACJUSZE_KOSZYK where ID_KURACJUSZA = :ID"));
  q.setParam(QStringLiteral("ID"), id_kuracjusza);
  q.execute();
  long double suma = 0;
  for (; !q.eof(); q.next())
    suma += q.fieldByName(QStringLiteral("ILOSC")).toCurrency().toLongDouble() *
            q.fieldByName(QStringLiteral("CENA")).toCurrency().toLongDouble() /
            (1 + q.fieldByName(QStringLiteral("RABAT")).toCurrency().toLongDouble() / 100);
  q.close();
  return suma;
}

}  // namespace

// Returns 0 when no patient row is found and -1 when the basket is blocked, before the basket is
// summed. Otherwise it returns the limit less the basket value, and 0 when that is not positive.
Currency wolny_limit_koszyka(platform::db::Transaction* tr, int id_kuracjusza) {
  platform::db::Statement q(*tr);
  q.setSql(QStringLiteral("select K.BLOKUJ_KOSZYK, K.LIMIT_KOSZYKA as LIMIT from KURACJUSZE K where K.ID = :ID"));
  q.setParam(QStringLiteral("ID"), id_kuracjusza);
  q.execute();
  if (q.eof()) return Currency();
  const bool zablokowany = q.fieldByName(QStringLiteral("BLOKUJ_KOSZYK")).toString() == QStringLiteral("T");
  const long double limit = q.fieldByName(QStringLiteral("LIMIT")).toCurrency().toLongDouble();
  q.close();
  if (zablokowany) return Currency::fromInt(-1);
  const long double wolne = limit - wartosc_koszyka(tr, id_kuracjusza);
  return wolne > 0 ? Currency::fromDouble(wolne) : Currency();
}

namespace {

bool kuracjusz_istnieje(platform::db::Transaction* tr, int id) {
  platform::db::Statement q(*tr);
  q.setSql(QStringLiteral("select 1 from KURACJUSZE where ID = :ID"));
  q.setParam(QStringLiteral("ID"), id);
  q.execute();
  const bool jest = !q.eof();
  q.close();
  return jest;
}

const char* const kKuracjuszUsuniety = "Kuracjusz został w międzyczasie usunięty. Pozycje nie zostały przeniesione.";

bool pokoj(TRachunek_dane& r, int stolik, IPlatnosci_otoczenie& ot) {
  if (!r.sprawdz_pozycje_zerowe()) {
    ot.komunikat(QStringLiteral("Uwaga pozycje zerowe POPRAW !"), 24);
    return false;
  }
  // Card money already taken for this bill must end on its receipt, not on a patient's basket.
  const TKartaStolika karta = karta_stolika(stolik);
  if (karta.jest()) {
    if (karta.dotyczy(linie_stolika(r, stolik, r.idy_zaznaczonych(false)))) {
      ot.komunikat(opis_karty_stolika(karta) + QStringLiteral(" za ten rachunek. Rachunek należy zapłacić przyciskiem "
                                                              "gotówki, karty lub karnetu."),
                   12);
      return false;
    }
  }
  int id = -1;
  if (!ot.wybierz_kuracjusza(id)) return false;
  TUnikat blokada;
  // The patient is locked against other workstations' sales before being checked. The lock lives
  // until pokoj returns, so the checks and the move all run under it.
  if (!blokada.Dodaj(QStringLiteral("KUR_SPRZ"), id, pxd_operator.id, 3)) {
    ot.komunikat(blokada.Komunikat(QStringLiteral("Sprzedaż dla kuracjusza")), 12);
    return false;
  }
  if (!kuracjusz_istnieje(r.ibtran(), id)) {
    ot.komunikat(QString::fromUtf8(kKuracjuszUsuniety), 12);
    return false;
  }
  const Currency limit = wolny_limit_koszyka(r.ibtran(), id);
  if (limit < Currency::fromRaw(-5000)) {
    ot.komunikat(QStringLiteral("Koszyk zablokowany!"), 12);
    return false;
  }
  // With a free limit of 0, any positive bill is refused here.
  if (Currency::fromDouble(r.suma_rachunku(false)) > limit) {
    ot.komunikat(QStringLiteral("Przekroczony limit kwoty towarów/usług w koszyku!"), 12);
    return false;
  }
  if (ot.identyfikacja(id) == 2) return false;
  R_oper oper;
  if (!zaloguj(r, kMiejscePokoj, ot, oper)) return false;
  // A series forced in the registry wins; a blank one falls back to the operator's invoice prefix.
  QString seria =
      odczytaj_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("EdycjaFaktury"),
                          QStringLiteral("WymusPrefix"), QString())
          .trimmed();
  if (seria.isEmpty()) seria = oper.fk_prefix;
  QString warunek;
  r.filtr_zaznaczonych(QString(), false, warunek);
  TPrzeniesienieNaPokoj wynik;
  {
    WaitWindowScope czekaj(7);
    wynik = ot.na_pokoj(stolik, id, oper.nazwisko, seria, warunek);
  }
  try {
    r.odswiez();
  } catch (const std::exception&) {
  }
  // Only przeniesiono gives true. zrezygnowano is the dialog's own cancel, and needs no message.
  switch (wynik) {
    case TPrzeniesienieNaPokoj::przeniesiono:
      return true;
    case TPrzeniesienieNaPokoj::zrezygnowano:
      return false;
    case TPrzeniesienieNaPokoj::brak_pozycji:
      ot.komunikat(QStringLiteral("Brak pozycji do przeniesienia na koszyk kuracjusza."), 12);
      return false;
    case TPrzeniesienieNaPokoj::blad:
      // After a failed move the patient is looked up again, so a deletion during the move gets its
      // own message; any other failure falls to the generic one below.
      if (!kuracjusz_istnieje(r.ibtran(), id)) {
        ot.komunikat(QString::fromUtf8(kKuracjuszUsuniety), 12);
        return false;
      }
      break;
  }
  ot.komunikat(QStringLiteral("Przeniesienie pozycji na koszyk kuracjusza nie powiodło się. Rachunek pozostał bez zmian."),
               12);
  return false;
}

}  // namespace

bool IPlatnosci_otoczenie::wybierz_basen(int& id_basenu) {
  // The pool chooser comes from WyborBasenuListySeam; with none installed, no pool is chosen.
  IWyborBasenuListy* wybor = WyborBasenuListySeam::current();
  return wybor && wybor->wybierz_basen(id_basenu);
}

bool karta_puszcza(int stolik, const std::vector<int>& linie, const QString& operator_, IZapis_otoczenie& ot) {
  const TKartaStolika karta = karta_stolika(stolik);
  // An empty refusal means the card money does not hold these lines; otherwise the operator may
  // release it after giving it back on the terminal.
  const QString odmowa = odmowa_karty(karta, linie);
  return odmowa.isEmpty() || zwolnij_karte_stolika(stolik, karta, operator_, odmowa, ot);
}

bool przenies_rachunek_na_basen(TRachunek_dane& r, int stolik, IPlatnosci_otoczenie& ot) {
  if (!r.sprawdz_pozycje_zerowe()) {
    ot.komunikat(QStringLiteral("Uwaga pozycje zerowe POPRAW !"), 24);
    return false;
  }
  // The card check and the move see the same lines.
  const std::vector<int> idy = r.idy_zaznaczonych(false);
  if (!karta_puszcza(stolik, idy, pxd_operator.nazwisko, ot)) return false;
  int basen = -1;
  if (!ot.wybierz_basen(basen)) return false;
  auto& tr = *r.ibtran();
  // Pending edits are committed first, then the move and its own commit run. A false result is
  // reported below, and the bill is reread either way.
  const bool przeniesione = wykonaj_albo_cofnij(tr, [&] {
    tr.commitRetaining();
    przenies_na_basen(tr, idy, basen);
    tr.commitRetaining();
  });
  if (!przeniesione) ot.komunikat(QStringLiteral("Operacja nie powiodła się."), 14);
  try {
    r.odswiez();
  } catch (const std::exception&) {
  }
  return przeniesione;
}

bool zaplac_pokoj(TRachunek_dane& r, int stolik, IPlatnosci_otoczenie& ot) {
  // Exceptions from any step, including the lock and the limit reads, roll the bill back and are
  // reported as a database error.
  try {
    return pokoj(r, stolik, ot);
  } catch (const std::exception&) {
    wycofaj(r);
    ot.komunikat(QStringLiteral("Błąd bazy danych. Pozycje nie zostały przeniesione na koszyk kuracjusza."), 12);
    return false;
  }
}
