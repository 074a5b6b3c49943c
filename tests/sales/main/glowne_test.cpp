#include "sales/main/glowne.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/data/statystyki_indeksow.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/crash/CrashReporter.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/bill/printouts/koszyk_posiflex.h"
#include "sales/main/program.h"
#include "tests/sales/klawisze_bez_uzytku.h"
#include "tests/support/HostilePrintServer.h"
#include "tests/support/OsobnyProces.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <QElapsedTimer>

#include <csignal>
#include <unistd.h>

using platform::ui::Questions;
using platform::ui::ScopedSeam;
using platform::ui::ScriptedQuestions;

namespace {

const QString kKluczTestu = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

void zapisz(const QString& plik, const QByteArray& tresc) {
  QDir().mkpath(QFileInfo(plik).absolutePath());
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(tresc);
}

// A program folder with its INI files, a data module and the question seam; the window is
// made by each test.
class OknoGlowne : public ::testing::Test {
 protected:
  void SetUp() override {
    wyczysc_zakonczenie_aplikacji();
    prog_ = platform::paths::programFolder() + '/';
    dane_ = platform::paths::userDataFolder() + '/';
    QByteArray kategorie;
    // Every third category has no code; names tell the number.
    for (int n = 1; n <= 49; ++n) {
      kategorie += QString("[KATEGORIA%1]\nNazwa=Kat %1\n").arg(n).toUtf8();
      if (n % 3 != 0) kategorie += QString("pxd=%1\n").arg(QChar('A' + n % 26)).toUtf8();
    }
    zapisz(prog_ + "OstreliaPXDSK.ini", kategorie);
    DM1 = new TDM1();
    drukarka_rozliczenia_ = drukarka_rozliczenie;
  }

  void TearDown() override {
    delete okno_;
    delete DM1;
    wyczysc_zakonczenie_aplikacji();
    // The window's settings read names the report printer: later tests in this process
    // must not print there.
    drukarka_rozliczenie = drukarka_rozliczenia_;
  }

  // The shared database with its demo data, named in OstreliaPXD.ini.
  QString bazaDemo() {
    const QString sciezka = testenv::databasePath("pxd.fdb");
    testenv::DatabaseOptions o;
    o.fileName = "pxd.fdb";
    testenv::createSharedDatabase(true, o).reset();
    zapisz(prog_ + "OstreliaPXD.ini",
           QString("[Polaczenie]\nSerwerBaza=%1\nSerwerSkrot=lokalny\n").arg(sciezka).toUtf8());
    return sciezka;
  }

  TPXD_brimal* utworz() {
    okno_ = new TPXD_brimal();
    return okno_;
  }

  // The window shown on the demo database with no login, the print server knowing the
  // kitchen printer, the waiters' requests printed automatically or not.
  void pokazZKuchnia(bool tabletWydruk, TPXD_brimal*& w, std::shared_ptr<platform::report::RecordingPrintBackend>& drukarki) {
    bazaDemo();
    zapisz_rej_bool("Software\\BRIMAL\\Ostrelia\\", "OstreliaPXD", "TabletWydruk", tabletWydruk);
    drukarki = std::make_shared<platform::report::RecordingPrintBackend>();
    drukarki->printerList = {{"kuchnia", "Kuchnia", true}};
    platform::report::setPrintBackend(drukarki);
    w = utworz();
    w->show();
    w->blokowanie->stop();
    ASSERT_TRUE(pytania_.asked().empty()) << pytania_.texts().join(" | ").toStdString();
  }

  // Water (line 9001) on table 3 for the printer "kuchnia", sent on ticket 77 as KUCHNIA sends it.
  void wyslij_bon_kuchenny() {
    testenv::executeCommitted(DM1->IBBaza, "update MAGAZYN set BONOWNIK = 'kuchnia' where ID = 5");
    testenv::executeCommitted(DM1->IBBaza, QString("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, "
                                                   "OPERATOR) values (9001, '%1', 3, 'Woda', 1, 4, 'M', 5, 'Ola')")
                                               .arg(bar));
    TWydruk td;
    td.handle_db = DM1->IBBaza.attachment();
    td.drukarka = QStringLiteral("kuchnia");
    td.kolory(1) = 3;
    td.kolory(2) = Tk_posiflex_w::Nowe;
    td.kolory(3) = 77;
    ASSERT_TRUE(drukuj_bon_kuchenny(td));
  }

  QString prog_, dane_, drukarka_rozliczenia_;
  ScriptedQuestions pytania_;
  ScopedSeam<Questions> seam_{pytania_};
  TPXD_brimal* okno_ = nullptr;
};

}  // namespace

struct Uklad {
  int szerokosc;
  int bok;     // size of a category button
  int krok;    // distance between buttons
  int prawa;   // left of the receipt button
  int panel;   // width of the status panel
};

static void PrintTo(const Uklad& u, std::ostream* os) {
  *os << u.szerokosc << 'x' << u.szerokosc * 3 / 4 << ", buttons " << u.bok;
}

class OknoGlowneUklad : public OknoGlowne, public ::testing::WithParamInterface<Uklad> {};

TEST_P(OknoGlowneUklad, FortyNineCategoryButtonsNamedAndOrderedFromTheIniFile) {
  const Uklad u = GetParam();
  platform::ui::ScopedScreenMetrics ekran(QRect(0, 0, u.szerokosc, u.szerokosc * 3 / 4));
  bazaDemo();
  TPXD_brimal* w = utworz();
  EXPECT_FALSE(w->blokowanie->isActive());
  w->show();
  ASSERT_TRUE(pytania_.asked().empty()) << pytania_.texts().join(" | ").toStdString();
  ASSERT_FALSE(aplikacja_konczy_prace());

  for (int n = 1; n <= 49; ++n) {
    const int wiersz = (n - 1) / 7 + 1, kolumna = (n - 1) % 7 + 1;
    auto* b = w->findChild<QToolButton*>(QString("l%1%2").arg(wiersz).arg(kolumna));
    ASSERT_NE(b, nullptr) << n;
    EXPECT_EQ(b, w->przycisk_kategorii(n));
    EXPECT_EQ(b->property("Tag").toInt(), n);
    EXPECT_EQ(b->isEnabled(), n % 3 != 0) << n;
    EXPECT_EQ(b->geometry(), QRect(8 + u.krok * (kolumna - 1), 8 + u.krok * (wiersz - 1), u.bok, u.bok)) << n;
    auto* l = w->findChild<QLabel*>(QString("Label%1").arg(n));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->text(), QString("Kat %1").arg(n));
    EXPECT_EQ(kody_kategorii(n).isNull(), n % 3 == 0);
  }
  EXPECT_EQ(kody_kategorii(1), QChar('B'));
  EXPECT_EQ(w->paragon_lista->x(), u.prawa);
  EXPECT_EQ(w->JvTransparentButton1->x(), u.prawa);
  EXPECT_EQ(w->Panel1->width(), u.panel);
  if (u.szerokosc == 800) {
    EXPECT_EQ(w->etykieta_kategorii(49)->geometry().topLeft(), QPoint(459, 512));
    // A later resize by the window manager keeps the compact placing.
    w->resize(801, 600);
    w->resize(800, 600);
    EXPECT_EQ(w->Image2->x(), 535);
    EXPECT_FALSE(w->historia_sprzedazy->geometry().intersects(w->JvTransparentButton4->geometry()));
    EXPECT_FALSE(w->Image2->geometry().intersects(w->Panel1->geometry()));
  }
  EXPECT_EQ(w->geometry(), QRect(0, 0, u.szerokosc, u.szerokosc * 3 / 4));
  // The first login follows the show at once; the station lock was not running before it.
  EXPECT_TRUE(w->blokowanie->isActive());
  EXPECT_EQ(w->blokowanie->interval(), 1);
  EXPECT_TRUE(w->pierwsze_logowanie());
  w->blokowanie->stop();
}

INSTANTIATE_TEST_SUITE_P(Ekrany, OknoGlowneUklad,
                         ::testing::Values(Uklad{1024, 100, 100, 744, 700}, Uklad{800, 75, 75, 535, 525}));

TEST_F(OknoGlowne, WithoutDatabaseItSaysSoAndTheProgramEnds) {
  zapisz(prog_ + "OstreliaPXD.ini", QString("[Polaczenie]\nSerwerBaza=%1/brak/OSTRELIA.FDB\n").arg(testenv::root()).toUtf8());
  TPXD_brimal* w = utworz();
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_FALSE(pytania_.asked()[0].question);
  EXPECT_EQ(pytania_.asked()[0].text,
            "Brak połączenia z bazą danych !!!\n\rNie ma folderu bazy danych " + testenv::root() +
                "/brak.\n\rProgram zostanie zamknięty.");
  EXPECT_EQ(pytania_.asked()[0].fontSize, 16);
  EXPECT_TRUE(aplikacja_konczy_prace());
  EXPECT_FALSE(DM1->polaczony());
  // Nothing half-configured is left to sell with.
  EXPECT_TRUE(w->etykieta_kategorii(1)->text().isEmpty());
  w->show();
  EXPECT_TRUE(aplikacja_konczy_prace());
  EXPECT_EQ(pytania_.asked().size(), 1u);
  // A start that failed ends the process with 1, not as a start that went well.
  EXPECT_EQ(start_programu().petla(), 1);
}

// A lock folder another account holds could block or read the engine's locks: refused, and
// the operator reads why under the first line.
TEST_F(OknoGlowne, ALockFolderOfAnotherAccountIsRefusedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another account";
  // The database is made first: the engine of this process takes its lock folder once.
  bazaDemo();
  const QString obcy = testenv::makeFolder("obce-blokady");
  ASSERT_EQ(::chown(QFile::encodeName(obcy).constData(), 1, 1), 0);  // daemon's
  const QByteArray byl = qgetenv("FIREBIRD_LOCK");
  qputenv("FIREBIRD_LOCK", QFile::encodeName(obcy));
  utworz();
  qputenv("FIREBIRD_LOCK", byl);
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_EQ(pytania_.asked()[0].text, "Brak połączenia z bazą danych !!!\n\rFolder blokad bazy danych " + obcy +
                                          " należy do innego użytkownika (Permission denied).\n\rProgram zostanie zamknięty.");
  EXPECT_TRUE(aplikacja_konczy_prace());
  EXPECT_FALSE(DM1->polaczony());
}

TEST_F(OknoGlowne, DefaultDatabaseIsMadeWithDemoDataInTheDataFolder) {
  QFile::remove(prog_ + "OstreliaPXD.ini");
  // The program finds create-db and its sql folder beside itself, as an installed copy does.
  ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/scripts/create-db", prog_ + "create-db"));
  ASSERT_TRUE(QFile::link(testenv::sourceDir() + "/sql", prog_ + "sql"));
  // A value the user set stays.
  zapisz_rej_string(kKluczTestu, "OstreliaPXD", "MagazynUslug", "7");
  // The demo's print server offers its report queue.
  auto drukarki = std::make_shared<platform::report::RecordingPrintBackend>();
  drukarki->printerList = {{"KUCHNIA", "Kuchnia", false}, {"RAPORTY", "Raporty", true}};
  platform::report::setPrintBackend(drukarki);
  utworz();
  platform::report::setPrintBackend(nullptr);
  ASSERT_TRUE(pytania_.asked().empty()) << pytania_.texts().join(" | ").toStdString();
  EXPECT_TRUE(DM1->polaczony());
  EXPECT_TRUE(QFile::exists(dane_ + "OSTRELIA.FDB"));
  EXPECT_EQ(eureka.baza, dane_ + "OSTRELIA.FDB");
  EXPECT_EQ(eureka.firma, "Uzdrowisko Ostrelia Sp. z o.o.");  // stored scrambled
  // The copied categories came from the program folder.
  EXPECT_TRUE(QFile::exists(dane_ + "OstreliaPXDSK.ini"));
  EXPECT_EQ(okno_->etykieta_kategorii(2)->text(), "Kat 2");
  // The workstation is set up to sell from the demo data.
  struct Wartosc {
    const char* sekcja;
    const char* nazwa;
    const char* oczekiwana;
  };
  for (const Wartosc& w : {Wartosc{"OstreliaPXD", "MagazynTowarow", "1"}, Wartosc{"OstreliaPXD", "MagazynUslug", "7"},
                           Wartosc{"OstreliaPXD", "Firma", "1"}, Wartosc{"EdycjaFaktury", "WymusPrefix", "PA"},
                           Wartosc{"DrukarkaFiskalna", "RodzajDrukarki_1", "0"},
                           Wartosc{"DrukarkaFiskalna", "PortDrukarkiFiskalnejSzybkosc_1", "9600"},
                           Wartosc{"DrukarkaFiskalna", "Stawka23_1", "A"}, Wartosc{"DrukarkaFiskalna", "Stawka8_1", "B"},
                           Wartosc{"DrukarkaFiskalna", "Stawka5_1", "C"}, Wartosc{"DrukarkaFiskalna", "StawkaZero_1", "D"},
                           Wartosc{"DrukarkaFiskalna", "StawkaZwolniona_1", "E"},
                           // The settings save with a sales point; receipts print here.
                           Wartosc{"OstreliaPXD", "Bar", "BAR1"},
                           Wartosc{"DrukarkaFiskalna", "FiskalizujParagonyNaTymKomputerze_1", "1"},
                           Wartosc{"OstreliaPXD", "DrukarkaRozliczenie", "RAPORTY"},
                           // The demo's pool accounts are reached from the bill and the product list.
                           Wartosc{"OstreliaPXD", "PrzenoszenieNaBasen", "1"}})
    EXPECT_EQ(odczytaj_rej_string(kKluczTestu, w.sekcja, w.nazwa, "?"), w.oczekiwana) << w.nazwa;
  // The new files are the user's alone from this first start on.
  for (const char* plik : {"OSTRELIA.FDB", "OstreliaPXDSK.ini"})
    EXPECT_EQ(QFileInfo(dane_ + plik).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions()) << plik;
  EXPECT_EQ(magazyn_towarow, 1);
  EXPECT_EQ(magazyn_uslug, 7);
  EXPECT_EQ(bar, "BAR1");
}

TEST_F(OknoGlowne, AnExistingDatabaseLeavesTheWorkstationAlone) {
  bazaDemo();
  utworz();
  EXPECT_EQ(odczytaj_rej_string(kKluczTestu, "OstreliaPXD", "MagazynTowarow", "?"), "?");
  EXPECT_EQ(odczytaj_rej_string(kKluczTestu, "EdycjaFaktury", "WymusPrefix", "?"), "?");
}

namespace {
QStringList& zapisane_w_dzienniku() {
  static QStringList w;
  return w;
}
}  // namespace

// How the statistics' record was left before the start.
struct StareStatystyki {
  const char* nazwa;
  bool dzis;  // recorded today, else long ago
  int paragonow_od_zapisu;
};

static void PrintTo(const StareStatystyki& s, std::ostream* os) { *os << s.nazwa; }

class OknoGlowneStatystyki : public OknoGlowne, public ::testing::WithParamInterface<StareStatystyki> {};

// Statistics last recomputed long ago, or today but before the sales there now came, are
// recomputed beside the start, and the log says when and how long it took; the program's
// work does not wait for it.
TEST_P(OknoGlowneStatystyki, StaleIndexStatisticsAreRecomputedBesideTheStartAndLogged) {
  const StareStatystyki p = GetParam();
  const QString sciezka = bazaDemo();
  {
    testenv::DatabaseOptions o;
    o.fileName = "pxd.fdb";
    auto baza = testenv::openDatabase(o);
    const QString kiedy = p.dzis ? platform::clock::now().addSecs(-60).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                 : QStringLiteral("2020-01-01 08:00:00");
    testenv::executeCommitted(*baza, QStringLiteral("update POMOCNICZA set P_STRING100 = '%1 0' where POLE = "
                                                    "'STATYSTYKI_INDEKSOW'")
                                         .arg(kiedy));
    testenv::executeCommitted(*baza, QStringLiteral("execute block as declare i integer = 1; begin while (i <= %1) do begin "
                                                    "insert into DET_NAG (FIRMA, NR, ROK, MIESIAC, SERIA, DATA_WPISU) values "
                                                    "(1, :i, 2026, 3, 'PA', dateadd(:i minute to timestamp '2026-03-01')); "
                                                    "i = i + 1; end end")
                                         .arg(p.paragonow_od_zapisu));
  }
  zapisane_w_dzienniku().clear();
  const QtMessageHandler poprzedni = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& t) {
    static QMutex m;
    QMutexLocker l(&m);
    zapisane_w_dzienniku() << t;
  });
  utworz();
  zaczekaj_na_statystyki();
  qInstallMessageHandler(poprzedni);
  ASSERT_TRUE(pytania_.asked().empty()) << pytania_.texts().join(" | ").toStdString();
  const QString dzien = platform::clock::today().toString(Qt::ISODate);
  EXPECT_TRUE(zapisane_w_dzienniku().filter(QStringLiteral("statystyki indeksów przeliczone ") + dzien).size() == 1)
      << zapisane_w_dzienniku().join(" | ").toStdString();
  testenv::DatabaseOptions o;
  o.fileName = "pxd.fdb";
  EXPECT_TRUE(testenv::firstValue(*testenv::openDatabase(o), QStringLiteral("select P_STRING100 from POMOCNICZA where POLE = "
                                                                            "'STATYSTYKI_INDEKSOW'"))
                  .toString()
                  .startsWith(dzien));
  EXPECT_EQ(sciezka, testenv::databasePath("pxd.fdb"));
}

INSTANTIATE_TEST_SUITE_P(Zapisy, OknoGlowneStatystyki,
                         ::testing::Values(StareStatystyki{"recorded long ago", false, 0},
                                           StareStatystyki{"recorded today, the sales came after", true, 1500}));

TEST_F(OknoGlowne, UnreadablePictureIsSkippedAndTheRestIsSetUp) {
  bazaDemo();
  QImage obraz(8, 8, QImage::Format_ARGB32);
  obraz.fill(Qt::red);
  QDir().mkpath(prog_ + "IKONKI");
  ASSERT_TRUE(obraz.save(prog_ + "IKONKI/5.png", "PNG"));
  zapisz(prog_ + "IKONKI/3.png", "to nie jest obrazek");
  TPXD_brimal* w = utworz();
  EXPECT_TRUE(pytania_.asked().empty());
  EXPECT_FALSE(w->przycisk_kategorii(5)->icon().isNull());
  EXPECT_TRUE(w->przycisk_kategorii(3)->icon().isNull());
  EXPECT_EQ(w->etykieta_kategorii(49)->text(), "Kat 49");
  EXPECT_EQ(id_firmy, 1);
}

TEST_F(OknoGlowne, VersionTitleAndCrashReportLines) {
  bazaDemo();
  {
    auto c = testenv::openDatabase({"pxd.fdb"});
    platform::db::Transaction t(*c);
    t.start();
    platform::db::Statement s(t);
    s.setSql("update FIRMA set NAZWA = :N where ID = 1");
    s.setParam("N", platform::db::Variant(zakoduj(tekst_na_ansi(QString("Uzdrowisko Zdrój")))));
    s.execute();
    t.commit();
  }
  pxd_operator = R_oper();
  TPXD_brimal* w = utworz();
  ASSERT_TRUE(pytania_.asked().empty()) << pytania_.texts().join(" | ").toStdString();
  EXPECT_TRUE(QGuiApplication::applicationDisplayName().endsWith(" [2.1.320]"));
  EXPECT_TRUE(w->wersja->property("html").toString().contains("<b>2.1.320</b>"));
  EXPECT_TRUE(w->wersja->text().contains("2.1.320"));
  EXPECT_EQ(w->polaczenie->text(), "lokalny");
  EXPECT_FALSE(id_stacji.isEmpty());
  EXPECT_EQ(eureka.firma, "Uzdrowisko Zdrój");
  EXPECT_EQ(eureka.Opis, id_stacji);  // no description of this computer
  const QStringList oczekiwane{"Firma=Uzdrowisko Zdrój",
                               "Baza=" + testenv::databasePath("pxd.fdb"),
                               "Opis komputera=" + id_stacji,
                               "Operator=",
                               "Operator rejestr=FK",
                               "Stacja rejestr="};
  EXPECT_EQ(platform::crash::customLines(), oczekiwane);
  // Later requests see the operator and a lost connection.
  DM1->rozlacz();
  pxd_operator.nazwisko = "Kowalska Anna";
  const QStringList teraz = w->EurekaLogEvents1CustomDataRequest();
  EXPECT_EQ(teraz[1], "Baza=" + testenv::databasePath("pxd.fdb") + " (Brak połączenia)");
  EXPECT_EQ(teraz[3], "Operator=Kowalska Anna");
}

TEST_F(OknoGlowne, FailingEssentialStepShowsItsErrorAndEndsInsteadOfRunningHalfSetUp) {
  bazaDemo();
  delete DM1;
  DM1 = nullptr;
  bar = "XXXX";
  TPXD_brimal* w = utworz();
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_TRUE(pytania_.asked()[0].text.startsWith("Błąd uruchamiania programu:")) << pytania_.asked()[0].text.toStdString();
  EXPECT_TRUE(pytania_.asked()[0].text.contains("DM1"));
  EXPECT_TRUE(aplikacja_konczy_prace());
  // Nothing after the failed step ran.
  EXPECT_EQ(bar, "XXXX");
  EXPECT_TRUE(w->etykieta_kategorii(1)->text().isEmpty());
}

// Keys the barcode field has no use for end there: the window stays, and a code typed
// afterwards, or around them, still opens its category. Run in a process of its own: keys sent
// back and forth between the field and its window would end it.
TEST_F(OknoGlowne, KeysTheBarcodeFieldHasNoUseForLeaveTheWindowTakingCodes) {
  if (!testenv::wOsobnymProcesie()) return;
  bazaDemo();
  TPXD_brimal* w = utworz();
  w->show();
  w->blokowanie->stop();  // no login in this test
  QStringList otwarte;
  w->Edit1_kod->ustaw_pokaz_liste_grupy([&](QChar grupa, const QString& kod) { otwarte << QString(grupa) + ':' + kod; });
  kody_kategorii(1) = 'C';
  magazyn_towarow = 1;

  testokna::nacisnij_klawisze_bez_uzytku(w, w->paragon_lista);
  EXPECT_TRUE(w->isVisible());
  // Typed where the keyboard sends it: to the widget with the focus.
  const QString kod = QStringLiteral("5449000000996");
  for (int i = 0; i < kod.size(); ++i) {
    QKeyEvent k(QEvent::KeyPress, Qt::Key_0 + (kod[i].unicode() - '0'), Qt::NoModifier, kod.mid(i, 1));
    QApplication::sendEvent(w->focusWidget() ? w->focusWidget() : w, &k);
    if (i == 6) testokna::nacisnij_klawisze_bez_uzytku(w, w->paragon_lista);  // amid the code
  }
  EXPECT_EQ(w->Edit1->text().toStdString(), "5449000000996");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(w->Edit1, &enter);
  EXPECT_EQ(otwarte, QStringList{"C:5449000000996"});
  EXPECT_TRUE(w->isVisible());
}

TEST_F(OknoGlowne, ShownWindowShowsTheStationsBasketAndTakesScannedCodes) {
  bazaDemo();
  TPXD_brimal* w = utworz();
  w->show();
  w->blokowanie->stop();  // no login in this test
  ASSERT_TRUE(pytania_.asked().empty()) << pytania_.texts().join(" | ").toStdString();
  EXPECT_EQ(w->paragon_lista->property("obrazek").toString(), "Paragon0");

  QStringList otwarte;
  w->Edit1_kod->ustaw_pokaz_liste_grupy([&](QChar grupa, const QString& kod) { otwarte << QString(grupa) + ':' + kod; });
  kody_kategorii(1) = 'C';
  magazyn_towarow = 1;
  w->Edit1->setText("5449000000996");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(w->Edit1, &enter);
  EXPECT_EQ(otwarte, QStringList{"C:5449000000996"});
  EXPECT_TRUE(w->Edit1->text().isEmpty());

  ASSERT_TRUE(w->dodaj_do_rachunku(stolik_stanowiska, 1, "M", platform::Currency::fromInt(1),
                                   platform::Currency::fromInt(-1), false, QString()))
      << pytania_.texts().join(" | ").toStdString();
  w->odswiez_paragon();
  EXPECT_EQ(w->paragon_lista->property("obrazek").toString(), "Paragon1");
}

TEST_F(OknoGlowne, TheKitchenTimerPrintsTheRequestsAndRunsAgainUntilTheConnectionIsGone) {
  TPXD_brimal* w = nullptr;
  std::shared_ptr<platform::report::RecordingPrintBackend> drukarki;
  ASSERT_NO_FATAL_FAILURE(pokazZKuchnia(true, w, drukarki));
  EXPECT_TRUE(w->TimerDrukowanie->isActive());
  EXPECT_EQ(w->TimerDrukowanie->interval(), 5000);

  testenv::executeCommitted(DM1->IBBaza, "update MAGAZYN set BONOWNIK = 'kuchnia' where ID = 5");
  testenv::executeCommitted(DM1->IBBaza, QString("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, "
                                                 "OPERATOR, WYDRUK) values (9001, '%1', 3, 'Woda', 1, 4, 'M', 5, 'Ola', 'T')")
                                             .arg(bar));
  QMetaObject::invokeMethod(w, "TimerDrukowanieTimer");
  ASSERT_EQ(drukarki->submitted().size(), 1u);
  EXPECT_TRUE(drukarki->submitted()[0].document.dump().contains("1 x  Woda"));
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select WYDRUK from PXD_KOSZYK where ID = 9001"), "N");
  EXPECT_TRUE(w->TimerDrukowanie->isActive());

  DM1->rozlacz();
  QMetaObject::invokeMethod(w, "TimerDrukowanieTimer");
  EXPECT_FALSE(w->TimerDrukowanie->isActive());
  platform::report::setPrintBackend(nullptr);
  zapisz_rej_bool("Software\\BRIMAL\\Ostrelia\\", "OstreliaPXD", "TabletWydruk", false);
}

// The kitchen timer fires while the screen waits for a lock another workstation holds: the
// run, here a ticket that does not print and its message, comes at a tick after the wait,
// never inside it, where its message could take no touch and would hold the wait open.
TEST_F(OknoGlowne, TheKitchenTimerFiringInsideAWaitRunsAfterTheWait) {
  TPXD_brimal* w = nullptr;
  std::shared_ptr<platform::report::RecordingPrintBackend> drukarki;
  ASSERT_NO_FATAL_FAILURE(pokazZKuchnia(true, w, drukarki));
  drukarki->failWith = QStringLiteral("Drukarka nie odpowiada.");
  testenv::executeCommitted(DM1->IBBaza, "update MAGAZYN set BONOWNIK = 'kuchnia' where ID = 5");
  testenv::executeCommitted(DM1->IBBaza, QString("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, "
                                                 "OPERATOR, WYDRUK) values (9001, '%1', 3, 'Woda', 1, 4, 'M', 5, 'Ola', 'T')")
                                             .arg(bar));
  platform::db::Connection druga(DM1->IBBaza.parameters());
  druga.open();
  TUnikat trzyma(&druga);
  ASSERT_TRUE(trzyma.Dodaj(QStringLiteral("MAG_SPIS"), 1, 2, 0));

  std::size_t pytan_w_czasie = 99;
  QTimer::singleShot(200, w, [&] {
    QMetaObject::invokeMethod(w, "TimerDrukowanieTimer");
    pytan_w_czasie = pytania_.asked().size();
  });
  QElapsedTimer t;
  t.start();
  TUnikat czeka(&DM1->IBBaza);
  EXPECT_FALSE(czeka.Dodaj(QStringLiteral("MAG_SPIS"), 1, 3, 1));
  EXPECT_LT(t.elapsed(), 5000);
  EXPECT_EQ(pytan_w_czasie, 0u);
  ASSERT_TRUE(w->TimerDrukowanie->isActive());

  QMetaObject::invokeMethod(w, "TimerDrukowanieTimer");
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_TRUE(pytania_.texts().front().contains(QStringLiteral("Drukarka nie odpowiada.")))
      << pytania_.texts().join(" | ").toStdString();
  platform::report::setPrintBackend(nullptr);
  zapisz_rej_bool("Software\\BRIMAL\\Ostrelia\\", "OstreliaPXD", "TabletWydruk", false);
}

// A print server that hangs: the frozen private one, or one that accepts and never answers.
class OknoGlowneZawieszonySerwer : public OknoGlowne, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    OknoGlowne::SetUp();
    platform::clock::setTimeScale(0.2);  // a call to the print server ends within 2 s
  }
  void TearDown() override {
    if (cups_) ::kill(static_cast<pid_t>(cups_->pid()), SIGCONT);
    platform::report::setPrintBackend(nullptr);
    platform::clock::setTimeScale(1.0);
    zapisz_rej_bool("Software\\BRIMAL\\Ostrelia\\", "OstreliaPXD", "TabletWydruk", false);
    OknoGlowne::TearDown();
  }
  // One timer run; a run that asks the server off the screen's thread first ends when the
  // timer is on again.
  void przebieg(TPXD_brimal* w) {
    QMetaObject::invokeMethod(w, "TimerDrukowanieTimer");
    for (int i = 0; i < 1000 && !w->TimerDrukowanie->isActive(); ++i) {
      QCoreApplication::processEvents();
      usleep(10000);
    }
    ASSERT_TRUE(w->TimerDrukowanie->isActive());
  }
  // The print server of the case, hanging, in place of the recording one.
  void zawies() {
    if (GetParam()) {
      cups_ = std::make_unique<testenv::PrivateCups>();
      ASSERT_TRUE(cups_->running()) << qPrintable(cups_->log());
      ASSERT_EQ(cups_->addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
      ASSERT_EQ(::kill(static_cast<pid_t>(cups_->pid()), SIGSTOP), 0);
    } else {
      obcy_ = std::make_unique<testenv::HostilePrintServer>(testenv::HostilePrintServer::Mode::AcceptsNeverAnswers);
    }
    platform::report::setPrintBackend(nullptr);
  }
  int powiedzianoONiemymSerwerze() const {
    int n = 0;
    for (const auto& a : pytania_.asked()) {
      EXPECT_FALSE(a.text.contains("nie ma jej w systemie")) << a.text.toStdString();
      if (a.text.contains("Serwer wydruków nie odpowiada")) ++n;
    }
    return n;
  }
  std::unique_ptr<testenv::PrivateCups> cups_;
  std::unique_ptr<testenv::HostilePrintServer> obcy_;
};

// The auto-print's runs keep the screen served while the print server hangs: the first run
// waits for it off the screen's thread, the next ask it off the screen's thread before any
// work; the waiters are told once that the server does not answer, the lines stay requested,
// and no ticket is recorded. A frozen server that goes on prints the lines, and a second
// freeze is told again.
TEST_P(OknoGlowneZawieszonySerwer, TheAutoPrintKeepsTheScreenServedWhileThePrintServerHangsAndTellsItOnce) {
  const bool prawdziwy = GetParam();
  TPXD_brimal* w = nullptr;
  std::shared_ptr<platform::report::RecordingPrintBackend> drukarki;
  ASSERT_NO_FATAL_FAILURE(pokazZKuchnia(true, w, drukarki));
  ASSERT_NO_FATAL_FAILURE(zawies());
  testenv::executeCommitted(DM1->IBBaza, "update MAGAZYN set BONOWNIK = 'kuchnia' where ID = 5");
  testenv::executeCommitted(DM1->IBBaza, QString("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, "
                                                 "OPERATOR, WYDRUK) values (9001, '%1', 3, 'Woda', 1, 4, 'M', 5, 'Ola', 'T')")
                                             .arg(bar));

  testenv::ScreenWatch ekran;
  ASSERT_NO_FATAL_FAILURE(przebieg(w));
  for (int run = 0; run < 3; ++run) {
    QElapsedTimer slot;
    slot.start();
    QMetaObject::invokeMethod(w, "TimerDrukowanieTimer");
    EXPECT_LT(slot.elapsed(), 300);
    ASSERT_NO_FATAL_FAILURE(przebieg(w));
  }
  EXPECT_LT(ekran.longestGapMs(), 300);
  EXPECT_EQ(powiedzianoONiemymSerwerze(), 1) << pytania_.texts().join(" | ").toStdString();
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select WYDRUK from PXD_KOSZYK where ID = 9001"), "T");
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select count(*) from PXD_BONY_KUCHNI"), "0");
  if (!prawdziwy) return;

  ::kill(static_cast<pid_t>(cups_->pid()), SIGCONT);
  platform::clock::advance(std::chrono::seconds(10));
  ASSERT_NO_FATAL_FAILURE(przebieg(w));
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select WYDRUK from PXD_KOSZYK where ID = 9001"), "N");
  ::kill(static_cast<pid_t>(cups_->pid()), SIGSTOP);
  ASSERT_NO_FATAL_FAILURE(przebieg(w));
  ASSERT_NO_FATAL_FAILURE(przebieg(w));
  EXPECT_EQ(powiedzianoONiemymSerwerze(), 2) << pytania_.texts().join(" | ").toStdString();
}

// With the auto-print off, the following of a ticket in hand keeps the screen served while the
// print server hangs: the ticket stays as it is (sent, not yet known printed), its lines keep
// their number, and the waiters are told once.
TEST_P(OknoGlowneZawieszonySerwer, FollowingATicketKeepsTheScreenServedWhileThePrintServerHangs) {
  TPXD_brimal* w = nullptr;
  std::shared_ptr<platform::report::RecordingPrintBackend> drukarki;
  ASSERT_NO_FATAL_FAILURE(pokazZKuchnia(false, w, drukarki));
  ASSERT_NO_FATAL_FAILURE(wyslij_bon_kuchenny());
  ASSERT_NO_FATAL_FAILURE(zawies());

  testenv::ScreenWatch ekran;
  for (int run = 0; run < 4; ++run) {
    QMetaObject::invokeMethod(w, "sledzenie_bonowTimer");
    for (int i = 0; i < 1000 && !w->sledzenie_bonow->isActive(); ++i) {
      QCoreApplication::processEvents();
      usleep(10000);
    }
    ASSERT_TRUE(w->sledzenie_bonow->isActive());
  }
  EXPECT_LT(ekran.longestGapMs(), 300);
  EXPECT_EQ(powiedzianoONiemymSerwerze(), 1) << pytania_.texts().join(" | ").toStdString();
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select STAN from PXD_BONY_KUCHNI"), "S");
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select WYDRUK_NR from PXD_KOSZYK where ID = 9001"), "77");
}

INSTANTIATE_TEST_SUITE_P(Serwery, OknoGlowneZawieszonySerwer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "FrozenPrivateServer" : "AcceptsAndNeverAnswers");
                         });

// Another workstation's ticket the print server no longer knows of, recorded long ago: the
// auto-print's main window asks once, and "no" prints it again
// under its number with the repeat's heading.
TEST_F(OknoGlowne, TheMainWindowAsksOnceAboutATicketThePrintServerCannotTellOf) {
  TPXD_brimal* w = nullptr;
  std::shared_ptr<platform::report::RecordingPrintBackend> drukarki;
  ASSERT_NO_FATAL_FAILURE(pokazZKuchnia(true, w, drukarki));
  testenv::executeCommitted(DM1->IBBaza, "update MAGAZYN set BONOWNIK = 'kuchnia' where ID = 5");
  testenv::executeCommitted(DM1->IBBaza, QString("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, "
                                                 "OPERATOR, WYDRUK) values (9001, '%1', 3, 'Woda', 1, 4, 'M', 5, 'Ola', 'T')")
                                             .arg(bar));
  testenv::executeCommitted(DM1->IBBaza, QString("insert into PXD_BONY_KUCHNI (ID, ID_SPRZEDAZY, STOLIK, BONOWNIK, KOLEJKA, KOMPUTER, NR, "
                                                 "STAN, DATA_WPISU) values (600, '%1', 3, 'kuchnia', 'kuchnia', 'INNE-01', 88, 'P', "
                                                 "dateadd(-1 hour to current_timestamp))")
                                             .arg(bar));
  testenv::executeCommitted(DM1->IBBaza, "insert into PXD_BONY_KUCHNI_POZ (ID_BONU, ID_KOSZYKA, NOWA, WYDRUK) values (600, 9001, 'T', 'T')");
  pytania_.answer(false);
  for (int run = 0; run < 3; ++run) QMetaObject::invokeMethod(w, "TimerDrukowanieTimer");
  QStringList zapytano;
  for (const auto& a : pytania_.asked())
    if (a.question) zapytano << a.text;
  ASSERT_EQ(zapytano.size(), 1) << pytania_.texts().join(" | ").toStdString();
  EXPECT_TRUE(zapytano[0].contains(QString("bon %1/600").arg(bar))) << zapytano[0].toStdString();
  EXPECT_TRUE(zapytano[0].contains("1 x Woda"));
  ASSERT_EQ(drukarki->submitted().size(), 1u);
  EXPECT_TRUE(drukarki->submitted()[0].document.dump().contains(QString("PONOWNY WYDRUK bonu %1/600").arg(bar)));
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID = 9001"), "N;88");
  EXPECT_TRUE(w->TimerDrukowanie->isActive());
  platform::report::setPrintBackend(nullptr);
  zapisz_rej_bool("Software\\BRIMAL\\Ostrelia\\", "OstreliaPXD", "TabletWydruk", false);
}

// With the auto-print off, the workstation still follows the tickets its waiters send: a
// job cancelled in the print server puts its lines back and is told once.
TEST_F(OknoGlowne, AKitchenTicketIsFollowedToItsEndWhileTheAutoPrintIsOff) {
  TPXD_brimal* w = nullptr;
  std::shared_ptr<platform::report::RecordingPrintBackend> drukarki;
  ASSERT_NO_FATAL_FAILURE(pokazZKuchnia(false, w, drukarki));
  EXPECT_FALSE(w->TimerDrukowanie->isActive());
  EXPECT_TRUE(w->sledzenie_bonow->isActive());

  ASSERT_NO_FATAL_FAILURE(wyslij_bon_kuchenny());
  ASSERT_EQ(drukarki->submitted().size(), 1u);
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select WYDRUK_NR from PXD_KOSZYK where ID = 9001"), "77");
  // Still printing: nothing to tell.
  drukarki->jobStatus[drukarki->submitted()[0].id] = platform::report::JobStatus::Processing;
  QMetaObject::invokeMethod(w, "sledzenie_bonowTimer");
  EXPECT_TRUE(pytania_.asked().empty()) << pytania_.texts().join(" | ").toStdString();

  drukarki->jobStatus[drukarki->submitted()[0].id] = platform::report::JobStatus::Cancelled;
  QMetaObject::invokeMethod(w, "sledzenie_bonowTimer");
  QMetaObject::invokeMethod(w, "sledzenie_bonowTimer");
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_TRUE(pytania_.asked()[0].text.contains("wydruk anulowano w kolejce drukarki")) << pytania_.asked()[0].text.toStdString();
  EXPECT_EQ(testenv::committedRows(DM1->IBBaza, "select WYDRUK_NR from PXD_KOSZYK where ID = 9001"), "null");
  EXPECT_TRUE(w->sledzenie_bonow->isActive());
  platform::report::setPrintBackend(nullptr);
}
