// The sales history over a day of sales saved by the sale-saving code, and the payment change
// it opens, driven through the windows' own buttons.
#include "platform/report/PrintBackend.h"
#include "reports/historia_lista.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/platnosc_zmiana.h"
#include "sales/payment/rachunek_zapis.h"
#include "tests/drogi/DrogaSprzedazyDrukarki.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FaultyLink.h"
#include "tests/sim/ThermalPrinter.h"
#include "tests/support/DemoDataModule.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/ZapisBezOkien.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>

#include <functional>
#include <optional>

using namespace platform::db;
using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// The settings key under which the forced series prefix, the page last used and the fiscal
// printer's port and rate are written.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// The parse result is dereferenced without a check, so only well-formed amounts such as "20" or
// "0" may be passed.
Currency zl(const char* t) { return *Currency::parse(QString::fromLatin1(t)); }

using Otoczenie = testenv::ZapisBezOkien;

// The names are what the statistics rows and the journal entries are compared against.
const R_oper kKowalska{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("PA"), QString()};
const R_oper kNowak{QStringLiteral("Nowak Piotr"), 3, 0, QStringLiteral("PA"), QString()};

// Today's sales of series PA at BAR1, each saved as the bill screen saves it.
class Historia : public ::testing::Test {
 protected:
  // Sets up the data module plus a second connection, inna, used to write and read committed rows
  // apart from the list's own transaction. Station BAR1, firm 1, Kowalska as operator and series
  // PA are set. DET_NAG and KASA are emptied so only this test's receipts and cash entries exist.
  // The bill for table 5 is opened and the real payment-change window installed.
  void SetUp() override {
    dm = testenv::openDemoDataModule();
    inna = testenv::openDatabase();
    bar = QStringLiteral("BAR1");
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    id_firmy = 1;
    pxd_operator = kKowalska;
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    sql("delete from DET_NAG");
    sql("delete from KASA");
    rachunek.otworz(5);
    zainstaluj_zmiane_platnosci();
  }
  // Reverses SetUp. DM1 is cleared before the module it points to is destroyed, and the globals a
  // sale reads are reset, so the next test starts clean.
  void TearDown() override {
    ustaw_otoczenie_historii(nullptr);
    rachunek.zamknij();
    inna.reset();
    DM1 = nullptr;
    dm.reset();
    bar.clear();
    id_stacji.clear();
    pxd_operator = R_oper{};
  }
  // Each statement commits in its own transaction, so the list, which starts its transaction
  // later, sees it.
  void sql(const QString& tekst) {
    Transaction tr(*inna);
    tr.executeImmediate(tekst);
    tr.commit();
  }
  void sql(const char* tekst) { sql(QString::fromUtf8(tekst)); }
  // One line of the bill paid as given; the receipt's id.
  int sprzedaj(const R_oper& oper, const char* nazwa, const char* cena, int ilosc, const char* gotowka, const char* karta,
               bool druk = true) {
    // A fresh basket id from koszyk (9001, 9002, …) keeps lines apart. Each sale empties the
    // basket into one receipt of its own.
    sql(QStringLiteral("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, NAZWA, CENA, ILOSC, RABAT, VAT_SPRZ_OPIS, TYP, ID_MAG) "
                       "values (%1, 'BAR1', 5, '%2', %3, %4, 0, '8', 'U', 1)")
            .arg(++koszyk)
            .arg(QString::fromUtf8(nazwa), QString::fromLatin1(cena))
            .arg(ilosc));
    TZapis_sprzedazy d;
    d.ibtran = rachunek.ibtran();
    d.stolik = 5;
    d.oper = oper;
    d.gotowka = zl(gotowka);
    d.karta = zl(karta);
    // False saves the receipt without a fiscal receipt.
    ot.druk = druk;
    const TWynik_zapisu w = zapisz_sprzedaz(d, ot);
    // A failed save fails the test with its result and messages, but still returns its id.
    EXPECT_TRUE(w.zapisana()) << w.wynik << ot.komunikaty.join('|').toStdString();
    return w.id_naglowka;
  }

  // The day: Kowalska sells for cash, by card, half and half, and a receipt she cancels;
  // Nowak sells the same tea twice for cash, once without a fiscal receipt, and invoices by
  // card; Kowalska corrects an advance invoice of the series; the pool's series sells too.
  void dzien_sprzedazy() {
    // Receipts are numbered in order, so gotowka is 1/PA/month/year, as the first test expects.
    gotowka = sprzedaj(kKowalska, "Kawa", "10", 2, "20", "0");
    karta = sprzedaj(kKowalska, "Masaż klasyczny", "20", 1, "0", "20");
    mieszana = sprzedaj(kKowalska, "Masaż klasyczny", "20", 1, "10", "10");
    anulowany = sprzedaj(kKowalska, "Obiad", "30", 1, "30", "0");
    // Cancelling is only a DET_ANUL row naming the header; the receipt itself stays.
    sql(QStringLiteral("insert into DET_ANUL (ID_NAG) values (%1)").arg(anulowany));
    herbata1 = sprzedaj(kNowak, "Herbata", "5", 1, "5", "0");
    herbata2 = sprzedaj(kNowak, "Herbata", "5", 1, "5", "0", false);
    // Nowak's invoice 801 is paid 100 by card (RODZAJ 'K'), and Kowalska's correction 901 is −10
    // in cash. Her cash then reads 20 + 10 − 10 = 20, and his card 100.
    sql("insert into FK_NAG (ID, FIRMA, SERIA, NR, ROK, MIESIAC, WPROWADZIL) values (801, 1, 'PA', 1, 2026, 12, 'Nowak Piotr')");
    sql("insert into FK_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (801, 'K', 100)");
    sql("insert into KS_NAG (ID, FIRMA, TYP, NR, REJESTR_ZLECAJACY, WYSTAWIL, PLATNOSC, NETTO) values (901, 1, 'ZL', 1, 'PA', "
        "'Kowalska Anna', 'G', -10)");
    // The pool ticket goes to series PB and the prefix goes back to PA, so the PA list never shows
    // it.
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PB"));
    sprzedaj(kNowak, "Bilet basen", "15", 1, "15", "0");
    zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
  }

  // Declared before rachunek and ot, so the data module outlives them when the fixture is
  // destroyed; TearDown resets it explicitly anyway.
  std::unique_ptr<TDM1> dm;
  std::unique_ptr<Connection> inna;
  TRachunek_dane rachunek;
  Otoczenie ot;
  // Raised before each insert, so basket ids start at 9001.
  int koszyk = 9000;

 public:
  // Public so Odmowa can name them as pointers to members. bez_platnosci is set only by
  // HistoriaOdmowa.
  int gotowka = -1, karta = -1, mieszana = -1, anulowany = -1, herbata1 = -1, herbata2 = -1, bez_platnosci = -1;
};

// "NUMER|POZYCJE|WARTOŚĆ|pictures|may change" of a receipts row as the grid shows it.
QString wiersz(This_lista* h, int id) {
  // A row index below 0 means the id is not in the grid.
  const int w = h->IBSprzedaz->wiersz_o_id(id);
  if (w < 0) return QStringLiteral("missing");
  QStringList t;
  // The first three columns are HTML and are reduced to their plain text.
  for (int k = 0; k < 3; ++k) t << platform::ui::htmlPlainText(h->IBSprzedaz->index(w, k).data().toString()).trimmed();
  // Column 3 is the INFO cell: its images and the marker after "[@MOZNA_PL:".
  const QString info = h->IBSprzedaz->index(w, 3).data().toString();
  QStringList obrazki;
  // Only images 32 wide are counted, in order. For the cancelled receipt this gives "0,2" and the
  // "N" after it.
  static const QRegularExpression idx(QStringLiteral("idx:(\\d+)\" width=\"32\""));
  for (auto it = idx.globalMatch(info); it.hasNext();) obrazki << it.next().captured(1);
  t << obrazki.join(',') << zwroc_znacznik_string(info, QStringLiteral("[@MOZNA_PL:"), QString());
  return t.join('|');
}

// One line per statistics row: operator, cash and card, as the payment change shows by moving
// 20,00 zł from the first amount to the second. A row with any background (RAZEM) gets "grey".
QString statystyka(This_lista* h) {
  QStringList t;
  auto* m = h->statystyka_lista->model();
  for (int w = 0; w < m->rowCount(); ++w) {
    QStringList r;
    for (int k = 0; k < 3; ++k) r << platform::ui::htmlPlainText(m->index(w, k).data().toString()).trimmed();
    if (m->index(w, 0).data(Qt::BackgroundRole).isValid()) r << QStringLiteral("grey");
    t << r.join('|');
  }
  return t.join('\n');
}

// A touch on a cell of the receipts grid, delivered once the current step is over.
void dotknij(This_lista* h, int id, int kolumna) {
  // Fails and returns at once if the receipt is not in the grid.
  const int w = h->IBSprzedaz->wiersz_o_id(id);
  ASSERT_GE(w, 0);
  // Scrolls first, so the cell's rectangle lies inside the viewport before it is hit.
  h->sprzedaz_lista->scrollTo(h->IBSprzedaz->index(w, kolumna));
  const QPoint p = h->sprzedaz_lista->visualRect(h->IBSprzedaz->index(w, kolumna)).center();
  QWidget* v = h->sprzedaz_lista->viewport();
  const QPointF g = v->mapToGlobal(QPointF(p));
  // Posted, not sent: the press and release are handled after the current step returns. A modal
  // window the touch opens then runs as the driver's next expected window, not inside this step.
  QCoreApplication::postEvent(v, new QMouseEvent(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(v, new QMouseEvent(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// Shows the list, touches one cell, lets what the touch opened run its course, optionally
// checks the list as it then stands, and closes it.
void dotknij_i_zamknij(int id, int kolumna, const std::function<void(This_lista&)>& potem = {}) {
  // The processEvents step handles the posted touch and whatever it opens before the optional
  // check looks at the list.
  This_lista h;
  ModalDriver d;
  d.expect("This_lista")
      .run([&](QWidget*) { dotknij(&h, id, kolumna); })
      .run([](QWidget*) { QApplication::processEvents(); });
  if (potem) d.run([&](QWidget*) { potem(h); });
  d.click("wyjdz1");
  // exec runs the list modally; the driver plays its steps while it shows.
  h.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST_F(Historia, ShowsTheDaysReceiptsAndEachOperatorsTakings) {
  // The six PA receipts come newest first; the PB ticket is not among them. The INFO images follow
  // the payment: 0 for cash, 1 for card, 6 for cash with card, and "0,2" for the cancelled one,
  // which may not change.
  dzien_sprzedazy();
  This_lista h;
  ModalDriver d;
  d.expect("This_lista")
      .run([&](QWidget*) {
        EXPECT_TRUE(h.wczytane());
        ASSERT_EQ(h.IBSprzedaz->rowCount(), 6);
        // Newest first.
        EXPECT_EQ(h.IBSprzedaz->wiersz(0).id, herbata2);
        EXPECT_EQ(h.IBSprzedaz->wiersz(5).id, gotowka);
        EXPECT_EQ(wiersz(&h, gotowka), QStringLiteral("1/PA/%1/%2|Kawa|20,00 zł|0|T")
                                           .arg(QDate::currentDate().month())
                                           .arg(QDate::currentDate().year()));
        EXPECT_TRUE(wiersz(&h, karta).endsWith("|Masaż klasyczny|20,00 zł|1|T")) << wiersz(&h, karta).toStdString();
        EXPECT_TRUE(wiersz(&h, mieszana).endsWith("|Masaż klasyczny|20,00 zł|6|T"));
        EXPECT_TRUE(wiersz(&h, anulowany).endsWith("|Obiad|30,00 zł|0,2|N")) << wiersz(&h, anulowany).toStdString();
        EXPECT_TRUE(wiersz(&h, herbata2).endsWith("|Herbata|5,00 zł|0|T"));
        // The receipt printed without a fiscal receipt is warned of.
        EXPECT_TRUE(h.niezafiskalizowane->isVisible());
        // Nowak's two equal cash sales count twice; the cancelled receipt nowhere; the
        // invoice and the correction with their operators.
        EXPECT_EQ(statystyka(&h).toStdString(),
                  "Kowalska Anna|20,00 zł|30,00 zł\n"
                  "Nowak Piotr|10,00 zł|100,00 zł\n"
                  "RAZEM|30,00 zł|130,00 zł|grey");
      })
      .click("wyjdz1");
  h.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // The data and its transaction live only while the list shows.
  EXPECT_EQ(h.tran1(), nullptr);
  EXPECT_EQ(h.IBSprzedaz->rowCount(), 0);
}

TEST_F(Historia, AllFiscalisedShowsNoWarningAndOneOperatorNoTotal) {
  // One operator with cash 20 and card 10. Every receipt is fiscalised, so there is no warning and
  // no RAZEM row.
  sprzedaj(kKowalska, "Kawa", "10", 2, "20", "0");
  sprzedaj(kKowalska, "Kawa", "10", 1, "0", "10");
  This_lista h;
  ModalDriver d;
  d.expect("This_lista")
      .run([&](QWidget*) {
        EXPECT_FALSE(h.niezafiskalizowane->isVisible());
        EXPECT_EQ(statystyka(&h).toStdString(), "Kowalska Anna|20,00 zł|10,00 zł");
      })
      .click("wyjdz1");
  h.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// tran1 is null before showing and after closing. While the list shows it is active and read-only:
// an update through it throws.
TEST_F(Historia, ReadsInAReadOnlyTransactionOfItsOwnWhileShown) {
  sprzedaj(kKowalska, "Kawa", "10", 2, "20", "0");
  This_lista h;
  EXPECT_EQ(h.tran1(), nullptr);
  ModalDriver d;
  d.expect("This_lista")
      .run([&](QWidget*) {
        ASSERT_NE(h.tran1(), nullptr);
        ASSERT_TRUE(h.tran1()->isActive());
        Statement s(*h.tran1());
        s.setSql(QStringLiteral("update DET_NAG set ZAKSIEGOWANY = 'T'"));
        EXPECT_THROW(s.execute(), std::exception);
      })
      .run([&](QWidget*) { h.pc_historia->setCurrentIndex(1); })
      .click("wyjdz2");
  h.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(h.tran1(), nullptr);
  // The page in use opens next time.
  EXPECT_EQ(odczytaj_rej_integer(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("HistoriaZakladka"), 0), 1);
}

TEST_F(Historia, ATouchOnTheInfoOfACashReceiptMovesItToCardAndTheListShowsIt) {
  dzien_sprzedazy();
  platform::ui::ScriptedQuestions pytania;
  // The one queued yes answers the confirmation asked before the change.
  pytania.answer(true);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  This_lista h;
  ModalDriver d;
  d.expect("This_lista")
      .run([&](QWidget*) { dotknij(&h, gotowka, 3); })
      .expect("Tplat_zm")
      .run([](QWidget* w) {
        EXPECT_EQ(ModalDriver::find(w, "karta")->property("text").toString(), "0,00 zł");
        EXPECT_EQ(ModalDriver::find(w, "gotowka")->property("text").toString(), "20,00 zł");
      })
      .click("zamien")
      .run([](QWidget* w) { EXPECT_EQ(ModalDriver::find(w, "karta")->property("text").toString(), "20,00 zł"); })
      .click("zatwierdz")
      .expect("This_lista")
      .run([&](QWidget*) {
        // After saving, the list reloads: Kowalska's cash is 0 + 10 − 10 = 0, her card 30 + 20 =
        // 50, and the totals are 10 and 150.
        EXPECT_TRUE(wiersz(&h, gotowka).endsWith("|Kawa|20,00 zł|1|T")) << wiersz(&h, gotowka).toStdString();
        // The list stays on the changed receipt.
        EXPECT_EQ(h.sprzedaz_lista->currentIndex().row(), h.IBSprzedaz->wiersz_o_id(gotowka));
        EXPECT_EQ(statystyka(&h).toStdString(),
                  "Kowalska Anna|0,00 zł|50,00 zł\n"
                  "Nowak Piotr|10,00 zł|100,00 zł\n"
                  "RAZEM|10,00 zł|150,00 zł|grey");
      })
      .click("wyjdz1");
  h.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{"Czy na pewno chcesz zmienić formę płatności?"});
  Transaction tr(*inna);
  Statement q(tr);
  // The change leaves a KASA entry for the receipt whose description contains "Zmiana": type KW,
  // 20.00.
  q.setSql(QStringLiteral("select TYP || ' ' || KWOTA from KASA where ID_TRANZAKCJI = :ID and OPIS containing 'Zmiana'"));
  q.setParam(QStringLiteral("ID"), gotowka);
  q.execute();
  ASSERT_FALSE(q.eof());
  EXPECT_EQ(q.field(0).toString(), "KW 20.00");
}

// The station lock is off while the payment-change window is open and back as the workstation
// has it afterwards; a change reported done reloads the list.
class OknoZmiany : public IHistoria_otoczenie {
 public:
  QStringList wywolania;
  std::function<void()> przy_zmianie;
  void pokazano() override {}
  // The bool is formatted by arg as 0 or 1.
  void blokowanie_stacji(bool wlaczone) override { wywolania << QStringLiteral("blokowanie %1").arg(wlaczone); }
  // Reports the lock as on, so the list must switch it back on after the change.
  bool blokowanie_stacji_wlaczone() override { return true; }
  int zmien_platnosc(int id, Currency karta, Currency gotowka) override {
    wywolania << QStringLiteral("zmiana %1 %2 %3").arg(id).arg(karta.toString(2, '.'), gotowka.toString(2, '.'));
    if (przy_zmianie) przy_zmianie();
    return 1;
  }
};

TEST_F(Historia, TheStationLockRestsWhileThePaymentChangesAndTheListReloads) {
  dzien_sprzedazy();
  OknoZmiany okno;
  ustaw_otoczenie_historii(&okno);
  // The payment row is switched to card on inna inside the change, so the reloaded row shows image
  // 1.
  okno.przy_zmianie = [&] { sql(QStringLiteral("update DET_NAG_PL set RODZAJ = 'K' where ID_NAG = %1").arg(gotowka)); };
  dotknij_i_zamknij(gotowka, 3, [&](This_lista& h) {
    EXPECT_TRUE(wiersz(&h, gotowka).endsWith("|Kawa|20,00 zł|1|T")) << wiersz(&h, gotowka).toStdString();
  });
  // The order counts: off before the change (card 0.00, cash 20.00, dot decimals), and on only
  // after it.
  EXPECT_EQ(okno.wywolania, (QStringList{"blokowanie 0", QStringLiteral("zmiana %1 0.00 20.00").arg(gotowka), "blokowanie 1"}));
}

TEST_F(Historia, KeysNeverActOnTheGridWhileThePageButtonsDo) {
  // Thirty receipts, so the grid has more than one page.
  for (int i = 0; i < 30; ++i) sprzedaj(kKowalska, "Kawa", "10", 1, "10", "0");
  This_lista h;
  ModalDriver d;
  d.expect("This_lista")
      .press("sprzedaz_lista", Qt::Key_Down)
      .press("sprzedaz_lista", Qt::Key_End)
      .run([&](QWidget*) { EXPECT_EQ(h.sprzedaz_lista->currentIndex().row(), 0); })
      .click("pg_dw_sprz")
      .run([&](QWidget*) { EXPECT_GT(h.sprzedaz_lista->currentIndex().row(), 0); })
      .click("pg_up_sprz")
      .run([&](QWidget*) { EXPECT_EQ(h.sprzedaz_lista->currentIndex().row(), 0); })
      .click("wyjdz1");
  h.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST_F(Historia, TheDailyReportButtonAsksForTodaysReportOfTheSeries) {
  dzien_sprzedazy();
  // With no forced prefix, the series comes from the operator's fk_prefix.
  zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString());
  pxd_operator.fk_prefix = QStringLiteral("PA");
  // The request fields checked here are the series (pytanie), the operator's name (tlo), today's
  // midnight (dt1) and the title built for PA on today.
  const TWydruk w = zlecenie_raportu_dziennego();
  EXPECT_EQ(w.pytanie, "PA");
  EXPECT_EQ(w.tlo, "Kowalska Anna");
  EXPECT_EQ(w.dt1, QDateTime(QDate::currentDate(), QTime(0, 0)));
  EXPECT_EQ(w.tytul, tytul_raportu_dziennego("PA", "Paragony - bar", QDate::currentDate()));
  // The button prints the daily report of the series on the report printer.
  drukarka_rozliczenie_podglad = false;
  // Records jobs instead of printing; its single printer is the one the report must go to.
  auto backend = std::make_shared<platform::report::RecordingPrintBackend>();
  backend->printerList = {{QStringLiteral("raporty"), QStringLiteral("Drukarka raportów"), true}};
  platform::report::setPrintBackend(backend);
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  This_lista h;
  ModalDriver dr;
  dr.expect("This_lista").click("drukuj_sprzedaz").click("wyjdz1");
  h.exec();
  // The backend is removed before the checks, so no later test prints into this one.
  platform::report::setPrintBackend(nullptr);
  EXPECT_TRUE(dr.finished()) << dr.report().toStdString();
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('|').toStdString();
  // Exactly one job, and its title contains the daily report's title.
  ASSERT_EQ(backend->submitted().size(), 1u);
  EXPECT_TRUE(backend->submitted()[0].job.title.contains(w.tytul)) << backend->submitted()[0].job.title.toStdString();
}

// A receipt whose fiscal receipt may have printed is shown so in its INFO cell and in the
// warning; a touch on a receipt that is fiscalised, or plainly not, asks and prints nothing.
TEST_F(Historia, AnUncertainReceiptIsShownAndNoOtherTouchPrintsAReceipt) {
  // The thermal printer simulator is reached through its pseudo-terminal path, written as printer
  // 1's port with rate "B" for the sale's VAT description '8'.
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  auto drukarka = sim::ThermalPrinter::pty();
  for (auto [nazwa, wartosc] : {std::pair{"PortDrukarkiFiskalnej_1", drukarka->path()}, std::pair{"Stawka8_1", QString("B")}})
    zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QString::fromLatin1(nazwa), wartosc);
  const int wydrukowany = sprzedaj(kKowalska, "Kawa", "10", 1, "10", "0");
  const int bez_paragonu = sprzedaj(kKowalska, "Herbata", "5", 1, "5", "0", false);
  // Saved unprinted and then marked '?' on inna, which makes it uncertain.
  const int niepewny = sprzedaj(kKowalska, "Sok", "7", 1, "7", "0", false);
  sql(QStringLiteral("update DET_NAG set FISKALIZACJA = '?' where ID = %1").arg(niepewny));
  platform::ui::ScriptedQuestions pytania;
  pytania.answer(true);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  This_lista h;
  ModalDriver d;
  d.expect("This_lista")
      .run([&](QWidget*) {
        // The uncertain receipt shows images 0,5,5,7, and the merely unprinted one only 0.
        EXPECT_TRUE(wiersz(&h, niepewny).endsWith("|Sok|7,00 zł|0,5,5,7|T")) << wiersz(&h, niepewny).toStdString();
        EXPECT_TRUE(wiersz(&h, bez_paragonu).endsWith("|Herbata|5,00 zł|0|T")) << wiersz(&h, bez_paragonu).toStdString();
        EXPECT_TRUE(h.niezafiskalizowane->isVisible());
        EXPECT_EQ(h.niezafiskalizowane->text(),
                  "ISTNIEJĄ NIEZAFISKALIZOWANE PARAGONY!\nISTNIEJĄ PARAGONY, KTÓRE MOGŁY ZOSTAĆ WYDRUKOWANE - SPRAWDŹ "
                  "DRUKARKĘ FISKALNĄ!");
        // Column 0 of a printed and of an unprinted receipt; neither may start settling.
        for (int id : {wydrukowany, bez_paragonu}) dotknij(&h, id, 0);
      })
      .run([](QWidget*) { QApplication::processEvents(); })
      .click("wyjdz1");
  h.exec();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join('|').toStdString();
  EXPECT_TRUE(drukarka->commands().isEmpty());
  Transaction tr(*inna);
  Statement q(tr);
  // States are listed by id, which is the order of saving: printed T, unprinted N, uncertain ?.
  q.setSql(QStringLiteral("select list(FISKALIZACJA, '') from (select FISKALIZACJA from DET_NAG where ID in (%1, %2, %3) "
                          "order by ID)")
               .arg(wydrukowany)
               .arg(bez_paragonu)
               .arg(niepewny));
  q.execute();
  EXPECT_EQ(q.field(0).toString(), "TN?");
}

// The history's outside world for settling: the reprint's outcome as scripted, or, when
// none is, the real entry procedure.
class DrukHistorii : public IHistoria_otoczenie {
 public:
  // Set: drukuj_paragon returns it without printing. Unset: the base class's entry procedure
  // prints for real.
  std::optional<devices::TStanParagonu> stan;
  QStringList wydruki;
  void pokazano() override {}
  void blokowanie_stacji(bool) override {}
  bool blokowanie_stacji_wlaczone() override { return true; }
  int zmien_platnosc(int, Currency, Currency) override {
    wydruki << QStringLiteral("zmiana");
    return 0;
  }
  // Each call is recorded with firm, operator and receipt, whether or not it prints.
  devices::TStanParagonu drukuj_paragon(int firma, const QString& oper, int id) override {
    wydruki << QStringLiteral("paragon %1 %2 %3").arg(firma).arg(oper).arg(id);
    return stan ? *stan : IHistoria_otoczenie::drukuj_paragon(firma, oper, id);
  }
};

// A touch on an uncertain receipt asks what the printer shows: printed makes it fiscalised;
// not printed prints it now (when the operator agrees) and records what came of it. Each
// settling is journalled with the operator at the workstation and the answer.
struct Rozliczenie {
  const char* nazwa;
  // Answers queued in this order; a case answering only the first asks nothing more.
  std::vector<bool> odpowiedzi;             // printed?, then print now?
  std::optional<devices::TStanParagonu> druk;  // the reprint's outcome; none: not printed again
  // Joined as "FISKALIZACJA;FISKALIZOWAL", e.g. "N;null" when the settler's name was cleared.
  const char* stan;                          // FISKALIZACJA, FISKALIZOWAL after it
  const char* dziennik;                      // the journal's entry after "Paragon niepewny <nr>: "; empty: none
  const char* komunikat;                     // the information after the questions; empty: none
};
void PrintTo(const Rozliczenie& r, std::ostream* os) { *os << r.nazwa; }

class HistoriaRozliczenie : public Historia, public ::testing::WithParamInterface<Rozliczenie> {};

TEST_P(HistoriaRozliczenie, SettlesTheUncertainReceipt) {
  const Rozliczenie& c = GetParam();
  // Marked uncertain by Kowalska, and then settled by Nowak as the current operator, so every
  // record of the settling must name him.
  const int niepewny = sprzedaj(kKowalska, "Sok", "7", 1, "7", "0", false);
  sql(QStringLiteral("update DET_NAG set FISKALIZACJA = '?', FISKALIZOWAL = 'Kowalska Anna' where ID = %1").arg(niepewny));
  // HISTORIA is emptied so the journal holds this settling's line only.
  sql("delete from HISTORIA");
  pxd_operator = kNowak;
  DrukHistorii druk;
  druk.stan = c.druk;
  ustaw_otoczenie_historii(&druk);
  platform::ui::ScriptedQuestions pytania;
  for (bool o : c.odpowiedzi) pytania.answer(o);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  dotknij_i_zamknij(niepewny, 3, [&](This_lista& h) {
    // The list shows the receipt as it now stands.
    EXPECT_EQ(h.IBSprzedaz->wiersz(h.IBSprzedaz->wiersz_o_id(niepewny)).fiskalizacja, QString::fromLatin1(c.stan).left(1));
  });
  const QString numer =
      QStringLiteral("1/PA/%1/%2").arg(QDate::currentDate().month()).arg(QDate::currentDate().year());
  QStringList pytano = pytania.texts();
  ASSERT_GE(pytano.size(), 1);
  // The first question may carry text before it but must end asking whether this number is
  // printed.
  EXPECT_TRUE(pytano[0].endsWith("Czy paragon nr " + numer + " jest wydrukowany?")) << pytano[0].toStdString();
  EXPECT_TRUE(pytania.unanswered().isEmpty()) << pytania.unanswered().join('|').toStdString();
  EXPECT_EQ(pytania.answersLeft(), 0);
  const QString komunikat = QString::fromUtf8(c.komunikat);
  // Questions past the answered ones are informational; at most the case's message, with the
  // number filled in, may follow.
  EXPECT_EQ(pytano.mid(static_cast<qsizetype>(c.odpowiedzi.size())),
            komunikat.isEmpty() ? QStringList{} : QStringList{komunikat.arg(numer)});
  // The reprint is asked for only in the cases that have an outcome, once, with firm 1, Nowak and
  // the receipt.
  EXPECT_EQ(druk.wydruki, c.druk ? QStringList{QStringLiteral("paragon 1 Nowak Piotr %1").arg(niepewny)} : QStringList{});
  // Read on inna, so only what the settling committed counts.
  EXPECT_EQ(testenv::committedRows(*inna, QStringLiteral("select FISKALIZACJA, FISKALIZOWAL from DET_NAG where ID = %1")
                                              .arg(niepewny)),
            c.stan);
  const QString wpis = QString::fromUtf8(c.dziennik);
  EXPECT_EQ(QString::fromStdString(testenv::committedRows(*inna, "select GDZIE, CO_ZROBIONO, OPERATOR, KOMPUTER from HISTORIA")),
            wpis.isEmpty() ? QString()
                           : QStringLiteral("HISTORIA SPRZEDAŻY;Paragon niepewny %1: %2;Nowak Piotr;AA-AA-AA-AA-AA-01")
                                 .arg(numer, wpis));
}

// Example: NotPrintedAndThePrintFails answers no, then yes. The reprint reports Niewydrukowany,
// the row becomes "N;null" with its journal line, and the operator is told the receipt was not
// printed. Refusing to print now leaves "?;Kowalska Anna" and writes no journal.
INSTANTIATE_TEST_SUITE_P(
    Przypadki, HistoriaRozliczenie,
    ::testing::Values(
        Rozliczenie{"PrintedOnThePrinter", {true}, std::nullopt, "T;Nowak Piotr", "operator potwierdził wydruk", ""},
        Rozliczenie{"NotPrintedAndPrintedNow", {false, true}, devices::TStanParagonu::Wydrukowany, "T;Nowak Piotr",
                    "operator: niewydrukowany; wydrukowany ponownie", ""},
        Rozliczenie{"NotPrintedAndThePrintFails", {false, true}, devices::TStanParagonu::Niewydrukowany, "N;null",
                    "operator: niewydrukowany; nie wydrukował się ponownie",
                    "Paragon fiskalny nr %1 nie został wydrukowany."},
        Rozliczenie{"NotPrintedAndThePrintUncertainAgain", {false, true}, devices::TStanParagonu::Niepewny,
                    "?;Nowak Piotr", "operator: niewydrukowany; ponowny wydruk niepewny",
                    "Paragon fiskalny nr %1 mógł zostać wydrukowany: sprawdź na drukarce, zanim wydrukujesz go ponownie."},
        Rozliczenie{"NotPrintedButNotToBePrintedNow", {false, false}, std::nullopt, "?;Kowalska Anna", "", ""}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Not printed: the receipt goes to the workstation's fiscal printer through the entry
// procedure a sale uses, and is fiscalised once the printer has ended it.
TEST_F(Historia, AnUncertainReceiptNotOnThePrinterIsPrintedThere) {
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  auto drukarka = sim::ThermalPrinter::pty();
  for (auto [nazwa, wartosc] : {std::pair{"PortDrukarkiFiskalnej_1", drukarka->path()}, std::pair{"Stawka8_1", QString("B")}})
    zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QString::fromLatin1(nazwa), wartosc);
  const int niepewny = sprzedaj(kKowalska, "Sok", "7", 1, "7", "0", false);
  sql(QStringLiteral("update DET_NAG set FISKALIZACJA = '?' where ID = %1").arg(niepewny));
  DrukHistorii druk;
  // druk.stan is unset, so the real entry procedure prints to the simulated printer.
  ustaw_otoczenie_historii(&druk);
  platform::ui::ScriptedQuestions pytania;
  // No to "printed?", then yes to printing it now.
  pytania.answer(false).answer(true);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  dotknij_i_zamknij(niepewny, 0);
  EXPECT_TRUE(komunikaty_drukarki.all().isEmpty()) << komunikaty_drukarki.all().join('|').toStdString();
  const auto paragony = drukarka->receipts();
  ASSERT_EQ(paragony.size(), 1);
  // One receipt totalling 700 hundredths, the 7,00 zł sale.
  EXPECT_EQ(paragony[0].total, 700);
  EXPECT_EQ(testenv::committedRows(*inna, QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(niepewny)), "T");
}

// The printing of an uncertain receipt from the history meets a closing that the line handed
// to the printer and then reported unsent, or an error once the closing was out: the printer
// is asked where it can be, else the receipt stays uncertain; never "not printed".
struct ZamkniecieNaLinii {
  const char* nazwa;
  // Written as RodzajDrukarki_1 to choose the printer driver.
  int rodzaj;
  // Starts that printer's simulated path. Every case here passes false.
  std::function<std::unique_ptr<drogi::DrukarkaDrogi>(bool)> uruchom;
  sim::FaultyLink::Fault usterka;
  // What the row must hold afterwards: T where the printer could be asked, ? otherwise.
  const char* stan;  // FISKALIZACJA after it
};
void PrintTo(const ZamkniecieNaLinii& z, std::ostream* os) { *os << z.nazwa; }

class HistoriaZamkniecieNaLinii : public Historia, public ::testing::WithParamInterface<ZamkniecieNaLinii> {};

TEST_P(HistoriaZamkniecieNaLinii, ReprintNeverCountsAClosingOnTheLineAsNotPrinted) {
  const ZamkniecieNaLinii& c = GetParam();
  sim::DeviceHooksReset hooks;
  sim::CapturedMessages komunikaty_drukarki;
  auto drukarka = c.uruchom(false);
  // The printer carries the closing out; its answer never comes back.
  drukarka->zgub_odpowiedz_na_zamkniecie();
  for (auto [nazwa, wartosc] : {std::pair{"PortDrukarkiFiskalnej_1", drukarka->sciezka()}, std::pair{"Stawka8_1", QString("B")},
                                std::pair{"RodzajDrukarki_1", QString::number(c.rodzaj)}})
    zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QString::fromLatin1(nazwa), wartosc);
  const int niepewny = sprzedaj(kKowalska, "Sok", "7", 1, "7", "0", false);
  sql(QStringLiteral("update DET_NAG set FISKALIZACJA = '?' where ID = %1").arg(niepewny));
  DrukHistorii druk;
  ustaw_otoczenie_historii(&druk);
  platform::ui::ScriptedQuestions pytania;
  pytania.answer(false).answer(true);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  // The fault is put on the link at the write that drukarka->zamkniecie recognises as the closing.
  sim::ScopedFaultyLinks lacze([&](const QByteArray& r) { return drukarka->zamkniecie(r); }, 1, c.usterka);
  dotknij_i_zamknij(niepewny, 0);
  // The test only means something if the fault actually fired.
  EXPECT_TRUE(lacze.fired());
  EXPECT_EQ(drukarka->paragony().size(), 1);
  EXPECT_EQ(testenv::committedRows(*inna, QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(niepewny)),
            c.stan)
      << komunikaty_drukarki.all().join('|').toStdString();
  const QStringList pytano = pytania.texts();
  ASSERT_FALSE(pytano.isEmpty());
  // The "may have been printed, check the printer" message must appear exactly when the receipt
  // stays uncertain.
  EXPECT_EQ(pytano.back().contains("mógł zostać wydrukowany: sprawdź na drukarce"), std::string(c.stan) == "?")
      << pytano.back().toStdString();
}

// With a send reported failed, Thermal, Posnet and Novitus end at T, and both Elzab drivers at ?.
// A read error after the closing leaves every driver at ?.
INSTANTIATE_TEST_SUITE_P(
    Drukarki, HistoriaZamkniecieNaLinii,
    ::testing::Values(
        ZamkniecieNaLinii{"ThermalSendStuck", 0, drogi::uruchom_thermal, sim::FaultyLink::Fault::SendReportedFailed, "T"},
        ZamkniecieNaLinii{"PosnetSendStuck", 3, drogi::uruchom_posnet, sim::FaultyLink::Fault::SendReportedFailed, "T"},
        ZamkniecieNaLinii{"ElzabEscSendStuck", 1, drogi::uruchom_elzab_esc, sim::FaultyLink::Fault::SendReportedFailed, "?"},
        ZamkniecieNaLinii{"ElzabStxSendStuck", 4, drogi::uruchom_elzab_stx, sim::FaultyLink::Fault::SendReportedFailed, "?"},
        ZamkniecieNaLinii{"NovitusSendStuck", 6, drogi::uruchom_novitus, sim::FaultyLink::Fault::SendReportedFailed, "T"},
        ZamkniecieNaLinii{"ThermalErrorAfter", 0, drogi::uruchom_thermal, sim::FaultyLink::Fault::ReadThrows, "?"},
        ZamkniecieNaLinii{"PosnetErrorAfter", 3, drogi::uruchom_posnet, sim::FaultyLink::Fault::ReadThrows, "?"},
        ZamkniecieNaLinii{"ElzabEscErrorAfter", 1, drogi::uruchom_elzab_esc, sim::FaultyLink::Fault::ReadThrows, "?"},
        ZamkniecieNaLinii{"ElzabStxErrorAfter", 4, drogi::uruchom_elzab_stx, sim::FaultyLink::Fault::ReadThrows, "?"},
        ZamkniecieNaLinii{"NovitusErrorAfter", 6, drogi::uruchom_novitus, sim::FaultyLink::Fault::ReadThrows, "?"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Another workstation is printing or settling the receipt (its row is held): nothing is
// printed or written here, and the operator is told to try again.
TEST_F(Historia, AnUncertainReceiptHeldElsewhereIsLeftAlone) {
  const int niepewny = sprzedaj(kKowalska, "Sok", "7", 1, "7", "0", false);
  sql(QStringLiteral("update DET_NAG set FISKALIZACJA = '?' where ID = %1").arg(niepewny));
  // This uncommitted update holds the receipt's row for the whole touch and is rolled back only
  // afterwards.
  Transaction inny(*inna);
  inny.executeImmediate(QStringLiteral("update DET_NAG set FISKALIZOWAL = 'X' where ID = %1").arg(niepewny));
  DrukHistorii druk;
  // Had printing been reached, it would report success; wydruki staying empty shows it was never
  // called.
  druk.stan = devices::TStanParagonu::Wydrukowany;
  ustaw_otoczenie_historii(&druk);
  platform::ui::ScriptedQuestions pytania;
  pytania.answer(false).answer(true);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  dotknij_i_zamknij(niepewny, 0);
  inny.rollback();
  EXPECT_TRUE(druk.wydruki.isEmpty()) << druk.wydruki.join('|').toStdString();
  // Two answered questions, then the message that the receipt is being printed or settled on
  // another station.
  ASSERT_EQ(pytania.texts().size(), 3);
  EXPECT_TRUE(pytania.texts()[2].contains("jest właśnie drukowany lub rozliczany na innym stanowisku"))
      << pytania.texts()[2].toStdString();
  EXPECT_EQ(testenv::committedRows(*inna, QStringLiteral("select FISKALIZACJA from DET_NAG where ID = %1").arg(niepewny)), "?");
}

// A touch that must not change the payment: its message, or nothing at all.
struct Odmowa {
  const char* nazwa;
  // A pointer to a member, because the receipt ids are known only after dzien_sprzedazy has run in
  // each test.
  int Historia::*paragon;
  // 3 is the INFO cell, which starts the payment change.
  int kolumna;
  const char* komunikat;  // empty: nothing said
};
void PrintTo(const Odmowa& o, std::ostream* os) { *os << o.nazwa; }

class HistoriaOdmowa : public Historia, public ::testing::WithParamInterface<Odmowa> {};

TEST_P(HistoriaOdmowa, OpensNoPaymentChange) {
  dzien_sprzedazy();
  // A receipt without payment rows.
  sql("insert into DET_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, FISKALIZACJA) values (777, 1, 99, 2026, 1, 'PA', 1, "
      "0, 'T')");
  // Receipt 777 has no payment rows: the touch must say nothing and open nothing.
  bez_platnosci = 777;
  // Booked, and linked to invoice 801: two of the three cases the refusal message names.
  sql(QStringLiteral("update DET_NAG set ZAKSIEGOWANY = 'T' where ID = %1").arg(herbata1));
  sql(QStringLiteral("update DET_NAG set ID_FK = 801 where ID = %1").arg(karta));
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  // Reads the chosen member on this fixture, so the id is the one saved in this test.
  dotknij_i_zamknij(this->*GetParam().paragon, GetParam().kolumna);
  const QString k = QString::fromUtf8(GetParam().komunikat);
  // Exactly the one message, or nothing; the payment-change window must never open.
  EXPECT_EQ(pytania.texts(), k.isEmpty() ? QStringList{} : QStringList{k});
}

// Compared exactly, the "\r\n" break included; shared by the cancelled, booked and invoiced cases.
const char kInnaForma[] = "Nie można zmienić formy płatności gdy\r\nparagon jest rozksięgowany, anulowany lub wystawiono do niego fakturę!";

INSTANTIATE_TEST_SUITE_P(
    Dotkniecia, HistoriaOdmowa,
    ::testing::Values(Odmowa{"CashAndCard", &Historia::mieszana, 3, "Istnieje więcej niż jedna forma płatności. Nie można zmienić!"},
                      Odmowa{"Cancelled", &Historia::anulowany, 3, kInnaForma},
                      Odmowa{"Booked", &Historia::herbata1, 3, kInnaForma},
                      Odmowa{"Invoiced", &Historia::karta, 3, kInnaForma},
                      Odmowa{"NoPayments", &Historia::bez_platnosci, 3, ""},
                      Odmowa{"AnotherColumn", &Historia::gotowka, 1, ""}),
    [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace
