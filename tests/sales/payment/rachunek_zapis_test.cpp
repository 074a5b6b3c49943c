/*
 * Drives the sale save and the cash, card, pass and room-charge buttons against a test database
 * for table 5 of BAR1. Otoczenie implements IPlatnosci_otoczenie by appending each call to
 * wywolania and answering from its public fields, so a case sets those fields, calls
 * zapisz_sprzedaz or a zaplac_* function on the open bill, then checks rows and the recorded
 * calls. The fixture fixes the program clock, forces series PA in the registry and loads the same
 * basket before each case; TearDown clears the before-send hook and restores clock and time scale.
 * Later groups route printing or the card dialog to the program's own code on simulated printers
 * and terminals.
 */
#include "sales/payment/rachunek_platnosci.h"
#include "sales/payment/rachunek_zapis.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/paragon_dane.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/bill/rachunek_edycja_pozycji.h"
#include "sales/dialogs/czekaj_.h"
#include "tests/drogi/DrogaSprzedazyDrukarki.h"
#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/FaultyLink.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/PaytelTerminal.h"
#include "tests/sim/PepTerminal.h"
#include "tests/sim/PolcardTerminal.h"
#include "tests/sim/TestClock.h"
#include "tests/sim/ThermalPrinter.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ZapisBezOkien.h"
#include "tests/support/ZmianaNaInnymStanowisku.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPushButton>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <unistd.h>
#include <QTimer>
#include <deque>
#include <type_traits>
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"

using namespace platform::db;
using platform::Currency;

namespace {

// Registry root for every setting these cases write; each write adds a section and a key name.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Turns a dotted literal into Currency for amounts in fields and expectations.
Currency zl(const char* t) { return *Currency::parse(QString::fromLatin1(t)); }

// Each override logs a text of fixed form, e.g. "karta 12 46.25" or "pokoj 5 1 ...", to wywolania
// in call order and answers from a field, so cases compare the sequence and the contents of the
// calls.
class Otoczenie : public IPlatnosci_otoczenie {
 public:
  // What zaloguj returns; ZapisOdmowy puts an empty R_oper() here so the login fails.
  R_oper login{QStringLiteral("Nowak Piotr"), 3, 0, QStringLiteral("FK"), QString()};
  bool prawo = true;
  // Pass id given back by the chooser; a negative id makes wybierz_karnet return false, as a
  // cancelled chooser. saldo is the amount offered as available on it.
  int karnet = 1;
  Currency saldo = zl("30");
  // Answer to the surcharge question: true pays the pass's shortfall by card, false in cash
  // (PassShortfallInCashWritesACashDocument).
  bool na_karte = true;
  R_oper zaloguj(int miejsce) override {
    wywolania << QStringLiteral("login %1").arg(miejsce);
    return login;
  }
  bool moze_przyjac_platnosc(const R_oper&) override { return prawo; }
  // Amounts go in with two decimals and a dot, e.g. "reszta 26.25", the form the cases compare.
  void reszta_gotowki(const QString&, Currency kwota) override { wywolania << "reszta " + kwota.toString(2, '.'); }
  bool wybierz_karnet(const QString& suma, int& id, Currency& dostepne) override {
    wywolania << "karnety " + suma;
    id = karnet;
    dostepne = saldo;
    return karnet >= 0;
  }
  // A value of 0 or less cancels the patient chooser; any positive id is handed over, whether or
  // not such a patient exists (4242 in PatientRemovedAfterTheChooserIsToldAsSuch).
  int kuracjusz = 1;
  int wynik_identyfikacji = 1;
  bool wybierz_kuracjusza(int& id) override {
    id = kuracjusz;
    return kuracjusz > 0;
  }
  int identyfikacja(int id) override {
    wywolania << QStringLiteral("identyfikacja %1").arg(id);
    return wynik_identyfikacji;
  }
  // Answer of na_pokoj; the override touches no table, so even "przeniesiono" moves nothing. Cases
  // needing the real move override it.
  TPrzeniesienieNaPokoj wynik_pokoju = TPrzeniesienieNaPokoj::przeniesiono;
  TPrzeniesienieNaPokoj na_pokoj(int stolik, int id, const QString& op, const QString& seria,
                                 const QString& warunek) override {
    wywolania << QStringLiteral("pokoj %1 %2 %3 %4 %5").arg(stolik).arg(id).arg(op, seria, warunek);
    return wynik_pokoju;
  }
  bool doplata_karta(Currency brak) override {
    wywolania << "doplata " + brak.toString(2, '.');
    return na_karte;
  }
  QStringList komunikaty;
  QStringList wywolania;
  // Result of the card dialog; in these cases 1 lets the save go on and 2 leaves the sale unsaved.
  int wynik_karty = 1;
  // Raw −1 lies below zero and so marks "not set": platnosc_karta keeps the amounts the save
  // passed in; any value of zero or more replaces the card and cash split.
  Currency karta_z_okna = Currency::fromRaw(-1);
  Currency gotowka_z_okna;
  // Simulates the terminal committing its confirmation on its own.
  std::function<void(int)> przy_karcie;
  // Answer of drukuj_paragon; false makes the save store the receipt as not printed, "N".
  bool druk = true;

  void komunikat(const QString& t, int) override { komunikaty << t; }
  // Yes/no questions with their scripted answers (no when none is left).
  QStringList pytania;
  std::deque<bool> odpowiedzi;
  // Records the text, then takes the next scripted answer; with none left it answers no, so a case
  // that scripts nothing refuses every question.
  bool pytanie(const QString& t) override {
    pytania << t;
    if (odpowiedzi.empty()) return false;
    const bool tak = odpowiedzi.front();
    odpowiedzi.pop_front();
    return tak;
  }
  // Order in this call: the amount asked is logged, przy_karcie runs (inserting confirmations or
  // cutting the connection), then any split from karta_z_okna, then the scripted result.
  int platnosc_karta(const R_oper&, int id, Currency& karta, Currency& gotowka) override {
    wywolania << QStringLiteral("karta %1 %2").arg(id).arg(karta.toString(2, '.'));
    if (przy_karcie) przy_karcie(id);
    if (karta_z_okna >= Currency()) {
      karta = karta_z_okna;
      gotowka = gotowka_z_okna;
    }
    return wynik_karty;
  }
  // Every procedure succeeds; it logs name, id and multiplier, e.g. "BUF_DET 12 1".
  bool procedura(const QString& nazwa, int id, int mnoznik) override {
    wywolania << QStringLiteral("%1 %2 %3").arg(nazwa).arg(id).arg(mnoznik);
    return true;
  }
  // The long double amount is logged with two decimals, e.g. "kasetka 1 46.25".
  void otworz_kasetke(int firma, long double kwota) override {
    wywolania << QStringLiteral("kasetka %1 %2").arg(firma).arg(static_cast<double>(kwota), 0, 'f', 2);
  }
  // Runs while the receipt is printed (e.g. a database error reading its data).
  std::function<void()> przy_druku;
  // przy_druku runs between logging and answering, so anything it throws leaves drukuj_paragon as
  // a print failure would.
  bool drukuj_paragon(int firma, const QString& oper, int id) override {
    wywolania << QStringLiteral("paragon %1 %2 %3").arg(firma).arg(oper).arg(id);
    if (przy_druku) przy_druku();
    return druk;
  }
};

// Table 5 of BAR1 holds two lines: a good of 10.00 x 3 at 12.5 % off, rate 23, with a stock
// link and one related row with its own link; and a service of 20.00, rate "ZW".
class Zapis : public testenv::StanowiskoBar1 {
 protected:
  void SetUp() override {
    StanowiskoBar1::SetUp();
    platform::clock::setNow(QDateTime(QDate(2026, 3, 15), QTime(12, 0)));
    // The server's time an earlier case read is not this database's.
    zapomnij_czas_serwera();
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    sql("delete from DET_NAG");
    sql("delete from KASA");
    sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, NUMER, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, J_M, TYP, ID_MAG, "
        "CENA_ZAK_WARZONA, KONTO_KSIEGOWE, ID_GRUPOWANIA) values (9001, 'BAR1', 5, 'Kawa', 'K1', 10, 3, 12.5, '23', 'szt', 'M', 1, "
        "4.1234, '701', 7)");
    sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG) "
        "values (9002, 'BAR1', 5, 'Masaż', 20, 1, 0, 'ZW', 'U', 1)");
    sql("insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, CENA_SPRZ_NETTO, VAT_SPRZ, VAT_SPRZ_OPIS) "
        "values (9101, 9001, 2, 0.5, 1.5, 8, '8')");
    sql("insert into MAGAZYN_IDENTF_DOK (ID, TYP_DOK, ID_DOK_POZ, ID_MAG, ILOSC) values (99001, 'S', 9001, 1, 3)");
    sql("insert into MAGAZYN_IDENTF_DOK (ID, TYP_DOK, ID_DOK_POZ, ID_MAG, ILOSC) values (99002, 'T', 9101, 2, 0.5)");
    rachunek.otworz(5);
  }
  void TearDown() override {
    // The hook goes first, so closing the bill and the connections is never cut. The server time
    // is forgotten after the base TearDown so the next case reads it afresh; clock and time scale
    // are restored.
    platform::db::setBeforeSendHook({});
    rachunek.zamknij();
    StanowiskoBar1::TearDown();
    zapomnij_czas_serwera();
    platform::clock::reset();
    platform::clock::setTimeScale(skala_);
  }
  // A case may shorten the program's waits; the tests after it get them back.
  const double skala_ = platform::clock::timeScale();
  void sql(const char* tekst) { wykonaj(QString::fromUtf8(tekst)); }
  // First column of the first row as an int; serves counts and single values such as list(ID_NAG)
  // when one id remains.
  int ile(const char* tekst) { return jeden(QString::fromUtf8(tekst)).toInt(); }
  // A save request for table 5 on the open bill's transaction, with a fixed operator and the given
  // split. The parts must add up to the lines' 46.25, else the save refuses (wynik 10 for 40.00).
  TZapis_sprzedazy dane(const char* gotowka, const char* karta = "0", const char* karnet = "0") {
    TZapis_sprzedazy d;
    d.ibtran = rachunek.ibtran();
    d.stolik = 5;
    d.oper = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
    d.gotowka = zl(gotowka);
    d.karta = zl(karta);
    d.karnet = zl(karnet);
    return d;
  }
  // Tries to take the receipt numbering lock PR_NR_PA on the second connection; true means no save
  // still holds it.
  bool blokada_wolna() {
    TUnikat u(inna.get());
    return u.Dodaj(QStringLiteral("PR_NR_PA"), 0, 1, 0);
  }
  // The program ends and starts again on the same database.
  void restart() {
    // The bill goes before the data module; DM1 is cleared before the reset so the global never
    // points at a destroyed module. The new module connects to the same file and the bill reopens
    // table 5.
    rachunek.zamknij();
    DM1 = nullptr;
    dm.reset();
    dm = std::make_unique<TDM1>();
    DM1 = dm.get();
    dm->polacz(testenv::databasePath(), QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
    rachunek.otworz(5);
  }
  // The program's connection is cut just before the n-th statement or commit it sends
  // from now on, as a server killed or a database shut down cuts it.
  void zerwij_przy(int n) {
    // Reads this connection's own attachment id first, then restarts the count. The hook runs
    // before every statement and commit; on the n-th it deletes that attachment through the second
    // connection, which ends the program's connection on the server. zerwane tells a loop whether
    // n came within the save.
    const int id = zwroc_sql(QStringLiteral("select current_connection from rdb$database"), QString(), {}).toInt();
    licznik = 0;
    platform::db::setBeforeSendHook([this, id, n](bool) {
      if (++licznik != n) return;
      Transaction tr(*inna);
      tr.executeImmediate(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(id));
      tr.commit();
      zerwane = true;
    });
  }
  // An attempt on the PAYTEL terminal whose result was lost, at 11:58 on the sale's day.
  void dopisz_probe(int id, const char* kwota) {
    // An attempt row of kind 'P' for the header with an amount and no confirmation, timed two
    // minutes before the test clock, which the question texts show.
    sql(QStringLiteral("insert into KARTA_PROBY (RODZAJ, ID_POW, KWOTA, TERMINAL, DATA) values ('P', %1, %2, 'PAYTEL "
                       "10.0.0.5:0', '2026-03-15 11:58:00')")
            .arg(id)
            .arg(QString::fromLatin1(kwota))
            .toUtf8()
            .constData());
  }
  void potwierdz_karte(int id, const char* kwota) {
    // A confirmed ('T') card payment for the header, with its id taken from the generator: the
    // form the save counts as money the terminal already took.
    sql(QStringLiteral("insert into KARTA_POTW_ZAPL (ID, OPERATOR, RODZAJ, ID_POW, KWOTA, STATUS) values (gen_id(KARTA_POTW_ZAPL_ID_GEN, 1), 3, "
                       "'P', %1, %2, 'T')")
            .arg(id)
            .arg(QString::fromLatin1(kwota))
            .toUtf8()
            .constData());
  }
  // The first guest pays the coffee (26,25) by card: the terminal takes 20,00 and the dialog
  // is left.
  void karta_za_kawe_czesciowo(TWynik_zapisu& karta) {
    // Ticking row 0 and recomputing makes the coffee alone the bill, 26.25. The terminal confirms
    // 20.00 inside the dialog and the dialog returns 2, so the sale stays unsaved and the 20.00
    // stays tied to the coffee's line. An ASSERT here leaves only this helper, so callers wrap it
    // in ASSERT_NO_FATAL_FAILURE.
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
    rachunek.zaznacz(0, true);
    rachunek.przelicz_zaznaczenia();
    ot.przy_karcie = [&](int id) { potwierdz_karte(id, "20"); };
    ot.wynik_karty = 2;
    karta = zaplac_karta(rachunek, 5, QStringLiteral("26,25"), QString(), ot);
    ASSERT_FALSE(karta.zapisana());
    ot.przy_karcie = nullptr;
  }
  // Payments of a header sorted by kind, e.g. "G26.25,K20.00", so the text does not depend on
  // insertion order.
  QString platnosci(int id) {
    return jeden(QStringLiteral("select list(RODZAJ || KWOTA, ',') from (select RODZAJ, KWOTA from DET_NAG_PL where "
                                "ID_NAG = %1 order by RODZAJ)")
                     .arg(id))
        .toString();
  }
  int licznik = 0;
  bool zerwane = false;

  TRachunek_dane rachunek;
  Otoczenie ot;
};

TEST_F(Zapis, CashSaleWritesEveryRow) {
  auto d = dane("46.25");
  // Prefix and dashes are given here; DET_NIP must hold the ten digits alone.
  d.nip = QStringLiteral("NIP: 123-456-32-18");
  const auto w = zapisz_sprzedaz(d, ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  const int id = w.id_naglowka;
  const QString nag = QStringLiteral("select %1 from DET_NAG where ID = %2");
  auto pole = [&](const char* p) { return jeden(nag.arg(QString::fromLatin1(p)).arg(id)).toString(); };
  EXPECT_EQ(pole("FIRMA"), "1");
  // The first receipt of the series in the fixed month is number 1.
  EXPECT_EQ(pole("NR"), "1");
  EXPECT_EQ(pole("ROK"), "2026");
  EXPECT_EQ(pole("MIESIAC"), "3");
  EXPECT_EQ(pole("trim(SERIA)"), "PA");
  // 26.25 of which 4.91 VAT, and 20.00 exempt.
  EXPECT_EQ(jeden(nag.arg("NETTO").arg(id)).toCurrency(), zl("41.34"));
  // Worked numbers: 26.25 / 1.23 gives 21.34 net, so 4.91 VAT; 21.34 + 20.00 exempt is the 41.34
  // net.
  EXPECT_EQ(jeden(nag.arg("VAT").arg(id)).toCurrency(), zl("4.91"));
  EXPECT_EQ(pole("FISKALIZACJA"), "T");
  EXPECT_EQ(pole("FISKALIZOWAL"), "Kowalska Anna");
  EXPECT_EQ(pole("ZATWIERDZIL"), "Kowalska Anna");
  EXPECT_EQ(pole("KOMPUTER"), "AA-AA-AA-AA-AA-01");
  EXPECT_TRUE(jeden(nag.arg("ID_FK").arg(id)).isNull());

  EXPECT_EQ(ile("select count(*) from DET_NAG_PL"), 1);
  EXPECT_EQ(jeden(QStringLiteral("select KWOTA from DET_NAG_PL where RODZAJ = 'G' and ID_NAG = %1").arg(id)).toCurrency(),
            zl("46.25"));
  EXPECT_EQ(jeden(QStringLiteral("select NIP from DET_NIP where ID_DET_NAG = %1").arg(id)).toString(), "1234563218");

  // The saved coffee line keeps price, quantity, discount, purchase price, grouping 7 and account
  // 701 from the basket; ID_KUR and ID_POWIAZANE are −1 for a line with neither.
  EXPECT_EQ(jeden(QStringLiteral("select NAZWA || '|' || NUMER || '|' || CENA_SPRZ_NETTO || '|' || VAT_SPRZ_OPIS || '|' || "
                                 "VAT_SPRZ || '|' || RABAT || '|' || J_M || '|' || ILOSC || '|' || TYP || '|' || "
                                 "CENA_ZAK_WARZONA || '|' || MODYFIKACJA_CENY || '|' || ID_KUR || '|' || TYP_OPLATY || '|' || "
                                 "ID_POWIAZANE || '|' || ID_GRUPOWANIA || '|' || KONTO_KSIEGOWE from DET_POZ where ID_NAG = %1 "
                                 "and NAZWA = 'Kawa'")
                      .arg(id))
                .toString(),
            "Kawa|K1|10.00|23|23|12.50|szt|3.0000|M|4.1234|T|-1|M|-1|7|701");
  // The exempt rate is saved with VAT_SPRZ 0.
  EXPECT_EQ(jeden(QStringLiteral("select VAT_SPRZ || TYP_OPLATY from DET_POZ where ID_NAG = %1 and NAZWA = 'Masaż'").arg(id))
                .toString(),
            "0U");
  const int poz = jeden(QStringLiteral("select ID from DET_POZ where ID_NAG = %1 and NAZWA = 'Kawa'").arg(id)).toInt();
  // Link 99001 moved from the basket line ('S') to the saved line ('D'); link 99002 from the
  // related basket row ('T') to the saved related row ('H') found by its goods, quantity and rate.
  EXPECT_EQ(jeden(QStringLiteral("select TYP_DOK || ID_DOK_POZ from MAGAZYN_IDENTF_DOK where ID = 99001")).toString(),
            QStringLiteral("D%1").arg(poz));
  const int pow = jeden(QStringLiteral("select ID from DET_POZ_POW where ID_DET_POZ = %1 and ID_MAG = 2 and ILOSC = 0.5 and "
                                       "VAT_SPRZ_OPIS = '8'")
                            .arg(poz))
                      .toInt();
  EXPECT_EQ(jeden(QStringLiteral("select TYP_DOK || ID_DOK_POZ from MAGAZYN_IDENTF_DOK where ID = 99002")).toString(),
            QStringLiteral("H%1").arg(pow));
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK_POW where ID = 9101"), 0);

  // One cash document of kind KP for the whole 46.25, numbered 1, its text naming the receipt's
  // number, series, month and year, with the operator as signer.
  const QString kasa = jeden(QStringLiteral("select NR || '|' || ROK || '|' || TYP || '|' || KWOTA || '|' || OPIS || '|' || "
                                            "ID_KLIENTA || '|' || TYP_KLIENTA || '|' || KOMPUTER || '|' || TYP_TRANZAKCJI || "
                                            "'|' || trim(SERIA) || '|' || FIRMA || '|' || PODPISAL from KASA where "
                                            "ID_TRANZAKCJI = %1")
                                 .arg(id))
                           .toString();
  EXPECT_EQ(kasa, "1|2026|KP|46.25|Paragon detaliczny nr 1/PA/3/2026|-1|N|AA-AA-AA-AA-AA-01|PD|PA|1|Kowalska Anna");
  const int id_kasa = jeden(QStringLiteral("select ID from KASA where ID_TRANZAKCJI = %1").arg(id)).toInt();
  // Dated by the server, not by the workstation's clock.
  const QDateTime data_kasy = jeden(QStringLiteral("select DATA from KASA where ID = %1").arg(id_kasa)).toDateTime();
  // Within 5 s of the server's time, while the fixed workstation clock lies over an hour away, so
  // a date taken from the workstation would fail the second check.
  EXPECT_LT(std::abs(data_kasy.secsTo(czas_serwera())), 5);
  EXPECT_GT(std::abs(data_kasy.secsTo(platform::clock::now())), 3600);
  // The calls come after the commit in this order: header buffer with multiplier 1, cash buffer
  // with 0, drawer, receipt.
  EXPECT_EQ(ot.wywolania, (QStringList{QStringLiteral("BUF_DET %1 1").arg(id), QStringLiteral("BUF_KASA %1 0").arg(id_kasa),
                                       "kasetka 1 46.25", QStringLiteral("paragon 1 Kowalska Anna %1").arg(id)}));
  EXPECT_TRUE(ot.komunikaty.isEmpty());
  EXPECT_TRUE(blokada_wolna());
}

// The server is asked at most once a minute; in between its time runs on by the monotonic
// clock, and the workstation's own time stands in while the server was never reached.
// Doubts left by lost commit answers on two workstations are all settled by one login, each
// told as it is; a save still under way keeps its doubt until it ends.
TEST_F(Zapis, OneLoginSettlesEveryDoubtButASaveUnderWay) {
  // Three doubts: 501 has its header on record, so it is told as saved; 502 has none, so it is
  // told as not saved; 503's row is held by an uncommitted change on another workstation, so its
  // save counts as under way and is skipped.
  sql("insert into DET_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, FISKALIZACJA) values (501, 1, 7, 2026, 3, 'PA', "
      "10, 0, '?')");
  sql("insert into PXD_NIEPEWNE_ZAPISY (ID_NAG, STOLIK, BRUTTO, KOMPUTER) values (501, 5, 10, 'AA-AA-AA-AA-AA-01')");
  sql("insert into PXD_NIEPEWNE_ZAPISY (ID_NAG, STOLIK, BRUTTO, KOMPUTER) values (502, 6, 12.5, 'AA-AA-AA-AA-AA-02')");
  sql("insert into PXD_NIEPEWNE_ZAPISY (ID_NAG, STOLIK, BRUTTO, KOMPUTER) values (503, 7, 3, 'AA-AA-AA-AA-AA-03')");
  testenv::ZmianaNaInnymStanowisku w_toku("update PXD_NIEPEWNE_ZAPISY set STOLIK = STOLIK where ID_NAG = 503");

  testenv::ZapisBezOkien po;
  ASSERT_TRUE(rozstrzygnij_niepewny_zapis(po));
  ASSERT_EQ(po.komunikaty.size(), 1);
  const QString t = po.komunikaty.front();
  EXPECT_TRUE(t.contains(QStringLiteral("10,00 zł ze stolika 5 (stanowisko AA-AA-AA-AA-AA-01), której zatwierdzenie przerwała "
                                        "utrata połączenia, ZOSTAŁA ZAPISANA (paragon nr 7/PA/3/2026)")))
      << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral("wydrukuj go stamtąd"))) << t.toStdString();
  EXPECT_TRUE(t.contains(QStringLiteral("12,50 zł ze stolika 6 (stanowisko AA-AA-AA-AA-AA-02), której zatwierdzenie przerwała "
                                        "utrata połączenia, NIE ZOSTAŁA ZAPISANA")))
      << t.toStdString();
  EXPECT_FALSE(t.contains(QStringLiteral("stolika 7"))) << t.toStdString();
  // The receipt is left uncertain for the history, which prints only such receipts.
  EXPECT_EQ(jeden("select FISKALIZACJA || coalesce(FISKALIZOWAL, '-') from DET_NAG where ID = 501").toString(), "?-");
  // Only 503's row is left; list(ID_NAG) of one id reads as that number.
  EXPECT_EQ(ile("select list(ID_NAG) from PXD_NIEPEWNE_ZAPISY"), 503);

  // The commit frees 503, so the next login reports it; a third call finds nothing left and
  // returns false.
  w_toku.zatwierdz();
  testenv::ZapisBezOkien pozniej;
  ASSERT_TRUE(rozstrzygnij_niepewny_zapis(pozniej));
  EXPECT_TRUE(pozniej.komunikaty.value(0).contains(QStringLiteral("3,00 zł ze stolika 7"))) << pozniej.komunikaty.value(0).toStdString();
  EXPECT_FALSE(rozstrzygnij_niepewny_zapis(pozniej));
}

TEST_F(Zapis, ServerTimeIsReadOnceAMinuteAndRunsOnBetween) {
  const QDateTime stacja = platform::clock::now();
  // Every send throws, so the server is never reached and the workstation's clock comes back
  // unchanged.
  platform::db::setBeforeSendHook([](bool) { throw DbError(QStringLiteral("connection lost")); });
  EXPECT_EQ(czas_serwera(), stacja);
  platform::db::setBeforeSendHook({});

  const QDateTime pierwszy = czas_serwera();
  // The first real reading follows the actual time, not the fixed test clock.
  EXPECT_LT(std::abs(pierwszy.secsTo(QDateTime::currentDateTime())), 120);
  // 30 s on the program clock stays inside the minute: no new reading, and the time runs on
  // exactly 30 000 ms.
  platform::clock::advance(std::chrono::seconds(30));
  EXPECT_EQ(pierwszy.msecsTo(czas_serwera()), 30000);

  // Past the minute the server is read again: its own time has hardly moved.
  platform::clock::advance(std::chrono::seconds(31));
  // Now 61 s after the reading, so the server is read again; its time moved only by the real time
  // elapsed, so the gap lies between 0 and 30 000 ms.
  const QDateTime drugi = czas_serwera();
  EXPECT_GE(pierwszy.msecsTo(drugi), 0);
  EXPECT_LT(pierwszy.msecsTo(drugi), 30000);

  // Unreachable again: the last reading runs on.
  platform::clock::advance(std::chrono::seconds(61));
  // Past the minute again but unreachable: the last reading runs on by the full 61 000 ms.
  platform::db::setBeforeSendHook([](bool) { throw DbError(QStringLiteral("connection lost")); });
  EXPECT_EQ(drugi.msecsTo(czas_serwera()), 61000);
  platform::db::setBeforeSendHook({});
}

TEST_F(Zapis, NumbersRunOnWithinAMonthAndRestartInTheNext) {
  // First sale NR 1, second NR 2 in the same month; after moving the clock into the next month,
  // the receipt restarts at 1 while the cash document goes on to 3.
  ASSERT_TRUE(zapisz_sprzedaz(dane("46.25"), ot).zapisana());
  sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, VAT_SPRZ_OPIS, TYP, ID_MAG) "
      "values (9003, 'BAR1', 5, 'Herbata', 5, 1, '8', 'U', 1)");
  const auto drugi = zapisz_sprzedaz(dane("5"), ot);
  ASSERT_TRUE(drugi.zapisana());
  EXPECT_EQ(jeden(QStringLiteral("select NR from DET_NAG where ID = %1").arg(drugi.id_naglowka)).toInt(), 2);
  platform::clock::setNow(QDateTime(QDate(2026, 4, 1), QTime(8, 0)));
  sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, VAT_SPRZ_OPIS, TYP, ID_MAG) "
      "values (9004, 'BAR1', 5, 'Herbata', 5, 1, '8', 'U', 1)");
  const auto trzeci = zapisz_sprzedaz(dane("5"), ot);
  ASSERT_TRUE(trzeci.zapisana());
  EXPECT_EQ(jeden(QStringLiteral("select NR || '/' || MIESIAC from DET_NAG where ID = %1").arg(trzeci.id_naglowka)).toString(),
            "1/4");
  // Cash documents run per year.
  EXPECT_EQ(jeden(QStringLiteral("select NR from KASA where ID_TRANZAKCJI = %1").arg(trzeci.id_naglowka)).toInt(), 3);
}

TEST_F(Zapis, TwoWorkstationsNumberOneSeries) {
  // The other workstation holds the series' lock for a while and has saved receipt 7.
  sql("insert into DET_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, KOMPUTER) values (500, 1, 7, 2026, 3, 'PA', 'INNY')");
  // The other workstation's receipt 7 in the same series and month makes this one 8: numbering
  // follows the series, not the workstation.
  const auto w = zapisz_sprzedaz(dane("46.25"), ot);
  ASSERT_TRUE(w.zapisana());
  EXPECT_EQ(jeden(QStringLiteral("select NR from DET_NAG where ID = %1").arg(w.id_naglowka)).toInt(), 8);

  TUnikat inny(inna.get());
  // The second connection takes the series' lock; scale 0.001 makes the save's wait for it pass at
  // once and is set back right after. The save stops with the numbering message, leaving only
  // headers 500 and the first sale, and row 9003 on the table.
  ASSERT_TRUE(inny.Dodaj(QStringLiteral("PR_NR_PA"), 0, 9, 0));
  sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, VAT_SPRZ_OPIS, TYP, ID_MAG) "
      "values (9003, 'BAR1', 5, 'Herbata', 5, 1, '8', 'U', 1)");
  platform::clock::setTimeScale(0.001);
  const auto zablokowana = zapisz_sprzedaz(dane("5"), ot);
  platform::clock::setTimeScale(1);
  EXPECT_TRUE(zablokowana.zatrzymana);
  ASSERT_EQ(ot.komunikaty.size(), 1);
  EXPECT_TRUE(ot.komunikaty[0].startsWith("Numerowanie paragonu")) << ot.komunikaty[0].toStdString();
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 2);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID = 9003"), 1);
}

TEST_F(Zapis, PrintedReceiptWhoseMarkFailsIsReported) {
  sql("create exception AWARIA 'awaria'");
  // The trigger lets the insert through and fails only the update that marks the receipt 'T', so
  // the sale commits and the mark alone fails.
  sql("create trigger T1 for DET_NAG before update as begin if (new.FISKALIZACJA = 'T') then exception AWARIA; end");
  const auto w = zapisz_sprzedaz(dane("46.25"), ot);
  EXPECT_TRUE(w.zapisana());
  // Printed, but not on record as such: it stays uncertain for the operator to settle.
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA || NR from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "?1");
  EXPECT_EQ(ot.komunikaty, QStringList{"Paragon został wydrukowany, ale nie udało się go oznaczyć jako fiskalny."});
}

// The sale is on record as uncertain before anything goes to the printer, and the row is
// held while it prints: a crash or a lost connection meanwhile leaves "?", and no other
// workstation settles it at the same time. The printer's answer settles it afterwards.
TEST_F(Zapis, ReceiptIsUncertainOnRecordWhileItPrints) {
  // Printing succeeds in the first round ("T") and fails in the second ("N"). The first round
  // empties the table, so the second adds a 20.00 massage and reloads the bill, paid with
  // dane("20").
  for (const auto& [druk, po] : {std::pair{true, "T"}, std::pair{false, "N"}}) {
    if (!druk) {
      sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG) "
          "values (9005, 'BAR1', 5, 'Masaż', 20, 1, 0, 'ZW', 'U', 1)");
      rachunek.odswiez();
    }
    ot.druk = druk;
    QString w_trakcie;
    bool zajety = false;
    // Runs inside the print: reads the newest header, which must be '?', then tries a no-wait
    // update of it on the second connection; the lock conflict shows the save holds the row while
    // printing. The attempt is rolled back.
    ot.przy_druku = [&] {
      w_trakcie = jeden("select FISKALIZACJA from DET_NAG order by ID desc rows 1").toString();
      Transaction t(*inna, TransactionOptions().write().readCommitted().recVersion().nowait());
      t.start();
      try {
        t.executeImmediate(QStringLiteral("update DET_NAG set FISKALIZACJA = 'T' where FISKALIZACJA = '?'"));
      } catch (const platform::db::DbError& e) {
        zajety = e.isLockConflict();
      }
      t.rollback();
    };
    const auto w = zapisz_sprzedaz(dane(druk ? "46.25" : "20"), ot);
    ASSERT_TRUE(w.zapisana()) << w.wynik;
    EXPECT_EQ(w_trakcie, "?");
    EXPECT_TRUE(zajety);
    EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), po);
  }
}

// The program is killed while the printer works: started again, its sale is uncertain, never
// "without a receipt". A copy of this test program makes the sale and dies at the print.
TEST_F(Zapis, ProgramKilledWhilePrintingRestartsToAnUncertainReceipt) {
  // One process at a time opens the embedded database.
  rachunek.zamknij();
  // Every connection of this process to the file is closed here so the copy can open it.
  inna.reset();
  DM1 = nullptr;
  dm.reset();
  QProcess kopia;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("OSTRELIA_BAZA_ZABITEGO"), testenv::databasePath());
  kopia.setProcessEnvironment(env);
  kopia.setProcessChannelMode(QProcess::MergedChannels);
  // The copy runs only the disabled test, via the filter and also_run_disabled; the database path
  // goes through the environment. It has 60 s to end.
  kopia.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=ZapisPrzerwany.DISABLED_ZabityPrzyDruku"),
               QStringLiteral("--gtest_also_run_disabled_tests")});
  ASSERT_TRUE(kopia.waitForFinished(60000));
  const QString wyjscie = QString::fromUtf8(kopia.readAll());
  // A crash exit together with the "drukuje" marker shows the kill came at the print and not
  // earlier.
  EXPECT_EQ(kopia.exitStatus(), QProcess::CrashExit) << wyjscie.toStdString();
  EXPECT_TRUE(wyjscie.contains(QStringLiteral("drukuje"))) << wyjscie.toStdString();
  // Reopened, the database shows receipt 1 left as '?' and the table's basket gone, since the
  // commit came before printing.
  restart();
  inna = testenv::openDatabase();
  EXPECT_EQ(zobacz("select FISKALIZACJA, NR from DET_NAG"), "?;1");
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID_SPRZEDAZY = 'BAR1' and STOLIK = 5"), 0);
}

// The copy started by the test above: one sale, killed as its receipt goes to the printer.
TEST(ZapisPrzerwany, DISABLED_ZabityPrzyDruku) {
  // Without the variable the test skips, so a run that enables disabled tests does nothing here.
  const QString baza = qEnvironmentVariable("OSTRELIA_BAZA_ZABITEGO");
  if (baza.isEmpty()) GTEST_SKIP() << "started only by ProgramKilledWhilePrintingRestartsToAnUncertainReceipt";
  // The globals the fixture would set: bar, station id, company 1 and series PA.
  bar = QStringLiteral("BAR1");
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
  id_firmy = 1;
  zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
  TDM1 dm;
  DM1 = &dm;
  dm.polacz(baza, QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
  TRachunek_dane rachunek;
  rachunek.otworz(5);
  // The marker is printed and flushed before SIGKILL so the parent reads it; SIGKILL cannot be
  // caught, so no cleanup runs.
  class Zabojca : public testenv::ZapisBezOkien {
   public:
    bool drukuj_paragon(int, const QString&, int) override {
      std::fputs("drukuje\n", stdout);
      std::fflush(stdout);
      ::kill(::getpid(), SIGKILL);
      return true;
    }
  } ot;
  TZapis_sprzedazy d;
  d.ibtran = rachunek.ibtran();
  d.stolik = 5;
  d.oper = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
  d.gotowka = zl("46.25");
  zapisz_sprzedaz(d, ot);
  // Reached only if the save returned without coming to the print.
  ADD_FAILURE() << "the copy was not killed at the print";
}

TEST_F(Zapis, FailedPrintLeavesTheReceiptUnmarkedAndSaysSo) {
  // A failed print leaves a saved sale flagged bez_paragonu, stored as 'N', with one message.
  ot.druk = false;
  const auto w = zapisz_sprzedaz(dane("46.25"), ot);
  EXPECT_TRUE(w.zapisana());
  EXPECT_TRUE(w.bez_paragonu);
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "N");
  EXPECT_EQ(ot.komunikaty, QStringList{"Sprzedaż została zapisana bez paragonu fiskalnego."});
}

TEST_F(Zapis, NoPrintWhenThisComputerDoesNotFiscalise) {
  // With fiscalising switched off under this key, the save calls neither the receipt nor the cash
  // drawer.
  zapisz_rej_bool(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("FiskalizujParagonyNaTymKomputerze_1"), false);
  const auto w = zapisz_sprzedaz(dane("46.25"), ot);
  EXPECT_TRUE(w.zapisana());
  EXPECT_FALSE(ot.wywolania.join('|').contains("paragon"));
  EXPECT_FALSE(ot.wywolania.join('|').contains("kasetka"));
}

TEST_F(Zapis, StoppedSeriesWritesNothing) {
  // Both an empty series and PF stop the save before any write, each with its own message, in this
  // order.
  for (const char* seria : {"", "PF"}) {
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString::fromLatin1(seria));
    const auto w = zapisz_sprzedaz(dane("46.25"), ot);
    EXPECT_TRUE(w.zatrzymana);
    EXPECT_FALSE(w.zapisana());
  }
  EXPECT_EQ(ot.komunikaty, (QStringList{"Błąd wyboru rejestru sprzedaży stanowiska !", "Błąd wyboru rejestru sprzedaży [PF]"}));
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
}

TEST_F(Zapis, PaymentsThatDoNotMatchTheLinesAreRefused) {
  // 40.00 paid against 46.25 of lines: code 10, no header, both basket lines kept.
  const auto w = zapisz_sprzedaz(dane("40"), ot);
  EXPECT_EQ(w.wynik, 10);
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
}

TEST_F(Zapis, CashButtonChecksThenSavesAndShowsChange) {
  // The button logs in first and shows the change window last; the sale is recorded under the
  // operator from ot.login, not the one in dane, and the bill is left with no lines.
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana());
  EXPECT_EQ(ot.wywolania.first(), "login 568");
  EXPECT_EQ(ot.wywolania.last(), "reszta 46.25");
  // The sale is recorded under the operator who logged in for it.
  EXPECT_EQ(jeden(QStringLiteral("select ZATWIERDZIL from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "Nowak Piotr");
  EXPECT_FALSE(rachunek.ma_pozycje());
}

TEST_F(Zapis, ChangeWindowThatFailsLeavesTheSaleAndSaysSo) {
  // The change window throws after the commit: the sale stays saved and one message gives the
  // amount to take.
  class BezOknaReszty : public Otoczenie {
   public:
    void reszta_gotowki(const QString&, Currency) override { throw std::runtime_error("okno"); }
  } bez;
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), bez);
  ASSERT_TRUE(w.zapisana());
  EXPECT_EQ(bez.komunikaty,
            QStringList{"Sprzedaż została zapisana, ale nie udało się pokazać okna reszty.\n\rGotówka do zapłaty: 46,25 zł"});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 1);
}

// nazwa names the case; suma is the text typed; login and prawo say whether login and the right to
// take payment succeed; komunikat is the expected messages joined with '|'.
struct Odmowa {
  const char* nazwa;
  const char* suma;
  bool login;
  bool prawo;
  const char* komunikat;
};
// Gives gtest the case's name for its output.
void PrintTo(const Odmowa& o, std::ostream* os) { *os << o.nazwa; }
class ZapisOdmowy : public Zapis, public ::testing::WithParamInterface<Odmowa> {};

TEST_P(ZapisOdmowy, CashButtonStopsBeforeSaving) {
  // An unreadable or zero sum stops with a message; a failed login or a missing right stops
  // without one. None reaches the change window or writes a header.
  if (!GetParam().login) ot.login = R_oper();
  ot.prawo = GetParam().prawo;
  const auto w = zaplac_gotowka(rachunek, 5, QString::fromUtf8(GetParam().suma), QString(), ot);
  EXPECT_TRUE(w.zatrzymana);
  EXPECT_EQ(ot.komunikaty.join('|'), QString::fromUtf8(GetParam().komunikat));
  EXPECT_FALSE(ot.wywolania.join('|').contains("reszta"));
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
}

INSTANTIATE_TEST_SUITE_P(Kroki, ZapisOdmowy,
                         ::testing::Values(Odmowa{"Suma", "abc", true, true, "Błąd sumy paragonu!"},
                                           Odmowa{"SumaZero", "0,00", true, true, "Błąd sumy paragonu!"},
                                           Odmowa{"Login", "46,25", false, true, ""},
                                           Odmowa{"Prawo", "46,25", true, false, ""}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

TEST_F(Zapis, ZeroLineIsRefused) {
  // A zero price on the massage makes a zero line; the 26.25 bill is refused with one message.
  // odswiez reloads the changed price into the bill.
  sql("update PXD_KOSZYK set CENA = 0 where ID = 9002");
  rachunek.odswiez();
  EXPECT_TRUE(zaplac_gotowka(rachunek, 5, QStringLiteral("26,25"), QString(), ot).zatrzymana);
  EXPECT_EQ(ot.komunikaty, QStringList{"Uwaga pozycje zerowe POPRAW!"});
}

// A quantity given with more decimals than the basket holds is kept at two: the grid, the
// save's check and the receipt's header and payments agree.
TEST_F(Zapis, TwoDecimalQuantitiesAddUpTheSameOnTheGridAndTheReceipt) {
  // Each 0.125 reads back as 0.13, so two lines of 1 × 0.13 give 0.26 on the grid, on the header
  // and as the one cash payment.
  sql("delete from PXD_KOSZYK");
  for (const char* id : {"9011", "9012"})
    sql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG) "
                       "values (%1, 'BAR1', 5, 'Kawa', 1, 0.125, 0, '23', 'U', 1)")
            .arg(QString::fromLatin1(id))
            .toUtf8()
            .constData());
  EXPECT_EQ(jeden("select list(ILOSC) from PXD_KOSZYK").toString(), "0.13,0.13");
  rachunek.odswiez();
  EXPECT_EQ(rachunek.suma_tekst(false), "0,26");
  const auto w = zaplac_gotowka(rachunek, 5, rachunek.suma_tekst(false), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select NETTO + VAT from DET_NAG where ID = %1").arg(w.id_naglowka)).toCurrency(), zl("0.26"));
  EXPECT_EQ(platnosci(w.id_naglowka), "G0.26");
}

TEST_F(Zapis, NoChangeWindowWhenSwitchedOff) {
  // The switch is on only around the call, so later cases get the change window.
  nie_pokazuj_okna_reszty = true;
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  nie_pokazuj_okna_reszty = false;
  EXPECT_TRUE(w.zapisana());
  EXPECT_FALSE(ot.wywolania.join('|').contains("reszta"));
}

TEST_F(Zapis, CardSaleWithTerminalMovingPartToCash) {
  // With a terminal address set the card dialog is called; it returns 40.00 by card and 6.25 in
  // cash, giving G6.25 and K40.00, a cash document of 6.25 and a change window for 6.25.
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  ot.karta_z_okna = zl("40");
  ot.gotowka_z_okna = zl("6.25");
  const auto w = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(ot.wywolania.first(), "login 565");
  EXPECT_TRUE(ot.wywolania.contains(QStringLiteral("karta %1 46.25").arg(w.id_naglowka)));
  EXPECT_EQ(ot.wywolania.last(), "reszta 6.25");
  EXPECT_EQ(platnosci(w.id_naglowka), "G6.25,K40.00");
  EXPECT_EQ(jeden(QStringLiteral("select KWOTA from KASA where ID_TRANZAKCJI = %1").arg(w.id_naglowka)).toCurrency(), zl("6.25"));
}

TEST_F(Zapis, CardWithoutTerminalWritesCardOnly) {
  // With this address no card dialog is called: the card payment is written alone and no cash
  // document.
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("0.0.0.0"));
  const auto w = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana());
  EXPECT_FALSE(ot.wywolania.join('|').contains("karta "));
  EXPECT_EQ(ile("select count(*) from KASA"), 0);
  EXPECT_EQ(jeden(QStringLiteral("select list(RODZAJ) from DET_NAG_PL where ID_NAG = %1").arg(w.id_naglowka)).toString(), "K");
}

TEST_F(Zapis, CardTakenThenFailedSaveIsSeenOnRetry) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  sql("create exception AWARIA 'awaria'");
  // The failure is switched off by data: a dropped trigger lives on in statements kept prepared.
  sql("insert into POMOCNICZA (POLE) values ('AWARIA')");
  sql("create trigger T1 for DET_POZ before insert as begin if (exists(select 1 from POMOCNICZA where POLE = 'AWARIA')) "
      "then exception AWARIA; end");
  Variant widziane;
  // On the first attempt nothing is paid yet, so 20.00 is confirmed; on the retry the 20.00 is
  // already seen and nothing more is added. widziane keeps what the last attempt saw.
  ot.przy_karcie = [&](int id) {
    widziane = zaplacono_karta(id);
    if (widziane.toCurrency() == Currency())
      sql(QStringLiteral("insert into KARTA_POTW_ZAPL (ID, OPERATOR, RODZAJ, ID_POW, KWOTA, STATUS) values (1, 3, 'P', %1, "
                         "20, 'T')")
              .arg(id)
              .toUtf8()
              .constData());
  };
  ot.karta_z_okna = zl("20");
  ot.gotowka_z_okna = zl("26.25");
  const auto pierwsza = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  // Code 2, a message naming the 20.00 taken, and the header stays reserved for table 5.
  EXPECT_EQ(pierwsza.wynik, 2);
  EXPECT_TRUE(ot.komunikaty.contains("Terminal pobrał z karty 20,00 zł. Sprzedaż nie została zapisana."));
  EXPECT_EQ(zarezerwowany_naglowek(5), pierwsza.id_naglowka);

  sql("delete from POMOCNICZA where POLE = 'AWARIA'");
  // With the trigger's row gone, the retry saves under the reserved header and clears the
  // reservation (−1).
  const auto druga = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(druga.zapisana()) << druga.wynik;
  EXPECT_EQ(druga.id_naglowka, pierwsza.id_naglowka);
  EXPECT_EQ(widziane.toCurrency(), zl("20"));
  EXPECT_EQ(zarezerwowany_naglowek(5), -1);
}

struct PoKarcie {
  const char* nazwa;
  bool restart;    // the program is started again before the bill is paid
  char przycisk;   // 'G' cash, 'K' card, 'R' pass
  const char* platnosci;
  bool okno_karty;  // the card dialog opens again
  const char* reszta;
};
void PrintTo(const PoKarcie& p, std::ostream* os) { *os << p.nazwa; }
class ZapisPoKarcie : public Zapis, public ::testing::WithParamInterface<PoKarcie> {};

// The terminal took 20,00 and the card dialog was left with Wróć: the bill is not saved,
// the operator hears what was taken, and the next payment counts it, whatever the button.
TEST_P(ZapisPoKarcie, MoneyTheTerminalTookCountsOnTheNextPayment) {
  // The terminal confirms 20.00 and the dialog is left: nothing written, both lines kept, the
  // header reserved.
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  ot.przy_karcie = [&](int id) { potwierdz_karte(id, "20"); };
  ot.wynik_karty = 2;
  const auto anulowana = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  EXPECT_FALSE(anulowana.zapisana());
  EXPECT_EQ(ot.komunikaty, QStringList{"Terminal pobrał z karty 20,00 zł. Sprzedaż nie została zapisana."});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
  EXPECT_EQ(zarezerwowany_naglowek(5), anulowana.id_naglowka);

  if (GetParam().restart) restart();
  ot.komunikaty.clear();
  ot.wywolania.clear();
  ot.przy_karcie = nullptr;
  ot.wynik_karty = 1;
  // The pass discounts nothing here: the bill stays 46,25.
  sql("update MAGAZYN set RABAT_KARNET = null where ID = 1");
  sql("update USLUGI set RABAT_KARNET = null where ID = 1");
  ot.saldo = zl("100");
  // Picks the button by letter; the three share one signature.
  const auto przycisk = GetParam().przycisk == 'K'   ? &zaplac_karta
                        : GetParam().przycisk == 'R' ? &zaplac_karnet
                                                     : &zaplac_gotowka;
  const auto w = przycisk(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  // Whatever button pays, the reserved header is reused.
  EXPECT_EQ(w.id_naglowka, anulowana.id_naglowka);
  EXPECT_EQ(platnosci(w.id_naglowka), QString::fromLatin1(GetParam().platnosci));
  EXPECT_EQ(ot.wywolania.contains(QStringLiteral("karta %1 46.25").arg(w.id_naglowka)), GetParam().okno_karty)
      << ot.wywolania.join('|').toStdString();
  EXPECT_EQ(ot.wywolania.filter("reszta").join('|'), QString::fromLatin1(GetParam().reszta));
  // Cash and pass buttons say the 20.00 counts as card money; the card button opens its dialog
  // again for the whole 46.25.
  if (GetParam().przycisk != 'K') {
    EXPECT_EQ(ot.komunikaty,
              QStringList{"Terminal pobrał już z karty 20,00 zł za ten rachunek. Ta kwota liczy się jako płatność kartą."});
  }
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 0);
  EXPECT_EQ(zarezerwowany_naglowek(5), -1);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK_KARTA"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Przyciski, ZapisPoKarcie,
    ::testing::Values(PoKarcie{"Gotowka", false, 'G', "G26.25,K20.00", false, "reszta 26.25"},
                      PoKarcie{"GotowkaPoRestarcie", true, 'G', "G26.25,K20.00", false, "reszta 26.25"},
                      PoKarcie{"KartaPonownie", false, 'K', "K46.25", true, ""},
                      PoKarcie{"KartaPoRestarcie", true, 'K', "K46.25", true, ""},
                      PoKarcie{"Karnet", false, 'R', "K20.00,R26.25", false, ""}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// The program's own card dialog, driven by its buttons: the terminal takes 20,00 and the
// operator leaves with Wróć; the cash button then takes only the rest.
TEST_F(Zapis, RealCardDialogLeftWithMoneyTakenIsToldAndTheRestPaidInCash) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychProtokol"), QStringLiteral("PAYTEL"));
  // The simulated terminal approves and stores a confirmation for the amount k typed in the
  // dialog.
  sim::ScopedTerminalFlow przebieg(devices::TProtokol::PAYTEL, [](devices::Tterm_plat& t, double& k) {
    t.zapisz_potwierdzenie(true, nullptr, k);
    return true;
  });
  // Only the card dialog is the program's own; every other call stays scripted.
  class ZOknem : public Otoczenie {
   public:
    int platnosc_karta(const R_oper& oper, int id, Currency& karta, Currency& gotowka) override {
      return zapis_otoczenie_domyslne().platnosc_karta(oper, id, karta, gotowka);
    }
  } okno;
  platform::ui::ModalDriver driver;
  // 20,00 typed, potwierdz charges it, wroc leaves the dialog with it taken.
  driver.expect("Tplat_karta").setText("kwota", "20,00").click("potwierdz").click("wroc");
  const auto anulowana = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), okno);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_FALSE(anulowana.zapisana());
  EXPECT_EQ(okno.komunikaty, QStringList{"Terminal pobrał z karty 20,00 zł. Sprzedaż nie została zapisana."});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);

  okno.komunikaty.clear();
  // The cash button takes only 26.25; the one confirmation stays as the terminal wrote it.
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), okno);
  ASSERT_TRUE(w.zapisana()) << w.wynik << okno.komunikaty.join('|').toStdString();
  EXPECT_EQ(platnosci(w.id_naglowka), "G26.25,K20.00");
  EXPECT_EQ(jeden(QStringLiteral("select KWOTA from KASA where ID_TRANZAKCJI = %1").arg(w.id_naglowka)).toCurrency(), zl("26.25"));
  EXPECT_EQ(ile("select count(*) from KARTA_POTW_ZAPL where STATUS = 'T'"), 1);
}

TEST_F(Zapis, RoomChargeIsRefusedOnceTheTerminalTookMoneyForTheBill) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  ot.przy_karcie = [&](int id) { potwierdz_karte(id, "20"); };
  ot.wynik_karty = 2;
  ASSERT_FALSE(zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot).zapisana());
  ot.komunikaty.clear();
  ot.wywolania.clear();
  // Patient 1 is unblocked with a limit of 1000, so only the card money can refuse; nothing is
  // logged, so the refusal comes before identification and login.
  sql("update KURACJUSZE set BLOKUJ_KOSZYK = 'N', LIMIT_KOSZYKA = 1000 where ID = 1");
  EXPECT_FALSE(zaplac_pokoj(rachunek, 5, ot));
  EXPECT_EQ(ot.komunikaty, QStringList{"Terminal pobrał już z karty 20,00 zł za ten rachunek. Rachunek należy zapłacić "
                                       "przyciskiem gotówki, karty lub karnetu."});
  EXPECT_TRUE(ot.wywolania.isEmpty()) << ot.wywolania.join('|').toStdString();
}

// The coffee (sub-bill 1) holds the terminal's 20,00, the massage is sub-bill 2; nothing is
// ticked. The room charge takes the current line's sub-bill and checks exactly that one.
struct PokojPodrachunku {
  const char* nazwa;
  int biezaca;            // the row the operator stands on
  const char* komunikat;  // the refusal; "" when the charge goes on
  int obciazona;          // the line charged to the room; 0 for none
};
void PrintTo(const PokojPodrachunku& p, std::ostream* os) { *os << p.nazwa; }
class ZapisPokojPodrachunku : public Zapis, public ::testing::WithParamInterface<PokojPodrachunku> {};

TEST_P(ZapisPokojPodrachunku, RoomChargeChecksTheSubBillItTakes) {
  const PokojPodrachunku& p = GetParam();
  // Coffee is sub-bill 1 and massage sub-bill 2; after the card step the coffee is unticked, so
  // the current row alone picks the sub-bill.
  sql("update PXD_KOSZYK set PODRACHUNEK = iif(ID = 9001, '1', '2')");
  rachunek.odswiez();
  TWynik_zapisu karta;
  ASSERT_NO_FATAL_FAILURE(karta_za_kawe_czesciowo(karta));
  rachunek.zaznacz(0, false);
  rachunek.przelicz_zaznaczenia();
  rachunek.ustaw_biezaca(p.biezaca);
  ot.komunikaty.clear();
  ot.wywolania.clear();
  sql("update KURACJUSZE set BLOKUJ_KOSZYK = 'N', LIMIT_KOSZYKA = 1000 where ID = 1");
  // True only when a line is charged; then one move names 9002 and never 9001. The card header
  // stays reserved either way.
  EXPECT_EQ(zaplac_pokoj(rachunek, 5, ot), p.obciazona != 0);
  EXPECT_EQ(ot.komunikaty.join('|'), QString::fromUtf8(p.komunikat));
  QStringList pokoj;
  for (const QString& w : ot.wywolania)
    if (w.startsWith("pokoj ")) pokoj << w;
  if (p.obciazona == 0) {
    EXPECT_TRUE(pokoj.isEmpty()) << pokoj.join('|').toStdString();
  } else {
    ASSERT_EQ(pokoj.size(), 1);
    EXPECT_TRUE(pokoj[0].contains(QString::number(p.obciazona)) && !pokoj[0].contains("9001")) << pokoj[0].toStdString();
  }
  EXPECT_EQ(zarezerwowany_naglowek(5), karta.id_naglowka);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, ZapisPokojPodrachunku,
    ::testing::Values(PokojPodrachunku{"OnTheCardMoneysSubBill", 0,
                                       "Terminal pobrał już z karty 20,00 zł za ten rachunek. Rachunek należy zapłacić "
                                       "przyciskiem gotówki, karty lub karnetu.",
                                       0},
                      PokojPodrachunku{"OnAnotherSubBill", 1, "", 9002}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// Attempts that cannot be read may hide a charge: a cash payment for the reserved receipt
// asks first, as for an attempt on record.
TEST_F(Zapis, CashAsksFirstWhenTheCardAttemptsCannotBeRead) {
  // A reservation for header 7001 over every line of the table; dropping KARTA_PROBY makes its
  // attempts unreadable, and the scripted no stops the save.
  sql("insert into PXD_KOSZYK_KARTA (ID_SPRZEDAZY, STOLIK, ID_NAG) values ('BAR1', 5, 7001)");
  sql("insert into PXD_KOSZYK_KARTA_POZ (ID_NAG, ID_PXD_KOSZYK) select 7001, ID from PXD_KOSZYK where STOLIK = 5");
  sql("drop table KARTA_PROBY");
  ot.odpowiedzi = {false};
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  EXPECT_FALSE(w.zapisana());
  EXPECT_EQ(ot.pytania, QStringList{"Nie udało się odczytać wcześniejszych prób płatności kartą za ten rachunek: któraś z "
                                    "nich mogła obciążyć kartę. Sprawdź wydruk terminala.\r\nCzy karta nie została "
                                    "obciążona i zapisać sprzedaż bez płatności kartą?"});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
}

// The terminal took more than the bill now holds: nothing can be saved with it, and the way
// out is to give it back on the terminal and release it, which the journal keeps.
TEST_F(Zapis, TerminalTakingMoreThanTheBillNowHoldsIsReleasedOnlyOnceRefunded) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  // The terminal confirms 46.25; then the coffee drops to one: 10.00 less 12.5 % is 8.75, plus
  // 20.00 is 28.75, below what was taken.
  ot.przy_karcie = [&](int id) { potwierdz_karte(id, "46.25"); };
  ot.wynik_karty = 2;
  const auto karta = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_FALSE(karta.zapisana());
  sql("update PXD_KOSZYK set ILOSC = 1 where ID = 9001");
  rachunek.odswiez();
  ot.komunikaty.clear();
  const QString powod = "Terminal pobrał z karty 46,25 zł, więcej niż wynosi rachunek (28,75 zł).";
  const QString pytanie = powod + "\r\nJeżeli kwota 46,25 zł została zwrócona klientowi na terminalu (albo karta nie "
                                  "została obciążona), można ją zwolnić z tego rachunku. Czy zwrot 46,25 zł został wykonany?";
  // No keeps the money and saves nothing; yes releases it, writes a journal row, saves under a new
  // header and clears the reservation.
  ot.odpowiedzi = {false};
  const auto odmowa = zaplac_gotowka(rachunek, 5, QStringLiteral("28,75"), QString(), ot);
  EXPECT_FALSE(odmowa.zapisana());
  EXPECT_EQ(ot.pytania, QStringList{pytanie});
  EXPECT_EQ(ot.komunikaty, QStringList{powod + " Sprzedaż nie została zapisana."});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(zarezerwowany_naglowek(5), karta.id_naglowka);

  ot.pytania.clear();
  ot.komunikaty.clear();
  ot.odpowiedzi = {true};
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("28,75"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(ot.pytania, QStringList{pytanie});
  EXPECT_NE(w.id_naglowka, karta.id_naglowka);
  EXPECT_EQ(platnosci(w.id_naglowka), "G28.75");
  EXPECT_EQ(jeden(QStringLiteral("select OPERATOR || '|' || CO_ZROBIONO || '|' || GDZIE from HISTORIA where GDZIE = "
                                 "'Płatność kartą'"))
                .toString(),
            QStringLiteral("Nowak Piotr|Zwolniono 46,25 zł z karty po zwrocie na terminalu (stolik 5, nagłówek %1)|Płatność "
                           "kartą")
                .arg(karta.id_naglowka));
  EXPECT_EQ(zarezerwowany_naglowek(5), -1);
  // The terminal's own record stays as the terminal gave it.
  EXPECT_EQ(zaplacono_karta(karta.id_naglowka), zl("46.25"));
}

// Card money taken for some lines of a table never pays for other lines: not for another
// guest's sub-bill, and not for the next guests' bill once its lines left the table.
TEST_F(Zapis, CardMoneyStaysWithTheLinesItWasTakenFor) {
  TWynik_zapisu karta;
  ASSERT_NO_FATAL_FAILURE(karta_za_kawe_czesciowo(karta));
  // Any later card dialog succeeds.
  ot.wynik_karty = 1;

  // The second guest's massage as a bill of its own.
  rachunek.zaznacz(0, false);
  rachunek.zaznacz(1, true);
  rachunek.przelicz_zaznaczenia();
  ot.komunikaty.clear();
  const auto inny = zaplac_gotowka(rachunek, 5, QStringLiteral("20,00"), QString(), ot);
  EXPECT_FALSE(inny.zapisana());
  EXPECT_EQ(ot.komunikaty, QStringList{"Terminal pobrał już z karty 20,00 zł za inne pozycje tego stolika. Zapłać najpierw "
                                       "tamte pozycje albo zaznacz je razem z tym rachunkiem. Sprzedaż nie została zapisana."});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);

  // The lines leave the table another way (another program deletes them); the next guests
  // order 100,00.
  sql("delete from PXD_KOSZYK where ID in (9001, 9002)");
  sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG) "
      "values (9003, 'BAR1', 5, 'Kolacja', 100, 1, 0, '8', 'U', 1)");
  rachunek.odswiez();
  rachunek.wyczysc_zaznaczenia();
  rachunek.przelicz_zaznaczenia();
  ot.komunikaty.clear();
  const QString powod = "Terminal pobrał już z karty 20,00 zł za pozycje, których nie ma już na tym stoliku: ta kwota nie "
                        "może zostać zaliczona na ten rachunek.";
  const auto nastepni = zaplac_gotowka(rachunek, 5, QStringLiteral("100,00"), QString(), ot);
  EXPECT_FALSE(nastepni.zapisana());
  ASSERT_EQ(ot.pytania.size(), 1);
  EXPECT_TRUE(ot.pytania[0].startsWith(powod)) << ot.pytania[0].toStdString();
  EXPECT_EQ(ot.komunikaty, QStringList{powod + " Sprzedaż nie została zapisana."});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);

  // Given back on the terminal and released: the bill is its own 100,00 in cash.
  ot.odpowiedzi = {true};
  ot.wywolania.clear();
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("100,00"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(platnosci(w.id_naglowka), "G100.00");
  EXPECT_EQ(ot.wywolania.filter("reszta").join('|'), "reszta 100.00");
  EXPECT_EQ(ile("select count(*) from HISTORIA where GDZIE = 'Płatność kartą'"), 1);
}

// A line paid by card and then split: every part belongs to the card money, so one part
// alone is not a bill of its own.
TEST_F(Zapis, PartsOfASplitLineStayWithTheCardMoney) {
  TWynik_zapisu karta;
  ASSERT_NO_FATAL_FAILURE(karta_za_kawe_czesciowo(karta));
  rachunek.wyczysc_zaznaczenia();
  rachunek.przelicz_zaznaczenia();
  int wiersz = 0;
  while (rachunek.id(wiersz) != 9001) ++wiersz;
  ASSERT_TRUE(TEdycja_pozycji(rachunek).rozdziel_pozycje(wiersz, true, 1).ok);
  rachunek.odswiez();
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK_KARTA_POZ P join PXD_KOSZYK K on K.ID = P.ID_PXD_KOSZYK"), 2);
  // Only 9001's part is ticked, two coffees at 8.75 = 17.50; it is refused with the other-lines
  // message, compared on its first 60 characters.
  for (int w = 0; w < rachunek.liczba_pozycji(); ++w) rachunek.zaznacz(w, rachunek.id(w) == 9001);
  rachunek.przelicz_zaznaczenia();
  ot.komunikaty.clear();
  EXPECT_FALSE(zaplac_gotowka(rachunek, 5, QStringLiteral("17,50"), QString(), ot).zapisana());
  EXPECT_EQ(ot.komunikaty.value(0).left(60), QString("Terminal pobrał już z karty 20,00 zł za inne pozycje tego stolika").left(60));
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
}

// The first guest's own lines, alone or with others, still count what the terminal took.
TEST_F(Zapis, CardMoneyCountsWhenItsLinesArePaid) {
  TWynik_zapisu karta;
  ASSERT_NO_FATAL_FAILURE(karta_za_kawe_czesciowo(karta));
  // No ticks means the whole table: the reserved header takes 20.00 card and 26.25 cash, and the
  // link rows go.
  rachunek.wyczysc_zaznaczenia();
  rachunek.przelicz_zaznaczenia();
  ot.komunikaty.clear();
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(w.id_naglowka, karta.id_naglowka);
  EXPECT_EQ(platnosci(w.id_naglowka), "G26.25,K20.00");
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK_KARTA_POZ"), 0);
}

// A card request whose answer never came back: the cash button asks before it saves the
// bill without it, and the saved receipt settles the attempt.
TEST_F(Zapis, CashAfterAnUnknownCardResultAsksFirst) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  // An attempt with no confirmation: its result is unknown.
  ot.przy_karcie = [&](int id) {
    dopisz_probe(id, "46.25");
  };
  ot.wynik_karty = 2;
  const auto karta = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_FALSE(karta.zapisana());
  ot.przy_karcie = nullptr;
  const QString pytanie = "Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę (kwota 46,25 zł, terminal "
                          "PAYTEL 10.0.0.5:0, 15.03.2026 11:58). Sprawdź wydruk terminala.\r\nCzy karta nie została "
                          "obciążona i zapisać sprzedaż bez płatności kartą?";
  // The first cash payment asks and the default no stops it; the second, answered yes, saves and
  // removes the attempt.
  EXPECT_FALSE(zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), ot).zapisana());
  EXPECT_EQ(ot.pytania, QStringList{pytanie});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  ot.pytania.clear();
  ot.odpowiedzi = {true};
  const auto w = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(ot.pytania, QStringList{pytanie});
  EXPECT_EQ(ile("select count(*) from KARTA_PROBY"), 0);
}

// A 46,25 bill: the terminal confirmed 20,00 and the request for the other 26,25 lost its
// answer; the dialog was left. Whatever road pays the bill next, with card money confirmed
// or not, it asks about the open attempt before anything is saved: "no" saves nothing and
// keeps the attempt; "yes" saves, and the attempt leaves with the journal row in that commit.
struct DrogaZProba {
  // nazwa names the road; terminal is the address set for it; zaplac pays the bill; platnosci is
  // the expected payments; karta_w_pytaniu is the card amount the question names.
  const char* nazwa;
  const char* terminal;  // the workstation's terminal when the next payment is made
  std::function<TWynik_zapisu(TRachunek_dane&, Otoczenie&)> zaplac;
  const char* platnosci;
  const char* karta_w_pytaniu;
};
void PrintTo(const DrogaZProba& d, std::ostream* os) { *os << d.nazwa; }
class ZapisProbaPoPotwierdzonej : public Zapis, public ::testing::WithParamInterface<DrogaZProba> {};

TEST_P(ZapisProbaPoPotwierdzonej, AnOpenAttemptIsAskedAboutWhateverCardMoneyIsConfirmed) {
  const DrogaZProba& p = GetParam();
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  // The same dialog confirms 20.00 and leaves an open attempt of 26.25.
  ot.przy_karcie = [&](int id) {
    potwierdz_karte(id, "20");
    dopisz_probe(id, "26.25");
  };
  ot.wynik_karty = 2;
  const auto karta = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_FALSE(karta.zapisana());
  ot.przy_karcie = nullptr;
  ot.wynik_karty = 1;
  // The road's own terminal address is set before the next payment.
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"),
                    QString::fromLatin1(p.terminal));
  sql("update MAGAZYN set RABAT_KARNET = null where ID = 1");
  sql("update USLUGI set RABAT_KARNET = null where ID = 1");
  const QString pytanie = QStringLiteral("Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę (kwota 26,25 "
                                         "zł, terminal PAYTEL 10.0.0.5:0, 15.03.2026 11:58). Sprawdź wydruk terminala.\r\n"
                                         "Czy karta nie została obciążona tą próbą i zapisać sprzedaż z płatnością kartą ") +
                          QString::fromLatin1(p.karta_w_pytaniu) + QStringLiteral(" zł?");

  ot.pytania.clear();
  ot.odpowiedzi = {false};
  EXPECT_FALSE(p.zaplac(rachunek, ot).zapisana());
  EXPECT_EQ(ot.pytania, QStringList{pytanie});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from KARTA_PROBY"), 1);
  // After no, the pass's balance of 500 is untouched.
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), zl("500"));

  ot.pytania.clear();
  ot.odpowiedzi = {true};
  const auto w = p.zaplac(rachunek, ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(ot.pytania, QStringList{pytanie});
  // After yes, the reserved header is reused, the attempt is gone and the journal row names the
  // 26.25.
  EXPECT_EQ(w.id_naglowka, karta.id_naglowka);
  EXPECT_EQ(platnosci(w.id_naglowka), QString::fromLatin1(p.platnosci));
  EXPECT_EQ(ile("select count(*) from KARTA_PROBY"), 0);
  EXPECT_EQ(jeden("select OPERATOR || '|' || CO_ZROBIONO from HISTORIA where GDZIE = 'Płatność kartą'").toString(),
            QStringLiteral("Nowak Piotr|Niepewna płatność kartą 26,25 zł uznana za nieobciążoną przy zapisie paragonu "
                           "(nagłówek %1)")
                .arg(w.id_naglowka));
}

// The question names the card money that will be saved: 20,00 confirmed for cash and pass, 46,25
// where the card pays all.
INSTANTIATE_TEST_SUITE_P(
    Drogi, ZapisProbaPoPotwierdzonej,
    ::testing::Values(
        DrogaZProba{"Cash", "10.0.0.5",
                    [](TRachunek_dane& r, Otoczenie& ot) { return zaplac_gotowka(r, 5, QStringLiteral("46,25"), QString(), ot); },
                    "G26.25,K20.00", "20,00"},
        DrogaZProba{"CardOnTheTerminal", "10.0.0.5",
                    [](TRachunek_dane& r, Otoczenie& ot) { return zaplac_karta(r, 5, QStringLiteral("46,25"), QString(), ot); },
                    "K46.25", "46,25"},
        DrogaZProba{"CardWithoutATerminal", "0.0.0.0",
                    [](TRachunek_dane& r, Otoczenie& ot) { return zaplac_karta(r, 5, QStringLiteral("46,25"), QString(), ot); },
                    "K46.25", "46,25"},
        DrogaZProba{"Pass", "10.0.0.5",
                    [](TRachunek_dane& r, Otoczenie& ot) {
                      // A balance of 500 lets the pass cover the 26.25 left.
                      ot.saldo = zl("500");
                      return zaplac_karnet(r, 5, QStringLiteral("46,25"), QString(), ot);
                    },
                    "K20.00,R26.25", "20,00"}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// The answer and its journal row go in one commit: a journal that cannot be written saves
// nothing and keeps the attempt open.
TEST_F(Zapis, AnAnsweredAttemptLeavesOnlyWithItsJournalRow) {
  // Reserved header 7001 with 20.00 confirmed and an open 26.25 attempt; the journal refuses every
  // insert, so even a yes saves nothing and the attempt and lines stay.
  sql("insert into PXD_KOSZYK_KARTA (ID_SPRZEDAZY, STOLIK, ID_NAG) values ('BAR1', 5, 7001)");
  sql("insert into PXD_KOSZYK_KARTA_POZ (ID_NAG, ID_PXD_KOSZYK) select 7001, ID from PXD_KOSZYK where STOLIK = 5");
  potwierdz_karte(7001, "20");
  sql("insert into KARTA_PROBY (RODZAJ, ID_POW, KWOTA, TERMINAL) values ('P', 7001, 26.25, 'PAYTEL 10.0.0.5:0')");
  sql("create exception BEZ_DZIENNIKA 'dziennik'");
  sql("create trigger BEZ_DZIENNIKA for HISTORIA before insert as begin exception BEZ_DZIENNIKA; end");
  ot.odpowiedzi = {true};
  EXPECT_FALSE(zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), ot).zapisana());
  EXPECT_EQ(ot.pytania.size(), 1);
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from KARTA_PROBY where ID_POW = 7001"), 1);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where STOLIK = 5"), 2);
}

// The card money confirmed for the table covers what the pass was to pay: the pass pays
// nothing, so no receipt names it and the card button saves the sale.
TEST_F(Zapis, PassThatWouldPayNothingBesideConfirmedCardMoneyIsNotUsed) {
  // No pass discounts, and 46.25 confirmed covers the whole bill: the pass button debits nothing,
  // writes no pass payment and saves nothing; the card button then saves K46.25.
  sql("update MAGAZYN set RABAT_KARNET = null where ID = 1");
  sql("update USLUGI set RABAT_KARNET = null where ID = 1");
  sql("insert into PXD_KOSZYK_KARTA (ID_SPRZEDAZY, STOLIK, ID_NAG) values ('BAR1', 5, 7001)");
  sql("insert into PXD_KOSZYK_KARTA_POZ (ID_NAG, ID_PXD_KOSZYK) select 7001, ID from PXD_KOSZYK where STOLIK = 5");
  potwierdz_karte(7001, "46.25");
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  ot.saldo = zl("500");
  const Currency saldo = jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency();
  EXPECT_FALSE(zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot).zapisana());
  EXPECT_EQ(ile("select count(*) from KARNET_PLATNOSCI"), 0);
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), saldo);
  const auto k = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(k.zapisana()) << k.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(platnosci(k.id_naglowka), "K46.25");
  EXPECT_EQ(ile("select count(*) from KARNET_PLATNOSCI"), 0);
}

// A pass payment that does not end in a saved sale leaves every price as it was: the bill
// is then paid in cash at its own prices.
struct KarnetPrzerwany {
  const char* nazwa;
  // The stop set up; sql runs a statement on another connection.
  std::function<void(Otoczenie&, std::function<void(const char*)>)> przygotuj;
};
void PrintTo(const KarnetPrzerwany& k, std::ostream* os) { *os << k.nazwa; }
class ZapisKarnetPrzerwany : public Zapis, public ::testing::WithParamInterface<KarnetPrzerwany> {};

TEST_P(ZapisKarnetPrzerwany, LeavesEveryPriceAsItWas) {
  // The pass halves the coffee, so 35.00; with 10.00 on the pass the surcharge is 25.00 by card.
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 0 where ID = 1");
  sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 10 where ID = 1");
  ot.saldo = zl("10");
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  GetParam().przygotuj(ot, [this](const char* t) { sql(t); });
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ot.przy_karcie = nullptr;
  EXPECT_FALSE(w.zapisana());
  EXPECT_TRUE(ot.wywolania.contains("doplata 25.00")) << ot.wywolania.join('|').toStdString();
  // Whatever stops the payment, the lines keep 12.50 and 0.00 and the bill reads 46,25; no pass
  // payment is left.
  EXPECT_EQ(jeden("select list(RABAT, ',') from (select RABAT from PXD_KOSZYK where STOLIK = 5 order by ID)").toString(),
            "12.50,0.00");
  EXPECT_EQ(rachunek.suma_tekst(true), "46,25");
  EXPECT_EQ(ile("select count(*) from KARNET_PLATNOSCI"), 0);

  ot.wynik_karty = 1;
  ot.pytania.clear();
  // A yes is ready for any question the cash payment asks; it saves at the lines' own prices,
  // coffee discount 12.5.
  ot.odpowiedzi = {true};
  const auto g = zaplac_gotowka(rachunek, 5, rachunek.suma_tekst(false), QString(), ot);
  ASSERT_TRUE(g.zapisana()) << g.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(platnosci(g.id_naglowka), "G46.25");
  EXPECT_EQ(jeden(QStringLiteral("select RABAT from DET_POZ where ID_NAG = %1 and NAZWA = 'Kawa'").arg(g.id_naglowka))
                .toCurrency(),
            zl("12.5"));
}

INSTANTIATE_TEST_SUITE_P(
    Przerwy, ZapisKarnetPrzerwany,
    ::testing::Values(
        KarnetPrzerwany{"CardDeclinedAtTheSurcharge",
                        [](Otoczenie& ot, std::function<void(const char*)>) { ot.wynik_karty = 2; }},
        KarnetPrzerwany{"BalanceSpentMeanwhile",
                        [](Otoczenie& ot, std::function<void(const char*)> sql) {
                          // During the card dialog another statement lowers the balance to 5.00,
                          // below the 10.00 the pass was to pay.
                          ot.przy_karcie = [sql](int) {
                            sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 5 where ID = 1");
                          };
                        }}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// One guest pays sub-bill 1 with the pass: only its lines get the pass's discount, on their
// receipt; another guest's sub-bill 2 keeps its own discount, also on a later payment.
TEST_F(Zapis, ThePassDiscountGoesOnlyToTheLinesThePassPays) {
  // Both items carry a 50 % pass discount; the coffee is sub-bill 1 and the massage sub-bill 2
  // with its own 12.5 %.
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 50 where ID = 1");
  sql("update PXD_KOSZYK set PODRACHUNEK = '1' where ID = 9001");
  sql("update PXD_KOSZYK set PODRACHUNEK = '2', RABAT = 12.5 where ID = 9002");
  rachunek.odswiez();
  rachunek.ustaw_biezaca(0);
  ASSERT_EQ(rachunek.id(0), 9001);
  ot.saldo = zl("500");
  // Standing on the coffee, the pass pays 30.00 × 0.5 = 15.00; the massage keeps 12.5 %, so 20.00
  // × 0.875 = 17.50 is left for cash.
  const auto w = zaplac_karnet(rachunek, 5, rachunek.suma_tekst(false), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(platnosci(w.id_naglowka), "R15.00");
  EXPECT_EQ(jeden(QStringLiteral("select list(NAZWA || ' ' || RABAT) from DET_POZ where ID_NAG = %1").arg(w.id_naglowka))
                .toString(),
            "Kawa 50.00");
  EXPECT_EQ(jeden("select RABAT from PXD_KOSZYK where ID = 9002").toCurrency(), zl("12.5"));
  EXPECT_EQ(rachunek.suma_tekst(true), "17,50");
  const auto g = zaplac_gotowka(rachunek, 5, rachunek.suma_tekst(false), QString(), ot);
  ASSERT_TRUE(g.zapisana()) << g.wynik;
  EXPECT_EQ(platnosci(g.id_naglowka), "G17.50");
}

// Whatever fails after the commit, the sale is saved; a print failure is said as one.
TEST_F(Zapis, DatabaseErrorWhilePrintingLeavesASavedSaleAndFreesTheReservation) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  // The card is confirmed for 46.25, then reading the receipt for print throws a database error.
  ot.przy_karcie = [&](int id) { potwierdz_karte(id, "46.25"); };
  ot.przy_druku = [] { throw DbError(QStringLiteral("lock time-out on wait transaction")); };
  const auto w = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_TRUE(w.bez_paragonu);
  EXPECT_EQ(ot.komunikaty, QStringList{"Błąd bazy danych przy odczycie paragonu do wydruku.\r\nSprzedaż została zapisana bez "
                                       "paragonu fiskalnego."});
  // Saved as 'N', number 1, with the reservation cleared and the numbering lock free.
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA || NR from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "N1");
  EXPECT_EQ(zarezerwowany_naglowek(5), -1);
  EXPECT_TRUE(blokada_wolna());

  // The table sells on as usual.
  ot.przy_druku = nullptr;
  ot.przy_karcie = nullptr;
  sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, VAT_SPRZ_OPIS, TYP, ID_MAG) "
      "values (9003, 'BAR1', 5, 'Herbata', 5, 1, '8', 'U', 1)");
  rachunek.odswiez();
  // The next sale on the table gets a new header.
  const auto druga = zaplac_gotowka(rachunek, 5, QStringLiteral("5,00"), QString(), ot);
  ASSERT_TRUE(druga.zapisana()) << druga.wynik;
  EXPECT_NE(druga.id_naglowka, w.id_naglowka);
}

// The connection is cut before each statement and commit of a cash sale in turn: the save
// always returns, and the database holds the whole sale or nothing of it.
TEST_F(Zapis, LostConnectionAtEachStepLeavesAllOrNothing) {
  // Round n cuts the connection before the save's n-th send; either the whole sale is there
  // (header, two lines, one related row, cash, NIP, basket gone, links moved) or nothing is,
  // flagged as a lost connection. Rounds end once the save needs fewer sends than n.
  for (int n = 1;; ++n) {
    auto d = dane("46.25");
    d.nip = QStringLiteral("1234563218");
    zerwane = false;
    zerwij_przy(n);
    TWynik_zapisu w;
    // The save must return, not throw, when its connection dies.
    EXPECT_NO_THROW(w = zapisz_sprzedaz(d, ot)) << n;
    platform::db::setBeforeSendHook({});
    if (!zerwane) break;  // the cut lies beyond the save
    SCOPED_TRACE(n);
    if (ile("select count(*) from DET_NAG") == 1) {
      EXPECT_TRUE(w.zapisana()) << w.wynik;
      EXPECT_EQ(ile("select count(*) from DET_POZ"), 2);
      EXPECT_EQ(ile("select count(*) from DET_POZ_POW"), 1);
      EXPECT_EQ(ile("select count(*) from KASA"), 1);
      EXPECT_EQ(ile("select count(*) from DET_NIP"), 1);
      EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 0);
      EXPECT_EQ(ile("select count(*) from MAGAZYN_IDENTF_DOK where ID in (99001, 99002) and TYP_DOK in ('D', 'H')"), 2);
    } else {
      EXPECT_FALSE(w.zapisana());
      EXPECT_TRUE(w.utracone_polaczenie);
      EXPECT_EQ(ile("select count(*) from DET_POZ"), 0);
      EXPECT_EQ(ile("select count(*) from DET_NAG_PL"), 0);
      EXPECT_EQ(ile("select count(*) from KASA"), 0);
      EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
      EXPECT_EQ(ile("select count(*) from MAGAZYN_IDENTF_DOK where ID in (99001, 99002) and TYP_DOK in ('S', 'T')"), 2);
    }
    EXPECT_TRUE(blokada_wolna());
    // Each round starts again from the same data and a fresh environment.
    TearDown();
    ot = Otoczenie();
    SetUp();
  }
}

TEST_F(Zapis, FailedCommitLeavesNothingAndFreesTheLock) {
  // The first commit keeps the screen's earlier edits; the second is the sale's (the server
  // time is read beforehand, so its own commit does not come between).
  czas_serwera();
  int commity = 0;
  // Only commits are counted; the second throws a deadlock.
  platform::db::setBeforeSendHook([&](bool commit) {
    if (commit && ++commity == 2) throw DbError(QStringLiteral("deadlock"));
  });
  const auto w = zapisz_sprzedaz(dane("46.25"), ot);
  platform::db::setBeforeSendHook({});
  // Code 4, nothing written, no call made, and the numbering lock free.
  EXPECT_EQ(w.wynik, 4);
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from KASA"), 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
  EXPECT_TRUE(ot.wywolania.isEmpty());
  EXPECT_TRUE(blokada_wolna());
}

// The terminal confirmed 17,00, then the connection was lost before the commit: after a
// restart the next payment of the bill counts the 17,00 and says so.
TEST_F(Zapis, CardConfirmedThenConnectionLostIsCountedAfterARestart) {
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  // 17.00 is confirmed, then the next send cuts the connection, so the sale's commit never
  // happens.
  ot.przy_karcie = [&](int id) {
    potwierdz_karte(id, "17");
    zerwij_przy(1);
  };
  // The dialog splits 17.00 card and 29.25 cash.
  ot.karta_z_okna = zl("17");
  ot.gotowka_z_okna = zl("29.25");
  TWynik_zapisu w;
  EXPECT_NO_THROW(w = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), ot));
  platform::db::setBeforeSendHook({});
  EXPECT_FALSE(w.zapisana());
  EXPECT_TRUE(w.utracone_polaczenie);
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);

  restart();
  Otoczenie po;
  // After the restart the cash payment reuses the header: 46.25 − 17.00 = 29.25 in cash, told and
  // shown as change.
  const auto druga = zaplac_gotowka(rachunek, 5, QStringLiteral("46,25"), QString(), po);
  ASSERT_TRUE(druga.zapisana()) << druga.wynik << po.komunikaty.join('|').toStdString();
  EXPECT_EQ(druga.id_naglowka, w.id_naglowka);
  EXPECT_EQ(platnosci(druga.id_naglowka), "G29.25,K17.00");
  EXPECT_EQ(po.komunikaty,
            QStringList{"Terminal pobrał już z karty 17,00 zł za ten rachunek. Ta kwota liczy się jako płatność kartą."});
  EXPECT_EQ(po.wywolania.last(), "reszta 29.25");
}

TEST_F(Zapis, PassShortfallGoesByCard) {
  // The pass halves the good's price: 15.00 + 20.00.
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 0 where ID = 1");
  // 35.00 needed against 30.00 on the pass: 5.00 surcharge by card; the coffee is saved at 50 %
  // and the pass drops from 500 to 470.
  ot.saldo = zl("30");
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_TRUE(ot.wywolania.contains("karnety 46,25 zł."));
  EXPECT_TRUE(ot.wywolania.contains("login 567"));
  EXPECT_TRUE(ot.wywolania.contains("doplata 5.00"));
  EXPECT_EQ(jeden(QStringLiteral("select RABAT from DET_POZ where ID_NAG = %1 and NAZWA = 'Kawa'").arg(w.id_naglowka)).toCurrency(),
            zl("50"));
  EXPECT_EQ(platnosci(w.id_naglowka), "K5.00,R30.00");
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), zl("470"));
  EXPECT_EQ(ile("select count(*) from KARNET_PLATNOSCI where RODZAJ = 'P' and ID_KARNETU = 1"), 1);
}

TEST_F(Zapis, PassShortfallInCashWritesACashDocument) {
  // The surcharge question answered no takes the 5.00 in cash, with a cash document of 5.
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 0 where ID = 1");
  ot.saldo = zl("30");
  ot.na_karte = false;
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(platnosci(w.id_naglowka), "G5.00,R30.00");
  EXPECT_EQ(jeden(QStringLiteral("select KWOTA from KASA where ID_TRANZAKCJI = %1").arg(w.id_naglowka)).toCurrency(), zl("5"));
}

TEST_F(Zapis, PassCoveringTheBillPaysAll) {
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 0 where ID = 1");
  // 35.00 on the pass is exactly enough: no surcharge, and the balance goes from 500 to 465.
  ot.saldo = zl("35");
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_FALSE(ot.wywolania.join('|').contains("doplata"));
  EXPECT_EQ(jeden(QStringLiteral("select list(RODZAJ || KWOTA) from DET_NAG_PL where ID_NAG = %1").arg(w.id_naglowka)).toString(),
            "R35.00");
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), zl("465"));
}

// Pass discounts of 100 % leave nothing to pay: the pass settles the lines, debited nothing,
// and no card is spoken of.
TEST_F(Zapis, PassWhoseDiscountsMakeEveryLineFreeSettlesTheBill) {
  // At 100 % the bill is 0; one pass payment row is written while the balance stays 500.
  sql("update MAGAZYN set RABAT_KARNET = 100 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 100 where ID = 1");
  ot.saldo = zl("500");
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_TRUE(ot.komunikaty.isEmpty()) << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select NETTO + VAT from DET_NAG where ID = %1").arg(w.id_naglowka)).toCurrency(), zl("0"));
  EXPECT_EQ(jeden(QStringLiteral("select list(RABAT, ',') from (select RABAT from DET_POZ where ID_NAG = %1 order by ID)")
                      .arg(w.id_naglowka))
                .toString(),
            "100.00,100.00");
  EXPECT_EQ(ile("select count(*) from KARNET_PLATNOSCI"), 1);
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), zl("500"));
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where STOLIK = 5"), 0);
}

// A pass that cannot pay is refused by the button before the login, with its reason.
struct KarnetNiewazny {
  const char* nazwa;
  const char* zmiana;
  int karnet;
  const char* komunikat;
};
void PrintTo(const KarnetNiewazny& k, std::ostream* os) { *os << k.nazwa; }
class ZapisKarnetNiewazny : public Zapis, public ::testing::WithParamInterface<KarnetNiewazny> {};

TEST_P(ZapisKarnetNiewazny, IsRefusedBeforeTheLoginAndNothingIsDebited) {
  const KarnetNiewazny& k = GetParam();
  // An empty change runs nothing; id 4242 names no pass.
  if (*k.zmiana) sql(k.zmiana);
  ot.karnet = k.karnet;
  const Currency saldo = jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency();
  // Refused before login: no header, balance unchanged.
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  EXPECT_FALSE(w.zapisana());
  EXPECT_EQ(ot.komunikaty, QStringList{QString::fromUtf8(k.komunikat)});
  EXPECT_FALSE(ot.wywolania.join('|').contains("login")) << ot.wywolania.join('|').toStdString();
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), saldo);
}

INSTANTIATE_TEST_SUITE_P(
    Karnety, ZapisKarnetNiewazny,
    ::testing::Values(
        KarnetNiewazny{"Expired", "update KARNET_KWOTOWY set WAZNOSC_DO = '2026-03-14' where ID = 1", 1,
                       "Karnet nr 1001 był ważny do 14.03.2026."},
        KarnetNiewazny{"Deactivated", "update KARNET_KWOTOWY set AKTYWNY = 'N' where ID = 1", 1,
                       "Karnet nr 1001 jest nieaktywny."},
        KarnetNiewazny{"Unknown", "", 4242, "Karnet nie istnieje."},
        KarnetNiewazny{"Spent", "update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 0 where ID = 1", 1,
                       "Karnet nr 1001 jest wykorzystany: pozostało 0,00 zł."}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// Spent on another workstation while the surcharge dialog was open: the save says so, not a
// bare error number.
TEST_F(Zapis, PassSpentElsewhereMeanwhileIsToldAsSuch) {
  // While the surcharge dialog is open the balance drops to 10.00, below the 30.00 the pass is to
  // pay (35.00 less the 5.00 surcharge).
  class Inne : public Otoczenie {
   public:
    std::function<void()> w_trakcie;
    bool doplata_karta(Currency brak) override {
      w_trakcie();
      return Otoczenie::doplata_karta(brak);
    }
  } inne;
  inne.saldo = zl("30");
  inne.w_trakcie = [this] { sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 10 where ID = 1"); };
  sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 30 where ID = 1");
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), inne);
  EXPECT_FALSE(w.zapisana());
  EXPECT_EQ(inne.komunikaty, QStringList{"Karnet nr 1001: pozostało 10,00 zł, a potrzeba 30,00 zł. Karnet został w "
                                         "międzyczasie wykorzystany (np. na innym stanowisku).\r\nSprzedaż nie została "
                                         "zapisana."});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), zl("10"));
}

// Two workstations debit one pass at the same moment: the second is told the pass is in use
// elsewhere, and nothing of its sale is saved.
TEST_F(Zapis, PassInUseOnAnotherWorkstationIsToldAndNothingSaved) {
  // A balance of 100 and no pass discounts, so the pass is to pay 46.25.
  sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 100 where ID = 1");
  sql("update MAGAZYN set RABAT_KARNET = null where ID = 1");
  sql("update USLUGI set RABAT_KARNET = null where ID = 1");
  ot.saldo = zl("100");
  // An uncommitted update on the second connection holds the pass row while this save runs; it is
  // rolled back afterwards, so the balance is 100 again.
  Transaction druga(*inna);
  druga.executeImmediate(QStringLiteral("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = KWOTA_DO_WYKORZYSTANIA - 30 "
                                        "where ID = 1"));
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  druga.rollback();
  EXPECT_FALSE(w.zapisana());
  EXPECT_EQ(ot.komunikaty, QStringList{"Karnet jest w tej chwili używany na innym stanowisku. Spróbuj ponownie za "
                                       "chwilę.\r\nSprzedaż nie została zapisana."});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from KARNET_PLATNOSCI where RODZAJ = 'P'"), 0);
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where ID = 1").toCurrency(), zl("100"));
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
  EXPECT_TRUE(blokada_wolna());
}

// The card dialog of the surcharge took part of it in cash: the change window shows it.
TEST_F(Zapis, SurchargePartlyInCashFromTheCardDialogShowsTheChangeWindow) {
  // The 5.00 surcharge is split 2.00 card and 3.00 cash; the change window shows the 3.00.
  sql("update MAGAZYN set RABAT_KARNET = 50 where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 0 where ID = 1");
  zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("10.0.0.5"));
  ot.saldo = zl("30");
  ot.karta_z_okna = zl("2");
  ot.gotowka_z_okna = zl("3");
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(platnosci(w.id_naglowka), "G3.00,K2.00,R30.00");
  EXPECT_EQ(ot.wywolania.filter("reszta"), QStringList{"reszta 3.00"});
}

// The patient was removed after the chooser: said as such, not as an exceeded limit.
TEST_F(Zapis, PatientRemovedAfterTheChooserIsToldAsSuch) {
  // The chooser hands over id 4242, which names no patient.
  ot.kuracjusz = 4242;
  EXPECT_FALSE(zaplac_pokoj(rachunek, 5, ot));
  EXPECT_EQ(ot.komunikaty, QStringList{"Kuracjusz został w międzyczasie usunięty. Pozycje nie zostały przeniesione."});
  EXPECT_FALSE(ot.wywolania.join('|').contains("pokoj")) << ot.wywolania.join('|').toStdString();
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
}

// blokuj and limit go on patient 1; cena_uslugi prices the massage; przyjety says whether the
// charge goes through; komunikat is the expected message.
struct Limit {
  const char* nazwa;
  const char* blokuj;
  const char* limit;
  const char* cena_uslugi;  // the bill is 26.25 plus this service
  bool przyjety;
  const char* komunikat;
};
void PrintTo(const Limit& l, std::ostream* os) { *os << l.nazwa; }
class ZapisPokoj : public Zapis, public ::testing::WithParamInterface<Limit> {};

// The patient has 80.00 on the basket already.
TEST_P(ZapisPokoj, RoomChargeKeepsWithinTheFreeLimit) {
  // Patient 1 gets the case's block flag and limit, a basket of one 80.00 row, and the massage its
  // price.
  sql(QStringLiteral("update KURACJUSZE set BLOKUJ_KOSZYK = '%1', LIMIT_KOSZYKA = %2 where ID = 1")
          .arg(QString::fromLatin1(GetParam().blokuj), QString::fromLatin1(GetParam().limit))
          .toUtf8()
          .constData());
  sql("delete from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 1");
  sql("insert into KURACJUSZE_KOSZYK (ID_KURACJUSZA, CENA, ILOSC, RABAT) values (1, 80, 1, 0)");
  sql(QStringLiteral("update PXD_KOSZYK set CENA = %1 where ID = 9002").arg(QString::fromLatin1(GetParam().cena_uslugi)).toUtf8().constData());
  rachunek.odswiez();
  EXPECT_EQ(zaplac_pokoj(rachunek, 5, ot), GetParam().przyjety);
  EXPECT_EQ(ot.komunikaty.join('|'), QString::fromUtf8(GetParam().komunikat));
  // Login only on an accepted charge, which then moves table 5 to patient 1 under the operator and
  // series PA.
  EXPECT_EQ(ot.wywolania.join('|').contains("login 566"), GetParam().przyjety);
  if (GetParam().przyjety) {
    EXPECT_TRUE(ot.wywolania.last().startsWith("pokoj 5 1 Nowak Piotr PA ")) << ot.wywolania.last().toStdString();
  }
  // The patient's lock is free in every case.
  TUnikat u(inna.get());
  EXPECT_TRUE(u.Dodaj(QStringLiteral("KUR_SPRZ"), 1, 1, 0));
}

// Worked numbers: 126.25 − 80.00 leaves 46.25 free, met exactly by 26.25 + 20.00; 20.01 is one
// grosz over; a limit of 0 refuses; a blocked basket refuses despite 1000.
INSTANTIATE_TEST_SUITE_P(
    Limity, ZapisPokoj,
    ::testing::Values(Limit{"Miesci", "N", "126.25", "20", true, ""},
                      Limit{"Przekracza", "N", "126.25", "20.01", false, "Przekroczony limit kwoty towarów/usług w koszyku!"},
                      Limit{"BezLimitu", "N", "0", "20", false, "Przekroczony limit kwoty towarów/usług w koszyku!"},
                      Limit{"Zablokowany", "T", "1000", "20", false, "Koszyk zablokowany!"}),
    [](const auto& i) { return std::string(i.param.nazwa); });

struct PokojBlad {
  const char* nazwa;
  TPrzeniesienieNaPokoj wynik;
  const char* komunikat;
};
void PrintTo(const PokojBlad& p, std::ostream* os) { *os << p.nazwa; }
class ZapisPokojBlad : public Zapis, public ::testing::WithParamInterface<PokojBlad> {};

// A move that did not happen is said, never reported as a charge.
TEST_P(ZapisPokojBlad, FailedMoveIsReported) {
  // Unblocked with a wide limit, so only the move's answer decides; every answer returns false,
  // with its message or, on giving up, none.
  sql("update KURACJUSZE set BLOKUJ_KOSZYK = 'N', LIMIT_KOSZYKA = 1000 where ID = 1");
  ot.wynik_pokoju = GetParam().wynik;
  EXPECT_FALSE(zaplac_pokoj(rachunek, 5, ot));
  EXPECT_EQ(ot.komunikaty.join('|'), QString::fromUtf8(GetParam().komunikat));
  EXPECT_TRUE(ot.wywolania.last().startsWith("pokoj 5 1 ")) << ot.wywolania.last().toStdString();
  TUnikat u(inna.get());
  EXPECT_TRUE(u.Dodaj(QStringLiteral("KUR_SPRZ"), 1, 1, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Wyniki, ZapisPokojBlad,
    ::testing::Values(
        PokojBlad{"Blad", TPrzeniesienieNaPokoj::blad,
                  "Przeniesienie pozycji na koszyk kuracjusza nie powiodło się. Rachunek pozostał bez zmian."},
        PokojBlad{"BrakPozycji", TPrzeniesienieNaPokoj::brak_pozycji, "Brak pozycji do przeniesienia na koszyk kuracjusza."},
        PokojBlad{"Rezygnacja", TPrzeniesienieNaPokoj::zrezygnowano, ""}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// The real move, failing half-way in the database: reported, and the bill keeps its lines.
TEST_F(Zapis, RoomChargeFailingInTheDatabaseIsReportedAndKeepsTheBill) {
  // The program's own move, so the database is really changed.
  class Pokoj : public Otoczenie {
   public:
    TPrzeniesienieNaPokoj na_pokoj(int stolik, int id, const QString& op, const QString& seria,
                                   const QString& warunek) override {
      return platnosci_otoczenie_domyslne().na_pokoj(stolik, id, op, seria, warunek);
    }
  } pokoj;
  sql("update KURACJUSZE set BLOKUJ_KOSZYK = 'N', LIMIT_KOSZYKA = 1000 where ID = 1");
  sql("create exception AWARIA 'awaria'");
  // Rows under the patient's basket fail to insert mid-move; the coffee is not on the patient's
  // basket afterwards and both lines stay on the table.
  sql("create trigger T1 for KURACJUSZE_KOSZYK_POW before insert as begin exception AWARIA; end");
  EXPECT_FALSE(zaplac_pokoj(rachunek, 5, pokoj));
  EXPECT_EQ(pokoj.komunikaty,
            QStringList{"Przeniesienie pozycji na koszyk kuracjusza nie powiodło się. Rachunek pozostał bez zmian."});
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
  EXPECT_EQ(ile("select count(*) from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 1 and NAZWA = 'Kawa'"), 0);
}

// An item without a pass discount leaves the line's own discount; one with it replaces it.
TEST_F(Zapis, MissingPassDiscountKeepsTheLinesOwn) {
  // The coffee has no pass discount and keeps its 12.5 %; the massage gets 10 %, so 20.00 → 18.00.
  sql("update MAGAZYN set RABAT_KARNET = null where ID = 1");
  sql("update USLUGI set RABAT_KARNET = 10 where ID = 1");
  ot.saldo = zl("100");
  const auto w = zaplac_karnet(rachunek, 5, QStringLiteral("46,25"), QString(), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select RABAT from DET_POZ where ID_NAG = %1 and NAZWA = 'Kawa'").arg(w.id_naglowka)).toCurrency(),
            zl("12.5"));
  // 26.25 for the coffee and 18.00 for the massage.
  EXPECT_EQ(platnosci(w.id_naglowka), "R44.25");
}

TEST_F(Zapis, RejectedIdentificationChargesNothingAndAsksNoLogin) {
  // Identification answered 2: it is the only call, with no login and no move.
  ot.wynik_identyfikacji = 2;
  EXPECT_FALSE(zaplac_pokoj(rachunek, 5, ot));
  EXPECT_EQ(ot.wywolania, QStringList{"identyfikacja 1"});
}

// nazwa names the step; wynik is the expected code; gotowka and karnet split the payment;
// komunikat is the expected message.
struct Awaria {
  const char* nazwa;
  const char* wyzwalacz;  // the trigger that makes one step fail
  int wynik;
  const char* gotowka;
  const char* karnet;
  const char* komunikat = "";  // said besides "Błąd zapisu numer"
};

void PrintTo(const Awaria& a, std::ostream* os) { *os << a.nazwa; }

class ZapisAwarie : public Zapis, public ::testing::WithParamInterface<Awaria> {};

TEST_P(ZapisAwarie, LeavesNothingAndFreesTheLock) {
  sql("create exception AWARIA 'awaria'");
  sql(GetParam().wyzwalacz);
  // Balance × 100 as an int, compared exactly afterwards.
  const int saldo = ile("select KWOTA_DO_WYKORZYSTANIA * 100 from KARNET_KWOTOWY where ID = 1");
  // 26.25 cash and 20.00 from pass 1 with a NIP, so every step of the save runs.
  auto d = dane(GetParam().gotowka, "0", GetParam().karnet);
  d.id_karnetu = 1;
  d.nip = QStringLiteral("1234563218");
  const auto w = zapisz_sprzedaz(d, ot);
  EXPECT_EQ(w.wynik, GetParam().wynik);
  EXPECT_FALSE(w.zapisana());
  EXPECT_EQ(ot.komunikaty.join('|'), QString::fromUtf8(GetParam().komunikat));
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from DET_POZ"), 0);
  EXPECT_EQ(ile("select count(*) from KASA"), 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID in (9001, 9002)"), 2);
  EXPECT_EQ(ile("select count(*) from MAGAZYN_IDENTF_DOK where TYP_DOK in ('S', 'T') and ID in (99001, 99002)"), 2);
  EXPECT_EQ(ile("select KWOTA_DO_WYKORZYSTANIA * 100 from KARNET_KWOTOWY where ID = 1"), saldo);
  EXPECT_TRUE(ot.wywolania.isEmpty()) << ot.wywolania.join('|').toStdString();
  EXPECT_TRUE(blokada_wolna());
}

// Each failing step gives its own code; numbering gives 0 with its message. The last three put the
// statement in wyzwalacz to make pass 1 short or invalid for a 46.25 debit.
INSTANTIATE_TEST_SUITE_P(
    Kroki, ZapisAwarie,
    ::testing::Values(
        Awaria{"Naglowek", "create trigger T1 for DET_NAG before insert as begin exception AWARIA; end", 1, "26.25", "20"},
        Awaria{"Platnosc", "create trigger T1 for DET_NAG_PL before insert as begin exception AWARIA; end", 6, "26.25", "20"},
        Awaria{"Nip", "create trigger T1 for DET_NIP before insert as begin exception AWARIA; end", 7, "26.25", "20"},
        Awaria{"Pozycja", "create trigger T1 for DET_POZ before insert as begin exception AWARIA; end", 2, "26.25", "20"},
        Awaria{"Powiazana", "create trigger T1 for DET_POZ_POW before insert as begin exception AWARIA; end", 3, "26.25", "20"},
        Awaria{"Link", "create trigger T1 for MAGAZYN_IDENTF_DOK before update as begin exception AWARIA; end", 2, "26.25", "20"},
        Awaria{"Kosz", "create trigger T1 for PXD_KOSZYK before delete as begin exception AWARIA; end", 5, "26.25", "20"},
        Awaria{"Kasa", "create trigger T1 for KASA before insert as begin exception AWARIA; end", 8, "26.25", "20"},
        Awaria{"Karnet", "create trigger T1 for KARNET_PLATNOSCI before insert as begin exception AWARIA; end", 9, "26.25", "20"},
        Awaria{"Numerowanie", "create trigger T1 for DET_NAG before update as begin if (new.NR > 0) then exception AWARIA; end",
               0, "26.25", "20", "Numerowanie paragonu nie powiodło się!"},
        // A debit above the pass's balance is refused, not driven below zero.
        Awaria{"SaldoKarnetu", "update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 10 where ID = 1", 9, "0", "46.25",
               "Karnet nr 1001: pozostało 10,00 zł, a potrzeba 46,25 zł. Karnet został w międzyczasie wykorzystany (np. na "
               "innym stanowisku).\r\nSprzedaż nie została zapisana."},
        // Only the balance was checked once: a pass that is no longer valid is refused too.
        Awaria{"KarnetNieaktywny", "update KARNET_KWOTOWY set AKTYWNY = 'N' where ID = 1", 9, "0", "46.25",
               "Karnet nr 1001 jest nieaktywny.\r\nSprzedaż nie została zapisana."},
        Awaria{"KarnetPrzeterminowany", "update KARNET_KWOTOWY set WAZNOSC_DO = '2026-03-14' where ID = 1", 9, "0", "46.25",
               "Karnet nr 1001 był ważny do 14.03.2026.\r\nSprzedaż nie została zapisana."}),
    [](const auto& i) { return std::string(i.param.nazwa); });

}  // namespace

namespace {

// The program's own fiscal print and drawer; the rest stays scripted.
class OtoczenieFiskalne : public Otoczenie {
 public:
  // Drawer, print and fiscalisation go to the program's own code, so real drivers reach the
  // simulated printers; login and questions stay scripted.
  void otworz_kasetke(int firma, long double kwota) override {
    zapis_otoczenie_domyslne().otworz_kasetke(firma, kwota);
  }
  bool drukuj_paragon(int firma, const QString& oper, int id) override {
    return zapis_otoczenie_domyslne().drukuj_paragon(firma, oper, id);
  }
  devices::TStanParagonu fiskalizuj(int firma, const QString& oper, int id) override {
    return zapis_otoczenie_domyslne().fiskalizuj(firma, oper, id);
  }
};

void ustaw_drukarke(const char* nazwa, const QString& wartosc) {
  // The setting's name gets "1" appended under the printer section.
  zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QString::fromLatin1(nazwa) + QStringLiteral("1"), wartosc);
}

// A printer letter for every VAT rate: 23 % A, 8 % B, 5 % C, zero D, exempt E, outside F.
void ustaw_kazda_stawke() {
  // Gives every rate its printer letter.
  const std::pair<const char*, const char*> stawki[] = {{"Stawka23_", "A"},        {"Stawka8_", "B"},
                                                        {"Stawka5_", "C"},         {"StawkaZero_", "D"},
                                                        {"StawkaZwolniona_", "E"}, {"StawkaNieObjeta_", "F"}};
  for (const auto& [nazwa, litera] : stawki) ustaw_drukarke(nazwa, QString::fromLatin1(litera));
}

TEST_F(Zapis, CashSaleIsFiscalisedOnTheThermalPrinterAndMarked) {
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  // The printer's pseudo-terminal becomes the port; no kind is set.
  auto drukarka = sim::ThermalPrinter::pty();
  ustaw_drukarke("PortDrukarkiFiskalnej_", drukarka->path());
  ustaw_kazda_stawke();
  OtoczenieFiskalne fiskalne;

  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik << fiskalne.komunikaty.join('|').toStdString()
                            << komunikaty_drukarki.all().join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "T");
  ASSERT_EQ(drukarka->receipts().size(), 1) << komunikaty_drukarki.all().join('|').toStdString();
  const sim::ThermalReceipt paragon = drukarka->receipts().front();
  // 4625 grosze total and in cash, two lines, receipt closed.
  EXPECT_EQ(paragon.total, 4625);
  EXPECT_EQ(paragon.cash, 4625);
  EXPECT_EQ(paragon.lines.size(), 2);
  EXPECT_FALSE(drukarka->receiptOpen());
  EXPECT_TRUE(fiskalne.komunikaty.isEmpty()) << fiskalne.komunikaty.join('|').toStdString();
  EXPECT_TRUE(blokada_wolna());
}

TEST_F(Zapis, CashSaleIsFiscalisedOnTheNovitusPrinterAndMarked) {
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  auto drukarka = sim::NovitusPrinter::pty();
  // Printer kind 6.
  ustaw_drukarke("RodzajDrukarki_", QStringLiteral("6"));
  ustaw_drukarke("PortDrukarkiFiskalnej_", drukarka->path());
  ustaw_kazda_stawke();
  OtoczenieFiskalne fiskalne;

  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik << fiskalne.komunikaty.join('|').toStdString()
                            << komunikaty_drukarki.all().join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "T");
  ASSERT_EQ(drukarka->receipts().size(), 1) << komunikaty_drukarki.all().join('|').toStdString();
  const sim::NovitusReceipt paragon = drukarka->receipts().front();
  EXPECT_EQ(paragon.total, 4625);
  ASSERT_EQ(paragon.payments.size(), 1);
  EXPECT_EQ(paragon.payments[0].kind, 0);
  EXPECT_EQ(paragon.payments[0].amount, 4625);
  EXPECT_EQ(paragon.lines.size(), 2);
  EXPECT_FALSE(drukarka->receiptOpen());
  EXPECT_TRUE(komunikaty_drukarki.all().isEmpty()) << komunikaty_drukarki.all().join('|').toStdString();
  EXPECT_TRUE(blokada_wolna());
}

// A receipt worth nothing prints nothing, and the save marks it as the printer's answer says.
TEST_F(Zapis, ZeroValueReceiptNeedsNoPrinterAndIsMarked) {
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  auto drukarka = sim::ThermalPrinter::pty();
  ustaw_drukarke("PortDrukarkiFiskalnej_", drukarka->path());
  ustaw_drukarke("Stawka23_", QStringLiteral("A"));
  sql("delete from PXD_KOSZYK");
  // One line priced 0.
  sql("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, VAT_SPRZ_OPIS, TYP, ID_MAG) "
      "values (9005, 'BAR1', 5, 'Gratis', 0, 1, '23', 'U', 1)");
  OtoczenieFiskalne fiskalne;
  const auto w = zapisz_sprzedaz(dane("0"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik << fiskalne.komunikaty.join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA || FISKALIZOWAL from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(),
            "TKowalska Anna");
  // Nothing is sent to the printer, yet the receipt is marked 'T' under the operator.
  EXPECT_TRUE(drukarka->commands().isEmpty());
  EXPECT_TRUE(fiskalne.komunikaty.isEmpty()) << fiskalne.komunikaty.join('|').toStdString();
}

TEST_F(Zapis, ReceiptRefusedByThePrinterStaysUnmarkedButSaved) {
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  auto drukarka = sim::ThermalPrinter::pty();
  drukarka->failNth(QStringLiteral("$l"), 2, 5);  // the second line is refused
  ustaw_drukarke("PortDrukarkiFiskalnej_", drukarka->path());
  ustaw_drukarke("Stawka23_", QStringLiteral("A"));
  ustaw_drukarke("StawkaZwolniona_", QStringLiteral("E"));
  ustaw_drukarke("Stawka8_", QStringLiteral("B"));
  OtoczenieFiskalne fiskalne;

  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "N");
  // The driver gives the receipt up without waiting for the printer's answer to the cancel:
  // the printer handles it a moment after the save has returned.
  const auto anulowanie_dotarlo = [&] {
    const QStringList rozkazy = drukarka->payloads();
    return rozkazy.lastIndexOf(QStringLiteral("0$e")) > rozkazy.lastIndexOf(QStringLiteral("0$h"));
  };
  // Polls every 5 ms, for up to 30 s, until the cancel shows in the commands sent.
  for (QDeadlineTimer limit(30000); !anulowanie_dotarlo() && !limit.hasExpired();) QThread::msleep(5);
  EXPECT_TRUE(drukarka->receipts().isEmpty());
  EXPECT_EQ(drukarka->cancelledReceipts(), 1);
  EXPECT_FALSE(drukarka->receiptOpen());
  EXPECT_FALSE(komunikaty_drukarki.all().isEmpty());
  // After the printer's own messages, once and plainly.
  EXPECT_EQ(fiskalne.komunikaty, QStringList{"Sprzedaż została zapisana bez paragonu fiskalnego."});
}

TEST_F(Zapis, UnconfiguredPrinterSaysTheSaleWasSavedWithoutAReceipt) {
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  OtoczenieFiskalne fiskalne;
  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_TRUE(w.bez_paragonu);
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "N");
  EXPECT_EQ(fiskalne.komunikaty, QStringList{"Sprzedaż została zapisana bez paragonu fiskalnego."})
      << komunikaty_drukarki.all().join('|').toStdString();
}

}  // namespace

namespace {

// The saved-sale road on each Elzab printer kind: 1 escape sequences, 4 STX frames.
class ZapisElzab : public Zapis, public ::testing::WithParamInterface<int> {
 protected:
  // Kind 1 starts the escape-sequence printer, any other the frame printer; both get the same
  // three rates.
  void podlacz() {
    if (GetParam() == 1) {
      esc = sim::ElzabEscPrinter::pty();
      ustaw_drukarke("PortDrukarkiFiskalnej_", esc->path());
    } else {
      stx = sim::ElzabStxPrinter::pty();
      ustaw_drukarke("PortDrukarkiFiskalnej_", stx->path());
    }
    ustaw_drukarke("RodzajDrukarki_", QString::number(GetParam()));
    ustaw_drukarke("Stawka23_", QStringLiteral("A"));
    ustaw_drukarke("Stawka8_", QStringLiteral("B"));
    ustaw_drukarke("StawkaZwolniona_", QStringLiteral("E"));
  }
  // Receipts of whichever printer was started.
  QList<sim::ElzabReceipt> paragony() const { return esc ? esc->receipts() : stx->receipts(); }

  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  std::unique_ptr<sim::ElzabEscPrinter> esc;
  std::unique_ptr<sim::ElzabStxPrinter> stx;
};

TEST_P(ZapisElzab, CashSaleIsFiscalisedAndMarked) {
  podlacz();
  OtoczenieFiskalne fiskalne;
  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik << komunikaty_drukarki.all().join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "T")
      << komunikaty_drukarki.all().join('|').toStdString();
  const auto p = paragony();
  ASSERT_EQ(p.size(), 1);
  EXPECT_EQ(p[0].total, 4625);
  EXPECT_EQ(p[0].lines.size(), 2);
  ASSERT_EQ(p[0].payments.size(), 1);
  EXPECT_EQ(p[0].payments[0].amount, 4625);
  EXPECT_TRUE(komunikaty_drukarki.all().isEmpty());
  EXPECT_TRUE(fiskalne.komunikaty.isEmpty()) << fiskalne.komunikaty.join('|').toStdString();
  EXPECT_TRUE(blokada_wolna());
}

TEST_P(ZapisElzab, ReceiptRefusedAtItsEndStaysUnmarkedButSaved) {
  podlacz();
  // Each kind is made to refuse the receipt's end; none is then on the printer, 'N' is stored and
  // the driver says so once.
  if (esc) esc->failNth('$', 1, sim::ElzabEscPrinter::Fault::Refuse);
  if (stx) stx->failNth(QStringLiteral("LCL"), 1, sim::ElzabStxPrinter::Fault::Refuse, sim::ElzabStxPrinter::kTotal);
  OtoczenieFiskalne fiskalne;
  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(w.id_naglowka)).toString(), "N");
  EXPECT_TRUE(paragony().isEmpty());
  EXPECT_EQ(komunikaty_drukarki.all().size(), 1) << komunikaty_drukarki.all().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rodzaje, ZapisElzab, ::testing::Values(1, 4),
                         [](const auto& i) { return i.param == 1 ? std::string("ElzabESC") : std::string("ElzabSTX"); });

}  // namespace

namespace {

// The real card dialog on a simulated terminal that approves 46.25; each terminal brings its
// settings, its script, its own account of the payment and what its confirmation carries.
class ZapisKarta : public Zapis {
 protected:
  // Both card-dialog calls, with and without zaliczone, go to the program's own dialog.
  struct ZOknemKarty : Otoczenie {
    int platnosc_karta(const R_oper& o, int id, Currency& karta, Currency& gotowka) override {
      return zapis_otoczenie_domyslne().platnosc_karta(o, id, karta, gotowka);
    }
    int platnosc_karta(const R_oper& o, int id, Currency& karta, Currency& gotowka, std::vector<int>& zaliczone) override {
      return zapis_otoczenie_domyslne().platnosc_karta(o, id, karta, gotowka, zaliczone);
    }
  };

  // The terminal's settings and script; what it gives back lives until the payment ends.
  virtual std::unique_ptr<QObject> przygotuj_terminal() = 0;
  virtual void sprawdz_terminal() = 0;
  // Texts the saved confirmation of the sale's payment holds.
  virtual QStringList w_potwierdzeniu(int id_naglowka) const = 0;

  // straz keeps what przygotuj_terminal returns alive until the sale returns; potwierdz starts the
  // payment; the terminal is checked and no question may be asked.
  TWynik_zapisu sprzedaj() {
    const std::unique_ptr<QObject> straz = przygotuj_terminal();
    platform::ui::ModalDriver driver;
    driver.expect("Tplat_karta").click("potwierdz");
    const auto w = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), z_oknem);
    EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
    sprawdz_terminal();
    EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('|').toStdString();
    return w;
  }

  // Protocol, address and port of the card terminal.
  void terminal_pod(const char* protokol, const QString& adres, int port) {
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychProtokol"),
                      QString::fromLatin1(protokol));
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), adres);
    zapisz_rej_integer(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychPORT"), port);
  }

  // The text of the confirmed card payment for the header.
  QString potwierdzenie(int id) {
    return jeden(QStringLiteral("select POTW from KARTA_POTW_ZAPL where RODZAJ = 'P' and STATUS = 'T' and ID_POW = %1").arg(id))
        .toString();
  }

  // Waits run at 0.05 of their length for the fixture's life; the terminals use the same factor.
  sim::TimeScale skala{0.05};
  ZOknemKarty z_oknem;
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

// POLCARD: the terminal asks whether the signature matches, the operator presses Tak on
// the dialog, and the terminal approves.
class ZapisPolcard : public ZapisKarta {
 protected:
  // The script: opening, a payment of 4625 grosze, a question, the operator's answer, the result,
  // the end, then silence.
  std::unique_ptr<QObject> przygotuj_terminal() override {
    using sim::PolcardTerminal;
    terminal_pod("POLCARD", QStringLiteral("127.0.0.1"), terminal.port());
    PolcardTerminal::Script s;
    s.opening()
        .expectPayment(4625)
        .send(PolcardTerminal::prompt("Podpis zgodny?", 1, 60))
        .expect("|2821000|01|001|0|")
        .send(PolcardTerminal::result("000", "0000", PolcardTerminal::entry("1A08", 2, "A1B2C3")))
        .send(PolcardTerminal::end())
        .silence();
    terminal.play(s);

    // Every 10 ms the timer looks at the modal window; the first time a visible tak appears it
    // keeps the status text and clicks it, so it answers once.
    auto operator_ = std::make_unique<QTimer>();
    QObject::connect(operator_.get(), &QTimer::timeout, [this] {
      QWidget* okno = QApplication::activeModalWidget();
      auto* tak = okno ? okno->findChild<QPushButton*>(QStringLiteral("tak")) : nullptr;
      if (pytanie.isEmpty() && tak && tak->isVisible()) {
        pytanie = okno->findChild<QLabel*>(QStringLiteral("status"))->text();
        tak->click();
      }
    });
    operator_->start(10);
    return operator_;
  }
  void sprawdz_terminal() override {
    EXPECT_TRUE(terminal.waitPlayed());
    EXPECT_TRUE(terminal.failures().isEmpty()) << terminal.failures().join(" / ").toStdString();
    EXPECT_EQ(pytanie, "Podpis zgodny?");
  }
  QStringList w_potwierdzeniu(int) const override {
    return {R"(<platnosc Protokol="POLCARD" Status="0000"><dane TagID="1A08">A1B2C3</dane></platnosc>)"};
  }

  sim::PolcardTerminal terminal{0.05};
  QString pytanie;
};

// PAYTEL: a paired terminal that reports a stage and approves.
class ZapisPaytel : public ZapisKarta {
 protected:
  std::unique_ptr<QObject> przygotuj_terminal() override {
    // The same key goes to the settings, in upper-case hex, and to the terminal, so the two pair.
    const QByteArray klucz = QByteArray::fromHex("000102030405060708090A0B0C0D0E0F");
    terminal_pod("PAYTEL", QStringLiteral("127.0.0.1"), terminal.port());
    zapisz_rej_string(kKlucz, QStringLiteral("TerminalePlatnicze"), QStringLiteral("PayTel_PT000123"),
                      QString::fromLatin1(klucz.toHex().toUpper()));
    terminal.setKey(klucz);
    sim::PaytelTerminal::Behaviour b;
    // The terminal reports one stage before approving; its messages must come as T1 then S1.
    b.stages = {"90"};
    terminal.setBehaviour(b);
    return nullptr;
  }
  void sprawdz_terminal() override {
    EXPECT_TRUE(terminal.waitClosed());
    EXPECT_EQ(terminal.codes(), (QStringList{"T1", "S1"}));
  }
  // The confirmation carries field 4 as P followed by the header id.
  QStringList w_potwierdzeniu(int id_naglowka) const override {
    return {R"(<platnosc Protokol="PAYTEL" Status="0"><pakiet Typ="S1">)",
            QStringLiteral(R"(<pole Nr="4">P%1</pole>)").arg(id_naglowka)};
  }

  sim::PaytelTerminal terminal{0.05};
};

// PeP: a terminal found by discovery reports its stages and approves with its result data.
class ZapisPep : public ZapisKarta {
 protected:
  std::unique_ptr<QObject> przygotuj_terminal() override {
    using sim::PepTerminal;
    // The terminal's discovered address and port, and the terminal data setting.
    terminal_pod("PEP", terminal.address(), terminal.port());
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychDane"), QStringLiteral("TERM0001"));
    PepTerminal::Script s;
    s.expect("UP00101")
        .send(PepTerminal::message("UP10152", "1"))
        .send(PepTerminal::message("UP10151", "0", PepTerminal::tlv("DF02", "4625") + PepTerminal::tlv("50", "56495341")))
        .send(PepTerminal::message("UP10152", "9"))
        .silence();
    terminal.play(s);
    return nullptr;
  }
  void sprawdz_terminal() override {
    EXPECT_TRUE(terminal.waitPlayed());
    EXPECT_TRUE(terminal.failures().isEmpty()) << terminal.failures().join(" / ").toStdString();
    EXPECT_EQ(terminal.goodbyes(), 1);
  }
  QStringList w_potwierdzeniu(int) const override {
    return {R"(<platnosc Protokol="PEP" Status="0"><TLV Tag="DF02">4625</TLV><TLV Tag="50">56495341</TLV></platnosc>)"};
  }

  sim::PepTerminal terminal{0.05};
};

// Lets each terminal fixture run the same typed tests.
template <class Terminal>
class ZapisKartaTerminala : public Terminal {};

// Readable suite names for the three fixtures.
struct NazwaTerminala {
  template <class T>
  static std::string GetName(int) {
    if (std::is_same_v<T, ZapisPolcard>) return "Polcard";
    if (std::is_same_v<T, ZapisPaytel>) return "Paytel";
    return "Pep";
  }
};

using Terminale = ::testing::Types<ZapisPolcard, ZapisPaytel, ZapisPep>;
TYPED_TEST_SUITE(ZapisKartaTerminala, Terminale, NazwaTerminala);

TYPED_TEST(ZapisKartaTerminala, CardSaleIsSavedWithWhatTheTerminalConfirmed) {
  // this-> reaches the fixture's members, as the base depends on the type.
  const auto w = this->sprzedaj();
  ASSERT_TRUE(w.zapisana()) << w.wynik << this->z_oknem.komunikaty.join('|').toStdString();
  EXPECT_EQ(this->jeden(QStringLiteral("select list(RODZAJ || KWOTA) from DET_NAG_PL where ID_NAG = %1").arg(w.id_naglowka))
                .toString(),
            "K46.25");
  EXPECT_EQ(zaplacono_karta(w.id_naglowka), zl("46.25"));
  const QString p = this->potwierdzenie(w.id_naglowka);
  for (const QString& tekst : this->w_potwierdzeniu(w.id_naglowka)) EXPECT_TRUE(p.contains(tekst)) << p.toStdString();
}

// The terminal took the money and the sale then failed: its confirmation is in the
// database and the operator hears what the terminal took.
TYPED_TEST(ZapisKartaTerminala, ApprovedPaymentOutlivesAFailedSale) {
  // Line inserts fail after the approval: no payment rows, yet 46.25 paid and its confirmation
  // kept, and the message names the amount.
  this->sql("create exception AWARIA 'awaria'");
  this->sql("create trigger T1 for DET_POZ before insert as begin exception AWARIA; end");
  const auto w = this->sprzedaj();
  EXPECT_FALSE(w.zapisana());
  EXPECT_EQ(this->ile("select count(*) from DET_NAG_PL"), 0);
  EXPECT_EQ(zaplacono_karta(w.id_naglowka), zl("46.25"));
  const QString p = this->potwierdzenie(w.id_naglowka);
  for (const QString& tekst : this->w_potwierdzeniu(w.id_naglowka)) EXPECT_TRUE(p.contains(tekst)) << p.toStdString();
  EXPECT_TRUE(this->z_oknem.komunikaty.join('|').contains("46,25 zł")) << this->z_oknem.komunikaty.join('|').toStdString();
}

// The widget a touch at p reaches: windows kept on top lie over the others, the modal window
// in front over the rest.
QWidget* dotyk(const QPoint& p) {
  // Among visible windows holding p, a stays-on-top window ranks 2, the active modal one 1, others
  // 0; the first of the highest rank wins, then the child under p or the window itself.
  QWidget* wierzch = nullptr;
  int poziom = -1;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->frameGeometry().contains(p)) continue;
    const int n = (w->windowFlags() & Qt::WindowStaysOnTopHint) ? 2 : w == QApplication::activeModalWidget() ? 1 : 0;
    if (n > poziom) {
      poziom = n;
      wierzch = w;
    }
  }
  if (!wierzch) return nullptr;
  QWidget* c = wierzch->childAt(wierzch->mapFromGlobal(p));
  return c ? c : wierzch;
}

// Uses the terminal setup of ZapisPaytel with a screen size per case.
class ZapisKartaEkran : public ZapisPaytel, public ::testing::WithParamInterface<QSize> {};

// The card dialog opens inside the save, under its wait window: at either screen size every
// key of the dialog takes a touch.
TEST_P(ZapisKartaEkran, TheCardDialogsKeysTakeATouchUnderTheSavesWaitWindow) {
  // The screen size holds for this case only.
  platform::ui::ScopedScreenMetrics ekran(QRect(QPoint(0, 0), GetParam()));
  const std::unique_ptr<QObject> straz = przygotuj_terminal();
  platform::ui::ModalDriver driver;
  int klawisze = 0;
  driver.expect("Tplat_karta")
      .run([&](QWidget* okno) {
        // The save's wait window is up with its text; each visible key's centre lies on the screen
        // and a touch there reaches that key, not the wait window.
        ASSERT_NE(czekaj, nullptr);
        EXPECT_EQ(czekaj->napis->text(), "Aktualizacja ! Proszę czekać!");
        for (QPushButton* b : okno->findChildren<QPushButton*>()) {
          if (!b->isVisible()) continue;
          ++klawisze;
          const QPoint srodek = b->mapToGlobal(b->rect().center());
          EXPECT_TRUE(platform::ui::ScreenMetrics::available().contains(srodek)) << b->objectName().toStdString();
          EXPECT_EQ(dotyk(srodek), b) << b->objectName().toStdString() << " (" << b->text().toStdString() << ")";
        }
      })
      .click("wroc");
  const auto w = zaplac_karta(rachunek, 5, QStringLiteral("46,25"), QString(), z_oknem);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_FALSE(w.zapisana());
  // The twelve keys of the keypad and the four of the dialog's foot.
  EXPECT_EQ(klawisze, 16);
}

INSTANTIATE_TEST_SUITE_P(Ekrany, ZapisKartaEkran, ::testing::Values(QSize(800, 600), QSize(1024, 768)),
                         [](const auto& i) { return std::to_string(i.param.width()) + "x" + std::to_string(i.param.height()); });

// The terminal took the money, its confirmation could not be written and the sale then
// failed: once the faults clear, cash for the same receipt asks about the charge first
// instead of charging the guest twice.
TYPED_TEST(ZapisKartaTerminala, ApprovalWithoutItsConfirmationMakesTheCashPaymentAskFirst) {
  // Both triggers raise the existing BRAK_TOWARU with their own text: the line insert and the
  // confirmation insert fail.
  this->sql("create trigger AWARIA_PARAGONU for DET_POZ before insert as begin exception BRAK_TOWARU 'awaria'; end");
  this->sql("create trigger AWARIA_POTWIERDZENIA for KARTA_POTW_ZAPL before insert as begin exception BRAK_TOWARU "
            "'awaria'; end");
  TWynik_zapisu karta;
  {
    // The block ends the terminal's guard before the next steps.
    const std::unique_ptr<QObject> straz = this->przygotuj_terminal();
    platform::ui::ModalDriver driver;
    driver.expect("Tplat_karta").click("potwierdz");
    karta = zaplac_karta(this->rachunek, 5, QStringLiteral("46,25"), QString(), this->z_oknem);
    EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
    this->sprawdz_terminal();
  }
  ASSERT_FALSE(karta.zapisana());
  // The approval without a stored confirmation is told through the question seam; the attempt row
  // keeps 46.25.
  EXPECT_EQ(this->pytania.texts(), QStringList{"Terminal przyjął płatność kartą 46,25 zł, ale jej potwierdzenia nie udało "
                                               "się zapisać w bazie danych. Zanotuj tę płatność."});
  EXPECT_EQ(this->ile("select count(*) from KARTA_POTW_ZAPL"), 0);
  EXPECT_EQ(this->jeden(QStringLiteral("select cast(KWOTA as numeric(18, 2)) from KARTA_PROBY where RODZAJ = 'P' and "
                                       "ID_POW = %1")
                            .arg(karta.id_naglowka))
                .toString(),
            "46.25");

  // With the triggers gone, cash for the same receipt asks about the attempt first; no saves
  // nothing.
  this->sql("drop trigger AWARIA_PARAGONU");
  this->sql("drop trigger AWARIA_POTWIERDZENIA");
  this->z_oknem.komunikaty.clear();
  this->z_oknem.odpowiedzi = {false};
  const auto gotowka = zaplac_gotowka(this->rachunek, 5, QStringLiteral("46,25"), QString(), this->z_oknem);
  EXPECT_FALSE(gotowka.zapisana());
  ASSERT_EQ(this->z_oknem.pytania.size(), 1) << this->z_oknem.pytania.join('|').toStdString();
  EXPECT_TRUE(this->z_oknem.pytania[0].startsWith("Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę "
                                                  "(kwota 46,25 zł"))
      << this->z_oknem.pytania[0].toStdString();
  EXPECT_EQ(this->ile("select count(*) from DET_NAG"), 0);
}

}  // namespace

namespace {

// The grid, the save and the receipt data agree to the grosz for every price, discount and
// two-decimal quantity, boundary ones among them: what the printer is sent adds up to
// exactly what was paid and stored.
TEST_F(Zapis, BillSaveAndReceiptAgreeOverASweepOfPricesDiscountsAndQuantities) {
  // 10 prices × 8 discounts × 5 quantities = 400 lines, ids 20001 to 20400.
  sql("delete from PXD_KOSZYK");
  const char* ceny[] = {"50.03", "149.97", "150.01", "0.01", "0.25", "3.33", "9.99", "12.35", "99.95", "1234.56"};
  const char* rabaty[] = {"0", "0.01", "12.5", "33.33", "50", "66.67", "99.99", "15.55"};
  const char* ilosci[] = {"1", "0.25", "4.14", "2.5", "0.07"};
  int id = 20000;
  for (const char* c : ceny)
    for (const char* r : rabaty)
      for (const char* i : ilosci)
        wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, "
                               "TYP, ID_MAG) values (%1, 'BAR1', 5, 'Kawa', %2, %3, %4, '23', 'U', 1)")
                    .arg(++id)
                    .arg(QString::fromLatin1(c), QString::fromLatin1(i), QString::fromLatin1(r)));
  rachunek.odswiez();
  // Each line as the grid shows it, in whole grosze.
  std::map<int, qint64> w_siatce;
  qint64 suma_siatki = 0;
  for (int w = 0; w < rachunek.liczba_pozycji(); ++w) {
    // Each line's grid value rounded to whole grosze, keyed by its id.
    const qint64 g = std::llround(static_cast<double>(rachunek.wartosc_pozycji(w)) * 100.0);
    w_siatce[rachunek.pole(w, QStringLiteral("ID")).toInt()] = g;
    suma_siatki += g;
  }
  ASSERT_EQ(w_siatce.size(), std::size(ceny) * std::size(rabaty) * std::size(ilosci));
  // The grosz sum times 100 as a raw Currency is the total this test compares with the bill's
  // text.
  EXPECT_EQ(rachunek.suma_tekst(false), Currency::fromRaw(suma_siatki * 100).toString(2, ','));

  const auto w = zapisz_sprzedaz(dane(Currency::fromRaw(suma_siatki * 100).toString(2, '.').toLatin1().constData()), ot);
  ASSERT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select NETTO + VAT from DET_NAG where ID = %1").arg(w.id_naglowka)).toCurrency().toGrosze(),
            suma_siatki);

  devices::TNaglowekParagonu naglowek;
  std::vector<devices::TPozycjaParagonu> pozycje;
  ustaw_kazda_stawke();
  // Receipt data read the way printing reads it, for company 1 and kind 'P'.
  ASSERT_TRUE(devices::PobierzDaneParagonu(1, QLatin1Char('P'), w.id_naglowka, QStringLiteral("DET_POZ"),
                                           QStringLiteral("DET_NAG"), naglowek, pozycje));
  EXPECT_EQ(naglowek.total, suma_siatki);
  EXPECT_EQ(naglowek.gotowka, suma_siatki);
  // Line by line, in the order saved (the basket's ids ascending).
  ASSERT_EQ(pozycje.size(), w_siatce.size());
  auto it = w_siatce.begin();
  for (const auto& p : pozycje) {
    EXPECT_EQ(p.wartosc, it->second) << "basket line " << it->first;
    ++it;
  }
}

// Said when the receipt may have printed.
const QString kMozeWydrukowany = QStringLiteral(
    "Sprzedaż została zapisana. Paragon fiskalny mógł zostać wydrukowany: sprawdź na drukarce, zanim wydrukujesz go "
    "ponownie.");

// One printer kind of the save: how it starts, and the receipt's fiscal state after its
// closing is carried out with the answer lost, and after a closing never carried out.
struct KasaFiskalna {
  // nazwa names the kind; rodzaj is its number; uruchom starts a simulated printer; the other
  // three give the state stored after each closing fault.
  const char* nazwa;
  int rodzaj;
  std::function<std::unique_ptr<drogi::DrukarkaDrogi>(bool)> uruchom;
  const char* po_zgubionej_odpowiedzi;
  const char* po_niewykonanym_zamknieciu;
  const char* po_nieczytelnej_odpowiedzi;  // the closing carried out, its answer unreadable
};
void PrintTo(const KasaFiskalna& k, std::ostream* os) { *os << k.nazwa; }

class ZapisNaDrukarce : public Zapis, public ::testing::WithParamInterface<KasaFiskalna> {
 protected:
  void SetUp() override {
    // The printer is started and its port written before the kind and rates are set.
    Zapis::SetUp();
    podlacz();
    ustaw_drukarke("RodzajDrukarki_", QString::number(GetParam().rodzaj));
    ustaw_kazda_stawke();
  }
  // A printer just switched on.
  void podlacz() {
    // The old printer goes first, so its port is closed before a new one starts.
    drukarka.reset();
    drukarka = GetParam().uruchom(false);
    ustaw_drukarke("PortDrukarkiFiskalnej_", drukarka->sciezka());
  }
  QString stan(int id) {
    return jeden(QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(id)).toString();
  }
  // The one basket line of a price, quantity and discount, in the table the save reads.
  void jedna_linia(const QString& cena, const QString& ilosc, const QString& rabat) {
    wykonaj(QStringLiteral("delete from PXD_KOSZYK"));
    wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, "
                           "ID_MAG) values (9003, 'BAR1', 5, 'Kawa', %1, %2, %3, '23', 'U', 1)")
                .arg(cena, ilosc, rabat));
  }
  enum class Usterka { Zgubiona, Niewykonane, Nieczytelna };
  // lacze: the line itself fails at the closing too, after handing the closing to the printer.
  void zamkniecie_bez_odpowiedzi(Usterka usterka, std::optional<sim::FaultyLink::Fault> lacze = std::nullopt);
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  std::unique_ptr<drogi::DrukarkaDrogi> drukarka;
  OtoczenieFiskalne fiskalne;
};

TEST_P(ZapisNaDrukarce, BoundaryDiscountsPrintExactlyWhatWasPaidAndStored) {
  struct Przypadek {
    const char* cena;
    const char* ilosc;
    const char* rabat;
    const char* na_rachunku;
    qint64 grosze;
  };
  // Worked numbers: 50.03 × 0.6667 = 33.355001 → 33.36; 149.97 × 0.3333 = 49.985001 → 49.99;
  // 150.01 × 0.0001 = 0.015001 → 0.02.
  const Przypadek przypadki[] = {{"50.03", "1", "33.33", "33,36", 3336},
                                 {"149.97", "1", "66.67", "49,99", 4999},
                                 {"150.01", "1", "99.99", "0,02", 2},
                                 // 0.25 × 4.14 = 1.035: half a grosz, rounded up as the printers do
                                 {"0.25", "4.14", "0", "1,04", 104}};
  // The printer lives through every round, so receipts add up.
  qsizetype wydrukowane = 0;
  for (const Przypadek& p : przypadki) {
    jedna_linia(QString::fromLatin1(p.cena), QString::fromLatin1(p.ilosc), QString::fromLatin1(p.rabat));
    rachunek.odswiez();
    EXPECT_EQ(rachunek.suma_tekst(false), QString::fromLatin1(p.na_rachunku)) << p.cena;
    // The bill's text with a dot is the cash paid.
    const QByteArray zaplata = rachunek.suma_tekst(false).replace(',', '.').toLatin1();
    const auto w = zapisz_sprzedaz(dane(zaplata.constData()), fiskalne);
    ASSERT_TRUE(w.zapisana()) << w.wynik;
    EXPECT_EQ(jeden(QStringLiteral("select NETTO + VAT from DET_NAG where ID = %1").arg(w.id_naglowka)).toCurrency().toGrosze(),
              p.grosze);
    EXPECT_EQ(stan(w.id_naglowka), "T") << p.cena << " " << komunikaty_drukarki.all().join('|').toStdString();
    const auto paragony = drukarka->paragony();
    ASSERT_EQ(paragony.size(), ++wydrukowane) << p.cena;
    EXPECT_EQ(paragony.back().suma, p.grosze) << p.cena;
  }
  EXPECT_TRUE(fiskalne.komunikaty.isEmpty()) << fiskalne.komunikaty.join('|').toStdString();
}

// A pass's 100 % discount leaves a line worth nothing: the sale keeps it, the receipt leaves
// it off, and the paid lines print.
TEST_P(ZapisNaDrukarce, LineWorthNothingIsLeftOffTheReceiptBesidePaidLines) {
  // The massage at 100 % is worth 0: both lines saved, the receipt holds the coffee's 2625 grosze
  // alone.
  sql("update PXD_KOSZYK set RABAT = 100 where ID = 9002");
  const auto w = zapisz_sprzedaz(dane("26.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(stan(w.id_naglowka), "T") << komunikaty_drukarki.all().join('|').toStdString();
  EXPECT_EQ(ile("select count(*) from DET_POZ"), 2);
  const auto paragony = drukarka->paragony();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].pozycje, QStringList{"Kawa x 3 = 2625"});
  EXPECT_EQ(paragony[0].suma, 2625);
  EXPECT_TRUE(komunikaty_drukarki.all().isEmpty()) << komunikaty_drukarki.all().join('|').toStdString();
}

// Every line worth nothing: no receipt is opened, and the operator is told.
TEST_P(ZapisNaDrukarce, ReceiptWithNothingLeftToPrintIsNotOpened) {
  // Every line at 100 %: no receipt, and the driver says why.
  sql("update PXD_KOSZYK set RABAT = 100");
  const auto w = zapisz_sprzedaz(dane("0"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_TRUE(drukarka->paragony().isEmpty());
  EXPECT_EQ(komunikaty_drukarki.all(),
            QStringList{"Paragon nie ma pozycji o wartości większej od zera. Paragon fiskalny nie został wydrukowany."});
}

// A VAT letter the printer has no rate for: no receipt is opened on any kind, and the line is named.
TEST_P(ZapisNaDrukarce, LetterOutsideThePrintersTableOpensNoReceipt) {
  ustaw_drukarke("Stawka23_", QStringLiteral("H"));
  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  EXPECT_EQ(stan(w.id_naglowka), "N");
  EXPECT_TRUE(drukarka->paragony().isEmpty());
  EXPECT_EQ(drukarka->anulowane(), 0);
  EXPECT_EQ(komunikaty_drukarki.all(),
            QStringList{"Błąd 1 linii paragonu: nieznane drukarce oznaczenie stawki VAT \"H\" (23)."});
}

// The closing's answer is lost or unreadable, or the line reports the closing's send failed
// after handing it over: where the printer can be asked, its answer settles the receipt;
// where it cannot, the receipt is recorded as uncertain and the operator told so. An error
// raised once the closing was on the line leaves it uncertain on every kind. Never a second
// receipt, never a plain "without a receipt" for one that may exist.
void ZapisNaDrukarce::zamkniecie_bez_odpowiedzi(Usterka usterka, std::optional<sim::FaultyLink::Fault> lacze) {
  // The drivers' waits for a lost answer run on the program's clock: it must move.
  platform::clock::setNow(platform::clock::now(), false);
  platform::clock::setTimeScale(0.1);
  // The receipt exists on the printer unless the closing was never carried out.
  const bool wykonane = usterka != Usterka::Niewykonane;
  if (usterka == Usterka::Zgubiona)
    drukarka->zgub_odpowiedz_na_zamkniecie();
  else if (usterka == Usterka::Nieczytelna)
    drukarka->zaklocz_odpowiedz_na_zamkniecie();
  else
    drukarka->zgub_zamkniecie();
  std::optional<sim::ScopedFaultyLinks> usterka_lacza;
  // The link fault hits once, on the send that carries the closing.
  if (lacze) usterka_lacza.emplace([this](const QByteArray& r) { return drukarka->zamkniecie(r); }, 1, *lacze);
  const auto w = zapisz_sprzedaz(dane("46.25"), fiskalne);
  ASSERT_TRUE(w.zapisana()) << w.wynik;
  if (usterka_lacza) {
    EXPECT_TRUE(usterka_lacza->fired());
  }
  const QString komunikaty = komunikaty_drukarki.all().join('|');
  // An error raised after the closing went out means '?' on every kind; otherwise the kind's own
  // answer for the fault.
  const QString oczekiwany = QString::fromLatin1(lacze == sim::FaultyLink::Fault::ReadThrows ? "?"
                                                 : usterka == Usterka::Zgubiona      ? GetParam().po_zgubionej_odpowiedzi
                                                 : usterka == Usterka::Nieczytelna ? GetParam().po_nieczytelnej_odpowiedzi
                                                                                   : GetParam().po_niewykonanym_zamknieciu);
  EXPECT_EQ(stan(w.id_naglowka), oczekiwany) << komunikaty.toStdString();
  EXPECT_EQ(drukarka->paragony_gdy(wykonane ? 1 : 0).size(), wykonane ? 1 : 0);
  // The result's flags match the stored state.
  EXPECT_EQ(w.paragon_niepewny, oczekiwany == "?");
  EXPECT_EQ(w.bez_paragonu, oczekiwany == "N");
  if (oczekiwany == "T") {
    EXPECT_TRUE(fiskalne.komunikaty.isEmpty()) << fiskalne.komunikaty.join('|').toStdString();
  } else if (oczekiwany == "?") {
    EXPECT_EQ(fiskalne.komunikaty, QStringList{kMozeWydrukowany});
    // An error that escapes the driver is told by the save alone.
    if (!komunikaty.isEmpty()) {
      EXPECT_TRUE(komunikaty.contains(devices::paragon_mogl_zostac_wydrukowany())) << komunikaty.toStdString();
    }
  } else {
    EXPECT_EQ(fiskalne.komunikaty, QStringList{"Sprzedaż została zapisana bez paragonu fiskalnego."});
    EXPECT_FALSE(komunikaty.contains(devices::paragon_mogl_zostac_wydrukowany())) << komunikaty.toStdString();
  }
}

TEST_P(ZapisNaDrukarce, LostAnswerToAClosingCarriedOut) { zamkniecie_bez_odpowiedzi(Usterka::Zgubiona); }
TEST_P(ZapisNaDrukarce, LostAnswerToAClosingNeverCarriedOut) { zamkniecie_bez_odpowiedzi(Usterka::Niewykonane); }
TEST_P(ZapisNaDrukarce, UnreadableAnswerToAClosingCarriedOut) { zamkniecie_bez_odpowiedzi(Usterka::Nieczytelna); }
// The closing was handed to the line and its send then reported failed (a serial queue held
// by XOFF or CTS): it may print, so it counts as a lost answer, never as "not printed".
TEST_P(ZapisNaDrukarce, ClosingHandedToTheLineAndCarriedOutThoughItsSendFailed) {
  zamkniecie_bez_odpowiedzi(Usterka::Zgubiona, sim::FaultyLink::Fault::SendReportedFailed);
}
TEST_P(ZapisNaDrukarce, ClosingHandedToTheLineNeverCarriedOutThoughItsSendFailed) {
  zamkniecie_bez_odpowiedzi(Usterka::Niewykonane, sim::FaultyLink::Fault::SendReportedFailed);
}
// ReadThrows gives '?' whatever the kind.
TEST_P(ZapisNaDrukarce, ErrorRaisedAfterTheClosingWentOut) {
  zamkniecie_bez_odpowiedzi(Usterka::Zgubiona, sim::FaultyLink::Fault::ReadThrows);
}

// Kinds 0, 3 and 6 can be asked afterwards: a closing carried out gives 'T', one never carried out
// 'N'; kinds 1 and 4 store '?' in all three.
INSTANTIATE_TEST_SUITE_P(
    Drukarki, ZapisNaDrukarce,
    ::testing::Values(KasaFiskalna{"Thermal", 0, drogi::uruchom_thermal, "T", "N", "T"},
                      KasaFiskalna{"Posnet", 3, drogi::uruchom_posnet, "T", "N", "T"},
                      KasaFiskalna{"ElzabEsc", 1, drogi::uruchom_elzab_esc, "?", "?", "?"},
                      KasaFiskalna{"ElzabStx", 4, drogi::uruchom_elzab_stx, "?", "?", "?"},
                      KasaFiskalna{"Novitus", 6, drogi::uruchom_novitus, "T", "N", "T"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace
