/*
 * Tests the print preview window, TQRStandardPreview, with gtest and Qt. Drukarki is a fake print
 * backend that keeps each accepted job or fails with a set message, Haki counts prints and
 * previews, and the helpers build numbered-row reports, their documents and the day's sales
 * composite. The fixture installs a fresh backend and fresh hooks before each test and removes
 * them, with any preview presenter, afterwards, while ScriptedQuestions collects every message the
 * window shows. A test hands the window either a finished document or a generator whose pages are
 * laid out while it shows, waits until it is whole, then drives toolbar widgets and modal dialogs
 * and checks the PrintJob, the documents sent, the hooks and the messages.
 */
#include "reports/podglad_wydruku.h"
#include "reports/podglad_wydruku_okna.h"
#include "reports/sprzedaz_dzienna.h"

#include "common/dialogs/TimeOut.h"
#include "common/helpers/funkcje.h"
#include "platform/core/Clock.h"
#include "platform/report/PageFile.h"
#include "platform/ui/CallOffScreen.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "tests/support/HostilePrintServer.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <map>

using namespace platform::report;
using platform::ui::ModalDriver;
using platform::ui::ScriptedQuestions;

namespace {

// Two printers with trays of their own; jobs are kept.
class Drukarki final : public PrintBackend {
 public:
  // "manual" is in both lists, "tray-2" only in Biuro and "tray-5" only in Magazyn, so a printer
  // change keeps or drops the tray. The tray box starts with an empty entry, so for Biuro index 2
  // is "tray-2" (empty, auto, tray-2), and for Magazyn index 2 is "tray-5" (empty, manual,
  // tray-5).
  std::map<QString, std::vector<Tray>> podajniki{
      {"Biuro", {{"auto", "Automatycznie"}, {"tray-2", "Podajnik 2"}, {"manual", "Ręczny"}}},
      {"Magazyn", {{"manual", "Ręczny"}, {"tray-5", "Podajnik 5"}}}};
  // When not empty, submit fails with this text and records nothing.
  QString blad;
  // Accepted jobs in order, each with the document sent; the list's size after the push is
  // returned as the job number, so the first job gets 1.
  std::vector<std::pair<PrintJob, Document>> zadania;

  // Magazyn carries a description, so a saved printer can be matched by that text as well as by
  // name.
  std::vector<PrinterInfo> printers() override { return {{"Biuro", {}, true}, {"Magazyn", "Laser w magazynie", false}}; }
  QString defaultPrinter() override { return "Biuro"; }
  // count() is checked first because operator[] on a missing key would add an empty entry to the
  // map.
  std::vector<Tray> trays(const QString& p) override { return podajniki.count(p) ? podajniki[p] : std::vector<Tray>{}; }
  // Only Biuro has a default tray; a window opened without a tray picks "tray-2" from it.
  QString defaultTray(const QString& p) override { return p == "Biuro" ? "tray-2" : QString(); }
  // A failure returns job number 0 and the message; a success records the job and its document
  // before answering.
  JobResult submit(const Document& d, const PrintJob& j) override {
    if (!blad.isEmpty()) return {false, 0, blad};
    zadania.emplace_back(j, d);
    return {true, static_cast<int>(zadania.size()), {}};
  }
  // Raw sending always fails; these tests print documents only.
  JobResult sendRaw(const QString&, const QByteArray&, const QString&) override { return {false, 0, "raw"}; }
};

// Records each print as (printer index, copies) and counts previews; export and CSV hooks are
// accepted and ignored.
class Haki final : public ReportHooks {
 public:
  std::vector<std::pair<int, int>> wydruki;
  int podglady = 0;
  void printed(int printerIndex, int copies) override { wydruki.emplace_back(printerIndex, copies); }
  void previewed() override { ++podglady; }
  void exported(const ExportFilter&, const QString&) override {}
  void csvSaved(const QString&) override {}
};

// One numbered line per row, about 26 to a page; row `szukany` says "szukany tekst".
std::shared_ptr<Report> raport(int wiersze, int szukany = -1,
                               QPageLayout::Orientation orientacja = QPageLayout::Portrait) {
  // Each call makes a new report, so a test can change its bands without touching other reports.
  auto r = std::make_shared<Report>();
  r->title = "Raport dzienny";
  r->orientation = orientacja;
  r->rows.columns = {"T"};
  for (int i = 1; i <= wiersze; ++i)
    r->rows.rows.push_back({i == szukany ? QString("szukany tekst") : QString("Wiersz %1").arg(i)});
  // One detail band, 10 units tall, with one data element bound to column T: every row prints one
  // line, which sets the rows-per-page count the tests rely on.
  r->addBand(BandKind::Detail, 10).elements.push_back(Element::data({0, 0, 100, 8}, "T"));
  return r;
}

// Lays the whole report out at once, with no window involved.
Document strony(int wiersze, int szukany = -1) { return generate(raport(wiersze, szukany)); }

// Only the finished document is set; no generator and no settings pointers, so the window opens on
// complete pages.
TZrodloPodgladu gotowy(int wiersze = 60, int szukany = -1) {
  TZrodloPodgladu z;
  z.dokument = strony(wiersze, szukany);
  return z;
}

// The day's report of a few sales: landscape tables, then the portrait sign-off page.
CompositeReport raportDnia() {
  using platform::db::Variant;
  // Currency::fromRaw takes ten-thousandths, so zl(120) becomes raw 1200000, shown on the page as
  // "120,00 zł".
  const auto zl = [](int z) { return Variant(platform::Currency::fromRaw(z * 10000LL)); };
  TDaneSprzedazyDziennej d;
  d.sprzedaz.columns = {"NAZWA", "GOTOWKA", "KARTA", "PRZELEW", "KARNET", "INNE"};
  // Two sales rows across the payment columns: 120 cash and 50 card for receipts, 30 cash and 25
  // transfer for invoices.
  d.sprzedaz.rows = {{Variant(QString("PARAGONY (wszystkie)")), zl(120), zl(50), zl(0), zl(0), zl(0)},
                     {Variant(QString("FAKTURY")), zl(30), zl(0), zl(25), zl(0), zl(0)}};
  d.fiskalne.columns = {"NAZWA", "KWOTA"};
  d.fiskalne.rows = {{Variant(QString("PARAGONY")), zl(170)}};
  TWydruk td;
  td.tytul = "Rejestr: PA. Z dnia 15 marca 2026.";
  td.tlo = "Kowalska";
  td.podpis_wydruku = "Ostrelia PXD - wydruk kontrolny";
  // The builder returns a composite whose last part is portrait; the readability test asserts
  // that.
  return zbuduj_sprzedaz_dzienna(d, td);
}

// Whether the shown page's text (its first occurrence) stands whole in the page view's visible part.
bool widoczny(TQRStandardPreview& w, const QString& tekst) {
  // biezacaStrona() counts from 1, while pages is indexed from 0.
  const Page& strona = w.dokument().pages[size_t(w.biezacaStrona() - 1)];
  // Page units become screen pixels at 96 dpi scaled by the zoom percent; at zoom 100 one inch of
  // page units is 96 pixels, at 200 it is 192.
  const double skala = 96.0 / kUnitsPerInch * w.zoom() / 100.0;
  for (const PageOp& op : strona.ops) {
    if (op.kind != PageOp::Kind::Text || op.text != tekst) continue;
    // The 8-pixel offset is where this helper assumes the page is drawn inside the scrolled
    // widget.
    const QRect naStronie(QPoint(8 + int(op.rect.left() * skala), 8 + int(op.rect.top() * skala)),
                          QSize(int(op.rect.width() * skala), int(op.rect.height() * skala)));
    // Mapping into viewport coordinates takes the scroll position into account, so a scrolled-away
    // line falls outside the viewport's rect.
    const QRect wWidoku(w.QRPreview->widget()->mapTo(w.QRPreview->viewport(), naStronie.topLeft()), naStronie.size());
    // Only the first matching line is judged; a later copy of the same text is never looked at.
    return w.QRPreview->viewport()->rect().contains(wWidoku);
  }
  return false;
}

// Polls the condition while serving events in 20 ms slices, and gives up after 10 s with false, so
// a wait that never ends fails an assertion instead of hanging.
bool czekaj(const std::function<bool()>& warunek) {
  QElapsedTimer t;
  t.start();
  while (!warunek()) {
    if (t.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class Podglad : public ::testing::Test {
 protected:
  // Each test gets its own backend and hooks, because the fixture members are made new for each
  // test.
  void SetUp() override {
    setPrintBackend(drukarki);
    installReportHooks(haki);
  }
  // All three global seams are cleared so the next test does not reach objects that belonged to
  // this fixture.
  void TearDown() override {
    setPrintBackend(nullptr);
    installReportHooks(nullptr);
    installPreviewPresenter(nullptr);
  }
  // The extra processEvents after the window is whole lets updates queued at completion, such as
  // status text and enabled states, land before the checks.
  void pokaz(TQRStandardPreview& w) {
    w.show();
    ASSERT_TRUE(czekaj([&] { return w.kompletny(); }));
    QCoreApplication::processEvents();
  }

  std::shared_ptr<Drukarki> drukarki = std::make_shared<Drukarki>();
  std::shared_ptr<Haki> haki = std::make_shared<Haki>();
  // Questions go to this script instead of dialogs, and their texts are kept in order; the seam
  // installs it for the fixture's lifetime.
  ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

}  // namespace

// Mode 1 whenever duplex is off; when it is on, portrait gives 2, and landscape gives 3 with the
// setting at 0 but 2 with it at 1.
TEST(ApplyDuplex, ModeFollowsOrientationAndTheLandscapeSetting) {
  struct Przypadek {
    bool pionowo;
    int poziomy180;
    bool wlaczony;
    int tryb;
  };
  const Przypadek przypadki[] = {
      {true, 0, true, 2},  {true, 1, true, 2},  {false, 0, true, 3}, {false, 1, true, 2},
      {true, 0, false, 1}, {true, 1, false, 1}, {false, 0, false, 1}, {false, 1, false, 1},
  };
  // The setting is read first so it can be put back after the cases.
  const int bylo = odczytaj_rej_integer("Software\\BRIMAL\\", "Ustawienia", "DuplexPoziomy180", 0);
  for (const Przypadek& p : przypadki) {
    // Written before each ApplyDuplex call, which reads it.
    zapisz_rej_integer("Software\\BRIMAL\\", "Ustawienia", "DuplexPoziomy180", p.poziomy180);
    PrintJob j;
    // Starting from LongEdge shows that the off cases overwrite it with one-sided printing.
    j.duplex = Duplex::LongEdge;
    ApplyDuplex(j, p.wlaczony, p.pionowo);
    // The streamed fields name the failing case.
    EXPECT_EQ(tryb_dupleksu(j), p.tryb) << p.pionowo << " " << p.poziomy180 << " " << p.wlaczony;
  }
  // The previews of the next tests turn landscape pages as the site does.
  zapisz_rej_integer("Software\\BRIMAL\\", "Ustawienia", "DuplexPoziomy180", bylo);
}

// Each case starts from Biuro, tray "manual", 4 copies, one-sided, on a landscape document,
// and its report belongs to a composite: the printout and both settings must agree.
TEST_F(Podglad, ToolbarChoicesReachThePrintoutAndBothSettings) {
  // The expected printer, tray, copies and duplex mode, which the window's job and both settings
  // objects must all hold.
  struct Przypadek {
    const char* nazwa;
    std::function<void(TQRStandardPreview&)> zmiana;
    QString drukarka;
    QString podajnik;
    int kopii;
    int dupleks;
  };
  const Przypadek przypadki[] = {
      {"empty tray entry leaves the tray to the printer", [](auto& w) { w.podajnik->setCurrentIndex(0); }, "Biuro", "", 4, 1},
      {"a tray by its entry", [](auto& w) { w.podajnik->setCurrentIndex(2); }, "Biuro", "tray-2", 4, 1},
      {"copies", [](auto& w) { w.kopii->setValue(7); }, "Biuro", "manual", 7, 1},
      {"two-sided on a landscape page binds at the short edge", [](auto& w) { w.dupleks->click(); }, "Biuro", "manual", 4, 3},
      {"another printer keeps copies and a tray it also has",
       [](auto& w) { w.drukarka->setCurrentIndex(1); }, "Magazyn", "manual", 4, 1},
      {"a tray the new printer lacks goes back to the printer's choice",
       [](auto& w) {
         w.podajnik->setCurrentIndex(2);
         w.drukarka->setCurrentIndex(1);
       },
       "Magazyn", "", 4, 1},
      {"two-sided carries over to the new printer",
       [](auto& w) {
         w.dupleks->click();
         w.drukarka->setCurrentIndex(1);
       },
       "Magazyn", "manual", 4, 3},
  };
  // Each case builds a fresh window and fresh settings, so one change never carries into the next
  // case.
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    // raportu starts at defaults; the check at opening shows the window copied the composite's 4
    // copies into it.
    PrintJob raportu, kompozytu;
    kompozytu.printer = "Biuro";
    kompozytu.tray = "manual";
    kompozytu.copies = 4;
    TZrodloPodgladu z;
    // A landscape document and orientation make two-sided printing bind at the short edge, mode 3.
    z.dokument = generate(raport(30, -1, QPageLayout::Landscape));
    z.orientacja = QPageLayout::Landscape;
    z.ustawienia_raportu = &raportu;
    z.ustawienia_kompozytu = &kompozytu;
    TQRStandardPreview w(std::move(z));
    pokaz(w);
    // The preview starts from the composite's settings.
    EXPECT_EQ(w.kopii->value(), 4);
    EXPECT_EQ(w.podajnik->currentData().toString(), "manual");
    EXPECT_EQ(raportu.copies, 4);

    p.zmiana(w);
    // The window's own job and both settings objects are checked with the same expectations.
    for (const PrintJob* j : std::initializer_list<const PrintJob*>{&w.wydruk(), &raportu, &kompozytu}) {
      EXPECT_EQ(j->printer, p.drukarka);
      EXPECT_EQ(j->tray, p.podajnik);
      EXPECT_EQ(j->copies, p.kopii);
      EXPECT_EQ(tryb_dupleksu(*j), p.dupleks);
    }
    EXPECT_EQ(w.kopii->value(), p.kopii);
    EXPECT_EQ(w.podajnik->currentData().toString(), p.podajnik);
  }
}

TEST_F(Podglad, WithoutATrayThePrintersDefaultTrayIsChosenAtOpening) {
  // Without a tray in the source, the default printer Biuro supplies its default tray, "tray-2".
  TQRStandardPreview w(gotowy());
  pokaz(w);
  EXPECT_EQ(w.podajnik->currentData().toString(), "tray-2");
  EXPECT_EQ(w.wydruk().tray, "tray-2");
}

// While pages are made, the report's own hook plays the operator: every toolbar change
// snaps back, actions do nothing, and cancel stops the generation.
TEST_F(Podglad, GenerationShowsProgressRefusesChangesAndActionsAndStopsOnCancel) {
  auto r = raport(1000);  // under 3 % a page, so the panel's 5-point rule shows
  TQRStandardPreview* okno = nullptr;
  QStringList postep;
  bool sprawdzone = false;
  int przerwano_przy = 0;
  // beforePrint runs for each detail row while the window lays out pages, so it sees the window
  // mid-generation; returning true lets each row print.
  r->bands.front().beforePrint = [&](const BandContext& c) {
    // Calls before the window pointer is set are ignored.
    if (!okno) return true;
    // Only changed progress texts are kept, in order, for the step check after generation.
    if (postep.isEmpty() || postep.last() != okno->StatusProgress->text()) postep << okno->StatusProgress->text();
    // Row 60 falls on page 3 at about 26 rows a page, so some pages exist while generation still
    // runs; sprawdzone makes this run once.
    if (c.row == 60 && !sprawdzone) {
      sprawdzone = true;
      EXPECT_TRUE(okno->CancelButton->isEnabled());
      EXPECT_FALSE(okno->Print->isEnabled());
      EXPECT_FALSE(okno->FindButton->isEnabled());
      EXPECT_TRUE(okno->nextPage->isEnabled());
      EXPECT_TRUE(okno->GotoPageButton->isEnabled());
      okno->kopii->setValue(9);
      okno->podajnik->setCurrentIndex(0);
      okno->drukarka->setCurrentIndex(1);
      okno->dupleks->click();
      // Every change snapped back to the starting values: 1 copy, Biuro, "tray-2", one-sided.
      EXPECT_EQ(okno->kopii->value(), 1);
      EXPECT_EQ(okno->drukarka->currentText(), "Biuro");
      EXPECT_EQ(okno->podajnik->currentData().toString(), "tray-2");
      EXPECT_FALSE(okno->dupleks->isChecked());
      EXPECT_EQ(okno->wydruk().copies, 1);
      EXPECT_EQ(okno->wydruk().duplex, Duplex::OneSided);
      // Clicked through the event loop, a disabled button does nothing; called directly, the rule holds.
      okno->PrintClick();
      okno->GotoPageButtonClick();
      EXPECT_FALSE(okno->close());
      EXPECT_TRUE(okno->isVisible());
    }
    // At row 150 the current page count is noted and cancel is pressed; przerwano_przy being set
    // stops this from running again.
    if (c.row == 150 && !przerwano_przy) {
      przerwano_przy = okno->dokument().pageCount();
      okno->CancelButton->click();
    }
    return true;
  };
  TZrodloPodgladu z;
  // With a generator the window lays the pages out itself while it shows.
  z.generator = std::make_shared<Generator>(r);
  TQRStandardPreview w(std::move(z));
  // Set before showing, because generation starts once the window shows and the hook needs the
  // pointer.
  okno = &w;
  pokaz(w);

  EXPECT_TRUE(sprawdzone);
  EXPECT_TRUE(drukarki->zadania.empty());
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join("|").toStdString();
  // Stopped on the page being made when cancel was pressed.
  EXPECT_EQ(w.dokument().pageCount(), przerwano_przy);
  // A full layout of the same report has more pages than were made before cancel.
  EXPECT_LT(w.dokument().pageCount(), generate(raport(1000)).pageCount());
  // The progress panel moved in steps of at least five.
  ASSERT_GE(postep.size(), 3);
  for (int i = 1; i < postep.size(); ++i) {
    // chopped(1) drops the trailing "%" before toInt, so "10%" gives 10.
    const int przed = postep[i - 1].chopped(1).toInt(), po = postep[i].chopped(1).toInt();
    EXPECT_GE(po - przed, 5) << postep.join(" ").toStdString();
  }
  // Whole now: the actions are back, cancel is not.
  EXPECT_TRUE(w.Print->isEnabled());
  EXPECT_TRUE(w.FindButton->isEnabled());
  EXPECT_FALSE(w.CancelButton->isEnabled());
  // The status counts only the pages made before cancel.
  EXPECT_EQ(w.StatusPage->text(), QString("Strona 1 z %1").arg(przerwano_przy));
  w.kopii->setValue(3);
  EXPECT_EQ(w.wydruk().copies, 3);
}

TEST_F(Podglad, APageLimitStopsThePreviewButTheWholeReportPrints) {
  // podglad_raportu builds the source from the report; strony_w_podgladzie caps the pages laid out
  // for the screen.
  TZrodloPodgladu z = podglad_raportu(raport(400));
  z.strony_w_podgladzie = 2;
  TQRStandardPreview w(std::move(z));
  pokaz(w);
  EXPECT_EQ(w.dokument().pageCount(), 2);
  EXPECT_EQ(w.ThumbGrid->count(), 2);
  ASSERT_TRUE(w.Print->isEnabled());
  w.Print->click();
  ASSERT_EQ(drukarki->zadania.size(), 1u);
  // The printed document has every page of the report, not the two the preview stopped at.
  EXPECT_EQ(drukarki->zadania[0].second.pageCount(), generate(raport(400)).pageCount());
}

TEST_F(Podglad, TheCsvButtonFollowsTheRowsOfTheReportOrOfAnyPartOfItsComposite) {
  // With zero rows this report has no data for CSV.
  auto pusty = raport(0);
  CompositeReport k;
  k.parts = {pusty, raport(3)};
  CompositeReport bez;
  bez.parts = {pusty};
  EXPECT_FALSE(podglad_raportu(pusty).ma_dane);
  EXPECT_TRUE(podglad_raportu(raport(3)).ma_dane);
  // A composite has data when any part has rows, even if another part is empty.
  EXPECT_TRUE(podglad_kompozytu(k).ma_dane);
  EXPECT_FALSE(podglad_kompozytu(bez).ma_dane);
}

TEST_F(Podglad, PrintSendsTheChosenPrinterTrayCopiesAndDuplexAndIsRecorded) {
  // 60 rows make about three pages.
  TQRStandardPreview w(gotowy(60));
  pokaz(w);
  // Magazyn is at index 1, tray index 2 is then "tray-5", and the duplex click on a portrait
  // document gives LongEdge.
  w.drukarka->setCurrentIndex(1);
  w.podajnik->setCurrentIndex(2);
  w.kopii->setValue(2);
  w.dupleks->click();
  w.Print->click();

  ASSERT_EQ(drukarki->zadania.size(), 1u);
  const PrintJob& j = drukarki->zadania[0].first;
  EXPECT_EQ(j.printer, "Magazyn");
  EXPECT_EQ(j.tray, "tray-5");
  EXPECT_EQ(j.copies, 2);
  EXPECT_EQ(j.duplex, Duplex::LongEdge);
  EXPECT_EQ(j.title, "Raport dzienny");
  // The whole shown document is sent, not only the current page.
  EXPECT_EQ(drukarki->zadania[0].second.pageCount(), w.dokument().pageCount());
  // Every print from the preview is in the history, composite or not.
  ASSERT_EQ(haki->wydruki.size(), 1u);
  // Magazyn is printer index 1 in the backend's list, and 2 copies were chosen.
  EXPECT_EQ(haki->wydruki[0], std::make_pair(1, 2));
  EXPECT_TRUE(w.Print->isEnabled());
}

TEST_F(Podglad, AFailedPrintIsToldOnceAndTheWindowStaysUsable) {
  // Every submit now fails; the window shows a general error line, "\r\n", then the backend's
  // text.
  drukarki->blad = "Drukarka jest wyłączona.";
  TQRStandardPreview w(gotowy());
  pokaz(w);
  w.Print->click();
  EXPECT_EQ(pytania.texts(), QStringList{"Wystąpił nieoczekiwany błąd\r\nDrukarka jest wyłączona."});
  EXPECT_TRUE(w.Print->isEnabled());
  EXPECT_TRUE(w.LoadReport->isEnabled());
}

// The print server keeps the report's printout waiting: the wait window shows meanwhile, the
// screen is served, and the wait ends at its deadline with the plain message (no printer to
// choose instead: none is missing).
TEST_F(Podglad, APrintThePrintServerNeverAnswersShowsTheWaitWindowAndEndsWithItsMessage) {
  // Records each text the wait window is asked to show and whether it is still shown.
  struct OknoCzekania : platform::ui::ServerWaitWindow {
    void show(const QString& tekst) override {
      pokazane << tekst;
      widoczne = true;
    }
    void hide() override { widoczne = false; }
    QStringList pokazane;
    bool widoczne = false;
  } okno;
  platform::ui::ScopedSeam<platform::ui::ServerWaitWindow> seam_okna{okno};
  TQRStandardPreview w(gotowy());
  pokaz(w);
  // A scale of 0.2 shortens the print server's waits; it is put back right after the click so
  // later tests run at normal time.
  platform::clock::setTimeScale(0.2);  // a call to the print server ends within 2 s
  // A print server that accepts the job but never answers.
  testenv::HostilePrintServer serwer(testenv::HostilePrintServer::Mode::Never);
  // Without the fake backend the print is not caught by Drukarki.
  setPrintBackend(nullptr);
  // Watches screen updates during the print; a longest gap under 300 ms means the event loop kept
  // running while the print waited.
  testenv::ScreenWatch ekran;
  QElapsedTimer trwalo;
  trwalo.start();
  w.Print->click();
  const qint64 ms = trwalo.elapsed();
  platform::clock::setTimeScale(1.0);
  EXPECT_LT(ms, 5000);
  EXPECT_LT(ekran.longestGapMs(), 300);
  EXPECT_EQ(pytania.texts(), QStringList{silentPrintServerMessage()});
  // The wait window appeared exactly once and is hidden again at the end.
  ASSERT_EQ(okno.pokazane.size(), 1);
  EXPECT_TRUE(okno.pokazane[0].contains(QStringLiteral("serwera wydruków")));
  EXPECT_FALSE(okno.widoczne);
  EXPECT_TRUE(w.Print->isEnabled());
}

TEST_F(Podglad, PrinterSetupChoicesGoToThePrintoutAndTheControls) {
  PrintJob raportu;
  TZrodloPodgladu z = gotowy(60);
  z.ustawienia_raportu = &raportu;
  TQRStandardPreview w(std::move(z));
  pokaz(w);
  ModalDriver d;
  // ModalDriver scripts the dialog by object name; it is set up before the click because the modal
  // dialog blocks until closed.
  d.expect("TUstawieniaDrukarki").run([](QWidget* o) {
     auto* u = static_cast<TUstawieniaDrukarki*>(o);
     u->drukarka->setCurrentIndex(1);
     u->podajnik->setCurrentIndex(2);
     u->kopii->setValue(5);
     // Dupleks index 2 becomes ShortEdge in the job, while the window's checkbox can only show
     // duplex as on.
     u->dupleks->setCurrentIndex(2);
     // The starting page goes only to the job's firstPage; the toolbar has no control for it.
     u->od_strony->setValue(2);
   }).click("ok");
  w.PrintSetup->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(w.drukarka->currentData().toString(), "Magazyn");
  EXPECT_EQ(w.podajnik->currentData().toString(), "tray-5");
  EXPECT_EQ(w.kopii->value(), 5);
  EXPECT_TRUE(w.dupleks->isChecked());
  EXPECT_EQ(raportu.printer, "Magazyn");
  EXPECT_EQ(raportu.duplex, Duplex::ShortEdge);
  EXPECT_EQ(raportu.firstPage, 2);
  EXPECT_TRUE(w.PrintSetup->isEnabled());
}

TEST_F(Podglad, SearchFindsTextOnALaterPageAndShowsIt) {
  // 90 rows with the text in row 70: at about 26 rows a page, it lands on page 3 of 4.
  TQRStandardPreview w(gotowy(90, 70));
  pokaz(w);
  ModalDriver d;
  // The uppercase query still finds the lowercase text.
  d.expect("TSzukajTekstu").type("tekst", "SZUKANY").click("ok");
  w.FindButton->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(w.SearchResultBox->count(), 1);
  EXPECT_EQ(w.SearchResultBox->item(0)->text(), "Strona 3");
  // The window switched to the results tab.
  EXPECT_EQ(w.Tabs->currentIndex(), 1);
  // Emitting itemClicked stands for a click on the result, which turns to its page.
  emit w.SearchResultBox->itemClicked(w.SearchResultBox->item(0));
  EXPECT_EQ(w.biezacaStrona(), 3);
  EXPECT_EQ(w.StatusPage->text(), "Strona 3 z 4");

  // With true as the second argument the same uppercase query finds nothing, and the list shows a
  // single disabled entry.
  w.Szukaj("SZUKANY", true);
  ASSERT_EQ(w.SearchResultBox->count(), 1);
  EXPECT_EQ(w.SearchResultBox->item(0)->text(), "Brak pasującego tekstu");
  EXPECT_FALSE(w.SearchResultBox->isEnabled());
}

TEST_F(Podglad, GoToPageTakesOnlyAPageNumber) {
  // Out of range, non-numeric and empty input fall back to page 1; surrounding spaces are trimmed,
  // so " 4 " gives 4.
  const std::pair<const char*, int> przypadki[] = {{"0", 1}, {"999", 1}, {"abc", 1}, {"", 1}, {"3", 3}, {" 4 ", 4}};
  for (const auto& [tekst, strona] : przypadki) EXPECT_EQ(TQRStandardPreview::stronaZTekstu(tekst, 4), strona) << tekst;

  TQRStandardPreview w(gotowy(90));
  pokaz(w);
  ModalDriver d;
  // The three steps run in order on the same dialog: check the title, type the page, accept.
  d.expect("WybierzStrone")
      .run([](QWidget* o) { EXPECT_EQ(o->windowTitle(), "Wybierz stronę od 1 do 4"); })
      .run([](QWidget* o) { static_cast<QInputDialog*>(o)->setTextValue("3"); })
      .run([](QWidget* o) { static_cast<QInputDialog*>(o)->accept(); });
  w.GotoPageButton->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(w.biezacaStrona(), 3);
}

TEST_F(Podglad, LoadingRefusesACorruptOrMissingFileAndShowsAGoodOne) {
  const QString katalog = testenv::makeFolder("strony");
  const QString zepsuty = katalog + "/zepsuty.QRP";
  QByteArray bajty = encodePages(strony(60));
  // Cutting the encoded pages in half makes the file undecodable.
  bajty.truncate(bajty.size() / 2);
  {
    QFile f(zepsuty);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bajty);
  }
  const QString dobry = katalog + "/dobry.QRP";
  ASSERT_TRUE(savePageFile(strony(90, 70), dobry));

  // The window starts with 2 pages, which must still be shown after both failed loads.
  TQRStandardPreview w(gotowy(30));
  pokaz(w);
  // Returns a script for the file dialog that checks its title, types the path into its file name
  // field and accepts it.
  const auto wybierz = [](const QString& plik) {
    return [plik](QWidget* o) {
      auto* f = static_cast<QFileDialog*>(o);
      EXPECT_EQ(f->windowTitle(), "Załąduj raport");
      f->findChild<QLineEdit*>("fileNameEdit")->setText(plik);
      // done(Accepted) skips QFileDialog::accept's own existence check, so a missing path still
      // reaches the window's check.
      static_cast<QDialog*>(f)->done(QDialog::Accepted);
    };
  };
  ModalDriver d;
  d.expect("ZaladujRaport").run(wybierz(zepsuty));
  w.LoadReport->click();
  d.expect("ZaladujRaport").run(wybierz(katalog + "/brak.QRP"));
  w.LoadReport->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(pytania.texts().size(), 2);
  // A corrupt file gives the general error line followed by a reason, so the text is longer than
  // the prefix alone.
  EXPECT_TRUE(pytania.texts()[0].startsWith("Wystąpił nieoczekiwany błąd\r\n")) << pytania.texts()[0].toStdString();
  EXPECT_GT(pytania.texts()[0].size(), QString("Wystąpił nieoczekiwany błąd\r\n").size());
  EXPECT_EQ(pytania.texts()[1], "Plik nie istnieje");
  EXPECT_EQ(w.dokument().pageCount(), 2);
  EXPECT_TRUE(w.LoadReport->isEnabled());

  d.expect("ZaladujRaport").run(wybierz(dobry));
  w.LoadReport->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(w.dokument().pageCount(), 4);
  EXPECT_EQ(w.windowTitle(), "Podgląd raportu: dobry.QRP");
  EXPECT_EQ(w.ThumbGrid->count(), 4);
  w.Print->click();
  ASSERT_EQ(drukarki->zadania.size(), 1u);
  // Page index 2 is the third page, where row 70's text lies; the loaded file's pages are what
  // gets printed.
  EXPECT_TRUE(drukarki->zadania[0].second.textLines(2).contains("szukany tekst"));
}

TEST_F(Podglad, KeysAndButtonsMoveBetweenPages) {
  TQRStandardPreview w(gotowy(140));  // six pages
  pokaz(w);
  w.QRPreview->setFocus();
  // Sends a key straight to the page view and returns the page shown afterwards.
  const auto klawisz = [&](int k, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::sendEvent(w.QRPreview, &e);
    return w.biezacaStrona();
  };
  // PageDown and PageUp move one page, End and Home go to the ends, and Ctrl with PageUp or
  // PageDown jumps to the first or last page.
  EXPECT_EQ(klawisz(Qt::Key_PageDown), 2);
  EXPECT_EQ(klawisz(Qt::Key_End), 6);
  EXPECT_EQ(klawisz(Qt::Key_PageUp), 5);
  EXPECT_EQ(klawisz(Qt::Key_PageUp, Qt::ControlModifier), 1);
  EXPECT_EQ(klawisz(Qt::Key_PageDown, Qt::ControlModifier), 6);
  EXPECT_EQ(klawisz(Qt::Key_Home), 1);
  w.nextPage->click();
  w.nextPage->click();
  EXPECT_EQ(w.biezacaStrona(), 3);
  w.LastPage->click();
  // Next on the last page stays there, as Previous on the first page does below.
  w.nextPage->click();
  EXPECT_EQ(w.biezacaStrona(), 6);
  w.FirstPage->click();
  w.PreviousPage->click();
  EXPECT_EQ(w.biezacaStrona(), 1);
  // Thumbnail rows count from 0, so row 4 is page 5.
  w.ThumbGrid->setCurrentRow(4);
  EXPECT_EQ(w.biezacaStrona(), 5);
  // Down at the foot of a page goes on to the next.
  w.ZoomMenuClick(200);
  for (int i = 0; i < 400 && w.biezacaStrona() == 5; ++i) klawisz(Qt::Key_Down);
  EXPECT_EQ(w.biezacaStrona(), 6);
  // The wheel over the page acts as Up: at the top of page 6 it goes back to page 5.
  QWidget* strona = w.QRPreview->viewport();
  // An angleDelta of (0, 120) is one wheel notch upward.
  QWheelEvent kolko(QPointF(10, 10), strona->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(strona, &kolko);
  EXPECT_EQ(w.biezacaStrona(), 5);
  // Going back lands at the foot of the previous page, with the scroll bar at its maximum.
  EXPECT_EQ(w.QRPreview->verticalScrollBar()->value(), w.QRPreview->verticalScrollBar()->maximum());
}

TEST_F(Podglad, ZoomButtonsAndMenuSetTheZoomShownInTheStatusBar) {
  TQRStandardPreview w(gotowy());
  pokaz(w);
  w.Zoom100->click();
  EXPECT_EQ(w.StatusZoom->text(), "100%");
  w.ZoomMenuClick(50);
  EXPECT_EQ(w.zoom(), 50);
  w.ZoomToWidth->click();
  const int szerokosc = w.zoom();
  w.ZoomFit->click();
  EXPECT_LT(w.zoom(), szerokosc);  // a whole A4 page is narrower than the view on a wide screen
  EXPECT_EQ(w.StatusZoom->text(), QString::number(w.zoom()) + "%");
  // Without the side panel the page width takes more of the window.
  w.ZoomToWidth->click();
  // Hiding the side panel makes zoom-to-width recompute for the wider view.
  w.hideThumbs->click();
  EXPECT_FALSE(w.Tabs->isVisible());
  EXPECT_GT(w.zoom(), szerokosc);
  w.hideThumbs->click();
  EXPECT_TRUE(w.Tabs->isVisible());
}

TEST_F(Podglad, ClosingWaitsForAWholeDocumentAndTheIdleTimeOutClosesIt) {
  // The clock is set to a fixed time so the idle timeout can be driven by advancing it.
  platform::clock::setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0)), true);
  TQRStandardPreview w(gotowy());
  pokaz(w);
  w.activateWindow();
  QApplication::setActiveWindow(&w);
  // The timer is enabled by hand and its tick is called directly, so no real time passes.
  w.timeOut->setEnabled(true);
  platform::clock::advance(std::chrono::seconds(590));
  w.timeOut->FTimerTimer();
  EXPECT_TRUE(w.isVisible());
  platform::clock::advance(std::chrono::seconds(11));
  w.timeOut->FTimerTimer();
  // The idle limit lies past 590 s and is reached by 601 s.
  EXPECT_FALSE(w.isVisible());
  // Resetting the clock keeps the fixed time away from later tests.
  platform::clock::reset();
}

// A touch-only till has no Esc key: "Zamknij" closes a whole preview and nothing earlier.
TEST_F(Podglad, TheCloseButtonClosesAWholePreviewByTouch) {
  TZrodloPodgladu z;
  // 200 rows laid out in the window, so right after show the preview is not yet whole.
  z.generator = std::make_shared<Generator>(raport(200));
  TQRStandardPreview w(std::move(z));
  w.show();
  EXPECT_TRUE(w.ExitButton->isVisibleTo(&w));
  EXPECT_FALSE(w.kompletny());
  EXPECT_FALSE(w.ExitButton->isEnabled());
  // The click on the disabled button leaves the window open.
  w.ExitButton->click();
  EXPECT_TRUE(w.isVisible());
  ASSERT_TRUE(czekaj([&] { return w.kompletny(); }));
  QCoreApplication::processEvents();
  ASSERT_TRUE(w.ExitButton->isEnabled());
  // A real mouse click through events, as a touch arrives.
  QTest::mouseClick(w.ExitButton, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
}

// On a small screen the page opens at a zoom whose smallest text is still readable; on a
// wide one the page's width is readable already.
TEST_F(Podglad, ThePageOpensWithItsTextReadableOnBothScreens) {
  for (const QSize ekran : {QSize(800, 600), QSize(1024, 768), QSize(1920, 1080)}) {
    SCOPED_TRACE(ekran.width());
    platform::ui::ScopedScreenMetrics metryka(QRect(QPoint(0, 0), ekran));
    TQRStandardPreview w(gotowy());
    pokaz(w);
    // The view publishes the pixel height of its smallest text at the current zoom.
    const double tekst = w.QRPreview->property("najmniejszy_tekst").toDouble();
    EXPECT_GE(tekst, 11.0);
    // When the zoom is chosen for reading it stays just above 11 px.
    if (!w.ZoomToWidth->isChecked()) EXPECT_LT(tekst, 11.2) << "more zoom than reading needs";
    if (ekran.width() == 800) EXPECT_FALSE(w.ZoomToWidth->isChecked());
    if (ekran.width() == 1920) EXPECT_TRUE(w.ZoomToWidth->isChecked());
  }
}

TEST_F(Podglad, EscapeClosesAWholePreviewAndItsTemporaryFilesGo) {
  const QString plik = testenv::makeFolder("tmp") + "/podglad.pdf";
  {
    QFile f(plik);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  {
    TQRStandardPreview w(gotowy());
    pokaz(w);
    // The file is registered with the window, which removes it when destroyed.
    w.dodajPlikTymczasowy(plik);
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w.QRPreview, &e);
    EXPECT_FALSE(w.isVisible());
    // Escape only hides the window; the file goes when the window object ends at the end of the
    // block.
    EXPECT_TRUE(QFile::exists(plik));
  }
  EXPECT_FALSE(QFile::exists(plik));
}

TEST_F(Podglad, ExportDialogsCancelledWriteNothingAndCsvNeedsData) {
  TZrodloPodgladu z = gotowy();
  z.ma_dane = true;
  TQRStandardPreview w(std::move(z));
  pokaz(w);
  EXPECT_TRUE(w.Save2CSV->isVisibleTo(&w));
  ModalDriver d;
  // Both save dialogs are rejected, expected in the order the buttons are clicked.
  d.expect("ZapiszPDF").run([](QWidget* o) { static_cast<QDialog*>(o)->reject(); });
  d.expect("ZapiszRaport").run([](QWidget* o) { static_cast<QDialog*>(o)->reject(); });
  w.Save2PDF->click();
  w.SaveReport->click();
  w.Save2CSV->click();  // rows flagged, none given
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{"Brak danych do wyeksportowania."});
  EXPECT_TRUE(w.SaveReport->isEnabled());

  TQRStandardPreview bez(gotowy());
  pokaz(bez);
  // Without ma_dane the CSV button is hidden.
  EXPECT_FALSE(bez.Save2CSV->isVisibleTo(&bez));
}

TEST_F(Podglad, CopyPutsTheShownPageOnTheClipboard) {
  TQRStandardPreview w(gotowy());
  pokaz(w);
  QGuiApplication::clipboard()->clear();
  w.copybutton->click();
  const QImage obraz = QGuiApplication::clipboard()->image();
  ASSERT_FALSE(obraz.isNull());
  EXPECT_NEAR(obraz.width(), 1240, 2);  // A4 at 150 dpi
}

TEST_F(Podglad, TheProgramsPreviewIsThisWindowClosedByEscape) {
  // Installs this window as the program's preview; TearDown removes the presenter.
  zainstaluj_podglad_wydruku();
  Document d = strony(30);
  PrintJob j;
  j.copies = 1;
  ModalDriver drv;
  // The window opens modally; the script sets copies, then Escape on the view closes it and
  // previewDocument returns.
  drv.expect("TQRStandardPreview")
      .run([](QWidget* o) {
        auto* w = static_cast<TQRStandardPreview*>(o);
        EXPECT_EQ(w->windowTitle(), "Podgląd raportu: Raport dzienny");
        w->kopii->setValue(3);
      })
      .press("QRPreview", Qt::Key_Escape);
  const Outcome r = previewDocument(d, j);
  EXPECT_TRUE(r.ok) << r.error.toStdString();
  EXPECT_TRUE(drv.finished()) << drv.report().toStdString();
  // Exactly one preview was reported to the hooks.
  EXPECT_EQ(haki->podglady, 1);
}

TEST_F(Podglad, TheWindowFitsBothScreensWithTouchSizedControls) {
  for (const QSize ekran : {QSize(800, 600), QSize(1024, 768)}) {
    SCOPED_TRACE(ekran.width());
    platform::ui::ScopedScreenMetrics metryka(QRect(QPoint(0, 0), ekran));
    TZrodloPodgladu z = gotowy();
    z.ma_dane = true;
    TQRStandardPreview w(std::move(z));
    pokaz(w);
    EXPECT_EQ(w.size(), ekran);
    EXPECT_LE(w.minimumSizeHint().width(), ekran.width());
    EXPECT_LE(w.minimumSizeHint().height(), ekran.height());
    for (QWidget* c : w.findChildren<QWidget*>()) {
      if (!c->isVisibleTo(&w)) continue;
      const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
      if (c->parentWidget() != &w) continue;  // the toolbar's own controls
      if (qobject_cast<QToolButton*>(c) || qobject_cast<QComboBox*>(c) || qobject_cast<QSpinBox*>(c) ||
          qobject_cast<QCheckBox*>(c)) {
        EXPECT_TRUE(w.rect().contains(r)) << c->objectName().toStdString();
        // Controls directly on the window are at least 40 px tall for touch.
        EXPECT_GE(c->height(), 40) << c->objectName().toStdString();
      }
      if (auto* b = qobject_cast<QToolButton*>(c)) {
        // A tool button narrower than its size hint would clip its text.
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
      }
    }
    for (QLabel* l : {w.StatusProgress, w.StatusPage, w.StatusZoom})
      EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
    // The dialogs opened over it fit as well.
    TSzukajTekstu szukaj(&w);
    // The dialogs are built over the window to check they fit the same screen.
    TUstawieniaDrukarki ustawienia(w.wydruk(), *drukarki, 4, &w);
    for (QDialog* o : std::initializer_list<QDialog*>{&szukaj, &ustawienia}) {
      o->show();
      EXPECT_LE(o->width(), ekran.width());
      EXPECT_LE(o->height(), ekran.height());
      EXPECT_GE(o->width(), o->minimumSizeHint().width());
      EXPECT_GE(o->height(), o->minimumSizeHint().height());
      o->hide();
    }
    EXPECT_GE(w.Tabs->width(), w.Tabs->tabBar()->sizeHint().width());
    const QRect widok(w.QRPreview->mapTo(&w, QPoint(0, 0)), w.QRPreview->size());
    EXPECT_TRUE(w.rect().contains(widok));
    // The page view keeps at least half the screen's height.
    EXPECT_GE(widok.height(), ekran.height() / 2);
  }
}

TEST_F(Podglad, AReportPreviewedModallyIsMadeInTheWindowAndToldToTheHistory) {
  TZrodloPodgladu z;
  z.generator = std::make_shared<Generator>(raport(200));
  ModalDriver d;
  int strony = 0;
  d.expect("TQRStandardPreview").run([&strony](QWidget* o) {
    auto* w = static_cast<TQRStandardPreview*>(o);
    // Escape is refused while pages are made; once they are all there it closes the window.
    auto* t = new QTimer(w);
    QObject::connect(t, &QTimer::timeout, w, [w, t, &strony] {
      const bool byl = w->kompletny();
      QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QApplication::sendEvent(w->QRPreview, &esc);
      // Escape before the pages are whole leaves the window open; the timer keeps trying.
      if (!byl) {
        EXPECT_TRUE(w->isVisible());
        return;
      }
      t->stop();
      // The page count at close is compared with a full layout of the same report.
      strony = w->dokument().pageCount();
      EXPECT_EQ(w->StatusProgress->text(), "100%");
    });
    t->start(0);
  });
  // pokaz_podglad returns only after the window has closed.
  EXPECT_TRUE(pokaz_podglad(std::move(z)).ok);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(strony, generate(raport(200)).pageCount());
  EXPECT_EQ(haki->podglady, 1);
}

// The report printer of the settings is not on this computer: the box shows it as missing, a
// print names it plainly, and the printer chosen in the box is where the next print goes.
TEST_F(Podglad, TheBoxShowsWhereTheReportPrintsAndAMissingPrinterIsNamed) {
  struct Przypadek {
    const char* zapisana;
    QString pokazana;
    bool brak;
  };
  const Przypadek przypadki[] = {
      {"RAPORTY", "RAPORTY (brak w systemie)", true},
      {"", "Biuro", false},                   // none named: the default printer
      {"Laser w magazynie", "Magazyn", false},  // named by its description
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.zapisana);
    drukarki->zadania.clear();
    // Messages pile up across cases, so the count at the start of a case leaves only that case's
    // messages.
    const auto powiedziane = [&, przed = pytania.texts().size()] { return pytania.texts().mid(przed); };
    PrintJob raportu;
    TZrodloPodgladu z = gotowy();
    z.wydruk.printer = p.zapisana;
    z.ustawienia_raportu = &raportu;
    z.brak_drukarki = brak_drukarki_raportow();
    TQRStandardPreview w(std::move(z));
    pokaz(w);
    // pokazywany is the text in the closed box: a printer not on this computer is shown with a
    // note.
    EXPECT_EQ(w.drukarka->pokazywany(), p.pokazana);
    EXPECT_EQ(w.drukarka->brak(w.drukarka->currentIndex()), p.brak);
    w.Print->click();
    if (!p.brak) {
      ASSERT_EQ(drukarki->zadania.size(), 1u);
      // An empty saved name prints on the default Biuro; the description prints on Magazyn, its
      // printer.
      EXPECT_EQ(drukarki->zadania[0].first.printer, p.pokazana);
      EXPECT_TRUE(powiedziane().isEmpty()) << powiedziane().join("|").toStdString();
      continue;
    }
    // For a missing printer nothing is sent; only the message is shown.
    EXPECT_TRUE(drukarki->zadania.empty());
    EXPECT_EQ(powiedziane(), QStringList{"Brak drukarki „RAPORTY”: nie ma jej w systemie.\r\n"
                                           "Wybierz drukarkę na liście u góry okna."});
    // The set-up dialog shows the same printer.
    ModalDriver d;
    d.expect("TUstawieniaDrukarki")
        .run([](QWidget* o) {
          auto* u = static_cast<TUstawieniaDrukarki*>(o);
          EXPECT_EQ(u->drukarka->currentData().toString(), "RAPORTY");
          EXPECT_TRUE(u->drukarka->brak(u->drukarka->currentIndex()));
        })
        .click("anuluj");
    w.PrintSetup->click();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    // Chosen in the box, the printer shown is the one printed on and kept with the report.
    w.drukarka->setCurrentIndex(w.drukarka->findData("Biuro"));
    EXPECT_EQ(raportu.printer, "Biuro");
    w.Print->click();
    ASSERT_EQ(drukarki->zadania.size(), 1u);
    EXPECT_EQ(drukarki->zadania[0].first.printer, "Biuro");
  }
}

// The demo's printers bear long descriptions, and the missing one a note: the closed box shows
// the printer's name whole on the small screen too.
TEST_F(Podglad, ThePrinterBoxShowsTheWholeNameOnBothScreens) {
  // A recording backend with long descriptions replaces Drukarki for this test.
  auto demo = std::make_shared<RecordingPrintBackend>();
  demo->printerList = {{"KUCHNIA", "Kuchnia (PDF w /home/kasjer/.local/share/brimal/OstreliaPXD/wydruki-demo)", false},
                       {"RAPORTY", "Raporty (PDF w /home/kasjer/.local/share/brimal/OstreliaPXD/wydruki-demo)", true}};
  setPrintBackend(demo);
  for (const QSize ekran : {QSize(800, 600), QSize(1024, 768)}) {
    for (const char* zapisana : {"RAPORTY", "HP_LaserJet_Biuro"}) {
      SCOPED_TRACE(QString("%1 %2").arg(ekran.width()).arg(zapisana).toStdString());
      platform::ui::ScopedScreenMetrics metryka(QRect(QPoint(0, 0), ekran));
      TZrodloPodgladu z = gotowy();
      z.wydruk.printer = zapisana;
      z.ma_dane = true;
      TQRStandardPreview w(std::move(z));
      pokaz(w);
      EXPECT_TRUE(w.drukarka->pokazywany().startsWith(zapisana));
      // The box's text area is wide enough for the whole shown text at its font.
      EXPECT_GE(w.drukarka->poleTekstu().width(), w.drukarka->fontMetrics().horizontalAdvance(w.drukarka->pokazywany()));
      EXPECT_TRUE(w.rect().contains(QRect(w.drukarka->mapTo(&w, QPoint(0, 0)), w.drukarka->size())));
      EXPECT_LE(w.minimumSizeHint().width(), ekran.width());
      // The list itself names each printer with its description.
      EXPECT_EQ(w.drukarka->itemText(w.drukarka->findData("KUCHNIA")), "KUCHNIA – " + demo->printerList[0].description);
    }
  }
}

// The day's report is laid out while its window shows: its zoom is made readable as soon as
// the first page is there, and stays so when the page turns from landscape to portrait. The
// first look shows the amounts: on the small screen the side panel makes room for the page.
TEST_F(Podglad, TheDaysReportOpensReadableFromItsFirstPageOnBothScreens) {
  for (const QSize ekran : {QSize(1024, 768), QSize(800, 600)}) {
    SCOPED_TRACE(ekran.width());
    platform::ui::ScopedScreenMetrics metryka(QRect(QPoint(0, 0), ekran));
    CompositeReport k = raportDnia();
    // The last part is portrait, so the last page turns from landscape to portrait.
    ASSERT_EQ(k.parts.back()->orientation, QPageLayout::Portrait);
    TQRStandardPreview* okno = nullptr;
    double przy_pierwszych = -1;
    int stron_wtedy = 0;
    // Looked at as the sign-off page is begun: the pages before it shown, the report not whole.
    for (Band& b : k.parts.back()->bands)
      if (b.kind == BandKind::Summary)
        b.beforePrint = [&](const BandContext&) {
          if (okno && przy_pierwszych < 0 && !okno->kompletny()) {
            przy_pierwszych = okno->QRPreview->property("najmniejszy_tekst").toDouble();
            stron_wtedy = okno->dokument().pageCount();
          }
          return true;
        };
    TQRStandardPreview w(podglad_kompozytu(k));
    okno = &w;
    w.show();
    // The first page is not there right after show, so generation does not run inside show().
    EXPECT_EQ(w.dokument().pageCount(), 0) << "shown before its first page";
    ASSERT_TRUE(czekaj([&] { return w.kompletny(); }));
    QCoreApplication::processEvents();
    EXPECT_GE(stron_wtedy, 1);
    EXPECT_GE(przy_pierwszych, platform::ui::kMinimumTextPixels);
    const int zoom = w.zoom();
    EXPECT_GE(w.QRPreview->property("najmniejszy_tekst").toDouble(), platform::ui::kMinimumTextPixels);
    // The amounts are visible on the first look without scrolling.
    for (const char* kwota : {"Gotówka", "Karta", "120,00 zł", "50,00 zł"}) EXPECT_TRUE(widoczny(w, kwota)) << kwota;
    // The side panel shows only on the wider screen; each click flips it.
    EXPECT_EQ(w.Tabs->isVisible(), ekran.width() > 800);
    w.hideThumbsClick();
    EXPECT_EQ(w.Tabs->isVisible(), ekran.width() == 800);
    w.hideThumbsClick();
    w.LastPageClick();
    ASSERT_EQ(w.dokument().pages[size_t(w.biezacaStrona() - 1)].orientation, QPageLayout::Portrait);
    // Turning to the portrait page keeps the same zoom.
    EXPECT_EQ(w.zoom(), zoom);
    EXPECT_GE(w.QRPreview->property("najmniejszy_tekst").toDouble(), platform::ui::kMinimumTextPixels);
    w.FirstPageClick();
    EXPECT_EQ(w.zoom(), zoom);
    EXPECT_EQ(w.StatusZoom->text(), QString::number(zoom) + "%");
  }
}

// A finger pressed on the page and moved carries the page with it.
TEST_F(Podglad, ADragOnThePagePansIt) {
  platform::ui::ScopedScreenMetrics metryka(QRect(0, 0, 1024, 768));
  TQRStandardPreview w(gotowy());
  pokaz(w);
  w.ZoomMenuClick(200);
  QScrollBar* poziomy = w.QRPreview->horizontalScrollBar();
  QScrollBar* pionowy = w.QRPreview->verticalScrollBar();
  // Horizontal scroll starts at 200 and vertical at 0.
  poziomy->setValue(200);
  ASSERT_GT(poziomy->maximum(), 400);
  ASSERT_GT(pionowy->maximum(), 400);
  QWidget* strona = w.QRPreview->widget();
  // Viewport point (300, 300) expressed in the page widget's coordinates.
  const QPoint od = strona->mapFromGlobal(w.QRPreview->viewport()->mapToGlobal(QPoint(300, 300)));
  const QPoint globalnie = strona->mapToGlobal(od);
  const auto mysz = [&](QEvent::Type typ, QPoint przesuniecie, Qt::MouseButton przycisk, Qt::MouseButtons wcisniete) {
    QMouseEvent e(typ, QPointF(od + przesuniecie), QPointF(globalnie + przesuniecie), przycisk, wcisniete, Qt::NoModifier);
    QApplication::sendEvent(strona, &e);
  };
  mysz(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
  mysz(QEvent::MouseMove, {-40, -60}, Qt::NoButton, Qt::LeftButton);
  mysz(QEvent::MouseMove, {-100, -150}, Qt::NoButton, Qt::LeftButton);
  mysz(QEvent::MouseButtonRelease, {-100, -150}, Qt::LeftButton, Qt::NoButton);
  // The page follows the finger: a drag of (-100, -150) scrolls right 100 and down 150, from 200
  // to 300 and from 0 to 150.
  EXPECT_EQ(poziomy->value(), 300);
  EXPECT_EQ(pionowy->value(), 150);
  // Dragging back past the start stops at the page's edge; a move with no button held is no drag.
  mysz(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
  // A drag of +400 from 300 and 150 would go below zero, so both bars stop at 0.
  mysz(QEvent::MouseMove, {400, 400}, Qt::NoButton, Qt::LeftButton);
  mysz(QEvent::MouseButtonRelease, {400, 400}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(poziomy->value(), 0);
  EXPECT_EQ(pionowy->value(), 0);
  // A move with no button held leaves the bars where they are.
  mysz(QEvent::MouseMove, {-100, -100}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(pionowy->value(), 0);
}

// A report with no pages says so in place of the page, not "Strona 0 z 0".
TEST_F(Podglad, AnEmptyReportSaysThereIsNothingToShow) {
  auto pusty = raport(0);
  // With printIfEmpty off, a report without rows yields no pages.
  pusty->printIfEmpty = false;
  TZrodloPodgladu gotowy_pusty;
  // A default source holds an empty finished document; podglad_raportu gives the report to lay
  // out.
  for (TZrodloPodgladu z : {gotowy_pusty, podglad_raportu(pusty)}) {
    SCOPED_TRACE(z.generator ? "laid out in the window" : "given whole");
    TQRStandardPreview w(std::move(z));
    pokaz(w);
    EXPECT_EQ(w.dokument().pageCount(), 0);
    EXPECT_EQ(w.StatusPage->text(), "Brak stron");
    EXPECT_TRUE(w.BrakStron->isVisible());
    EXPECT_EQ(w.BrakStron->text(), "Raport jest pusty: nie ma w nim nic do pokazania.");
    // The message takes the page view's place, which is hidden.
    EXPECT_FALSE(w.QRPreview->isVisible());
  }
}
