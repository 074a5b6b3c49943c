/*
 * Tests the change-reason dialog. Four panel buttons carry stock reasons, and each click appends
 * its text to the Memo1 box. Image2 accepts with `exec()` returning 1, but only when the reason is
 * not blank; Image1 cancels with 2. ModalDriver scripts the clicks and typing inside `exec()`, and
 * ScriptedQuestions records the warning shown for an empty reason. The third panel's text comes
 * from a registry setting, so the test that changes it writes the stock text back at the end.
 */
#include "common/helpers/funkcje.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/dialogs/przycz_zmiany.h"

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>

using platform::ui::ModalDriver;

namespace {

// The seam is in place for the whole test, so any message from the dialog is recorded rather than
// shown.
class PrzyczZmiany : public ::testing::Test {
 protected:
  PrzyczZmiany() : seam_(pytania) {}
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam_;
};

// Returns the current plain text of the Memo1 box.
QString pamiec(QWidget* w) { return w->findChild<QPlainTextEdit*>("Memo1")->toPlainText(); }

}  // namespace

TEST_F(PrzyczZmiany, PanelsShowTheStockReasonsFromTheSettings) {
  // Written before the dialog is built, so the third panel shows the stored text; the other three
  // panels keep their fixed texts.
  zapisz_rej_string("Software\\BRIMAL\\Ostrelia\\", "OstreliaPXD", "TextPrzyczyna3", "Zimne danie");
  Tprzycz_zmiany d;
  ModalDriver driver;
  driver.expect("Tprzycz_zmiany").run([](QWidget* w) {
    EXPECT_EQ(w->findChild<QPushButton*>("Panel1")->text(), "Pomyłka kelnera");
    EXPECT_EQ(w->findChild<QPushButton*>("Panel2")->text(), "Zgoda przełożonego");
    EXPECT_EQ(w->findChild<QPushButton*>("Panel3")->text(), "Zimne danie");
    EXPECT_EQ(w->findChild<QPushButton*>("Panel4")->text(), "Reklamacja");
  }).click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
  // Writes the stock third reason back, because a later test expects Panel3 to carry it.
  zapisz_rej_string("Software\\BRIMAL\\Ostrelia\\", "OstreliaPXD", "TextPrzyczyna3", "Rezygnacja klienta");
}

TEST_F(PrzyczZmiany, TwoPanelsGiveTwoLines) {
  Tprzycz_zmiany d;
  ModalDriver driver;
  // Each panel adds its text followed by a space, with a newline between entries. After a panel
  // click the focus moves to Memo1.
  driver.expect("Tprzycz_zmiany").click("Panel1").click("Panel4").run([](QWidget* w) {
    EXPECT_EQ(w->focusWidget(), w->findChild<QPlainTextEdit*>("Memo1"));
  }).click("Image2");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.przyczyna(), "Pomyłka kelnera \nReklamacja ");
  EXPECT_TRUE(pytania.asked().empty());
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PrzyczZmiany, TypedReasonAloneIsAccepted) {
  Tprzycz_zmiany d;
  ModalDriver driver;
  // Typed text alone is enough, and it is returned exactly as typed.
  driver.expect("Tprzycz_zmiany").type("Memo1", "Gość zmienił zdanie").click("Image2");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.przyczyna(), "Gość zmienił zdanie");
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PrzyczZmiany, NoReasonShowsTheMessageAndKeepsTheDialog) {
  Tprzycz_zmiany d;
  ModalDriver driver;
  // The first accept has nothing typed and the second has only spaces. Both are refused with the
  // message and the dialog stays open, so whitespace counts as no reason; Image1 then cancels.
  driver.expect("Tprzycz_zmiany").click("Image2").type("Memo1", "   ").click("Image2").click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_EQ(pytania.texts(), (QStringList{"Musisz podać przyczynę !", "Musisz podać przyczynę !"}));
  EXPECT_EQ(pytania.asked()[0].fontSize, 22);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PrzyczZmiany, PanelsCannotPushTheReasonPastItsLength) {
  Tprzycz_zmiany d;
  ModalDriver driver;
  driver.expect("Tprzycz_zmiany");
  // Eight alternating clicks on panels 3 and 2 would go past `kMaksDlugosc`. The memo stops at
  // exactly that length and keeps the earliest entries.
  for (int i = 0; i < 8; ++i) driver.click(i % 2 ? "Panel2" : "Panel3");
  driver.run([](QWidget* w) { EXPECT_EQ(pamiec(w).size(), Tprzycz_zmiany::kMaksDlugosc); }).click("Image2");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.przyczyna().size(), Tprzycz_zmiany::kMaksDlugosc);
  EXPECT_TRUE(d.przyczyna().startsWith("Rezygnacja klienta \nZgoda przełożonego \n"));
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

TEST_F(PrzyczZmiany, EachShowingStartsEmpty) {
  Tprzycz_zmiany d;
  ModalDriver driver;
  driver.expect("Tprzycz_zmiany").click("Panel1").click("Image2");
  EXPECT_EQ(d.exec(), 1);
  // The second showing of the same object starts with an empty memo, so a reason from the earlier
  // showing is not carried over.
  driver.expect("Tprzycz_zmiany").run([](QWidget* w) { EXPECT_EQ(pamiec(w), ""); }).click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}
