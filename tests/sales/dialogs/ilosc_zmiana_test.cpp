/*
 * Checks the quantity-and-price change dialog Tilosc_zmiana: the order of its checks on accept,
 * the characters and decimals its fields take, and where focus goes. The fixture fills the old and
 * new fields with a valid 2 at 12,50 and routes messages into ScriptedQuestions, so a refusal is
 * read back as text, font size and kind. ModalDriver steps queued before exec act on the shown
 * dialog. Image2 accepts with 1, while Image1 closes with 2. The last test installs no seam and
 * reads the real Tpytanie window shown over the dialog instead.
 */
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/dialogs/ilosc_zmiana.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>

using platform::ui::ModalDriver;

namespace {

class IloscZmiana : public ::testing::Test {
 protected:
  // Members are built in declaration order. pytania exists before seam_ wraps it, and d is built
  // last, so the dialog is made while the seam is installed and is destroyed before the seam goes.
  IloscZmiana() : seam_(pytania) {
    d.towar->setText("Kawa latte");
    d.stara_ilosc->setText("2");
    d.stara_cena->setText("12,50");
    d.nowa_ilosc->setText("2");
    d.nowa_cena->setText("12,50");
  }
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam_;
  Tilosc_zmiana d;
};

struct Wartosci {
  const char* stara_ilosc;
  const char* nowa_ilosc;
  const char* stara_cena;
  const char* nowa_cena;
  const char* komunikat;  // empty: accepted
};

// Names the case by its texts in the test list, not by the bytes of its pointers.
void PrintTo(const Wartosci& w, std::ostream* os) {
  *os << "ilosc (" << w.stara_ilosc << ") to (" << w.nowa_ilosc << "), cena (" << w.stara_cena << ") to (" << w.nowa_cena << ")";
}

// Joins the filled fixture with a Wartosci parameter, so each case starts from the valid defaults
// and overwrites all four fields.
class IloscZmianaSprawdzenie : public IloscZmiana, public ::testing::WithParamInterface<Wartosci> {};

}  // namespace

TEST_P(IloscZmianaSprawdzenie, ChecksInOrderAndKeepsTheDialogOnBadInput) {
  const auto c = GetParam();
  d.stara_ilosc->setText(c.stara_ilosc);
  d.nowa_ilosc->setText(c.nowa_ilosc);
  d.stara_cena->setText(c.stara_cena);
  d.nowa_cena->setText(c.nowa_cena);
  const QString komunikat = QString::fromUtf8(c.komunikat);
  ModalDriver driver;
  // Image2 asks to accept. For a bad case the dialog must still be visible afterwards, and Image1
  // then closes it with 2.
  driver.expect("Tilosc_zmiana").click("Image2");
  if (!komunikat.isEmpty()) driver.run([](QWidget* w) { EXPECT_TRUE(w->isVisible()); }).click("Image1");
  const int wynik = d.exec();
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  if (komunikat.isEmpty()) {
    EXPECT_EQ(wynik, 1);
    EXPECT_TRUE(pytania.asked().empty());
  } else {
    EXPECT_EQ(wynik, 2);
    ASSERT_EQ(pytania.asked().size(), 1u);
    EXPECT_EQ(pytania.asked()[0].text, komunikat);
    // Each refusal comes as a single notice in 22-point type, not as a yes/no question.
    EXPECT_EQ(pytania.asked()[0].fontSize, 22);
    EXPECT_FALSE(pytania.asked()[0].question);
  }
}

// The cases fix the order of checks. Four empty fields report the old quantity first. "0,004" has
// three decimals yet gets the rounding message, so rounding to zero is checked before the decimal
// count. Fourteen whole digits with two decimals pass, while fifteen or more, and a
// seventeen-digit price, are reported as bad input.
INSTANTIATE_TEST_SUITE_P(
    Wartosci, IloscZmianaSprawdzenie,
    ::testing::Values(Wartosci{"2", "3", "12,50", "10", ""}, Wartosci{"2", "0,01", "12,50", "0,01", ""},
                      // The basket holds two decimals: a text set past the keypad is refused,
                      // never rounded into something else.
                      Wartosci{"5", "0,125", "12,50", "10", "Ilość może mieć najwyżej 2 miejsca po przecinku!"},
                      Wartosci{"5", "0,004", "12,50", "10", "Nowa ilość po zaokrągleniu do 2 miejsc po przecinku wynosi 0!"},
                      Wartosci{"2", "0,0001", "12,50", "0,0001", "Nowa ilość po zaokrągleniu do 2 miejsc po przecinku wynosi 0!"},
                      Wartosci{"2", "3", "12,50", "4,999", "Cena może mieć najwyżej 2 miejsca po przecinku!"},
                      Wartosci{"", "3", "12,50", "10", "Błąd starej ilości!"},
                      Wartosci{"2", "", "12,50", "10", "Podano błędną nową ilość!"},
                      Wartosci{"2", "1,2,3", "12,50", "10", "Podano błędną nową ilość!"},
                      Wartosci{"2", "1.5", "12,50", "10", "Podano błędną nową ilość!"},
                      Wartosci{"2", "0", "12,50", "10", "Nowa ilość musi być większa od zera!"},
                      Wartosci{"2", "-1", "12,50", "10", "Nowa ilość musi być większa od zera!"},
                      Wartosci{"2", "0,00009", "12,50", "10", "Nowa ilość po zaokrągleniu do 2 miejsc po przecinku wynosi 0!"},
                      Wartosci{"2", "3", "x", "10", "Błąd starej ceny!"},
                      Wartosci{"2", "3", "12,50", "-", "Podano błędną nową cenę!"},
                      Wartosci{"2", "3", "12,50", "0", "Nowa cena musi być większa od zera!"},
                      Wartosci{"", "", "", "", "Błąd starej ilości!"},
                      Wartosci{"2", "99999999999999,99", "12,50", "10", ""},
                      Wartosci{"2", "123456789012345", "12,50", "10", "Podano błędną nową ilość!"},
                      Wartosci{"2", "1234567890123456", "12,50", "10", "Podano błędną nową ilość!"},
                      Wartosci{"2", "3", "12,50", "10000000000000000", "Podano błędną nową cenę!"}));

TEST_F(IloscZmiana, CancelGivesTwo) {
  ModalDriver driver;
  driver.expect("Tilosc_zmiana").click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// Letters, the dot, a space, ą and the euro sign are dropped, but the minus is kept. The "12,5-"
// left behind is then refused on accept as a bad new quantity, and Image1 closes the dialog.
TEST_F(IloscZmiana, QuantityAndPriceTakeOnlyDigitsMinusAndTheDecimalSeparator) {
  ModalDriver driver;
  driver.expect("Tilosc_zmiana").setText("nowa_ilosc", "").type("nowa_ilosc", "1a2.ą,5 €-");
  driver.setText("nowa_cena", "").type("nowa_cena", "9,9x9").run([](QWidget* w) {
    auto* d = static_cast<Tilosc_zmiana*>(w);
    EXPECT_EQ(d->nowa_ilosc->text(), "12,5-");
    EXPECT_EQ(d->nowa_cena->text(), "9,99");
  });
  driver.click("Image2").click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_EQ(pytania.texts(), QStringList{"Podano błędną nową ilość!"});
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// The basket holds quantities and prices with two decimals: a third is not taken, and the
// operator is told so.
TEST_F(IloscZmiana, QuantityAndPriceTakeTwoDecimalsAtMost) {
  ModalDriver driver;
  // "0,125" keeps "0,12", refusing the 5. In "1,2,35" the second comma is dropped silently and the
  // 5 after "1,23" is refused. That gives exactly two messages, one per field.
  driver.expect("Tilosc_zmiana").setText("nowa_ilosc", "").type("nowa_ilosc", "0,125");
  driver.setText("nowa_cena", "").type("nowa_cena", "1,2,35").run([](QWidget* w) {
    auto* d = static_cast<Tilosc_zmiana*>(w);
    EXPECT_EQ(d->nowa_ilosc->text(), "0,12");
    EXPECT_EQ(d->nowa_cena->text(), "1,23");
  });
  driver.waitUntil(QStringLiteral("the refusals told"), [this](QWidget*) { return pytania.texts().size() >= 2; });
  driver.click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList(2, "Za dużo cyfr po przecinku: najwyżej 2."));
}

// The columns behind the fields and the money type hold 14 whole digits: a 15th is refused
// and the operator told, whether typed or pressed on the keypad.
TEST_F(IloscZmiana, QuantityAndPriceRefuseAFifteenthWholeDigitWithAMessage) {
  ModalDriver driver;
  // The quantity stops after its 14th digit. The price shows that leading zeros are not counted:
  // 000, then 1 and 13 zeros make 14 whole digits, the next zero is refused, and ",5" is still
  // taken.
  driver.expect("Tilosc_zmiana").setText("nowa_ilosc", "").type("nowa_ilosc", "1234567890123456");
  driver.setText("nowa_cena", "").type("nowa_cena", "000100000000000000,5").run([](QWidget* w) {
    auto* d = static_cast<Tilosc_zmiana*>(w);
    EXPECT_EQ(d->nowa_ilosc->text(), "12345678901234");
    EXPECT_EQ(d->nowa_cena->text(), "00010000000000000,5");
  });
  driver.waitUntil(QStringLiteral("the refusals told"), [this](QWidget*) { return pytania.texts().size() >= 2; });
  driver.click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  ASSERT_GE(pytania.texts().size(), 2);
  for (const QString& t : pytania.texts()) EXPECT_EQ(t.toStdString(), "Za duża liczba: najwyżej 14 cyfr przed przecinkiem.");
}

// By default focus lands on the quantity with its "2" selected, so a key replaces it. With
// focus_na_opis the note gets focus instead, with the caret at 9, the length of "bez cukru".
TEST_F(IloscZmiana, FocusGoesToTheQuantityWithItsTextSelectedOrToTheNote) {
  d.wyd_opis->setText("bez cukru");
  ModalDriver driver;
  driver.expect("Tilosc_zmiana").run([](QWidget* w) {
    auto* d = static_cast<Tilosc_zmiana*>(w);
    EXPECT_EQ(w->focusWidget(), d->nowa_ilosc);
    EXPECT_EQ(d->nowa_ilosc->selectedText(), "2");
  }).close(2);
  d.exec();
  // Set between the two showings of the same dialog, so the second exec goes to the note.
  d.focus_na_opis = true;
  driver.expect("Tilosc_zmiana").run([](QWidget* w) {
    auto* d = static_cast<Tilosc_zmiana*>(w);
    EXPECT_EQ(w->focusWidget(), d->wyd_opis);
    EXPECT_EQ(d->wyd_opis->cursorPosition(), 9);
  }).close(2);
  d.exec();
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(IloscZmiana, OnScreenKeyboardTypesIntoTheQuantityAndTheNote) {
  d.focus_na_opis = true;
  d.wyd_opis->clear();
  ModalDriver driver;
  // btnlalt acts on the next letter only: lalt z gives ż, u and r stay plain, and lalt z gives ż
  // again, so the note reads "żurż".
  driver.expect("Tilosc_zmiana").click("btnlalt").click("btnz").click("btnu").click("btnr").click("btnlalt").click("btnz");
  driver.run([](QWidget* w) {
    auto* d = static_cast<Tilosc_zmiana*>(w);
    d->nowa_ilosc->setFocus();
    d->nowa_ilosc->clear();
  });
  // The keyboard types into whichever field has focus. In the quantity, 3 is taken and the letter
  // a is dropped.
  driver.click("btn3").click("btna").click("Image2");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.wyd_opis->text(), "żurż");
  EXPECT_EQ(d.nowa_ilosc->text(), "3");
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(IloscZmiana, FieldInUseTurnsYellow) {
  ModalDriver driver;
  driver.expect("Tilosc_zmiana").run([](QWidget* w) {
    // Made active so the setFocus calls below move focus while the test runs inside exec.
    QApplication::setActiveWindow(w);
    auto* d = static_cast<Tilosc_zmiana*>(w);
    d->nowa_ilosc->setFocus();
    EXPECT_EQ(d->nowa_ilosc->palette().color(QPalette::Base), QColor(Qt::yellow));
    d->wyd_opis->setFocus();
    EXPECT_NE(d->nowa_ilosc->palette().color(QPalette::Base), QColor(Qt::yellow));
    EXPECT_EQ(d->wyd_opis->palette().color(QPalette::Base), QColor(Qt::yellow));
    d->nowa_cena->setFocus();
    // A field that loses focus goes back to white.
    EXPECT_EQ(d->wyd_opis->palette().color(QPalette::Base), QColor(Qt::white));
  }).close(2);
  d.exec();
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// With no Questions seam installed, the real Tpytanie window opens over the dialog. Its label "p"
// carries the message in 22-point type, and Return closes it.
TEST(Tilosc_zmiana, BadInputShowsTheRealMessageOverTheDialog) {
  Tilosc_zmiana d;
  d.stara_ilosc->setText("1");
  d.stara_cena->setText("5");
  d.nowa_ilosc->setText("0");
  d.nowa_cena->setText("5");
  ModalDriver driver;
  driver.expect("Tilosc_zmiana").click("Image2");
  driver.expect("Tpytanie").run([](QWidget* w) {
    EXPECT_EQ(w->findChild<QLabel*>("p")->text(), "Nowa ilość musi być większa od zera!");
    EXPECT_EQ(w->findChild<QLabel*>("p")->font().pointSize(), 22);
  }).press("Tpytanie", Qt::Key_Return);
  // After the message the dialog is still up. A valid quantity entered then is accepted with 1 and
  // kept.
  driver.expect("Tilosc_zmiana").setText("nowa_ilosc", "1,5").click("Image2");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.nowa_ilosc->text(), "1,5");
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}
