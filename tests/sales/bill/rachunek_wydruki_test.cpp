// The bill screen's DW and KUCHNIA buttons over the station basket of sales point BAR1.
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/bill/rachunek_wydruki.h"
#include "tests/sales/bill/KoszykBar1.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_historia.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/core/Cp1250.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/CallOffScreen.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/bill/printouts/glowne_kuchnia.h"
#include "sales/payment/kuracjusz_wybor.h"
#include "sales/payment/rachunek_platnosci.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/HostilePrintServer.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/TestEnvironment.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>

#include <cups/cups.h>
#include <functional>
#include <thread>

#include "tests/support/WydrukZPrzerwa.h"
#include "tests/support/ZmianaNaInnymStanowisku.h"

#include <gtest/gtest.h>

using namespace platform::report;
using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// Line 0: 5 Coca-Cola for the bar, sent before in order 4; line 1: 2 Espresso for the
// kitchen, new. The printers installed are "bar" and "kuchnia".
class WydrukiRachunku : public KoszykBar1 {
 protected:
  void SetUp() override {
    KoszykBar1::SetUp();
    // An issue document logs into the data folder.
    katalog_danych = testenv::makeFolder("dane") + QStringLiteral("/");
    backend = std::make_shared<RecordingPrintBackend>();
    backend->printerList = {{"bar", "Bar", true}, {"kuchnia", "Kuchnia", false}};
    setPrintBackend(backend);
    instaluj_haki_wydruku();
    wykonaj(QStringLiteral("update MAGAZYN set BONOWNIK = 'bar' where ID = 1"));
    wykonaj(QStringLiteral("update USLUGI set BONOWNIK = 'kuchnia' where ID = 1"));
    ASSERT_NO_FATAL_FAILURE(dodaj_pozycje());
    wykonaj(QStringLiteral("update PXD_KOSZYK set WYDRUK_NR = 4 where TYP = 'M'"));
  }
  void TearDown() override {
    installReportHooks(nullptr);
    setPrintBackend(nullptr);
    katalog_danych.clear();
    KoszykBar1::TearDown();
  }
  void otworz(Trachunek_szcz& r, const std::vector<int>& zaznaczone) {
    r.show();
    ASSERT_EQ(r.dane.liczba_pozycji(), 2);
    for (int w : zaznaczone) r.dane.zaznacz(w, true);
    r.przelicz_zaznaczenia();
  }
  // KUCHNIA on the bill with nothing ticked, sending the new lines (or, by the button named, all).
  void kuchnia_nowe(const char* przycisk = "drukuj_nowe") {
    Trachunek_szcz r;
    otworz(r, {});
    ModalDriver d;
    d.expect(QStringLiteral("Tdok_wyd")).click(QString::fromLatin1(przycisk));
    r.zm_kucnia->click();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  // Each line's order number: "-" not sent, "4" the earlier order, "nowy" a new one.
  std::string numery() {
    return zobacz(QStringLiteral("select NAZWA, trim(iif(WYDRUK_NR is null, '-', iif(WYDRUK_NR = 4, '4', 'nowy'))) "
                                 "from PXD_KOSZYK order by ID"));
  }
  QStringList drukarki_zadan() const {
    QStringList p;
    for (const auto& z : backend->submitted()) p << z.job.printer;
    return p;
  }

  std::shared_ptr<RecordingPrintBackend> backend;
};

struct Kuchnia {
  const char* nazwa;
  std::vector<int> zaznaczone;
  const char* przycisk;  // of Tdok_wyd
  const char* blad;      // every job fails with it when set
  QStringList drukarki;  // tickets printed, in order
  const char* numery;
  const char* pytania;
  const char* niezainstalowana = "";  // an item's printer this computer lacks
  bool milczy = false;                // the print server does not answer: its list comes back empty
};

void PrintTo(const Kuchnia& k, std::ostream* os) { *os << k.nazwa; }

class KuchniaRachunku : public WydrukiRachunku, public ::testing::WithParamInterface<Kuchnia> {};

TEST_P(KuchniaRachunku, PrintsTicketsPerPrinterAndMarksOnlyWhatPrinted) {
  const Kuchnia& k = GetParam();
  if (*k.blad) backend->failWith = QString::fromUtf8(k.blad);
  if (*k.niezainstalowana)
    std::erase_if(backend->printerList, [&k](const auto& p) { return p.name == QString::fromUtf8(k.niezainstalowana); });
  if (k.milczy) {
    backend->printerList.clear();
    backend->silent = true;
  }
  Trachunek_szcz r;
  otworz(r, k.zaznaczone);
  ModalDriver d;
  d.expect(QStringLiteral("Tdok_wyd")).click(QString::fromLatin1(k.przycisk));
  r.zm_kucnia->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(drukarki_zadan(), k.drukarki);
  EXPECT_EQ(numery(), k.numery);
  EXPECT_EQ(pytania.texts().join(QLatin1Char('/')).toStdString(), k.pytania);
  // The screen shows what was stored.
  EXPECT_EQ(r.dane.pole(1, QStringLiteral("WYDRUK_NR")).isEmpty(), std::string(k.numery).find("Espresso;-") != std::string::npos);
  EXPECT_TRUE(r.zm_kucnia->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, KuchniaRachunku,
    ::testing::Values(
        Kuchnia{"NewLinesGoToTheirPrinterOnly", {}, "drukuj_nowe", "", {"kuchnia"}, "Coca-Cola 0,33 l;4|Espresso;nowy",
                "Wydrukowano zamówienie "},
        Kuchnia{"AllLinesReuseTheStoredNumber", {}, "drukuj_wszystkie", "", {"bar", "kuchnia"},
                "Coca-Cola 0,33 l;4|Espresso;nowy", "Wydrukowano zamówienie "},
        Kuchnia{"TickedLinesOnly", {0}, "drukuj_wybrane", "", {"bar"}, "Coca-Cola 0,33 l;4|Espresso;-",
                "Wydrukowano zamówienie "},
        Kuchnia{"AFailedTicketLeavesItsLinesNewAndNamesThePrinter", {}, "drukuj_nowe", "Drukarka nie odpowiada.", {},
                "Coca-Cola 0,33 l;4|Espresso;-",
                "Nie wydrukowano: zamówienie na kuchnię na drukarce „kuchnia”.\nDrukarka nie odpowiada."},
        Kuchnia{"APrinterNotInstalledIsNamedAndItsLinesStayNew", {}, "drukuj_wszystkie", "", {"bar"},
                "Coca-Cola 0,33 l;4|Espresso;-",
                "Nie wydrukowano: zamówienie na kuchnię na drukarce „kuchnia”. Tej drukarki nie ma na tym komputerze./"
                "Wydrukowano zamówienie ",
                "kuchnia"},
        Kuchnia{"ASilentServerIsToldAsSilentNeverAsMissingPrinters", {}, "drukuj_wszystkie", "", {},
                "Coca-Cola 0,33 l;4|Espresso;-",
                "Serwer wydruków nie odpowiada. Sprawdź serwer wydruków i połączenie z nim.", "", true}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// A tablet orders for the table while the bar's ticket prints: the kitchen's ticket carries the
// new line, and it is marked with that ticket, not sent again with the next order.
TEST_F(WydrukiRachunku, ALineAddedWhileTicketsPrintIsMarkedWithTheTicketThatCarriedIt) {
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(backend);
  setPrintBackend(przerwa);
  // The tablet is the other workstation's connection.
  przerwa->przy_wydruku = [&] {
    wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, "
                           "KOLEJNOSC, OPERATOR) select ID_SPRZEDAZY, STOLIK, 'Kotlet', 1, 30, 'U', 1, "
                           "'1', 'Ola' from PXD_KOSZYK where TYP = 'U'"));
  };
  Trachunek_szcz r;
  otworz(r, {});
  ModalDriver d;
  d.expect(QStringLiteral("Tdok_wyd")).click(QStringLiteral("drukuj_wszystkie"));
  r.zm_kucnia->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(drukarki_zadan(), QStringList({"bar", "kuchnia"}));
  EXPECT_TRUE(backend->submitted()[1].document.textLines(0).join('\n').contains(QStringLiteral("Kotlet")));
  EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;nowy|Kotlet;nowy");
  EXPECT_EQ(zobacz(QStringLiteral("select count(distinct WYDRUK_NR) from PXD_KOSZYK where TYP = 'U'")), "1");
}

// Every path that prints the sales point's kitchen lines holds one lock from reading them to
// marking them: another workstation's auto-print, or this one's timer firing while the print
// window waits, finds it held while the waiter's KUCHNIA ticket prints; the dish goes out on
// one ticket.
TEST_F(WydrukiRachunku, KuchniaAndTheAutoPrintShareOneLockSoADishGoesOutOnce) {
  for (const bool inne_stanowisko : {true, false}) {
    SCOPED_TRACE(inne_stanowisko ? "another workstation" : "this workstation's timer");
    wykonaj(QStringLiteral("delete from PXD_BONY_KUCHNI"));
    wykonaj(QStringLiteral("update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null where TYP = 'U'"));
    const size_t przed = backend->submitted().size();
    auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(backend);
    setPrintBackend(przerwa);
    std::unique_ptr<platform::db::Connection> inne = inne_stanowisko ? testenv::openDatabase() : nullptr;
    platform::db::Connection& drukujace = inne ? *inne : DM1->IBBaza;
    TWynikDrukowaniaKuchni w;
    przerwa->przy_wydruku = [&] { w = drukuj_zamowienia_kuchni(drukujace, bar, katalog_danych); };
    kuchnia_nowe();
    EXPECT_TRUE(w.zablokowane);
    // Nothing is left for the auto-print afterwards.
    drukuj_zamowienia_kuchni(drukujace, bar, katalog_danych);
    ASSERT_EQ(backend->submitted().size(), przed + 1);
    EXPECT_EQ(backend->submitted().back().job.printer, "kuchnia");
    EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;nowy");
    EXPECT_EQ(zobacz(QStringLiteral("select WYDRUK from PXD_KOSZYK where TYP = 'U'")), "N");
  }
}

TEST_F(WydrukiRachunku, TheExtraCopyGoesToTheDialogsPrinterUnderItsOwnTitle) {
  // The dialog keeps the copy's tick for the next order: put back as it was for the next test.
  const QString klucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
  const bool kopia_przed = odczytaj_rej_bool(klucz, QStringLiteral("OstreliaPXD"), QStringLiteral("DrukujKopieZam"), false);
  const std::shared_ptr<void> przywroc(nullptr, [&](void*) {
    zapisz_rej_bool(klucz, QStringLiteral("OstreliaPXD"), QStringLiteral("DrukujKopieZam"), kopia_przed);
  });
  Trachunek_szcz r;
  otworz(r, {});
  ModalDriver d;
  d.expect(QStringLiteral("Tdok_wyd"))
      .run([](QWidget* okno) {
        okno->findChild<QComboBox*>(QStringLiteral("drukarka"))->setCurrentText(QStringLiteral("bar"));
        okno->findChild<QCheckBox*>(QStringLiteral("DrukKopia"))->setChecked(true);
      })
      .click(QStringLiteral("drukuj_nowe"));
  r.zm_kucnia->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  QStringList zadania;
  for (const auto& z : backend->submitted()) zadania << z.job.printer + ": " + z.job.title;
  // The ticket's job carries the number of its record; the copy is recorded nowhere.
  EXPECT_EQ(zadania, QStringList({"kuchnia: Zamówienie na kuchnię (bon BAR1/1)", "bar: Kopia zamówienia"}));
  EXPECT_EQ(pytania.texts().join('/').toStdString(), "Wydrukowano zamówienie oraz kopię zamówienia ");
  EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;nowy");
}

TEST_F(WydrukiRachunku, ZeroLinesStopTheKitchenOrderBeforeTheDialog) {
  wykonaj(QStringLiteral("update PXD_KOSZYK set CENA = 0 where TYP = 'U'"));
  Trachunek_szcz r;
  otworz(r, {});
  r.zm_kucnia->click();
  r.dw->click();
  EXPECT_EQ(pytania.texts().join(QLatin1Char('/')).toStdString(), "Uwaga pozycje zerowe, POPRAW!/Uwaga pozycje zerowe POPRAW !");
  EXPECT_TRUE(backend->submitted().empty());
  EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;-");
}

struct Wydanie {
  const char* nazwa;
  std::vector<int> zaznaczone;
  int model;  // 0 A4, 1 the 80 mm roll
  QStringList pozycje;
};

void PrintTo(const Wydanie& w, std::ostream* os) { *os << w.nazwa; }

class WydanieRachunku : public WydrukiRachunku, public ::testing::WithParamInterface<Wydanie> {};

TEST_P(WydanieRachunku, PrintsTheChosenLinesOnTheChosenLayout) {
  const Wydanie& w = GetParam();
  Trachunek_szcz r;
  otworz(r, w.zaznaczone);
  ModalDriver d;
  d.expect(QStringLiteral("Tdok_wyd"))
      .run([&w](QWidget* okno) {
        okno->findChild<QComboBox*>(QStringLiteral("drukarka"))->setCurrentText(QStringLiteral("kuchnia"));
        okno->findChild<QComboBox*>(QStringLiteral("model"))->setCurrentIndex(w.model);
        okno->findChild<QRadioButton*>(QStringLiteral("DrukStand"))->setChecked(true);
        okno->findChild<QCheckBox*>(QStringLiteral("podglad"))->setChecked(false);
      })
      .setText(QStringLiteral("Edit1"), QStringLiteral("Stolik przy oknie"))
      .click(QStringLiteral("drukuj"));
  r.dw->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  const auto zadania = backend->submitted();
  ASSERT_EQ(zadania.size(), 1u) << pytania.texts().join('/').toStdString();
  EXPECT_EQ(zadania[0].job.printer, "kuchnia");
  EXPECT_EQ(zadania[0].job.title, "DOKUMENT WYDANIA - Stolik przy oknie");
  const QString tekst = zadania[0].document.textLines(0).join('\n');
  for (const char* nazwa : {"Coca-Cola 0,33 l", "Espresso"})
    EXPECT_EQ(tekst.contains(QString::fromUtf8(nazwa)), w.pozycje.contains(QString::fromUtf8(nazwa))) << nazwa;
  EXPECT_TRUE(pytania.asked().empty()) << pytania.texts().join('/').toStdString();
  EXPECT_TRUE(r.dw->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Przypadki, WydanieRachunku,
                         ::testing::Values(Wydanie{"WholeSubBillOnA4", {}, 0, {"Coca-Cola 0,33 l", "Espresso"}},
                                           Wydanie{"TickedLineOnTheRoll", {1}, 1, {"Espresso"}}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The header of the course column: the serve ticket of the current line's course on each
// printer of that course's lines; nothing is marked as sent.
struct Wydanie_kolejnosci {
  const char* nazwa;
  int biezaca;
  const char* niezainstalowana;
  QStringList drukarki;
  const char* pytania;
  bool milczy = false;  // the print server does not answer: its list comes back empty
};

void PrintTo(const Wydanie_kolejnosci& w, std::ostream* os) { *os << w.nazwa; }

class WydanieKolejnosci : public WydrukiRachunku, public ::testing::WithParamInterface<Wydanie_kolejnosci> {};

TEST_P(WydanieKolejnosci, TheCourseHeaderPrintsTheServeTicketOfTheCurrentCourse) {
  const Wydanie_kolejnosci& w = GetParam();
  // Course 1: Coca-Cola and a second Espresso (rows 0 and 1); course 2: the first Espresso (row 2).
  ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("U"), Currency::fromInt(1), Currency::fromInt(-1), false, QString()));
  wykonaj(QStringLiteral("update PXD_KOSZYK set KOLEJNOSC = '2' where ID = (select min(ID) from PXD_KOSZYK where TYP = 'U')"));
  if (*w.niezainstalowana)
    std::erase_if(backend->printerList, [&w](const auto& p) { return p.name == QString::fromUtf8(w.niezainstalowana); });
  if (w.milczy) {
    backend->printerList.clear();
    backend->silent = true;
  }
  const std::string przed = numery();
  Trachunek_szcz r;
  r.show();
  ASSERT_EQ(r.dane.liczba_pozycji(), 3);
  r.dane.ustaw_biezaca(w.biezaca);
  auto* n = r.naglowek;
  QTest::mouseClick(n->viewport(), Qt::LeftButton, {},
                    QPoint(n->sectionViewportPosition(3) + n->sectionSize(3) / 2, n->height() / 2));
  // Each ticket: its printer, title and which of the lines it carries.
  QStringList zadania;
  for (const auto& z : backend->submitted()) {
    const QString tekst = z.document.textLines(0).join('\n');
    QStringList pozycje;
    for (const char* p : {"5 x  Coca-Cola 0,33 l", "1 x  Espresso", "2 x  Espresso"})
      if (tekst.contains(QString::fromUtf8(p))) pozycje << QString::fromUtf8(p);
    zadania << z.job.printer + ": " + z.job.title + ": " + pozycje.join(", ");
  }
  EXPECT_EQ(zadania, w.drukarki);
  EXPECT_EQ(pytania.texts().join('/').toStdString(), w.pytania);
  EXPECT_EQ(numery(), przed);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, WydanieKolejnosci,
    ::testing::Values(
        Wydanie_kolejnosci{"FirstCourseGoesToBothItsPrinters", 0, "",
                           {"bar: Wydanie: 5 x  Coca-Cola 0,33 l", "kuchnia: Wydanie: 1 x  Espresso"}, ""},
        Wydanie_kolejnosci{"SecondCourseGoesToTheKitchenOnly", 2, "", {"kuchnia: Wydanie: 2 x  Espresso"}, ""},
        Wydanie_kolejnosci{"APrinterNotInstalledIsNamed", 2, "kuchnia", {},
                           "Nie wydrukowano: wydanie na drukarce „kuchnia”. Tej drukarki nie ma na tym komputerze."},
        Wydanie_kolejnosci{"ASilentServerIsToldAsSilent", 0, "", {},
                           "Serwer wydruków nie odpowiada. Sprawdź serwer wydruków i połączenie z nim.", true}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// The program's wait window, as a test sees it.
class OknoCzekania : public platform::ui::ServerWaitWindow {
 public:
  void show(const QString& tekst) override { pokazane << tekst; }
  void hide() override {}
  QStringList pokazane;
};

// KUCHNIA against a print server that takes the connection and never answers: the waiter
// sees the wait window, is told the server is silent (never that a printer is missing) once,
// and the lines stay new.
TEST_F(WydrukiRachunku, KuchniaAgainstASilentServerShowsTheWaitAndTellsItSilent) {
  platform::clock::setTimeScale(0.2);
  const QByteArray byl = qgetenv("CUPS_SERVER");
  OknoCzekania okno;
  {
    platform::ui::ScopedSeam<platform::ui::ServerWaitWindow> seam(okno);
    testenv::HostilePrintServer serwer(testenv::HostilePrintServer::Mode::AcceptsNeverAnswers);
    setPrintBackend(nullptr);
    kuchnia_nowe("drukuj_wszystkie");
  }
  if (byl.isEmpty())
    qunsetenv("CUPS_SERVER");
  else
    qputenv("CUPS_SERVER", byl);
  cupsSetServer(byl.isEmpty() ? nullptr : byl.constData());
  platform::clock::setTimeScale(1.0);
  // The silent server's rest is over before the next test asks a server of its own.
  platform::clock::advance(std::chrono::seconds(10));
  EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;-");
  EXPECT_EQ(pytania.texts(), QStringList{platform::report::silentPrintServerMessage()});
  EXPECT_FALSE(okno.pokazane.isEmpty());
}

// Kitchen tickets through a print server of the test's own, one of whose queues refuses jobs.
TEST_F(WydrukiRachunku, AKitchenQueueThatRefusesKeepsItsLinesNewWhileTheOtherPrints) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  for (const char* q : {"bar", "kuchnia"})
    ASSERT_EQ(cups.addFileQueue(q, q, testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
  QProcess odmowa;
  odmowa.start(QStringLiteral("/usr/sbin/cupsreject"), {"-h", cups.server(), "kuchnia"});
  ASSERT_TRUE(odmowa.waitForFinished(30000));
  ASSERT_EQ(odmowa.exitCode(), 0) << odmowa.readAll().toStdString();
  setPrintBackend(nullptr);
  ilosc_dzwonkow_kuchnia = 0;
  Trachunek_szcz r;
  otworz(r, {});
  ModalDriver d;
  d.expect(QStringLiteral("Tdok_wyd")).click(QStringLiteral("drukuj_wszystkie"));
  r.zm_kucnia->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;-");
  const QStringList teksty = pytania.texts();
  ASSERT_EQ(teksty.size(), 2) << teksty.join('/').toStdString();
  EXPECT_TRUE(teksty[0].startsWith(QStringLiteral("Nie wydrukowano: zamówienie na kuchnię na drukarce „kuchnia”.\n")))
      << teksty[0].toStdString();
  EXPECT_EQ(teksty[1], "Wydrukowano zamówienie ");
  QStringList tytuly;
  for (int i = 0; i < 600; ++i) {
    tytuly.clear();
    cups_job_t* jobs = nullptr;
    const int ile = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_COMPLETED);
    for (int j = 0; j < ile; ++j) tytuly << QString::fromUtf8(jobs[j].dest) + ": " + QString::fromUtf8(jobs[j].title);
    cupsFreeJobs(ile, jobs);
    if (!tytuly.isEmpty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(tytuly, QStringList{"bar: Zamówienie na kuchnię (bon BAR1/1)"}) << qPrintable(cups.log());
}

namespace {

// Questions that run something as the first one is put: another workstation works while a
// message of this one waits for a touch.
class PytaniaZPrzerwa : public platform::ui::ScriptedQuestions {
 public:
  std::function<void()> przy_pytaniu;
  bool ask(bool question, const QString& text, int fontSize, bool defaultYes) override {
    if (auto f = std::exchange(przy_pytaniu, nullptr)) f();
    return ScriptedQuestions::ask(question, text, fontSize, defaultYes);
  }
};

}  // namespace

// KUCHNIA tells what it holds back and what failed, and asks about a ticket the print server
// cannot tell of, always with the sales point's kitchen lock released: the other
// workstation's auto-print prints while the message or question waits.
TEST_F(WydrukiRachunku, KuchniaTellsAndAsksWithTheKitchenLockReleased) {
  struct Przypadek {
    const char* nazwa;
    const char* blad;         // every job fails with it while the first message waits
    const char* bon;          // an earlier ticket of the table: none, "recent" or "old"
    QStringList powiedziane;  // the beginnings of what was told, in order
    const char* espresso;     // its order number afterwards
  };
  const Przypadek przypadki[] = {
      {"a ticket that did not print", "Drukarka nie odpowiada.", "",
       {"Nie wydrukowano: zamówienie na kuchnię na drukarce „kuchnia”.\nDrukarka nie odpowiada."}, "-"},
      {"an earlier ticket the server cannot tell of", "", "recent",
       {"Nie wysłano zamówienia na kuchnię dla stolika -1 na drukarkę „kuchnia”: nie wiadomo, czy kuchnia dostała "
        "wcześniejszy bon BAR1/500"},
       "-"},
      {"the same ticket past the bound, answered yes", "", "old",
       {"Nie wiadomo, czy kuchnia dostała zamówienie (bon BAR1/500): stolik -1"}, "77"},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    wykonaj(QStringLiteral("delete from PXD_BONY_KUCHNI"));
    wykonaj(QStringLiteral("update PXD_KOSZYK set WYDRUK_NR = null, WYDRUK = 'N' where TYP = 'U'"));
    wykonaj(QStringLiteral("update PXD_KOSZYK set WYDRUK = 'W' where TYP = 'M'"));
    if (*p.bon) {
      wykonaj(QStringLiteral("insert into PXD_BONY_KUCHNI (ID, ID_SPRZEDAZY, STOLIK, BONOWNIK, KOLEJKA, KOMPUTER, NR, STAN, DATA_WPISU) "
                             "values (500, 'BAR1', -1, 'kuchnia', 'kuchnia', 'INNE-01', 77, 'P', %1)")
                  .arg(QString::fromUtf8(p.bon) == "old" ? "dateadd(-1 hour to current_timestamp)" : "current_timestamp"));
      wykonaj(QStringLiteral("insert into PXD_BONY_KUCHNI_POZ (ID_BONU, ID_KOSZYKA, NOWA) select 500, ID, 'T' from PXD_KOSZYK where TYP = 'U'"));
    }
    backend->failWith = QString::fromUtf8(p.blad);
    const size_t przed = backend->submitted().size();
    PytaniaZPrzerwa z_przerwa;
    z_przerwa.answer(true);
    platform::ui::ScopedSeam<platform::ui::Questions> seam(z_przerwa);
    auto inne = testenv::openDatabase();
    TWynikDrukowaniaKuchni w;
    z_przerwa.przy_pytaniu = [&] {
      backend->failWith.clear();
      w = drukuj_zamowienia_kuchni(*inne, bar, katalog_danych);
    };
    kuchnia_nowe();
    EXPECT_FALSE(w.zablokowane);
    EXPECT_EQ(w.wydrukowane, 1) << w.bledy.join('|').toStdString();
    const QStringList teksty = z_przerwa.texts();
    ASSERT_EQ(teksty.size(), p.powiedziane.size()) << teksty.join('/').toStdString();
    for (int i = 0; i < teksty.size(); ++i) EXPECT_TRUE(teksty[i].startsWith(p.powiedziane[i])) << teksty[i].toStdString();
    // Only the other workstation's ticket for the bar went out.
    ASSERT_EQ(backend->submitted().size(), przed + 1);
    EXPECT_EQ(backend->submitted().back().job.printer, "bar");
    EXPECT_EQ(zobacz(QStringLiteral("select coalesce(WYDRUK_NR, '-') from PXD_KOSZYK where TYP = 'U'")), p.espresso);
  }
}

// A line of the table held by another workstation's transaction while KUCHNIA marks it: the
// press returns at once (a marking that waited would take seconds), the waiter is told
// once, and the follow-up that marks it later tells nothing again.
TEST_F(WydrukiRachunku, KuchniaNeverWaitsForALineHeldElsewhere) {
  testenv::ZmianaNaInnymStanowisku edycja(QStringLiteral("update PXD_KOSZYK set WYDRUK_OPIS = 'bez cukru' where TYP = 'U'"));
  Trachunek_szcz r;
  otworz(r, {});
  ModalDriver d;
  d.expect(QStringLiteral("Tdok_wyd")).click(QStringLiteral("drukuj_nowe"));
  QElapsedTimer t;
  t.start();
  r.zm_kucnia->click();
  // Generous: a press that waits for the line takes seconds.
  EXPECT_LT(t.elapsed(), 1500);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  QStringList teksty = pytania.texts();
  for (int run = 0; run < 3; ++run) teksty << rozlicz_bony_kuchni(DM1->IBBaza, bar).komunikaty;
  ASSERT_EQ(teksty.size(), 2) << teksty.join('/').toStdString();
  EXPECT_TRUE(teksty[0].contains("nie udało się oznaczyć")) << teksty[0].toStdString();
  EXPECT_EQ(teksty[1], "Wydrukowano zamówienie ");
  edycja.zatwierdz();
  EXPECT_TRUE(rozlicz_bony_kuchni(DM1->IBBaza, bar).komunikaty.isEmpty());
  EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;nowy");
  EXPECT_EQ(backend->submitted().size(), 1u);
}

// The issue document's log "dw.log" and its fiscal confirmation.
class DziennikWydania : public WydrukiRachunku {
 protected:
  void SetUp() override {
    WydrukiRachunku::SetUp();
    wykonaj(QStringLiteral("update PXD_KOSZYK set NAZWA = 'Kawa zbożowa' where TYP = 'U'"));
  }
  // One issue document on the A4 printer.
  void wydaj() {
    Trachunek_szcz r;
    otworz(r, {});
    ModalDriver d;
    d.expect(QStringLiteral("Tdok_wyd"))
        .run([](QWidget* okno) {
          okno->findChild<QComboBox*>(QStringLiteral("drukarka"))->setCurrentText(QStringLiteral("kuchnia"));
          okno->findChild<QCheckBox*>(QStringLiteral("podglad"))->setChecked(false);
          okno->findChild<QRadioButton*>(QStringLiteral("DrukStand"))->click();
        })
        .setText(QStringLiteral("Edit1"), QStringLiteral("Pokój 12"))
        .click(QStringLiteral("drukuj"));
    r.dw->click();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(r.dane.liczba_pozycji(), 2) << "a document moves nothing";
  }
  QByteArray dziennik() const {
    QFile f(katalog_danych + QStringLiteral("dw.log"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

TEST_F(DziennikWydania, EachDocumentAppendsItsEntryInTheWindowsCodePage) {
  wydaj();
  wydaj();
  EXPECT_EQ(backend->submitted().size(), 2u);
  const QByteArray bajty = dziennik();
  // Lines in the code page, each ended by CR LF; each entry ended by an empty line.
  EXPECT_TRUE(bajty.contains(platform::cp1250::encodeLossy(QStringLiteral("\tKawa zbożowa\r\n"))));
  const QStringList wpisy = platform::cp1250::decode(bajty).split(QStringLiteral("\r\n\r\n"));
  ASSERT_EQ(wpisy.size(), 3) << bajty.toStdString();
  EXPECT_EQ(wpisy[2], "");
  const QRegularExpression naglowek(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d Nowak Piotr$"));
  for (int i = 0; i < 2; ++i) {
    QStringList linie = wpisy[i].split(QStringLiteral("\r\n"));
    ASSERT_EQ(linie.size(), 3) << wpisy[i].toStdString();
    EXPECT_TRUE(naglowek.match(linie[0]).hasMatch()) << linie[0].toStdString();
    linie.removeFirst();
    linie.sort();
    EXPECT_EQ(linie, QStringList({"2\tszt.\t x 7\tKawa zbożowa", "5\tszt.\t x 6,5\tCoca-Cola 0,33 l"}));
  }
}

// The document's prices are the bill's: after the line's discount or surcharge.
TEST_F(DziennikWydania, LinesArePricedAfterTheirDiscountAsOnTheBill) {
  wykonaj(QStringLiteral("update PXD_KOSZYK set RABAT = 50 where TYP = 'M'"));
  wykonaj(QStringLiteral("update PXD_KOSZYK set RABAT = -7.5 where TYP = 'U'"));
  wydaj();
  QStringList linie = platform::cp1250::decode(dziennik()).split(QStringLiteral("\r\n"));
  ASSERT_EQ(linie.size(), 5) << dziennik().toStdString();
  linie = linie.mid(1, 2);
  linie.sort();
  EXPECT_EQ(linie, QStringList({"2\tszt.\t x 7,53\tKawa zbożowa", "5\tszt.\t x 3,25\tCoca-Cola 0,33 l"}));
}

TEST_F(DziennikWydania, ADocumentThatDidNotPrintIsNotLogged) {
  backend->failWith = QStringLiteral("Drukarka nie odpowiada.");
  wydaj();
  EXPECT_FALSE(pytania.texts().isEmpty());
  EXPECT_FALSE(QFile::exists(katalog_danych + QStringLiteral("dw.log")));
}

TEST_F(DziennikWydania, TheFiscalConfirmationPrintsTheGroupedLinesOnThePrinter) {
  sim::DeviceHooksReset haki;
  sim::CapturedMessages komunikaty_drukarki;
  auto drukarka = sim::PosnetPrinter::pty();
  const QString klucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
  zapisz_rej_integer(klucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("RodzajDrukarki_1"), 3);
  zapisz_rej_string(klucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("PortDrukarkiFiskalnej_1"), drukarka->path());
  // Two lines of the same item at the same price print as one.
  ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(1), Currency::fromInt(-1), false, QString()));
  Trachunek_szcz r;
  r.show();
  ASSERT_EQ(r.dane.liczba_pozycji(), 3);
  ModalDriver d;
  d.expect(QStringLiteral("Tdok_wyd"))
      .run([](QWidget* okno) {
        auto* fisk = okno->findChild<QRadioButton*>(QStringLiteral("DrukFisk"));
        ASSERT_TRUE(fisk->isEnabled());
        fisk->click();
      })
      .setText(QStringLiteral("Edit1"), QStringLiteral("Pokój 12"))
      .click(QStringLiteral("drukuj"));
  r.dw->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(komunikaty_drukarki.all().isEmpty()) << komunikaty_drukarki.all().join('|').toStdString();
  ASSERT_EQ(drukarka->forms().size(), 1) << drukarka->payloadsShown().join('\n').toStdString();
  const QString wydruk = drukarka->printout();
  for (const char* tekst : {"Coca-Cola 0,33 l", "6 szt. x 6,50", "Kawa zbożowa", "2 szt. x 7,00", "Pokój 12", "Nowak Piotr"})
    EXPECT_TRUE(wydruk.contains(QString::fromUtf8(tekst))) << tekst << "\n" << wydruk.toStdString();
  EXPECT_TRUE(backend->submitted().empty());
  // The confirmed document is logged as a printed one is.
  EXPECT_TRUE(dziennik().contains(platform::cp1250::encodeLossy(QStringLiteral("6\tszt.\t x 6,5\tCoca-Cola 0,33 l\r\n"))))
      << dziennik().toStdString();
  EXPECT_TRUE(drukarka->receipts().isEmpty());
}

// The issue document charged to a patient's basket (Lewandowski Krzysztof, id 3).
struct NaKuracjusza {
  const char* nazwa;
  std::vector<int> zaznaczone;
  const char* przygotowanie;
  bool cudza_blokada;   // another workstation is charging the patient
  bool zalogowanie;     // the login is asked for
  const char* koszyk;   // what stays on the table
  const char* kuracjusz;  // the patient's new lines
  const char* linki;    // the stock links afterwards
  const char* pytania;  // after the question
  bool zamkniety;
};

void PrintTo(const NaKuracjusza& n, std::ostream* os) { *os << n.nazwa; }

class NaKuracjuszaBaza : public WydrukiRachunku {
 protected:
  void SetUp() override {
    WydrukiRachunku::SetUp();
    zainstaluj_wybor_kuracjusza();
    wykonaj(QStringLiteral("delete from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3"));
  }
  void TearDown() override {
    ustaw_wybor_kuracjusza(nullptr);
    ustaw_identyfikacje(nullptr);
    WydrukiRachunku::TearDown();
  }
  std::string linki() { return zobacz(QStringLiteral("select TYP_DOK, ID_MAG, ILOSC from MAGAZYN_IDENTF_DOK order by ID_MAG")); }
  // The document printed on the kitchen printer for a patient found by "lew" and identified;
  // przed_drukiem looks at the window before it prints.
  static void na_kuracjusza(ModalDriver& d, const std::function<void(QWidget*)>& przed_drukiem = {}) {
    d.expect(QStringLiteral("Tdok_wyd")).run([](QWidget* okno) {
      okno->findChild<QComboBox*>(QStringLiteral("drukarka"))->setCurrentText(QStringLiteral("kuchnia"));
      okno->findChild<QCheckBox*>(QStringLiteral("podglad"))->setChecked(false);
      okno->findChild<QRadioButton*>(QStringLiteral("DrukStand"))->click();
    }).click(QStringLiteral("pokoj"));
    d.expect(QStringLiteral("Twybor_kuracjusza")).type(QStringLiteral("Edit1"), QStringLiteral("lew")).click(QStringLiteral("bitbtn1"));
    d.expect(QStringLiteral("Tiden_wiz")).click(QStringLiteral("Image1"));
    d.expect(QStringLiteral("Tdok_wyd"));
    if (przed_drukiem) d.run(przed_drukiem);
    d.click(QStringLiteral("drukuj"));
  }
};

class WydanieNaKuracjusza : public NaKuracjuszaBaza, public ::testing::WithParamInterface<NaKuracjusza> {};

TEST_P(WydanieNaKuracjusza, ThePrintedLinesGoToThePatientUnderHisLockOrNoneDo) {
  const NaKuracjusza& k = GetParam();
  if (*k.przygotowanie) wykonaj(QString::fromUtf8(k.przygotowanie));
  TUnikat cudza(inna.get());
  if (k.cudza_blokada) { ASSERT_TRUE(cudza.Dodaj(QStringLiteral("KUR_SPRZ"), 3, 4, 0)); }
  pytania.answer(true);
  Trachunek_szcz r;
  otworz(r, k.zaznaczone);
  ModalDriver d;
  na_kuracjusza(d, [](QWidget* okno) {
    EXPECT_EQ(okno->findChild<QLineEdit*>(QStringLiteral("Edit1"))->text(), QStringLiteral("Krzysztof Lewandowski [102]"));
  });
  if (k.zalogowanie)
    d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("1111")).press(QStringLiteral("haslo1"), Qt::Key_Return);
  const std::string linki_przed = linki();
  r.dw->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // The document printed whatever happened to the charge.
  ASSERT_EQ(backend->submitted().size(), 1u);
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from PXD_KOSZYK order by ID")), k.koszyk);
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA, ILOSC, OPERATOR, SERIA from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3 order by ID")),
            k.kuracjusz);
  EXPECT_EQ(linki(), *k.linki ? std::string(k.linki) : linki_przed);
  QStringList teksty = pytania.texts();
  ASSERT_FALSE(teksty.isEmpty());
  EXPECT_EQ(teksty.takeFirst(), "Przenieść dane na koszyk !");
  if (*k.pytania) {
    EXPECT_TRUE(teksty.join('/').startsWith(QString::fromUtf8(k.pytania))) << teksty.join('/').toStdString();
  }
  EXPECT_EQ(teksty.isEmpty(), !*k.pytania) << teksty.join('/').toStdString();
  EXPECT_EQ(!r.isVisible(), k.zamkniety);
  if (!k.cudza_blokada) {
    TUnikat po(inna.get());
    EXPECT_TRUE(po.Dodaj(QStringLiteral("KUR_SPRZ"), 3, 4, 0)) << "the patient's lock is freed";
  }
}

// The terminal took 20,00 for lines of the bill and its receipt was not saved: the document
// prints, but those lines stay on the table instead of going to the patient. With nothing
// ticked the patient gets the current line's sub-bill, so money on another sub-bill stays
// with its lines and lets the Coca-Cola go.
struct KartaPrzyKuracjuszu {
  const char* nazwa;
  const char* przygotowanie;
  const char* zarezerwowane;     // the lines the money was taken for (a condition on PXD_KOSZYK)
  const char* pierwsze_pytanie;  // how the first question starts
  const char* koszyk;
  const char* kuracjusz;
};

void PrintTo(const KartaPrzyKuracjuszu& k, std::ostream* os) { *os << k.nazwa; }

class KartaNaKuracjusza : public NaKuracjuszaBaza, public ::testing::WithParamInterface<KartaPrzyKuracjuszu> {};

TEST_P(KartaNaKuracjusza, LinesPaidByCardStayOffThePatientsBasket) {
  const KartaPrzyKuracjuszu& k = GetParam();
  if (*k.przygotowanie) wykonaj(QString::fromUtf8(k.przygotowanie));
  wykonaj(QStringLiteral("insert into PXD_KOSZYK_KARTA (ID_SPRZEDAZY, STOLIK, ID_NAG) select first 1 ID_SPRZEDAZY, STOLIK, "
                         "7001 from PXD_KOSZYK"));
  wykonaj(QStringLiteral("insert into PXD_KOSZYK_KARTA_POZ (ID_NAG, ID_PXD_KOSZYK) select 7001, ID from PXD_KOSZYK where ") +
          QString::fromUtf8(k.zarezerwowane));
  wykonaj(QStringLiteral("insert into KARTA_POTW_ZAPL (OPERATOR, RODZAJ, ID_POW, KWOTA, STATUS) values (3, 'P', 7001, 20, 'T')"));
  const bool przeniesie = *k.kuracjusz != 0;
  pytania.answer(przeniesie);
  Trachunek_szcz r;
  otworz(r, {});
  ASSERT_EQ(r.dane.biezaca(), 0);
  ModalDriver d;
  na_kuracjusza(d);
  if (przeniesie)
    d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), QStringLiteral("1111")).press(QStringLiteral("haslo1"), Qt::Key_Return);
  r.dw->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(backend->submitted().size(), 1u);
  ASSERT_FALSE(pytania.texts().isEmpty());
  EXPECT_TRUE(pytania.texts().first().startsWith(QString::fromUtf8(k.pierwsze_pytanie)))
      << pytania.texts().join('/').toStdString();
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from PXD_KOSZYK order by ID")), k.koszyk);
  EXPECT_EQ(zobacz(QStringLiteral("select NAZWA from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3 order by ID")), k.kuracjusz);
  EXPECT_EQ(zobacz(QStringLiteral("select P.NAZWA from PXD_KOSZYK_KARTA_POZ L join PXD_KOSZYK P on P.ID = L.ID_PXD_KOSZYK "
                                  "order by P.ID")),
            przeniesie ? "Espresso" : "Coca-Cola 0,33 l|Espresso");
  EXPECT_EQ(r.isVisible(), !przeniesie);
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, KartaNaKuracjusza,
    ::testing::Values(KartaPrzyKuracjuszu{"WholeBillPaid", "", "1 = 1",
                                          "Terminal pobrał już z karty 20,00 zł za pozycje tego rachunku.",
                                          "Coca-Cola 0,33 l|Espresso", ""},
                      KartaPrzyKuracjuszu{"AnotherSubBillPaid",
                                          "update PXD_KOSZYK set PODRACHUNEK = iif(NAZWA = 'Espresso', '2', '1')",
                                          "NAZWA = 'Espresso'", "Przenieść dane na koszyk !", "Espresso",
                                          "Coca-Cola 0,33 l"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

INSTANTIATE_TEST_SUITE_P(
    Przypadki, WydanieNaKuracjusza,
    ::testing::Values(
        NaKuracjusza{"WholeBillWithItsStock", {}, "", false, true, "",
                     "Coca-Cola 0,33 l;5;Kowalska Anna;PA|Espresso;2;Kowalska Anna;PA", "K;1;5|L;101;0.016", "", true},
        NaKuracjusza{"TickedLineOnly", {1}, "", false, true, "Coca-Cola 0,33 l", "Espresso;2;Kowalska Anna;PA",
                     "S;1;5|L;101;0.016", "", true},
        // Without ticks the document shows the current line's sub-bill: that is what is charged.
        NaKuracjusza{"CurrentSubBillOnly", {}, "update PXD_KOSZYK set PODRACHUNEK = '2' where TYP = 'M'", false, true,
                     "Espresso", "Coca-Cola 0,33 l;5;Kowalska Anna;PA", "K;1;5|T;101;0.016", "", true},
        NaKuracjusza{"PatientChargedElsewhere", {}, "", true, true, "Coca-Cola 0,33 l|Espresso", "", "",
                     "Sprzedaż dla kuracjusza", false},
        NaKuracjusza{"FailureHalfWayMovesNothing", {},
                     "create trigger AWARIA_KURACJUSZA for KURACJUSZE_KOSZYK before insert as begin "
                     "if (NEW.NAZWA = 'Espresso') then exception BRAK_TOWARU 'awaria'; end",
                     false, true, "Coca-Cola 0,33 l|Espresso", "", "",
                     "Przeniesienie pozycji na koszyk kuracjusza nie powiodło się. Rachunek pozostał bez zmian.", false},
        NaKuracjusza{"WithoutTheRightNothingMoves", {}, "delete from OPERATORZY_PRAWA where ID_OPERATORA = 2 and ID_PRAWA = 149",
                     false, true, "Coca-Cola 0,33 l|Espresso", "", "", "3", false}),
    [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace
