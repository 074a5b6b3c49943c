// The bill screen's DW and KUCHNIA buttons over the station basket of sales point BAR1.
#include "sales/rachunek_wydruki.h"
#include "sales/rachunek_szegolowy.h"

#include "common/bazy_operacje.h"
#include "common/bazy_operacje_historia.h"
#include "common/stanowisko.h"
#include "platform/report/Output.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/glowne_koszyk.h"
#include "tests/support/DemoFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace platform::report;
using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// Line 0: 5 Coca-Cola for the bar, sent before in order 4; line 1: 2 Espresso for the
// kitchen, new. The printers installed are "bar" and "kuchnia".
class WydrukiRachunku : public testenv::StanowiskoBar1 {
 protected:
  // Each test starts with the same two-line basket. Both table numbers are -1, matching the -1
  // passed to dodaj_do_rachunku below. Questions go to a scripted seam, and print jobs go to a
  // recording backend that knows only "bar" and "kuchnia".
  void SetUp() override {
    StanowiskoBar1::SetUp();
    stolik_stanowiska = -1;
    biezacy_stolik = -1;
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    pxd_operator = R_oper{QStringLiteral("Nowak Piotr"), 3, 0, QStringLiteral("PA"), QString()};
    pytania_ = std::make_unique<platform::ui::ScopedSeam<platform::ui::Questions>>(pytania);
    backend = std::make_shared<RecordingPrintBackend>();
    backend->printerList = {{"bar", "Bar", true}, {"kuchnia", "Kuchnia", false}};
    setPrintBackend(backend);
    instaluj_haki_wydruku();
    // BONOWNIK picks each line's ticket printer: warehouse item 1 (the Coca-Cola) goes to "bar"
    // and service 1 (the Espresso) goes to "kuchnia". Every expected printer list below depends on
    // this pairing.
    wykonaj(QStringLiteral("update MAGAZYN set BONOWNIK = 'bar' where ID = 1"));
    wykonaj(QStringLiteral("update USLUGI set BONOWNIK = 'kuchnia' where ID = 1"));
    // ASSERT_TRUE in SetUp stops the test before its body if either line cannot be added.
    ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("M"), Currency::fromInt(5), Currency::fromInt(-1), false, QString()));
    ASSERT_TRUE(dodaj_do_rachunku(-1, 1, QStringLiteral("U"), Currency::fromInt(2), Currency::fromInt(-1), false, QString()));
    // Only the 'M' line gets order number 4. That makes the Coca-Cola "sent before", so
    // "drukuj_nowe" has just the Espresso left to send.
    wykonaj(QStringLiteral("update PXD_KOSZYK set WYDRUK_NR = 4 where TYP = 'M'"));
  }
  // Hooks and backend are removed before the seam and the base fixture are torn down. The operator
  // is reset last.
  void TearDown() override {
    installReportHooks(nullptr);
    setPrintBackend(nullptr);
    pytania_.reset();
    StanowiskoBar1::TearDown();
    pxd_operator = R_oper();
  }
  // Rows are ticked through the screen's data and then przelicz_zaznaczenia is called once for all
  // of them. For example, {0} ticks only the Coca-Cola. An empty list ticks nothing.
  void otworz(Trachunek_szcz& r, const std::vector<int>& zaznaczone) {
    r.show();
    ASSERT_EQ(r.dane.liczba_pozycji(), 2);
    for (int w : zaznaczone) r.dane.zaznacz(w, true);
    r.przelicz_zaznaczenia();
  }
  // Each line's order number: "-" not sent, "4" the earlier order, "nowy" a new one.
  std::string numery() {
    // WYDRUK_NR null becomes '-', 4 stays '4', and any other number becomes 'nowy'. The expected
    // strings show rows joined by '|' and columns by ';'.
    return zobacz(QStringLiteral("select NAZWA, trim(iif(WYDRUK_NR is null, '-', iif(WYDRUK_NR = 4, '4', 'nowy'))) "
                                 "from PXD_KOSZYK order by ID"));
  }
  // Lists the printer of each submitted job, in submission order, so tests can check both which
  // printers were used and in what order.
  QStringList drukarki_zadan() const {
    QStringList p;
    for (const auto& z : backend->submitted()) p << z.job.printer;
    return p;
  }

  platform::ui::ScriptedQuestions pytania;
  std::unique_ptr<platform::ui::ScopedSeam<platform::ui::Questions>> pytania_;
  platform::ui::ScopedScreenMetrics ekran{QRect(0, 0, 1024, 768)};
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
};

class KuchniaRachunku : public WydrukiRachunku, public ::testing::WithParamInterface<Kuchnia> {};

// The first character of blad decides whether the backend fails every job. The dialog is answered
// with the case's button, then printers, stored numbers and messages are compared.
TEST_P(KuchniaRachunku, PrintsTicketsPerPrinterAndMarksOnlyWhatPrinted) {
  const Kuchnia& k = GetParam();
  if (*k.blad) backend->failWith = QString::fromUtf8(k.blad);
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
  // The kitchen button must be usable again after printing, whether it succeeded or failed.
  EXPECT_TRUE(r.zm_kucnia->isEnabled());
}

// With "drukuj_nowe", only the Espresso prints and the Coca-Cola keeps 4. With "drukuj_wszystkie",
// both print but the Coca-Cola still keeps 4. Ticking row 0 prints just the bar ticket and leaves
// the Espresso unsent. A failing job records nothing and leaves the Espresso at '-'.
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
                "Nie wydrukowano: zamówienie na kuchnię na drukarce „kuchnia”.\nDrukarka nie odpowiada."}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Picking "bar" and ticking DrukKopia adds a second job titled "Kopia zamówienia" on the dialog's
// printer, after the kitchen ticket. It leaves the stored numbers as a plain "drukuj_nowe" would.
TEST_F(WydrukiRachunku, TheExtraCopyGoesToTheDialogsPrinterUnderItsOwnTitle) {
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
  EXPECT_EQ(zadania, QStringList({"kuchnia: Zamówienie na kuchnię", "bar: Kopia zamówienia"}));
  EXPECT_EQ(pytania.texts().join('/').toStdString(), "Wydrukowano zamówienie oraz kopię zamówienia ");
  EXPECT_EQ(numery(), "Coca-Cola 0,33 l;4|Espresso;nowy");
}

// A zero price on the service line makes both buttons warn, each with its own text, before any
// dialog opens. No ModalDriver is set up, so nothing is printed and nothing is numbered.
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

class WydanieRachunku : public WydrukiRachunku, public ::testing::WithParamInterface<Wydanie> {};

// The dialog is set to printer "kuchnia", the case's layout, DrukStand and no preview. Edit1's
// text becomes the title suffix. Exactly one job must result, with no messages shown.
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
  // Each name is checked both ways: it must appear on the first page if it is listed, and must not
  // appear if it is not.
  for (const char* nazwa : {"Coca-Cola 0,33 l", "Espresso"})
    EXPECT_EQ(tekst.contains(QString::fromUtf8(nazwa)), w.pozycje.contains(QString::fromUtf8(nazwa))) << nazwa;
  EXPECT_TRUE(pytania.asked().empty()) << pytania.texts().join('/').toStdString();
  EXPECT_TRUE(r.dw->isEnabled());
}

// With no ticks, the whole sub-bill prints on A4. Ticking row 1 prints only the Espresso on the
// roll.
INSTANTIATE_TEST_SUITE_P(Przypadki, WydanieRachunku,
                         ::testing::Values(Wydanie{"WholeSubBillOnA4", {}, 0, {"Coca-Cola 0,33 l", "Espresso"}},
                                           Wydanie{"TickedLineOnTheRoll", {1}, 1, {"Espresso"}}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace
