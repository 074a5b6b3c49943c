/*
 * These tests cover zmien_forme_platnosci, which swaps a receipt's payment between cash (G) and
 * card (K) within the caller's transaction. It writes a KW or KP cash document numbered per type,
 * series, year and company, then calls the BUF_KASA and BUF_DET procedures through its
 * environment. Otoczenie implements that environment: it records messages and procedure calls and
 * fails or throws on request. The fixture fixes the clock and workstation and seeds receipts 501
 * and 502 and the KP 3 of 501. Failures are injected through triggers, a held PR_NR_PA lock, a
 * hook run before each send, or a killed attachment. Each test checks the result, the rows, the
 * new cash documents and that the lock is free again. The last suite drives the Tplat_zm window's
 * buttons.
 */
#include "sales/payment/platnosc_zmiana.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform::db;
using platform::Currency;

namespace {

// Parses a literal amount such as "25" into Currency.
Currency zl(const char* t) { return *Currency::parse(QString::fromLatin1(t)); }

class Otoczenie : public IZmiana_platnosci_otoczenie {
 public:
  QStringList komunikaty;
  QStringList procedury;
  QStringList nieudane;  // procedures whose refresh is not committed
  QStringList rzucaja;   // procedures that raise
  void komunikat(const QString& t) override { komunikaty << t; }
  // The call is recorded before any throw, so procedury lists a procedure even when it raises. A
  // name in nieudane returns false.
  bool procedura(const QString& nazwa, int id, int mnoznik) override {
    procedury << QStringLiteral("%1 %2 %3").arg(nazwa).arg(id).arg(mnoznik);
    if (rzucaja.contains(nazwa)) throw DbError(QStringLiteral("procedure failed"));
    return !nieudane.contains(nazwa);
  }
};

// Warnings written to the program's log while it lives.
class Dziennik {
 public:
  // The list is cleared here, so it holds only this instance's warnings. The handler is a lambda
  // with no capture, so it reaches the list through the static wpisy. Messages that are not
  // warnings are dropped.
  Dziennik() {
    wpisy().clear();
    poprzedni_ = qInstallMessageHandler([](QtMsgType typ, const QMessageLogContext&, const QString& t) {
      if (typ == QtWarningMsg) wpisy() << t;
    });
  }
  ~Dziennik() { qInstallMessageHandler(poprzedni_); }
  static QStringList& wpisy() {
    static QStringList w;
    return w;
  }

 private:
  // Restored by the destructor.
  QtMessageHandler poprzedni_;
};

// Receipt 501 of series PA (25.00) and receipt 502 of the same series, each paid as a case
// says; the receipt's own cash document KP 3 of the year carries its customer.
class ZmianaPlatnosci : public testenv::DemoDane {
 protected:
  void SetUp() override {
    DemoDane::SetUp();
    // The workstation id is copied into each request and into KOMPUTER of the cash document.
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    // A fixed time fixes the cash document's date and year, 2026-03-15.
    platform::clock::setNow(QDateTime(QDate(2026, 3, 15), QTime(12, 0)));
    // Both tables start empty, so the numbering only sees the rows inserted here.
    sql("delete from DET_NAG");
    sql("delete from KASA");
    // NR is id - 494, so receipt 501 is number 7 and 502 is 8. Net 20.33 plus VAT 4.67 gives
    // 25.00.
    for (int id : {501, 502})
      sql(QStringLiteral("insert into DET_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, ZATWIERDZIL) values (%1, 1, %2, "
                         "2026, 3, 'PA', 20.33, 4.67, 'Kowalska Anna')")
              .arg(id)
              .arg(id - 494));
    // KP 3 of 2026 belongs to receipt 501 and carries customer 44 of type 'K'. A new KP is
    // therefore number 4.
    sql("insert into KASA (ID, NR, ROK, TYP, KWOTA, ID_KLIENTA, TYP_KLIENTA, ID_TRANZAKCJI, TYP_TRANZAKCJI, SERIA, FIRMA, "
        "DLA_NAZWA, DLA_ADRES1, DLA_ADRES2) values (gen_id(KASA_ID_GEN, 1), 3, 2026, 'KP', 25, 44, 'K', 501, 'PD', 'PA', 1, "
        "'Jan Kowalski', 'ul. Zdrojowa 1', '33-380 Krynica')");
  }
  void TearDown() override {
    // The hook is cleared first, since a test may leave it set. The time scale changed by the lock
    // case is restored.
    platform::db::setBeforeSendHook({});
    DemoDane::TearDown();
    id_stacji.clear();
    platform::clock::reset();
    platform::clock::setTimeScale(1);
  }
  void sql(const QString& tekst) { wykonaj(tekst); }
  void sql(const char* tekst) { wykonaj(QString::fromUtf8(tekst)); }
  // Payment rows as "RODZAJ KWOTA" in kind order, joined with ';', for example "K 25.00;R 5.00".
  QString platnosci(int id) {
    return jeden(QStringLiteral("select list(RODZAJ || ' ' || KWOTA, ';') from (select RODZAJ, KWOTA from DET_NAG_PL where "
                                "ID_NAG = %1 order by RODZAJ)")
                     .arg(id))
        .toString();
  }
  // The cash documents added beside the fixture's one.
  QString nowe_kasy() {
    // Null accounts print as '-'. The only row left out is KP number 3, so the result is "" when
    // nothing was added.
    return jeden(QStringLiteral("select list(TYP || ' ' || NR || ' ' || KWOTA || ' ' || coalesce(KONTO_WN, '-') || ' ' || "
                                "coalesce(KONTO_MA, '-'), ';') from (select * from KASA where NR <> 3 or TYP <> 'KP' order by ID)"))
        .toString();
  }
  // Each ';'-separated "KIND AMOUNT" pair becomes one payment row. The amount goes into the SQL
  // unquoted, as a number.
  void plac(int id, const QString& platnosci) {
    for (const QString& p : platnosci.split(';', Qt::SkipEmptyParts)) {
      const QStringList r = p.split(' ');
      sql(QStringLiteral("insert into DET_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (%1, '%2', %3)").arg(id).arg(r[0], r[1]));
    }
  }
  // Takes the PR_NR_PA lock from the other connection. Success shows the code under test released
  // it.
  bool blokada_wolna() {
    TUnikat u(inna.get());
    return u.Dodaj(QStringLiteral("PR_NR_PA"), 0, 1, 0);
  }
  // The "before" amounts are the split the window showed, and karta and gotowka are the split
  // wanted. Operator 2 and the fixture's workstation are filled in.
  TZmiana_platnosci zmiana(int id, const char* karta_przed, const char* gotowka_przed, const char* karta, const char* gotowka) {
    TZmiana_platnosci z;
    z.id_paragonu = id;
    z.karta_przed = zl(karta_przed);
    z.gotowka_przed = zl(gotowka_przed);
    z.karta = zl(karta);
    z.gotowka = zl(gotowka);
    z.podpisal = QStringLiteral("Kowalska Anna");
    z.id_operatora = 2;
    z.komputer = id_stacji;
    return z;
  }
  std::unique_ptr<Transaction> transakcja(Connection& baza) {
    // Read-committed, record-version and nowait transaction, started before it is returned.
    auto tr = std::make_unique<Transaction>(baza, TransactionOptions().readCommitted().recVersion().nowait());
    tr->start();
    return tr;
  }

  // Workstation A changes receipt `id_a` from cash to card; workstation B starts the same change
  // of `id_b` while A is between its last statement and its commit. The results of A and B.
  std::pair<TWynik_zmiany, TWynik_zmiany> dwie_stacje_naraz(int id_a, int id_b, Otoczenie& ot_b) {
    auto baza_b = testenv::openDatabase();
    TWynik_zmiany wynik_b = TWynik_zmiany::blad;
    std::thread b;
    std::atomic<bool> b_ruszyl{false};
    const auto glowny = std::this_thread::get_id();
    platform::db::setBeforeSendHook([&](bool zatwierdzenie) {
      // Acts only on the first commit sent from the main thread. B's own commit runs on its thread
      // and is ignored, and the exchange keeps B from starting twice.
      if (!zatwierdzenie || std::this_thread::get_id() != glowny || b_ruszyl.exchange(true)) return;
      b = std::thread([&] {
        auto tr_b = transakcja(*baza_b);
        wynik_b = zmien_forme_platnosci(*tr_b, zmiana(id_b, "0", "25", "25", "0"), ot_b);
      });
      // B reaches the lock while A still holds it.
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
    });
    // A's change runs on the main connection. B runs on its own connection baza_b, opened above.
    auto tr = transakcja(dm->IBBaza);
    const TWynik_zmiany wynik_a = zmien_forme_platnosci(*tr, zmiana(id_a, "0", "25", "25", "0"), ot);
    // B's thread holds references to this frame's locals, so it is joined before anything is
    // returned.
    if (b.joinable()) b.join();
    platform::db::setBeforeSendHook({});
    tr.reset();
    // Proves that A reached a commit and B was started.
    EXPECT_TRUE(b_ruszyl);
    return {wynik_a, wynik_b};
  }

  Otoczenie ot;
};

// Picks the one failure a table case injects.
enum class Awaria { zadna, blokada, kasa, platnosci, usuniecie, zatwierdzenie, anulowany, faktura, zaksiegowany,
                    kasa_zaksiegowana, zmienione_platnosci };

struct Przypadek {
  const char* nazwa;
  const char* platnosci_przed;
  const char* karta_przed;
  const char* gotowka_przed;
  const char* karta;
  const char* gotowka;
  Awaria awaria;
  TWynik_zmiany wynik;
  const char* platnosci_po;   // of receipt 501
  const char* nowe_kasy;      // TYP NR KWOTA KONTO_WN KONTO_MA
  const char* komunikat;      // the start of the one message; empty: none
};
void PrintTo(const Przypadek& p, std::ostream* os) { *os << p.nazwa; }

// Amounts are given as karta_przed, gotowka_przed, karta, gotowka. Only a whole swap is acted on:
// 10 card and 15 cash gives bez_zmian with no message. In the last case the window says cash while
// the rows already say card.
const Przypadek kPrzypadki[] = {
    // Cash became card: a disbursement with the series' accounts the other way round; the
    // pass part stays and an unknown kind goes.
    {"CashToCard", "G 25.00;R 5.00;X 1.00", "0", "25", "25", "0", Awaria::zadna, TWynik_zmiany::zmieniona, "K 25.00;R 5.00",
     "KW 1 25.00 730-1 100-1", ""},
    // Card became cash: a receipt of cash numbered after the receipt's own KP 3.
    {"CardToCash", "K 25.00", "25", "0", "0", "25", Awaria::zadna, TWynik_zmiany::zmieniona, "G 25.00", "KP 4 25.00 100-1 730-1",
     ""},
    {"NotAWholeSwap", "G 25.00", "0", "25", "10", "15", Awaria::zadna, TWynik_zmiany::bez_zmian, "G 25.00", "", ""},
    {"RefusedByTheLock", "G 25.00", "0", "25", "25", "0", Awaria::blokada, TWynik_zmiany::zablokowana, "G 25.00", "",
     "Numerowanie dokumentów kasowych odbywa się na "},
    {"CashDocumentFails", "G 25.00", "0", "25", "25", "0", Awaria::kasa, TWynik_zmiany::blad, "G 25.00", "",
     "Nie udało się zapisać dokumentu kasowego KW."},
    {"PaymentRowFails", "K 25.00", "25", "0", "0", "25", Awaria::platnosci, TWynik_zmiany::blad, "K 25.00", "",
     "Nie udało się zapisać płatności paragonu."},
    {"RemovingOtherKindsFails", "G 25.00;X 1.00", "0", "25", "25", "0", Awaria::usuniecie, TWynik_zmiany::blad, "G 25.00;X 1.00",
     "", "Nie udało się zapisać płatności paragonu."},
    {"CommitFails", "G 25.00", "0", "25", "25", "0", Awaria::zatwierdzenie, TWynik_zmiany::blad, "G 25.00", "",
     "Nie udało się zatwierdzić zmiany formy płatności."},
    // The receipt is no longer as the list showed it when the window opened.
    {"CancelledMeanwhile", "G 25.00", "0", "25", "25", "0", Awaria::anulowany, TWynik_zmiany::nieaktualna, "G 25.00", "",
     "Paragon został w międzyczasie anulowany."},
    {"InvoicedMeanwhile", "K 25.00", "25", "0", "0", "25", Awaria::faktura, TWynik_zmiany::nieaktualna, "K 25.00", "",
     "Do paragonu wystawiono w międzyczasie fakturę."},
    {"BookedMeanwhile", "G 25.00", "0", "25", "25", "0", Awaria::zaksiegowany, TWynik_zmiany::nieaktualna, "G 25.00", "",
     "Paragon został w międzyczasie zaksięgowany."},
    {"CashDocumentBookedMeanwhile", "G 25.00", "0", "25", "25", "0", Awaria::kasa_zaksiegowana, TWynik_zmiany::nieaktualna,
     "G 25.00", "", "Paragon został w międzyczasie zaksięgowany."},
    {"PaidOtherwiseMeanwhile", "K 25.00", "0", "25", "25", "0", Awaria::zmienione_platnosci, TWynik_zmiany::nieaktualna,
     "K 25.00", "", "Płatności paragonu zostały w międzyczasie zmienione"},
};

class ZmianaPlatnosciTabela : public ZmianaPlatnosci, public ::testing::WithParamInterface<Przypadek> {};

// Each case sets up payments and one failure, runs the change, then checks the result, the payment
// rows, the new cash documents and at most one message. It also checks that procedures are called
// only after a change, and that the lock is free.
TEST_P(ZmianaPlatnosciTabela, WritesAllOrNothing) {
  const Przypadek& p = GetParam();
  plac(501, QString::fromLatin1(p.platnosci_przed));
  // Holds the series lock from the other connection in the lock case, and is released after the
  // change.
  std::unique_ptr<TUnikat> inny;
  switch (p.awaria) {
    case Awaria::zadna: break;
    case Awaria::blokada:
      inny = std::make_unique<TUnikat>(inna.get());
      ASSERT_TRUE(inny->Dodaj(QStringLiteral("PR_NR_PA"), 0, 9, 0));
      platform::clock::setTimeScale(0.001);
      break;
    case Awaria::kasa:
      // Every insert into KASA raises, so the cash document cannot be written.
      sql("create exception E_PROBA 'awaria'");
      sql("create trigger KASA_PROBA for KASA before insert as begin exception E_PROBA; end");
      break;
    case Awaria::platnosci:
      sql("create exception E_PROBA 'awaria'");
      sql("create trigger PL_PROBA for DET_NAG_PL before insert or update as begin exception E_PROBA; end");
      break;
    case Awaria::usuniecie:
      sql("create exception E_PROBA 'awaria'");
      // Only deleting a row of kind X raises, so the removal of other kinds fails on its own.
      sql("create trigger PL_PROBA for DET_NAG_PL before delete as begin if (old.RODZAJ = 'X') then exception E_PROBA; end");
      break;
    case Awaria::zatwierdzenie:
      // The first commit sent fails, as one cut off by the server does.
      platform::db::setBeforeSendHook([zawiodl = false](bool zatwierdzenie) mutable {
        // Throws on the first commit only. A later commit, such as one made while cleaning up,
        // goes through.
        if (!zatwierdzenie || zawiodl) return;
        zawiodl = true;
        throw DbError(QStringLiteral("connection lost during commit"));
      });
      break;
    // Each of these makes the receipt differ from what the window showed: cancelled, invoiced,
    // booked, or its cash document booked.
    case Awaria::anulowany: sql("insert into DET_ANUL (ID_NAG) values (501)"); break;
    case Awaria::faktura: sql("update DET_NAG set ID_FK = 77 where ID = 501"); break;
    case Awaria::zaksiegowany: sql("update DET_NAG set ZAKSIEGOWANY = 'T' where ID = 501"); break;
    case Awaria::kasa_zaksiegowana: sql("update KASA set ZAKSIEGOWANY = 'T' where ID_TRANZAKCJI = 501"); break;
    case Awaria::zmienione_platnosci: break;  // the rows already say card
  }
  auto tr = transakcja(dm->IBBaza);
  const TWynik_zmiany wynik = zmien_forme_platnosci(*tr, zmiana(501, p.karta_przed, p.gotowka_przed, p.karta, p.gotowka), ot);
  // The hook is cleared and the competing lock released before the transaction ends.
  platform::db::setBeforeSendHook({});
  inny.reset();
  tr.reset();

  EXPECT_EQ(wynik, p.wynik);
  EXPECT_EQ(platnosci(501), QString::fromLatin1(p.platnosci_po));
  EXPECT_EQ(nowe_kasy(), QString::fromLatin1(p.nowe_kasy));
  // An empty komunikat means no message is expected.
  if (*p.komunikat) {
    ASSERT_EQ(ot.komunikaty.size(), 1) << ot.komunikaty.join('|').toStdString();
    EXPECT_TRUE(ot.komunikaty[0].startsWith(QString::fromUtf8(p.komunikat))) << ot.komunikaty[0].toStdString();
    EXPECT_TRUE(ot.komunikaty[0].endsWith(QStringLiteral("Forma płatności nie została zmieniona.")));
  } else {
    EXPECT_TRUE(ot.komunikaty.isEmpty()) << ot.komunikaty.join('|').toStdString();
  }
  if (wynik == TWynik_zmiany::zmieniona) {
    // The new cash document has the highest KASA id. BUF_KASA gets it with 0, then BUF_DET gets
    // receipt 501 with 1, in that order.
    const int id_kasy = jeden(QStringLiteral("select max(ID) from KASA")).toInt();
    EXPECT_EQ(ot.procedury, (QStringList{QStringLiteral("BUF_KASA %1 0").arg(id_kasy), QStringLiteral("BUF_DET 501 1")}));
  } else {
    EXPECT_TRUE(ot.procedury.isEmpty()) << ot.procedury.join('|').toStdString();
  }
  EXPECT_TRUE(blokada_wolna());
}

INSTANTIATE_TEST_SUITE_P(Przypadki, ZmianaPlatnosciTabela, ::testing::ValuesIn(kPrzypadki),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The change is committed before the buffers are refreshed: a refresh that fails leaves it
// saved, is logged, and the operator hears once that the follow-up failed.
struct AwariaBuforow {
  // Instance name. nieudane return false; rzucaja throw DbError.
  const char* nazwa;
  QStringList nieudane, rzucaja;
  const char* komunikat;
};
void PrintTo(const AwariaBuforow& a, std::ostream* os) { *os << a.nazwa; }

class BuforyPoZmianie : public ZmianaPlatnosci, public ::testing::WithParamInterface<AwariaBuforow> {};

// A refresh failing after the commit still leaves the change saved. Both procedures are called,
// one message lists the failed ones in call order, and each failure is logged once.
TEST_P(BuforyPoZmianie, AFailedRefreshKeepsTheChangeAndIsToldOnce) {
  const AwariaBuforow& a = GetParam();
  plac(501, QStringLiteral("G 25.00"));
  ot.nieudane = a.nieudane;
  ot.rzucaja = a.rzucaja;
  // Installed before the change, so every warning it logs is collected.
  Dziennik dziennik;
  auto tr = transakcja(dm->IBBaza);
  const TWynik_zmiany wynik = zmien_forme_platnosci(*tr, zmiana(501, "0", "25", "25", "0"), ot);
  tr.reset();

  EXPECT_EQ(wynik, TWynik_zmiany::zmieniona);
  EXPECT_EQ(platnosci(501), "K 25.00");
  EXPECT_EQ(nowe_kasy(), "KW 1 25.00 730-1 100-1");
  // Both refreshes are tried whichever fails.
  const int id_kasy = jeden(QStringLiteral("select max(ID) from KASA")).toInt();
  EXPECT_EQ(ot.procedury.join('|'), QStringLiteral("BUF_KASA %1 0|BUF_DET 501 1").arg(id_kasy));
  EXPECT_EQ(ot.komunikaty.join('|'), QString::fromUtf8(a.komunikat));
  // For each failed procedure, exactly one warning names it.
  for (const QStringList& lista : {a.nieudane, a.rzucaja})
    for (const QString& nazwa : lista)
      EXPECT_EQ(Dziennik::wpisy().filter(nazwa).size(), 1) << Dziennik::wpisy().join('|').toStdString();
  EXPECT_TRUE(blokada_wolna());
}

// In BothFail, BUF_KASA throws and BUF_DET returns false. The message names them in call order:
// BUF_KASA, BUF_DET.
const AwariaBuforow kAwarieBuforow[] = {
    {"CashBufferNotCommitted", {QStringLiteral("BUF_KASA")}, {},
     "Forma płatności została zmieniona i zapisana, ale nie udało się odświeżyć buforów (BUF_KASA)."},
    {"ReceiptBufferRaises", {}, {QStringLiteral("BUF_DET")},
     "Forma płatności została zmieniona i zapisana, ale nie udało się odświeżyć buforów (BUF_DET)."},
    {"BothFail", {QStringLiteral("BUF_DET")}, {QStringLiteral("BUF_KASA")},
     "Forma płatności została zmieniona i zapisana, ale nie udało się odświeżyć buforów (BUF_KASA, BUF_DET)."},
};

INSTANTIATE_TEST_SUITE_P(Awarie, BuforyPoZmianie, ::testing::ValuesIn(kAwarieBuforow),
                         [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(ZmianaPlatnosci, TheCashDocumentDescribesTheReceiptAndItsCustomer) {
  plac(501, QStringLiteral("K 25.00"));
  sql("insert into DET_ANUL (ID_NAG) values (501)");
  auto tr = transakcja(dm->IBBaza);
  TZmiana_platnosci z = zmiana(501, "25", "0", "0", "25");
  // Cancellation is recorded in DET_ANUL, and the request says so too.
  z.anulowany = true;  // opened for a cancelled receipt
  ASSERT_EQ(zmien_forme_platnosci(*tr, z, ot), TWynik_zmiany::zmieniona);
  tr.reset();
  // The new KP 4 copies customer 44 and its address from KP 3, and takes the receipt id with type
  // PD, the trimmed series, the company, the signer and the workstation. OPIS gives the receipt as
  // NR/SERIA/MIESIAC/ROK, so 7/PA/3/2026, and ends with ANULOWANY.
  EXPECT_EQ(jeden(QStringLiteral("select DATA || '|' || ROK || '|' || OPIS || '|' || ID_KLIENTA || '|' || TYP_KLIENTA || '|' || "
                                 "DLA_NAZWA || '|' || DLA_ADRES1 || '|' || DLA_ADRES2 || '|' || KOMPUTER || '|' || ID_TRANZAKCJI "
                                 "|| '|' || TYP_TRANZAKCJI || '|' || trim(SERIA) || '|' || FIRMA || '|' || PODPISAL from KASA "
                                 "where NR = 4"))
                .toString(),
            "2026-03-15 00:00:00.0000|2026|Paragon detaliczny nr 7/PA/3/2026. Zmiana formy płatności. ANULOWANY|44|K|"
            "Jan Kowalski|ul. Zdrojowa 1|33-380 Krynica|AA-AA-AA-AA-AA-01|501|PD|PA|1|Kowalska Anna");
}

TEST_F(ZmianaPlatnosci, TheFirstDocumentOfATypeSeriesYearAndCompanyIsNumberOne) {
  plac(501, QStringLiteral("G 25.00"));
  plac(502, QStringLiteral("G 25.00"));
  // A disbursement of another series, of another year and of another company count nowhere.
  sql("insert into KASA (ID, NR, ROK, TYP, KWOTA, SERIA, FIRMA) values (gen_id(KASA_ID_GEN, 1), 40, 2026, 'KW', 1, 'PB', 1)");
  // KW 40 to 42 differ from the new documents in series, year or company, so they do not move the
  // numbering.
  sql("insert into KASA (ID, NR, ROK, TYP, KWOTA, SERIA, FIRMA) values (gen_id(KASA_ID_GEN, 1), 41, 2025, 'KW', 1, 'PA', 1)");
  sql("insert into KASA (ID, NR, ROK, TYP, KWOTA, SERIA, FIRMA) values (gen_id(KASA_ID_GEN, 1), 42, 2026, 'KW', 1, 'PA', 2)");
  auto tr = transakcja(dm->IBBaza);
  // Both changes run in one transaction. 501 gets KW 1 and 502 gets KW 2.
  ASSERT_EQ(zmien_forme_platnosci(*tr, zmiana(501, "0", "25", "25", "0"), ot), TWynik_zmiany::zmieniona);
  ASSERT_EQ(zmien_forme_platnosci(*tr, zmiana(502, "0", "25", "25", "0"), ot), TWynik_zmiany::zmieniona);
  tr.reset();
  EXPECT_EQ(jeden(QStringLiteral("select list(NR, ',') from (select NR from KASA where ID_TRANZAKCJI in (501, 502) and TYP = "
                                 "'KW' order by ID)"))
                .toString(),
            "1,2");
}

// Workstation B starts its change while A is between numbering and commit: B waits for
// the series' lock, so it numbers after A's document instead of beside it.
TEST_F(ZmianaPlatnosci, TwoWorkstationsChangingOneSeriesGetDistinctNumbers) {
  plac(501, QStringLiteral("G 25.00"));
  plac(502, QStringLiteral("G 25.00"));
  Otoczenie ot_b;
  // B starts while A is about to commit. B numbers after A, giving 502:2.
  const auto [wynik_a, wynik_b] = dwie_stacje_naraz(501, 502, ot_b);
  EXPECT_EQ(wynik_a, TWynik_zmiany::zmieniona);
  EXPECT_EQ(wynik_b, TWynik_zmiany::zmieniona) << ot_b.komunikaty.join('|').toStdString();
  EXPECT_EQ(jeden(QStringLiteral("select list(ID_TRANZAKCJI || ':' || NR, ',') from (select ID_TRANZAKCJI, NR from KASA where "
                                 "TYP = 'KW' order by ID_TRANZAKCJI)"))
                .toString(),
            "501:1,502:2");
}

// The connection is cut before each statement and commit of a change in turn: the change
// always returns, and the database holds the whole change (card row and its KW) or nothing.
TEST_F(ZmianaPlatnosci, LostConnectionAtEachStatementLeavesAllOrNothing) {
  // The n-th send of each run cuts the connection by deleting its MON$ATTACHMENTS row from the
  // other connection. The loop stops at the first run whose n lies past the change's last send.
  for (int n = 1;; ++n) {
    SCOPED_TRACE(n);
    plac(501, QStringLiteral("G 25.00"));
    auto tr = transakcja(dm->IBBaza);
    // The attachment id of the connection the change runs on, read before the hook is set.
    const int id = zwroc_sql(QStringLiteral("select current_connection from rdb$database"), QString(), {}).toInt();
    int licznik = 0;
    bool zerwane = false;
    platform::db::setBeforeSendHook([&, id](bool) {
      if (++licznik != n) return;
      Transaction t(*inna);
      t.executeImmediate(QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = %1").arg(id));
      t.commit();
      zerwane = true;
    });
    TWynik_zmiany wynik = TWynik_zmiany::bez_zmian;
    // Whichever send is cut, the change must return rather than throw.
    EXPECT_NO_THROW(wynik = zmien_forme_platnosci(*tr, zmiana(501, "0", "25", "25", "0"), ot));
    platform::db::setBeforeSendHook({});
    tr.reset();
    if (!zerwane) break;  // the cut lies beyond the change
    // Either both the card row and its KW are there, or neither is.
    if (platnosci(501) == QStringLiteral("K 25.00")) {
      EXPECT_EQ(nowe_kasy(), "KW 1 25.00 730-1 100-1");
    } else {
      EXPECT_NE(wynik, TWynik_zmiany::zmieniona);
      EXPECT_EQ(platnosci(501), "G 25.00");
      EXPECT_EQ(nowe_kasy(), "");
    }
    EXPECT_TRUE(blokada_wolna());
    // Restores the fixture and a fresh Otoczenie for the next n.
    TearDown();
    ot = Otoczenie();
    SetUp();
  }
}

// A list not refreshed offers the same cash receipt again: the second change finds card
// rows under the lock and writes nothing, so the cash book holds one disbursement.
TEST_F(ZmianaPlatnosci, TheSameReceiptChangedTwiceInSequenceWritesOneDisbursement) {
  plac(501, QStringLiteral("G 25.00"));
  auto tr = transakcja(dm->IBBaza);
  EXPECT_EQ(zmien_forme_platnosci(*tr, zmiana(501, "0", "25", "25", "0"), ot), TWynik_zmiany::zmieniona);
  // In the same transaction the second call finds the card row written by the first. It returns
  // nieaktualna with one message.
  EXPECT_EQ(zmien_forme_platnosci(*tr, zmiana(501, "0", "25", "25", "0"), ot), TWynik_zmiany::nieaktualna);
  tr.reset();
  EXPECT_EQ(platnosci(501), "K 25.00");
  EXPECT_EQ(nowe_kasy(), "KW 1 25.00 730-1 100-1");
  ASSERT_EQ(ot.komunikaty.size(), 1);
  EXPECT_TRUE(ot.komunikaty[0].startsWith(QStringLiteral("Płatności paragonu zostały w międzyczasie zmienione")));
  EXPECT_TRUE(blokada_wolna());
}

// Two workstations change the same receipt at once: B waits for A's lock, then reads A's
// committed change and refuses.
TEST_F(ZmianaPlatnosci, TwoWorkstationsChangingOneReceiptAtOnceWriteOneDisbursement) {
  plac(501, QStringLiteral("G 25.00"));
  Otoczenie ot_b;
  const auto [wynik_a, wynik_b] = dwie_stacje_naraz(501, 501, ot_b);
  EXPECT_EQ(wynik_a, TWynik_zmiany::zmieniona);
  // B waits for A's lock, then reads A's committed card row and refuses. Only A's KW exists.
  EXPECT_EQ(wynik_b, TWynik_zmiany::nieaktualna) << ot_b.komunikaty.join('|').toStdString();
  EXPECT_EQ(platnosci(501), "K 25.00");
  EXPECT_EQ(nowe_kasy(), "KW 1 25.00 730-1 100-1");
  EXPECT_TRUE(blokada_wolna());
}

}  // namespace

namespace {

// The window's own checks before anything is written, through its buttons.
struct Przyciski {
  const char* nazwa;
  // Touching twice brings the split back to where it started.
  int zamian;              // touches on the swap picture
  bool tak;                // the answer to "are you sure"
  const char* komunikaty;  // what the operator was shown, "|" between
  int wynik;
};
void PrintTo(const Przyciski& p, std::ostream* os) { *os << p.nazwa; }

// 2 is the result after anuluj and 1 after an accepted change. Every case shows exactly one text.
const Przyciski kPrzyciski[] = {
    {"NothingChanged", 0, true, "Nie wprowadzono żadnych zmian!", 2},
    {"SwappedTwice", 2, true, "Nie wprowadzono żadnych zmian!", 2},
    {"NotSure", 1, false, "Czy na pewno chcesz zmienić formę płatności?", 2},
    {"Confirmed", 1, true, "Czy na pewno chcesz zmienić formę płatności?", 1},
};

class OknoZmianyPlatnosci : public ZmianaPlatnosci, public ::testing::WithParamInterface<Przyciski> {};

TEST_P(OknoZmianyPlatnosci, AsksBeforeWritingAndWritesOnlyWhenConfirmed) {
  const Przyciski& p = GetParam();
  plac(501, QStringLiteral("G 25.00"));
  // The operator with series PA whose details the window's change uses. It is reset at the end so
  // later tests do not see it.
  pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("PA"), QString()};
  platform::ui::ScriptedQuestions pytania;
  pytania.answer(p.tak);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  Tplat_zm w;
  w.id_paragonu = 501;
  // The receipt as the window shows it: all 25 in cash.
  w.platnosc_gotowka = zl("25");
  platform::ui::ModalDriver d;
  d.expect("Tplat_zm");
  for (int i = 0; i < p.zamian; ++i) d.click("zamien");
  d.click("zatwierdz");
  // A refused or empty confirmation leaves the window open, so anuluj must close it.
  if (p.wynik != 1) d.click("anuluj");
  const int wynik = w.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(wynik, p.wynik);
  // Every text shown, joined with "|", in the order asked.
  EXPECT_EQ(pytania.texts().join('|'), QString::fromUtf8(p.komunikaty));
  EXPECT_EQ(platnosci(501), p.wynik == 1 ? "K 25.00" : "G 25.00");
  EXPECT_EQ(nowe_kasy(), p.wynik == 1 ? "KW 1 25.00 730-1 100-1" : "");
  pxd_operator = R_oper{};
}

INSTANTIATE_TEST_SUITE_P(Okno, OknoZmianyPlatnosci, ::testing::ValuesIn(kPrzyciski),
                         [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace
