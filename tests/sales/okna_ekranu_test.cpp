// Every window of the program on an 800 x 600 and a 1024 x 768 screen, filled as in use,
// fits with every figure whole. The renders go to okna/ in the build folder for a person
// to look at.
#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/dialogs/haslo.h"
#include "common/dialogs/powitanie_.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/platnosc_karta.h"
#include "platform/core/Paths.h"
#include "platform/db/Statement.h"
#include "platform/report/PrintBackend.h"
#include "platform/report/Report.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "reports/historia_lista.h"
#include "reports/podglad_wydruku.h"
#include "reports/podglad_wydruku_okna.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/basket/uslugi_pow_opcjonalne.h"
#include "sales/basket/uslugi_powiazane.h"
#include "sales/bill/printouts/dokument_wydania.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/dialogs/drukowanie_.h"
#include "sales/dialogs/edycja_ceny.h"
#include "sales/dialogs/ilosc_zmiana.h"
#include "sales/dialogs/nip_ed.h"
#include "sales/dialogs/podz_poz.h"
#include "sales/dialogs/przycz_zmiany.h"
#include "sales/dialogs/wz_.h"
#include "sales/main/glowne.h"
#include "sales/main/glowne_logowanie.h"
#include "sales/main/glowne_ustawienia.h"
#include "sales/main/program.h"
#include "sales/payment/basen_wybor.h"
#include "sales/payment/doplata_.h"
#include "sales/payment/identyfikacja_wizualna.h"
#include "sales/payment/karnety.h"
#include "sales/payment/kuracjusz_wybor.h"
#include "sales/payment/platnosc_zmiana.h"
#include "sales/payment/reszta_wydanie.h"
#include "sales/tables/rachunki_edycja.h"
#include "settings/ustawienia.h"
#include "tests/sales/okno_miesci_sie.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/ThermalPrinter.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTableView>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>

using platform::Currency;
using platform::ui::ModalDriver;

namespace {

using Sprawdz = std::function<void(QWidget*)>;

// One of the two screen sizes each window is tried on, given to the fixture as the second element
// of the test parameter.
struct Ekran {
  int szerokosc, wysokosc;
};

// gtest calls this to print the parameter in failure messages, so Ekran{1024, 768} shows as
// 1024x768.
void PrintTo(const Ekran& e, std::ostream* os) { *os << e.szerokosc << 'x' << e.wysokosc; }

// A window scenario. nazwa names the PNG and the generated test, so it must be unique in kOkna and
// hold only letters, digits and underscores. It may differ from the window name the scenario waits
// for: Tlista_towary opens Tlista.
struct Okno {
  const char* nazwa;
  // Shows the window filled as in use, hands it to the check and closes it again.
  std::function<void(const Sprawdz&)> pokaz;
};

// Prints only the name; the screen half of the tuple is printed by the Ekran overload.
void PrintTo(const Okno& o, std::ostream* os) { *os << o.nazwa; }

using testokna::bledy_okna;

// Declared ahead because SetUp calls it before its definition further down.
void uruchom_formy(TFormularzeProgramu& formy);

// The whole program's forms on the demo database, as the program makes them.
class OknaNaEkranie : public ::testing::TestWithParam<std::tuple<Okno, Ekran>> {
 protected:
  // The order matters. The termination state is cleared first. The screen metrics override is in
  // effect before uruchom_formy creates the forms, so the forms are built while the test screen
  // size is active.
  void SetUp() override {
    wyczysc_zakonczenie_aplikacji();
    const auto [szer, wys] = std::get<1>(GetParam());
    ekran_ = QRect(0, 0, szer, wys);
    // Kept as a member so the override lasts the whole test. Members are destroyed in reverse
    // order of declaration, so metryka_ outlives formy_ and the forms are released while the
    // metrics still apply.
    metryka_ = std::make_unique<platform::ui::ScopedScreenMetrics>(ekran_);
    uruchom_formy(formy_);
  }

  // Releases the forms, then clears the termination state again so the next parameter starts from
  // the same point.
  void TearDown() override {
    formy_.zwolnij();
    wyczysc_zakonczenie_aplikacji();
  }

  std::unique_ptr<platform::ui::ScopedScreenMetrics> metryka_;
  TFormularzeProgramu formy_;
  QRect ekran_;
};

// The program's forms over a fresh demo database and a workstation set up for it.
void uruchom_formy(TFormularzeProgramu& formy) {
    // Each call recreates okna.fdb from the demo and drops the returned handle at once; only the
    // file is needed. The program's ini is then written to point its server database at that file.
    testenv::DatabaseOptions o;
    o.fileName = "okna.fdb";
    testenv::createSharedDatabase(true, o).reset();
    const QString prog = platform::paths::programFolder() + '/';
    QDir().mkpath(prog);
    QFile ini(prog + "OstreliaPXD.ini");
    // A fatal assertion here returns only from uruchom_formy, not from the caller. SetUp and the
    // single tests carry on with whatever was made so far, and gtest still records the failure.
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QString("[Polaczenie]\nSerwerBaza=%1\nSerwerSkrot=lokalny\n").arg(testenv::databasePath("okna.fdb")).toUtf8());
    ini.close();
    // QFile::copy does not overwrite, so a copy left in the program folder by an earlier call is
    // kept as it is.
    QFile::copy(testenv::sourceDir() + "/sql/demo/OstreliaPXDSK.ini", prog + "OstreliaPXDSK.ini");
    // The workstation, the program units and then the forms are set up in this order. The forms
    // come last because they are created from what the first two leave.
    ustaw_stanowisko_demo();
    start_programu().inicjuj_jednostki();
    formy.utworz(formularze_programu());
    // Later steps dereference the global main window without checking it, so its absence stops the
    // set-up here.
    ASSERT_NE(PXD_brimal, nullptr);
    // Stops the lock timer. The demo sale test shows that its handler opens the login dialog,
    // which would otherwise come up in the middle of a check.
    PXD_brimal->blokowanie->stop();
    // Puts an operator in place as if already logged in. The series PA matches the SERIA that
    // sprzedaz_dnia writes for its receipts.
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("PA"), QString()};
}

// Shows a window of the caller's making until the check is done.
template <class T>
void pokaz_sam(T* w, const Sprawdz& s) {
  // processEvents lets the show, layout and paint events run before the check grabs and measures
  // the window. The caller owns the window, so it is only hidden here.
  w->show();
  QApplication::processEvents();
  s(w);
  w->hide();
}

// A modal window opened by its real opener, checked, then cancelled.
void przez_otwieracz(const QString& nazwa, const std::function<void()>& otworz, const Sprawdz& s) {
  // The driver must be armed before the opener runs, because the opener does not return until the
  // modal window is closed. Inside that call the driver finds the window by name, runs the check
  // and closes it with code 2.
  ModalDriver d;
  d.expect(nazwa).run(s).close(2);
  otworz();
  // finished() is false when the expected window never appeared or a step did not happen. The
  // report says which.
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// The settings dialog through the main window's own entry, on one of its pages; a
// dialog it opens is checked in place of it.
std::function<void(const Sprawdz&)> ustawienia(int strona, const char* podokno = nullptr) {
  // strona and podokno are captured by value. podokno points at a string literal, so it stays
  // valid as long as kOkna does.
  return [strona, podokno](const Sprawdz& s) {
    // Stored in the registry before the dialog is opened, so the dialog finds this value already
    // there when it reads it.
    zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("DrukarkaFiskalna"),
                      QStringLiteral("FiskalizujParagonyNaTymKomputerze_1"), QStringLiteral("1"));
    ModalDriver d;
    // The first step only switches the dialog's page widget. ustawienia(2), for example, checks
    // the third page.
    d.expect("Tust").run([strona](QWidget* w) { qobject_cast<Tust*>(w)->strony->setCurrentIndex(strona); });
    if (podokno) {
      // Both strings are compared by content. Tust_poz is reached through the kategorie button and
      // any other sub-dialog through stoliki. After the sub-dialog is checked and closed, the
      // settings dialog is closed as well.
      d.click(podokno == QLatin1String("Tust_poz") ? "kategorie" : "stoliki").expect(podokno).run(s).close(2).expect("Tust").close(2);
    } else {
      d.run(s).close(2);
    }
    // The opener blocks while the driver works through the steps queued above.
    ekrany_pulpitu().ustawienia();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  };
}

// Each tuple is an id, a type and a quantity, added to the station's own table. The first failing
// addition returns from this helper.
void koszyk_z_pozycjami() {
  // Goods with long names and three-figure stock, and services, on the station's basket.
  for (auto [id, typ, ilosc] : {std::tuple{6, "M", 12}, std::tuple{1, "M", 120}, std::tuple{13, "U", 2}, std::tuple{16, "M", 1}})
    ASSERT_TRUE(dodaj_do_rachunku(stolik_stanowiska, id, QString::fromLatin1(typ), Currency::fromInt(ilosc), Currency::fromInt(-1),
                                  false, QString()));
}

// Today's receipts with long numbers, item lists and amounts, one not fiscalised, and the
// operators' takings.
void sprzedaz_dnia() {
  // Dated in the current year and month, so the history treats the receipts as today's sales.
  const QDate dzis = QDate::currentDate();
  // Incremented before use, so the three receipts get ids 70001, 70002 and 70003.
  int id = 70000;
  for (auto [nr, pozycje, gotowka, karta, fiskalny] :
       {std::tuple{12345, QStringList{"Masaż klasyczny", "Kawa latte", "Woda lecznicza Zdrój 0,33 l"}, "12345.67", "0", "T"},
        std::tuple{12346, QStringList{"Kawa latte"}, "0", "9876.54", "N"},
        std::tuple{12347, QStringList{"Schabowy z ziemniakami i kapustą zasmażaną"}, "10", "10", "T"}}) {
    ++id;
    platform::db::Variant w;
    // NETTO is cash plus card; for receipt 12347 that is 10 + 10 = 20. The streamed text attaches
    // the last SQL error when the insert fails.
    ASSERT_TRUE(wykonaj_sql(nullptr,
                            "insert into DET_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, FISKALIZACJA, ZATWIERDZIL) "
                            "values (:ID, 1, :NR, :ROK, :MIESIAC, 'PA', :NETTO, 0, :F, 'Kowalska-Wiśniewska Anna')",
                            "ID;NR;ROK;MIESIAC;NETTO;F",
                            {id, nr, dzis.year(), dzis.month(), *Currency::parse(gotowka) + *Currency::parse(karta),
                             QString::fromLatin1(fiskalny)},
                            w))
        << ostatni_blad_sql().toStdString();
    // Item ids start after id * 10, so receipt 70001's three items get 700011, 700012 and 700013.
    int poz = id * 10;
    for (const QString& nazwa : pozycje)
      ASSERT_TRUE(wykonaj_sql(nullptr, "insert into DET_POZ (ID, ID_NAG, NAZWA, ILOSC) values (:ID, :ID_NAG, :NAZWA, 1)",
                              "ID;ID_NAG;NAZWA", {++poz, id, nazwa}, w));
    // A payment row is written only for an amount above zero. Receipt 12346 therefore gets a
    // single card row of 9876.54, and 12347 gets one cash row and one card row.
    for (auto [rodzaj, kwota] : {std::pair{"G", gotowka}, std::pair{"K", karta}})
      if (*Currency::parse(kwota) > Currency()) {
        ASSERT_TRUE(wykonaj_sql(nullptr, "insert into DET_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (:ID, :R, :K)", "ID;R;K",
                                {id, rodzaj, *Currency::parse(kwota)}, w));
      }
  }
}

// Fills in today's sales, stores the history tab in the registry and opens the history list
// through the main window's own button. The driver waits for This_lista whichever tab is asked
// for.
void historia(int strona, const Sprawdz& s) {
  sprzedaz_dnia();
  zapisz_rej_integer(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("OstreliaPXD"),
                     QStringLiteral("HistoriaZakladka"), strona);
  przez_otwieracz("This_lista", [] { PXD_brimal->historia_sprzedazy->click(); }, s);
}

// A change to the demo data a window is to show.
void sql(const QString& tekst) {
  // Uses its own connection to okna.fdb and commits at once. Each statement is therefore already
  // in the database before the window that is to show it is created.
  testenv::DatabaseOptions o;
  o.fileName = "okna.fdb";
  auto c = testenv::openDatabase(o);
  platform::db::Transaction tr(*c);
  tr.executeImmediate(tekst);
  tr.commit();
}

// Answers any message of the window itself so none waits for a touch.
struct BezPytan {
  // pytania is declared before seam, so the seam is built after the scripted answers exist and is
  // removed before they are destroyed.
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

// The preview over a report of the demo's goods, long enough for several pages, and the
// printers it offers.
std::function<void(const Sprawdz&)> podglad(const char* podokno = nullptr) {
  // Installs a recording print backend with two printers and two trays as the global backend. The
  // report is generated into the preview's source, and the backend is set back to nullptr before
  // the lambda returns.
  return [podokno](const Sprawdz& s) {
    auto drukarki = std::make_shared<platform::report::RecordingPrintBackend>();
    drukarki->printerList = {{QStringLiteral("Biuro"), QStringLiteral("Laserowa w biurze recepcji"), true},
                             {QStringLiteral("Magazyn"), QString(), false}};
    drukarki->trayList = {{QStringLiteral("auto"), QStringLiteral("Automatycznie")},
                          {QStringLiteral("manual"), QStringLiteral("Podajnik ręczny")}};
    platform::report::setPrintBackend(drukarki);
    auto r = std::make_shared<platform::report::Report>();
    r->title = QStringLiteral("Sprzedaż towarów i usług");
    r->rows.columns = {QStringLiteral("T")};
    // Eighty detail rows of one text column, each printed by a single data element bound to column
    // T in a band of height 10.
    for (int i = 1; i <= 80; ++i)
      r->rows.rows.push_back({QStringLiteral("%1. Woda lecznicza Zdrój 0,33 l   12 x 3,50 = 42,00 zł").arg(i)});
    r->addBand(platform::report::BandKind::Detail, 10)
        .elements.push_back(platform::report::Element::data({0, 0, 180, 8}, QStringLiteral("T")));
    TZrodloPodgladu z;
    z.dokument = platform::report::generate(r);
    z.ma_dane = true;
    // Declared before the preview, so the scripted answers remain installed until after the
    // preview is destroyed.
    BezPytan bez;
    TQRStandardPreview w(std::move(z));
    w.show();
    QApplication::processEvents();
    if (!podokno) {
      // Every row contains the searched word, so the main preview is checked after a search that
      // finds it.
      w.Szukaj(QStringLiteral("Zdrój"), false);
      QApplication::processEvents();
      s(&w);
    } else {
      ModalDriver d;
      d.expect(podokno).run(s).close(2);
      // The button matching the named sub-dialog is clicked while the driver waits for it. Any
      // other name, WybierzStrone among them, goes to the go-to-page button.
      if (QLatin1String(podokno) == QLatin1String("TSzukajTekstu")) w.FindButton->click();
      else if (QLatin1String(podokno) == QLatin1String("TUstawieniaDrukarki")) w.PrintSetup->click();
      else if (QLatin1String(podokno) == QLatin1String("ZapiszRaport")) w.SaveReport->click();
      else w.GotoPageButton->click();
      EXPECT_TRUE(d.finished()) << d.report().toStdString();
    }
    w.hide();
    platform::report::setPrintBackend(nullptr);
  };
}

// Every entry is combined with both screens. Scenarios that use the global forms change them in
// place, so they depend on SetUp rebuilding the forms for each parameter.
const Okno kOkna[] = {
    {"PXD_brimal",
     [](const Sprawdz& s) {
       // The lock timer is stopped again after show, before events are processed, so it cannot
       // fire while the check runs.
       PXD_brimal->show();
       PXD_brimal->blokowanie->stop();
       QApplication::processEvents();
       s(PXD_brimal);
       PXD_brimal->hide();
     }},
    {"Tpowitanie", [](const Sprawdz& s) { Tpowitanie w; pokaz_sam(&w, s); }},
    {"Tczekaj",
     [](const Sprawdz& s) {
       // The scope keeps the wait window up until the lambda ends. The check is given the global
       // czekaj window, which the scope shows.
       WaitWindowScope c(17);
       QApplication::processEvents();
       s(czekaj);
     }},
    {"Tpytanie",
     [](const Sprawdz& s) {
       // The message is built from a long database path, so the question window is checked with a
       // long text.
       przez_otwieracz("Tpytanie", [] {
         zadaj_pytanie(false,
                       komunikat_braku_polaczenia(przyczyna_braku_polaczenia(
                           "/home/kasjer/.local/share/brimal/OstreliaPXD/OSTRELIA.FDB", {true, true, true, false, true, true},
                           nullptr)),
                       16, false);
       }, s);
     }},
    {"Tpassword",
     [](const Sprawdz& s) {
       // op lives in this lambda and is captured by reference. It therefore outlives the opener,
       // which returns before przez_otwieracz does.
       R_oper op;
       przez_otwieracz("Tpassword", [&op] { zaloguj_operatora(1, op); }, s);
     }},
    {"Tlista_towary",
     [](const Sprawdz& s) { przez_otwieracz("Tlista", [] { pokaz_liste_grupy(QLatin1Char('E'), QString(), true); }, s); }},
    {"Tlista_wybrane",
     [](const Sprawdz& s) {
       // A count typed on the keys: the row shows what was chosen under its stock.
       ModalDriver d;
       // The three keypad clicks happen inside the list before the check runs. The picture
       // therefore shows the row after input.
       d.expect("Tlista").click("JvTransparentButton1").click("JvTransparentButton2").click("JvTransparentButton10")
           .run(s).close(2);
       pokaz_liste_grupy(QLatin1Char('C'), QString(), true);
       EXPECT_TRUE(d.finished()) << d.report().toStdString();
     }},
    {"Tlista_uslugi",
     [](const Sprawdz& s) { przez_otwieracz("Tlista", [] { pokaz_liste_grupy(QLatin1Char('M'), QString(), true); }, s); }},
    {"Trachunek_szcz",
     [](const Sprawdz& s) {
       // Fills the station's basket first, so the bill opens with goods and services in it.
       koszyk_z_pozycjami();
       przez_otwieracz("Trachunek_szcz", [] { pokaz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), stolik_stanowiska); }, s);
     }},
    {"Trachunek_szcz_duze_kwoty",
     [](const Sprawdz& s) {
       // A bill of 67 124,00 zł, more lines than the grid shows at once: amounts of five
       // figures beside short names and long ones, a service with what it uses under it.
       ASSERT_TRUE(dodaj_do_rachunku(stolik_stanowiska, 19, QStringLiteral("M"), Currency::fromInt(4),
                                     *Currency::parse(QStringLiteral("16696.25")), false, QString()));
       // Each pair is a service id and a quantity, added at the price passed as -1 like the other
       // services.
       for (auto [id, ilosc] : {std::pair{1, 2}, std::pair{24, 1}, std::pair{29, 1}, std::pair{28, 1}, std::pair{30, 1},
                                std::pair{34, 1}, std::pair{31, 1}, std::pair{33, 1}})
         ASSERT_TRUE(dodaj_do_rachunku(stolik_stanowiska, id, QStringLiteral("U"), Currency::fromInt(ilosc),
                                       Currency::fromInt(-1), false, QString()));
       przez_otwieracz("Trachunek_szcz",
                       [] {
                         pokaz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), stolik_stanowiska);
                       },
                       [&s](QWidget* w) {
                         // The total is asserted before the check. 4 × 16696.25 = 66785.00, so the
                         // eight services add up to the remaining 339.00.
                         EXPECT_EQ(static_cast<Trachunek_szcz*>(w)->Label2->text(), "67124,00");
                         s(w);
                       });
     }},
    {"Trachunek_szcz_milion",
     [](const Sprawdz& s) {
       // A bill past a million: its total is drawn smaller, the buttons beside it keep their size.
       ASSERT_TRUE(dodaj_do_rachunku(stolik_stanowiska, 19, QStringLiteral("M"), Currency::fromInt(4),
                                     *Currency::parse(QStringLiteral("249999.99")), false, QString()));
       // Two units of service 1 at the price passed as -1. The total asserted below shows they
       // come to 14.00.
       ASSERT_TRUE(dodaj_do_rachunku(stolik_stanowiska, 1, QStringLiteral("U"), Currency::fromInt(2), Currency::fromInt(-1),
                                     false, QString()));
       przez_otwieracz("Trachunek_szcz",
                       [] {
                         pokaz_rachunek(QStringLiteral("BIEŻĄCY PARAGON"), stolik_stanowiska);
                       },
                       [&s](QWidget* w) {
                         // 4 × 249999.99 = 999999.96, and with 14.00 for the two services this
                         // gives 1000013,96.
                         EXPECT_EQ(static_cast<Trachunek_szcz*>(w)->Label2->text(), "1000013,96");
                         s(w);
                       });
     }},
    {"Tr_edycja",
     [](const Sprawdz& s) {
       // The item goes to table 3 rather than the station's table, so the tables editor lists a
       // table with something on it.
       ASSERT_TRUE(dodaj_do_rachunku(3, 1, QStringLiteral("M"), Currency::fromInt(1), Currency::fromInt(-1), false, QString()));
       przez_otwieracz("Tr_edycja", [] { pokaz_stoliki(); }, s);
     }},
    {"Treszta",
     [](const Sprawdz& s) {
       // The window is found by the name reszta, not by its class name.
       przez_otwieracz("reszta", [] { Treszta::reszta_gotowki(katalog_danych, Currency::fromDouble(1234.56)); }, s);
     }},
    {"Tus_pow_opcj",
     [](const Sprawdz& s) {
       // These are global forms, so the fields set here stay set for the rest of this parameter's
       // run. SetUp rebuilds the forms for the next one.
       us_pow_opcj->id_uslugi = 3;
       us_pow_opcj->grupa = QStringLiteral("A");
       us_pow_opcj->nazwa->setText(QStringLiteral("Kawa latte"));
       pokaz_sam(us_pow_opcj, s);
     }},
    {"Tus_powiazane",
     [](const Sprawdz& s) {
       us_powiazane->uslugi_powiazane_id = 3;
       us_powiazane->nazwa->setText(QStringLiteral("Kawa latte"));
       pokaz_sam(us_powiazane, s);
     }},
    {"Tedycja_ceny",
     [](const Sprawdz& s) {
       // The longest goods name and a five-figure price, so the fields are checked at their
       // widest.
       edycja_ceny->towar->setText(QStringLiteral("Woda lecznicza Zdrój 0,33 l"));
       edycja_ceny->Edit1->setText(QStringLiteral("12345,67"));
       pokaz_sam(edycja_ceny, s);
     }},
    {"Tnip_ed",
     [](const Sprawdz& s) {
       nip_ed->Edit1->setText(QStringLiteral("526-025-09-95"));
       pokaz_sam(nip_ed, s);
     }},
    {"Tilosc_zmiana",
     [](const Sprawdz& s) {
       ilosc_zmiana->towar->setText(QStringLiteral("Schabowy z ziemniakami i kapustą zasmażaną"));
       // The old and new values are the same three-figure quantity and four-figure price, so the
       // pairs are the same width.
       ilosc_zmiana->stara_ilosc->setText(QStringLiteral("120"));
       ilosc_zmiana->nowa_ilosc->setText(QStringLiteral("120"));
       ilosc_zmiana->stara_cena->setText(QStringLiteral("1234,50"));
       ilosc_zmiana->nowa_cena->setText(QStringLiteral("1234,50"));
       pokaz_sam(ilosc_zmiana, s);
     }},
    {"Tprzycz_zmiany", [](const Sprawdz& s) { pokaz_sam(przycz_zmiany, s); }},
    {"Tpodz_poz",
     [](const Sprawdz& s) {
       // A local instance, destroyed when the scenario returns after pokaz_sam hides it.
       Tpodz_poz w;
       w.towar->setText(QStringLiteral("Woda lecznicza Zdrój 0,33 l"));
       w.ile->setText(QStringLiteral("120"));
       pokaz_sam(&w, s);
     }},
    {"Twz_", [](const Sprawdz& s) { Twz_ w(1); pokaz_sam(&w, s); }},
    {"Tust_podstawowe", ustawienia(0)},
    {"Tust_dodatkowe", ustawienia(1)},
    {"Tust_fiskalne", ustawienia(2)},
    {"Tust_poz", ustawienia(0, "Tust_poz")},
    {"Tust_sto", ustawienia(0, "Tust_sto")},
    {"This_lista", [](const Sprawdz& s) { historia(0, s); }},
    {"This_lista_statystyka", [](const Sprawdz& s) { historia(1, s); }},
    {"Tplat_zm",
     [](const Sprawdz& s) {
       // Only the cash amount is set before showing; the window lays out whatever it derives from
       // it.
       Tplat_zm w;
       w.platnosc_gotowka = *Currency::parse("12345.67");
       pokaz_sam(&w, s);
     }},
    {"Tplat_karta",
     [](const Sprawdz& s) {
       Tplat_karta w;
       w.dozaplaty->setText(QStringLiteral("12 345,67 zł"));
       w.kwota->setText(QStringLiteral("12345,67"));
       pokaz_sam(&w, s);
     }},
    {"Tdok_wyd_wydanie",
     [](const Sprawdz& s) {
       // The dialog is made inside the opener, so exec runs while the driver is waiting for
       // Tdok_wyd.
       przez_otwieracz("Tdok_wyd", [] {
         Tdok_wyd d;
         d.exec();
       }, s);
     }},
    {"Tdok_wyd_kuchnia",
     [](const Sprawdz& s) {
       przez_otwieracz("Tdok_wyd", [] {
         Tdok_wyd d;
         // The second variant sets the print kind and both flags before exec, so the dialog opens
         // in that mode.
         d.jaki_wydruk = 1;
         d.sa_nowe = d.sa_wybrane = true;
         d.exec();
       }, s);
     }},
    {"Tdrukowanie",
     [](const Sprawdz& s) {
       // Checked while the job is handed over, as the operator sees it.
       class Sprawdzajaca : public platform::report::PrintBackend {
        public:
         // s_ is a reference to the scenario's check. The backend must not submit after the
         // scenario returns, which is why it is removed from use at the end.
         explicit Sprawdzajaca(const Sprawdz& s) : s_(s) {}
         std::vector<platform::report::PrinterInfo> printers() override { return {{"biuro", "Biuro", true}}; }
         QString defaultPrinter() override { return QStringLiteral("biuro"); }
         std::vector<platform::report::Tray> trays(const QString&) override { return {}; }
         QString defaultTray(const QString&) override { return {}; }
         platform::report::JobResult submit(const platform::report::Document&, const platform::report::PrintJob&) override {
           // The check runs on the modal widget active at submission time, while the print dialog
           // is still on screen.
           s_(QApplication::activeModalWidget());
           return {true, 1, {}};
         }
         platform::report::JobResult sendRaw(const QString&, const QByteArray&, const QString&) override { return {true, 2, {}}; }

        private:
         const Sprawdz& s_;
       };
       platform::report::setPrintBackend(std::make_shared<Sprawdzajaca>(s));
       auto raport = std::make_shared<platform::report::Report>();
       raport->addBand(platform::report::BandKind::Title, 10).elements.push_back(
           platform::report::Element::label({0, 0, 50, 5}, QStringLiteral("Próba")));
       // The report has one title label. The print is expected to report success from the
       // backend's result.
       EXPECT_TRUE(drukuj_w_oknie(raport, {}).ok);
       platform::report::setPrintBackend(nullptr);
     }},
    {"Tkarnety_form",
     [](const Sprawdz& s) {
       // A pass found by its number, against a large bill.
       BezPytan bez;
       // The label is given the widest amount before show, so the layout is made with it.
       Tkarnety_form f;
       f.Label11->setText(QStringLiteral("9 999 999,99 zł."));
       f.show();
       f.JvTransparentButton[13]->click();
       // A '0' maps to button 11 and any other digit d to button d + 1, so 1002 clicks buttons 2,
       // 11, 11 and 3 after button 13.
       for (QChar c : QStringLiteral("1002")) f.JvTransparentButton[c == QLatin1Char('0') ? 11 : c.digitValue() + 1]->click();
       f.szukaj->click();
       // On failure the assertion returns from the lambda without running the check. sprawdzone
       // then stays false, and the test fails with the questions' texts attached.
       ASSERT_TRUE(f.karnet_rozlicz->isVisible()) << bez.pytania.texts().join('|').toStdString();
       QApplication::processEvents();
       s(&f);
       f.hide();
     }},
    {"TDoplata",
     [](const Sprawdz& s) {
       TDoplata w;
       w.Label2->setText(QStringLiteral("9999999,99"));
       pokaz_sam(&w, s);
     }},
    {"Twybor_kuracjusza",
     [](const Sprawdz& s) {
       BezPytan bez;
       Twybor_kuracjusza w;
       pokaz_sam(&w, s);
     }},
    {"Twybor_kuracjusza_dochodzacy",
     [](const Sprawdz& s) {
       BezPytan bez;
       Twybor_kuracjusza w;
       w.show();
       // Clicking Panel2 before processing events means the check sees the window after that
       // click.
       w.Panel2->click();
       QApplication::processEvents();
       s(&w);
       w.hide();
     }},
    {"Tiden_wiz",
     [](const Sprawdz& s) {
       BezPytan bez;
       Tiden_wiz w;
       // ID is set before show, so the window shows that record's data.
       w.ID = 3;
       pokaz_sam(&w, s);
     }},
    {"Twybor_basen",
     [](const Sprawdz& s) {
       // Each statement commits on its own. The basket therefore holds a small row and one at
       // 9999999.99 before the window loads, and the minute pool carries an 11-digit key.
       sql(QStringLiteral("insert into BASEN_KOSZYK (ID, ID_BASEN, ILOSC, CENA) values (1, 1, 2, 3.5)"));
       sql(QStringLiteral("insert into BASEN_KOSZYK (ID, ID_BASEN, ILOSC, CENA) values (2, 2, 1, 9999999.99)"));
       sql(QStringLiteral("update BASEN_MINUTOWY set KLUCZ = '12345678901', ST = '2026-09-30 23:59:00' where ID = 2"));
       BezPytan bez;
       Twybor_basen w;
       pokaz_sam(&w, s);
     }},
    {"TQRStandardPreview", podglad()},
    {"TSzukajTekstu", podglad("TSzukajTekstu")},
    {"TUstawieniaDrukarki", podglad("TUstawieniaDrukarki")},
    {"WybierzStrone", podglad("WybierzStrone")},
    {"ZapiszRaport", podglad("ZapiszRaport")},
};

// The file name is <name>-<width>x<height>.png, for example Tnip_ed-800x600.png in the okna
// directory set for the build.
TEST_P(OknaNaEkranie, FitsWithEveryFigureWhole) {
  const Okno& okno = std::get<0>(GetParam());
  const QString katalog = QStringLiteral(OSTRELIA_OKNA_DIR);
  QDir().mkpath(katalog);
  bool sprawdzone = false;
  okno.pokaz([&](QWidget* w) {
    // A fatal failure here returns only from the lambda. sprawdzone stays false, so the check at
    // the end fails as well.
    ASSERT_NE(w, nullptr);
    sprawdzone = true;
    // The picture is saved before the measurements, so it exists for a person to see even when
    // bledy_okna finds faults.
    w->grab().save(QStringLiteral("%1/%2-%3x%4.png").arg(katalog, okno.nazwa).arg(ekran_.width()).arg(ekran_.height()));
    const QStringList bledy = bledy_okna(w, ekran_);
    EXPECT_TRUE(bledy.isEmpty()) << bledy.join('\n').toStdString();
  });
  // Catches a scenario that returned without ever calling the check, for example after an
  // assertion in its set-up.
  EXPECT_TRUE(sprawdzone);
}

// Every window is combined with both screens. Only the width goes into the name, which is enough
// because the two widths differ: Tnip_ed_800 and Tnip_ed_1024.
INSTANTIATE_TEST_SUITE_P(Okna, OknaNaEkranie,
                         ::testing::Combine(::testing::ValuesIn(kOkna), ::testing::Values(Ekran{800, 600}, Ekran{1024, 768})),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).nazwa) + "_" +
                                  std::to_string(std::get<1>(info.param).szerokosc);
                         });

// The demo as a new user meets it: a demo login, a category with goods, a cash sale, and
// the fiscal receipt on the printer simulator the workstation points at.
TEST(DemoSprzedaz, ACategoryOfGoodsSellsForCashWithAFiscalReceipt) {
  // The printer port is stored before uruchom_formy, so the workstation the forms read already
  // points at the simulator's pseudo-terminal.
  wyczysc_zakonczenie_aplikacji();
  sim::DeviceHooksReset hooks;
  auto drukarka = sim::ThermalPrinter::pty();
  zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("DrukarkaFiskalna"),
                    QStringLiteral("PortDrukarkiFiskalnej_1"), drukarka->path());
  TFormularzeProgramu formy;
  uruchom_formy(formy);
  PXD_brimal->show();
  PXD_brimal->blokowanie->stop();
  // Clears the operator that uruchom_formy put in place, so the sale needs a real login.
  pxd_operator = R_oper{};

  {
    ModalDriver d(std::chrono::seconds(20));
    d.expect("Tpassword").type("haslo1", "1111").press("haslo1", Qt::Key_Return);
    // Calling the lock handler directly opens the login at once instead of waiting for the timer.
    PXD_brimal->blokowanieTimer();
    // Stopped again after the handler returns, so the lock does not come back during the sale.
    PXD_brimal->blokowanie->stop();
    ASSERT_TRUE(d.finished()) << d.report().toStdString();
  }
  EXPECT_EQ(pxd_operator.nazwisko, "Kowalska Anna");

  // Category 5 ("Woda") holds goods; WYSTAW adds the current one and opens the receipt.
  ModalDriver s(std::chrono::seconds(20));
  // The whole chain runs inside the category click below. It goes list, issue, bill, cash, a
  // second login, and then the change window, which is closed with code 1.
  s.expect("Tlista").click("wystaw")
      .expect("Trachunek_szcz").click("gotowka")
      .expect("Tpassword").type("haslo1", "1111").press("haslo1", Qt::Key_Return)
      .expect("reszta").close(1);
  // Installed before the click, so any message the sale raises is answered and recorded instead of
  // waiting for a touch.
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  PXD_brimal->przycisk_kategorii(5)->click();
  EXPECT_TRUE(pytania.asked().empty()) << pytania.texts().join('|').toStdString();
  EXPECT_TRUE(s.finished()) << s.report().toStdString();

  // One receipt with one line is expected, which matches a single item issued once.
  ASSERT_EQ(drukarka->receipts().size(), 1);
  EXPECT_EQ(drukarka->receipts().front().lines.size(), 1);
  EXPECT_EQ(drukarka->receipts().front().lines.front().letter, "B");  // mineral water at 8 %
  formy.zwolnij();
  wyczysc_zakonczenie_aplikacji();
}

// The settings dialog opened by the main window's own control after an administrator's
// login; what it saved takes effect on the desk at once.
TEST(UstawieniaZPulpitu, TheSettingsControlOpensTheDialogAndTheDeskFollowsIt) {
  wyczysc_zakonczenie_aplikacji();
  TFormularzeProgramu formy;
  uruchom_formy(formy);
  PXD_brimal->show();
  PXD_brimal->blokowanie->stop();
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  // Checked first, so the later hidden state shows a change made by the dialog rather than the
  // starting state.
  ASSERT_FALSE(PXD_brimal->paragon_lista->isHidden());
  ModalDriver d;
  // The administrator's login comes first, then the settings dialog is given a new value for bar
  // and two controls are clicked.
  d.expect("Tpassword").type("haslo1", "ADMIN123").press("haslo1", Qt::Key_Return)
      .expect("Tust").setText("bar", "BAS").click("blok_par").click("Image1");
  // The entry point to the settings; it blocks while the driver works through the login and the
  // dialog.
  PXD_brimal->wersjaDblClick();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(pytania.asked().empty()) << pytania.texts().join('|').toStdString();
  EXPECT_TRUE(PXD_brimal->paragon_lista->isHidden());
  // bar is the program's global. Its new value right after the dialog closes shows that the saved
  // setting took effect without a restart.
  EXPECT_EQ(bar, "BAS");
  // The lock timer is stopped again before the forms are released.
  PXD_brimal->blokowanie->stop();
  formy.zwolnij();
  wyczysc_zakonczenie_aplikacji();
}

}  // namespace
