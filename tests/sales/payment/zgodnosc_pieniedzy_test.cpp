// Money booked equals money taken, as a rule over every payment road: random bills (goods and
// services, discounts and surcharges, fractional quantities, two sub-bills) paid by random
// roads (cash, card with and without a terminal, the pass with and without a surcharge, the
// room) with one random fault per sale (the terminal approves, declines, loses its answer or
// approves while its confirmation cannot be written; the fiscal printer fails before or after
// the closing; a step of the save or its commit fails). A person settles what a person
// would: checks the terminal, gives back what it took for nothing, answers. Then the
// terminal's takings, the receipts, the cash documents, the pass, the room charges, the
// stock links, the printed receipts and the day's report agree to the grosz.
//
// A failure names its seed. OSTRELIA_ZGODNOSC_ZIARNO replays one seed;
// OSTRELIA_ZGODNOSC_SPRZEDAZY sets how many sales a run makes (a longer run).

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/stanowisko.h"
#include "devices/karta_proby.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "reports/sprzedaz_dzienna.h"
#include "reports/sprzedaz_platnosciami_wydruk.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/rachunek_platnosci.h"
#include "sales/payment/rachunek_zapis.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using platform::Currency;
using platform::db::Transaction;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kOperator = QStringLiteral("Nowak Piotr");
constexpr int kStolik = 5;
constexpr int kKuracjusz = 3;

Currency gr(std::int64_t g) { return Currency::fromRaw(g * 100); }
QString zl(std::int64_t g) { return gr(g).toString(2, '.'); }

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
  // Receipts the printer printed, with their totals.
  std::map<int, std::int64_t> wydrukowane;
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
    if (u == Usterka::druk_po_zamknieciu) {
      // The closing reached the printer or not: only the printer knows.
      if (los(50)) wydrukowane.erase(id);
      return devices::TStanParagonu::Niepewny;
    }
    return devices::TStanParagonu::Wydrukowany;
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
  TPrzeniesienieNaPokoj na_pokoj(int stolik, int id, const QString& op, const QString& seria,
                                 const QString& warunek) override {
    return DM1->przerzuc_stolik_na_pokoj(bar, stolik, id, op, seria, warunek);
  }

 private:
  std::mt19937_64& los_;
};

std::uint64_t ziarno() {
  const QByteArray z = qgetenv("OSTRELIA_ZGODNOSC_ZIARNO");
  if (!z.isEmpty()) return z.toULongLong();
  return std::random_device()() ^ (std::uint64_t(std::random_device()()) << 32);
}

int liczba_sprzedazy() {
  bool ok = false;
  const int n = qEnvironmentVariableIntValue("OSTRELIA_ZGODNOSC_SPRZEDAZY", &ok);
  return ok && n > 0 ? n : 25;
}

class ZgodnoscPieniedzy : public testenv::StanowiskoBar1 {
 protected:
  void SetUp() override {
    StanowiskoBar1::SetUp();
    zapomnij_czas_serwera();
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    for (const char* t : {"delete from DET_NAG", "delete from KASA", "delete from KURACJUSZE_KOSZYK",
                          "delete from PXD_KOSZYK", "delete from MAGAZYN_IDENTF_DOK", "delete from HISTORIA"})
      sql(t);
    sql("update KURACJUSZE set LIMIT_KOSZYKA = 1000000, BLOKUJ_KOSZYK = 'N' where ID = 3");
    sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 400 where ID = 1");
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
    polaczenie_ = zwroc_sql(QStringLiteral("select current_connection from rdb$database"), QString(), {}).toInt();
    saldo_przed_ = jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency().toGrosze();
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
      // The bill refuses a line worth nothing: such a line is never drawn.
      do {
        ilosc = ilosci[los() % std::size(ilosci)];
        cena = ceny[los() % std::size(ceny)];
        rabat = rabaty[los() % std::size(rabaty)];
      } while (policz_kwoty_pozycji(*Currency::parse(QString::fromLatin1(cena)), *Currency::parse(QString::fromLatin1(ilosc)),
                                    *Currency::parse(QString::fromLatin1(rabat)), 100)
                   .wartosc < 1);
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

  // One sale: the selection, the road, the fault; what must hold right after it.
  void sprzedaz(std::mt19937_64& los, Swiat& swiat, int nr) {
    if (rachunek.liczba_pozycji() < 2) nowe_pozycje(los);
    const char* rabaty_karnetu[] = {"null", "0", "50", "12.5"};
    sql(QStringLiteral("update MAGAZYN set RABAT_KARNET = %1 where ID = 1")
            .arg(QString::fromLatin1(rabaty_karnetu[los() % std::size(rabaty_karnetu)])));
    sql(QStringLiteral("update USLUGI set RABAT_KARNET = %1 where ID = 1")
            .arg(QString::fromLatin1(rabaty_karnetu[los() % std::size(rabaty_karnetu)])));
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
    std::int64_t wartosc_zaznaczenia = 0;
    for (int w = 0; w < n; ++w)
      if (rachunek.w_zaznaczeniu(w)) {
        zaznaczone.push_back(rachunek.id(w));
        wartosc_zaznaczenia += policz_kwoty_pozycji(rachunek.pole(w, QStringLiteral("CENA")).toCurrency(),
                                                    rachunek.pole(w, QStringLiteral("ILOSC")).toCurrency(),
                                                    rachunek.pole(w, QStringLiteral("RABAT")).toCurrency())
                                   .wartosc;
      }
    const std::map<int, std::string> przed = kosz();
    const std::int64_t saldo = grosze("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1");

    swiat.usterka = static_cast<Usterka>(los() % 8);
    if (swiat.usterka == Usterka::krok_zapisu) awaria("KROK");
    if (swiat.usterka == Usterka::zatwierdzenie) awaria("COMMIT");
    const QString suma = rachunek.suma_tekst(false);
    const int droga = int(los() % 5);
    bool zapisana = false;
    int naglowek = -1;
    switch (droga) {
      case 0:
        naglowek = zaplac_gotowka(rachunek, kStolik, suma, QString(), swiat).id_naglowka;
        break;
      case 1:
      case 2: {
        const auto w = zaplac_karta(rachunek, kStolik, suma, QString(), swiat);
        naglowek = w.id_naglowka;
        break;
      }
      case 3: {
        const auto w = zaplac_karnet(rachunek, kStolik, suma, QString(), swiat);
        naglowek = w.id_naglowka;
        break;
      }
      default:
        if (zaplac_pokoj(rachunek, kStolik, swiat)) na_pokoj_ += wartosc_zaznaczenia;
        break;
    }
    sql("delete from AWARIE_TESTU");
    swiat.komunikaty.clear();
    swiat.pytania.clear();
    swiat.usterka = Usterka::zadna;
    const std::map<int, std::string> po = kosz();
    zapisana = po.size() < przed.size();
    SCOPED_TRACE("sale " + std::to_string(nr) + ", road " + std::to_string(droga));
    if (!zapisana) {
      // No payment happened: not a price changed, the pass as it was.
      EXPECT_EQ(po, przed);
      EXPECT_EQ(grosze("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1"), saldo);
      return;
    }
    // Without a terminal of its own the workstation's card money is taken on a standalone
    // one: whatever card the receipt books beyond the confirmed.
    if (!terminal && naglowek >= 0 && droga >= 1 && droga <= 3)
      swiat.na_terminalu[naglowek] =
          grosze(QStringLiteral("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where ID_NAG = %1 and RODZAJ = 'K'")
                     .arg(naglowek)
                     .toUtf8()
                     .constData());
    // The lines left are as they were, whatever the sale gave the lines it paid.
    for (const auto& [id, wiersz] : po) EXPECT_EQ(wiersz, przed.at(id));
    for (int id : zaznaczone) EXPECT_EQ(po.count(id), 0u) << "line " << id;
    if (droga == 3 && naglowek >= 0) {
      // The pass is debited exactly by what its receipt books.
      const std::int64_t r = grosze(QStringLiteral("select coalesce(sum(KWOTA), 0) from DET_NAG_PL where ID_NAG = %1 and "
                                                   "RODZAJ = 'R'")
                                        .arg(naglowek)
                                        .toUtf8()
                                        .constData());
      EXPECT_EQ(grosze("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1"), saldo - r);
    }
  }

  // The table paid to its end in cash, a person answering what is asked.
  void do_konca(Swiat& swiat) {
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("0.0.0.0"));
    for (int i = 0; i < 40; ++i) {
      rachunek.odswiez();
      if (rachunek.liczba_pozycji() == 0) return;
      rachunek.wyczysc_zaznaczenia();
      for (int w = 0; w < rachunek.liczba_pozycji(); ++w) rachunek.zaznacz(w, true);
      rachunek.przelicz_zaznaczenia();
      zaplac_gotowka(rachunek, kStolik, rachunek.suma_tekst(false), QString(), swiat);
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
    EXPECT_EQ(grosze("select coalesce(sum(KWOTA), 0) from KASA where TYP = 'KP' and TYP_TRANZAKCJI = 'PD'"), g);
    // The pass: debited by its receipts, once each.
    EXPECT_EQ(saldo_przed_ - grosze("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1"), r);
    EXPECT_EQ(jeden("select count(*) from KARNET_PLATNOSCI where RODZAJ = 'P'").toInt(),
              jeden("select count(distinct ID_NAG) from DET_NAG_PL where RODZAJ = 'R'").toInt());
    // The room: its rows are worth what the bill showed for them, on the report as well.
    EXPECT_EQ(grosze(QStringLiteral("select coalesce(sum(%1), 0) from KURACJUSZE_KOSZYK KK")
                         .arg(wartosc_pozycji_sql(QStringLiteral("KK")))
                         .toUtf8()
                         .constData()),
              na_pokoj_);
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
    EXPECT_EQ(kosze, na_pokoj_);
    EXPECT_EQ(o.suma_sp.toGrosze(), g + k + r);
    EXPECT_EQ(o.suma_koszyk.toGrosze(), na_pokoj_);
  }

  TRachunek_dane rachunek;
  int polaczenie_ = -1;
  std::int64_t saldo_przed_ = 0;
  std::int64_t na_pokoj_ = 0;
};

TEST_F(ZgodnoscPieniedzy, MoneyBookedEqualsMoneyTakenOnEveryRoad) {
  const std::uint64_t z = ziarno();
  SCOPED_TRACE("seed " + std::to_string(z) + " (OSTRELIA_ZGODNOSC_ZIARNO=" + std::to_string(z) + " replays it)");
  std::mt19937_64 los(z);
  Swiat swiat(los);
  platform::ui::ScopedSeam<platform::ui::Questions> pytania(swiat);
  const int n = liczba_sprzedazy();
  for (int i = 0; i < n && !HasFailure(); ++i) sprzedaz(los, swiat, i);
  do_konca(swiat);
  sprawdz(swiat);
}

}  // namespace
