// The table's issue document on A4 and on the 80 mm roll, the print window, and the
// printout's history rows.
#include "sales/bill/printouts/stolik_wydruk.h"
#include "sales/bill/printouts/stolik_wydruk_posiflex.h"
#include "sales/dialogs/drukowanie_.h"

#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/PrivateCups.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform::report;

namespace {

// Keeps the jobs and notes which window was up while each one was submitted.
class Okienna : public PrintBackend {
 public:
  // Every call below is passed on to this recording backend, so the tests set failures, printers
  // and margins on it and read the submitted jobs back from it.
  RecordingPrintBackend zapis;
  // One entry per submitted job: the modal window's object name, followed by ": " and its Label1
  // text when that label is visible, or "-" when no modal window is up. For example, "Tdrukowanie:
  // Trwa drukowanie..." means the job went out while the print window showed its label.
  QStringList okna;
  std::vector<PrinterInfo> printers() override { return zapis.printers(); }
  QString defaultPrinter() override { return zapis.defaultPrinter(); }
  std::vector<Tray> trays(const QString& p) override { return zapis.trays(p); }
  QString defaultTray(const QString& p) override { return zapis.defaultTray(p); }
  JobResult submit(const Document& d, const PrintJob& j) override {
    // The window is read at the moment of submission, not afterwards. That is how a test proves
    // the job was sent while the print window was still on screen.
    QWidget* w = QApplication::activeModalWidget();
    auto* l = w ? w->findChild<QLabel*>(QStringLiteral("Label1")) : nullptr;
    okna << (w ? w->objectName() + (l && l->isVisible() ? ": " + l->text() : QString()) : QStringLiteral("-"));
    return zapis.submit(d, j);
  }
  JobResult sendRaw(const QString& p, const QByteArray& b, const QString& t) override { return zapis.sendRaw(p, b, t); }
  QueueState queueState(const QString& p) override { return zapis.queueState(p); }
  std::optional<QMarginsF> unprintableMargins(const QString& p, QSizeF s) override { return zapis.unprintableMargins(p, s); }
};

// Stands in for the preview window. It keeps a copy of each document and job it is given and
// returns true without showing anything, so the tests can inspect what the preview would have
// shown.
class Podglad : public PreviewPresenter {
 public:
  std::vector<Document> pokazane;
  std::vector<PrintJob> zlecenia;
  bool show(Document& d, PrintJob& j, bool, QString*) override {
    pokazane.push_back(d);
    zlecenia.push_back(j);
    return true;
  }
};

// Table 7 of sale point "B1": goods, a service whose one related item is on the line, a
// service with two of its three related items, a set of goods with a component; table 8
// holds a line that must not show.
const char* kKoszyk[] = {
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, J_M, TYP, ID_MAG) "
    "values (1001, 'B1', 7, 'Coca-Cola 0,33 l', 2, 6.50, 'szt.', 'M', 1)",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, J_M, TYP, ID_MAG) "
    "values (1002, 'B1', 7, 'Espresso', 1, 7.00, 'szt.', 'U', 1)",
    "insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (2001, 1002, 101, 0.008, '23')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, J_M, TYP, ID_MAG) "
    "values (1003, 'B1', 7, 'Cappuccino', 3, 10.00, 'szt.', 'U', 2)",
    "insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (2002, 1003, 101, 0.008, '23')",
    "insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (2003, 1003, 102, 0.1, '5')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, J_M, TYP, ID_MAG) "
    "values (1004, 'B1', 7, 'Zestaw obiadowy', 1, 1234.50, 'kpl', 'M', 5)",
    "insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (2004, 1004, 102, 0.25, '5')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, J_M, TYP, ID_MAG) "
    "values (1005, 'B1', 8, 'Piwo jasne 0,5 l', 1, 11.00, 'szt.', 'M', 7)",
};

// Records only the file name of each sound it is asked to play, in the list passed to it. The list
// must outlive the player, because the player holds a reference to it.
class Odtwarzacz : public IOdtwarzaczDzwieku {
 public:
  explicit Odtwarzacz(QStringList& zagrane) : zagrane_(zagrane) {}
  void odtworz(const QString& plik) override { zagrane_ << QFileInfo(plik).fileName(); }

 private:
  QStringList& zagrane_;
};

class WydanieStolika : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    // The printout's sound beside the program.
    katalog_programu = QDir::temp().filePath(QStringLiteral("program/"));
    QDir().mkpath(katalog_programu + "gpzd");
    QFile dzwiek(katalog_programu + "gpzd/dd-wyd.wav");
    dzwiek.open(QIODevice::WriteOnly);
    dzwiek.write("RIFF");
    dzwiek.close();
    // After this, every sound played by a printout lands in zagrane, and the tests expect
    // "dd-wyd.wav" exactly once per printout.
    dm->ustaw_odtwarzacz(std::make_unique<Odtwarzacz>(zagrane));
    id_firmy = 1;
    id_stacji = QStringLiteral("BAR-01");
    backend = std::make_shared<Okienna>();
    // "biuro" is the printer zadanie() names. "kuchnia" is used by the print-window test.
    backend->zapis.printerList = {{"biuro", "Drukarka Biuro", true}, {"kuchnia", "Kuchnia", false}};
    setPrintBackend(backend);
    instaluj_haki_wydruku();
    installPreviewPresenter(podglad);
    // The basket is committed, so the printouts' own transactions see tables 7 and 8.
    for (const char* s : kKoszyk) testenv::executeCommitted(dm->IBBaza, QString::fromUtf8(s));
  }
  void TearDown() override {
    // Undoes SetUp roughly in reverse: the hooks, preview presenter and backend are uninstalled,
    // the globals are reset, DM1 is cleared, and only then is the data module destroyed.
    installReportHooks(nullptr);
    installPreviewPresenter(nullptr);
    setPrintBackend(nullptr);
    id_stacji.clear();
    id_firmy = 0;
    katalog_programu.clear();
    DM1 = nullptr;
    dm.reset();
  }
  // The standard request: sale point "B1" in tlo, table 7 in kolory(1), the heading that also ends
  // the job title, the footer signature, printer "biuro" and two copies. Tests copy it and change
  // single fields.
  TWydruk zadanie() const {
    TWydruk td;
    td.handle_db = dm->IBBaza.attachment();
    td.tlo = QStringLiteral("B1");
    td.kolory(1) = 7;
    td.pytanie = QStringLiteral("Stolik 7 - p. Nowak");
    td.podpis_wydruku = QStringLiteral("Ostrelia - restauracja Zdrojowa");
    td.drukarka = QStringLiteral("biuro");
    td.kopi = 2;
    return td;
  }
  // Returns a copy of everything submitted so far. Tests compare its size before and after a call
  // to count the jobs that one printout produced.
  std::vector<RecordingPrintBackend::Submitted> zadania() const { return backend->zapis.submitted(); }
  // The pages' lines without the first (the date and time of the printout).
  static QStringList linie(const Document& d) {
    // Only page 0 is read, so the tests that use this first assert the document has one page.
    QStringList l = d.textLines(0);
    if (!l.isEmpty()) l.removeFirst();
    return l;
  }
  // Rows come back as text: rows separated by '|', fields by ';', and a SQL null as "null", as the
  // history checks expect.
  std::string wiersze(const QString& sql) { return testenv::committedRows(dm->IBBaza, sql); }

  platform::ui::ScriptedQuestions pytania;
  // pytania is declared before the seam, so it is built first and destroyed last. While the
  // fixture lives, the program's questions go to it instead of a dialog.
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
  std::unique_ptr<TDM1> dm;
  std::shared_ptr<Okienna> backend;
  std::shared_ptr<Podglad> podglad = std::make_shared<Podglad>();
  QStringList zagrane;
};

}  // namespace

TEST_F(WydanieStolika, A4ListsTheLinesWithTheirComponentsAndTheTotalOnThePrinterThroughThePrintWindow) {
  Tstolik_wyd wyd;
  ASSERT_TRUE(wyd.drukuj(zadanie()));
  const auto wszystkie = zadania();
  ASSERT_EQ(wszystkie.size(), 1u);
  const auto& z = wszystkie.front();
  EXPECT_EQ(z.job.printer, "biuro");
  EXPECT_EQ(z.job.copies, 2);
  EXPECT_EQ(z.job.title, "DOKUMENT WYDANIA - Stolik 7 - p. Nowak");
  // A single entry shows there was exactly one submission, and that it happened while the print
  // window displayed its label.
  EXPECT_EQ(backend->okna, QStringList{"Tdrukowanie: Trwa drukowanie..."});
  ASSERT_EQ(z.document.pageCount(), 1);
  // Page size in units, checked against A4 (210 × 297 mm) with a tolerance of one unit.
  EXPECT_NEAR(z.document.pages[0].size.width(), mmToUnits(210), 1);
  EXPECT_NEAR(z.document.pages[0].size.height(), mmToUnits(297), 1);
  // Only table 7 is printed; the beer on table 8 is absent. The total is 13,00 + 7,00 + 30,00 + 1
  // 234,50 = 1 284,50 zł, and each line's components follow it with their quantity and unit.
  EXPECT_EQ(linie(z.document).join('\n').toStdString(),
            "DOKUMENT WYDANIA\n"
            "Stolik 7 - p. Nowak\n"
            "Lp. Nazwa Ilość Cena Wartość\n"
            "1. Coca-Cola 0,33 l 2 szt. 6,50 zł 13,00 zł\n"
            "2. Espresso 1 szt. 7,00 zł 7,00 zł\n"
            "3. Cappuccino 3 szt. 10,00 zł 30,00 zł\n"
            "- Kawa ziarnista (0,008 kg)\n"
            "- Mleko krowie (0,1 l)\n"
            "4. Zestaw obiadowy 1 kpl 1 234,50 zł 1 234,50 zł\n"
            "- Mleko krowie (0,25 l)\n"
            "Razem: 1 284,50 zł\n"
            "/ sporządził / / podpis /\n"
            "Ostrelia - restauracja Zdrojowa Strona 1");
  // A successful printout asks the operator nothing.
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(WydanieStolika, NarrowRollShowsTheValueTextsOnAn80mmPage) {
  Tstolik_wyd_posiflex wyd;
  ASSERT_TRUE(wyd.drukuj(zadanie()));
  const auto wszystkie = zadania();
  ASSERT_EQ(wszystkie.size(), 1u);
  const Document& d = wszystkie.front().document;
  ASSERT_EQ(d.pageCount(), 1);
  EXPECT_NEAR(d.pages[0].size.width(), mmToUnits(80), 1);
  EXPECT_EQ(linie(d).join('\n').toStdString(),
            "DOKUMENT WYDANIA\n"
            "Stolik 7 - p. Nowak\n"
            "Coca-Cola 0,33 l\n"
            "2 x6,50  13,00 zł\n"
            "Espresso\n"
            "1 x7,00  7,00 zł\n"
            "Cappuccino\n"
            "3 x10,00  30,00 zł\n"
            "- Kawa ziarnista (0,008 kg)\n"
            "- Mleko krowie (0,1 l)\n"
            "Zestaw obiadowy\n"
            "1 x1234,50  1 234,50 zł\n"
            "- Mleko krowie (0,25 l)\n"
            "Razem: 1 284,50 zł\n"
            "/ sporządził / / podpis /");
  // Everything within the 72 mm such rolls print when the queue does not say more.
  for (const TextRun& r : d.textRuns(0)) {
    // An 80 mm roll with a 72 mm printable area leaves 4 mm on each side. So every run must lie
    // between 4 and 76 mm, give or take one unit.
    EXPECT_GE(r.rect.left(), mmToUnits(4) - 1) << r.text.toStdString();
    EXPECT_LE(r.rect.right(), mmToUnits(76) + 1) << r.text.toStdString();
  }
}

// Each line is printed in whole grosze and the total adds what is printed; a long name on the
// roll wraps whole, its value below it, within the area the printer's queue reports.
TEST_F(WydanieStolika, TheTotalAddsThePrintedValuesAndALongNameWrapsWholeOnTheRoll) {
  const QString dluga = QStringLiteral("Polędwica wołowa z sosem z zielonego pieprzu, ziemniakami gratin i szparagami");
  // Three juice lines of 0,25 l at 4,99 zł. Each is worth 1,2475 zł and is printed as 1,25 zł.
  for (int i = 0; i < 3; ++i)
    testenv::executeCommitted(dm->IBBaza, QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, J_M, TYP, ID_MAG) "
                                                         "values (%1, 'B1', 9, 'Sok', 0.25, 4.99, 'l', 'M', 1)")
                                              .arg(1101 + i));
  // 12,5 × 1 234,56 = 15 432,00 zł. With the printed 3 × 1,25 = 3,75 the total is 15 435,75 zł;
  // adding the unrounded 3,7425 would give 15 435,74 instead.
  testenv::executeCommitted(dm->IBBaza, QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, J_M, TYP, ID_MAG) "
                                                       "values (1104, 'B1', 9, '%1', 12.5, 1234.56, 'kpl', 'M', 5)")
                                            .arg(dluga));
  // On the roll these margins leave the area from 3 to 80 − 6 = 74 mm, which is the second case's
  // bounds.
  backend->zapis.margins = QMarginsF(3, 0, 6, 0);
  TWydruk td = zadanie();
  td.kolory(1) = 9;
  td.kopi = 1;
  struct Przypadek {
    bool waska;
    const char* linia;  // the long line's value as printed
    double lewy, prawy;  // the printable area (mm)
  };
  // The A4 case allows the whole 210 mm page. The roll case checks both the value layout and the
  // narrower area.
  for (const Przypadek& p : {Przypadek{false, "12,5 kpl 1 234,56 zł 15 432,00 zł", 0, 210}, Przypadek{true, "12,5 x1234,56  15 432,00 zł", 3, 74}}) {
    SCOPED_TRACE(p.waska ? "80 mm" : "A4");
    const size_t przed = zadania().size();
    ASSERT_TRUE(p.waska ? Tstolik_wyd_posiflex().drukuj(td) : Tstolik_wyd().drukuj(td));
    const auto wszystkie = zadania();
    ASSERT_EQ(wszystkie.size(), przed + 1);
    const Document& d = wszystkie.back().document;
    const QString tekst = linie(d).join('\n');
    // One "1,25 zł" for each juice line's value.
    EXPECT_EQ(tekst.count(QStringLiteral("1,25 zł")), 3) << tekst.toStdString();
    EXPECT_TRUE(tekst.contains(QString::fromUtf8(p.linia))) << tekst.toStdString();
    EXPECT_TRUE(tekst.contains(QStringLiteral("Razem: 15 435,75 zł"))) << tekst.toStdString();
    // Every word of the name is printed, inside the printable area.
    QString nazwa;
    double dol_nazwy = 0, gora_wartosci = 0;
    // A run starting with "Polędwica" opens the name. Each following run that is part of the name
    // is appended until the text ends with "szparagami", and the bottom of the last fragment is
    // remembered.
    for (const TextRun& r : d.textRuns(0)) {
      EXPECT_GE(r.rect.left(), mmToUnits(p.lewy) - 1) << r.text.toStdString();
      EXPECT_LE(r.rect.right(), mmToUnits(p.prawy) + 1) << r.text.toStdString();
      if (r.text.startsWith(QStringLiteral("Polędwica")) || (!nazwa.isEmpty() && !nazwa.endsWith(QStringLiteral("szparagami")) && dluga.contains(r.text))) {
        nazwa += (nazwa.isEmpty() ? QString() : QStringLiteral(" ")) + r.text.trimmed();
        dol_nazwy = r.rect.bottom();
      }
      if (r.text.contains(QStringLiteral("15 432,00 zł"))) gora_wartosci = r.rect.top();
    }
    // On the roll the fragments must join back into the exact name, and the value's top must not
    // sit above the name's bottom, allowing one unit. On A4 only each word is checked, since the
    // runs may split differently.
    if (p.waska) {
      EXPECT_EQ(nazwa, dluga);
      EXPECT_GE(gora_wartosci, dol_nazwy - 1);
    } else {
      for (const QString& slowo : dluga.split(' ')) EXPECT_TRUE(tekst.contains(slowo)) << slowo.toStdString();
    }
  }
}

TEST_F(WydanieStolika, ChosenLinesLeftOutComponentsAndEmptySelectionsAsATable) {
  struct Przypadek {
    const char* nazwa;
    std::vector<int> linie;  // empty: the whole table
    bool pomijaj;
    int stolik;
    std::vector<std::string> sa, nie_ma;
    bool drukuje;
  };
  const Przypadek przypadki[] = {
      {"ticked lines only", {1001, 1003}, false, 7, {"Razem: 43,00 zł", "- Kawa ziarnista (0,008 kg)"}, {"Espresso", "Zestaw"}, true},
      {"components left out", {}, true, 7, {"Razem: 1 284,50 zł", "4. Zestaw obiadowy"}, {"- Kawa", "- Mleko"}, true},
      {"a selection of no line of the table", {1005}, false, 7, {}, {}, false},
      {"an empty table", {}, false, 9, {}, {}, false},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    const size_t przed = zadania().size();
    zagrane.clear();
    TWydruk td = zadanie();
    td.kolory(1) = p.stolik;
    td.exp = p.pomijaj;
    // The selection travels in tytul as a condition. The history check below shows the form it
    // takes: "(K.ID in (1001,1002))".
    if (!p.linie.empty()) td.tytul = lista_in_int(QStringLiteral("K.ID"), p.linie);
    EXPECT_TRUE(Tstolik_wyd().drukuj(td));
    ASSERT_EQ(zadania().size(), przed + (p.drukuje ? 1 : 0));
    // The sound plays once when a page is printed, and not at all when nothing is printed.
    EXPECT_EQ(zagrane, p.drukuje ? QStringList{"dd-wyd.wav"} : QStringList{});
    if (!p.drukuje) continue;
    const QString tekst = zadania().back().document.dump();
    for (const auto& s : p.sa) EXPECT_TRUE(tekst.contains(QString::fromStdString(s))) << s << "\n" << tekst.toStdString();
    for (const auto& s : p.nie_ma) EXPECT_FALSE(tekst.contains(QString::fromStdString(s))) << s << "\n" << tekst.toStdString();
  }
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(WydanieStolika, AConditionNotMadeOfLineIdsNeverReachesTheDatabase) {
  TWydruk td = zadanie();
  td.tytul = QStringLiteral("1=1) or (K.STOLIK > 0");
  // A condition outside the accepted form is refused before any query runs: false is returned,
  // nothing is submitted, and one message is shown.
  EXPECT_FALSE(Tstolik_wyd().drukuj(td));
  EXPECT_TRUE(zadania().empty());
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_TRUE(pytania.asked()[0].text.startsWith("Nie wydrukowano: dokument wydania.")) << pytania.asked()[0].text.toStdString();
  // Accepted: parenthesised K.ID or ID lists of integers, such lists joined by "or", "1=0", and
  // the empty string. Rejected: a trailing "or 1=1", a ';' separator, missing parentheses, and
  // quoted values.
  for (const char* dobry : {"(K.ID in (1,2,3))", "(ID in (5) or ID in (6))", "1=0", ""})
    EXPECT_TRUE(warunek_z_identyfikatorow(QString::fromLatin1(dobry))) << dobry;
  for (const char* zly : {"(K.ID in (1,2)) or 1=1", "(K.ID in (1;2))", "K.ID in (1)", "(K.ID in ('1'))"})
    EXPECT_FALSE(warunek_z_identyfikatorow(QString::fromLatin1(zly))) << zly;
}

TEST_F(WydanieStolika, AFailingPrinterIsReportedOnceAndAnswersFalse) {
  backend->zapis.failWith = QStringLiteral("Drukarka nie przyjęła zadania.");
  for (bool waska : {false, true}) {
    // Clears the questions already asked, so each layout's single message is counted on its own.
    pytania = {};
    const bool ok = waska ? Tstolik_wyd_posiflex().drukuj(zadanie()) : Tstolik_wyd().drukuj(zadanie());
    EXPECT_FALSE(ok);
    // A failed submission plays no sound.
    EXPECT_TRUE(zagrane.isEmpty());
    ASSERT_EQ(pytania.asked().size(), 1u);
    EXPECT_EQ(pytania.asked()[0].text.toStdString(),
              "Nie wydrukowano: dokument wydania na drukarce „biuro”.\nDrukarka nie przyjęła zadania.");
  }
  // No printer at all.
  backend->zapis.failWith.clear();
  // With no printers and none named, the printout still fails with exactly one message.
  backend->zapis.printerList.clear();
  pytania = {};
  TWydruk td = zadanie();
  td.drukarka.clear();
  EXPECT_FALSE(Tstolik_wyd().drukuj(td));
  EXPECT_EQ(pytania.asked().size(), 1u);
}

TEST_F(WydanieStolika, PreviewGoesToThePreviewWindowAndTheHistoryKeepsEachPrintout) {
  TWydruk td = zadanie();
  td.podglad = true;
  td.exp = true;
  td.tytul = lista_in_int(QStringLiteral("K.ID"), {1001, 1002});
  ASSERT_TRUE(Tstolik_wyd().drukuj(td));
  // A preview submits nothing to a printer, yet the job shown keeps the request's two copies.
  EXPECT_TRUE(zadania().empty());
  ASSERT_EQ(podglad->pokazane.size(), 1u);
  EXPECT_TRUE(podglad->pokazane[0].dump().contains("Razem: 20,00 zł"));
  EXPECT_EQ(podglad->zlecenia[0].copies, 2);
  // A second printout, this time on the roll, so the history gains a second row.
  ASSERT_TRUE(Tstolik_wyd_posiflex().drukuj(zadanie()));

  // Each printout gets the next number and the workstation it ran on. The preview's row has kind
  // P, no printer and 0 copies; the roll printout's row has kind W, "biuro" and 2 copies.
  EXPECT_EQ(wiersze("select NR_WYD, KOMPUTER from WYD_HIS order by ID"), "30001;BAR-01|30002;BAR-01");
  EXPECT_EQ(wiersze("select H.NR_WYD, D.RODZAJ, D.DRUKARKA, D.KOPII from WYD_HIS_DRUKARKA D "
                    "join WYD_HIS H on H.ID = D.ID_NAG order by D.ID"),
            "30001;P;null;0|30002;W;biuro;2");
  platform::db::Transaction tr(dm->IBBaza);
  platform::db::Statement s(tr);
  s.setSql(QStringLiteral("select P.PARAMETRY from WYD_HIS_PARAM P join WYD_HIS H on H.ID = P.ID_WYD_HIS order by H.ID"));
  s.execute();
  ASSERT_FALSE(s.eof());
  // The stored parameters are read as bytes and searched as XML. They hold the table, sale point,
  // heading, condition, the exp flag and the preview flag.
  const std::string xml = s.field(0).toBytes().toStdString();
  for (const char* el : {"<K1>7</K1>", "<L>B1</L>", "<W>Stolik 7 - p. Nowak</W>", "<T>(K.ID in (1001,1002))</T>", "<E>T</E>", "<P>T</P>"})
    EXPECT_NE(xml.find(el), std::string::npos) << el << " in " << xml;
}

// A preview of a selection that holds no line of the table is not a silent nothing: the
// operator reads that there is nothing to print, once, and no empty window shows.
TEST_F(WydanieStolika, APreviewWithoutPagesSaysThereIsNothingToPrint) {
  for (bool waska : {false, true}) {
    SCOPED_TRACE(waska ? "roll" : "A4");
    pytania = {};
    TWydruk td = zadanie();
    td.podglad = true;
    td.tytul = lista_in_int(QStringLiteral("K.ID"), {1005});
    // A preview of a selection with no line of table 7 still returns true, but shows no window and
    // sends nothing.
    EXPECT_TRUE(waska ? Tstolik_wyd_posiflex().drukuj(td) : Tstolik_wyd().drukuj(td));
    EXPECT_TRUE(podglad->pokazane.empty());
    EXPECT_TRUE(zadania().empty());
    EXPECT_EQ(pytania.texts(), QStringList{"Nie ma czego drukować: dokument wydania nie ma żadnej strony."});
  }
  Document pusty;
  // An empty document fails in previewDocument itself, with its own message, before any presenter
  // is reached.
  const Outcome r = previewDocument(pusty, PrintJob{});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "Raport nie ma żadnej strony - nie ma czego drukować.");
  EXPECT_TRUE(podglad->pokazane.empty());
}

TEST_F(WydanieStolika, ThePrintWindowPrintsWhileShownAndTellsTheOutcome) {
  auto raport = std::make_shared<Report>();
  raport->title = QStringLiteral("Raport sprzedaży");
  raport->addBand(BandKind::Title, 10).elements.push_back(Element::label({0, 0, 80, 6}, QStringLiteral("Sprzedaż operatora")));
  PrintJob job;
  job.printer = QStringLiteral("kuchnia");
  const Outcome dobrze = drukuj_w_oknie(raport, job);
  EXPECT_TRUE(dobrze.ok);
  ASSERT_EQ(zadania().size(), 1u);
  EXPECT_EQ(zadania()[0].job.title, "Raport sprzedaży");
  EXPECT_TRUE(zadania()[0].document.dump().contains("Sprzedaż operatora"));
  // The print window was up during submission and has closed again by the time the call returns.
  EXPECT_EQ(backend->okna, QStringList{"Tdrukowanie: Trwa drukowanie..."});
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  backend->zapis.failWith = QStringLiteral("Brak papieru.");
  const Outcome zle = drukuj_w_oknie(raport, job);
  EXPECT_FALSE(zle.ok);
  EXPECT_EQ(zle.error, "Brak papieru.");
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_TRUE(pytania.asked().empty());  // the caller tells the operator
}

namespace {

QString narzedzie(const QString& program, const QStringList& argumenty) {
  // Runs the tool, waits up to 30 s and returns its standard output only.
  QProcess p;
  p.start(program, argumenty);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

bool czekaj_na_plik(const QString& sciezka) {
  // The server writes the file some time after submission, so this polls up to 600 × 50 ms = 30 s.
  // It stops once the file is non-empty and pdfinfo can read its page count.
  for (int i = 0; i < 600; ++i) {
    if (QFileInfo(sciezka).size() > 0 && narzedzie("pdfinfo", {sciezka}).contains("Pages:")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

TEST_F(WydanieStolika, BothLayoutsPrintToACupsFileQueue) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  ASSERT_EQ(cups.addFileQueue("a4", "Biuro A4", testenv::fixture("cups/test-pdf.ppd")).toStdString(), "");
  ASSERT_EQ(cups.addFileQueue("rolka", "PosiFlex", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
  // From here the jobs are no longer caught by the recording backend and go to the private
  // server's file queues.
  setPrintBackend(nullptr);
  struct Przypadek {
    const char* kolejka;
    bool waska;
    const char* linia;
    const char* strona;  // width in points
  };
  // The page widths are in points: 595 pt is A4's 210 mm, and 227 pt is about 80 mm (80 / 25.4 ×
  // 72 ≈ 226.8).
  for (const Przypadek& p : {Przypadek{"a4", false, "Zestaw obiadowy", "595"}, Przypadek{"rolka", true, "1 x1234,50", "227"}}) {
    SCOPED_TRACE(p.kolejka);
    TWydruk td = zadanie();
    td.drukarka = QString::fromLatin1(p.kolejka);
    td.kopi = 1;
    EXPECT_TRUE(p.waska ? Tstolik_wyd_posiflex().drukuj(td) : Tstolik_wyd().drukuj(td));
    const QString plik = cups.outputFile(p.kolejka);
    ASSERT_TRUE(czekaj_na_plik(plik)) << qPrintable(cups.log());
    const QString tekst = narzedzie("pdftotext", {"-layout", plik, "-"});
    EXPECT_TRUE(tekst.contains("DOKUMENT WYDANIA")) << qPrintable(tekst);
    EXPECT_TRUE(tekst.contains(QString::fromLatin1(p.linia))) << qPrintable(tekst);
    // The pattern allows any run of whitespace, because pdftotext's layout mode may widen the gap
    // after "Razem:".
    EXPECT_TRUE(tekst.contains(QRegularExpression("Razem:\\s+1 284,50 zł"))) << qPrintable(tekst);
    const QString info = narzedzie("pdfinfo", {plik});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+%1").arg(QString::fromLatin1(p.strona))))) << qPrintable(info);
  }
  EXPECT_TRUE(pytania.asked().empty());
}
