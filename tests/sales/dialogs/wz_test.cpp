/*
 * Tests the WZ dialog Twz_. It is built with a company number that selects the registry values
 * ending in "_N" under the fiscal printer section. The "potw" check box shows only when that
 * company's printer kind is 3. It then starts from the stored DrukujPotwierdzenieWZ_N value, and
 * its state is written back on both accept and cancel. The description field Edit1 is filled from
 * on-screen keyboard buttons and holds at most 130 characters.
 */
#include "common/helpers/funkcje.h"
#include "platform/ui/ModalDriver.h"
#include "sales/dialogs/wz_.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

using platform::ui::ModalDriver;

namespace {
// Registry root shared by the settings the tests write and read back.
const QString kKlucz = "Software\\BRIMAL\\Ostrelia\\";
}

// One case: the printer kind written for company 2 and whether the option should show.
struct Drukarka {
  int rodzaj;  // 0: not set
  bool potw_widoczne;
};

static void PrintTo(const Drukarka& d, std::ostream* os) {
  *os << "printer kind " << d.rodzaj << (d.potw_widoczne ? ", option shown" : ", option hidden");
}

class WzPotwierdzenie : public ::testing::TestWithParam<Drukarka> {};

TEST_P(WzPotwierdzenie, OptionShownOnlyForPrintersOfKindThree) {
  const auto c = GetParam();
  // Kind 0 skips the write, so the dialog finds no stored kind.
  if (c.rodzaj) zapisz_rej_integer(kKlucz, "DrukarkaFiskalna", "RodzajDrukarki_2", c.rodzaj);
  // Stored as on, so a shown box must start checked.
  zapisz_rej_bool(kKlucz, "DrukarkaFiskalna", "DrukujPotwierdzenieWZ_2", true);
  Twz_ d(2);
  ModalDriver driver;
  driver.expect("Twz_").run([&](QWidget* w) {
    auto* potw = w->findChild<QCheckBox*>("potw");
    EXPECT_EQ(potw->isVisible(), c.potw_widoczne);
    if (c.potw_widoczne) {
      EXPECT_TRUE(potw->isChecked());
    }
  }).click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// Only kind 3 shows the option; no kind and kinds 1, 2 and 4 hide it.
INSTANTIATE_TEST_SUITE_P(Rodzaje, WzPotwierdzenie,
                         ::testing::Values(Drukarka{0, false}, Drukarka{1, false}, Drukarka{2, false}, Drukarka{3, true},
                                           Drukarka{4, false}));

TEST(Twz_, ChoiceIsStoredBackForTheCompanyWhenShown) {
  zapisz_rej_integer(kKlucz, "DrukarkaFiskalna", "RodzajDrukarki_5", 3);
  Twz_ d(5);
  ModalDriver driver;
  // Company 5 has no stored value, so the box starts unchecked. One click checks it and accept
  // stores "1".
  driver.expect("Twz_").click("potw").click("bitbtn1");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_TRUE(d.potw->isChecked());
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "DrukarkaFiskalna", "DrukujPotwierdzenieWZ_5", ""), "1");
  // The second showing clicks the box off. Cancel still writes the state, storing "0".
  driver.expect("Twz_").click("potw").click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "DrukarkaFiskalna", "DrukujPotwierdzenieWZ_5", ""), "0");
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST(Twz_, HiddenChoiceIsNotStored) {
  // Company 7 has no printer kind, so the box is hidden and nothing is written; the read falls
  // back to its default "brak".
  Twz_ d(7);
  ModalDriver driver;
  driver.expect("Twz_").click("bitbtn1");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "DrukarkaFiskalna", "DrukujPotwierdzenieWZ_7", "brak"), "brak");
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST(Twz_, DescriptionIsTypedOnTheOnScreenKeyboardUpTo130Characters) {
  Twz_ d(1);
  ModalDriver driver;
  // Left shift capitalises only the next letter and left alt gives only the next letter its Polish
  // diacritic. So p, o, alt+s, l, alt+c, space and 1 give "Poślć 1".
  driver.expect("Twz_").click("btnlshift").click("btnp").click("btno").click("btnlalt").click("btns").click("btnl");
  driver.click("btnlalt").click("btnc").click("btnspac").click("btn1").run([](QWidget* w) {
    EXPECT_EQ(w->findChild<QLineEdit*>("Edit1")->text(), "Poślć 1");
  });
  // Text set straight into the field at 140 characters is cut to 130 by the time the dialog
  // accepts.
  driver.setText("Edit1", QString(140, 'x')).click("bitbtn1");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.Edit1->text().size(), 130);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}
