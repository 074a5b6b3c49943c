/*
 * Drives the line-split dialog with ModalDriver, which queues the expected window and its scripted
 * clicks before `exec()` runs the modal loop. The ScopedSeam sends the dialog's messages to
 * ScriptedQuestions, so each one is recorded instead of blocking. The fixture builds one Tpodz_poz
 * with a product name. Each test then sets the line quantity `towar_ile` and the bound `max_ilosc`
 * before calling `exec()`. The tests check the return code (1 split, 6 split off, 2 cancel), the
 * chosen count `podziel_ile` and the "ile" and "dzielenie" labels. A parameterised suite feeds
 * refused counts and checks the message and that the dialog stays open.
 */
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/dialogs/podz_poz.h"

#include <gtest/gtest.h>

#include <QLabel>

using platform::ui::ModalDriver;

namespace {

// Returns the text of the named QLabel under w. The result of `findChild` is used without a check,
// so the name must exist on the dialog.
QString napis(QWidget* w, const char* nazwa) { return w->findChild<QLabel*>(nazwa)->text(); }

class PodzPoz : public ::testing::Test {
 protected:
  // Members are built in declaration order, so the seam already points at `pytania` when the
  // dialog `d` is constructed.
  PodzPoz() : seam_(pytania) { d.towar->setText("Obiad dnia"); }
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam_;
  Tpodz_poz d;
};

}  // namespace

// Defaults before any setting: both the bound and the chosen count start at 1.
TEST_F(PodzPoz, StartsAtOneAndCountsWithinOneToTheMaximum) {
  EXPECT_EQ(d.max_ilosc, 1);
  EXPECT_EQ(d.podziel_ile, 1);
  d.towar_ile = 3;
  d.max_ilosc = 2;
  ModalDriver driver;
  // Queued steps run once `exec()` opens the dialog. The whole quantity 3 shows as "3" with no
  // decimal part.
  driver.expect("Tpodz_poz").run([](QWidget* w) {
    EXPECT_EQ(napis(w, "ile"), "3");
    EXPECT_EQ(napis(w, "dzielenie"), "1");
  });
  // Three plus presses starting from 1 stop at the bound 2, so the count clamps rather than going
  // past it.
  driver.click("plus").click("plus").click("plus").run([](QWidget* w) { EXPECT_EQ(napis(w, "dzielenie"), "2"); });
  // Two minus presses starting from 2 stop at 1, the lower end.
  driver.click("minus").click("minus").run([](QWidget* w) { EXPECT_EQ(napis(w, "dzielenie"), "1"); });
  // Brings the count back to 2; podziel then accepts with code 1.
  driver.click("plus").click("podziel");
  EXPECT_EQ(d.exec(), 1);
  EXPECT_EQ(d.podziel_ile, 2);
  // A count inside the range raises no message.
  EXPECT_TRUE(pytania.asked().empty());
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// The same dialog object is shown twice: wydziel closes it with 6 and Image1 with 2.
TEST_F(PodzPoz, SplitOffGivesSixAndCancelTwo) {
  d.towar_ile = 4;
  d.max_ilosc = 3;
  ModalDriver driver;
  driver.expect("Tpodz_poz").click("wydziel");
  EXPECT_EQ(d.exec(), 6);
  driver.expect("Tpodz_poz").click("Image1");
  EXPECT_EQ(d.exec(), 2);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// One refusal case: the line quantity, the requested count, the quantity as the label shows it
// (comma decimal, at most four places) and the expected message.
struct Podzial {
  long double towar_ile;
  int podziel_ile;
  const char* ile;
  const char* komunikat;
};

static void PrintTo(const Podzial& p, std::ostream* os) {
  *os << "split " << p.podziel_ile << " of " << p.ile << " -> " << p.komunikat;
}

class PodzPozSprawdzenie : public PodzPoz, public ::testing::WithParamInterface<Podzial> {};

// With the bound at 10, only the line quantity limits the count. Both podziel and wydziel are
// refused and the dialog stays visible, so two messages are recorded before Image1 cancels.
TEST_P(PodzPozSprawdzenie, RefusesCountsOutsideTheLine) {
  const auto c = GetParam();
  d.towar_ile = c.towar_ile;
  d.podziel_ile = c.podziel_ile;
  d.max_ilosc = 10;
  const QString ile = QString::fromUtf8(c.ile);
  ModalDriver driver;
  driver.expect("Tpodz_poz").run([ile](QWidget* w) { EXPECT_EQ(napis(w, "ile"), ile); });
  driver.click("podziel").run([](QWidget* w) { EXPECT_TRUE(w->isVisible()); });
  driver.click("wydziel").click("Image1");
  EXPECT_EQ(d.exec(), 2);
  ASSERT_EQ(pytania.asked().size(), 2u);
  EXPECT_EQ(pytania.asked()[0].text, QString::fromUtf8(c.komunikat));
  // The refusal is a plain notice, not a yes/no question, in font size 22.
  EXPECT_EQ(pytania.asked()[0].fontSize, 22);
  EXPECT_FALSE(pytania.asked()[0].question);
  EXPECT_TRUE(driver.finished()) << driver.report().toStdString();
}

// A count of 0 gets the "above 0" message. For 2.5 the message names 2, the whole part, and a
// count of 3 is refused. 1.23456 shows rounded to "1,2346" and a count of 2 exceeds 1. For 0.5 the
// message names 0, so even a count of 1 is refused.
INSTANTIATE_TEST_SUITE_P(Ilosci, PodzPozSprawdzenie,
                         ::testing::Values(Podzial{3, 0, "3", "Ilość musi być większa od 0!"},
                                           Podzial{2.5L, 3, "2,5", "Ilość musi być mniejsza od 2!"},
                                           Podzial{1.23456L, 2, "1,2346", "Ilość musi być mniejsza od 1!"},
                                           Podzial{0.5L, 1, "0,5", "Ilość musi być mniejsza od 0!"}));
