/*
 * Tests the cash-change window and its helpers. wylicz_podpowiedzi turns an amount due in grosze
 * into a best-first list of likely tenders. wczytaj_szybkie_kwoty reads up to three quick amounts
 * from reszta.cfg in a given folder and falls back to defaults. Treszta::przygotuj fills the
 * window from such a folder and a due amount. The window's buttons and keys are then driven
 * directly or through ModalDriver, and each test checks the field texts that result.
 */
#include "sales/payment/rachunek_platnosci.h"
#include "sales/payment/reszta_wydanie.h"

#include "platform/ui/ModalDriver.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>

using platform::Currency;
using platform::ui::ModalDriver;

namespace {

// One case: the amount due in grosze and the tender amounts expected, in that order.
struct Podpowiedzi {
  std::int64_t grosze;
  std::vector<std::int64_t> oczekiwane;
};

// Prints the due amount as złoty with a comma and two-digit grosze, so -2050 prints "due -20,50
// zł" and 5 prints "due 0,05 zł".
void PrintTo(const Podpowiedzi& p, std::ostream* os) {
  const std::int64_t g = p.grosze < 0 ? -p.grosze : p.grosze;
  *os << "due " << (p.grosze < 0 ? "-" : "") << g / 100 << ',' << (g % 100 < 10 ? "0" : "") << g % 100 << " zł";
}

class WyliczPodpowiedzi : public ::testing::TestWithParam<Podpowiedzi> {};

TEST_P(WyliczPodpowiedzi, LikelyTendersBestFirst) {
  std::vector<std::int64_t> kwoty;
  // Only the grosze of each suggestion are kept, and the vector comparison below also checks their
  // order.
  for (const TPodpowiedz& p : wylicz_podpowiedzi(GetParam().grosze)) kwoty.push_back(p.grosze);
  EXPECT_EQ(kwoty, GetParam().oczekiwane);
}

// A due of 37,50 zł expects 50, 100 and 40 zł. A due of zero or below expects an empty list.
INSTANTIATE_TEST_SUITE_P(
    Kwoty, WyliczPodpowiedzi,
    ::testing::Values(Podpowiedzi{3750, {5000, 10000, 4000}}, Podpowiedzi{5780, {10000, 7000, 6000}},
                      Podpowiedzi{10000, {11000}}, Podpowiedzi{25000, {30000, 26000}},
                      Podpowiedzi{420, {500, 10000, 5000, 2000, 1000, 600, 450}},
                      Podpowiedzi{99, {100, 10000, 5000, 2000, 1000, 500, 200, 110}},
                      Podpowiedzi{250, {500, 10000, 5000, 2000, 1000, 400, 300, 260}},
                      Podpowiedzi{100000, {101000}},
                      Podpowiedzi{1234, {2000, 10000, 5000, 1500, 1400, 1300}},
                      Podpowiedzi{1, {2, 10000, 5000, 2000, 1000, 500, 200, 100, 50, 20, 10, 5}},
                      Podpowiedzi{999999900, {1000000000, 1000001000}},
                      Podpowiedzi{0, {}}, Podpowiedzi{-1, {}}, Podpowiedzi{-2000, {}}));

// For 1000 zł the single suggestion must carry 13 in sztuk.
TEST(WyliczPodpowiedziSztuki, ThousandIsTenNotesAndTheBestKeepsItsCount) {
  const auto lista = wylicz_podpowiedzi(100000);
  ASSERT_EQ(lista.size(), 1u);
  EXPECT_EQ(lista[0].sztuk, 13);
}

// n1 to n3 are the expected captions of the three quick amounts.
struct Plik {
  const char* tresc;  // nullptr: no file
  const char* n1;
  const char* n2;
  const char* n3;
  std::int64_t w1;  // grosze of the first quick amount
};

void PrintTo(const Plik& p, std::ostream* os) {
  if (!p.tresc) {
    *os << "no file";
    return;
  }
  // The file's lines on one line.
  std::string tresc = p.tresc;
  while (!tresc.empty() && tresc.back() == '\n') tresc.pop_back();
  // Trailing newlines are dropped first, so "20\n30\n" prints as "file 20 / 30".
  for (auto i = tresc.find('\n'); i != std::string::npos; i = tresc.find('\n', i)) tresc.replace(i, 1, " / ");
  *os << "file " << tresc;
}

class SzybkieKwoty : public ::testing::TestWithParam<Plik> {};

TEST_P(SzybkieKwoty, CaptionsAndValues) {
  QTemporaryDir tmp;
  const QString katalog = tmp.path();
  // A null tresc leaves the folder without reszta.cfg, so the defaults are read.
  if (GetParam().tresc) {
    QFile f(katalog + "/reszta.cfg");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file is flushed and closed when f leaves this block, before it is read below.
    f.write(GetParam().tresc);
  }
  // The folder is passed with a trailing slash.
  const auto k = wczytaj_szybkie_kwoty(katalog + "/");
  EXPECT_EQ(k[0].napis, QString::fromUtf8(GetParam().n1));
  EXPECT_EQ(k[1].napis, QString::fromUtf8(GetParam().n2));
  EXPECT_EQ(k[2].napis, QString::fromUtf8(GetParam().n3));
  EXPECT_EQ(k[0].wartosc.toGrosze(), GetParam().w1);
}

// Each line of the file replaces one caption in turn. A comma decimal is accepted, but text or a
// dot decimal makes the loader keep all three defaults.
INSTANTIATE_TEST_SUITE_P(
    Pliki, SzybkieKwoty,
    ::testing::Values(Plik{nullptr, "+50", "+100", "+150", 5000}, Plik{"20\n30\n", "+20,00", "+30,00", "+150,00", 2000},
                      Plik{"abc\n", "+50,00", "+100,00", "+150,00", 5000},
                      Plik{"-20\n0\n", "-20,00", "0,00", "+150,00", -2000},
                      Plik{"12,5\n", "+12,50", "+100,00", "+150,00", 1250},
                      Plik{"12.5\n", "+50,00", "+100,00", "+150,00", 5000}));

// The raw value 375000 is a due of 37,50 zł. The best tender is 50,00 with 12,50 change, and the
// first quick amount raises the due to 87,50.
TEST(Reszta, FillsTheBestTenderAndQuickAmountsRaiseTheDue) {
  Treszta okno;
  okno.przygotuj(QTemporaryDir().path(), Currency::fromRaw(375000));
  EXPECT_EQ(okno.gotowka->text(), "50,00");
  EXPECT_EQ(okno.reszta1->text(), "12,50 zł");
  ASSERT_EQ(okno.podpowiedz->count(), 3);
  EXPECT_EQ(okno.podpowiedz->item(1)->text(), "100,00");

  okno.p1->click();  // "+50"
  EXPECT_EQ(okno.zo_zaplaty->text(), "87,50");
  EXPECT_EQ(okno.gotowka->text(), "100,00");
  EXPECT_EQ(okno.podpowiedz->item(0)->text(), "100,00");

  // Clicking Label1 brings the due back down to 37,50.
  okno.Label1->click();
  EXPECT_EQ(okno.zo_zaplaty->text(), "37,50");
  EXPECT_EQ(okno.gotowka->text(), "50,00");
}

TEST(Reszta, KeypadEditsTheCashField) {
  Treszta okno;
  okno.przygotuj(QTemporaryDir().path(), Currency::fromInt(4));
  okno.gotowka->clear();
  // These buttons are found by object name. The clicks leave the text "10,2" in the cash field.
  for (const char* k : {"JvTransparentButton1", "JvTransparentButton10", "JvTransparentButton11",
                        "JvTransparentButton5", "JvTransparentButton13", "JvTransparentButton2"})
    okno.findChild<QPushButton*>(k)->click();
  EXPECT_EQ(okno.gotowka->text(), "10,2");
  EXPECT_EQ(okno.reszta1->text(), "6,20 zł");
}

TEST(Reszta, NothingDueGivesNoTenders) {
  Treszta okno;
  okno.przygotuj(QTemporaryDir().path(), Currency());
  EXPECT_EQ(okno.podpowiedz->count(), 0);
  EXPECT_EQ(okno.gotowka->text(), "0,00");
  EXPECT_EQ(okno.reszta1->text(), "0,00 zł");
}

// A quick amount of -10 zł on a 20 zł due stops the due at 0,00, which leaves no tenders.
TEST(Reszta, ANegativeQuickAmountStopsAtZero) {
  QTemporaryDir tmp;
  const QString katalog = tmp.path();
  QFile f(katalog + "/reszta.cfg");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("-1000\n");
  f.close();
  Treszta okno;
  okno.przygotuj(katalog + "/", Currency::fromInt(20));
  okno.p1->click();
  EXPECT_EQ(okno.zo_zaplaty->text(), "0,00");
  EXPECT_EQ(okno.podpowiedz->count(), 0);
}

TEST(Reszta, TheCashButtonsWindowIsThisOne) {
  zainstaluj_okno_reszty();
  ModalDriver driver;
  QString gotowka;
  // The script reads the cash field of the modal "reszta" window, then closes it with Return.
  driver.expect("reszta")
      .run([&](QWidget* w) { gotowka = ModalDriver::find(w, "gotowka")->property("text").toString(); })
      .press("gotowka", Qt::Key_Return);
  // A raw value of 462500 is a due of 46,25 zł, so the cash field shows 50,00.
  platnosci_otoczenie_domyslne().reszta_gotowki(QTemporaryDir().path(), Currency::fromRaw(462500));
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_EQ(gotowka, "50,00");
  ustaw_okno_reszty({});
}

// The tender list writes amounts as plain numbers; the cash field keeps its own format.
TEST(Reszta, TendersAreListedWithoutAThousandsSeparator) {
  Treszta okno;
  okno.przygotuj(QTemporaryDir().path(), Currency::fromInt(1000));
  ASSERT_EQ(okno.podpowiedz->count(), 1);
  EXPECT_EQ(okno.podpowiedz->item(0)->text(), "1010,00");
  EXPECT_EQ(okno.gotowka->text(), kwota_z_separatorami(Currency::fromInt(1010)));
  EXPECT_EQ(okno.reszta1->text(), "10,00 zł");
  // Touching the tender puts it into the cash field whole.
  okno.podpowiedz->setCurrentRow(0);
  emit okno.podpowiedz->itemClicked(okno.podpowiedz->item(0));
  EXPECT_EQ(okno.gotowka->text(), kwota_z_separatorami(Currency::fromInt(1010)));
}

class ClosingKey : public ::testing::TestWithParam<int> {};

TEST_P(ClosingKey, ClosesTheWindowCentredOverTheMainWindow) {
  QWidget glowne;
  // The window is found under this object name. Its centre is (812, 504), and the dialog's centre
  // must lie within 2 pixels of it by Manhattan distance.
  glowne.setObjectName("PXD_brimal");
  glowne.setGeometry(300, 120, 1024, 768);
  ModalDriver driver;
  QPoint srodek;
  driver.expect("reszta")
      .run([&](QWidget* w) { srodek = w->geometry().center(); })
      .press("gotowka", GetParam());
  Treszta::reszta_gotowki(QTemporaryDir().path(), Currency::fromRaw(462500));
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_LE((srodek - glowne.geometry().center()).manhattanLength(), 2);
}

// Each case is named F10, Esc or Enter after its key.
INSTANTIATE_TEST_SUITE_P(Keys, ClosingKey, ::testing::Values(int(Qt::Key_F10), int(Qt::Key_Escape), int(Qt::Key_Return)),
                         [](const auto& info) {
                           return info.param == Qt::Key_F10 ? "F10" : info.param == Qt::Key_Escape ? "Esc" : "Enter";
                         });

}  // namespace
