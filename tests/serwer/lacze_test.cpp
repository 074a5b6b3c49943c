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

#include <functional>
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
// never that it failed, and the next login of any workstation says which it was. Lost
// answers mean the server committed; a stall before the request got through means it did
// not. Meanwhile another workstation may have settled the receipt from the history: what it
// found stands, and what is told is the receipt as it is.
struct ZatwierdzenieBezOdpowiedzi {
  const char* nazwa;
  StallingProxy::Mode tryb;
  const char* rozliczenie;  // another workstation's settling before the login: "STAN|KTO", empty none
  const char* stan;         // the receipt's state after the login; empty: not saved
  const char* powiedziano;
};

void PrintTo(const ZatwierdzenieBezOdpowiedzi& z, std::ostream* os) { *os << z.nazwa; }

class LaczeZatwierdzenie : public Lacze, public ::testing::WithParamInterface<ZatwierdzenieBezOdpowiedzi> {};

TEST_P(LaczeZatwierdzenie, IsSettledOnTheNextLoginWithoutUndoingAnotherSettling) {
  const ZatwierdzenieBezOdpowiedzi& c = GetParam();
  const bool zapisana = *c.stan != 0;
  zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("FiskalizujParagonyNaTymKomputerze_1"),
                    QStringLiteral("1"));
  stolik_z_rachunkiem();
  Kasa kasa;
  przy_zatwierdzeniu(c.tryb);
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
  EXPECT_EQ(ile("select count(*) from DET_NAG"), zapisana ? 1 : 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID = 9002"), zapisana ? 0 : 1);
  if (*c.rozliczenie)
    wykonaj(QStringLiteral("update DET_NAG set FISKALIZACJA = '%1', FISKALIZOWAL = '%2'")
                .arg(QString::fromLatin1(c.rozliczenie).section('|', 0, 0), QString::fromLatin1(c.rozliczenie).section('|', 1)));

  // Another workstation logs in first: it settles the doubt, once. The stalled save's
  // transaction may outlive the cut link a moment; until it ends the doubt waits.
  wykonaj("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-AA-AA-AA-AA-01', 'Kasa przy basenie')");
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-02");
  polacz_program();
  Kasa po;
  bool rozstrzygniety = false;
  QElapsedTimer czekam;
  czekam.start();
  while (!(rozstrzygniety = rozstrzygnij_niepewny_zapis(po)) && czekam.elapsed() < 20000) QThread::msleep(50);
  ASSERT_TRUE(rozstrzygniety);
  ASSERT_EQ(po.komunikaty.size(), 1);
  const QString& tekst = po.komunikaty.front();
  EXPECT_TRUE(tekst.contains(QStringLiteral("46,25 zł ze stolika 5 (stanowisko Kasa przy basenie)"))) << tekst.toStdString();
  EXPECT_TRUE(tekst.contains(QString::fromUtf8(c.powiedziano))) << tekst.toStdString();
  if (zapisana)
    EXPECT_EQ(testenv::firstValue(*inna, QStringLiteral("select FISKALIZACJA || '|' || coalesce(FISKALIZOWAL, '') from DET_NAG"))
                  .toString(),
              QString::fromLatin1(c.stan));
  EXPECT_FALSE(rozstrzygnij_niepewny_zapis(po));
  EXPECT_EQ(ile("select count(*) from PXD_NIEPEWNE_ZAPISY"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lacze, LaczeZatwierdzenie,
    ::testing::Values(
        // Nobody touched it: still uncertain, so the history can check the printer and print it.
        ZatwierdzenieBezOdpowiedzi{"AnswerLost", StallingProxy::Mode::LoseAnswers, "", "?|",
                                   "wydrukuj go stamtąd"},
        ZatwierdzenieBezOdpowiedzi{"AnswerLostThenUnconfirmedElsewhere", StallingProxy::Mode::LoseAnswers, "?|Kowalska Anna",
                                   "?|Kowalska Anna", "mógł zostać wydrukowany (próba: Kowalska Anna)"},
        ZatwierdzenieBezOdpowiedzi{"AnswerLostThenPrintedElsewhere", StallingProxy::Mode::LoseAnswers, "T|Kowalska Anna",
                                   "T|Kowalska Anna", "został już wydrukowany (Kowalska Anna)"},
        ZatwierdzenieBezOdpowiedzi{"Stalled", StallingProxy::Mode::Stall, "", "", "NIE ZOSTAŁA ZAPISANA"}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// A workstation stalls in its save holding the receipt numbers; another one, straight to
// the server, is refused until the holder has been silent for the bound, then offered to
// end it: a manager says yes, the holder's work is rolled back, the journal names both,
// and the other sells.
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
    wziety = u.Dodaj(QStringLiteral("PR_NR_PA"), 0, 4, 10);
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
  EXPECT_EQ(ile("select count(*) from HISTORIA where GDZIE = 'BLOKADA' and OPERATOR = 'Kierownik Zofia' and KOMPUTER = "
                "'AA-AA-AA-AA-AA-02' and CO_ZROBIONO starting with 'Zakończono połączenie Kasa przy basenie (127.0.0.1), "
                "operator Kowalska Anna: blokada PR_NR_PA/0'"),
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

// Answers the offer to end the holder only after the holder's operator came back: the
// link is whole again and the holder works meanwhile.
class OdpowiedzPoPowrocie : public platform::ui::Questions {
 public:
  std::function<void()> powrot;
  QStringList pytania, informacje;
  bool ask(bool pytanie, const QString& tekst, int, bool) override {
    (pytanie ? pytania : informacje) << tekst;
    if (pytanie && powrot) powrot();
    return true;
  }
};

// The holder goes silent long enough to be offered, but comes back while the question is
// up: the yes that follows ends nothing, since the holder is no longer silent.
TEST_F(Lacze, HolderThatCameBackDuringTheQuestionIsNotEnded) {
  odinstaluj_oczekiwanie_serwera();
  TUnikat trzyma(&DM1->IBBaza);
  ASSERT_TRUE(trzyma.Dodaj(QStringLiteral("PR_NR_PA"), 0, 2, 10));
  proxy->setMode(StallingProxy::Mode::Stall);

  OdpowiedzPoPowrocie odpowiedz;
  odpowiedz.powrot = [this] {
    proxy->setMode(StallingProxy::Mode::Forward);
    Transaction tr(DM1->IBBaza);
    for (int i = 0; i < 3; ++i) {
      Statement s(tr);
      s.setSql(QStringLiteral("select count(*) from OPERATORZY"));
      s.execute();
    }
    tr.commit();
  };
  platform::ui::ScopedSeam<platform::ui::Questions> zakres(odpowiedz);
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-02");
  auto druga = polacz(bezposrednio());
  QElapsedTimer t;
  t.start();
  while (odpowiedz.pytania.isEmpty() && t.elapsed() < 20000) {
    TUnikat u(druga.get());
    ASSERT_FALSE(u.Dodaj(QStringLiteral("PR_NR_PA"), 0, 4, 10));
  }
  ASSERT_EQ(odpowiedz.pytania.size(), 1);
  EXPECT_EQ(odpowiedz.informacje.size(), 1);
  EXPECT_TRUE(odpowiedz.informacje.value(0).contains(QStringLiteral("znów pracuje"))) << odpowiedz.informacje.value(0).toStdString();
  EXPECT_EQ(ile("select count(*) from HISTORIA where GDZIE = 'BLOKADA'"), 0);
  EXPECT_EQ(ile("select count(*) from UNIKATY_AKTYWNE where UNIKAT = 'PR_NR_PA'"), 1);
  EXPECT_NO_THROW({
    Transaction tr(DM1->IBBaza);
    Statement s(tr);
    s.setSql(QStringLiteral("select 1 from RDB$DATABASE"));
    s.execute();
  });
}

// A silent holder is offered to be ended only when it is this program's workstation
// holding a lock kept for a moment, and ended only for an operator with the right.
struct MilczacyPosiadacz {
  const char* nazwa;
  bool program;         // held on a connection of this program
  const char* blokada;
  int id_dok;
  int operator_id;      // who is refused
  bool pytanie;         // offered to end it
};

void PrintTo(const MilczacyPosiadacz& m, std::ostream* os) { *os << m.nazwa; }

class LaczeMilczacy : public Lacze, public ::testing::WithParamInterface<MilczacyPosiadacz> {};

TEST_P(LaczeMilczacy, IsLeftAloneUnlessAllowed) {
  const MilczacyPosiadacz& c = GetParam();
  odinstaluj_oczekiwanie_serwera();
  // Another program of the suite reaches the server the same way, as SYSDBA too.
  std::unique_ptr<Connection> obcy = c.program ? nullptr : polacz(przez_proxy());
  TUnikat trzyma(c.program ? &DM1->IBBaza : obcy.get());
  ASSERT_TRUE(trzyma.Dodaj(QString::fromLatin1(c.blokada), c.id_dok, 2, 10));
  proxy->setMode(StallingProxy::Mode::Stall);

  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> zakres(pytania);
  pytania.answer(true);
  id_stacji = QStringLiteral("AA-AA-AA-AA-AA-02");
  auto druga = polacz(bezposrednio());
  // Half as long again as the silence that would bring the offer (6 s at this scale).
  QElapsedTimer t;
  t.start();
  while (pytania.asked().empty() && t.elapsed() < 9000) {
    TUnikat u(druga.get());
    ASSERT_FALSE(u.Dodaj(QString::fromLatin1(c.blokada), c.id_dok, c.operator_id, 10));
  }
  ASSERT_EQ(pytania.asked().empty(), !c.pytanie) << pytania.texts().join('\n').toStdString();
  if (c.pytanie) EXPECT_EQ(pytania.texts().last(), QStringLiteral("3"));  // "Nie masz uprawnień !!!"
  EXPECT_EQ(ile("select count(*) from HISTORIA where GDZIE = 'BLOKADA'"), 0);
  EXPECT_EQ(ile(QStringLiteral("select count(*) from UNIKATY_AKTYWNE where UNIKAT = '%1'").arg(c.blokada)), 1);
  // The stalled links die now rather than at the proxy's own bound.
  proxy->cut();
  proxy->setMode(StallingProxy::Mode::Forward);
}

INSTANTIATE_TEST_SUITE_P(Lacze, LaczeMilczacy,
                         ::testing::Values(MilczacyPosiadacz{"AnotherProgramsAttachment", false, "PR_NR_PA", 0, 4, false},
                                           MilczacyPosiadacz{"RoomChargeAPersonHolds", true, "KUR_SPRZ", 7, 4, false},
                                           MilczacyPosiadacz{"OperatorWithoutTheRight", true, "PR_NR_PA", 0, 3, true}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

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
    wziety = u.Dodaj(QStringLiteral("PR_NR_PA"), 0, 4, 10);
  }
  ASSERT_TRUE(wziety);
  EXPECT_EQ(pytania.asked().size(), 1u);
  EXPECT_EQ(ile("select count(*) from DET_NAG"), 0);
  EXPECT_EQ(ile("select count(*) from KASA"), 0);
  EXPECT_EQ(ile("select count(*) from PXD_KOSZYK where ID = 9002"), 1);
}

}  // namespace
