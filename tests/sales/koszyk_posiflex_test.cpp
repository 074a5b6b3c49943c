// Kitchen order tickets and the kitchen auto-print.
#include "sales/glowne_kuchnia.h"
#include "sales/koszyk_posiflex.h"

#include "common/bazy_operacje_historia.h"
#include "common/bazy_operacje_unikat.h"
#include "common/funkcje.h"
#include "common/stanowisko.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/PrivateCups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace platform::report;

namespace {

// Sales point "B1", table 7: course 1 holds a drink for the bar and soup for the kitchen;
// course 2 a set sent before in order 11 (with a note and a component) and a new dish.
// Table 8 holds a kitchen line that must not show; "K2" is another sales point.
const char* kKoszyk[] = {
    "update MAGAZYN set BONOWNIK = 'bar' where ID = 1",
    "update MAGAZYN set BONOWNIK = 'kuchnia' where ID in (5, 7)",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK_NR, OPERATOR) "
    "values (1001, 'B1', 7, 'Coca-Cola 0,33 l', 2, 6.50, 'M', 1, '1', null, 'Anna')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK_NR, OPERATOR) "
    "values (1002, 'B1', 7, 'Żurek', 1, 14, 'M', 5, '1', null, 'Anna')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK_NR, OPERATOR, WYDRUK_OPIS) "
    "values (1003, 'B1', 7, 'Zestaw obiadowy', 1, 30, 'M', 7, '2', 11, 'Piotr', 'bez cebuli')",
    "insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (2004, 1003, 102, 0.25, '5')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK_NR, OPERATOR) "
    "values (1004, 'B1', 7, 'Pierogi ruskie', 2, 20, 'M', 7, '2', null, 'Anna')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK_NR, OPERATOR) "
    "values (1005, 'B1', 8, 'Schabowy', 1, 30, 'M', 7, '1', null, 'Anna')",
    "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK_NR, OPERATOR) "
    "values (1006, 'K2', 7, 'Kotlet', 1, 30, 'M', 7, '1', null, 'Anna')",
};

// Fixture with the demo data module, a recording print backend and the basket rows of `kKoszyk`
// committed to the database. TearDown removes the report hooks and the backend first, then clears
// the workstation globals and the data module, so later tests start without them.
class Kuchnia : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    // Workstation globals the ticket code reads: company 1, the station and the sales point "B1"
    // whose rows the tickets select; the kitchen bell count starts at 0.
    id_firmy = 1;
    id_stacji = QStringLiteral("BAR-01");
    bar = QStringLiteral("B1");
    ilosc_dzwonkow_kuchnia = 0;
    // Creates the data folder and an ini in it with a section for table 7.
    katalog_danych = QDir::temp().filePath(QStringLiteral("dane/"));
    QDir().mkpath(katalog_danych);
    QFile ini(katalog_danych + "OstreliaPXDSK.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[STOLIK7]\nnazwa=Sala 1 - stolik 7\n");
    ini.close();
    // The backend records submitted jobs instead of printing. It lists the printers "kuchnia" and
    // "bar", and only the kitchen entry has the third field set.
    backend = std::make_shared<RecordingPrintBackend>();
    backend->printerList = {{"kuchnia", "Kuchnia", true}, {"bar", "Bar", false}};
    setPrintBackend(backend);
    // Hooks go in after the backend is set; TearDown removes them in the reverse order.
    instaluj_haki_wydruku();
    // Each row is committed, so the ticket's own queries see it.
    for (const char* s : kKoszyk) testenv::executeCommitted(dm->IBBaza, QString::fromUtf8(s));
  }
  void TearDown() override {
    installReportHooks(nullptr);
    setPrintBackend(nullptr);
    id_stacji.clear();
    bar.clear();
    id_firmy = 0;
    ilosc_dzwonkow_kuchnia = 0;
    // The global DM1 is cleared before the module it points at is destroyed.
    DM1 = nullptr;
    dm.reset();
  }
  // Builds a ticket for table 7 on the given printer. Callers then set the kind, order numbers,
  // course and copy flag.
  Tk_posiflex_w bon(const QString& drukarka) const {
    Tk_posiflex_w k;
    k.wybranaDrukarka = drukarka;
    k.wybranyStolik = 7;
    k.stolik = QStringLiteral("Stolik 7");
    k.tytul = QStringLiteral("Zamówienie na kuchnię");
    return k;
  }
  // The pages' lines without the date and time of the printout.
  static QString tekst(const Document& d) {
    QStringList wszystkie;
    for (int p = 0; p < d.pageCount(); ++p) {
      QStringList l = d.textLines(p);
      // The first line of each page holds the print date and time, so it is dropped to allow exact
      // comparison.
      if (!l.isEmpty()) l.removeFirst();
      wszystkie << l;
    }
    return wszystkie.join('\n');
  }
  // The texts printed struck out.
  static QStringList skreslone(const Document& d) {
    QStringList t;
    // Collects text ops whose font index points at a struck-out font.
    for (const Page& p : d.pages)
      for (const PageOp& op : p.ops)
        if (op.kind == PageOp::Kind::Text && d.fonts[static_cast<size_t>(op.font)].strikeOut) t << op.text;
    return t;
  }
  std::string wiersze(const QString& sql) { return testenv::committedRows(dm->IBBaza, sql); }

  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
  std::unique_ptr<TDM1> dm;
  std::shared_ptr<RecordingPrintBackend> backend;
};

}  // namespace

TEST_F(Kuchnia, TicketsOfATableAsPageTexts) {
  struct Przypadek {
    const char* nazwa;
    const char* drukarka;
    Tk_posiflex_w::TJakie jakie;
    int nr_nowe;
    const char* kolejnosc;
    bool kopia;
    std::vector<int> wybrane;
    const char* strona;
    QStringList przekreslone;
  };
  // The first case gives each new line the header "ZAMÓWIENIE 12" and strikes out the earlier
  // order 11 after it. The bar case has an empty number since `nr_nowe` is 0. A serving call for
  // course "2" prints "WYDANIE" and starts at course 2. The copy takes every printer's lines and
  // marks unsent ones "BEZ DRUKOWANIA". A course value containing a quote selects no rows and
  // submits no job.
  const Przypadek przypadki[] = {
      {"all kitchen lines: new first in each course, the earlier order struck out", "kuchnia", Tk_posiflex_w::Wszystkie, 12, "", false, {},
       "ZAMÓWIENIE 12\nStolik 7\n1\nZAMÓWIENIE 12\n1 x  Żurek\n2\nZAMÓWIENIE 12\n2 x  Pierogi ruskie\nZAMÓWIENIE 11\n1 x  Zestaw obiadowy\n"
       "bez cebuli\n- Mleko krowie (0,25 l)\nAnna\nPiotr",
       {"Zestaw obiadowy", "bez cebuli", "- Mleko krowie (0,25 l)"}},
      {"the bar's ticket has only the bar's line", "bar", Tk_posiflex_w::Wszystkie, 0, "", false, {}, "ZAMÓWIENIE \nStolik 7\n1\n2 x  Coca-Cola 0,33 l\nAnna", {}},
      {"new lines only", "kuchnia", Tk_posiflex_w::Nowe, 13, "", false, {}, "ZAMÓWIENIE 13\nStolik 7\n1\n1 x  Żurek\n2\n2 x  Pierogi ruskie\nAnna", {}},
      {"a serving call for course 2: nothing struck out", "kuchnia", Tk_posiflex_w::Wszystkie, 0, "2", false, {},
       "WYDANIE\nStolik 7\n2\nZAMÓWIENIE 0\n2 x  Pierogi ruskie\nZAMÓWIENIE 11\n1 x  Zestaw obiadowy\nbez cebuli\n- Mleko krowie (0,25 l)\nAnna\nPiotr", {}},
      {"the extra copy: every printer, new lines last", "kuchnia", Tk_posiflex_w::Wszystkie, 0, "", true, {},
       "KOPIA ZAMÓWIENIA\nStolik 7\n1\nBEZ DRUKOWANIA\n2 x  Coca-Cola 0,33 l\n1 x  Żurek\n2\nZAMÓWIENIE 11\n1 x  Zestaw obiadowy\nbez cebuli\n"
       "- Mleko krowie (0,25 l)\nBEZ DRUKOWANIA\n2 x  Pierogi ruskie\nAnna\nPiotr", {}},
      {"ticked lines of one earlier order", "kuchnia", Tk_posiflex_w::Wybrane, 0, "", false, {1003},
       "ZAMÓWIENIE 11\nStolik 7\n2\n1 x  Zestaw obiadowy\nbez cebuli\n- Mleko krowie (0,25 l)\nPiotr",
       {"Zestaw obiadowy", "bez cebuli", "- Mleko krowie (0,25 l)"}},
      {"a course with a quote matches nothing", "kuchnia", Tk_posiflex_w::Wszystkie, 0, "1' or '1'='1", false, {}, "", {}},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    // The backend keeps jobs across cases, so each case counts from the total before it.
    const size_t przed = backend->submitted().size();
    Tk_posiflex_w k = bon(QString::fromUtf8(p.drukarka));
    k.jakie = p.jakie;
    k.nr_nowe = p.nr_nowe;
    k.kolejnosc = QString::fromUtf8(p.kolejnosc);
    k.kopiaDodatkowa = p.kopia;
    // `lista_in_int` turns the ids into a condition on K.ID that limits Wybrane to the ticked
    // rows.
    if (!p.wybrane.empty()) k.lista_id = lista_in_int(QStringLiteral("K.ID"), p.wybrane);
    // `drukuj` succeeds even when there is nothing to print.
    ASSERT_TRUE(k.drukuj()) << k.blad().toStdString();
    const auto zadania = backend->submitted();
    // An empty expected page means no job may be submitted.
    if (QString::fromUtf8(p.strona).isEmpty()) {
      EXPECT_EQ(zadania.size(), przed);
      continue;
    }
    ASSERT_EQ(zadania.size(), przed + 1);
    const Document& d = zadania.back().document;
    EXPECT_EQ(tekst(d).toStdString(), p.strona);
    EXPECT_EQ(skreslone(d), p.przekreslone);
    // The page is the 80 mm roll width, sent unscaled to the printer the ticket named; 1 unit of
    // slack covers rounding.
    EXPECT_NEAR(d.pages[0].size.width(), mmToUnits(80), 1);
    EXPECT_FALSE(zadania.back().job.scaling);
    EXPECT_EQ(zadania.back().job.printer, QString::fromUtf8(p.drukarka));
    // The 70 mm column after the 10 mm margin.
    for (const TextRun& r : d.textRuns(0)) {
      // Every run lies between the 10 mm margin and the 80 mm edge, with 1 unit of slack each
      // side.
      EXPECT_GE(r.rect.left(), mmToUnits(10) - 1) << r.text.toStdString();
      EXPECT_LE(r.rect.right(), mmToUnits(80) + 1) << r.text.toStdString();
    }
  }
  // No case shows a message.
  EXPECT_TRUE(pytania.asked().empty());
}
