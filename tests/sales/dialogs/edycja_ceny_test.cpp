#include "platform/ui/ModalDriver.h"
#include "sales/dialogs/edycja_ceny.h"

#include <gtest/gtest.h>

#include <QLineEdit>

using platform::ui::ModalDriver;

TEST(Tedycja_ceny, KeysAppendDeleteAndClear) {
  Tedycja_ceny d;
  d.Edit1->clear();
  ModalDriver driver;
  driver.expect("Tedycja_ceny").click("JvTransparentButton2").click("JvTransparentButton11").click("JvTransparentButton13");
  driver.click("JvTransparentButton6").click("JvTransparentButton10").click("JvTransparentButton12");
  driver.run([](QWidget* w) {
    auto* e = static_cast<Tedycja_ceny*>(w)->Edit1;
    EXPECT_EQ(e->text(), "10,5");
    EXPECT_EQ(e->cursorPosition(), 4);
  });
  driver.click("Image1").run([](QWidget* w) { EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->text(), ""); });
  driver.click("JvTransparentButton9").click("karnet_rozlicz");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.Edit1->text(), "8");
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// The on-screen keys take no third decimal and no second separator.
TEST(Tedycja_ceny, KeysTakeTwoDecimalsAtMost) {
  Tedycja_ceny d;
  d.Edit1->clear();
  ModalDriver driver;
  driver.expect("Tedycja_ceny").click("JvTransparentButton2").click("JvTransparentButton13").click("JvTransparentButton2");
  driver.click("JvTransparentButton6").click("JvTransparentButton6").click("JvTransparentButton13");
  driver.run([](QWidget* w) { EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->text(), "1,15"); });
  driver.click("karnet_rozlicz");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

struct Kwota {
  const char* tekst;
  bool pozwalaj_zero;
  bool przyjeta;
};

static void PrintTo(const Kwota& k, std::ostream* os) {
  *os << (*k.tekst ? k.tekst : "empty") << (k.pozwalaj_zero ? " with zero allowed" : "")
      << (k.przyjeta ? " accepted" : " refused");
}

class EdycjaCenyKwota : public ::testing::TestWithParam<Kwota> {};

TEST_P(EdycjaCenyKwota, AcceptsFromOneGroszUnlessZeroIsAllowed) {
  const auto c = GetParam();
  Tedycja_ceny d;
  d.Edit1->setText(c.tekst);
  d.pozwalaj_zero = c.pozwalaj_zero;
  ModalDriver driver;
  driver.expect("Tedycja_ceny").click("karnet_rozlicz");
  if (!c.przyjeta)
    driver.run([](QWidget* w) {
      EXPECT_TRUE(w->isVisible());
      auto* e = static_cast<Tedycja_ceny*>(w)->Edit1;
      EXPECT_EQ(e->cursorPosition(), e->text().size());
    }).click("Image2");
  EXPECT_EQ(d.exec(), c.przyjeta ? 1 : 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Kwoty, EdycjaCenyKwota,
                         ::testing::Values(Kwota{"12,50", false, true}, Kwota{"0,01", false, true}, Kwota{"0", false, false},
                                           Kwota{"0,009", false, false}, Kwota{"", false, false},
                                           Kwota{"1,2,3", false, false}, Kwota{"0", true, true}, Kwota{"", true, true}));

TEST(Tedycja_ceny, ZeroAllowanceLastsForOneShowing) {
  Tedycja_ceny d;
  d.pozwalaj_zero = true;
  d.Edit1->setText("0");
  ModalDriver driver;
  driver.expect("Tedycja_ceny").click("Image2");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_FALSE(d.pozwalaj_zero);
  driver.expect("Tedycja_ceny").click("karnet_rozlicz").click("Image2");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST(Tedycja_ceny, KeyboardTakesDigitsAndSeparatorAndEnterDoesNotAccept) {
  Tedycja_ceny d;
  d.Edit1->clear();
  ModalDriver driver;
  driver.expect("Tedycja_ceny").type("Edit1", "4a-5,.7").press("Edit1", Qt::Key_Backspace).press("Edit1", Qt::Key_Return);
  driver.run([](QWidget* w) {
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->text(), "45,");
  }).click("Image2");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}
