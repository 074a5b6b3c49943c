// Kitchen tickets as the sales point's: two workstations (two connections, two workstation
// ids) on one database settle each other's tickets, a person settles what the print server
// cannot tell of, and nothing waits on a line another transaction holds.
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/glowne_kuchnia.h"
#include "sales/bill/printouts/koszyk_posiflex.h"

#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/report/CupsBackend.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/bill/rachunek_edycja_pozycji.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/Skreslone.h"
#include "tests/support/WydrukZPrzerwa.h"
#include "tests/support/ZadaniaKolejki.h"
#include "tests/support/ZmianaNaInnymStanowisku.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace platform::report;

namespace {

using testenv::skreslone;
using testenv::ZadanieCups;
using testenv::zadania_kolejki;
using testenv::zakonczone_zadania;
using testenv::zerwij;

// Sales point "B1", table 7: soup and dumplings for the kitchen, both requested as new.
const char* kKoszyk[] = {
    "update MAGAZYN set BONOWNIK = 'kuchnia' where ID in (5, 7)",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK, OPERATOR) "
    "values (1002, 'B1', 7, 'Żurek', 1, 14, 'M', 5, '1', 'T', 'Anna')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK, OPERATOR) "
    "values (1004, 'B1', 7, 'Pierogi ruskie', 2, 20, 'M', 7, '2', 'T', 'Anna')",
};

const QString kA = QStringLiteral("BAR-01"), kB = QStringLiteral("BAR-02");

// Questions that run something as the first one is put, as another workstation works while
// a message waits for a touch.
class PytaniaZPrzerwa : public platform::ui::ScriptedQuestions {
 public:
  std::function<void()> przy_pytaniu;
  bool ask(bool question, const QString& text, int fontSize, bool defaultYes) override {
    if (auto f = std::exchange(przy_pytaniu, nullptr)) f();
    return ScriptedQuestions::ask(question, text, fontSize, defaultYes);
  }
};

class BonyPunktu : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    id_firmy = 1;
    id_stacji = kB;
    bar = QStringLiteral("B1");
    ilosc_dzwonkow_kuchnia = 0;
    katalog_danych = QDir::temp().filePath(QStringLiteral("dane/"));
    QDir().mkpath(katalog_danych);
    swieza_kuchnia();
    instaluj_haki_wydruku();
    for (const char* s : kKoszyk) testenv::executeCommitted(dm->IBBaza, QString::fromUtf8(s));
  }
  void TearDown() override {
    installReportHooks(nullptr);
    setPrintBackend(nullptr);
    id_stacji.clear();
    bar.clear();
    id_firmy = 0;
    DM1 = nullptr;
    dm.reset();
  }
  std::string wiersze(const QString& sql) { return testenv::committedRows(dm->IBBaza, sql); }
  // A kitchen printer that printed nothing yet.
  void swieza_kuchnia() {
    backend = std::make_shared<RecordingPrintBackend>();
    backend->printerList = {{"kuchnia", "Kuchnia", true}};
    setPrintBackend(backend);
  }
  // Workstation A's auto-print, cut off from the database as its ticket goes to the server.
  void a_odciete_przy_wydruku(testenv::WydrukZPrzerwa& przerwa, const std::function<void()>& potem = {}) {
    id_stacji = kA;
    auto a = testenv::openDatabase();
    przerwa.przy_wydruku = [&] {
      zerwij(dm->IBBaza, *a);
      if (potem) potem();
    };
    try {
      drukuj_zamowienia_kuchni(*a, bar, katalog_danych);
    } catch (const std::exception&) {
      // the connection is gone: the program dies here
    }
    id_stacji = kB;
  }
  // Both lines went out on the ticket, with its order number, and their requests are reset.
  void oznaczone_numerem_bonu() {
    const std::string nr = wiersze("select NR from PXD_BONY_KUCHNI");
    EXPECT_NE(nr, "0");
    EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"),
              "1002;N;" + nr + "|1004;N;" + nr);
  }
  void cofnij_zapis_bonu() {
    testenv::executeCommitted(dm->IBBaza, "update PXD_BONY_KUCHNI set DATA_WPISU = dateadd(-1 hour to current_timestamp)");
  }
  static QString tekst(const Document& d) {
    QStringList l;
    for (int p = 0; p < d.pageCount(); ++p) l << d.textLines(p);
    return l.join('\n');
  }
  // One auto-print run on B, then the questions it leaves, answered as scripted: what the
  // waiters were told that they had not been told before.
  QStringList przebieg() {
    const TWynikDrukowaniaKuchni w = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    QStringList powiedziane = nowe_bledy_kuchni(zgloszone, w);
    powiedziane << zapytaj_o_bony(dm->IBBaza, bar, w.pytania);
    return powiedziane;
  }
  // The bill screen's KUCHNIA for the table's new lines on the kitchen printer.
  bool kuchnia(int stolik) {
    TWydruk td;
    td.handle_db = dm->IBBaza.attachment();
    td.drukarka = QStringLiteral("kuchnia");
    td.kolory(1) = stolik;
    td.kolory(2) = Tk_posiflex_w::Nowe;
    return drukuj_bon_kuchenny(td, nullptr, false);
  }

  QStringList zgloszone;
  PytaniaZPrzerwa pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
  std::unique_ptr<TDM1> dm;
  std::shared_ptr<RecordingPrintBackend> backend;
};

}  // namespace

// Workstation A's ticket is left unmarked: A is cut off after the print server took it, or its
// marking meets a line another transaction holds. Workstation B's auto-print and the bill
// screen's ticket find the ticket, print nothing again and settle it by the number its job
// carries; A, started again, finds it settled. The soup reaches the kitchen once.
TEST_F(BonyPunktu, AnyWorkstationSettlesAnotherOnesTicketAndNothingIsPrintedTwice) {
  struct Przypadek {
    const char* nazwa;
    bool odciete;  // else a line held by another transaction
  };
  for (const Przypadek& p : {Przypadek{"cut off after the server took it", true}, Przypadek{"marking blocked", false}}) {
    SCOPED_TRACE(p.nazwa);
    testenv::PrivateCups cups;
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null");
    auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
    setPrintBackend(przerwa);
    std::unique_ptr<testenv::ZmianaNaInnymStanowisku> edycja;
    if (p.odciete) {
      a_odciete_przy_wydruku(*przerwa);
    } else {
      edycja = std::make_unique<testenv::ZmianaNaInnymStanowisku>(
          QStringLiteral("update PXD_KOSZYK set WYDRUK_OPIS = 'bez soli' where ID = 1004"));
      id_stacji = kA;
      auto a = testenv::openDatabase();
      EXPECT_EQ(drukuj_zamowienia_kuchni(*a, bar, katalog_danych).wydrukowane, 0);
      id_stacji = kB;
    }
    ASSERT_EQ(zakonczone_zadania("kuchnia").size(), 1u) << qPrintable(cups.log());
    ASSERT_EQ(wiersze("select STAN, KOMPUTER from PXD_BONY_KUCHNI"), "P;BAR-01");

    // B: the auto-print, then the bill screen's ticket of the table's new lines.
    const TWynikDrukowaniaKuchni b = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    EXPECT_EQ(b.wydrukowane, 0);
    if (edycja) {
      // Still held: the table waits, and B's bill screen is told why.
      const TRozliczenieBonow r = rozlicz_bony(dm->IBBaza, bar);
      ASSERT_TRUE(r.wstrzymany(7, "kuchnia"));
      EXPECT_TRUE(r.wstrzymanie(7, "kuchnia").contains("nie udało się jeszcze oznaczyć")) << r.wstrzymanie(7, "kuchnia").toStdString();
      edycja->zatwierdz();
      edycja.reset();
      drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    }
    TWydruk td;
    td.handle_db = dm->IBBaza.attachment();
    td.drukarka = QStringLiteral("kuchnia");
    td.kolory(1) = 7;
    td.kolory(2) = Tk_posiflex_w::Nowe;
    EXPECT_TRUE(drukuj_bon_kuchenny(td));
    EXPECT_EQ(zakonczone_zadania("kuchnia").size(), 1u);
    oznaczone_numerem_bonu();

    // A starts again.
    id_stacji = kA;
    auto ponownie = testenv::openDatabase();
    const TRozliczenieBonow r = rozlicz_bony_kuchni(*ponownie, bar);
    EXPECT_TRUE(r.komunikaty.isEmpty()) << r.komunikaty.join('|').toStdString();
    drukuj_zamowienia_kuchni(*ponownie, bar, katalog_danych);
    id_stacji = kB;
    const std::vector<ZadanieCups> z = zakonczone_zadania("kuchnia");
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].stan, IPP_JSTATE_COMPLETED);
    oznaczone_numerem_bonu();
    setPrintBackend(backend);
  }
}

// A's ticket went to the server, but the server can no longer say so: its queue was removed
// or replaced, or its job history cleared. The other workstation holds the table's lines
// (and says why) until a bound, then asks once, naming the ticket, the table, the dishes and
// the printer; "yes" marks the lines, "no" prints the ticket again under its number with a
// heading that marks the repeat.
TEST_F(BonyPunktu, ATicketThePrintServerCannotTellOfIsAskedAboutOnceAndANoPrintsAMarkedRepeat) {
  using Krok = std::function<QString(testenv::PrivateCups&)>;
  const QString rolka = testenv::fixture("cups/rolka-80mm.ppd");
  struct Przypadek {
    const char* nazwa;
    Krok zmien;
    const char* powod;
    bool dotarl;   // the answer
    Krok napraw;   // after the answer: the queue back; none when it is there
  };
  const Przypadek przypadki[] = {
      {"queue removed", [](testenv::PrivateCups& c) { return c.lpadmin({"-x", "kuchnia"}); }, "nie podaje listy wydruków kolejki",
       false, [&](testenv::PrivateCups& c) { return c.addFileQueue("kuchnia", "Kuchnia", rolka); }},
      {"queue replaced",
       [&](testenv::PrivateCups& c) {
         const QString usunieta = c.lpadmin({"-x", "kuchnia"});
         return usunieta + c.addFileQueue("kuchnia", "Kuchnia", rolka);
       },
       "nie zna już jego wydruku", true, nullptr},
      {"job history cleared",
       [](testenv::PrivateCups& c) {
         QProcess p;
         p.start(QStringLiteral("/usr/bin/cancel"), {"-h", c.server(), "-a", "-x", "kuchnia"});
         return p.waitForFinished(30000) && p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardError());
       },
       "nie zna już jego wydruku", false, nullptr},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    testenv::PrivateCups cups;
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", rolka).toStdString(), "");
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null");
    auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
    setPrintBackend(przerwa);
    a_odciete_przy_wydruku(*przerwa);
    ASSERT_EQ(zakonczone_zadania("kuchnia").size(), 1u) << qPrintable(cups.log());
    ASSERT_EQ(p.zmien(cups).toStdString(), "") << qPrintable(cups.log());
    const std::string id = wiersze("select ID from PXD_BONY_KUCHNI");
    pytania = {};

    // Before the bound: held, with the reason, nobody asked, nothing printed.
    const TWynikDrukowaniaKuchni przed = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    EXPECT_TRUE(przed.pytania.empty());
    EXPECT_EQ(przed.wydrukowane, 0);
    const TRozliczenieBonow wstrzymane = rozlicz_bony(dm->IBBaza, bar);
    EXPECT_TRUE(wstrzymane.wstrzymanie(7, "kuchnia").contains(p.powod)) << wstrzymane.wstrzymanie(7, "kuchnia").toStdString();
    EXPECT_EQ(przerwa->wyslane.size(), 1u);

    cofnij_zapis_bonu();
    pytania.answer(p.dotarl);
    QStringList zgloszone;
    for (int run = 0; run < 3; ++run) {
      const TWynikDrukowaniaKuchni w = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
      for (const QString& k : nowe_bledy_kuchni(zgloszone, w)) pytania.ask(false, k, 14, false);
      for (const QString& k : zapytaj_o_bony(dm->IBBaza, bar, w.pytania)) pytania.ask(false, k, 14, false);
      if (run == 0 && p.napraw) {
        ASSERT_EQ(p.napraw(cups).toStdString(), "") << qPrintable(cups.log());
      }
    }
    QStringList zapytano;
    for (const auto& a : pytania.asked())
      if (a.question) zapytano << a.text;
    ASSERT_EQ(zapytano.size(), 1) << pytania.texts().join('|').toStdString();
    for (const char* czesc : {"bon B1/", "stolik 7", "„kuchnia”", "1 x Żurek", "2 x Pierogi ruskie", p.powod})
      EXPECT_TRUE(zapytano[0].contains(QString::fromUtf8(czesc))) << czesc << " in " << zapytano[0].toStdString();
    const QString naglowek = QStringLiteral("PONOWNY WYDRUK bonu B1/") + QString::fromStdString(id);
    if (p.dotarl) {
      EXPECT_EQ(przerwa->wyslane.size(), 1u);
    } else {
      ASSERT_EQ(przerwa->wyslane.size(), 2u);
      EXPECT_TRUE(tekst(przerwa->wyslane[1]).contains(naglowek)) << tekst(przerwa->wyslane[1]).toStdString();
      EXPECT_TRUE(tekst(przerwa->wyslane[1]).contains("Pierogi ruskie"));
      const std::vector<ZadanieCups> z = zakonczone_zadania("kuchnia");
      ASSERT_FALSE(z.empty());
      EXPECT_EQ(z.back().tytul.toStdString(), "Zamówienie na kuchnię (bon B1/" + id + ")");
    }
    EXPECT_FALSE(tekst(przerwa->wyslane[0]).contains("PONOWNY"));
    oznaczone_numerem_bonu();
    setPrintBackend(backend);
  }
}

// A ticket that never reached the server, and one of its lines moved to another table
// before anyone settled it: "no" prints the ticket as it was, under the repeat heading, and the
// moved line keeps what that ticket told: it never goes out again unheaded on its new table.
TEST_F(BonyPunktu, LinesMovedBeforeTheirTicketWasSettledGoOutOnlyInItsHeadedRepeat) {
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(backend);
  setPrintBackend(przerwa);
  a_odciete_przy_wydruku(*przerwa, [&] { backend->failWith = QStringLiteral("Drukarka nie przyjmuje zadań."); });
  backend->failWith.clear();
  ASSERT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "P");
  const std::string id = wiersze("select ID from PXD_BONY_KUCHNI");
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set STOLIK = 9 where ID = 1004");
  cofnij_zapis_bonu();
  pytania.answer(false);
  for (int run = 0; run < 3; ++run) przebieg();
  ASSERT_EQ(backend->submitted().size(), 1u);
  const QString bon = tekst(backend->submitted()[0].document);
  EXPECT_TRUE(bon.contains(QString::fromStdString("PONOWNY WYDRUK bonu B1/" + id))) << bon.toStdString();
  EXPECT_TRUE(bon.contains("1 x  Żurek")) << bon.toStdString();
  EXPECT_TRUE(bon.contains("2 x  Pierogi ruskie")) << bon.toStdString();

  EXPECT_TRUE(kuchnia(9));
  EXPECT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 0);
  EXPECT_EQ(backend->submitted().size(), 1u) << tekst(backend->submitted().back().document).toStdString();
  oznaczone_numerem_bonu();
}

// Another transaction holds a printed line while the auto-print marks it and the follow-up
// retries: no call waits for it (one that waited would take seconds a run), and the
// waiters are told once however many runs meet it.
TEST_F(BonyPunktu, ALineHeldElsewhereNeitherFreezesTheTillNorRepeatsItsMessage) {
  testenv::ZmianaNaInnymStanowisku edycja(QStringLiteral("update PXD_KOSZYK set WYDRUK_OPIS = 'bez soli' where ID = 1004"));
  // Generous: a call that waits for the line takes seconds.
  constexpr qint64 kLimitMs = 1500;
  QStringList zgloszone, powiedziane;
  QElapsedTimer t;
  t.start();
  const TWynikDrukowaniaKuchni w = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  EXPECT_LT(t.elapsed(), kLimitMs);
  powiedziane << nowe_bledy_kuchni(zgloszone, w);
  for (int run = 0; run < 3; ++run) {
    t.restart();
    powiedziane << rozlicz_bony_kuchni(dm->IBBaza, bar).komunikaty;
    EXPECT_LT(t.elapsed(), kLimitMs) << "follow-up run " << run;
    t.restart();
    powiedziane << nowe_bledy_kuchni(zgloszone, drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych));
    EXPECT_LT(t.elapsed(), kLimitMs) << "auto-print run " << run;
  }
  ASSERT_EQ(powiedziane.size(), 1) << powiedziane.join('|').toStdString();
  EXPECT_TRUE(powiedziane[0].contains("nie udało się oznaczyć")) << powiedziane[0].toStdString();
  EXPECT_EQ(backend->submitted().size(), 1u);
  edycja.zatwierdz();
  EXPECT_TRUE(rozlicz_bony_kuchni(dm->IBBaza, bar).komunikaty.isEmpty());
  oznaczone_numerem_bonu();
}

// A database the settling cannot read (one made before the kitchen-ticket tables): nothing is
// printed, and the auto-print and the follow-up each tell the cause and what to do once.
TEST_F(BonyPunktu, ASettlingDatabaseErrorIsToldOnceWithWhatToDo) {
  for (const char* t : {"PXD_BONY_KUCHNI_ODP", "PXD_BONY_KUCHNI_POZ", "PXD_BONY_KUCHNI_ILOSCI", "PXD_BONY_KUCHNI_WYDRUK"})
    testenv::executeCommitted(dm->IBBaza, QStringLiteral("drop table ") + t);
  testenv::executeCommitted(dm->IBBaza, "drop table PXD_BONY_KUCHNI");
  QStringList zgloszone, auto_druk, sledzenie;
  for (int run = 0; run < 3; ++run) {
    auto_druk << nowe_bledy_kuchni(zgloszone, drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych));
    sledzenie << rozlicz_bony_kuchni(dm->IBBaza, bar).komunikaty;
  }
  for (const QStringList& l : {auto_druk, sledzenie}) {
    ASSERT_EQ(l.size(), 1) << l.join('|').toStdString();
    EXPECT_TRUE(l[0].startsWith("Nie można rozliczyć wysłanych zamówień na kuchnię: ")) << l[0].toStdString();
    EXPECT_TRUE(l[0].contains("PXD_BONY_KUCHNI")) << l[0].toStdString();
    EXPECT_TRUE(l[0].contains("scripts/upgrade-db"));
  }
  EXPECT_TRUE(backend->submitted().empty());
  EXPECT_EQ(wiersze("select WYDRUK from PXD_KOSZYK order by ID"), "T|T");
}

namespace {

// The recording back-end whose print server cannot give its job list.
class BezListyZadan final : public PrintBackend {
 public:
  explicit BezListyZadan(std::shared_ptr<PrintBackend> zapis) : zapis_(std::move(zapis)) {}
  std::vector<PrinterInfo> printers() override { return zapis_->printers(); }
  QString defaultPrinter() override { return zapis_->defaultPrinter(); }
  std::vector<Tray> trays(const QString& p) override { return zapis_->trays(p); }
  QString defaultTray(const QString& p) override { return zapis_->defaultTray(p); }
  JobResult submit(const Document& d, const PrintJob& j) override { return zapis_->submit(d, j); }
  JobResult sendRaw(const QString& p, const QByteArray& b, const QString& t) override { return zapis_->sendRaw(p, b, t); }
  std::optional<std::vector<JobInfo>> jobs(const QString&) override { return std::nullopt; }

 private:
  std::shared_ptr<PrintBackend> zapis_;
};

}  // namespace

// A ticket marked and still printing when the print server stops giving its job list: after
// the bound a person is asked once; "yes" closes it; after "no" nothing is printed while the
// server cannot say whether the job is still there (it could print beside a repeat), and the
// waiters are told so once.
TEST_F(BonyPunktu, AMarkedTicketWhoseJobCannotBeFollowedIsSettledByAPerson) {
  struct Przypadek {
    const char* nazwa;
    bool dotarl;
    const char* stan;    // of the ticket afterwards
    const char* linie;   // WYDRUK, WYDRUK_NR of both lines afterwards; "nr": the ticket's number
    int powiedziane;     // messages besides the question
    const char* tresc;   // of the first message
  };
  for (const Przypadek& p : {Przypadek{"the kitchen got it", true, "K", "N;nr|N;nr", 0, ""},
                             Przypadek{"the kitchen did not", false, "S", "N;nr|N;nr", 1,
                                       "zostanie wydrukowany ponownie, gdy system drukowania odpowie"}}) {
    SCOPED_TRACE(p.nazwa);
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null");
    setPrintBackend(backend);
    ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
    backend->jobStatus[backend->submitted().back().id] = JobStatus::Processing;
    ASSERT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "S");
    const std::string nr = wiersze("select NR from PXD_BONY_KUCHNI");
    const size_t wyslane = backend->submitted().size();
    setPrintBackend(std::make_shared<BezListyZadan>(backend));
    pytania = {};
    const TRozliczenieBonow przed = rozlicz_bony_kuchni(dm->IBBaza, bar);
    EXPECT_TRUE(przed.pytania.empty());
    EXPECT_FALSE(przed.wstrzymany(7, "kuchnia")) << "its lines are marked: nothing waits for it";

    cofnij_zapis_bonu();
    pytania.answer(p.dotarl);
    QStringList powiedziane;
    for (int run = 0; run < 3; ++run) {
      const TRozliczenieBonow r = rozlicz_bony_kuchni(dm->IBBaza, bar);
      powiedziane << r.komunikaty << zapytaj_o_bony(dm->IBBaza, bar, r.pytania);
    }
    ASSERT_EQ(pytania.asked().size(), 1u);
    EXPECT_TRUE(pytania.asked()[0].question);
    ASSERT_EQ(powiedziane.size(), p.powiedziane) << powiedziane.join('|').toStdString();
    if (p.powiedziane > 0) {
      EXPECT_TRUE(powiedziane[0].contains(p.tresc)) << powiedziane[0].toStdString();
    }
    EXPECT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), p.stan);
    EXPECT_EQ(wiersze("select WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"),
              QString::fromUtf8(p.linie).replace("nr", QString::fromStdString(nr)).toStdString());
    EXPECT_EQ(backend->submitted().size(), wyslane) << "nothing is printed again before a new request";
    backend->jobStatus.clear();
  }
}

namespace {

// The private print server's lp (hold, release) against its queue; its output when it fails.
QString lp(const testenv::PrivateCups& c, const QStringList& argumenty) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral("/usr/bin/lp"), QStringList{"-h", c.server()} + argumenty);
  if (!p.waitForFinished(30000)) return QStringLiteral("lp did not finish");
  return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAll());
}

// The kitchen queue on the 80 mm roll, holding every job (as one waiting for authentication
// does); lpadmin's output when it fails.
QString kolejka_wstrzymujaca(const testenv::PrivateCups& c) {
  return c.lpadmin({"-p", "kuchnia", "-E", "-v", QStringLiteral("file://%1").arg(c.outputFile("kuchnia")), "-P",
                    testenv::fixture("cups/rolka-80mm.ppd"), "-D", "Kuchnia", "-o", "job-hold-until-default=indefinite"});
}

// The questions put, without the messages.
QStringList zadane_pytania(const platform::ui::ScriptedQuestions& q) {
  QStringList l;
  for (const auto& a : q.asked())
    if (a.question) l << a.text;
  return l;
}

int zakonczone(const std::vector<ZadanieCups>& z) {
  return int(std::count_if(z.begin(), z.end(), [](const ZadanieCups& j) { return j.stan == IPP_JSTATE_COMPLETED; }));
}

}  // namespace

// The dumplings are split 2 → 1 + 1 while their ticket is not settled yet (its workstation cut
// off after the server took the job, or its marking held by another transaction): both parts
// are settled with the ticket, and neither the auto-print nor KUCHNIA sends a part again.
TEST_F(BonyPunktu, PartsOfALineSplitWhileItsTicketIsOpenAreSettledWithIt) {
  for (const bool odciete : {true, false}) {
    SCOPED_TRACE(odciete ? "cut off after the server took it" : "marking blocked");
    testenv::PrivateCups cups;
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_KOSZYK where ID not in (1002, 1004)");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null, ILOSC = iif(ID = 1002, 1, 2)");
    auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
    setPrintBackend(przerwa);
    std::unique_ptr<testenv::ZmianaNaInnymStanowisku> edycja;
    if (odciete) {
      a_odciete_przy_wydruku(*przerwa);
    } else {
      edycja = std::make_unique<testenv::ZmianaNaInnymStanowisku>(
          QStringLiteral("update PXD_KOSZYK set WYDRUK_OPIS = 'bez soli' where ID = 1002"));
      id_stacji = kA;
      auto a = testenv::openDatabase();
      drukuj_zamowienia_kuchni(*a, bar, katalog_danych);
      id_stacji = kB;
    }
    ASSERT_EQ(zakonczone_zadania("kuchnia").size(), 1u) << qPrintable(cups.log());
    ASSERT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "P");
    ASSERT_EQ(wiersze("select ILOSC from PXD_KOSZYK where ID = 1004"), "2");
    {
      TRachunek_dane rachunek;
      rachunek.otworz(7);
      int w = 0;
      while (rachunek.id(w) != 1004) ++w;
      const TWynik_edycji podzial = TEdycja_pozycji(rachunek).rozdziel_pozycje(w, true, 1);
      ASSERT_TRUE(podzial.ok) << podzial.komunikat.toStdString();
    }
    ASSERT_EQ(wiersze("select ILOSC from PXD_KOSZYK where NAZWA = 'Pierogi ruskie' order by ID"), "1|1");
    if (edycja) edycja->zatwierdz();
    edycja.reset();

    for (int run = 0; run < 3; ++run) drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    TWydruk td;
    td.handle_db = dm->IBBaza.attachment();
    td.drukarka = QStringLiteral("kuchnia");
    td.kolory(1) = 7;
    td.kolory(2) = Tk_posiflex_w::Nowe;
    drukuj_bon_kuchenny(td, nullptr, false);
    EXPECT_EQ(zakonczone_zadania("kuchnia").size(), 1u);
    ASSERT_EQ(przerwa->wyslane.size(), 1u);
    EXPECT_TRUE(tekst(przerwa->wyslane[0]).contains("2 x  Pierogi ruskie")) << tekst(przerwa->wyslane[0]).toStdString();
    const std::string nr = wiersze("select NR from PXD_BONY_KUCHNI");
    EXPECT_EQ(wiersze("select WYDRUK, WYDRUK_NR from PXD_KOSZYK order by ID"), "N;" + nr + "|N;" + nr + "|N;" + nr);
    setPrintBackend(backend);
  }
}

// A marked ticket's job waits in a stopped queue when the print server stops answering. After
// the bound a person says the kitchen did not get it; once the server answers again its job
// is cancelled there, and the ticket prints only as the promised repeat: one job printed.
TEST_F(BonyPunktu, ANoCancelsTheJobTheServerStillHoldsAndPrintsOnlyTheHeadedRepeat) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  // Stopped once the queue was found ready: the job waits in it.
  przerwa->przy_wydruku = [&] { ASSERT_EQ(cups.command("cupsdisable", {"kuchnia"}).toStdString(), ""); };
  setPrintBackend(przerwa);
  ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
  ASSERT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "S");
  const std::string id = wiersze("select ID from PXD_BONY_KUCHNI");
  const QString naglowek = QStringLiteral("PONOWNY WYDRUK bonu B1/") + QString::fromStdString(id);

  setPrintBackend(std::make_shared<BezListyZadan>(przerwa));
  cofnij_zapis_bonu();
  pytania = {};
  pytania.answer(false);
  QStringList zgloszone;
  const auto przebieg = [&] {
    const TWynikDrukowaniaKuchni w = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    for (const QString& k : nowe_bledy_kuchni(zgloszone, w)) pytania.ask(false, k, 14, false);
    for (const QString& k : zapytaj_o_bony(dm->IBBaza, bar, w.pytania)) pytania.ask(false, k, 14, false);
  };
  for (int run = 0; run < 2; ++run) przebieg();
  ASSERT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
  EXPECT_TRUE(zadane_pytania(pytania)[0].contains(naglowek)) << zadane_pytania(pytania)[0].toStdString();

  // The server answers again; the job is still in the stopped queue, then the queue restarts.
  setPrintBackend(przerwa);
  for (int run = 0; run < 2; ++run) przebieg();
  ASSERT_EQ(cups.command("cupsenable", {"kuchnia"}).toStdString(), "");
  for (int run = 0; run < 3; ++run) {
    przebieg();
    zakonczone_zadania("kuchnia");
  }
  const std::vector<ZadanieCups> z = zakonczone_zadania("kuchnia");
  ASSERT_GE(z.size(), 1u);
  EXPECT_EQ(z[0].stan, IPP_JSTATE_CANCELED) << "the ticket's first job";
  EXPECT_EQ(zakonczone(z), 1) << qPrintable(cups.log());
  ASSERT_EQ(przerwa->wyslane.size(), 2u);
  EXPECT_TRUE(tekst(przerwa->wyslane[1]).contains(naglowek)) << tekst(przerwa->wyslane[1]).toStdString();
  EXPECT_TRUE(tekst(przerwa->wyslane[1]).contains("Pierogi ruskie"));
  EXPECT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "K");
  oznaczone_numerem_bonu();
  EXPECT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
}

// A queue that holds every job (one waiting for authentication): the ticket's job is held and
// stays so, never cancelled and sent again by the program, whichever workstation runs; the
// waiters are told once what to do, and nothing more goes to that printer until a person
// releases the job, which then prints once.
TEST_F(BonyPunktu, AQueueThatHoldsEveryJobGetsOneTicketUntilAPersonReleasesIt) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  ASSERT_EQ(kolejka_wstrzymujaca(cups).toStdString(), "");
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  setPrintBackend(przerwa);
  QStringList zgloszone_b, zgloszone_a, powiedziane;
  id_stacji = kA;
  auto a = testenv::openDatabase();
  id_stacji = kB;
  for (int run = 0; run < 8; ++run) {
    powiedziane << nowe_bledy_kuchni(zgloszone_b, drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych));
    if (run == 3)
      testenv::executeCommitted(dm->IBBaza,
                                "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, "
                                "WYDRUK, OPERATOR) values (1010, 'B1', 9, 'Pierogi ruskie', 3, 20, 'M', 7, '2', 'T', 'Ewa')");
    id_stacji = kA;
    powiedziane << nowe_bledy_kuchni(zgloszone_a, drukuj_zamowienia_kuchni(*a, bar, katalog_danych));
    id_stacji = kB;
  }
  std::vector<ZadanieCups> z = zadania_kolejki("kuchnia");
  ASSERT_EQ(z.size(), 1u) << qPrintable(cups.log());
  EXPECT_EQ(z[0].stan, IPP_JSTATE_HELD);
  ASSERT_GE(powiedziane.size(), 1) << powiedziane.join('|').toStdString();
  EXPECT_TRUE(powiedziane[0].contains("czeka wstrzymany w kolejce „kuchnia”")) << powiedziane[0].toStdString();
  EXPECT_TRUE(powiedziane[0].contains("Zwolnij go")) << powiedziane[0].toStdString();
  // Once by each workstation's auto-print.
  EXPECT_LE(powiedziane.size(), 2) << powiedziane.join('|').toStdString();
  oznaczone_numerem_bonu();
  EXPECT_EQ(wiersze("select WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID = 1010"), "T;null");

  ASSERT_EQ(lp(cups, {"-i", QString::number(z[0].id), "-H", "resume"}).toStdString(), "");
  ASSERT_EQ(zakonczone(zakonczone_zadania("kuchnia")), 1) << qPrintable(cups.log());
  drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  EXPECT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI order by ID rows 1"), "K");
  z = zadania_kolejki("kuchnia");
  EXPECT_EQ(z.size(), 2u) << "table 9's dish goes once the queue holds nothing of the program's";
}

// A's ticket went to the server; the queue was then replaced by another that the printer's
// name now leads to. A person on B says the kitchen did not get it: the repeat goes to the new
// queue, records it, and is followed there to its end; A, started again, settles nothing more
// and asks nothing.
TEST_F(BonyPunktu, ARepeatIsFollowedOnTheQueueItWentToAndNobodyAsksAgain) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  const QString rolka = testenv::fixture("cups/rolka-80mm.ppd");
  ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", rolka).toStdString(), "");
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  setPrintBackend(przerwa);
  a_odciete_przy_wydruku(*przerwa);
  ASSERT_EQ(zakonczone_zadania("kuchnia").size(), 1u) << qPrintable(cups.log());
  ASSERT_EQ(cups.lpadmin({"-x", "kuchnia"}).toStdString(), "");
  ASSERT_EQ(cups.addFileQueue("kuchnia-zapas", "kuchnia", rolka).toStdString(), "");
  const std::string id = wiersze("select ID from PXD_BONY_KUCHNI");

  cofnij_zapis_bonu();
  pytania = {};
  pytania.answer(false);
  for (int run = 0; run < 3; ++run) {
    const TRozliczenieBonow r = rozlicz_bony_kuchni(dm->IBBaza, bar);
    zapytaj_o_bony(dm->IBBaza, bar, r.pytania);
    zakonczone_zadania("kuchnia-zapas");
  }
  ASSERT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
  const std::vector<ZadanieCups> z = zakonczone_zadania("kuchnia-zapas");
  ASSERT_EQ(z.size(), 1u);
  EXPECT_EQ(z[0].stan, IPP_JSTATE_COMPLETED);
  EXPECT_EQ(wiersze("select KOLEJKA, ZADANIE, STAN from PXD_BONY_KUCHNI"), "kuchnia-zapas;" + std::to_string(z[0].id) + ";K");
  EXPECT_EQ(wiersze("select ODPOWIEDZ, KOMPUTER from PXD_BONY_KUCHNI_ODP"), "N;BAR-02");

  id_stacji = kA;
  auto a = testenv::openDatabase();
  pytania.answer(false);
  for (int run = 0; run < 3; ++run) {
    const TRozliczenieBonow r = rozlicz_bony_kuchni(*a, bar);
    EXPECT_TRUE(r.pytania.empty());
    zapytaj_o_bony(*a, bar, r.pytania);
    drukuj_zamowienia_kuchni(*a, bar, katalog_danych);
  }
  id_stacji = kB;
  EXPECT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
  EXPECT_EQ(przerwa->wyslane.size(), 2u);
  EXPECT_TRUE(tekst(przerwa->wyslane[1]).contains(QString::fromStdString("PONOWNY WYDRUK bonu B1/" + id)));
  oznaczone_numerem_bonu();
  setPrintBackend(backend);
}

// The ticket's job is held in its queue when the queue is removed and put back: the job went
// with it, unprinted. The server no longer lists it, so a person is asked; "no" prints the
// ticket as the promised repeat, to its queue, with every portion, also when the manager gave
// the dishes another printer meanwhile.
TEST_F(BonyPunktu, AMarkedTicketWhoseJobWentWithItsQueueIsAskedAboutNotTakenAsPrinted) {
  struct Przypadek {
    const char* nazwa;
    const char* zmiana;  // what the manager changed while the job was held
  };
  for (const Przypadek& p : {Przypadek{"the dishes keep their printer", nullptr},
                             Przypadek{"the dishes given the printer \"bar\"", "update MAGAZYN set BONOWNIK = 'bar' where ID in (5, 7)"}}) {
    SCOPED_TRACE(p.nazwa);
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null");
    testenv::executeCommitted(dm->IBBaza, "update MAGAZYN set BONOWNIK = 'kuchnia' where ID in (5, 7)");
    testenv::PrivateCups cups;
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    const QString rolka = testenv::fixture("cups/rolka-80mm.ppd");
    ASSERT_EQ(kolejka_wstrzymujaca(cups).toStdString(), "");
    auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
    setPrintBackend(przerwa);
    ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
    ASSERT_EQ(zadania_kolejki("kuchnia").size(), 1u);
    if (p.zmiana) testenv::executeCommitted(dm->IBBaza, QString::fromUtf8(p.zmiana));
    ASSERT_EQ(cups.lpadmin({"-x", "kuchnia"}).toStdString(), "");
    ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", rolka).toStdString(), "");
    const std::string id = wiersze("select ID from PXD_BONY_KUCHNI");

    pytania = {};
    const TRozliczenieBonow przed = rozlicz_bony_kuchni(dm->IBBaza, bar);
    EXPECT_TRUE(przed.pytania.empty()) << "asked only after the bound";
    EXPECT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "S");
    cofnij_zapis_bonu();
    pytania.answer(false);
    for (int run = 0; run < 3; ++run) {
      const TRozliczenieBonow r = rozlicz_bony_kuchni(dm->IBBaza, bar);
      zapytaj_o_bony(dm->IBBaza, bar, r.pytania);
      zakonczone_zadania("kuchnia");
    }
    const QStringList zapytano = zadane_pytania(pytania);
    ASSERT_EQ(zapytano.size(), 1) << pytania.texts().join('|').toStdString();
    EXPECT_TRUE(zapytano[0].contains("nie zna już jego wydruku")) << zapytano[0].toStdString();
    const std::vector<ZadanieCups> z = zakonczone_zadania("kuchnia");
    ASSERT_EQ(z.size(), 1u) << qPrintable(cups.log());
    EXPECT_EQ(z[0].stan, IPP_JSTATE_COMPLETED);
    ASSERT_EQ(przerwa->wyslane.size(), 2u);
    const QString powtorka = tekst(przerwa->wyslane[1]);
    EXPECT_TRUE(powtorka.contains(QString::fromStdString("PONOWNY WYDRUK bonu B1/" + id))) << powtorka.toStdString();
    EXPECT_TRUE(powtorka.contains("1 x  Żurek")) << powtorka.toStdString();
    EXPECT_TRUE(powtorka.contains("2 x  Pierogi ruskie")) << powtorka.toStdString();
    EXPECT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "K");
    setPrintBackend(backend);
  }
}

// Table 7's soup went out and printed; dumplings were added and a ticket of all the table's
// lines went out, the soup struck out as an earlier order. That job is lost unprinted (the
// server's history cleared) and a person says the kitchen did not get it: the repeat is that
// ticket again, the soup still struck out, so the kitchen cooks one soup.
TEST_F(BonyPunktu, ARepeatPrintsItsTicketAsItWasWithEarlierOrdersStruckOut) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  setPrintBackend(przerwa);
  // The dumplings are ordered later: until then they stand on a table of their own, unrequested.
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set STOLIK = 8, WYDRUK = 'N' where ID = 1004");
  ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
  ASSERT_EQ(zakonczone(zakonczone_zadania("kuchnia")), 1) << qPrintable(cups.log());
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set STOLIK = 7, WYDRUK = 'W' where ID = 1004");
  ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
  ASSERT_EQ(zakonczone(zakonczone_zadania("kuchnia")), 2) << qPrintable(cups.log());
  ASSERT_EQ(skreslone(przerwa->wyslane[1]), QStringList{"Żurek"});
  const std::string id = wiersze("select max(ID) from PXD_BONY_KUCHNI");

  QProcess czysc;
  czysc.start(QStringLiteral("/usr/bin/cancel"), {"-h", cups.server(), "-a", "-x", "kuchnia"});
  ASSERT_TRUE(czysc.waitForFinished(30000) && czysc.exitCode() == 0) << czysc.readAllStandardError().toStdString();
  cofnij_zapis_bonu();
  pytania.answer(false);
  for (int run = 0; run < 3; ++run) przebieg();
  ASSERT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
  ASSERT_EQ(przerwa->wyslane.size(), 3u);
  const Document& powtorka = przerwa->wyslane[2];
  EXPECT_TRUE(tekst(powtorka).contains(QString::fromStdString("PONOWNY WYDRUK bonu B1/" + id))) << tekst(powtorka).toStdString();
  EXPECT_EQ(skreslone(powtorka), QStringList{"Żurek"}) << tekst(powtorka).toStdString();
  EXPECT_TRUE(tekst(powtorka).contains("2 x  Pierogi ruskie")) << tekst(powtorka).toStdString();
}

// Each till prints through a print server of its own. A's ticket waits in A's stopped queue
// (out of paper). B, whose server never had the job, neither follows nor asks about it: past
// the bound its waiters are told where the ticket stands, once. Paper back, A's job prints
// and A settles it: one of each portion.
TEST_F(BonyPunktu, AWorkstationOnAnotherPrintServerNeitherFollowsNorAsksAboutATicket) {
  const QString rolka = testenv::fixture("cups/rolka-80mm.ppd");
  testenv::PrivateCups serwer_b;
  ASSERT_TRUE(serwer_b.running()) << qPrintable(serwer_b.log());
  ASSERT_EQ(serwer_b.addFileQueue("kuchnia", "Kuchnia", rolka).toStdString(), "");
  testenv::PrivateCups serwer_a;  // the one this process talks to, until told otherwise
  ASSERT_TRUE(serwer_a.running()) << qPrintable(serwer_a.log());
  ASSERT_EQ(serwer_a.addFileQueue("kuchnia", "Kuchnia", rolka).toStdString(), "");
  const auto przez = [](const testenv::PrivateCups& c) {
    qputenv("CUPS_SERVER", c.server().toLatin1());
    cupsSetServer(c.server().toLatin1().constData());
  };
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  przerwa->przy_wydruku = [&] { ASSERT_EQ(serwer_a.command("cupsdisable", {"kuchnia"}).toStdString(), ""); };
  setPrintBackend(przerwa);
  id_stacji = kA;
  auto a = testenv::openDatabase();
  ASSERT_EQ(drukuj_zamowienia_kuchni(*a, bar, katalog_danych).wydrukowane, 1);
  id_stacji = kB;

  przez(serwer_b);
  cofnij_zapis_bonu();
  pytania.answer(false);
  QStringList powiedziane;
  for (int run = 0; run < 3; ++run) powiedziane << przebieg();
  EXPECT_TRUE(zadane_pytania(pytania).isEmpty()) << pytania.texts().join('|').toStdString();
  EXPECT_EQ(przerwa->wyslane.size(), 1u);
  EXPECT_TRUE(zadania_kolejki("kuchnia").empty());
  ASSERT_EQ(powiedziane.size(), 1) << powiedziane.join('|').toStdString();
  EXPECT_TRUE(powiedziane[0].contains(serwer_a.server())) << powiedziane[0].toStdString();
  EXPECT_TRUE(powiedziane[0].contains("stolik 7")) << powiedziane[0].toStdString();

  przez(serwer_a);
  ASSERT_EQ(serwer_a.command("cupsenable", {"kuchnia"}).toStdString(), "");
  ASSERT_EQ(zakonczone(zakonczone_zadania("kuchnia")), 1) << qPrintable(serwer_a.log());
  id_stacji = kA;
  drukuj_zamowienia_kuchni(*a, bar, katalog_danych);
  id_stacji = kB;
  EXPECT_EQ(wiersze("select STAN from PXD_BONY_KUCHNI"), "K");
  EXPECT_EQ(przerwa->wyslane.size(), 1u);
}

// KUCHNIA for table 7; the dumplings move to table 9 while the job waits, and the job is then
// cancelled in its queue. The waiters are told the lines wait on tables 7 and 9, and KUCHNIA
// at table 9 sends the dumplings.
TEST_F(BonyPunktu, LinesOfATicketThatEndedUnprintedWaitWhereTheyWereMovedAndTheMessageSaysWhere) {
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'N'");
  ASSERT_TRUE(kuchnia(7));
  ASSERT_EQ(backend->submitted().size(), 1u);
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set STOLIK = 9 where ID = 1004");
  backend->jobStatus[backend->submitted()[0].id] = JobStatus::Cancelled;
  const TRozliczenieBonow r = rozlicz_bony_kuchni(dm->IBBaza, bar);
  ASSERT_EQ(r.komunikaty.size(), 1) << r.komunikaty.join('|').toStdString();
  EXPECT_TRUE(r.komunikaty[0].contains("stoliki 7, 9")) << r.komunikaty[0].toStdString();

  ASSERT_TRUE(kuchnia(9));
  ASSERT_EQ(backend->submitted().size(), 2u);
  EXPECT_TRUE(tekst(backend->submitted()[1].document).contains("2 x  Pierogi ruskie"));
  ASSERT_TRUE(kuchnia(7));
  ASSERT_EQ(backend->submitted().size(), 3u);
  EXPECT_TRUE(tekst(backend->submitted()[2].document).contains("1 x  Żurek"));
  EXPECT_FALSE(tekst(backend->submitted()[2].document).contains("Pierogi"));
}

// One soup went out and printed; the line is then raised to 3, by the bill's own change or by a
// tablet raising it with request "T". The next ticket tells the kitchen the 2 portions added,
// as a new order, and nothing goes again after that.
TEST_F(BonyPunktu, PortionsAddedToALineAlreadySentGoOnTheNextTicket) {
  struct Przypadek {
    const char* nazwa;
    bool rachunek;  // else a tablet
  };
  for (const Przypadek& p : {Przypadek{"the bill's change, then KUCHNIA", true}, Przypadek{"a tablet's \"T\"", false}}) {
    SCOPED_TRACE(p.nazwa);
    swieza_kuchnia();
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set ILOSC = 1, WYDRUK = 'T', WYDRUK_NR = null where ID = 1002");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'N', WYDRUK_NR = 1 where ID = 1004");
    ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
    if (p.rachunek) {
      TRachunek_dane rachunek;
      rachunek.otworz(7);
      int w = 0;
      while (rachunek.id(w) != 1002) ++w;
      const TWynik_edycji zmiana = TEdycja_pozycji(rachunek).zmien(w, "3", "", "", "", "Anna");
      ASSERT_TRUE(zmiana.ok) << zmiana.komunikat.toStdString();
      EXPECT_TRUE(kuchnia(7));
    } else {
      testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set ILOSC = 3, WYDRUK = 'T' where ID = 1002");
      EXPECT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
    }
    ASSERT_EQ(backend->submitted().size(), 2u);
    const QString bon = tekst(backend->submitted()[1].document);
    EXPECT_TRUE(bon.contains("2 x  Żurek")) << bon.toStdString();
    EXPECT_TRUE(skreslone(backend->submitted()[1].document).isEmpty()) << bon.toStdString();
    EXPECT_EQ(wiersze("select WYDRUK from PXD_KOSZYK where ID = 1002"), "N");

    EXPECT_TRUE(kuchnia(7));
    drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    EXPECT_EQ(backend->submitted().size(), 2u);
  }
}

// The queue holds every job; the print server falls silent and a person says the kitchen did not
// get the held ticket. Once the server answers, nothing is cancelled or sent into the holding
// queue: the waiters are told once what to do, as for a first ticket. A person cancels the job:
// still nothing goes there while the queue holds the program's jobs; released, the repeat
// prints once.
TEST_F(BonyPunktu, AQueueThatHoldsJobsGetsNoRepeatAfterANo) {
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(backend);
  setPrintBackend(przerwa);
  backend->jobStatus[1] = JobStatus::Held;
  QStringList powiedziane = przebieg();
  ASSERT_EQ(backend->submitted().size(), 1u);
  ASSERT_EQ(backend->submitted()[0].id, 1);
  backend->states["kuchnia"].held = true;

  przerwa->bez_serwera = true;
  cofnij_zapis_bonu();
  pytania.answer(false);
  powiedziane << przebieg();
  ASSERT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
  przerwa->bez_serwera = false;
  for (int run = 0; run < 3; ++run) powiedziane << przebieg();
  EXPECT_EQ(backend->submitted().size(), 1u);
  EXPECT_EQ(backend->jobStatus[1], JobStatus::Held);
  EXPECT_EQ(powiedziane.filter("Zwolnij go").size(), 1) << powiedziane.join('|').toStdString();

  backend->jobStatus[1] = JobStatus::Cancelled;
  for (int run = 0; run < 2; ++run) przebieg();
  EXPECT_EQ(backend->submitted().size(), 1u);
  backend->states.clear();
  for (int run = 0; run < 2; ++run) przebieg();
  ASSERT_EQ(backend->submitted().size(), 2u);
  EXPECT_TRUE(tekst(backend->submitted()[1].document).contains("PONOWNY WYDRUK")) << tekst(backend->submitted()[1].document).toStdString();
  EXPECT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
}

// The queue holds the ticket's job and the print server falls silent: a person says the kitchen
// did not get it. Meanwhile the job is released and prints, one portion of the dumplings is
// split off to table 1, and the queue is made anew. The repeat that follows is headed, and the
// part on table 1 keeps what the ticket told: the dumplings never go out unheaded again.
TEST_F(BonyPunktu, APartMovedAfterANoIsNotSentAgainUnheaded) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  const QString rolka = testenv::fixture("cups/rolka-80mm.ppd");
  ASSERT_EQ(kolejka_wstrzymujaca(cups).toStdString(), "");
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  setPrintBackend(przerwa);
  ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
  const std::vector<ZadanieCups> wstrzymane = zadania_kolejki("kuchnia");
  ASSERT_EQ(wstrzymane.size(), 1u);

  przerwa->bez_serwera = true;
  cofnij_zapis_bonu();
  pytania.answer(false);
  przebieg();
  ASSERT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();

  ASSERT_EQ(lp(cups, {"-i", QString::number(wstrzymane[0].id), "-H", "resume"}).toStdString(), "");
  ASSERT_EQ(zakonczone(zakonczone_zadania("kuchnia")), 1) << qPrintable(cups.log());
  {
    TRachunek_dane rachunek;
    rachunek.otworz(7);
    int w = 0;
    while (rachunek.id(w) != 1004) ++w;
    const TWynik_edycji podzial = TEdycja_pozycji(rachunek).rozdziel_pozycje(w, true, 1);
    ASSERT_TRUE(podzial.ok) << podzial.komunikat.toStdString();
  }
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set STOLIK = 1 where ID = (select max(ID) from PXD_KOSZYK)");
  ASSERT_EQ(cups.lpadmin({"-x", "kuchnia"}).toStdString(), "");
  ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", rolka).toStdString(), "");
  przerwa->bez_serwera = false;
  for (int run = 0; run < 3; ++run) {
    przebieg();
    zakonczone_zadania("kuchnia");
  }
  EXPECT_TRUE(kuchnia(1));
  EXPECT_TRUE(kuchnia(7));
  ASSERT_EQ(przerwa->wyslane.size(), 2u) << tekst(przerwa->wyslane.back()).toStdString();
  EXPECT_TRUE(tekst(przerwa->wyslane[1]).contains("PONOWNY WYDRUK bonu B1/")) << tekst(przerwa->wyslane[1]).toStdString();
  EXPECT_EQ(zadane_pytania(pytania).size(), 1) << pytania.texts().join('|').toStdString();
}

namespace {

// The quantities of the soup the ticket tells as new, in order.
QStringList nowe_zupy(const Document& d) {
  QStringList l;
  static const QRegularExpression wiersz(QStringLiteral("([0-9,]+) x  Żurek"));
  for (int p = 0; p < d.pageCount(); ++p)
    for (const QString& t : d.textLines(p))
      if (const auto m = wiersz.match(t); m.hasMatch()) l << m.captured(1);
  return l;
}

}  // namespace

// One soup was told; the line is raised and then split. Every part tells the kitchen whole
// portions: what was told stays with the parts up to what each holds, and the next ticket
// sends just the portions added, once.
TEST_F(BonyPunktu, ASplitAfterARaiseSendsTheAddedPortionsWhole) {
  struct Przypadek {
    const char* nazwa;
    int podniesiona;  // the soup's quantity once raised
    bool odlacz;
    int ile;
    QStringList nowe;  // what the next ticket tells of the soup, as new
  };
  for (const Przypadek& p : {Przypadek{"1 of 3, one portion split off", 3, true, 1, {"1", "1"}},
                             Przypadek{"1 of 4, in twos", 4, false, 2, {"1", "2"}},
                             Przypadek{"1 of 3, one by one", 3, false, 1, {"1", "1"}}}) {
    SCOPED_TRACE(p.nazwa);
    swieza_kuchnia();
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    testenv::executeCommitted(dm->IBBaza, "delete from PXD_KOSZYK where ID <> 1002");
    testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set ILOSC = 1, WYDRUK = 'T', WYDRUK_NR = null");
    ASSERT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).wydrukowane, 1);
    testenv::executeCommitted(dm->IBBaza, QStringLiteral("update PXD_KOSZYK set ILOSC = %1").arg(p.podniesiona));
    {
      TRachunek_dane rachunek;
      rachunek.otworz(7);
      const TWynik_edycji podzial = TEdycja_pozycji(rachunek).rozdziel_pozycje(0, p.odlacz, p.ile);
      ASSERT_TRUE(podzial.ok) << podzial.komunikat.toStdString();
    }
    ASSERT_TRUE(kuchnia(7));
    ASSERT_EQ(backend->submitted().size(), 2u);
    QStringList nowe = nowe_zupy(backend->submitted()[1].document);
    nowe.sort();
    EXPECT_EQ(nowe, p.nowe) << tekst(backend->submitted()[1].document).toStdString();
    kuchnia(7);
    EXPECT_EQ(backend->submitted().size(), 2u);
  }
}

// The line holds a number, yet the only ticket that told it ended unprinted: it told the
// kitchen nothing, and KUCHNIA sends all of it.
TEST_F(BonyPunktu, ANumberedLineWhoseTicketsAllEndedUnprintedIsSentWhole) {
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'N'");
  ASSERT_TRUE(kuchnia(7));
  ASSERT_EQ(backend->submitted().size(), 1u);
  testenv::executeCommitted(dm->IBBaza, "update PXD_BONY_KUCHNI set STAN = 'A'");
  testenv::executeCommitted(dm->IBBaza, "update PXD_KOSZYK set WYDRUK_NR = 5");
  ASSERT_TRUE(kuchnia(7));
  ASSERT_EQ(backend->submitted().size(), 2u);
  const QString bon = tekst(backend->submitted()[1].document);
  EXPECT_TRUE(bon.contains("1 x  Żurek") && bon.contains("2 x  Pierogi ruskie")) << bon.toStdString();
}
