/*
 * Tests the tax-number dialog Tnip_ed and its static nip_poprawny check. The check is exercised
 * directly on a table of texts. Saving is driven through ModalDriver: zapisz closes with 1 for an
 * empty or valid number, and otherwise shows the nipNiep warning and keeps the dialog, which
 * anuluj closes with 2.
 */
#include "platform/ui/ModalDriver.h"
#include "sales/dialogs/nip_ed.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>

using platform::ui::ModalDriver;

struct Nip {
  const char* tekst;
  bool poprawny;
};

static void PrintTo(const Nip& n, std::ostream* os) {
  *os << (*n.tekst ? n.tekst : "empty") << (n.poprawny ? " valid" : " invalid");
}

class NipSprawdzenie : public ::testing::TestWithParam<Nip> {};

TEST_P(NipSprawdzenie, WeightedChecksum) {
  EXPECT_EQ(Tnip_ed::nip_poprawny(GetParam().tekst), GetParam().poprawny) << GetParam().tekst;
}

// Changing the last digit or an earlier one fails the check. Hyphens and spaces are ignored. Nine,
// eleven or fifteen digits fail, the all-zero pattern passes and an empty text fails.
INSTANTIATE_TEST_SUITE_P(Numery, NipSprawdzenie,
                         ::testing::Values(Nip{"1234563218", true}, Nip{"123-456-32-18", true}, Nip{"123 456 32 18", true},
                                           Nip{"1234563219", false}, Nip{"1234563228", false}, Nip{"123456321", false},
                                           Nip{"12345632180", false}, Nip{"123456789012345", false},
                                           Nip{"000-000-00-00", true}, Nip{"", false}));

struct Zapis {
  const char* tekst;
  bool przyjety;
};

static void PrintTo(const Zapis& z, std::ostream* os) {
  *os << (*z.tekst ? z.tekst : "empty") << (z.przyjety ? " saved" : " warned");
}

class NipZapis : public ::testing::TestWithParam<Zapis> {};

// An empty field is saved even though nip_poprawny("") is false, so saving does not rest on the
// check alone.
TEST_P(NipZapis, EmptyOrValidIsSavedInvalidShowsTheWarning) {
  const auto c = GetParam();
  Tnip_ed d;
  d.Edit1->setText(c.tekst);
  ModalDriver driver;
  driver.expect("Tnip_ed").run([](QWidget* w) { EXPECT_FALSE(static_cast<Tnip_ed*>(w)->nipNiep->isVisible()); });
  driver.click("zapisz");
  // After a refused save the caret is at the end. Setting the same text again keeps the warning,
  // while key 12 changes the text and hides it.
  if (!c.przyjety)
    driver.run([](QWidget* w) {
      auto* d = static_cast<Tnip_ed*>(w);
      EXPECT_TRUE(d->nipNiep->isVisible());
      EXPECT_EQ(d->nipNiep->text(), "NIP niepoprawny");
      EXPECT_EQ(d->Edit1->cursorPosition(), d->Edit1->text().size());
      d->Edit1->setText(d->Edit1->text());  // unchanged text: the warning stays
    }).click("JvTransparentButton12").run([](QWidget* w) {
      EXPECT_FALSE(static_cast<Tnip_ed*>(w)->nipNiep->isVisible());
    }).click("anuluj");
  EXPECT_EQ(d.exec(), c.przyjety ? 1 : 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Zapisy, NipZapis,
                         ::testing::Values(Zapis{"", true}, Zapis{"123-456-32-18", true}, Zapis{"1234563218", true},
                                           Zapis{"123456789012345", false}, Zapis{"123-456-32-19", false},
                                           Zapis{"12", false}));

TEST(Tnip_ed, KeysStopAtFifteenCharactersAndTypingTakesDigitsAndHyphens) {
  Tnip_ed d;
  d.Edit1->clear();
  ModalDriver driver;
  driver.expect("Tnip_ed").type("Edit1", "12a3-4 5").run([](QWidget* w) {
    EXPECT_EQ(static_cast<Tnip_ed*>(w)->Edit1->text(), "123-45");
  });
  // Here 13 appends a hyphen and 11 appends 0. Twelve keys after "123-45" would make 18
  // characters, but the field stops at 15, "123-45-00-00-00", and a typed 9 is refused too.
  for (int i = 0; i < 12; ++i) driver.click(i % 3 == 0 ? "JvTransparentButton13" : "JvTransparentButton11");
  driver.type("Edit1", "9").run([](QWidget* w) {
    EXPECT_EQ(static_cast<Tnip_ed*>(w)->Edit1->text(), "123-45-00-00-00");
  });
  driver.click("Image1").run([](QWidget* w) { EXPECT_EQ(static_cast<Tnip_ed*>(w)->Edit1->text(), ""); });
  driver.click("anuluj");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// A fresh dialog shows "000-000-00-00", a pattern that passes the check above.
TEST(Tnip_ed, DesignTextIsTheEmptyPattern) {
  Tnip_ed d;
  EXPECT_EQ(d.Edit1->text(), "000-000-00-00");
}

TEST(Tnip_ed, UsesTheProgramsTaxIdCheck) {
  EXPECT_FALSE(Tnip_ed::nip_poprawny("1"));
  EXPECT_TRUE(Tnip_ed::nip_poprawny("1234563218"));
  EXPECT_TRUE(Tnip_ed::nip_poprawny("123-456-32-18"));
  EXPECT_FALSE(Tnip_ed::nip_poprawny("1234563219"));
}
