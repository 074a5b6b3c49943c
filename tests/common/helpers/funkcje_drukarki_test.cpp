/*
 * Checks the printer helpers against printer lists set through platform::printers::setSource. The
 * fixture installs three printers with Bar_A4 as default and, in TearDown, removes the source and
 * clears the current printer, which zwroc_domyslna_drukarke sets. Its combo, spin box and check
 * boxes are passed by pointer to the load and save helpers, which keep each printout's choice
 * under its own "Drukarka" plus printout name key.
 */
#include "common/helpers/funkcje_drukarki.h"

#include "common/helpers/funkcje.h"
#include "platform/printers/PrinterList.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>

namespace {

class FakePrinters final : public platform::printers::PrinterSource {
 public:
  // Returns the names and default it was built with, so each case fixes exactly what the helpers
  // see.
  FakePrinters(QStringList names, QString def) : names_(std::move(names)), default_(std::move(def)) {}
  QStringList names() const override { return names_; }
  QString defaultName() const override { return default_; }

 private:
  QStringList names_;
  QString default_;
};

const QString kKlucz = "Software\\BRIMAL\\Ostrelia\\";

class Drukarki : public ::testing::Test {
 protected:
  void uzyj(QStringList nazwy, QString domyslna) {
    // Replaces the shared source; calls after this see the new list.
    platform::printers::setSource(std::make_shared<FakePrinters>(std::move(nazwy), std::move(domyslna)));
  }
  void SetUp() override { uzyj({"Kuchnia", "Bar_A4", "Paragony"}, "Bar_A4"); }
  void TearDown() override {
    platform::printers::setSource(nullptr);
    platform::printers::setCurrentPrinter({});
  }
  QComboBox combo;
  QSpinBox kopie;
  QCheckBox wydruk, podglad;
};

TEST_F(Drukarki, IndexIgnoresCaseAndTakesTheDefaultForABlankName) {
  struct {
    const char* nazwa;
    int indeks;
  } cases[] = {{"Kuchnia", 0}, {"paragony", 2}, {"BAR_A4", 1}, {"", 1}, {"   ", 1}, {"Brak", -1}, {"Kuchnia ", -1}};
  for (const auto& c : cases) EXPECT_EQ(zwroc_indeks_drukarki(c.nazwa), c.indeks) << c.nazwa;
  uzyj({"Kuchnia"}, "");
  // With no default a blank name gives -1, not the first printer.
  EXPECT_EQ(zwroc_indeks_drukarki(""), -1);
}

TEST_F(Drukarki, DefaultPrinterBecomesTheCurrentOne) {
  EXPECT_EQ(zwroc_domyslna_drukarke(), "Bar_A4");
  EXPECT_EQ(platform::printers::currentPrinter(), "Bar_A4");
  // no default: the first printer
  uzyj({"Kuchnia", "Paragony"}, "");
  EXPECT_EQ(zwroc_domyslna_drukarke(), "Kuchnia");
  // no printers at all: empty, and the current printer is left alone
  uzyj({}, "");
  EXPECT_EQ(zwroc_domyslna_drukarke(), QString());
  // An empty list leaves the current printer as the previous call set it.
  EXPECT_EQ(platform::printers::currentPrinter(), "Kuchnia");
}

TEST_F(Drukarki, NothingStoredSelectsTheFirstPrinterOneCopyPrintAndPreview) {
  kopie.setRange(1, 99);
  kopie.setValue(5);
  // With nothing stored the copies drop from 5 to 1 and the first printer is chosen, not the
  // default Bar_A4.
  wczytaj_ustawienia_drukarki(&combo, &kopie, &wydruk, &podglad, "WZ", kKlucz);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentText(), "Kuchnia");
  EXPECT_EQ(kopie.value(), 1);
  EXPECT_TRUE(wydruk.isChecked());
  EXPECT_TRUE(podglad.isChecked());
}

TEST_F(Drukarki, ChoiceIsStoredPerPrintoutAndLoadedBack) {
  kopie.setRange(1, 99);
  wczytaj_ustawienia_drukarki(&combo, &kopie, &wydruk, &podglad, "WZ", kKlucz);
  combo.setCurrentIndex(2);
  kopie.setValue(3);
  wydruk.setChecked(false);
  podglad.setChecked(true);
  zapisz_ustawienia_drukarki(&combo, &kopie, &wydruk, &podglad, "WZ", kKlucz);
  // Values are stored as text: index 2 is Paragony, copies "3", print off as "0".
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "DrukarkaWZ", "NazwaDrukarki", ""), "Paragony");
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "DrukarkaWZ", "IloscKopi", ""), "3");
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "DrukarkaWZ", "Wydruk", ""), "0");

  QComboBox combo2;
  QSpinBox kopie2;
  kopie2.setRange(1, 99);
  QCheckBox wydruk2, podglad2;
  wczytaj_ustawienia_drukarki(&combo2, &kopie2, &wydruk2, &podglad2, "WZ", kKlucz);
  EXPECT_EQ(combo2.currentText(), "Paragony");
  EXPECT_EQ(kopie2.value(), 3);
  EXPECT_FALSE(wydruk2.isChecked());
  EXPECT_TRUE(podglad2.isChecked());

  // another printout keeps its own defaults
  wczytaj_ustawienia_drukarki(&combo2, &kopie2, &wydruk2, &podglad2, "Kuchnia", kKlucz);
  EXPECT_EQ(combo2.currentText(), "Kuchnia");
  EXPECT_EQ(kopie2.value(), 1);
  EXPECT_TRUE(wydruk2.isChecked());
}

TEST_F(Drukarki, AStoredPrinterThatIsGoneGivesTheFirstAndCaseDoesNotMatter) {
  zapisz_rej_string(kKlucz, "DrukarkaX", "NazwaDrukarki", "paragony");
  // Null spin box and check boxes are accepted when only the printer is wanted.
  wczytaj_ustawienia_drukarki(&combo, nullptr, nullptr, nullptr, "X", kKlucz);
  EXPECT_EQ(combo.currentText(), "Paragony");
  zapisz_rej_string(kKlucz, "DrukarkaX", "NazwaDrukarki", "Usunieta");
  wczytaj_ustawienia_drukarki(&combo, nullptr, nullptr, nullptr, "X", kKlucz);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentText(), "Kuchnia");
  uzyj({}, "");
  // With no printers the combo is emptied and has no current item.
  wczytaj_ustawienia_drukarki(&combo, nullptr, nullptr, nullptr, "X", kKlucz);
  EXPECT_EQ(combo.count(), 0);
  EXPECT_EQ(combo.currentIndex(), -1);
}

TEST(DrukarkiSystemu, ListingWorksWithoutPrintQueues) {
  // The machine may have no CUPS queue at all; the helpers must still answer.
  const QStringList nazwy = platform::printers::printerNames();
  // Runs on the machine's real printer list, so only what holds for any list is checked.
  EXPECT_EQ(zwroc_indeks_drukarki("no such printer queue"), -1);
  if (nazwy.isEmpty()) {
    EXPECT_EQ(zwroc_domyslna_drukarke(), QString());
  }
}

}  // namespace
