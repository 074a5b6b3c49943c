// One workstation reaches the Firebird server (started by the test) through a proxy that
// can stall or break the link: the screen's thread is never held beyond its bound, a silent
// holder of a lock can be ended by another workstation, and a commit whose answer was lost
// is settled on the next connection.
#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_serwer.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/rachunek_platnosci.h"
#include "sales/main/glowne_ustawienia.h"
#include "tests/sim/BlackHoleListener.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/StallingProxy.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QProcess>
#include <QTimer>

#include <memory>
#include <optional>
#include <thread>

using namespace platform::db;
using platform::Currency;
using testenv::StallingProxy;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// The wait window as the sales desk shows it: what it said and how often the screen lived.
class OknoSerwera : public TOczekiwanieSerwera {
 public:
  QStringList teksty;
  int zywe = 0;
  void pokaz(const QString& t, bool) override { teksty << t; }
  bool czekaj(int ms) override {
    ++zywe;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, ms);
    QThread::msleep(std::min(ms, 5));
    return false;
  }
  void ukryj() override {}
};

// The payment buttons' world without windows: cash only, messages recorded.
class Kasa : public IPlatnosci_otoczenie {
 public:
  QStringList komunikaty;
  R_oper zaloguj(int) override { return R_oper{QStringLiteral("Nowak Piotr"), 3, 0, QStringLiteral("FK"), QString()}; }
  bool moze_przyjac_platnosc(const R_oper&) override { return true; }
  void reszta_gotowki(const QString&, Currency) override {}
  bool wybierz_karnet(const QString&, int&, Currency&) override { return false; }
  bool doplata_karta(Currency) override { return false; }
  bool wybierz_kuracjusza(int&) override { return false; }
  int identyfikacja(int) override { return 2; }
  TPrzeniesienieNaPokoj na_pokoj(int, int, const QString&, const QString&, const QString&) override {
    return TPrzeniesienieNaPokoj::przeniesiono;
  }
  void komunikat(const QString& t, int) override { komunikaty << t; }
  int platnosc_karta(const R_oper&, int, Currency&, Currency&) override { return 2; }
  bool procedura(const QString&, int, int) override { return true; }
  void otworz_kasetke(int, long double) override {}
  bool drukuj_paragon(int, const QString&, int) override { return true; }
  bool pytanie(const QString&) override { return false; }
};

class Lacze : public ::testing::Test {
 protected:
  void SetUp() override {
    bool skip = false;
    const QString why = serwer.startWithDemoDatabase(QStringLiteral("OSTRELIA.FDB"), testenv::sourceDir() + "/scripts/create-db", skip);
    if (skip) GTEST_SKIP() << "Firebird server test skipped: " << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    proxy = std::make_unique<StallingProxy>(serwer.port());
    // Every wait of the program a tenth as long: the bounds below are 0.3 s and 3 s.
    platform::clock::setTimeScale(0.1);
    bar = QStringLiteral("BAR1");
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    id_firmy = 1;
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("FiskalizujParagonyNaTymKomputerze_1"),
                      QStringLiteral("0"));
    inna = polacz(bezposrednio());
    polacz_program();
    platform::ui::Seam<TOczekiwanieSerwera>::install(&okno);
    zainstaluj_oczekiwanie_serwera();
  }
  void TearDown() override {
    odinstaluj_oczekiwanie_serwera();
    platform::db::setBeforeSendHook({});
    platform::ui::Seam<TOczekiwanieSerwera>::install(nullptr);
    rachunek.reset();
    DM1 = nullptr;
    dm.reset();
    inna.reset();
    proxy.reset();
    platform::clock::setTimeScale(1.0);
    bar.clear();
    id_stacji.clear();
  }

  QString bezposrednio() const { return serwer.database(QStringLiteral("OSTRELIA.FDB")); }
  QString przez_proxy() const {
    QString b = bezposrednio();
    return b.replace(QStringLiteral("/%1:").arg(serwer.port()), QStringLiteral("/%1:").arg(proxy->port()));
  }
  std::unique_ptr<Connection> polacz(const QString& baza) const {
    ConnectionParameters p;
    p.database = baza;
    p.password = serwer.password();
    p.charset = QStringLiteral("WIN1250");
    auto c = std::make_unique<Connection>(p);
    c->open();
    return c;
  }
  // The program (re)started: its data module reaches the server through the proxy.
  void polacz_program() {
    rachunek.reset();
    DM1 = nullptr;
    dm.reset();
    dm = std::make_unique<TDM1>();
    DM1 = dm.get();
    dm->polacz(przez_proxy(), QStringLiteral("SYSDBA"), serwer.password(), QStringLiteral("WIN1250"));
  }
  void wykonaj(const QString& sql) { testenv::executeCommitted(*inna, sql); }
  int ile(const QString& sql) { return testenv::firstValue(*inna, sql).toInt(); }
  // Table 5 of BAR1 with a service of 46.25, its bill open.
  void stolik_z_rachunkiem() {
    wykonaj("delete from DET_NAG");
    wykonaj("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG) "
            "values (9002, 'BAR1', 5, 'Masaż', 46.25, 1, 0, 'ZW', 'U', 1)");
    rachunek = std::make_unique<TRachunek_dane>();
    rachunek->otworz(5);
  }
  // The link does what is asked just before the sale's commit goes out: the one made while
  // the save holds the receipt numbers (the server's time, read now, needs no commit then).
  void przy_zatwierdzeniu(StallingProxy::Mode tryb) {
    czas_serwera();
    platform::db::setBeforeSendHook([this, tryb](bool commit) {
      if (commit && ile("select count(*) from UNIKATY_AKTYWNE where UNIKAT = 'PR_NR_PA'") == 1) proxy->setMode(tryb);
    });
  }

  testenv::FirebirdServer serwer;
  std::unique_ptr<StallingProxy> proxy;
  std::unique_ptr<Connection> inna;
  std::unique_ptr<TDM1> dm;
  std::unique_ptr<TRachunek_dane> rachunek;
  OknoSerwera okno;
};

// The link stalls under a query: the wait window says so in Polish while the screen lives
// on, and the call is given up at its bound as a lost connection told in Polish.
TEST_F(Lacze, StalledQueryIsShownAndGivenUpAtItsBound) {
  int tykniec = 0;
  QTimer zegar;
  QObject::connect(&zegar, &QTimer::timeout, [&] { ++tykniec; });
  zegar.start(50);
  proxy->setMode(StallingProxy::Mode::Stall);
  QElapsedTimer t;
  t.start();
  try {
    Transaction tr(DM1->IBBaza);
    Statement s(tr);
    s.setSql(QStringLiteral("select count(*) from OPERATORZY"));
    s.execute();
    ADD_FAILURE() << "the stalled query answered";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.text().toStdString();
    EXPECT_EQ(QString::fromStdString(e.what()), komunikat_serwer_nie_odpowiedzial());
  }
  // 3 s bound, 0.5 s to end after the abort; far below the proxy's own 40 s.
  EXPECT_LT(t.elapsed(), 15000);
  EXPECT_EQ(okno.teksty, QStringList{komunikat_serwer_nie_odpowiada()});
  EXPECT_GT(okno.zywe, 10);
  EXPECT_GT(tykniec, 10);
}

// Opening the database gets no answer: a server that takes the link and says nothing, or an
// address that drops the connection request. The opening is given up at a call's bound as a
// lost connection, told in Polish, and the start-up says what to check.
struct OtwarcieBezOdpowiedzi {
  const char* nazwa;
  bool czarna_dziura;
};

void PrintTo(const OtwarcieBezOdpowiedzi& o, std::ostream* os) { *os << o.nazwa; }

class LaczeOtwarcie : public Lacze, public ::testing::WithParamInterface<OtwarcieBezOdpowiedzi> {};

TEST_P(LaczeOtwarcie, IsGivenUpAtTheBoundOfACall) {
  sim::BlackHoleListener dziura;
  QString adres = przez_proxy();
  if (GetParam().czarna_dziura)
    adres.replace(QStringLiteral("/%1:").arg(proxy->port()), QStringLiteral("/%1:").arg(dziura.port()));
  else
    proxy->setMode(StallingProxy::Mode::Stall);
  dm->rozlacz();
  QElapsedTimer t;
  t.start();
  std::optional<DbError> blad;
  try {
    dm->polacz(adres, QStringLiteral("SYSDBA"), serwer.password(), QStringLiteral("WIN1250"));
  } catch (const DbError& e) {
    blad = e;
  }
  // 3 s bound; the proxy would hold the link 40 s, the address about two minutes.
  EXPECT_LT(t.elapsed(), 10000);
  ASSERT_TRUE(blad.has_value()) << "an opening without an answer succeeded";
  EXPECT_TRUE(blad->isConnectionLost()) << blad->text().toStdString();
  EXPECT_EQ(QString::fromStdString(blad->what()), komunikat_serwer_nie_odpowiedzial());
  EXPECT_EQ(okno.teksty, QStringList{komunikat_serwer_nie_odpowiada()});
  EXPECT_FALSE(dm->polaczony());
  const QString przyczyna = przyczyna_braku_polaczenia(adres, zbadaj_plik_bazy(adres), &*blad);
  EXPECT_TRUE(przyczyna.startsWith(QStringLiteral("Serwer bazy danych 127.0.0.1/"))) << przyczyna.toStdString();
  EXPECT_TRUE(przyczyna.contains(QStringLiteral("Sprawdź połączenie sieciowe"))) << przyczyna.toStdString();
  // The opening left behind ends with the link.
  proxy->cut();
}

INSTANTIATE_TEST_SUITE_P(Lacze, LaczeOtwarcie,
                         ::testing::Values(OtwarcieBezOdpowiedzi{"ServerSilent", false},
                                           OtwarcieBezOdpowiedzi{"AddressDropsRequests", true}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

// Another thread's call on the shared attachment hangs on a stalled link, holding the
// client's lock: the screen's thread closing a cursor or freeing a statement waits for that
// lock only until a call's bound, not as long as the link stays stalled.
struct Zwolnienie {
  const char* nazwa;
  void (*zwolnij)(Statement&);
};

void PrintTo(const Zwolnienie& z, std::ostream* os) { *os << z.nazwa; }

class LaczeZwolnienie : public Lacze, public ::testing::WithParamInterface<Zwolnienie> {};

TEST_P(LaczeZwolnienie, WaitsNoLongerThanACall) {
  Transaction tr(DM1->IBBaza);
  Statement s(tr);
  s.setSql(QStringLiteral("select ID from OPERATORZY"));
  s.execute();
  ASSERT_FALSE(s.eof());

  // The other thread waits in the server for a row another workstation keeps locked.
  Transaction trzyma(*inna, TransactionOptions().readCommitted().recVersion().nowait());
  trzyma.executeImmediate(QStringLiteral("update OPERATORZY set NAZWISKO = NAZWISKO where ID = 1"));
  std::thread watek([a = DM1->IBBaza.attachment()] {
    Connection wspolne(a);
    try {
      Transaction tw(wspolne, TransactionOptions().readCommitted().recVersion().wait());
      tw.executeImmediate(QStringLiteral("update OPERATORZY set NAZWISKO = NAZWISKO where ID = 1 /* czeka */"));
    } catch (const std::exception&) {
      // the link is cut at the end
    }
  });
  QElapsedTimer t;
  t.start();
  while (ile("select count(*) from MON$STATEMENTS where MON$STATE = 1 and MON$SQL_TEXT containing '/* cz' || 'eka */'") == 0 &&
         t.elapsed() < 10000)
    QThread::msleep(10);
  proxy->setMode(StallingProxy::Mode::Stall);
  t.restart();
  GetParam().zwolnij(s);
  // 3 s bound; the stalled link would hold it 40 s.
  EXPECT_LT(t.elapsed(), 10000);
  trzyma.rollback();
  proxy->cut();
  watek.join();
}

INSTANTIATE_TEST_SUITE_P(Lacze, LaczeZwolnienie,
                         ::testing::Values(Zwolnienie{"ClosingACursor", [](Statement& s) { s.close(); }},
                                           Zwolnienie{"FreeingAStatement", [](Statement& s) { s.unprepare(); }}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

// A commit whose answer never came: the operator is told the sale's fate is not known,
// never that it failed, and the next connection says which it was. Lost answers mean the
// server committed; a stall before the request got through means it did not.
struct ZatwierdzenieBezOdpowiedzi {
  const char* nazwa;
  StallingProxy::Mode tryb;
  bool zapisana;
};

void PrintTo(const ZatwierdzenieBezOdpowiedzi& z, std::ostream* os) { *os << z.nazwa; }

class LaczeZatwierdzenie : public Lacze, public ::testing::WithParamInterface<ZatwierdzenieBezOdpowiedzi> {};

TEST_P(LaczeZatwierdzenie, IsSettledOnTheNextConnection) {
  stolik_z_rachunkiem();
  Kasa kasa;
  przy_zatwierdzeniu(GetParam().tryb);
  QElapsedTimer t;
  t.start();
  const TWynik_zapisu w = zaplac_gotowka(*rachunek, 5, QStringLiteral("46,25"), QString(), kasa);
  platform::db::setBeforeSendHook({});
  // Back by the 3 s bound, however long the link stays stalled.
  EXPECT_LT(t.elapsed(), 15000);
  // The stalled link dies with what it held.
  proxy->cut();
  proxy->setMode(StallingProxy::Mode::Forward);
  EXPECT_FALSE(w.zapisana());
  EXPECT_TRUE(w.niepewny);
  EXPECT_EQ(kasa.komunikaty, QStringList{komunikat_niepewnego_zapisu()});
  EXPECT_EQ(ile("select count(*) from DET_NAG"), GetParam().zapisana ? 1 : 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID = 9002"), GetParam().zapisana ? 0 : 1);

  // The program starts again: the first login settles it, once.
  polacz_program();
  Kasa po;
  EXPECT_TRUE(rozstrzygnij_niepewny_zapis(po));
  ASSERT_EQ(po.komunikaty.size(), 1);
  const QString &tekst = po.komunikaty.front();
  if (GetParam().zapisana) {
    EXPECT_TRUE(tekst.contains(QStringLiteral("ZOSTAŁA ZAPISANA (paragon nr 1/PA/"))) << tekst.toStdString();
    EXPECT_EQ(testenv::firstValue(*inna, QStringLiteral("select FISKALIZACJA from DET_NAG")).toString(), "N");
  } else {
    EXPECT_TRUE(tekst.contains(QStringLiteral("NIE ZOSTAŁA ZAPISANA"))) << tekst.toStdString();
  }
  EXPECT_TRUE(tekst.contains(QStringLiteral("46,25 zł ze stolika 5"))) << tekst.toStdString();
  EXPECT_FALSE(rozstrzygnij_niepewny_zapis(po));
}

INSTANTIATE_TEST_SUITE_P(Lacze, LaczeZatwierdzenie,
                         ::testing::Values(ZatwierdzenieBezOdpowiedzi{"AnswerLost", StallingProxy::Mode::LoseAnswers, true},
                                           ZatwierdzenieBezOdpowiedzi{"Stalled", StallingProxy::Mode::Stall, false}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

// A workstation stalls in its save holding the receipt numbers; another one, straight to
// the server, is refused until the holder has been silent for the bound, then offered to
// end it: the holder's work is rolled back and the other sells.
TEST_F(Lacze, SilentHolderOfReceiptNumbersCanBeEndedFromAnotherWorkstation) {
  wykonaj("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-AA-AA-AA-AA-01', 'Kasa przy basenie')");
  odinstaluj_oczekiwanie_serwera();  // the holder makes no call while it is stalled
  TUnikat trzyma(&DM1->IBBaza);
  ASSERT_TRUE(trzyma.Dodaj(QStringLiteral("PR_NR_PA"), 0, 2, 10));
  proxy->setMode(StallingProxy::Mode::Stall);

  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> zakres(pytania);
  pytania.answer(true);
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-02");
  auto druga = polacz(bezposrednio());
  QElapsedTimer t;
  t.start();
  bool wziety = false;
  int prob = 0;
  // The refusals of the number lock (1 s each at this scale) until the offer comes.
  while (!wziety && t.elapsed() < 20000) {
    TUnikat u(druga.get());
    ++prob;
    wziety = u.Dodaj(QStringLiteral("PR_NR_PA"), 0, 3, 10);
    if (!wziety) EXPECT_TRUE(u.Komunikat(QStringLiteral("Numerowanie paragonu")).contains("Kasa przy basenie"));
  }
  ASSERT_TRUE(wziety);
  // Not before the 6 s of silence (60 s at full scale).
  EXPECT_GE(t.elapsed(), 5500);
  EXPECT_GE(prob, 3);
  ASSERT_EQ(pytania.asked().size(), 1u);
  const QString pytanie = pytania.asked().front().text;
  EXPECT_TRUE(pytanie.contains(QStringLiteral("Komputer Kasa przy basenie (127.0.0.1)"))) << pytanie.toStdString();
  EXPECT_TRUE(pytanie.contains(QStringLiteral("nic nie przesłał do serwera"))) << pytanie.toStdString();
  EXPECT_EQ(ile("select count(*) from HISTORIA where GDZIE = 'BLOKADA' and OPERATOR = 'Nowak Piotr' and KOMPUTER = "
                "'AA-AA-AA-AA-AA-02' and CO_ZROBIONO starting with 'Zakończono połączenie Kasa przy basenie'"),
            1);
  // The holder's own attachment is gone.
  proxy->setMode(StallingProxy::Mode::Forward);
  EXPECT_THROW(
      {
        Transaction tr(DM1->IBBaza);
        Statement s(tr);
        s.setSql(QStringLiteral("select 1 from RDB$DATABASE"));
        s.execute();
      },
      DbError);
}

// The cash save stalls right after taking the receipt numbers: its screen is back by the
// bound, while the server, seeing the stalled link open, keeps the save's transaction and
// the lock. Another workstation ends it after the silence: nothing of the sale is saved,
// its basket stays, and the numbers are free.
TEST_F(Lacze, SaveStalledHoldingTheNumbersIsRolledBackWhenEnded) {
  stolik_z_rachunkiem();
  Kasa kasa;
  czas_serwera();
  platform::db::setBeforeSendHook([this](bool) {
    if (ile("select count(*) from UNIKATY_AKTYWNE where UNIKAT = 'PR_NR_PA'") == 1) proxy->setMode(StallingProxy::Mode::Stall);
  });
  QElapsedTimer t;
  t.start();
  const TWynik_zapisu w = zaplac_gotowka(*rachunek, 5, QStringLiteral("46,25"), QString(), kasa);
  platform::db::setBeforeSendHook({});
  EXPECT_LT(t.elapsed(), 15000);
  EXPECT_FALSE(w.zapisana());
  EXPECT_TRUE(w.utracone_polaczenie);
  ASSERT_EQ(ile("select count(*) from UNIKATY_AKTYWNE where UNIKAT = 'PR_NR_PA'"), 1);

  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> zakres(pytania);
  pytania.answer(true);
  auto druga = polacz(bezposrednio());
  bool wziety = false;
  while (!wziety && t.elapsed() < 40000) {
    TUnikat u(druga.get());
    wziety = u.Dodaj(QStringLiteral("PR_NR_PA"), 0, 3, 10);
  }
  ASSERT_TRUE(wziety);
  EXPECT_EQ(pytania.asked().size(), 1u);
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from KASA"), 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID = 9002"), 1);
}

}  // namespace
