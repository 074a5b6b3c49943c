// Kitchen order tickets and the kitchen auto-print.
#include "sales/bill/printouts/glowne_kuchnia.h"
#include "sales/bill/printouts/koszyk_posiflex.h"
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/stolik_wydruk_posiflex.h"

#include "common/data/bazy_operacje_historia.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/report/CupsBackend.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/Skreslone.h"
#include "tests/support/WydrukZPrzerwa.h"
#include "tests/support/ZadaniaKolejki.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QProcess>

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

// All tests here share this fixture: workstation "BAR-01", sales point "B1", a settings file that
// names table 7, a recording backend, report hooks and the basket rows of kKoszyk.
class Kuchnia : public ::testing::Test {
 protected:
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    id_firmy = 1;
    id_stacji = QStringLiteral("BAR-01");
    bar = QStringLiteral("B1");
    // No bell rings unless a test sets this count.
    ilosc_dzwonkow_kuchnia = 0;
    // The settings file gives table 7 the name "Sala 1 - stolik 7", which the auto-print puts on
    // its tickets and messages in place of a plain table number.
    katalog_danych = QDir::temp().filePath(QStringLiteral("dane/"));
    QDir().mkpath(katalog_danych);
    QFile ini(katalog_danych + "OstreliaPXDSK.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write("[STOLIK7]\nnazwa=Sala 1 - stolik 7\n");
    ini.close();
    backend = std::make_shared<RecordingPrintBackend>();
    // "kuchnia" is flagged true and "bar" false; the two names match the BONOWNIK values the
    // basket rows route to.
    backend->printerList = {{"kuchnia", "Kuchnia", true}, {"bar", "Bar", false}};
    setPrintBackend(backend);
    // The hooks installed here are removed again in TearDown with installReportHooks(nullptr).
    instaluj_haki_wydruku();
    for (const char* s : kKoszyk) testenv::executeCommitted(dm->IBBaza, QString::fromUtf8(s));
  }
  void TearDown() override {
    // Everything SetUp set is undone, and DM1 is set to null before dm is released.
    installReportHooks(nullptr);
    setPrintBackend(nullptr);
    id_stacji.clear();
    bar.clear();
    id_firmy = 0;
    ilosc_dzwonkow_kuchnia = 0;
    DM1 = nullptr;
    dm.reset();
  }
  // A ticket for table 7 on the given printer with the header "Stolik 7". Callers set what to
  // print (jakie), the new-order number and any filters themselves.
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
    // The first line of every page is dropped, not only the first page's, so a two-page ticket
    // loses both date lines.
    QStringList wszystkie;
    for (int p = 0; p < d.pageCount(); ++p) {
      QStringList l = d.textLines(p);
      if (!l.isEmpty()) l.removeFirst();
      wszystkie << l;
    }
    return wszystkie.join('\n');
  }
  // Rows come back as fields joined with ';' and rows joined with '|', with NULL shown as "null",
  // e.g. "1002;N;12|1004;N;12".
  std::string wiersze(const QString& sql) { return testenv::committedRows(dm->IBBaza, sql); }
  // Line 1002 and the other line went out on one ticket: both reset, both with its number.
  void na_jednym_bonie(int druga) {
    // The ticket number must exist, and the second query then requires both lines to be reset to
    // 'N' with that same number.
    const std::string nr = wiersze("select WYDRUK_NR from PXD_KOSZYK where ID = 1002");
    EXPECT_NE(nr, "null");
    EXPECT_EQ(wiersze(QStringLiteral("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, %1) order by ID").arg(druga)),
              "1002;N;" + nr + "|" + std::to_string(druga) + ";N;" + nr);
  }

  // As in the other fixture, pytania is declared before the seam that routes questions to it.
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
  std::unique_ptr<TDM1> dm;
  std::shared_ptr<RecordingPrintBackend> backend;
};

}  // namespace

TEST_F(Kuchnia, TicketsOfATableAsPageTexts) {
  // nr_nowe is the number printed for new lines, kolejnosc the course filter, kopia the extra
  // copy, wybrane the ticked ids, strona the expected text without date lines and przekreslone the
  // texts expected struck out.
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
  // In the first row course 1 shows only the soup, because the drink goes to the bar. In course 2
  // the new dish comes under "ZAMÓWIENIE 12" before the order-11 set, whose name, note and
  // component are struck out.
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
  // Cases run one after another against the same backend, so each looks only at the jobs it added.
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    const size_t przed = backend->submitted().size();
    Tk_posiflex_w k = bon(QString::fromUtf8(p.drukarka));
    k.jakie = p.jakie;
    k.nr_nowe = p.nr_nowe;
    k.kolejnosc = QString::fromUtf8(p.kolejnosc);
    k.kopiaDodatkowa = p.kopia;
    // Builds the K.ID condition from the ids, e.g. {1003} selects only the set from order 11.
    if (!p.wybrane.empty()) k.lista_id = lista_in_int(QStringLiteral("K.ID"), p.wybrane);
    // drukuj succeeds even when it prints nothing, as the quoted-course row shows.
    ASSERT_TRUE(k.drukuj()) << k.blad().toStdString();
    const auto zadania = backend->submitted();
    // An empty expected page means no job is submitted at all.
    if (QString::fromUtf8(p.strona).isEmpty()) {
      EXPECT_EQ(zadania.size(), przed);
      continue;
    }
    ASSERT_EQ(zadania.size(), przed + 1);
    const Document& d = zadania.back().document;
    EXPECT_EQ(tekst(d).toStdString(), p.strona);
    EXPECT_EQ(skreslone(d), p.przekreslone);
    // The page is 80 mm wide, printed without scaling, on the printer named in the row.
    EXPECT_NEAR(d.pages[0].size.width(), mmToUnits(80), 1);
    EXPECT_FALSE(zadania.back().job.scaling);
    EXPECT_EQ(zadania.back().job.printer, QString::fromUtf8(p.drukarka));
    // The 72 mm such rolls print, when the queue does not say more.
    for (const TextRun& r : d.textRuns(0)) {
      // 4 mm on each side of the 80 mm page leaves the 72 mm band; the 1-unit tolerance absorbs
      // rounding.
      EXPECT_GE(r.rect.left(), mmToUnits(4) - 1) << r.text.toStdString();
      EXPECT_LE(r.rect.right(), mmToUnits(76) + 1) << r.text.toStdString();
    }
  }
  // None of the rows asks the user anything.
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(Kuchnia, TheBellFollowsTheTicketOncePerPageAndCopyAndAnEmptyTicketRingsNothing) {
  // Enough new lines for a second page.
  for (int i = 0; i < 60; ++i)
    testenv::executeCommitted(dm->IBBaza, QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, "
                                                         "KOLEJNOSC, OPERATOR) values (%1, 'B1', 7, 'Danie %2', 1, 10, 'M', 5, '3', 'Ewa')")
                                              .arg(3000 + i)
                                              .arg(i + 1));
  // dzwonki is the bell count setting, kopie the copies per ticket, zadan the ticket jobs expected
  // and impulsow the expected number of bell sequences.
  struct Przypadek {
    int dzwonki, kopie;
    Tk_posiflex_w::TJakie jakie;
    int stolik;
    int zadan;  // ticket jobs
    int impulsow;
  };
  // Bell sequences equal rings × pages × copies: 3 × 2 × 1 = 6 and 2 × 2 × 2 = 8. Zero rings send
  // nothing, and table 9, which has no lines, gets neither a ticket nor a bell.
  for (const Przypadek& p : {Przypadek{3, 1, Tk_posiflex_w::Nowe, 7, 1, 3 * 2}, Przypadek{2, 2, Tk_posiflex_w::Nowe, 7, 1, 2 * 2 * 2},
                             Przypadek{0, 1, Tk_posiflex_w::Nowe, 7, 1, 0}, Przypadek{3, 1, Tk_posiflex_w::Wszystkie, 9, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << p.dzwonki << " rings, " << p.kopie << " copies, table " << p.stolik);
    // Baselines let each case count only its own ticket jobs and raw submissions.
    const size_t zadan = backend->submitted().size(), surowych = backend->raw().size();
    ilosc_dzwonkow_kuchnia = p.dzwonki;
    Tk_posiflex_w k = bon(QStringLiteral("kuchnia"));
    k.jakie = p.jakie;
    k.wybranyStolik = p.stolik;
    k.kopie = p.kopie;
    ASSERT_TRUE(k.drukuj());
    EXPECT_TRUE(k.blad().isEmpty()) << k.blad().toStdString();
    ASSERT_EQ(backend->submitted().size(), zadan + size_t(p.zadan));
    if (p.zadan) {
      EXPECT_EQ(backend->submitted().back().document.pageCount(), 2);
      // Copies go to the job itself, not into duplicated pages: the document keeps 2 pages with 2
      // copies.
      EXPECT_EQ(backend->submitted().back().job.copies, p.kopie);
    }
    const auto surowe = backend->raw();
    // All of a ticket's bell sequences go out as one raw submission, or none at all.
    ASSERT_EQ(surowe.size(), surowych + (p.impulsow ? 1u : 0u));
    if (!p.impulsow) continue;
    EXPECT_EQ(surowe.back().printer, "kuchnia");
    // Compared as hex so a mismatch prints readably; the expected bytes are one five-byte sequence
    // repeated impulsow times.
    EXPECT_EQ(surowe.back().bytes.toHex().toStdString(), QByteArray("\x1b\x70\x00\xff\xff", 5).repeated(p.impulsow).toHex().toStdString());
  }
  // With -1 as its third argument the bell yields no bytes at all.
  EXPECT_EQ(bajty_dzwonka(2, 1, -1), QByteArray());
}

TEST_F(Kuchnia, TheBillScreenEntryPrintsFromARequestAndTellsAFailingPrinterOnce) {
  // kolory(1) carries the table, kolory(2) the print mode and kolory(3) the order number;
  // exp_gdzie and podpis_wydruku become the header's second and third lines, as the expected text
  // shows.
  TWydruk td;
  td.handle_db = dm->IBBaza.attachment();
  td.drukarka = QStringLiteral("kuchnia");
  td.kolory(1) = 7;
  td.kolory(2) = Tk_posiflex_w::Wybrane;
  td.kolory(3) = 14;
  td.pytanie = lista_in_int(QStringLiteral("K.ID"), {1002, 1004});
  td.exp_gdzie = QStringLiteral("Taras");
  td.podpis_wydruku = QStringLiteral("Na wynos");
  ASSERT_TRUE(drukuj_bon_kuchenny(td));
  ASSERT_EQ(backend->submitted().size(), 1u);
  EXPECT_EQ(tekst(backend->submitted()[0].document).toStdString(),
            "ZAMÓWIENIE 14\nTaras\nNa wynos\n1\n1 x  Żurek\n2\n2 x  Pierogi ruskie\nAnna");
  // The printout leaves one history row, joined to its printer's row, naming "kuchnia".
  EXPECT_EQ(wiersze("select H.NR_WYD, D.DRUKARKA from WYD_HIS_DRUKARKA D join WYD_HIS H on H.ID = D.ID_NAG"), "30004;kuchnia");
  {
    platform::db::Transaction tr(dm->IBBaza);
    platform::db::Statement s(tr);
    // The stored parameters keep the id condition the ticket was printed from.
    s.setSql(QStringLiteral("select PARAMETRY from WYD_HIS_PARAM"));
    s.execute();
    ASSERT_FALSE(s.eof());
    const std::string xml = s.field(0).toBytes().toStdString();
    // Searching for an exact element keeps the check independent of the rest of the XML.
    for (const char* el : {"<P><W>(K.ID in (1002,1004))</W></P>"}) EXPECT_NE(xml.find(el), std::string::npos) << el << " in " << xml;
  }
  EXPECT_TRUE(pytania.asked().empty());

  // Ids that are not a condition made from numbers never reach SQL.
  td.pytanie = QStringLiteral("1=1");
  EXPECT_FALSE(drukuj_bon_kuchenny(td));
  EXPECT_EQ(backend->submitted().size(), 1u);
  // Reset so the failing-printer case below counts only its own question.
  pytania = {};

  td.pytanie = lista_in_int(QStringLiteral("K.ID"), {1002});
  // failWith makes the backend refuse the job; the question then joins the printer's name with the
  // backend's reason on a second line.
  backend->failWith = QStringLiteral("Brak papieru.");
  EXPECT_FALSE(drukuj_bon_kuchenny(td));
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_EQ(pytania.asked()[0].text.toStdString(), "Nie wydrukowano: zamówienie na kuchnię na drukarce „kuchnia”.\nBrak papieru.");
}

TEST_F(Kuchnia, IdListsKeepOnlyWholeNumbersIn250s) {
  // Empty items and spaces are dropped: "5,,7, 9" keeps 5, 7 and 9.
  EXPECT_EQ(lista_id_sql("5,,7, 9").toStdString(), "(K.ID in (5,7,9))");
  // The item "1) or (1=1" is not a whole number and is dropped, while 5 and 7 survive.
  EXPECT_EQ(lista_id_sql("5,1) or (1=1,7").toStdString(), "(K.ID in (5,7))");
  // With no valid id at all the result is an empty string, not an empty "in ()".
  EXPECT_EQ(lista_id_sql(",x,").toStdString(), "");
  QStringList trzysta;
  for (int i = 1; i <= 300; ++i) trzysta << QString::number(i);
  const QString w = lista_id_sql(trzysta.join(','));
  // 300 ids are split into two in-lists at the 250th, joined by a single " or ".
  EXPECT_EQ(w.count(QStringLiteral(" or K.ID in (")), 1);
  EXPECT_TRUE(w.contains("250) or K.ID in (251,")) << w.toStdString();
}

namespace {

// Commits at once on the given connection, so other connections see the change.
void zadania_wydruku(platform::db::Connection& c, const char* sql) { testenv::executeCommitted(c, QString::fromUtf8(sql)); }

}  // namespace

TEST_F(Kuchnia, AFailingPrinterLeavesTheLinesAndRequestsUnsent) {
  zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T' where ID in (1002, 1004, 1006)");
  backend->failWith = QStringLiteral("Drukarka wyłączona.");
  const TWynikDrukowaniaKuchni zle = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  // The failed run still reports which mode it tried, counts one failure and prints nothing.
  EXPECT_EQ(zle.tryb, 'T');
  EXPECT_EQ(zle.nieudane, 1);
  EXPECT_EQ(zle.wydrukowane, 0);
  // On failure the lines keep their requests and get no number, so the next run tries them again.
  EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"), "1002;T;null|1004;T;null");
  // No bell goes out for a ticket that failed.
  EXPECT_TRUE(backend->raw().empty());

  backend->failWith.clear();
  const TWynikDrukowaniaKuchni dobrze = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  EXPECT_EQ(dobrze.wydrukowane, 1);
  ASSERT_EQ(backend->submitted().size(), 1u);
  const std::string nr = wiersze("select WYDRUK_NR from PXD_KOSZYK where ID = 1002");
  EXPECT_NE(nr, "null");
  // Every kitchen line of the table is reset; the line sent before keeps its number; the
  // bar's line and the other sales point's line are untouched.
  EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK order by ID"),
            "1001;N;null|1002;N;" + nr + "|1003;N;11|1004;N;" + nr + "|1005;N;null|1006;T;null");
  EXPECT_EQ(tekst(backend->submitted()[0].document).toStdString(),
            "ZAMÓWIENIE " + nr + "\nSala 1 - stolik 7\n1\n1 x  Żurek\n2\n2 x  Pierogi ruskie\nAnna");
  // The job's title carries the number of the ticket's record.
  EXPECT_EQ(backend->submitted()[0].job.title.toStdString(), "Zamówienie na kuchnię (bon B1/" + wiersze("select ID from PXD_BONY_KUCHNI") + ")");
  // Nothing left to print.
  EXPECT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).tryb, QChar());
  EXPECT_EQ(backend->submitted().size(), 1u);
}

TEST_F(Kuchnia, AnotherWorkstationsRequestsArePrintedByTheAutoPrintOneModeARun) {
  // The other workstation (a waiter's tablet) has its own connection.
  auto tablet = testenv::openDatabase();
  // The requests are written through the tablet's own connection, as another workstation would
  // write them.
  zadania_wydruku(*tablet, "update PXD_KOSZYK set WYDRUK = 'T' where ID = 1004");
  zadania_wydruku(*tablet, "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, OPERATOR, WYDRUK) "
                           "values (1010, 'B1', 5, 'Rosół', 1, 12, 'M', 5, '1', 'Ola', 'Z')");
  zadania_wydruku(*tablet, "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, OPERATOR, WYDRUK) "
                           "values (1011, 'B1', 5, 'Kompot', 1, 5, 'M', 5, '1', 'Ola', 'N')");
  {
    // While another workstation of the sales point prints, this one leaves the requests.
    TUnikat drukuje(tablet.get());
    // While the tablet holds the unique entry "DRKB1", the run reports zablokowane and submits
    // nothing; the entry is released when drukuje goes out of scope.
    ASSERT_TRUE(drukuje.Dodaj(QStringLiteral("DRKB1"), 0, 0, 0));
    EXPECT_TRUE(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).zablokowane);
    EXPECT_TRUE(backend->submitted().empty());
  }
  // Each run handles one request mode: the first takes the 'Z' line of table 5 and leaves 1004's
  // 'T' for later.
  const TWynikDrukowaniaKuchni pierwszy = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  EXPECT_EQ(pierwszy.tryb, 'Z');
  ASSERT_EQ(backend->submitted().size(), 1u);
  EXPECT_TRUE(tekst(backend->submitted()[0].document).contains("1 x  Rosół"));
  // The 'N' line of the same table is not printed by the 'Z' run.
  EXPECT_FALSE(tekst(backend->submitted()[0].document).contains("Kompot"));
  // Read on the tablet's connection, the second workstation sees 1004 still waiting and 1010
  // reset.
  EXPECT_EQ(testenv::committedRows(*tablet, "select WYDRUK from PXD_KOSZYK where ID in (1004, 1010) order by ID"), "T|N");

  const TWynikDrukowaniaKuchni drugi = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  EXPECT_EQ(drugi.tryb, 'T');
  ASSERT_EQ(backend->submitted().size(), 2u);
  EXPECT_EQ(backend->submitted()[1].job.printer, "kuchnia");
  EXPECT_TRUE(tekst(backend->submitted()[1].document).contains("2 x  Pierogi ruskie"));
  // After the second run no line of "B1" still carries a request.
  EXPECT_EQ(testenv::committedRows(*tablet, "select count(*) from PXD_KOSZYK where WYDRUK <> 'N' and ID_SPRZEDAZY = 'B1'"), "0");
}


TEST_F(Kuchnia, ATicketAndItsBellGoToACupsQueueInTurn) {
  // A private CUPS server with its own file queue; cups.log() is printed on failure to show why.
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
  // Without the recording backend the jobs go to the private server, so the real queue is
  // observed.
  setPrintBackend(nullptr);
  ilosc_dzwonkow_kuchnia = 2;
  Tk_posiflex_w k = bon(QStringLiteral("kuchnia"));
  k.jakie = Tk_posiflex_w::Nowe;
  k.nr_nowe = 21;
  ASSERT_TRUE(k.drukuj()) << k.blad().toStdString();
  EXPECT_TRUE(k.blad().isEmpty()) << k.blad().toStdString();
  std::vector<ZadanieCups> z;
  // Polls up to 600 × 50 ms, about 30 s, until both jobs reach a final IPP state (canceled,
  // aborted or completed).
  for (int i = 0; i < 600; ++i) {
    z = zadania_kolejki("kuchnia");
    if (z.size() == 2 && z[0].stan >= IPP_JSTATE_CANCELED && z[1].stan >= IPP_JSTATE_CANCELED) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(z.size(), 2u) << qPrintable(cups.log());
  // The ticket is queued first and its bell second, as a PDF and a raw job.
  EXPECT_EQ(z[0].tytul, "Zamówienie na kuchnię");
  EXPECT_EQ(z[1].tytul, "Zamówienie na kuchnię - dzwonek");
  EXPECT_EQ(z[0].stan, IPP_JSTATE_COMPLETED) << qPrintable(cups.log());
  EXPECT_EQ(z[1].stan, IPP_JSTATE_COMPLETED) << qPrintable(cups.log());
  EXPECT_EQ(z[0].format, "application/pdf");
  EXPECT_EQ(z[1].format, "application/vnd.cups-raw");
  // The ticket is printed at its own size.
  ipp_t* pytanie = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  const QByteArray uri = QStringLiteral("ipp://localhost/jobs/%1").arg(z[0].id).toLatin1();
  ippAddString(pytanie, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
  ippAddString(pytanie, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  // cupsDoRequest takes and frees the request, so only the response is deleted afterwards.
  ipp_t* odpowiedz = cupsDoRequest(CUPS_HTTP_DEFAULT, pytanie, "/");
  ASSERT_NE(odpowiedz, nullptr);
  ipp_attribute_t* skala = ippFindAttribute(odpowiedz, "print-scaling", IPP_TAG_ZERO);
  EXPECT_EQ(QString::fromUtf8(skala ? ippGetString(skala, 0, nullptr) : ""), "none");
  ippDelete(odpowiedz);
}

// The ticket keeps within the width its printer's queue says it prints.
TEST_F(Kuchnia, TheTicketKeepsToThePrintableWidthItsQueueReports) {
  // Margins of 6 mm left and 2 mm right on the 80 mm roll leave text between 6 and 78 mm.
  backend->margins = QMarginsF(6, 0, 2, 0);
  Tk_posiflex_w k = bon(QStringLiteral("kuchnia"));
  k.jakie = Tk_posiflex_w::Wszystkie;
  // A table name long enough to reach the right-hand limit.
  k.stolik = QStringLiteral("Sala główna przy oknie od strony parku - stolik siódmy");
  ASSERT_TRUE(k.drukuj()) << k.blad().toStdString();
  const auto zlecone = backend->submitted();  // a copy: the document must outlive this line
  ASSERT_EQ(zlecone.size(), 1u);
  const Document& d = zlecone[0].document;
  double prawy = 0;
  for (const TextRun& r : d.textRuns(0)) {
    EXPECT_GE(r.rect.left(), mmToUnits(6) - 1) << r.text.toStdString();
    EXPECT_LE(r.rect.right(), mmToUnits(78) + 1) << r.text.toStdString();
    // The rightmost text edge is kept for the check below.
    prawy = std::max(prawy, r.rect.right());
  }
  // The right-aligned table name ends at the printable edge.
  EXPECT_NEAR(prawy, mmToUnits(78), mmToUnits(1));
}

TEST_F(Kuchnia, ALineATabletAddsWhileTicketsPrintReachesTheKitchenOnce) {
  auto tablet = testenv::openDatabase();
  zadania_wydruku(*tablet, "update PXD_KOSZYK set WYDRUK = 'T' where ID = 1002");
  zadania_wydruku(*tablet, "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, OPERATOR, WYDRUK) "
                           "values (1010, 'B1', 5, 'Rosół', 1, 12, 'M', 5, '1', 'Ola', 'T')");
  // The wrapper records into backend and calls przy_wydruku while a ticket is being printed.
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(backend);
  setPrintBackend(przerwa);
  // Table 5's ticket goes first; while it prints, the tablet orders for table 7.
  przerwa->przy_wydruku = [&] {
    zadania_wydruku(*tablet, "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, OPERATOR, WYDRUK) "
                             "values (1020, 'B1', 7, 'Kotlet', 1, 30, 'M', 7, '1', 'Ola', 'T')");
  };
  // Two runs: the first prints table 5's ticket, during which Kotlet arrives for table 7; Kotlet
  // and the soup must each appear on exactly one ticket over both runs.
  for (int run = 0; run < 2; ++run) drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  QStringList bony;
  for (const auto& z : backend->submitted()) bony << tekst(z.document);
  EXPECT_EQ(bony.join('\n').count(QStringLiteral("Kotlet")), 1) << bony.join(QStringLiteral("\n---\n")).toStdString();
  EXPECT_EQ(bony.join('\n').count(QStringLiteral("Żurek")), 1);
  // Kotlet carries the number of the ticket it was printed on.
  na_jednym_bonie(1020);
}

namespace {

// The program's clock scale for the test's length, so a held job counts as stuck at once.
class SkalaCzasu {
 public:
  // The current scale is saved and restored by the destructor, so a failed assertion cannot leave
  // the shortened clock behind.
  explicit SkalaCzasu(double skala) : poprzednia_(platform::clock::timeScale()) { platform::clock::setTimeScale(skala); }
  ~SkalaCzasu() { platform::clock::setTimeScale(poprzednia_); }

 private:
  double poprzednia_;
};

}  // namespace

// On a print server with a default printer at the reception: a kitchen printer that is not
// installed, stopped, refusing jobs or not answering gets nothing, nothing goes to the
// reception, the waiters are told which printer and why, and the lines wait until it prints.
TEST_F(Kuchnia, AKitchenPrinterThatIsMissingStoppedRefusingOrSilentGetsNothingAndItsLinesWait) {
  using Krok = std::function<QString(testenv::PrivateCups&)>;
  // Both PPDs describe an 80 mm roll; the "72" one reports 4 mm unprintable on each side, as the
  // last check of the test shows.
  const QString rolka = testenv::fixture("cups/rolka-80mm.ppd"), rolka72 = testenv::fixture("cups/rolka-80mm-72.ppd");
  // przygotuj and napraw return an error text, empty on success; powod is the reason expected
  // after the common first line of the message.
  struct Przypadek {
    const char* nazwa;
    Krok przygotuj;
    const char* powod;
    Krok napraw;  // none: left as it is
  };
  const Przypadek przypadki[] = {
      {"missing", [](testenv::PrivateCups&) { return QString(); }, "Brak drukarki „kuchnia”: nie ma jej w systemie.",
       [&](testenv::PrivateCups& c) { return c.addFileQueue("kuchnia", "Kuchnia", rolka72); }},
      {"stopped",
       [&](testenv::PrivateCups& c) {
         const QString dodana = c.addFileQueue("kuchnia", "Kuchnia", rolka);
         return dodana + c.command("cupsdisable", {"kuchnia"});
       },
       "Drukarka „kuchnia” jest zatrzymana.", [](testenv::PrivateCups& c) { return c.command("cupsenable", {"kuchnia"}); }},
      {"refusing",
       [&](testenv::PrivateCups& c) {
         const QString dodana = c.addFileQueue("kuchnia", "Kuchnia", rolka);
         return dodana + c.command("cupsreject", {"kuchnia"});
       },
       "Drukarka „kuchnia” nie przyjmuje zadań.", [](testenv::PrivateCups& c) { return c.command("cupsaccept", {"kuchnia"}); }},
      {"silent device",
       [](testenv::PrivateCups& c) {
         // A device nobody listens at: the job the spooler took stays there.
         QString blad = c.addRawQueue("kuchnia", testenv::freePort());
         // A raw queue pointing at an unused port takes the job but never delivers it; the loop
         // waits up to 200 × 50 ms for the queue to report itself stalled.
         const Outcome pierwszy = sendRawToPrinter("kuchnia", "x", "próba");
         if (!pierwszy.ok) blad += pierwszy.error;
         for (int i = 0; i < 200 && !printBackend()->queueState("kuchnia").stalled; ++i)
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         return blad;
       },
       "Drukarka „kuchnia” nie odpowiada: wcześniejsze wydruki wciąż czekają w jej kolejce.", nullptr},
  };
  // The real backend and a clock at 1/100 speed, so a job held on the silent queue counts as stuck
  // at once.
  setPrintBackend(nullptr);
  SkalaCzasu skala(0.01);
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    // Each case gets a fresh server with "recepcja" as the default queue, so the test can show
    // that nothing falls back to it.
    testenv::PrivateCups cups;
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    ASSERT_EQ(cups.addFileQueue("recepcja", "Recepcja", rolka).toStdString(), "");
    ASSERT_EQ(cups.lpadmin({"-d", "recepcja"}).toStdString(), "");
    ASSERT_EQ(p.przygotuj(cups).toStdString(), "") << qPrintable(cups.log());
    // The ticket records are cleared and both kitchen lines are put back to waiting with no
    // number, so every case starts from the same state.
    zadania_wydruku(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null where ID in (1002, 1004)");

    const TWynikDrukowaniaKuchni wynik = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    EXPECT_EQ(wynik.nieudane, 1);
    EXPECT_EQ(wynik.wydrukowane, 0);
    // The message names the table, the table's name from the settings file and the printer, then
    // gives the case's reason on a second line.
    EXPECT_EQ(wynik.bledy.join('|').toStdString(),
              std::string("Nie wydrukowano zamówienia na kuchnię: stolik 7 (Sala 1 - stolik 7), drukarka „kuchnia”.\n") + p.powod);
    EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"), "1002;T;null|1004;T;null");
    // The bill screen's ticket likewise.
    pytania = {};
    TWydruk td;
    td.handle_db = dm->IBBaza.attachment();
    td.drukarka = QStringLiteral("kuchnia");
    td.kolory(1) = 7;
    td.kolory(2) = Tk_posiflex_w::Nowe;
    TBonKuchenny bon;
    // The bill screen entry fails the same way, records no printed line and asks exactly once,
    // with the same reason.
    EXPECT_FALSE(drukuj_bon_kuchenny(td, &bon));
    EXPECT_TRUE(bon.wydrukowane.empty());
    ASSERT_EQ(pytania.asked().size(), 1u);
    EXPECT_EQ(pytania.asked()[0].text.toStdString(), std::string("Nie wydrukowano: zamówienie na kuchnię na drukarce „kuchnia”.\n") + p.powod);
    EXPECT_TRUE(zadania_kolejki("recepcja").empty());
    // The waiters are told once while the printer stays so.
    QStringList zgloszone;
    // nowe_bledy_kuchni returns only the messages not yet in zgloszone and adds them to it, so the
    // first call returns all of them and a repeat of the same failure returns none.
    EXPECT_EQ(nowe_bledy_kuchni(zgloszone, wynik), wynik.bledy);
    EXPECT_TRUE(nowe_bledy_kuchni(zgloszone, drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych)).isEmpty());
    // The silent device has no repair step, so its case ends here.
    if (!p.napraw) continue;

    // Once repaired, the next run prints a single job, and both lines end as 'N' with a number.
    ASSERT_EQ(p.napraw(cups).toStdString(), "") << qPrintable(cups.log());
    const TWynikDrukowaniaKuchni potem = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    EXPECT_EQ(potem.wydrukowane, 1);
    EXPECT_TRUE(potem.bledy.isEmpty()) << potem.bledy.join('|').toStdString();
    EXPECT_EQ(wiersze("select count(*) from PXD_KOSZYK where ID in (1002, 1004) and WYDRUK = 'N' and WYDRUK_NR is not null"), "2");
    EXPECT_EQ(zadania_kolejki("kuchnia").size(), 1u);
    EXPECT_TRUE(zadania_kolejki("recepcja").empty());
  }
  // A queue tells what its roll prints.
  testenv::PrivateCups cups;
  ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", rolka72).toStdString(), "");
  // An 80 mm page on the 72 mm queue gets 4 mm on each side; a queue that does not exist gets back
  // the fallback margins it was given.
  EXPECT_EQ(unprintableMargins("kuchnia", QSizeF(80, 297), QMarginsF()), QMarginsF(4, 0, 4, 0));
  EXPECT_EQ(unprintableMargins("brak", QSizeF(80, 297), QMarginsF(1, 2, 3, 4)), QMarginsF(1, 2, 3, 4));
}

// The workstation is killed between the print server taking a ticket and the marking of its
// lines (or before the ticket reached the server); started again, it settles the ticket from
// the server's job list: the dish reaches the kitchen once.
TEST_F(Kuchnia, AWorkstationKilledWhileATicketIsSentPrintsItOnceWhenStartedAgain) {
  struct Przypadek {
    const char* nazwa;
    // When true, the queue starts refusing jobs at the moment of printing, so the ticket never
    // reaches the server.
    bool serwer_odmawia;  // the job never reaches the server
  };
  SkalaCzasu skala(0.01);
  for (const Przypadek& p : {Przypadek{"taken by the server", false}, Przypadek{"never reached the server", true}}) {
    SCOPED_TRACE(p.nazwa);
    testenv::PrivateCups cups;
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-80mm.ppd")).toStdString(), "");
    zadania_wydruku(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null where ID in (1002, 1004)");
    zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'N' where ID not in (1002, 1004)");
    // The pausing wrapper sits on a real CUPS backend, so the job really goes to the private
    // server.
    auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
    setPrintBackend(przerwa);
    {
      auto stanowisko = testenv::openDatabase();
      // At the moment of printing the workstation's connection is cut, using dm->IBBaza and
      // stanowisko, as if the program died.
      przerwa->przy_wydruku = [&] {
        zerwij(dm->IBBaza, *stanowisko);
        if (p.serwer_odmawia) cups.command("cupsreject", {"kuchnia"});
      };
      // The cut connection makes the run throw; the exception stands in for the program ending
      // here.
      try {
        drukuj_zamowienia_kuchni(*stanowisko, bar, katalog_danych);
      } catch (const std::exception&) {
        // the connection is gone: the program dies here
      }
    }
    // The queue accepts jobs again before the restart, so a resend can be printed.
    if (p.serwer_odmawia) ASSERT_EQ(cups.command("cupsaccept", {"kuchnia"}).toStdString(), "");
    setPrintBackend(nullptr);
    auto ponownie = testenv::openDatabase();
    // Two runs on a new connection, as the program would run after being started again.
    for (int run = 0; run < 2; ++run) drukuj_zamowienia_kuchni(*ponownie, bar, katalog_danych);
    if (p.serwer_odmawia) {
      // The server's list cannot tell a job it never took from one it forgot: the lines wait,
      // and a person, asked after a while, has it sent again.
      EXPECT_TRUE(zakonczone_zadania("kuchnia").empty());
      // The ticket record is backdated by an hour, so the run's pytania list includes this ticket.
      testenv::executeCommitted(*ponownie, "update PXD_BONY_KUCHNI set DATA_WPISU = dateadd(-1 hour to current_timestamp)");
      pytania = {};
      // One scripted answer; answersLeft() of 0 shows it was asked exactly once.
      pytania.answer(false);
      zapytaj_o_bony(*ponownie, bar, drukuj_zamowienia_kuchni(*ponownie, bar, katalog_danych).pytania);
      EXPECT_EQ(pytania.answersLeft(), 0);
    }
    const std::vector<ZadanieCups> z = zakonczone_zadania("kuchnia");
    // Exactly one completed job in both cases, titled with the ticket record, and both lines on
    // that one ticket.
    ASSERT_EQ(z.size(), 1u) << qPrintable(cups.log());
    EXPECT_EQ(z[0].stan, IPP_JSTATE_COMPLETED);
    EXPECT_TRUE(z[0].tytul.startsWith("Zamówienie na kuchnię (bon B1/")) << z[0].tytul.toStdString();
    na_jednym_bonie(1004);
  }
}

// The print server takes a ticket but its answer is lost on the way back: the server's own
// job list shows the job, so its lines are marked and it is not printed again.
TEST_F(Kuchnia, ATicketWhoseAnswerIsLostIsFoundInTheServersListAndNotPrintedAgain) {
  zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T' where ID in (1002, 1004)");
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(backend);
  setPrintBackend(przerwa);
  // The backend takes the job but the answer is lost; the run still counts it as printed and
  // reports no error.
  przerwa->gub_odpowiedz = true;
  QStringList zgloszone;
  const TWynikDrukowaniaKuchni pierwszy = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  EXPECT_EQ(pierwszy.wydrukowane, 1);
  EXPECT_TRUE(nowe_bledy_kuchni(zgloszone, pierwszy).isEmpty()) << pierwszy.bledy.join('|').toStdString();
  // The second run finds nothing to send, so the backend still holds a single job.
  drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
  EXPECT_EQ(backend->submitted().size(), 1u);
  na_jednym_bonie(1004);
}

// A ticket the server took but did not print: its lines are put back as they were read
// (new, with the request the run answered) and the waiters are told once. A stopped job is
// cancelled rather than printed late. (A held job is left held: see the kitchen tickets'
// own tests.)
TEST_F(Kuchnia, ATicketTheServerTookButDidNotPrintPutsItsLinesBackAndIsToldOnce) {
  using Krok = std::function<QString(testenv::PrivateCups&, int zadanie)>;
  struct Przypadek {
    const char* nazwa;
    const char* ppd;
    // Extra lpadmin options for the queue, appended after the common ones.
    QStringList opcje;  // of the queue
    Krok koniec;        // ends the ticket's job unprinted
    const char* powod;
  };
  // The "cancelled" queue holds every job indefinitely, so the job is still held when the test
  // cancels it.
  const Przypadek przypadki[] = {
      {"cancelled", "cups/rolka-80mm.ppd", {"-o", "job-hold-until-default=indefinite"},
       [](testenv::PrivateCups&, int zadanie) { return QString(cupsCancelJob2(CUPS_HTTP_DEFAULT, "kuchnia", zadanie, 0) == IPP_STATUS_OK ? "" : "cancel refused"); },
       "wydruk anulowano w kolejce drukarki"},
      {"stopped by a failing filter", "cups/filtr-zawodzi.ppd", {"-o", "printer-error-policy=abort-job"},
       [](testenv::PrivateCups&, int zadanie) {
         // Waits up to 200 × 50 ms for the backend to list the job as Stopped.
         for (int i = 0; i < 200; ++i) {
           for (const JobInfo& j : printBackend()->jobs("kuchnia").value_or(std::vector<JobInfo>{}))
             if (j.id == zadanie && j.status == JobStatus::Stopped) return QString();
           std::this_thread::sleep_for(std::chrono::milliseconds(50));
         }
         return QString("the job did not stop");
       },
       "wydruk zatrzymał się na błędzie drukarki lub filtra, więc go anulowano"},
  };
  setPrintBackend(nullptr);
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    testenv::PrivateCups cups;
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    // The queue is enabled and writes to a file on the server, with the case's PPD and options.
    ASSERT_EQ(cups.lpadmin(QStringList{"-p", "kuchnia", "-E", "-v", QStringLiteral("file://%1").arg(cups.outputFile("kuchnia")), "-P",
                                       testenv::fixture(p.ppd), "-D", "Kuchnia"} +
                           p.opcje)
                  .toStdString(),
              "");
    zadania_wydruku(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T', WYDRUK_NR = null where ID in (1002, 1004)");
    // The run counts the ticket as printed once the server has taken it, and marks both lines 'N'
    // with its number before the job has printed.
    const TWynikDrukowaniaKuchni pierwszy = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    ASSERT_EQ(pierwszy.wydrukowane, 1) << pierwszy.bledy.join('|').toStdString();
    const std::string nr = wiersze("select WYDRUK_NR from PXD_KOSZYK where ID = 1002");
    ASSERT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"), "1002;N;" + nr + "|1004;N;" + nr);
    const std::vector<ZadanieCups> z = zadania_kolejki("kuchnia");
    ASSERT_EQ(z.size(), 1u);
    ASSERT_EQ(p.koniec(cups, z[0].id).toStdString(), "") << qPrintable(cups.log());

    QStringList zgloszone;
    // Settling finds the job that ended unprinted, puts both lines back to 'T' without a number
    // and says so once.
    const TRozliczenieBonow rozliczenie = rozlicz_bony(dm->IBBaza, bar);
    EXPECT_EQ(rozliczenie.komunikaty.join('|').toStdString(),
              std::string("Nie wydrukowano zamówienia na kuchnię: stolik 7 (Sala 1 - stolik 7), drukarka „kuchnia”: ") + p.powod +
                  ". Pozycje czekają na ponowne wysłanie.");
    EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"), "1002;T;null|1004;T;null");
    // The stopped job is gone: it cannot print late beside the next ticket.
    for (const ZadanieCups& j : zakonczone_zadania("kuchnia")) EXPECT_NE(j.stan, IPP_JSTATE_COMPLETED);
    // Told once: settled tickets are not told again.
    EXPECT_TRUE(rozlicz_bony(dm->IBBaza, bar).komunikaty.isEmpty());
    EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"), "1002;T;null|1004;T;null");
  }
}

// The bill screen's ticket is followed the same way: aborted, its new lines are new again.
TEST_F(Kuchnia, ABillScreenTicketThatAbortsLeavesItsLinesNew) {
  TWydruk td;
  td.handle_db = dm->IBBaza.attachment();
  td.drukarka = QStringLiteral("kuchnia");
  td.kolory(1) = 7;
  td.kolory(2) = Tk_posiflex_w::Nowe;
  // Order number 15, which the printed lines take as their WYDRUK_NR.
  td.kolory(3) = 15;
  TBonKuchenny bon;
  ASSERT_TRUE(drukuj_bon_kuchenny(td, &bon));
  EXPECT_EQ(bon.wydrukowane, std::vector<int>({1002, 1004}));
  EXPECT_EQ(wiersze("select ID, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1003, 1004) order by ID"), "1002;15|1003;11|1004;15");
  ASSERT_EQ(backend->submitted().size(), 1u);
  // Still printing: nothing changes.
  backend->jobStatus[backend->submitted()[0].id] = JobStatus::Processing;
  EXPECT_TRUE(rozlicz_bony(dm->IBBaza, bar).komunikaty.isEmpty());
  EXPECT_EQ(wiersze("select ID, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"), "1002;15|1004;15");
  // An aborted job yields one message, and the new lines go back to 'N' with no number, while 1003
  // keeps 11.
  backend->jobStatus[backend->submitted()[0].id] = JobStatus::Aborted;
  const TRozliczenieBonow r = rozlicz_bony(dm->IBBaza, bar);
  ASSERT_EQ(r.komunikaty.size(), 1);
  EXPECT_TRUE(r.komunikaty[0].contains("system drukowania przerwał wydruk")) << r.komunikaty[0].toStdString();
  EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1003, 1004) order by ID"),
            "1002;N;null|1003;N;11|1004;N;null");
  // A ticket already settled is not reported again.
  EXPECT_TRUE(rozlicz_bony(dm->IBBaza, bar).komunikaty.isEmpty());
  // Settled tickets of the sales point are dropped after a month, whichever workstation
  // recorded them.
  zadania_wydruku(dm->IBBaza, "update PXD_BONY_KUCHNI set DATA_WPISU = dateadd(-31 day to current_timestamp)");
  zadania_wydruku(dm->IBBaza, "insert into PXD_BONY_KUCHNI (ID, ID_SPRZEDAZY, STOLIK, BONOWNIK, KOMPUTER, STAN, DATA_WPISU) "
                              "values (900, 'B1', 7, 'kuchnia', 'INNE-01', 'K', dateadd(-31 day to current_timestamp))");
  zadania_wydruku(dm->IBBaza, "insert into PXD_BONY_KUCHNI (ID, ID_SPRZEDAZY, STOLIK, BONOWNIK, KOMPUTER, STAN) "
                              "values (901, 'B1', 7, 'kuchnia', 'BAR-01', 'K')");
  rozlicz_bony(dm->IBBaza, bar);
  EXPECT_EQ(wiersze("select ID from PXD_BONY_KUCHNI order by ID"), "901");
}

// Another workstation has an uncommitted change on a line of the table (a note being typed).
// On an earlier line of the group the marking does not touch it; on a printed line the
// marking waits a bounded time, the operator is told, and the ticket is not printed again:
// the next run marks it once the other transaction ends.
TEST_F(Kuchnia, AMarkingThatMeetsAnotherTransactionNeverPrintsTheTicketAgain) {
  struct Przypadek {
    const char* nazwa;
    const char* tryb;
    int zmieniana;  // the line the other workstation edits
    bool oznaczone_od_razu;
  };
  SkalaCzasu skala(0.01);
  for (const Przypadek& p : {Przypadek{"an earlier line of the group, new lines", "T", 1003, true},
                             Przypadek{"a line sent before, all lines", "W", 1003, true},
                             Przypadek{"a line the ticket prints", "T", 1004, false}}) {
    SCOPED_TRACE(p.nazwa);
    const size_t przed = backend->submitted().size();
    zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'N'");
    zadania_wydruku(dm->IBBaza, "delete from PXD_BONY_KUCHNI");
    zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK_NR = null where ID in (1002, 1004)");
    testenv::executeCommitted(dm->IBBaza, QStringLiteral("update PXD_KOSZYK set WYDRUK = '%1' where ID = 1002").arg(p.tryb));
    auto tablet = testenv::openDatabase();
    // A read-committed, record-version, no-wait transaction on the tablet, whose uncommitted
    // update keeps a lock on its row until commit.
    auto edycja = std::make_unique<platform::db::Transaction>(*tablet, platform::db::TransactionOptions().readCommitted().recVersion().nowait());
    edycja->start();
    {
      platform::db::Statement s(*edycja);
      s.setSql(QStringLiteral("update PXD_KOSZYK set WYDRUK_OPIS = 'bez soli' where ID = %1").arg(p.zmieniana));
      s.execute();
    }
    QStringList zgloszone;
    // The first run prints while that lock is held; the ticket is submitted in every case.
    const TWynikDrukowaniaKuchni pierwszy = drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    const QStringList powiedziane = nowe_bledy_kuchni(zgloszone, pierwszy);
    EXPECT_EQ(backend->submitted().size(), przed + 1);
    // coalesce turns a missing number into "0", so the query yields a number even when the line
    // was not marked.
    const std::string nr = wiersze("select coalesce(WYDRUK_NR, 0) from PXD_KOSZYK where ID = 1002");
    if (p.oznaczone_od_razu) {
      EXPECT_TRUE(powiedziane.isEmpty()) << powiedziane.join('|').toStdString();
      EXPECT_EQ(wiersze("select ID, WYDRUK, WYDRUK_NR from PXD_KOSZYK where ID in (1002, 1004) order by ID"),
                "1002;N;" + nr + "|1004;N;" + nr);
    } else {
      // When the locked line is one the ticket prints, the marking fails and the operator gets one
      // message saying the ticket printed but could not be marked.
      ASSERT_EQ(powiedziane.size(), 1);
      EXPECT_TRUE(powiedziane[0].startsWith("Zamówienie na kuchnię dla stolika 7 (Sala 1 - stolik 7) wydrukowano na drukarce „kuchnia”, "
                                            "ale nie udało się oznaczyć"))
          << powiedziane[0].toStdString();
      // Still held: not printed again, not told again.
      EXPECT_TRUE(nowe_bledy_kuchni(zgloszone, drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych)).isEmpty());
      EXPECT_EQ(backend->submitted().size(), przed + 1);
    }
    // After commit, the next run marks the lines without printing again, and both carry one
    // ticket's number.
    edycja->commit();
    edycja.reset();
    drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych);
    EXPECT_EQ(backend->submitted().size(), przed + 1);
    na_jednym_bonie(1004);
  }
}

// A tablet asks to print an earlier line again while a run prints the new lines: the
// run resets only the requests it read, so the next run prints the reprint.
TEST_F(Kuchnia, AReprintRequestSetWhileATicketPrintsIsKept) {
  // Only 1004 waits; the tablet asks to reprint 1003 while that ticket prints.
  zadania_wydruku(dm->IBBaza, "update PXD_KOSZYK set WYDRUK = 'T' where ID = 1004");
  auto tablet = testenv::openDatabase();
  auto przerwa = std::make_shared<testenv::WydrukZPrzerwa>(backend);
  setPrintBackend(przerwa);
  przerwa->przy_wydruku = [&] { zadania_wydruku(*tablet, "update PXD_KOSZYK set WYDRUK = 'Z' where ID = 1003"); };
  EXPECT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).tryb, 'T');
  // The run resets only the request it read: 1004 becomes 'N' while 1003 keeps the 'Z' set during
  // printing.
  EXPECT_EQ(wiersze("select ID, WYDRUK from PXD_KOSZYK where ID in (1003, 1004) order by ID"), "1003;Z|1004;N");
  EXPECT_EQ(drukuj_zamowienia_kuchni(dm->IBBaza, bar, katalog_danych).tryb, 'Z');
  ASSERT_EQ(backend->submitted().size(), 2u);
  EXPECT_TRUE(tekst(backend->submitted()[1].document).contains("1 x  Zestaw obiadowy"));
  EXPECT_EQ(wiersze("select WYDRUK from PXD_KOSZYK where ID = 1003"), "N");
}

namespace {

// Where each text of the pages reaches on the page (in page units), as laid out with its font.
struct Zasieg {
  // lewy and prawy are the text's left and right edges in page units.
  QString tekst;
  double lewy, prawy;
};
// Non-text and empty operations are skipped. The width is measured with the operation's own font
// and placed by its alignment: right-aligned text in a rect ending at 200 with width 20 spans 180
// to 200, and centred text sits half its width either side of the centre.
std::vector<Zasieg> zasiegi(const Document& d) {
  std::vector<Zasieg> z;
  for (const Page& p : d.pages)
    for (const PageOp& op : p.ops) {
      if (op.kind != PageOp::Kind::Text || op.text.isEmpty()) continue;
      const double szer = QFontMetricsF(d.fonts[static_cast<size_t>(op.font)].toFont()).horizontalAdvance(op.text);
      const int poziom = op.align & Qt::AlignHorizontal_Mask;
      const double lewy = poziom & Qt::AlignRight ? op.rect.right() - szer
                          : poziom & Qt::AlignHCenter ? op.rect.center().x() - szer / 2
                                                      : op.rect.left();
      z.push_back({op.text, lewy, lewy + szer});
    }
  return z;
}

}  // namespace

// A 58 mm kitchen roll: the ticket and the narrow issue document are laid out on the queue's
// own paper, every text whole within the width it prints, names wrapped at whole words.
TEST_F(Kuchnia, ATicketAndTheNarrowIssueDocumentFitA58mmRoll) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  // A 58 mm roll queue on the private server; the wrapper keeps each document it sends in wyslane.
  ASSERT_EQ(cups.addFileQueue("kuchnia", "Kuchnia", testenv::fixture("cups/rolka-58mm.ppd")).toStdString(), "");
  auto zapis = std::make_shared<testenv::WydrukZPrzerwa>(std::make_shared<CupsBackend>());
  setPrintBackend(zapis);
  // A name too long for one line on 58 mm, so it has to wrap.
  testenv::executeCommitted(dm->IBBaza, QStringLiteral("update PXD_KOSZYK set NAZWA = 'Pierogi ruskie z cebulką i skwarkami domowej roboty' where ID = 1004"));
  Tk_posiflex_w k = bon(QStringLiteral("kuchnia"));
  k.jakie = Tk_posiflex_w::Wszystkie;
  k.nr_nowe = 12345;
  k.stolik = QStringLiteral("Sala 1 - stolik 7");
  ASSERT_TRUE(k.drukuj()) << k.blad().toStdString();
  TWydruk td;
  td.handle_db = dm->IBBaza.attachment();
  td.drukarka = QStringLiteral("kuchnia");
  td.tlo = bar;
  td.kolory(1) = 7;
  td.pytanie = QStringLiteral("Sala 1 - stolik 7, zamówienie na wynos dla gości z pokoju 12");
  // The issue document gets its long header through pytanie and its line ids through tytul.
  td.tytul = lista_in_int(QStringLiteral("K.ID"), {1001, 1002, 1003, 1004});
  ASSERT_TRUE(Tstolik_wyd_posiflex().drukuj(td));
  // The ticket is sent first and the issue document second.
  ASSERT_EQ(zapis->wyslane.size(), 2u);
  const Document& bilet = zapis->wyslane[0];
  const Document& wydanie = zapis->wyslane[1];
  for (const Document* d : {&bilet, &wydanie}) {
    ASSERT_GT(d->pageCount(), 0);
    EXPECT_NEAR(d->pages[0].size.width(), mmToUnits(58), 1);
    for (const Zasieg& z : zasiegi(*d)) {
      // Every text, measured with its font, stays between 5 and 53 mm of the 58 mm page, within
      // one unit.
      EXPECT_GE(z.lewy, mmToUnits(5) - 1) << z.tekst.toStdString();
      EXPECT_LE(z.prawy, mmToUnits(53) + 1) << z.tekst.toStdString();
    }
  }
  const QString t = tekst(bilet);
  for (const char* calosc : {"ZAMÓWIENIE 12345", "Sala 1 - stolik 7", "2 x ", "Anna"}) EXPECT_TRUE(t.contains(QString::fromUtf8(calosc))) << calosc << "\n" << t.toStdString();
  // The long name wraps between whole words.
  QStringList nazwa;
  // Collects the text pieces that belong to the long name. More than one piece, joined by single
  // spaces back into the whole name, shows the name is broken only at spaces.
  for (const Zasieg& z : zasiegi(bilet))
    if (QStringLiteral("Pierogi ruskie z cebulką i skwarkami domowej roboty").contains(z.tekst)) nazwa << z.tekst;
  EXPECT_GT(nazwa.size(), 1);
  EXPECT_EQ(nazwa.join(' '), "Pierogi ruskie z cebulką i skwarkami domowej roboty");
}
