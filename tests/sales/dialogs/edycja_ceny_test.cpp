/*
 * Drives the price-entry dialog Tedycja_ceny through ModalDriver scripts that click its named
 * on-screen keys or type into Edit1, then checks the field's text, caret and the result of exec.
 * Each test queues its steps before calling exec, and the driver plays them once the dialog is up;
 * finished() and report() then tell whether every step ran. Where a refusal must be told,
 * ScriptedQuestions is installed through ScopedSeam so the messages are collected as texts. Here
 * karnet_rozlicz accepts with 1 and Image2 closes with 2.
 */
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/dialogs/edycja_ceny.h"

#include <gtest/gtest.h>

#include <QLineEdit>

using platform::ui::ModalDriver;

// Key names map as the parametrized test below spells them: JvTransparentButton11 is 0 and
// JvTransparentButtonN is digit N-1. So this enters 1, 0, then 13 as the separator, 5 and 9, and
// 12 takes off the last character, leaving "10,5" with the caret at 4.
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
  // Image1 empties the field whatever it held.
  driver.click("Image1").run([](QWidget* w) { EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->text(), ""); });
  // Into the empty field JvTransparentButton9 enters 8, and karnet_rozlicz accepts it, so exec
  // gives 1 with "8" kept.
  driver.click("JvTransparentButton9").click("karnet_rozlicz");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.Edit1->text(), "8");
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// The on-screen keys take no third decimal and no second separator; a digit not taken is told.
TEST(Tedycja_ceny, KeysTakeTwoDecimalsAtMost) {
  // Installed before the dialog is built so its refusals land in pytania instead of on screen, and
  // removed as the test leaves.
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  Tedycja_ceny d;
  d.Edit1->clear();
  ModalDriver driver;
  // 1, separator, 1, 5 reach "1,15". The next 5 would be a third decimal and is refused with a
  // message. The final separator is a second one and is dropped as well, yet only one text is
  // expected, so it is dropped without a word.
  driver.expect("Tedycja_ceny").click("JvTransparentButton2").click("JvTransparentButton13").click("JvTransparentButton2");
  driver.click("JvTransparentButton6").click("JvTransparentButton6").click("JvTransparentButton13");
  driver.run([](QWidget* w) { EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->text(), "1,15"); });
  driver.click("karnet_rozlicz");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{"Za dużo cyfr po przecinku: najwyżej 2."});
}

// What the field shows is what a key does: the value offered comes up highlighted, and a
// digit, tapped or typed, replaces it; a value not highlighted is appended to; a digit that
// cannot be taken is told, never dropped in silence.
struct Klawisz {
  // Also names each instance, through the generator passed last to INSTANTIATE_TEST_SUITE_P.
  const char* nazwa;
  const char* poczatek;
  bool zaznaczony;      // as the dialog comes up; else the caret at the end
  bool na_ekranie;      // the dialog's own keys, else the keyboard
  // Entered one character at a time, on the keys or typed as na_ekranie says; wynik is the text
  // the field must hold afterwards.
  const char* cyfry;
  const char* wynik;
  const char* powiedziane;  // empty: nothing
};

static void PrintTo(const Klawisz& k, std::ostream* os) { *os << k.nazwa; }

class EdycjaCenyKlawisz : public ::testing::TestWithParam<Klawisz> {};

TEST_P(EdycjaCenyKlawisz, ReplacesWhatIsHighlightedAndTellsADigitNotTaken) {
  const Klawisz& c = GetParam();
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  Tedycja_ceny d;
  d.Edit1->setText(QString::fromUtf8(c.poczatek));
  ModalDriver driver;
  driver.expect("Tedycja_ceny").run([&c](QWidget* w) {
    auto* e = static_cast<Tedycja_ceny*>(w)->Edit1;
    // The dialog comes up with its whole text selected. For the cases that start unselected, the
    // caret moves to the end, which drops the selection so a key appends.
    EXPECT_EQ(e->selectedText(), e->text());
    if (!c.zaznaczony) e->setCursorPosition(e->text().size());
  });
  for (const char* z = c.cyfry; *z; ++z) {
    if (c.na_ekranie)
      driver.click(*z == '0' ? QStringLiteral("JvTransparentButton11") : QStringLiteral("JvTransparentButton%1").arg(*z - '0' + 1));
    else
      driver.type("Edit1", QString(QChar(*z)));
  }
  // The message can arrive after the key is handled, so the driver waits for it. With no message
  // expected, the condition holds at once.
  driver.waitUntil("the refusal told", [&](QWidget*) { return !*c.powiedziane || !pytania.texts().isEmpty(); });
  driver.run([&c](QWidget* w) { EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->text(), QString::fromUtf8(c.wynik)); });
  // Image2 closes with 2, so each case checks only the field and the messages, never acceptance.
  driver.click("Image2");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_EQ(pytania.texts(), *c.powiedziane ? QStringList{QString::fromUtf8(c.powiedziane)} : QStringList{});
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, EdycjaCenyKlawisz,
    ::testing::Values(
        Klawisz{"ZaznaczonyZastepowanyKlawiszami", "12,50", true, true, "25", "25", ""},
        Klawisz{"ZaznaczonyZastepowanyZKlawiatury", "12,50", true, false, "25", "25", ""},
        Klawisz{"NiezaznaczonyDopisywanyKlawiszami", "12", false, true, "5", "125", ""},
        Klawisz{"TrzeciaCyfraPoPrzecinkuKlawiszem", "12,50", false, true, "2", "12,50", "Za dużo cyfr po przecinku: najwyżej 2."},
        Klawisz{"TrzeciaCyfraPoPrzecinkuZKlawiatury", "12,50", false, false, "2", "12,50", "Za dużo cyfr po przecinku: najwyżej 2."},
        Klawisz{"PietnastaCyfraKlawiszem", "12345678901234", false, true, "5", "12345678901234",
                "Za duża liczba: najwyżej 14 cyfr przed przecinkiem."}),
    [](const auto& info) { return std::string(info.param.nazwa); });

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

// The text is accepted from 0,01 up. Zero, a value under one grosz such as 0,009, an empty field
// and a second separator are refused unless pozwalaj_zero is set, which lets "0" and "" through.
TEST_P(EdycjaCenyKwota, AcceptsFromOneGroszUnlessZeroIsAllowed) {
  const auto c = GetParam();
  Tedycja_ceny d;
  d.Edit1->setText(c.tekst);
  d.pozwalaj_zero = c.pozwalaj_zero;
  ModalDriver driver;
  driver.expect("Tedycja_ceny").click("karnet_rozlicz");
  // A refused text leaves the dialog up with the caret at the end of the field, and only Image2
  // then closes it.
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

// pozwalaj_zero is cleared by exec. The second showing therefore refuses the same "0" when
// karnet_rozlicz is pressed, and Image2 has to close it.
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
  // Letters and the minus are dropped. Backspace takes off the last character, leaving "45,", and
  // Return does not close the dialog.
  driver.expect("Tedycja_ceny").type("Edit1", "4a-5,.7").press("Edit1", Qt::Key_Backspace).press("Edit1", Qt::Key_Return);
  driver.run([](QWidget* w) {
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(static_cast<Tedycja_ceny*>(w)->Edit1->text(), "45,");
  }).click("Image2");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}
