// Money booked equals money taken, as a rule over every payment road: random bills (goods and
// services, discounts and surcharges, fractional quantities, two sub-bills) paid by every
// road in turn through what its button checks (cash, card with and without a terminal, the
// pass with and without a surcharge, the room, the move to a pool account) with one random
// fault per sale (the terminal approves, declines, loses its answer or approves while its
// confirmation cannot be written; the fiscal printer fails before or after the closing; a
// step of the save or its commit fails; the program is killed at a step of the sale), and now
// and then a payment change of the saved receipt afterwards. A person settles what a person
// would: checks the terminal, gives back what it took for nothing, answers, tops the pass up.
//
// What each sale should cost comes from the test's own model of the price rules, worked out
// here in whole numbers; every receipt line, printed line, receipt total, pass debit and
// balance, room and pool row and value is held against it. Then the terminal's takings, the
// receipts, the cash documents, the pass, the room charges, the pool account, the stock
// links, the printed receipts and the day's report agree to the grosz.
//
// A failure names its seed and the sale. OSTRELIA_ZGODNOSC_ZIARNO replays one seed;
// OSTRELIA_ZGODNOSC_SPRZEDAZY sets how many sales a run makes (a longer run).

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/stanowisko.h"
#include "devices/karta_proby.h"
#include "devices/paragon_dane.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "reports/sprzedaz_dzienna.h"
#include "reports/sprzedaz_platnosciami_wydruk.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/basen_wybor.h"
#include "sales/payment/platnosc_zmiana.h"
#include "sales/payment/rachunek_platnosci.h"
#include "sales/payment/rachunek_zapis.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTableWidget>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <unistd.h>

using platform::Currency;
using platform::db::Transaction;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kOperator = QStringLiteral("Nowak Piotr");
constexpr int kStolik = 5;
constexpr int kKuracjusz = 3;
constexpr int kBasen = 1;

Currency gr(std::int64_t g) { return Currency::fromRaw(g * 100); }
QString zl(std::int64_t g) { return gr(g).toString(2, '.'); }

// The model of a line's money, in whole numbers: prices in grosze, quantities in
// ten-thousandths, discounts in hundredths of a percent (which are ten-thousandths of the
// fraction; negative: a surcharge).
struct TLinia {
  std::int64_t cena = 0;
  std::int64_t ilosc = 0;
  std::int64_t rabat = 0;
  bool towar = true;
};

// a / b rounded half away from zero; b > 0.
std::int64_t podziel(std::int64_t a, std::int64_t b) {
  const std::int64_t q = ((a < 0 ? -a : a) + b / 2) / b;
  return a < 0 ? -q : q;
}

// Decimal text as a whole number of 10^-miejsca: "2.75" at 4 places is 27500.
std::int64_t stale(const QString& tekst, int miejsca) {
  const QString t = tekst.trimmed();
  const bool minus = t.startsWith(QLatin1Char('-'));
  const QString bez = minus ? t.mid(1) : t;
  QString calosc = bez.section(QLatin1Char('.'), 0, 0), ulamek = bez.section(QLatin1Char('.'), 1, 1);
  while (ulamek.size() > miejsca && ulamek.endsWith(QLatin1Char('0'))) ulamek.chop(1);
  EXPECT_LE(ulamek.size(), miejsca) << tekst.toStdString();
  ulamek = ulamek.leftJustified(miejsca, QLatin1Char('0'));
  const std::int64_t w = (calosc + ulamek).toLongLong();
  return minus ? -w : w;
}

// A line's discounted unit price and value by the bill's rules: the discount fraction to
// its step (in ten-thousandths: 1 on the bill, 100 in the zero-line check), the discount of
// one unit to the grosz, then the discounted price times the quantity to the grosz.
struct TKwota {
  std::int64_t cena = 0;
  std::int64_t wartosc = 0;
};
TKwota policz(const TLinia& l, std::int64_t rabat, std::int64_t krok = 1) {
  const std::int64_t ulamek = podziel(rabat, krok) * krok;
  const std::int64_t cena = l.cena - podziel(ulamek * l.cena, 10000);
  return {cena, podziel(cena * l.ilosc, 10000)};
}

// Rows as "price;quantity;discount" in the model's units, sorted: a multiset to compare.
std::vector<std::string> wiersze(const std::vector<TLinia>& linie) {
  std::vector<std::string> w;
  for (const TLinia& l : linie)
    w.push_back(std::to_string(l.cena) + ";" + std::to_string(l.ilosc) + ";" + std::to_string(l.rabat));
  std::sort(w.begin(), w.end());
  return w;
}

enum class Usterka {
  zadna,
  terminal_odmawia,
  terminal_gubi_odpowiedz,
  potwierdzenie_nie_zapisane,
  druk_przed_zamknieciem,
  druk_po_zamknieciu,
  krok_zapisu,
  zatwierdzenie,
};

// Whatever a person at the screen does: logs in, chooses, answers; the terminal and the
// fiscal printer as simulations that know what they really did.
class Swiat : public IPlatnosci_otoczenie, public platform::ui::Questions {
 public:
  explicit Swiat(std::mt19937_64& los) : los_(los) {}

  bool los(int procent) { return std::uniform_int_distribution<int>(0, 99)(los_) < procent; }

  Usterka usterka = Usterka::zadna;
  // The card money the terminal holds for each header: taken less given back.
  std::map<int, std::int64_t> na_terminalu;
  // Attempts whose answer was lost: whether the card was charged, still not given back.
  std::map<int, std::pair<int, std::int64_t>> obciazajace;  // attempt id -> (header, grosze)
  std::set<int> naglowki_z_probami;
  // Receipts the printer printed, with their totals and their lines (price, value).
  std::map<int, std::int64_t> wydrukowane;
  std::map<int, std::vector<std::pair<std::int64_t, std::int64_t>>> wydrukowane_pozycje;
  QStringList komunikaty;

  // The person at the terminal gives back what the header's attempts still open took. A
  // charged attempt gone from the database without its money booked stays on the terminal.
  void oddaj_proby(int naglowek) {
    const devices::TProbyKarty otwarte = devices::niepewne_proby_karty(QLatin1Char('P'), naglowek);
    const auto otwarta = [&otwarte](int id) {
      return std::any_of(otwarte.proby.begin(), otwarte.proby.end(), [id](const auto& p) { return p.id == id; });
    };
    for (auto it = obciazajace.begin(); it != obciazajace.end();) {
      if (it->second.first == naglowek && otwarta(it->first)) {
        na_terminalu[naglowek] -= it->second.second;
        it = obciazajace.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Questions of the payment road: the reserved header's open attempts, or whether what the
  // terminal holds for it was given back. A person sometimes first says no, then checks the
  // terminal, gives back what it took for nothing and says yes.
  bool pytanie(const QString& tekst) override {
    pytania << tekst;
    if (los(25)) return false;
    const int naglowek = zarezerwowany_naglowek(kStolik);
    oddaj_proby(naglowek);
    if (tekst.contains(QStringLiteral("Czy zwrot"))) na_terminalu[naglowek] = 0;
    return true;
  }
  QStringList pytania;

  // The program's own questions (the room move's): yes.
  bool ask(bool, const QString& tekst, int, bool) override {
    komunikaty << tekst;
    return true;
  }

  void komunikat(const QString& t, int) override { komunikaty << t; }

  int platnosc_karta(const R_oper& o, int id, Currency& karta, Currency& gotowka) override {
    std::vector<int> zaliczone;
    return platnosc_karta(o, id, karta, gotowka, zaliczone);
  }

  // The card dialog as the operator works it: what is confirmed counts; an open attempt is
  // checked on the terminal and answered first; then one request for the rest.
  int platnosc_karta(const R_oper& o, int id, Currency& karta, Currency& gotowka, std::vector<int>& zaliczone) override {
    const std::int64_t potwierdzone = zaplacono_karta(id).toGrosze();
    if (karta.toGrosze() <= potwierdzone) return 1;
    const devices::TProbyKarty proby = devices::niepewne_proby_karty(QLatin1Char('P'), id);
    if (!proby.empty()) {
      oddaj_proby(id);
      if (!devices::rozstrzygnij_proby_karty(QLatin1Char('P'), id, {}, o.nazwisko,
                                            QStringLiteral("Niepewna płatność kartą uznana za nieobciążoną (dokument P%1)")
                                                .arg(id)))
        return 2;
    }
    const std::int64_t reszta = karta.toGrosze() - potwierdzone;
    const Usterka u = usterka;
    // One terminal fault a sale: the next request goes through.
    if (u == Usterka::terminal_odmawia || u == Usterka::terminal_gubi_odpowiedz ||
        u == Usterka::potwierdzenie_nie_zapisane)
      usterka = Usterka::zadna;
    switch (u) {
      case Usterka::terminal_odmawia:
        if (los(50)) return 2;
        gotowka += gr(reszta);
        karta -= gr(reszta);
        return 1;
      case Usterka::terminal_gubi_odpowiedz: {
        const int p = devices::zapisz_probe_karty(QLatin1Char('P'), id, gr(reszta), QStringLiteral("SIM"), o.id);
        naglowki_z_probami.insert(id);
        if (los(50)) {
          na_terminalu[id] += reszta;
          obciazajace[p] = {id, reszta};
        }
        if (los(50)) return 2;
        gotowka += gr(reszta);
        karta -= gr(reszta);
        return 1;
      }
      case Usterka::potwierdzenie_nie_zapisane: {
        // Approved, its confirmation not written: the attempt keeps the approved amount and
        // the dialog counts it.
        const int p = devices::zapisz_probe_karty(QLatin1Char('P'), id, gr(reszta), QStringLiteral("SIM"), o.id);
        naglowki_z_probami.insert(id);
        na_terminalu[id] += reszta;
        obciazajace[p] = {id, reszta};
        zaliczone.push_back(p);
        return 1;
      }
      default:
        potwierdz(id, reszta);
        return 1;
    }
  }

  void potwierdz(int id, std::int64_t grosze) {
    platform::db::Variant w;
    ASSERT_TRUE(wykonaj_sql(nullptr,
                            QStringLiteral("insert into KARTA_POTW_ZAPL (ID, OPERATOR, RODZAJ, ID_POW, KWOTA, STATUS) values "
                                           "(gen_id(KARTA_POTW_ZAPL_ID_GEN, 1), 3, 'P', :ID, :KWOTA, 'T')"),
                            QStringLiteral("ID;KWOTA"), {id, gr(grosze)}, w));
    na_terminalu[id] += grosze;
  }

  bool procedura(const QString&, int, int) override { return true; }
  void otworz_kasetke(int, long double) override {}
  bool drukuj_paragon(int firma, const QString& oper, int id) override {
    return fiskalizuj(firma, oper, id) == devices::TStanParagonu::Wydrukowany;
  }
  devices::TStanParagonu fiskalizuj(int, const QString&, int id) override {
    const Usterka u = usterka;
    if (u == Usterka::druk_przed_zamknieciem) return devices::TStanParagonu::Niewydrukowany;
    wydrukowane[id] = suma_paragonu(id);
    wydrukowane_pozycje[id] = pozycje_wydruku(id);
    if (u == Usterka::druk_po_zamknieciu) {
      // The closing reached the printer or not: only the printer knows.
      if (los(50)) {
        wydrukowane.erase(id);
        wydrukowane_pozycje.erase(id);
      }
      return devices::TStanParagonu::Niepewny;
    }
    return devices::TStanParagonu::Wydrukowany;
  }
  // The lines as the printer gets them from the saved receipt.
  static std::vector<std::pair<std::int64_t, std::int64_t>> pozycje_wydruku(int id) {
    devices::TNaglowekParagonu naglowek;
    std::vector<devices::TPozycjaParagonu> pozycje;
    try {
      EXPECT_TRUE(devices::PobierzDaneParagonu(1, QLatin1Char('P'), id, QStringLiteral("DET_POZ"), QStringLiteral("DET_NAG"),
                                               naglowek, pozycje))
          << "receipt " << id;
    } catch (const std::exception& e) {
      ADD_FAILURE() << "receipt " << id << ": " << e.what();
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> w;
    for (const auto& p : pozycje) w.emplace_back(p.cena, p.wartosc);
    std::sort(w.begin(), w.end());
    return w;
  }
  static std::int64_t suma_paragonu(int id) {
    return zwroc_sql(QStringLiteral("select NETTO + VAT from DET_NAG where ID = :ID"), QStringLiteral("ID"), {id})
        .toCurrency()
        .toGrosze();
  }

  R_oper zaloguj(int) override { return R_oper{kOperator, 3, 0, QStringLiteral("FK"), QString()}; }
  bool moze_przyjac_platnosc(const R_oper&) override { return true; }
  void reszta_gotowki(const QString&, Currency) override {}
  bool wybierz_karnet(const QString&, int& id, Currency& dostepne) override {
    id = 1;
    dostepne = zwroc_sql(QStringLiteral("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1"), QString(), {})
                   .toCurrency();
    return true;
  }
  bool doplata_karta(Currency) override { return los(50); }
  bool wybierz_kuracjusza(int& id) override {
    id = kKuracjusz;
    return true;
  }
  int identyfikacja(int) override { return 1; }
  bool wybierz_basen(int& id) override {
    id = kBasen;
    return true;
  }
  TPrzeniesienieNaPokoj na_pokoj(int stolik, int id, const QString& op, const QString& seria,
                                 const QString& warunek) override {
    return DM1->przerzuc_stolik_na_pokoj(bar, stolik, id, op, seria, warunek);
  }

 private:
  std::mt19937_64& los_;
};

enum Droga { gotowka, karta, karnet, pokoj, basen, kDrog };
const char* const kNazwyDrog[kDrog] = {"cash", "card", "pass", "room", "pool"};

// One road for the table's selection, through its button's checks: the receipt's header (-1
// for the room and the pool).
int zaplac(int droga, TRachunek_dane& rachunek, const QString& suma, Swiat& swiat) {
  switch (droga) {
    case gotowka:
      return zaplac_gotowka(rachunek, kStolik, suma, QString(), swiat).id_naglowka;
    case karta:
      return zaplac_karta(rachunek, kStolik, suma, QString(), swiat).id_naglowka;
    case karnet:
      return zaplac_karnet(rachunek, kStolik, suma, QString(), swiat).id_naglowka;
    case pokoj:
      zaplac_pokoj(rachunek, kStolik, swiat);
      return -1;
    default:
      przenies_rachunek_na_basen(rachunek, kStolik, swiat);
      return -1;
  }
}

// The world of a sale in a copy of this test program killed at its k-th step: the card
// dialog and the printer tell the parent on stdout what the terminal took and what was
// printed, as the parent cannot ask the dead copy.
class SwiatZabitego : public Swiat {
 public:
  SwiatZabitego(std::mt19937_64& los, int zabij_na) : Swiat(los), zabij_na_(zabij_na) {}

  static void powiedz(const QString& t) {
    std::fputs((t + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
  }
  void krok(const char* gdzie) {
    if (krok_++ != zabij_na_) return;
    powiedz(QStringLiteral("ZABITY %1").arg(QString::fromLatin1(gdzie)));
    ::kill(::getpid(), SIGKILL);
  }

  // Nobody answers the copy's questions: the sale stops at one.
  bool pytanie(const QString&) override { return false; }
  R_oper zaloguj(int p) override {
    krok("logowanie");
    return Swiat::zaloguj(p);
  }
  // The card dialog: the attempt is recorded before the request, the approval confirmed,
  // then the attempt goes.
  int platnosc_karta(const R_oper& o, int id, Currency& karta, Currency& gotowka, std::vector<int>&) override {
    const std::int64_t reszta = karta.toGrosze() - zaplacono_karta(id).toGrosze();
    if (reszta <= 0) return 1;
    if (!devices::niepewne_proby_karty(QLatin1Char('P'), id).empty()) return 2;
    const int p = devices::zapisz_probe_karty(QLatin1Char('P'), id, gr(reszta), QStringLiteral("SIM"), o.id);
    powiedz(QStringLiteral("PROBA %1 %2").arg(id).arg(p));
    krok("przed zadaniem");
    powiedz(QStringLiteral("TERMINAL %1 %2 %3").arg(id).arg(reszta).arg(p));
    krok("po obciazeniu");
    platform::db::Variant w;
    if (!wykonaj_sql(nullptr,
                     QStringLiteral("insert into KARTA_POTW_ZAPL (ID, OPERATOR, RODZAJ, ID_POW, KWOTA, STATUS) values "
                                    "(gen_id(KARTA_POTW_ZAPL_ID_GEN, 1), 3, 'P', :ID, :KWOTA, 'T')"),
                     QStringLiteral("ID;KWOTA"), {id, gr(reszta)}, w) ||
        !devices::usun_probe_karty(p))
      return 2;
    powiedz(QStringLiteral("POTWIERDZONO %1").arg(p));
    krok("po potwierdzeniu");
    return 1;
  }
  devices::TStanParagonu fiskalizuj(int, const QString&, int id) override {
    krok("przed drukiem");
    powiedz(QStringLiteral("DRUK %1 %2").arg(id).arg(suma_paragonu(id)));
    krok("po druku");
    return devices::TStanParagonu::Wydrukowany;
  }
  bool procedura(const QString&, int, int) override {
    krok("procedura");
    return true;
  }
  void otworz_kasetke(int, long double) override { krok("kasetka"); }
  void reszta_gotowki(const QString&, Currency) override { krok("reszta"); }
  bool doplata_karta(Currency k) override {
    krok("doplata");
    return Swiat::doplata_karta(k);
  }
  TPrzeniesienieNaPokoj na_pokoj(int stolik, int id, const QString& op, const QString& seria,
                                 const QString& warunek) override {
    krok("przed pokojem");
    const TPrzeniesienieNaPokoj w = Swiat::na_pokoj(stolik, id, op, seria, warunek);
    krok("po pokoju");
    return w;
  }

 private:
  int zabij_na_;
  int krok_ = 0;
};

// What the history's payment change reaches outside its transaction: its messages go to the
// world's, the buffer procedures succeed.
class ZmianaSwiata : public IZmiana_platnosci_otoczenie {
 public:
  explicit ZmianaSwiata(Swiat& swiat) : swiat_(swiat) {}
  void komunikat(const QString& t) override { swiat_.komunikaty << t; }
  bool procedura(const QString&, int, int) override { return true; }

 private:
  Swiat& swiat_;
};

std::uint64_t ziarno() {
  const QByteArray z = qgetenv("OSTRELIA_ZGODNOSC_ZIARNO");
  if (!z.isEmpty()) return z.toULongLong();
  return std::random_device()() ^ (std::uint64_t(std::random_device()()) << 32);
}

int liczba_sprzedazy() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("OSTRELIA_ZGODNOSC_SPRZEDAZY", &ok);
  return ok && n > 0 ? n : 150;
}

class ZgodnoscPieniedzy : public testenv::StanowiskoBar1 {
 protected:
  void SetUp() override {
    StanowiskoBar1::SetUp();
    zapomnij_czas_serwera();
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    for (const char* t : {"delete from DET_NAG", "delete from KASA", "delete from KURACJUSZE_KOSZYK",
                          "delete from PXD_KOSZYK", "delete from MAGAZYN_IDENTF_DOK", "delete from HISTORIA",
                          "delete from BASEN_KOSZYK"})
      sql(t);
    sql("update KURACJUSZE set LIMIT_KOSZYKA = 1000000, BLOKUJ_KOSZYK = 'N' where ID = 3");
    sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 400, AKTYWNY = 'T', WAZNOSC_DO = '2100-01-01' where ID = 1");
    // The printer's letters of the two rates sold.
    zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("Stawka23_1"), QStringLiteral("A"));
    zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("StawkaZwolniona_1"), QStringLiteral("E"));
    // A step of the save or its commit fails while the flag of the program's connection is up.
    sql("create table AWARIE_TESTU (RODZAJ varchar(10), POLACZENIE integer)");
    sql("create exception AWARIA_TESTU 'awaria'");
    sql("create trigger AWARIA_KROKU for DET_POZ before insert as begin if (exists(select 1 from AWARIE_TESTU where "
        "RODZAJ = 'KROK' and POLACZENIE = current_connection)) then exception AWARIA_TESTU; end");
    sql("create trigger AWARIA_SPRZEDAZY for DET_NAG after insert as begin rdb$set_context('USER_TRANSACTION', "
        "'SPRZEDAZ', '1'); end");
    sql("create trigger AWARIA_ZATWIERDZENIA on transaction commit as begin if (rdb$get_context('USER_TRANSACTION', "
        "'SPRZEDAZ') = '1' and exists(select 1 from AWARIE_TESTU where RODZAJ = 'COMMIT' and POLACZENIE = "
        "current_connection)) then exception AWARIA_TESTU; end");
    // The pool move fails at its step and at its commit as a sale does.
    sql("create trigger AWARIA_BASENU for BASEN_KOSZYK before insert as begin rdb$set_context('USER_TRANSACTION', "
        "'SPRZEDAZ', '1'); if (exists(select 1 from AWARIE_TESTU where RODZAJ = 'KROK' and POLACZENIE = "
        "current_connection)) then exception AWARIA_TESTU; end");
    sql("create trigger AWARIA_PLATNOSCI for DET_NAG_PL before insert or update or delete as begin if (exists(select 1 "
        "from AWARIE_TESTU where RODZAJ = 'PLATNOSC' and POLACZENIE = current_connection)) then exception AWARIA_TESTU; "
        "end");
    polaczenie_ = zwroc_sql(QStringLiteral("select current_connection from rdb$database"), QString(), {}).toInt();
    saldo_przed_ = saldo_ = saldo_karnetu();
    rachunek.otworz(kStolik);
  }
  void TearDown() override {
    rachunek.zamknij();
    StanowiskoBar1::TearDown();
    zapomnij_czas_serwera();
  }
  void sql(const char* t) { wykonaj(QString::fromUtf8(t)); }
  void sql(const QString& t) { wykonaj(t); }
  std::int64_t grosze(const char* t) { return jeden(QString::fromUtf8(t)).toCurrency().toGrosze(); }

  // The basket rows as they stand: id, price, quantity, discount.
  std::map<int, std::string> kosz() {
    std::map<int, std::string> m;
    const std::string w = zobacz(QStringLiteral("select ID, CENA, ILOSC, RABAT, coalesce(PODRACHUNEK, '') from PXD_KOSZYK "
                                                "where STOLIK = %1 order by ID")
                                     .arg(kStolik));
    for (const QString& r : QString::fromStdString(w).split('|', Qt::SkipEmptyParts))
      m[r.section(';', 0, 0).toInt()] = r.toStdString();
    return m;
  }

  void nowe_pozycje(std::mt19937_64& los) {
    const char* ceny[] = {"0.01", "0.99", "2.50", "3.33", "9.99", "12.35", "46.25", "99.95", "149.97"};
    const char* ilosci[] = {"1", "2", "3", "0.25", "2.75", "0.07", "4.14"};
    const char* rabaty[] = {"0", "0", "12.5", "33.33", "50", "-7.5", "99.99"};
    const int n = std::uniform_int_distribution<int>(1, 4)(los);
    for (int i = 0; i < n; ++i) {
      const bool towar = los() % 2;
      const int id = jeden("select gen_id(PXD_KOSZYK_ID_GEN, 1) from rdb$database").toInt();
      const char *ilosc, *cena, *rabat;
      TLinia l;
      l.towar = towar;
      // The bill refuses a line worth nothing: such a line is never drawn.
      do {
        ilosc = ilosci[los() % std::size(ilosci)];
        cena = ceny[los() % std::size(ceny)];
        rabat = rabaty[los() % std::size(rabaty)];
        l.cena = stale(QString::fromLatin1(cena), 2);
        l.ilosc = stale(QString::fromLatin1(ilosc), 4);
        l.rabat = stale(QString::fromLatin1(rabat), 2);
      } while (policz(l, l.rabat, 100).wartosc < 1);
      kosz_[id] = l;
      sql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, "
                         "ID_MAG, PODRACHUNEK) values (%1, 'BAR1', %2, '%3', %4, %5, %6, '%7', '%8', 1, '%9')")
              .arg(id)
              .arg(kStolik)
              .arg(towar ? QStringLiteral("Kawa") : QStringLiteral("Masaż"))
              .arg(QString::fromLatin1(cena), QString::fromLatin1(ilosc), QString::fromLatin1(rabat), towar ? QStringLiteral("23") : QStringLiteral("ZW"),
                   towar ? QStringLiteral("M") : QStringLiteral("U"), los() % 3 ? QStringLiteral("1") : QStringLiteral("2")));
      if (towar)
        sql(QStringLiteral("insert into MAGAZYN_IDENTF_DOK (ID, TYP_DOK, ID_DOK_POZ, ID_MAG, ILOSC) values "
                           "(gen_id(MAGAZYN_IDENTF_DOK_ID_GEN, 1), 'S', %1, 1, %2)")
                .arg(id)
                .arg(QString::fromLatin1(ilosc)));
    }
  }

  void awaria(const char* rodzaj) {
    sql(QStringLiteral("insert into AWARIE_TESTU (RODZAJ, POLACZENIE) values ('%1', %2)")
            .arg(QString::fromLatin1(rodzaj))
            .arg(polaczenie_));
  }

  std::int64_t saldo_karnetu() { return grosze("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1"); }

  // The discount a line has on the receipt: the pass gives its item's pass discount to the
  // lines it pays, where the item has one; otherwise the line keeps its own.
  std::int64_t rabat_na_paragonie(const TLinia& l, bool karnetem) const {
    const std::optional<std::int64_t>& k = l.towar ? rabat_karnetu_towaru_ : rabat_karnetu_uslugi_;
    return karnetem && k ? *k : l.rabat;
  }

  // Rows of price, quantity and discount read from the database into the model's units.
  std::vector<std::string> wiersze_z_bazy(const QString& zapytanie) {
    std::vector<TLinia> linie;
    for (const QString& r : QString::fromStdString(zobacz(zapytanie)).split('|', Qt::SkipEmptyParts))
      linie.push_back({stale(r.section(';', 0, 0), 2), stale(r.section(';', 1, 1), 4), stale(r.section(';', 2, 2), 2), true});
    return wiersze(linie);
  }

  // A saved receipt against the model: its lines as saved and as printed, its total, the
  // pass's part and the pass's balance.
  void sprawdz_paragon(int naglowek, const std::vector<TLinia>& linie, bool karnetem, std::int64_t pobrane_przed,
                       const Swiat& swiat) {
    std::vector<TLinia> na_paragonie;
    std::vector<std::pair<std::int64_t, std::int64_t>> do_druku;
    std::int64_t razem = 0;
    for (TLinia l : linie) {
      l.rabat = rabat_na_paragonie(l, karnetem);
      const TKwota k = policz(l, l.rabat);
      razem += k.wartosc;
      do_druku.emplace_back(k.cena, k.wartosc);
      na_paragonie.push_back(l);
    }
    std::sort(do_druku.begin(), do_druku.end());
    EXPECT_EQ(Swiat::suma_paragonu(naglowek), razem) << "receipt " << naglowek << " total";
    EXPECT_EQ(wiersze_z_bazy(QStringLiteral("select CENA_SPRZ_NETTO, ILOSC, RABAT from DET_POZ where ID_NAG = %1").arg(naglowek)),
              wiersze(na_paragonie))
        << "receipt " << naglowek << " lines";
    const auto druk = swiat.wydrukowane_pozycje.find(naglowek);
    if (druk != swiat.wydrukowane_pozycje.end()) EXPECT_EQ(druk->second, do_druku) << "receipt " << naglowek << " printed";
    const std::int64_t r = zaplacono(naglowek, 'R');
    if (karnetem) {
      // The pass pays the bill or, short of it, all it holds. Card money the terminal took
      // before for these lines counts first.
      const std::int64_t nalezne = std::min(saldo_, razem);
      if (pobrane_przed == 0)
        EXPECT_EQ(r, nalezne) << "pass part of receipt " << naglowek << " holding " << zl(saldo_).toStdString();
      else
        EXPECT_TRUE(r >= 0 && r <= nalezne) << "pass part " << r << " of receipt " << naglowek;
      EXPECT_EQ(jeden(QStringLiteral("select count(*) from KARNET_PLATNOSCI where RODZAJ = 'P' and ID_POWIAZANE = %1 and "
                                     "ID_KARNETU = 1")
                          .arg(naglowek))
                    .toInt(),
                1)
          << "receipt " << naglowek << " paid by the pass";
      saldo_ -= pobrane_przed == 0 ? nalezne : r;
      ++karnetowe_;
    } else {
      EXPECT_EQ(r, 0) << "receipt " << naglowek;
    }
  }

  // One sale: the selection, the road, the fault; what must hold right after it.
  void sprzedaz(std::mt19937_64& los, Swiat& swiat, int nr, int droga) {
    if (rachunek.liczba_pozycji() < 2) nowe_pozycje(los);
    const char* rabaty_karnetu[] = {"null", "0", "50", "12.5", "100"};
    const auto rabat_karnetu = [&](const char* tabela, std::optional<std::int64_t>& model) {
      const char* r = rabaty_karnetu[los() % std::size(rabaty_karnetu)];
      sql(QStringLiteral("update %1 set RABAT_KARNET = %2 where ID = 1").arg(QString::fromLatin1(tabela), QString::fromLatin1(r)));
      model = std::string_view(r) == "null" ? std::nullopt : std::optional(stale(QString::fromLatin1(r), 2));
    };
    rabat_karnetu("MAGAZYN", rabat_karnetu_towaru_);
    rabat_karnetu("USLUGI", rabat_karnetu_uslugi_);
    // A cashier sells a top-up now and then, and always to a pass about to run out.
    if (saldo_ < 1000 || los() % 5 == 0) {
      const std::int64_t doladowanie = std::array<std::int64_t, 3>{1000, 5000, 20000}[los() % 3];
      sql(QStringLiteral("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = KWOTA_DO_WYKORZYSTANIA + %1 where ID = 1")
              .arg(zl(doladowanie)));
      saldo_ += doladowanie;
      doladowania_ += doladowanie;
    }
    const bool terminal = los() % 4 != 0;
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"),
                      terminal ? QStringLiteral("10.0.0.5") : QStringLiteral("0.0.0.0"));
    rachunek.odswiez();
    rachunek.wyczysc_zaznaczenia();
    const int n = rachunek.liczba_pozycji();
    if (los() % 3 == 0) {
      for (int w = 0; w < n; ++w) rachunek.zaznacz(w, los() % 2);
    }
    rachunek.ustaw_biezaca(int(los() % n));
    rachunek.przelicz_zaznaczenia();
    std::vector<int> zaznaczone;
    std::vector<TLinia> linie;
    QStringList opis;
    for (int w = 0; w < n; ++w)
      if (rachunek.w_zaznaczeniu(w)) {
        const int id = rachunek.id(w);
        zaznaczone.push_back(id);
        linie.push_back(kosz_.at(id));
        opis << QStringLiteral("%1 x %2 at %3 %4").arg(zl(linie.back().cena), Currency::fromRaw(linie.back().ilosc).toString(2, '.'),
                                                     gr(linie.back().rabat).toString(2, '.'),
                                                     linie.back().towar ? QStringLiteral("goods") : QStringLiteral("service"));
      }
    std::int64_t wartosc_zaznaczenia = 0;
    for (const TLinia& l : linie) wartosc_zaznaczenia += policz(l, l.rabat).wartosc;
    const std::map<int, std::string> przed = kosz();
    EXPECT_EQ(saldo_karnetu(), saldo_) << "pass balance before the sale";
    const int rezerwacja = zarezerwowany_naglowek(kStolik);
    const std::int64_t pobrane_przed = rezerwacja >= 0 ? zaplacono_karta(rezerwacja).toGrosze() : 0;

    // A failed commit is the one fault that shows what a sale made permanent before its own
    // commit: it is drawn twice as often.
    const Usterka usterki[] = {Usterka::zadna,
                               Usterka::terminal_odmawia,
                               Usterka::terminal_gubi_odpowiedz,
                               Usterka::potwierdzenie_nie_zapisane,
                               Usterka::druk_przed_zamknieciem,
                               Usterka::druk_po_zamknieciu,
                               Usterka::krok_zapisu,
                               Usterka::zatwierdzenie,
                               Usterka::zatwierdzenie};
    swiat.usterka = usterki[los() % std::size(usterki)];
    if (swiat.usterka == Usterka::krok_zapisu) awaria("KROK");
    if (swiat.usterka == Usterka::zatwierdzenie) awaria("COMMIT");
    const QString suma = rachunek.suma_tekst(false);
    // Now and then the program is killed at a random step of the sale instead.
    const bool zabity = droga != basen && los() % 6 == 0;
    if (zabity) {
      sql("delete from AWARIE_TESTU");
      swiat.usterka = Usterka::zadna;
    }
    SCOPED_TRACE(QStringLiteral("sale %1 by %2%3: %4 (the bill shows %5; pass discounts: goods %6, services %7)")
                     .arg(nr)
                     .arg(QString::fromLatin1(kNazwyDrog[droga]), zabity ? QStringLiteral(", killed") : QString(),
                          opis.join(QStringLiteral(", ")), suma,
                          rabat_karnetu_towaru_ ? gr(*rabat_karnetu_towaru_).toString(2, '.') : QStringLiteral("none"),
                          rabat_karnetu_uslugi_ ? gr(*rabat_karnetu_uslugi_).toString(2, '.') : QStringLiteral("none"))
                     .toStdString());
    EXPECT_EQ(kwota_z_etykiety(suma, Currency()).toGrosze(), wartosc_zaznaczenia) << "the bill's total";
    ++proby_[droga];
    const std::string ksiegi_przed = ksiegi();
    const int ostatni_naglowek = jeden("select coalesce(max(ID), 0) from DET_NAG").toInt();
    int naglowek = -1;
    if (zabity) {
      w_procesie_zabitym(los, swiat, droga, zaznaczone);
      const int n = jeden("select coalesce(max(ID), 0) from DET_NAG").toInt();
      if (n > ostatni_naglowek) naglowek = n;
    } else {
      naglowek = zaplac(droga, rachunek, suma, swiat);
    }
    // Nothing of a pool move is booked as a sale.
    if (droga == basen) EXPECT_EQ(ksiegi(), ksiegi_przed);
    sql("delete from AWARIE_TESTU");
    swiat.komunikaty.clear();
    swiat.pytania.clear();
    swiat.usterka = Usterka::zadna;
    const std::map<int, std::string> po = kosz();
    const bool zapisana = po.size() < przed.size();
    if (!zapisana) {
      // No payment happened: not a price changed, the pass as it was.
      EXPECT_EQ(po, przed);
      EXPECT_EQ(saldo_karnetu(), saldo_);
      return;
    }
    ++ukonczone_[droga];
    for (int id : zaznaczone) kosz_.erase(id);
    if (droga == pokoj) na_pokoju_.insert(na_pokoju_.end(), linie.begin(), linie.end());
    if (droga == basen) na_basenie_.insert(na_basenie_.end(), linie.begin(), linie.end());
    // Without a terminal of its own the workstation's card money is taken on a standalone
    // one: whatever card the receipt books beyond the confirmed.
    if (!terminal && !zabity && naglowek >= 0 && (droga == karta || droga == karnet))
      swiat.na_terminalu[naglowek] =
          grosze(QStringLiteral("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where ID_NAG = %1 and RODZAJ = 'K'")
                     .arg(naglowek)
                     .toUtf8()
                     .constData());
    // The lines left are as they were, whatever the sale gave the lines it paid.
    for (const auto& [id, wiersz] : po) EXPECT_EQ(wiersz, przed.at(id));
    for (int id : zaznaczone) EXPECT_EQ(po.count(id), 0u) << "line " << id;
    if (naglowek >= 0) sprawdz_paragon(naglowek, linie, droga == karnet, pobrane_przed, swiat);
    EXPECT_EQ(saldo_karnetu(), saldo_) << "pass balance after the sale";
    if (naglowek >= 0 && los() % 3 == 0) zmiana_platnosci(los, swiat, naglowek);
  }
  // The sale made by a copy of this program killed at a random step. One process at a time
  // opens the embedded database: this one lets go while the copy works, then opens it again
  // and settles what a person would: the table's card attempts, checked on the terminal.
  void w_procesie_zabitym(std::mt19937_64& los, Swiat& swiat, int droga, const std::vector<int>& zaznaczone) {
    QStringList idy;
    for (int id : zaznaczone) idy << QString::number(id);
    rachunek.zamknij();
    inna.reset();
    DM1 = nullptr;
    dm.reset();
    QProcess kopia;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTRELIA_ZGODNOSC_BAZA"), testenv::databasePath());
    env.insert(QStringLiteral("OSTRELIA_ZGODNOSC_ZABITY"), QStringLiteral("%1;%2;%3;%4")
                                                              .arg(los())
                                                              .arg(droga)
                                                              .arg(los() % 9)
                                                              .arg(idy.join(QLatin1Char(','))));
    kopia.setProcessEnvironment(env);
    kopia.setProcessChannelMode(QProcess::MergedChannels);
    kopia.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=ZgodnoscZabity.DISABLED_Sprzedaz"),
                                                          QStringLiteral("--gtest_also_run_disabled_tests")});
    const bool skonczyl = kopia.waitForFinished(90000);
    if (!skonczyl) {
      kopia.kill();
      kopia.waitForFinished(5000);
    }
    const QString wyjscie = QString::fromUtf8(kopia.readAll());
    EXPECT_TRUE(skonczyl);
    EXPECT_TRUE(kopia.exitStatus() == QProcess::CrashExit || kopia.exitCode() == 0) << wyjscie.toStdString();
    std::map<int, int> proby;  // attempt -> header, still open when the copy died
    for (const QString& l : wyjscie.split(QLatin1Char('\n'))) {
      const QStringList c = l.trimmed().split(QLatin1Char(' '));
      if (c.value(0) == "PROBA" && c.size() == 3) proby[c[2].toInt()] = c[1].toInt();
      if (c.value(0) == "POTWIERDZONO" && c.size() == 2) {
        proby.erase(c[1].toInt());
        swiat.obciazajace.erase(c[1].toInt());
      }
      if (c.value(0) == "TERMINAL" && c.size() == 4) {
        swiat.na_terminalu[c[1].toInt()] += c[2].toLongLong();
        swiat.obciazajace[c[3].toInt()] = {c[1].toInt(), c[2].toLongLong()};
      }
      if (c.value(0) == "DRUK" && c.size() == 3) swiat.wydrukowane[c[1].toInt()] = c[2].toLongLong();
    }
    for (const auto& [p, h] : proby) swiat.naglowki_z_probami.insert(h);
    dm = std::make_unique<TDM1>();
    DM1 = dm.get();
    dm->polacz(testenv::databasePath(), QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
    inna = testenv::openDatabase();
    zapomnij_czas_serwera();
    polaczenie_ = zwroc_sql(QStringLiteral("select current_connection from rdb$database"), QString(), {}).toInt();
    rachunek.otworz(kStolik);
    const int h = zarezerwowany_naglowek(kStolik);
    if (h >= 0 && !devices::niepewne_proby_karty(QLatin1Char('P'), h).empty()) {
      swiat.oddaj_proby(h);
      EXPECT_TRUE(devices::rozstrzygnij_proby_karty(
          QLatin1Char('P'), h, {}, kOperator,
          QStringLiteral("Niepewna płatność kartą uznana za nieobciążoną (dokument P%1)").arg(h)));
    }
  }

  // What the books hold of sales: receipts, their payments, cash documents, room charges.
  std::string ksiegi() {
    return zobacz("select (select count(*) from DET_NAG), (select count(*) from DET_NAG_PL), (select count(*) from KASA), "
                  "(select count(*) from KURACJUSZE_KOSZYK), (select count(*) from KARNET_PLATNOSCI) from rdb$database");
  }

  std::int64_t zaplacono(int naglowek, char rodzaj) {
    return grosze(QStringLiteral("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where ID_NAG = %1 and RODZAJ = '%2'")
                      .arg(naglowek)
                      .arg(QLatin1Char(rodzaj))
                      .toUtf8()
                      .constData());
  }

  // Later, the history's payment change on the saved receipt, as its window runs it: the
  // whole payment to the other form, a step of it failing now and then. The guest's money
  // follows a change that holds: the terminal gives back the card money that became cash,
  // or takes the cash that became card.
  void zmiana_platnosci(std::mt19937_64& los, Swiat& swiat, int naglowek) {
    const std::int64_t k = zaplacono(naglowek, 'K'), g = zaplacono(naglowek, 'G');
    // The list offers it only for one form of the two, on a receipt not left uncertain.
    if ((k > 0) == (g > 0) ||
        jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(naglowek)).toString() == "?")
      return;
    TZmiana_platnosci z;
    z.id_paragonu = naglowek;
    z.karta = z.karta_przed = gr(k);
    z.gotowka = z.gotowka_przed = gr(g);
    zamien_kwoty(z.karta, z.gotowka);
    z.podpisal = kOperator;
    z.id_operatora = 3;
    z.komputer = id_stacji;
    const bool awaria_zmiany = los() % 4 == 0;
    if (awaria_zmiany) awaria("PLATNOSC");
    ZmianaSwiata ot(swiat);
    Transaction tr(*baza_glowna(), platform::db::TransactionOptions().readCommitted().recVersion().nowait());
    tr.start();
    const TWynik_zmiany w = zmien_forme_platnosci(tr, z, ot);
    if (tr.isActive()) tr.rollback();
    sql("delete from AWARIE_TESTU");
    SCOPED_TRACE("payment change of receipt " + std::to_string(naglowek));
    EXPECT_EQ(w, awaria_zmiany ? TWynik_zmiany::blad : TWynik_zmiany::zmieniona) << swiat.komunikaty.join('|').toStdString();
    swiat.komunikaty.clear();
    if (w == TWynik_zmiany::zmieniona) swiat.na_terminalu[naglowek] += z.karta.toGrosze() - k;
    const bool zmieniona = w == TWynik_zmiany::zmieniona;
    EXPECT_EQ(zaplacono(naglowek, 'K'), zmieniona ? z.karta.toGrosze() : k);
    EXPECT_EQ(zaplacono(naglowek, 'G'), zmieniona ? z.gotowka.toGrosze() : g);
  }

  // The table paid to its end in cash, a person answering what is asked.
  void do_konca(Swiat& swiat) {
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("0.0.0.0"));
    for (int i = 0; i < 40; ++i) {
      rachunek.odswiez();
      if (rachunek.liczba_pozycji() == 0) return;
      rachunek.wyczysc_zaznaczenia();
      std::vector<TLinia> linie;
      for (int w = 0; w < rachunek.liczba_pozycji(); ++w) {
        rachunek.zaznacz(w, true);
        linie.push_back(kosz_.at(rachunek.id(w)));
      }
      rachunek.przelicz_zaznaczenia();
      const TWynik_zapisu z = zaplac_gotowka(rachunek, kStolik, rachunek.suma_tekst(false), QString(), swiat);
      if (z.zapisana()) {
        sprawdz_paragon(z.id_naglowka, linie, false, 0, swiat);
        kosz_.clear();
      }
    }
    FAIL() << "the table could not be paid to its end: " << swiat.komunikaty.join('|').toStdString();
  }

  void sprawdz(Swiat& swiat) {
    // Card: what the receipts book is what the terminal holds.
    std::int64_t na_terminalu = 0;
    for (const auto& [id, g] : swiat.na_terminalu) na_terminalu += g;
    const std::int64_t g = grosze("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where RODZAJ = 'G'");
    const std::int64_t k = grosze("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where RODZAJ = 'K'");
    const std::int64_t r = grosze("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where RODZAJ = 'R'");
    QStringList naglowki;
    for (const auto& [id, g] : swiat.na_terminalu)
      naglowki << QStringLiteral("%1: holds %2, booked %3").arg(id).arg(zl(g)).arg(
                      jeden(QStringLiteral("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where ID_NAG = %1 and RODZAJ = 'K'")
                                .arg(id))
                          .toCurrency()
                          .toString(2, '.'));
    EXPECT_EQ(k, na_terminalu) << "card booked " << zl(k).toStdString() << ", the terminal holds "
                               << zl(na_terminalu).toStdString() << "; by header " << naglowki.join("; ").toStdString();
    EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK_KARTA").toInt(), 0);
    // No attempt vanished without an answer and its journal row.
    EXPECT_EQ(jeden("select count(*) from KARTA_PROBY").toInt(), 0);
    for (int n : swiat.naglowki_z_probami)
      EXPECT_GT(jeden(QStringLiteral("select count(*) from HISTORIA where GDZIE = 'Płatność kartą' and (CO_ZROBIONO "
                                     "containing 'nagłówek %1)' or CO_ZROBIONO containing 'dokument P%1)' or CO_ZROBIONO "
                                     "containing 'nagłówek %1,' or CO_ZROBIONO containing 'nagłówek %1 ')")
                          .arg(n))
                    .toInt(),
                0)
          << "header " << n << " lost its attempts without a journal row";
    // Every receipt is paid exactly its value; its cash part has its cash document.
    EXPECT_EQ(zobacz("select N.ID from DET_NAG N where N.NETTO + N.VAT <> (select coalesce(sum(PL.KWOTA), 0) from "
                     "DET_NAG_PL PL where PL.ID_NAG = N.ID)"),
              "");
    // A payment change adds a KW when cash became card, a KP when card became cash.
    EXPECT_EQ(grosze("select coalesce(sum(iif(TYP = 'KP', KWOTA, -KWOTA)), 0) from KASA where TYP in ('KP', 'KW') and "
                     "TYP_TRANZAKCJI = 'PD'"),
              g);
    // The pass: topped up, and debited by its receipts, once each.
    EXPECT_EQ(saldo_karnetu(), saldo_);
    EXPECT_EQ(saldo_przed_ + doladowania_ - saldo_karnetu(), r);
    EXPECT_EQ(jeden("select count(*) from KARNET_PLATNOSCI where RODZAJ = 'P'").toInt(), karnetowe_);
    EXPECT_EQ(zobacz("select distinct PL.ID_NAG from DET_NAG_PL PL where PL.RODZAJ = 'R' and not exists(select 1 from "
                     "KARNET_PLATNOSCI K where K.RODZAJ = 'P' and K.ID_POWIAZANE = PL.ID_NAG)"),
              "");
    // The room and the pool account hold the lines moved there as they were, worth what the
    // bill showed for them, on the pool chooser and the reports as well.
    std::int64_t na_pokoj = 0, na_basen = 0;
    for (const TLinia& l : na_pokoju_) na_pokoj += policz(l, l.rabat).wartosc;
    for (const TLinia& l : na_basenie_) na_basen += policz(l, l.rabat).wartosc;
    EXPECT_EQ(wiersze_z_bazy(QStringLiteral("select CENA, ILOSC, RABAT from KURACJUSZE_KOSZYK")), wiersze(na_pokoju_));
    EXPECT_EQ(grosze(QStringLiteral("select coalesce(sum(%1), 0) from KURACJUSZE_KOSZYK KK")
                         .arg(wartosc_pozycji_sql(QStringLiteral("KK")))
                         .toUtf8()
                         .constData()),
              na_pokoj);
    EXPECT_EQ(wiersze_z_bazy(QStringLiteral("select CENA, ILOSC, RABAT from BASEN_KOSZYK where ID_BASEN = %1").arg(kBasen)),
              wiersze(na_basenie_));
    EXPECT_EQ(grosze(QStringLiteral("select coalesce(sum(%1), 0) from BASEN_KOSZYK B where B.ID_BASEN = %2")
                         .arg(wartosc_pozycji_sql(QStringLiteral("B")))
                         .arg(kBasen)
                         .toUtf8()
                         .constData()),
              na_basen);
    EXPECT_EQ(na_basenie_wyborze(), na_basen);
    // Stock follows the lines: on a saved receipt's line, a patient's basket or the table.
    EXPECT_EQ(zobacz("select I.ID from MAGAZYN_IDENTF_DOK I where not (I.TYP_DOK = 'D' and exists(select 1 from DET_POZ P "
                     "where P.ID = I.ID_DOK_POZ) or I.TYP_DOK = 'K' and exists(select 1 from KURACJUSZE_KOSZYK KK where "
                     "KK.ID = I.ID_DOK_POZ) or I.TYP_DOK = 'S' and exists(select 1 from PXD_KOSZYK K where K.ID = "
                     "I.ID_DOK_POZ))"),
              "");
    // The printer printed exactly the receipts recorded as printed.
    for (const auto& [id, suma] : swiat.wydrukowane) {
      const QString f = jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(id)).toString();
      EXPECT_TRUE(f == "T" || f == "?") << "receipt " << id << " printed but marked " << f.toStdString();
      EXPECT_EQ(suma, Swiat::suma_paragonu(id));
    }
    for (const QString& id : QString::fromStdString(zobacz("select ID from DET_NAG where FISKALIZACJA = 'T'"))
                                 .split('|', Qt::SkipEmptyParts))
      EXPECT_EQ(swiat.wydrukowane.count(id.toInt()), 1u) << "receipt " << id.toStdString() << " marked printed";
    // The day's report and the operator's settlement say the same.
    TWydruk td;
    td.dt1 = td.dt2 = QDateTime(QDate::currentDate(), QTime(12, 0));
    td.pytanie = QStringLiteral("PA");
    td.tlo = kOperator;
    Transaction tr(*inna);
    const TDaneSprzedazyDziennej d = wczytaj_sprzedaz_dzienna(tr, td, 1);
    const TSumyOperatora o = policz_sprzedaz_platnosciami(wczytaj_sprzedaz_platnosciami(tr, td, 1));
    tr.commit();
    std::int64_t rg = 0, rk = 0, rkar = 0, kosze = 0;
    for (const auto& w : d.sprzedaz.rows) {
      if (w[0].toString() == QLatin1String("PARAGONY (wszystkie)")) {
        rg = w[1].toCurrency().toGrosze();
        rk = w[2].toCurrency().toGrosze();
        rkar = w[4].toCurrency().toGrosze();
      }
      if (w[0].toString() == QLatin1String("KOSZYKI KLIENCKIE")) kosze = w[5].toCurrency().toGrosze();
    }
    EXPECT_EQ(rg, g);
    EXPECT_EQ(rk, k);
    EXPECT_EQ(rkar, r);
    EXPECT_EQ(kosze, na_pokoj);
    EXPECT_EQ(o.suma_sp.toGrosze(), g + k + r);
    EXPECT_EQ(o.suma_koszyk.toGrosze(), na_pokoj);
  }

  // The pool account's figure as the pool chooser shows it.
  std::int64_t na_basenie_wyborze() {
    const QString klucz = jeden(QStringLiteral("select KLUCZ from BASEN_MINUTOWY where ID = %1").arg(kBasen)).toString();
    Twybor_basen okno;
    okno.show();
    for (int w = 0; w < okno.DBAdvGrid1->rowCount(); ++w) {
      if (okno.DBAdvGrid1->item(w, 0)->text() != klucz) continue;
      QString t = okno.DBAdvGrid1->item(w, 2)->text();
      t.remove(QRegularExpression(QStringLiteral("[^0-9,-]")));
      return t.isEmpty() ? 0 : stale(t.replace(QLatin1Char(','), QLatin1Char('.')), 2);
    }
    ADD_FAILURE() << "the pool chooser does not list account " << kBasen;
    return -1;
  }

  TRachunek_dane rachunek;
  int polaczenie_ = -1;
  // The model: the basket's lines by id, the pass's balance and its top-ups, the pass
  // receipts, the lines moved to the room and to the pool, the items' pass discounts now.
  std::map<int, TLinia> kosz_;
  std::int64_t saldo_przed_ = 0;
  std::int64_t saldo_ = 0;
  std::int64_t doladowania_ = 0;
  int karnetowe_ = 0;
  std::vector<TLinia> na_pokoju_;
  std::vector<TLinia> na_basenie_;
  std::optional<std::int64_t> rabat_karnetu_towaru_;
  std::optional<std::int64_t> rabat_karnetu_uslugi_;
  // Sales tried and completed by each road.
  std::array<int, kDrog> proby_{};
  std::array<int, kDrog> ukonczone_{};
};

TEST_F(ZgodnoscPieniedzy, MoneyBookedEqualsMoneyTakenOnEveryRoad) {
  const std::uint64_t z = ziarno();
  SCOPED_TRACE("seed " + std::to_string(z) + " (OSTRELIA_ZGODNOSC_ZIARNO=" + std::to_string(z) + " replays it)");
  std::mt19937_64 los(z);
  Swiat swiat(los);
  platform::ui::ScopedSeam<platform::ui::Questions> pytania(swiat);
  const int n = liczba_sprzedazy();
  // Every road in turn, in a new order each round.
  std::vector<int> kolejka;
  int i = 0;
  for (; i < n && !HasFailure(); ++i) {
    if (kolejka.empty()) {
      for (int d = 0; d < kDrog; ++d) kolejka.push_back(d);
      std::shuffle(kolejka.begin(), kolejka.end(), los);
    }
    sprzedaz(los, swiat, i, kolejka.back());
    kolejka.pop_back();
  }
  // Faults stop sales at random: a road short of a handful of completed sales gets more, up
  // to as many again. One that still falls short is out of reach.
  constexpr int kGarsc = 4;
  for (; i < 2 * n && !HasFailure(); ++i) {
    std::vector<int> krotkie;
    for (int d = 0; d < kDrog; ++d)
      if (ukonczone_[d] < kGarsc) krotkie.push_back(d);
    if (krotkie.empty()) break;
    sprzedaz(los, swiat, i, krotkie[los() % krotkie.size()]);
  }
  QStringList drogi;
  for (int d = 0; d < kDrog; ++d)
    drogi << QStringLiteral("%1 %2 of %3").arg(QString::fromLatin1(kNazwyDrog[d])).arg(ukonczone_[d]).arg(proby_[d]);
  std::printf("seed %llu: sales completed by road: %s\n", static_cast<unsigned long long>(z),
              drogi.join(QStringLiteral(", ")).toUtf8().constData());
  std::fflush(stdout);
  if (!HasFailure())
    for (int d = 0; d < kDrog; ++d)
      EXPECT_GE(ukonczone_[d], kGarsc) << kNazwyDrog[d] << " completed " << ukonczone_[d] << " of " << proby_[d] << " sales";
  do_konca(swiat);
  sprawdz(swiat);
}

// The copy started by the test above: the table's selection paid by the road given, killed
// at the step given.
TEST(ZgodnoscZabity, DISABLED_Sprzedaz) {
  const QStringList z = qEnvironmentVariable("OSTRELIA_ZGODNOSC_ZABITY").split(QLatin1Char(';'));
  if (z.size() != 4) GTEST_SKIP() << "started only by MoneyBookedEqualsMoneyTakenOnEveryRoad";
  bar = QStringLiteral("BAR1");
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
  id_firmy = 1;
  zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  TDM1 dm;
  DM1 = &dm;
  dm.polacz(qEnvironmentVariable("OSTRELIA_ZGODNOSC_BAZA"), QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
  std::mt19937_64 los(z[0].toULongLong());
  SwiatZabitego swiat(los, z[2].toInt());
  platform::ui::ScopedSeam<platform::ui::Questions> pytania(swiat);
  TRachunek_dane rachunek;
  rachunek.otworz(kStolik);
  const QStringList idy = z[3].split(QLatin1Char(','), Qt::SkipEmptyParts);
  for (int w = 0; w < rachunek.liczba_pozycji(); ++w) rachunek.zaznacz(w, idy.contains(QString::number(rachunek.id(w))));
  rachunek.przelicz_zaznaczenia();
  zaplac(z[1].toInt(), rachunek, rachunek.suma_tekst(false), swiat);
  rachunek.zamknij();
  DM1 = nullptr;
}

}  // namespace
