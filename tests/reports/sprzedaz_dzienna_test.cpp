/*
 * Tests the daily sales report and the operator's settlement by payment form against a test
 * database. The fixture clears the sale tables, builds a day of receipts, cancellations and room
 * charges through the program's own save and room move, and works out the expected sums from its
 * own records. Each test then reads the data with the report's loader, totals it with the summing
 * routine, builds and renders the pages, or prints through a recording print backend, a scripted
 * question seam, a modal driver or a private print server. The order is always sale data first,
 * then `dane`/`wczytaj_sprzedaz_platnosciami`, then summing or building.
 */
#include "reports/sprzedaz_dzienna.h"
#include "reports/sprzedaz_platnosciami_wydruk.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/Seam.h"
#include "reports/podglad_wydruku.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/main/glowne_logowanie.h"
#include "sales/payment/rachunek_platnosci.h"
#include "sales/payment/rachunek_zapis.h"
#include "settings/ustawienia.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/KasaBezObslugi.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ZapisBezOkien.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <map>

using namespace platform::db;
using namespace platform::report;
using platform::Currency;

namespace {

// Registry key under which `SetUp` writes the settings that the save and the card terminal read.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
// Every stamp in the tests is an offset from this day, through `o`.
const QDate kDzien(2026, 3, 15);
const QString kKowalska = QStringLiteral("Kowalska Anna");
const QString kNowak = QStringLiteral("Nowak Piotr");

// Dereferences the parse result unchecked, so only literals known to parse may be passed.
Currency zl(const char* t) { return *Currency::parse(QString::fromLatin1(t)); }
// Builds a stamp `dni` days from `kDzien`: `o(0, 12)` is noon of the day, `o(1, 0)` the next
// midnight and `o(-1, 23, 59, 59)` the last second before the day.
QDateTime o(int dni, int h, int m = 0, int s = 0) { return QDateTime(kDzien.addDays(dni), QTime(h, m, s)); }

using Otoczenie = testenv::ZapisBezOkien;

// One receipt of the day as the test knows it, whatever the report makes of it.
struct Paragon {
  QString oper;
  // Amounts as the sale was saved; `dzien` and the first test rebuild the expected cash and card
  // split from these and `na_karte`.
  Currency gotowka, karta, karnet;
  QDateTime wpis;
  bool fiskalny = true;
  QDateTime anulowany;  // invalid: not cancelled
  bool na_karte = false;  // paid in cash, then changed to card
};

// Basket charges of a patient: (value, stamp).
struct Koszyk {
  Currency wartosc;
  QDateTime wpis;
  QString oper;
};

// Shares one bar workstation, an open bill on table 5, a recording print backend and scripted
// questions across every test. `paragony` and `koszyki` mirror what was written, so expected
// values come from the sales rather than from the report.
class SprzedazDnia : public testenv::StanowiskoBar1 {
 protected:
  // The clock is fixed at noon of the day before any save runs, so saves and reports all see the
  // same "now".
  void SetUp() override {
    StanowiskoBar1::SetUp();
    platform::clock::setNow(o(0, 12));
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    zapisz_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("0.0.0.0"));
    // Empties every table the reports read, so each test's rows are the only ones a report can
    // find; `OtherDocumentKindsGiveTheirRows` depends on this to expect exactly one row.
    for (const char* t : {"delete from DET_NAG", "delete from KASA", "delete from KURACJUSZE_KOSZYK", "delete from FK_NAG",
                          "delete from KS_NAG", "delete from KARNET_KOREKTA", "delete from NOTY_KS_NAG",
                          "delete from KARNET_DOLADOANIA", "delete from KARNETY_KOREKTY_PLATNOSCI"})
      sql(t);
    // Gives pass 1, which `sprzedaj` charges for pass payments, the same balance at the start of
    // every test.
    sql("update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = 1000 where ID = 1");
    // Table 5 is the table every sold line and room move below uses.
    rachunek.otworz(5);
    backend = std::make_shared<RecordingPrintBackend>();
    // The single listed printer bears the name `zlecenie` asks for, so printing finds it unless a
    // test clears the list.
    backend->printerList = {{QStringLiteral("raporty"), QStringLiteral("Drukarka raportów"), true}};
    setPrintBackend(backend);
  }
  // Undoes `SetUp` in reverse: the backend is detached and the bill closed before the base
  // teardown, and the clock is released last.
  void TearDown() override {
    setPrintBackend(nullptr);
    rachunek.zamknij();
    StanowiskoBar1::TearDown();
    platform::clock::reset();
  }
  void sql(const QString& tekst) { wykonaj(tekst); }
  void sql(const char* tekst) { wykonaj(QString::fromUtf8(tekst)); }
  static QString ts(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

  // The receipt sold through the program's save, then stamped, cancelled or changed as the
  // day had it.
  void sprzedaj(const Paragon& p) {
    // The basket line is priced at the receipt's full total, so the payments given exactly settle
    // it.
    const Currency suma = p.gotowka + p.karta + p.karnet;
    // One line with quantity 1 and no discount, so its price is the value the save settles.
    sql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, "
                       "ID_MAG) values (gen_id(PXD_KOSZYK_ID_GEN, 1), 'BAR1', 5, 'Kąpiel', %1, 1, 0, '23', 'U', 1)")
            .arg(suma.toString(2, '.')));
    TZapis_sprzedazy d;
    d.ibtran = rachunek.ibtran();
    d.stolik = 5;
    // Operator number 2 for Kowalska and 3 for anyone else, matching the login `PokojBezOkien`
    // gives Kowalska.
    d.oper = R_oper{p.oper, p.oper == kKowalska ? 2 : 3, 0, QStringLiteral("FK"), QString()};
    d.gotowka = p.gotowka;
    d.karta = p.karta;
    d.karnet = p.karnet;
    // A pass amount needs a pass to charge, and pass 1 is the one `SetUp` filled.
    if (!p.karnet.isZero()) d.id_karnetu = 1;
    // A non-fiscal receipt is saved without printing, which is what the report shows as not
    // fiscalised.
    ot.druk = p.fiskalny;
    const TWynik_zapisu w = zapisz_sprzedaz(d, ot);
    // On failure the environment's collected messages explain why; the remaining steps are
    // skipped.
    ASSERT_EQ(w.wynik, 0) << ot.komunikaty.join('|').toStdString();
    // The saved header is restamped to the day the test wants, so a receipt can fall on any day
    // whatever the clock says.
    sql(QStringLiteral("update DET_NAG set DATA_WPISU = '%1' where ID = %2").arg(ts(p.wpis)).arg(w.id_naglowka));
    if (p.anulowany.isValid())
      sql(QStringLiteral("insert into DET_ANUL (ID_NAG, DATA_ANULACJI, ANULOWAL, POWOD) values (%1, '%2', 2, "
                         "'Pomyłka kelnera')")
              .arg(w.id_naglowka)
              .arg(ts(p.anulowany)));
    // The payment-change window's rows: the cash payment becomes a card payment.
    if (p.na_karte)
      sql(QStringLiteral("update DET_NAG_PL set RODZAJ = 'K' where ID_NAG = %1 and RODZAJ = 'G'").arg(w.id_naglowka));
    // Recorded only after a successful save, so the expected sums never include a receipt that was
    // not written.
    paragony.push_back(p);
  }
  // Charges moved to a patient's room through the room road.
  void na_pokoj(const std::vector<Koszyk>& pozycje) {
    // Price is value / 1.8 because quantity 2 at 10% off multiplies it by 1.8 again; 36 becomes
    // 20.00 and then 20 × 2 × 0.9 = 36.
    for (const Koszyk& k : pozycje)
      sql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, "
                         "ID_MAG, DATA_WPISU) values (gen_id(PXD_KOSZYK_ID_GEN, 1), 'BAR1', 5, 'Obiad', %1, 2, 10, '8', "
                         "'U', 1, '%2')")
              .arg((k.wartosc / 1.8L).toString(2, '.'))
              .arg(ts(k.wpis)));
    // Moves every line of table 5 to patient 3 under the first line's operator, so `pozycje` must
    // not be empty and all lines go in one move.
    ASSERT_EQ(DM1->przerzuc_stolik_na_pokoj(bar, 5, 3, pozycje.front().oper, QStringLiteral("PA"), QString()),
              TPrzeniesienieNaPokoj::przeniesiono);
    for (const Koszyk& k : pozycje) koszyki.push_back(k);
  }

  // The day: every payment road, a cancelled and a not-fiscalised receipt, a changed payment,
  // and stamps at both midnights around it.
  void dzien() {
    // Plain cash, card, mixed and pass receipts, all fiscal, at 8 to 11 o'clock of the day.
    sprzedaj({kKowalska, zl("100"), {}, {}, o(0, 8)});
    sprzedaj({kKowalska, {}, zl("50"), {}, o(0, 9)});
    sprzedaj({kNowak, zl("20"), zl("30"), {}, o(0, 10)});
    sprzedaj({kKowalska, {}, {}, zl("25"), o(0, 11)});
    // 40 in cash sold at noon and cancelled at 13:00 the same day: counted in all receipts and
    // again, negated, under cancelled.
    sprzedaj({kKowalska, zl("40"), {}, {}, o(0, 12), true, o(0, 13)});
    // The cash 70 is rewritten to card, so the report and the expected sums both show it as card.
    sprzedaj({kKowalska, zl("70"), {}, {}, o(0, 14), true, {}, true});
    sprzedaj({kKowalska, zl("33"), {}, {}, o(0, 15), false});
    // One second before and exactly at the day's bounds; with `w_dniu`'s half-open range, 15 falls
    // on the day before and 12 on the day after.
    sprzedaj({kNowak, zl("15"), {}, {}, o(-1, 23, 59, 59)});
    sprzedaj({kNowak, zl("12"), {}, {}, o(1, 0)});
    // Sold the day before, cancelled on the day.
    sprzedaj({kNowak, zl("9"), {}, {}, o(-1, 18), true, o(0, 7)});
    // 36 is charged at the day's first instant and 18 at the next midnight, so day 0 sees only 36
    // and day 1 only 18.
    na_pokoj({{zl("36"), o(0, 0), kKowalska}, {zl("18"), o(1, 0), kKowalska}});
  }

  // Both bounds are the same midnight, which the report takes as the one day `dni` away.
  TWydruk zlecenie(int dni = 0) const {
    TWydruk w;
    w.handle_db = DM1->IBBaza.attachment();
    w.dt1 = o(dni, 0);
    w.dt2 = o(dni, 0);
    w.pytanie = QStringLiteral("PA");
    w.tytul = QStringLiteral("Rejestr: PA. Z dnia 15 marca 2026.");
    // The operator whose settlement `wczytaj_sprzedaz_platnosciami` reads; tests set it to other
    // names.
    w.tlo = kKowalska;
    w.podpis_wydruku = QStringLiteral("Ostrelia PXD - wydruk kontrolny");
    w.drukarka = QStringLiteral("raporty");
    // Two copies, which `PrintingRecordsTheHistoryAndSendsOneJob` expects on the submitted job.
    w.kopi = 2;
    return w;
  }
  // Reads through its own transaction on `inna` and commits it, so the report sees everything the
  // fixture has written.
  TDaneSprzedazyDziennej dane(int dni = 0) {
    Transaction tr(*inna);
    auto d = wczytaj_sprzedaz_dzienna(tr, zlecenie(dni), 1);
    tr.commit();
    return d;
  }

  TRachunek_dane rachunek;
  Otoczenie ot;
  std::shared_ptr<RecordingPrintBackend> backend;
  std::vector<Paragon> paragony;
  std::vector<Koszyk> koszyki;
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};

// The five amounts of a report row in the order of its columns after the description, compared
// field by field.
struct Kwoty {
  Currency g, k, p, r, i;
  bool operator==(const Kwoty&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Kwoty& k) {
  return os << qPrintable(QStringLiteral("G %1 K %2 P %3 R %4 I %5")
                              .arg(k.g.toString(), k.k.toString(), k.p.toString(), k.r.toString(), k.i.toString()));
}

// Keys each row by its first column's text; if two rows share a description, the later one
// replaces the earlier.
std::map<QString, Kwoty> wiersze(const RowSet& r) {
  std::map<QString, Kwoty> m;
  for (const auto& w : r.rows)
    m[w[0].toString()] = {w[1].toCurrency(), w[2].toCurrency(), w[3].toCurrency(), w[4].toCurrency(), w[5].toCurrency()};
  return m;
}

// Half-open day: midnight counts for the day it begins, and an invalid stamp (a receipt not
// cancelled) is never on any day.
bool w_dniu(const QDateTime& t, int dni) { return t.isValid() && t >= o(dni, 0) && t < o(dni + 1, 0); }

}  // namespace

// Checks each section of the day and the next against sums worked out from `paragony` and
// `koszyki`.
TEST_F(SprzedazDnia, EverySectionAddsUpToTheDaysSales) {
  dzien();
  for (int dni : {0, 1}) {
    SCOPED_TRACE(dni);
    // What the day holds, from the sales themselves.
    Kwoty wszystkie, niefiskalne, anulowane, razem;
    Currency fiskalne;
    for (const Paragon& p : paragony) {
      // A receipt changed to card moves its cash and card into card, as the update in `sprzedaj`
      // did in the database.
      const Currency g = p.na_karte ? Currency() : p.gotowka;
      const Currency k = p.na_karte ? p.gotowka + p.karta : p.karta;
      if (w_dniu(p.wpis, dni)) {
        wszystkie = {wszystkie.g + g, wszystkie.k + k, {}, wszystkie.r + p.karnet, {}};
        if (!p.fiskalny) niefiskalne = {niefiskalne.g + g, niefiskalne.k + k, {}, niefiskalne.r + p.karnet, {}};
        else fiskalne += p.gotowka + p.karta + p.karnet;
      }
      // Cancellation counts on the day of the cancelling, whatever day the sale was, so receipt 10
      // (sold the day before) appears here for day 0.
      if (w_dniu(p.anulowany, dni)) anulowane = {anulowane.g - g, anulowane.k - k, {}, anulowane.r - p.karnet, {}};
    }
    Currency kosz;
    for (const Koszyk& k : koszyki)
      if (w_dniu(k.wpis, dni)) kosz += k.wartosc;
    // Totals are all receipts less cancelled plus baskets; the not-fiscalised receipts add nothing
    // more, as they are already in all receipts.
    razem = {wszystkie.g + anulowane.g, wszystkie.k + anulowane.k, {}, wszystkie.r + anulowane.r, kosz};

    const TDaneSprzedazyDziennej d = dane(dni);
    auto w = wiersze(d.sprzedaz);
    EXPECT_EQ(w["PARAGONY (wszystkie)"], wszystkie);
    // For day 1 there is no not-fiscalised receipt and the row is absent, so a missing row
    // compares as all zero.
    EXPECT_EQ(w.count("PARAGONY NIEZAFISKALIZOWANE") ? w["PARAGONY NIEZAFISKALIZOWANE"] : Kwoty{}, niefiskalne);
    EXPECT_EQ(w["PARAGONY ANULOWANE"], anulowane);
    EXPECT_EQ(w["KOSZYKI KLIENCKIE"], (Kwoty{{}, {}, {}, {}, kosz}));
    const TSumySprzedazyDziennej s = policz_sprzedaz_dzienna(d);
    EXPECT_EQ((Kwoty{s.rg, s.rk, s.rp, s.rkar, s.rinne}), razem);
    // Fiscal turnover for day 0 is 100 + 50 + 50 + 25 + 40 + 70 = 335; the non-fiscal 33 is left
    // out, and the cancelled 40 is still in.
    EXPECT_EQ(s.rr, fiskalne);
    // The cancelled totals, with a zero in the last place because a cancellation has no "other"
    // amount.
    EXPECT_EQ((Kwoty{s.rg_pa, s.rk_pa, s.rp_pa, s.rp_kar, {}}), anulowane);
  }
  // The day itself, to be sure the sums above are not empty alike.
  const auto s = policz_sprzedaz_dzienna(dane(0));
  EXPECT_EQ(s.rg, zl("144"));   // 100 + 20 + 33 + 40 - 40 - 9
  EXPECT_EQ(s.rk, zl("150"));   // 50 + 30 + 70 changed from cash
  EXPECT_EQ(s.rkar, zl("25"));
  EXPECT_EQ(s.rinne, zl("36"));
  EXPECT_EQ(s.rr, zl("335"));
}

// A receipt whose closing the printer never confirmed stays in the day's sales and is shown
// apart, to be checked against the printer's day report, as neither fiscalised nor not.
TEST_F(SprzedazDnia, AReceiptThatMayHavePrintedIsShownApartAndStillCounted) {
  dzien();
  const TSumySprzedazyDziennej przed = policz_sprzedaz_dzienna(dane(0));
  // The day's fiscal receipts not cancelled, written with literal dates so it selects the same
  // rows as the report's day 0.
  const QString dnia = QStringLiteral(
      "from DET_NAG N where N.FISKALIZACJA = 'T' and N.DATA_WPISU >= '2026-03-15' and N.DATA_WPISU < '2026-03-16' "
      "and not exists (select 1 from DET_ANUL A where A.ID_NAG = N.ID)");
  // The lowest ID among them is changed, so exactly one uncertain receipt exists.
  const qint64 id = jeden(QStringLiteral("select min(N.ID) ") + dnia).toInt64();
  const Currency brutto = jeden(QStringLiteral("select BRUTTO from DET_NAG where ID = %1").arg(id)).toCurrency();
  ASSERT_GT(brutto, Currency());
  // The '?' mark makes the receipt neither fiscalised nor not.
  sql(QStringLiteral("update DET_NAG set FISKALIZACJA = '?' where ID = %1").arg(id));

  const TDaneSprzedazyDziennej d = dane(0);
  auto w = wiersze(d.sprzedaz);
  const QString niepewne = QString::fromUtf8(kParagonyNiepewne);
  ASSERT_TRUE(w.count(niepewne));
  const Kwoty k = w[niepewne];
  // The uncertain row's five columns sum to the receipt's gross value, whatever form it was paid
  // in.
  EXPECT_EQ(k.g + k.k + k.p + k.r + k.i, brutto);
  const TSumySprzedazyDziennej po = policz_sprzedaz_dzienna(d);
  // The payment-form totals are unchanged, because the receipt still counts as a sale.
  EXPECT_EQ((Kwoty{po.rg, po.rk, po.rp, po.rkar, po.rinne}), (Kwoty{przed.rg, przed.rk, przed.rp, przed.rkar, przed.rinne}));
  // Only fiscal turnover drops, by exactly the receipt's gross value.
  EXPECT_EQ(po.rr, przed.rr - brutto);
  EXPECT_TRUE(generate(zbuduj_sprzedaz_dzienna(d, zlecenie())).dump().contains(niepewne));
}

TEST_F(SprzedazDnia, ThePagesShowEverySectionWithItsTotals) {
  dzien();
  // An invoice correction of -12.50 in cash, on the day and ordered by register PA, for the
  // corrections section and the summary total.
  sql("insert into KS_NAG (ID, FIRMA, TYP, NR, ROK, MIESIAC, DATA, WYSTAWIL, PLATNOSC, NETTO, UWAGI, REJESTR_ZLECAJACY) "
      "values (1, 1, 'PA', 4, 2026, 3, '2026-03-15', 'Nowak Piotr', 'G', -12.5, 'Zwrot za zabieg', 'PA')");
  // A pass correction of -20 by card, for its own section; the totals regex below expects card to
  // stay at 150.
  sql("insert into KARNET_KOREKTA (ID, FIRMA, SERIA, NR, ROK, DATA_WPISU, WPISAL, KWOTA, PLATNOSC, PRZYCZYNA) values "
      "(1, 1, 'PA', 2, 2026, '2026-03-15 16:00:00', 'Nowak Piotr', -20, 'K', 'Zwrot karnetu')");
  const Document doc = generate(zbuduj_sprzedaz_dzienna(dane(0), zlecenie()));
  const QString t = doc.dump();
  for (const char* tekst :
       {"SPRZEDAŻ", "Rejestr: PA. Z dnia 15 marca 2026.", "PARAGONY NIEZAFISKALIZOWANE", "KOSZYKI KLIENCKIE",
        "Sprzedaż zafiskalizowana", "PARAGONY ZAFISKALIZOWANE", "335,00 zł", "SPRAWDZENIE Z URZĄDZENIAMI ZEWNĘTRZNYMI",
        "Sprawdzono z raportem dobowym drukarki fiskalnej", "Sprawdzono z wydrukiem z terminala płatniczego",
        "ANULOWANE PARAGONY", "Pomyłka kelnera", "15/03/2026", "KOREKTY FAKTUR", "Nowak Piotr [PA]", "Zwrot za zabieg",
        "-12,50 zł", "KOREKTY KARNETÓW", "Zwrot karnetu", "-20,00 zł", "/ sporządził /", "/ sprawdził /",
        "/ zatwierdził /", "Ostrelia PXD - wydruk kontrolny"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(tekst))) << tekst << "\n" << qPrintable(t);
  // The basket row shows its amount under "Inne" only.
  const QStringList linie = t.split('\n');
  // Finds the rendered line of the basket row to check how its cells are filled.
  const auto kosz = std::find_if(linie.begin(), linie.end(), [](const QString& l) { return l.contains("KOSZYKI KLIENCKIE"); });
  ASSERT_NE(kosz, linie.end());
  // Four dashes for the four empty amount columns, with the amount under the last column only.
  EXPECT_EQ(kosz->count(QLatin1Char('-')), 4) << qPrintable(*kosz);
  EXPECT_TRUE(kosz->contains("36,00 zł")) << qPrintable(*kosz);
  // The sales summary's totals with the invoice correction: 144 - 12.50 cash, 150 card,
  // 25 pass, 36 other; the grey not-fiscalised row adds nothing.
  EXPECT_TRUE(t.contains(QRegularExpression("131,50 zł\\s+150,00 zł\\s+0,00 zł\\s+25,00 zł\\s+36,00 zł\\s+342,50 zł")))
      << qPrintable(t);
  // The sign-off page is portrait after the landscape sections.
  EXPECT_EQ(doc.pages.back().orientation, QPageLayout::Portrait);
  // The first page is landscape and the last portrait, so the sign-off page is not rendered in the
  // sections' orientation.
  EXPECT_EQ(doc.pages.front().orientation, QPageLayout::Landscape);
}

// Each case starts from a single receipt, so only that receipt decides which device checks the
// pages show.
TEST_F(SprzedazDnia, DeviceChecksFollowWhatWasFiscalisedAndPaidByCard) {
  struct Przypadek {
    const char* nazwa;
    bool fiskalny;
    const char* karta;
    bool sekcja, drukarka, terminal;
  };
  for (const Przypadek& p : {Przypadek{"nic fiskalnego, karta", false, "20", false, false, false},
                             Przypadek{"fiskalny bez karty", true, "0", true, true, false},
                             Przypadek{"fiskalny z kartą", true, "20", true, true, true}}) {
    SCOPED_TRACE(p.nazwa);
    sql("delete from DET_NAG");
    paragony.clear();
    const Currency karta = zl(p.karta);
    // With no card amount the receipt is paid 10 in cash, so every case saves a non-zero sale.
    sprzedaj({kKowalska, karta.isZero() ? zl("10") : Currency(), karta, {}, o(0, 9), p.fiskalny});
    const QString t = generate(zbuduj_sprzedaz_dzienna(dane(0), zlecenie())).dump();
    EXPECT_EQ(t.contains("Sprzedaż zafiskalizowana"), p.sekcja) << qPrintable(t);
    EXPECT_EQ(t.contains("Sprawdzono z raportem dobowym drukarki fiskalnej"), p.drukarka);
    EXPECT_EQ(t.contains("Sprawdzono z wydrukiem z terminala płatniczego"), p.terminal);
  }
}

// With the tables `SetUp` emptied and nothing sold, the built document has no pages at all.
TEST_F(SprzedazDnia, AnEmptyDayHasNoPages) {
  EXPECT_EQ(generate(zbuduj_sprzedaz_dzienna(dane(0), zlecenie())).pageCount(), 0);
}

// As a spreadsheet takes the summary page: the totals line has nothing under "Opis" and each
// total under its own heading.
TEST_F(SprzedazDnia, TheTotalsLineKeepsItsColumnsInTheTablesOfTheExports) {
  dzien();
  const TDaneSprzedazyDziennej d = dane(0);
  const TSumySprzedazyDziennej s = policz_sprzedaz_dzienna(d);
  // The first page as a grid of cell texts, as a spreadsheet export would lay it out.
  const std::vector<QStringList> wiersze = generate(zbuduj_sprzedaz_dzienna(d, zlecenie())).textGrid(0);
  const auto naglowek = std::find_if(wiersze.begin(), wiersze.end(), [](const QStringList& w) { return w.value(0) == "Opis"; });
  ASSERT_NE(naglowek, wiersze.end());
  EXPECT_EQ(naglowek->join("|"), "Opis|Gotówka|Karta|Przelew|Karnet|Inne|Razem");
  // The totals line the summary must contain: an empty description, then each total formatted as
  // the report formats it, then their sum.
  const QStringList sumy{QString(), kwota_raportu(s.rg), kwota_raportu(s.rk), kwota_raportu(s.rp), kwota_raportu(s.rkar),
                         kwota_raportu(s.rinne), kwota_raportu(s.rg + s.rk + s.rp + s.rkar + s.rinne)};
  // The search starts at the header, so a matching line has to come under it.
  EXPECT_NE(std::find(naglowek, wiersze.end(), sumy), wiersze.end()) << sumy.join("|").toStdString();
}

TEST_F(SprzedazDnia, PrintingRecordsTheHistoryAndSendsOneJob) {
  dzien();
  // Counted before printing, so the check holds whatever history the database already has.
  const int przed = jeden("select count(*) from WYD_HIS where NR_WYD = 30000").toInt();
  const Outcome w = drukuj_sprzedaz_dzienna(zlecenie());
  ASSERT_TRUE(w.ok) << qPrintable(w.error);
  // Printing adds exactly one history row with this number and the '@' link mark.
  EXPECT_EQ(jeden("select count(*) from WYD_HIS where NR_WYD = 30000 and RODZAJ_POWIAZANE = '@'").toInt(), przed + 1);
  // Exactly one job with the request's copies, printer and a title made of "Sprzedaż" and the
  // request's title.
  const auto jobs = backend->submitted();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].job.copies, 2);
  EXPECT_EQ(jobs[0].job.printer, "raporty");
  EXPECT_EQ(jobs[0].job.title, "Sprzedaż Rejestr: PA. Z dnia 15 marca 2026.");
  EXPECT_TRUE(jobs[0].document.dump().contains("PARAGONY (wszystkie)"));
  // A successful print asks nothing.
  EXPECT_TRUE(pytania.asked().empty());
}

TEST_F(SprzedazDnia, AFailedPrintIsShownAndReturned) {
  dzien();
  // The recording backend fails every job with this text; the report must show it to the user once
  // and return not ok.
  backend->failWith = QStringLiteral("Drukarka raporty nie odpowiada");
  const Outcome w = drukuj_sprzedaz_dzienna(zlecenie());
  EXPECT_FALSE(w.ok);
  ASSERT_EQ(pytania.texts().size(), 1);
  EXPECT_TRUE(pytania.texts()[0].contains("Drukarka raporty nie odpowiada")) << qPrintable(pytania.texts()[0]);
}

// A machine without printers and a workstation without a report printer: both reports
// say which setting is empty and where it is set, not an unexpected error.
TEST_F(SprzedazDnia, WithoutAReportPrinterBothReportsNameTheSettingToSet) {
  dzien();
  // With no printers listed and no printer in the request, neither report can resolve a printer.
  backend->printerList.clear();
  // Both reports are run through the same loop, so they must give the same message about the same
  // setting.
  const std::pair<const char*, std::function<Outcome(const TWydruk&)>> raporty[] = {
      {"dzienny", drukuj_sprzedaz_dzienna}, {"operatora", drukuj_sprzedaz_platnosciami}};
  for (const auto& [nazwa, drukuj] : raporty) {
    SCOPED_TRACE(nazwa);
    const qsizetype przed = pytania.texts().size();
    TWydruk w = zlecenie();
    w.drukarka.clear();
    EXPECT_FALSE(drukuj(w).ok);
    ASSERT_EQ(pytania.texts().size(), przed + 1);
    // The message names the empty setting and the tab where it is set, rather than an unexpected
    // error.
    EXPECT_TRUE(pytania.texts().last().startsWith("Nie ustawiono drukarki raportów („Drukarka rozliczenia sprzedaży”)."))
        << qPrintable(pytania.texts().last());
    EXPECT_TRUE(pytania.texts().last().contains("zakładka „Podstawowe”"));
  }
  // From the preview as well.
  platform::ui::ModalDriver d;
  // The driver clicks Print in the preview, then closes it with Escape.
  d.expect("TQRStandardPreview").click("Print").press("QRPreview", Qt::Key_Escape);
  const qsizetype przed = pytania.texts().size();
  TWydruk w = zlecenie();
  w.drukarka.clear();
  // From the preview the missing printer must also be reported with the same message.
  w.podglad = true;
  drukuj_sprzedaz_platnosciami(w);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(pytania.texts().size(), przed + 1);
  EXPECT_TRUE(pytania.texts().last().startsWith("Nie ustawiono drukarki raportów")) << qPrintable(pytania.texts().last());
}

// ---- the operator's settlement

namespace {
// One "|"-joined line per row: three text columns and the amount with a dot and two decimals, or
// "null" when the amount is null.
QStringList linie_operatora(const RowSet& r) {
  QStringList l;
  for (const auto& w : r.rows)
    l << QStringLiteral("%1|%2|%3|%4").arg(w[0].toString(), w[1].toString(), w[2].toString(),
                                           w[3].isNull() ? QStringLiteral("null") : w[3].toCurrency().toString(2, '.'));
  return l;
}
}  // namespace

// Settles Kowalska's day by payment form; corrections and an unknown form test what is included
// and in which order.
TEST_F(SprzedazDnia, OperatorsSettlementByPaymentForm) {
  dzien();
  // A correction under its payment form with its net value, and one of another operator.
  sql("insert into KS_NAG (ID, FIRMA, TYP, NR, ROK, MIESIAC, DATA, DATA_WPISU, WYSTAWIL, PLATNOSC, NETTO) values "
      "(1, 1, 'PA', 4, 2026, 3, '2026-03-15', '2026-03-15 16:00:00', 'Kowalska Anna', 'G', -12.5)");
  // The second correction is Nowak's, so it must not appear in Kowalska's settlement.
  sql("insert into KS_NAG (ID, FIRMA, TYP, NR, ROK, MIESIAC, DATA, DATA_WPISU, WYSTAWIL, PLATNOSC, NETTO) values "
      "(2, 1, 'PA', 5, 2026, 3, '2026-03-15', '2026-03-15 16:00:00', 'Nowak Piotr', 'G', -7)");
  // A receipt paid with a form the payment forms do not know.
  sprzedaj({kKowalska, zl("5"), {}, {}, o(0, 17)});
  // Rewrites the newest receipt's payment to 'X', a form not among the known payment forms.
  sql("update DET_NAG_PL set RODZAJ = 'X' where ID_NAG = (select max(ID) from DET_NAG)");

  Transaction tr(*inna);
  TWydruk td = zlecenie();
  const RowSet r = wczytaj_sprzedaz_platnosciami(tr, td, 1);
  tr.commit();
  // Kowalska's day: cash 100 + 33 - 12.50 (the cancelled 40 is out), card 50 + 70, pass 25,
  // the unknown form last but one and her basket charges at the end.
  EXPECT_EQ(linie_operatora(r), (QStringList{"1|Gotówka|G|120.50", "2|Karta płatnicza|K|120.00", "4|Karnet|R|25.00",
                                             "9999||X|5.00", "9999|KOSZYK|||36.00"}));
  const TSumyOperatora s = policz_sprzedaz_platnosciami(r);
  // 120.50 + 120 + 25 + 5 = 270.50; the basket 36 is totalled apart.
  EXPECT_EQ(s.suma_sp, zl("270.5"));
  EXPECT_EQ(s.suma_koszyk, zl("36"));

  const QString t = generate(zbuduj_sprzedaz_platnosciami(r, {}, td)).dump();
  for (const char* tekst : {"SPRZEDAŻ", "w/g płatności", "Rejestr: PA. Z dnia 15 marca 2026. - PA", "Kowalska Anna",
                            "Sprzedaż razem:", "270,50 zł", "Koszyk razem:", "36,00 zł", "/ sporządził /",
                            "/ zatwierdził /"})
    EXPECT_TRUE(t.contains(QString::fromUtf8(tekst))) << tekst << "\n" << qPrintable(t);
}

// The documents keep the first 30 characters of a longer name; the settlement finds them by it.
TEST_F(SprzedazDnia, OperatorWithANameLongerThanTheDocumentsHoldIsSettled) {
  const QString dlugie = QStringLiteral("Wiśniewska-Kowalczyk Aleksandra Maria");
  // The test means nothing unless the name is longer than the 30 characters the documents keep.
  ASSERT_GT(dlugie.size(), 30);
  sprzedaj({dlugie, zl("12.50"), zl("7.50"), {}, o(0, 9)});
  na_pokoj({{zl("36"), o(0, 10), dlugie}});
  TWydruk td = zlecenie();
  // The request names the operator in full, and the settlement must still find documents holding
  // only the first 30 characters.
  td.tlo = dlugie;
  Transaction tr(*inna);
  const RowSet r = wczytaj_sprzedaz_platnosciami(tr, td, 1);
  tr.commit();
  // 12.50 cash and 7.50 card, paid together on one receipt, come out as two form lines plus the
  // basket line.
  EXPECT_EQ(linie_operatora(r), (QStringList{"1|Gotówka|G|12.50", "2|Karta płatnicza|K|7.50", "9999|KOSZYK|||36.00"}));
  const Outcome w = drukuj_sprzedaz_platnosciami(td);
  EXPECT_TRUE(w.ok) << qPrintable(w.error);
  // The print succeeds without asking or reporting anything.
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('|').toStdString();
}

// A patient the chooser offers without a stay type: the charge counts in both reports,
// under a heading of its own, and in their totals.
TEST_F(SprzedazDnia, ChargeToAPatientWithoutAStayTypeCountsInBothReports) {
  // Patient 3, to whom `na_pokoj` charges, loses the stay type.
  sql("update KURACJUSZE set TYP_POBYTU = null where ID = 3");
  sprzedaj({kKowalska, zl("10"), {}, {}, o(0, 9)});
  na_pokoj({{zl("36"), o(0, 10), kKowalska}});
  const TDaneSprzedazyDziennej d = dane(0);
  auto w = wiersze(d.sprzedaz);
  // The charge goes under the "without stay type" heading, and the ordinary basket row is absent.
  EXPECT_EQ(w["KOSZYKI KLIENCKIE - BEZ TYPU POBYTU"], (Kwoty{{}, {}, {}, {}, zl("36")}));
  EXPECT_EQ(w.count("KOSZYKI KLIENCKIE"), 0u);
  const TSumySprzedazyDziennej s = policz_sprzedaz_dzienna(d);
  EXPECT_EQ(s.rinne, zl("36"));
  EXPECT_EQ(s.rg, zl("10"));
  // Shown as the basket row is: its amount under "Inne" only.
  const QStringList linie = generate(zbuduj_sprzedaz_dzienna(d, zlecenie())).dump().split('\n');
  const auto kosz = std::find_if(linie.begin(), linie.end(),
                                 [](const QString& l) { return l.contains("KOSZYKI KLIENCKIE - BEZ TYPU POBYTU"); });
  ASSERT_NE(kosz, linie.end());
  // One dash belongs to the heading itself; the other four fill the empty amount columns, as on
  // the ordinary basket row.
  EXPECT_EQ(kosz->count(QLatin1Char('-')), 1 + 4) << qPrintable(*kosz);
  EXPECT_TRUE(kosz->contains("36,00 zł")) << qPrintable(*kosz);

  Transaction tr(*inna);
  const RowSet r = wczytaj_sprzedaz_platnosciami(tr, zlecenie(), 1);
  tr.commit();
  // In the operator's settlement the charge has its own heading, with '~' in the form column.
  EXPECT_EQ(linie_operatora(r), (QStringList{"1|Gotówka|G|10.00", "9999|KOSZYK - BEZ TYPU POBYTU|~|36.00"}));
  const TSumyOperatora so = policz_sprzedaz_platnosciami(r);
  EXPECT_EQ(so.suma_sp, zl("10"));
  EXPECT_EQ(so.suma_koszyk, zl("36"));
}

// The room button's surroundings: patient 3 chosen and recognised, the move the program's own.
class PokojBezOkien : public testenv::KasaBezObslugi {
 public:
  // Collects every message the room payment shows, so a failed payment can print them.
  QStringList komunikaty;
  void komunikat(const QString& t, int) override { komunikaty << t; }
  bool drukuj_paragon(int, const QString&, int) override { return true; }
  R_oper zaloguj(int) override { return R_oper{kKowalska, 2, 0, QStringLiteral("FK"), QString()}; }
  bool moze_przyjac_platnosc(const R_oper&) override { return true; }
  // Always picks patient 3, the patient the other tests charge.
  bool wybierz_kuracjusza(int& id) override {
    id = 3;
    return true;
  }
  int identyfikacja(int) override { return 1; }
  TPrzeniesienieNaPokoj na_pokoj(int stolik, int id, const QString& op, const QString& seria,
                                 const QString& warunek) override {
    // Uses the data module's own move, so the charge is written as the program writes it.
    return DM1->przerzuc_stolik_na_pokoj(bar, stolik, id, op, seria, warunek);
  }
};

// A line charged to a patient's room is worth, on the daily report and on the operator's
// settlement, what the bill showed for it: the unit discount to the grosz, times the quantity.
struct LiniaNaPokoj {
  // The case's name, which is also the test's name through `PrintTo` and the name generator.
  const char* nazwa;
  const char* cena;
  const char* ilosc;
  const char* rabat;  // negative: a surcharge
  const char* wartosc;
};
// Prints the case by name in failure messages instead of by its bytes.
void PrintTo(const LiniaNaPokoj& l, std::ostream* os) { *os << l.nazwa; }
// Runs the room-charge test once for each `LiniaNaPokoj` given in `Linie`.
class SprzedazDniaNaPokoj : public SprzedazDnia, public ::testing::WithParamInterface<LiniaNaPokoj> {};

TEST_P(SprzedazDniaNaPokoj, IsWorthOnBothReportsWhatTheBillShowed) {
  const LiniaNaPokoj& l = GetParam();
  // A single line on table 5 at 10:00 on the day, with the case's price, quantity and discount.
  sql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG, "
                     "DATA_WPISU) values (9501, 'BAR1', 5, 'Obiad', %1, %2, %3, '8', 'U', 1, '2026-03-15 10:00:00')")
          .arg(QString::fromLatin1(l.cena), QString::fromLatin1(l.ilosc), QString::fromLatin1(l.rabat)));
  // The bill is refreshed so its total includes the inserted line.
  rachunek.odswiez();
  const Currency wartosc = zl(l.wartosc);
  // The bill must show the expected value first; both reports are then held to it.
  ASSERT_EQ(rachunek.suma_tekst(false), wartosc.toString(2, ','));
  PokojBezOkien pokoj;
  // Pre-answers yes to the question the room payment asks.
  pytania.answer(true);
  ASSERT_TRUE(zaplac_pokoj(rachunek, 5, pokoj)) << pokoj.komunikaty.join('|').toStdString();
  // The move leaves exactly one basket row for patient 3.
  EXPECT_EQ(jeden("select count(*) from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3").toInt(), 1);

  auto w = wiersze(dane(0).sprzedaz);
  EXPECT_EQ(w["KOSZYKI KLIENCKIE"], (Kwoty{{}, {}, {}, {}, wartosc}));
  Transaction tr(*inna);
  const RowSet r = wczytaj_sprzedaz_platnosciami(tr, zlecenie(), 1);
  tr.commit();
  // The settlement holds only the basket line, at the bill's value.
  EXPECT_EQ(linie_operatora(r), QStringList{"9999|KOSZYK|||" + wartosc.toString(2, '.')});
  EXPECT_EQ(policz_sprzedaz_platnosciami(r).suma_koszyk, wartosc);
}

INSTANTIATE_TEST_SUITE_P(Linie, SprzedazDniaNaPokoj,
                         ::testing::Values(LiniaNaPokoj{"HalfOffThreeAt99Grosze", "0.99", "3", "50", "1.47"},
                                           LiniaNaPokoj{"SurchargeOnAFractionalQuantity", "2.50", "2.75", "-7.5", "7.40"},
                                           LiniaNaPokoj{"TwelveAndAHalfOff", "10", "3", "12.5", "26.25"}),
                         [](const auto& i) { return std::string(i.param.nazwa); });

// The reports' SQL values a row exactly as the bill's routine does, over a sweep of prices,
// discounts (surcharges among them) and quantities, the rounding edges included.
TEST_F(SprzedazDnia, TheReportsRuleForABasketRowIsTheBills) {
  // Ten prices, eleven discounts and eight quantities give 880 combinations, with negative prices
  // and quantities among them.
  const char* ceny[] = {"0.01", "0.99", "2.50", "3.33", "9.99", "12.35", "99.95", "149.97", "1234.56", "-4.99"};
  const char* rabaty[] = {"0", "0.01", "7.5", "-7.5", "12.5", "15.55", "33.33", "50", "66.67", "99.99", "100"};
  const char* ilosci[] = {"1", "0.25", "0.07", "2.5", "2.75", "3", "4.14", "-2"};
  Transaction tr(*inna);
  platform::db::Statement q(tr);
  // The report's SQL expression is evaluated on one row of literal values, named KK, cast to the
  // column types the reports read.
  q.setSql(QStringLiteral("select %1 from (select cast(:C as numeric(18,2)) as CENA, cast(:I as numeric(18,2)) as ILOSC, "
                          "cast(:R as numeric(18,2)) as RABAT from rdb$database) KK")
               .arg(wartosc_pozycji_sql(QStringLiteral("KK"))));
  // The statement is prepared once and only its parameters change in the loop.
  for (const char* c : ceny)
    for (const char* r : rabaty)
      for (const char* i : ilosci) {
        q.setParam(QStringLiteral("C"), zl(c));
        q.setParam(QStringLiteral("I"), zl(i));
        q.setParam(QStringLiteral("R"), zl(r));
        q.execute();
        // Compared in grosze, so no formatting or fractional difference can hide a mismatch.
        const std::int64_t w_bazie = q.field(0).toCurrency().toGrosze();
        // Closed before the next execution reuses the statement.
        q.close();
        // The C++ routine used by the bill is the reference value.
        EXPECT_EQ(w_bazie, policz_kwoty_pozycji(zl(c), zl(i), zl(r)).wartosc) << c << " x " << i << " less " << r << " %";
      }
  tr.commit();
}

TEST_F(SprzedazDnia, OperatorWithNothingGetsNoPrintoutAndNoPreview) {
  // Both the printout and the preview must refuse an operator with no documents.
  for (bool podglad : {false, true}) {
    TWydruk td = zlecenie();
    td.tlo = QStringLiteral("Nikt Taki");
    td.podglad = podglad;
    const auto przed = pytania.texts().size();
    const Outcome w = drukuj_sprzedaz_platnosciami(td);
    EXPECT_FALSE(w.ok);
    // Exactly one message, "Brak danych", for each attempt.
    EXPECT_EQ(pytania.texts().mid(przed), QStringList{"Brak danych"});
    EXPECT_TRUE(backend->submitted().empty());
  }
  // Two history rows are expected in the end, one for each of the two attempts, although neither
  // printed.
  EXPECT_EQ(jeden("select count(*) from WYD_HIS where NR_WYD = 30003").toInt(), 2);
}

TEST_F(SprzedazDnia, MainWindowReportButtonPrintsTheOperatorsDayOnTheReportPrinter) {
  dzien();
  // Restores the desktop screens so the main window's report button is the program's own.
  przywroc_ekrany_pulpitu();
  TWydruk td = zlecenie();
  // One copy, as the main window prints it.
  td.kopi = 1;
  ekrany_pulpitu().raport_operatora(td);
  const auto jobs = backend->submitted();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].job.printer, "raporty");
  EXPECT_EQ(jobs[0].job.title, "Obroty w/g pracownika Rejestr: PA. Z dnia 15 marca 2026. - PA");
  const QSizeF strona = jobs[0].document.pages.front().size;
  // The page's proportions are 80 wide to 297 high.
  EXPECT_NEAR(strona.width() / strona.height(), 80.0 / 297.0, 0.001);
}

TEST_F(SprzedazDnia, TheDailyReportReachesAFileQueueOfAPrintServer) {
  // Runs a separate print server for this test; if it cannot start, its log explains why.
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  ASSERT_EQ(cups.addFileQueue("raporty", "Drukarka raportów", testenv::fixture("cups/test-pdf.ppd")).toStdString(), "");
  // Detaching the recording backend makes the report print through the platform's real backend to
  // the server.
  setPrintBackend(nullptr);
  dzien();
  TWydruk td = zlecenie();
  td.kopi = 1;
  const Outcome w = drukuj_sprzedaz_dzienna(td);
  ASSERT_TRUE(w.ok) << qPrintable(w.error);
  const QString plik = cups.outputFile("raporty");
  QString tekst;
  // Polls every 100 ms for up to 300 tries, stopping once `pdftotext` yields text.
  for (int i = 0; i < 300 && tekst.isEmpty(); ++i) {
    QThread::msleep(100);
    // An empty or missing file means the job has not arrived yet, so the next try waits again.
    if (QFile(plik).size() <= 0) continue;
    QProcess p;
    // The PDF is turned into text so the check looks at what was actually printed.
    p.start(QStringLiteral("pdftotext"), {plik, QStringLiteral("-")});
    p.waitForFinished(20000);
    tekst = QString::fromUtf8(p.readAllStandardOutput());
  }
  EXPECT_TRUE(tekst.contains("PARAGONY (wszystkie)")) << qPrintable(cups.log());
  EXPECT_TRUE(tekst.contains("/ zatwierdził /"));
}

TEST_F(SprzedazDnia, BothReportsPreviewInTheProgramsPreviewWithTheirTitles) {
  dzien();
  struct Przypadek {
    std::function<Outcome(const TWydruk&)> drukuj;
    const char* tytul;
    int strony;
  };
  // Expected window titles and page counts for each report's preview of the same day.
  const Przypadek przypadki[] = {
      {drukuj_sprzedaz_dzienna, "Podgląd raportu: Sprzedaż Rejestr: PA. Z dnia 15 marca 2026.", 4},
      {drukuj_sprzedaz_platnosciami, "Podgląd raportu: Obroty w/g pracownika Rejestr: PA. Z dnia 15 marca 2026. - PA", 1},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.tytul);
    TWydruk td = zlecenie();
    td.podglad = true;
    int strony = 0;
    QString tytul;
    platform::ui::ModalDriver d;
    // Waits until the preview reports its pages complete, then reads the count and the title
    // before closing it with Escape.
    d.expect("TQRStandardPreview")
        .waitUntil("pages made", [](QWidget* o) { return static_cast<TQRStandardPreview*>(o)->kompletny(); })
        .run([&](QWidget* o) {
          strony = static_cast<TQRStandardPreview*>(o)->dokument().pageCount();
          tytul = o->windowTitle();
        })
        .press("QRPreview", Qt::Key_Escape);
    const Outcome w = p.drukuj(td);
    EXPECT_TRUE(w.ok) << qPrintable(w.error);
    EXPECT_TRUE(d.finished()) << qPrintable(d.report());
    EXPECT_EQ(tytul, QString::fromUtf8(p.tytul));
    EXPECT_EQ(strony, p.strony);
    // Previewing submits no job to the print backend.
    EXPECT_TRUE(backend->submitted().empty());
  }
}

namespace {
// The wait window as the printout sees it: what was shown and whether a job was sent meanwhile.
class Czekanie : public IOknoCzekania {
 public:
  // Keeps a reference to the backend, so every entry records how many jobs were submitted at that
  // moment.
  explicit Czekanie(RecordingPrintBackend& b) : backend(b) {}
  // Logs the number passed in and the number of jobs submitted so far.
  void pokaz(int ktore) override { przebieg << QStringLiteral("pokaz %1 zadan %2").arg(ktore).arg(backend.submitted().size()); }
  void zamknij() override { przebieg << QStringLiteral("zamknij zadan %1").arg(backend.submitted().size()); }
  RecordingPrintBackend& backend;
  QStringList przebieg;
};
}  // namespace

TEST_F(SprzedazDnia, TheSettlementPrintsUnderTheWaitWindowAndAFailureIsShownOnce) {
  dzien();
  Czekanie czekanie(*backend);
  platform::ui::ScopedSeam<IOknoCzekania> seam_czekania(czekanie);
  EXPECT_TRUE(drukuj_sprzedaz_platnosciami(zlecenie()).ok);
  // The window is shown before the job is sent and closed after it, so the log reads 0 and then 1.
  EXPECT_EQ(czekanie.przebieg, (QStringList{"pokaz 6 zadan 0", "zamknij zadan 1"}));
  EXPECT_TRUE(pytania.asked().empty());

  backend->failWith = QStringLiteral("Drukarka raporty nie odpowiada");
  czekanie.przebieg.clear();
  const Outcome w = drukuj_sprzedaz_platnosciami(zlecenie());
  EXPECT_FALSE(w.ok);
  // The second run starts with 1 because the first run's job is still recorded; it stays 1 because
  // the failed job adds none, and the window still closes.
  EXPECT_EQ(czekanie.przebieg, (QStringList{"pokaz 6 zadan 1", "zamknij zadan 1"}));
  ASSERT_EQ(pytania.texts().size(), 1);
  EXPECT_TRUE(pytania.texts()[0].contains("Drukarka raporty nie odpowiada"));
}

// Documents the sale-saving code does not write, each with neighbours outside the day, the
// series or the company that must not count.
TEST_F(SprzedazDnia, OtherDocumentKindsGiveTheirRows) {
  // Each case's SQL inserts the rows that should count together with neighbours in another day,
  // register, series or firm that must not.
  struct Przypadek {
    const char* wiersz;
    std::vector<const char*> sql;
    Kwoty kwoty;  // G K P R I
  };
  // In the first case the 'X' payment lands under "Inne" as 7, and the invoice from register FV is
  // excluded.
  const std::vector<Przypadek> przypadki{
      {"FAKTURY ZAFISKALIZOWANE - ZALICZKI",
       {"insert into FK_NAG (ID, FIRMA, SERIA, NR, DATA_WYSTAWIENIA, FISKALIZACJA, REJESTR_ZAPISUJACY) values "
        "(1, 1, 'ZL', 1, '2026-03-15', 'T', 'PA')",
        "insert into FK_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (1, 'G', 100)",
        "insert into FK_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (1, 'X', 7)",
        "insert into FK_NAG (ID, FIRMA, SERIA, NR, DATA_WYSTAWIENIA, FISKALIZACJA, REJESTR_ZAPISUJACY) values "
        "(2, 1, 'ZL', 2, '2026-03-15', 'T', 'FV')",
        "insert into FK_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (2, 'G', 1000)"},
       {zl("100"), {}, {}, {}, zl("7")}},
      {"FAKTURY NIEZAFISKALIZOWANE - SPRZEDAŻ",
       {"insert into FK_NAG (ID, FIRMA, SERIA, NR, DATA_WYSTAWIENIA, FISKALIZACJA) values (1, 1, 'PA', 1, '2026-03-15', 'N')",
        "insert into FK_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (1, 'P', 80)",
        "insert into FK_NAG (ID, FIRMA, SERIA, NR, DATA_WYSTAWIENIA, FISKALIZACJA) values (2, 1, 'PA', 2, '2026-03-16', 'N')",
        "insert into FK_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (2, 'P', 1000)"},
       {{}, {}, zl("80"), {}, {}}},
      {"FAKTURY KOREKTY - DOFINANSOWANIA",
       {"insert into KS_NAG (FIRMA, TYP, NR, DATA, REJESTR_ZLECAJACY, PLATNOSC, NETTO) values (1, 'DF', 1, '2026-03-15', "
        "'PA', 'K', -30)",
        "insert into KS_NAG (FIRMA, TYP, NR, DATA, REJESTR_ZLECAJACY, PLATNOSC, NETTO) values (1, 'DF', 2, '2026-03-15', "
        "'FV', 'K', -1000)"},
       {{}, zl("-30"), {}, {}, {}}},
      {"KARNETY",
       {"insert into KARNET_DOLADOANIA (ID, FIRMA, SERIA, DATA, KWOTA) values (1, 1, 'PA', '2026-03-15', 60)",
        "insert into KARNET_DOLADOANIA_PL (ID_NAG, RODZAJ, KWOTA) values (1, 'K', 50)",
        "insert into KARNET_DOLADOANIA_PL (ID_NAG, RODZAJ, KWOTA) values (1, 'B', 10)",
        "insert into KARNET_DOLADOANIA (ID, FIRMA, SERIA, DATA, KWOTA) values (2, 2, 'PA', '2026-03-15', 60)",
        "insert into KARNET_DOLADOANIA_PL (ID_NAG, RODZAJ, KWOTA) values (2, 'K', 1000)"},
       {{}, zl("50"), {}, {}, zl("10")}},
      {"KARNETY KOREKTY",
       {"insert into KARNETY_KOREKTY_PLATNOSCI (FIRMA, SERIA, DATA_SPRZEDAZY, KWOTA_KARTA, KWOTA_GOTOWKA, KWOTA_PRZELEW) "
        "values (1, 'PA', '2026-03-15', -5, -6, -7)"},
       {zl("-6"), zl("-5"), zl("-7"), {}, {}}},
      {"NOTY KSIĘGOWE - UZNANIOWE",
       {"insert into NOTY_KS_NAG (FIRMA, SERIA, RODZAJ, DATA_WYSTAWIENIA, WARTOSC, FORMA_PLATNOSCI) values (1, 'PA', 'U', "
        "'2026-03-15', 40, 'P')",
        "insert into NOTY_KS_NAG (FIRMA, SERIA, RODZAJ, DATA_WYSTAWIENIA, WARTOSC, FORMA_PLATNOSCI) values (1, 'PA', 'O', "
        "'2026-03-14', 1000, 'P')"},
       {{}, {}, zl("-40"), {}, {}}},
      // Card and transfer payments of the fee go out of the cash; the card is found whatever
      // the case of its mark.
      {"OPŁATA KLIMATYCZNA",
       {"insert into KASA (DATA, ROK, TYP, KWOTA, TYP_TRANZAKCJI, SERIA, FIRMA, OPIS) values ('2026-03-15 09:00', 2026, "
        "'KP', 30, 'OK', 'PA', 1, 'Opłata')",
        "insert into KASA (DATA, ROK, TYP, KWOTA, TYP_TRANZAKCJI, SERIA, FIRMA, OPIS) values ('2026-03-15 09:00', 2026, "
        "'KW', 2, 'UM', 'PA', 1, 'Zwrot')",
        "insert into KASA (DATA, ROK, TYP, KWOTA, TYP_TRANZAKCJI, SERIA, FIRMA, OPIS) values ('2026-03-15 09:00', 2026, "
        "'KW', 8, 'KK', 'PA', 1, 'Opłata [Karta Płatnicza]')",
        "insert into KASA (DATA, ROK, TYP, KWOTA, TYP_TRANZAKCJI, SERIA, FIRMA, OPIS) values ('2026-03-15 09:00', 2026, "
        "'KW', 5, 'KK', 'PA', 1, 'Opłata [przelew]')",
        "insert into KASA (DATA, ROK, TYP, KWOTA, TYP_TRANZAKCJI, SERIA, FIRMA, OPIS) values ('2026-03-16 00:00', 2026, "
        "'KP', 1000, 'OK', 'PA', 1, 'Jutro')"},
       {zl("15"), zl("8"), zl("5"), {}, {}}},
  };
  // Every case empties the tables any case writes, so a case sees only its own rows and DET_NAG
  // stays empty from `SetUp`.
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.wiersz);
    for (const char* t : {"delete from FK_NAG", "delete from KS_NAG", "delete from KARNET_DOLADOANIA",
                          "delete from KARNETY_KOREKTY_PLATNOSCI", "delete from NOTY_KS_NAG", "delete from KASA"})
      sql(t);
    for (const char* t : p.sql) sql(t);
    auto w = wiersze(dane(0).sprzedaz);
    // Only one row is expected; any other section showing up means a neighbour was counted.
    ASSERT_EQ(w.size(), 1u) << w.begin()->first.toStdString();
    EXPECT_EQ(w.begin()->first, QString::fromUtf8(p.wiersz));
    EXPECT_EQ(w.begin()->second, p.kwoty);
  }
}
