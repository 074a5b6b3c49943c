/*
 * Tests zadaj_pytanie and its dialog Tpytanie, and the Tpowitanie splash window. zapytaj queues a
 * ModalDriver step that records what the dialog shows, then runs the caller's driver steps and
 * calls zadaj_pytanie. Afterwards it checks that the driver went through every step. Parameterised
 * suites cover predefined message numbers and text tidying, the Enter key's answer per mode and
 * default, and the label's vertical position by font size and line count. Other cases check dialog
 * result codes, answers when the dialog is closed, the Questions seam replacing the window, and
 * the splash's timer and hiding.
 */
#include "common/dialogs/powitanie_.h"
#include "common/helpers/pytanie_.h"
#include "platform/core/Clock.h"
#include "platform/ui/ModalDriver.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

using platform::ui::ModalDriver;

namespace {

// Runs zadaj_pytanie on the real dialog with the driver's steps; captures what it showed.
struct Pokazane {
  // The value zadaj_pytanie returned.
  bool odpowiedz = false;
  QString tekst;
  QRect geometria;
  int rozmiar = 0;
  // Holds bitbtn2's isVisible() as shown. The tests expect it true exactly when pytanie is true.
  bool nie_widoczny = false;
  QString napis_tak;
};

Pokazane zapytaj(bool pytanie, const QString& tekst, int rozmiar, bool domyslnie_tak,
                 const std::function<void(ModalDriver&)>& akcja) {
  Pokazane p;
  ModalDriver d;
  d.expect("Tpytanie").run([&](QWidget* w) {
    // Widgets are found by object name, so renaming p, bitbtn1 or bitbtn2 in the dialog breaks
    // these lookups.
    auto* label = w->findChild<QLabel*>("p");
    p.tekst = label->text();
    p.geometria = label->geometry();
    p.rozmiar = label->font().pointSize();
    p.nie_widoczny = w->findChild<QPushButton*>("bitbtn2")->isVisible();
    p.napis_tak = w->findChild<QPushButton*>("bitbtn1")->text();
  });
  akcja(d);
  // Blocks in the modal dialog until one of the driver's steps answers or closes it.
  p.odpowiedz = zadaj_pytanie(pytanie, tekst, rozmiar, domyslnie_tak);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  return p;
}

}  // namespace

struct PredefinedCase {
  const char* text;
  const char* shown;
};

// Gives each parameter a readable name in test output.
void PrintTo(const PredefinedCase& c, std::ostream* os) {
  *os << nameText(QStringLiteral("'%1' -> '%2'").arg(QString::fromUtf8(c.text), QString::fromUtf8(c.shown)));
}

class PytanieTekst : public ::testing::TestWithParam<PredefinedCase> {};

TEST_P(PytanieTekst, ShowsPredefinedMessageOrTheTextTidied) {
  const auto c = GetParam();
  const Pokazane p = zapytaj(false, QString::fromUtf8(c.text), 12, true, [](ModalDriver& d) { d.click("bitbtn1"); });
  EXPECT_EQ(p.tekst, QString::fromUtf8(c.shown));
  EXPECT_TRUE(p.odpowiedz);
}

// Texts 1 to 5 show fixed messages, while 0, 6 and -1 show as typed. " 3 " shows as "3" rather
// than message 3, so the lookup uses the untidied text. Runs of spaces collapse to one and the
// ends are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Komunikaty, PytanieTekst,
    ::testing::Values(PredefinedCase{"1", "Jesteś pewien, że chcesz skasować aktualną pozycję?"},
                      PredefinedCase{"2", "Możesz skasować tylko ostatni dokument !!!"},
                      PredefinedCase{"3", "Nie masz uprawnień !!!"},
                      PredefinedCase{"4", "Złe dane ! - Operacja anulowana !"},
                      PredefinedCase{"5", "Brak pozycji do wyświetlenia ! [PUSTO]"}, PredefinedCase{"0", "0"},
                      PredefinedCase{"6", "6"}, PredefinedCase{"-1", "-1"}, PredefinedCase{" 3 ", "3"},
                      PredefinedCase{"  Brak   papieru  w drukarce ", "Brak papieru w drukarce"}));

struct EnterCase {
  bool pytanie;
  bool domyslnie_tak;
  bool odpowiedz;
};

void PrintTo(const EnterCase& c, std::ostream* os) {
  *os << (c.pytanie ? "question" : "information") << (c.domyslnie_tak ? ", default yes" : ", default no") << " -> "
      << (c.odpowiedz ? "yes" : "no");
}

class PytanieEnter : public ::testing::TestWithParam<EnterCase> {};

// For a question, Return gives the default answer. For information it gives true whatever the
// default.
TEST_P(PytanieEnter, EnterGivesTheDefaultAnswerOfAQuestionAndOkOfAnInformation) {
  const auto c = GetParam();
  const Pokazane p =
      zapytaj(c.pytanie, "Czy na pewno?", 12, c.domyslnie_tak, [](ModalDriver& d) { d.press("Tpytanie", Qt::Key_Return); });
  EXPECT_EQ(p.odpowiedz, c.odpowiedz);
  EXPECT_EQ(p.nie_widoczny, c.pytanie);
}

// Example: a question with default no gives false, while information with default no still gives
// true.
INSTANTIATE_TEST_SUITE_P(Domyslne, PytanieEnter,
                         ::testing::Values(EnterCase{true, true, true}, EnterCase{true, false, false},
                                           EnterCase{false, false, true}, EnterCase{false, true, true}));

// exec returns 1 for bitbtn1 and 2 for bitbtn2. A click overrides the default passed to przygotuj,
// and przygotuj can prepare the same dialog again.
TEST(Tpytanie, ButtonsGiveYesWithResultOneAndNoWithResultTwo) {
  Tpytanie okno;
  ModalDriver d;
  okno.przygotuj(true, "Usunąć?", 12, false);
  d.expect("Tpytanie").click("bitbtn1");
  EXPECT_EQ(okno.exec(), 1);
  EXPECT_TRUE(okno.odpowiedz());
  okno.przygotuj(true, "Usunąć?", 12, true);
  d.expect("Tpytanie").click("bitbtn2");
  EXPECT_EQ(okno.exec(), 2);
  EXPECT_FALSE(okno.odpowiedz());
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// Escape and close(0) both answer false, even when the default is yes. The overload without a font
// size is used here.
TEST(Tpytanie, ClosingAnyOtherWayAnswersNo) {
  ModalDriver d;
  d.expect("Tpytanie").press("Tpytanie", Qt::Key_Escape);
  EXPECT_FALSE(zadaj_pytanie(true, "Zapisać?", true));
  d.expect("Tpytanie").close(0);
  EXPECT_FALSE(zadaj_pytanie(false, "Informacja", true));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// Information hides bitbtn2 and captions bitbtn1 "OK".
TEST(Tpytanie, InformationShowsOnlyOk) {
  const Pokazane p = zapytaj(false, "Zapisano", 12, false, [](ModalDriver& d) { d.click("bitbtn1"); });
  EXPECT_FALSE(p.nie_widoczny);
  EXPECT_EQ(p.napis_tak, "OK");
}

struct UkladCase {
  const char* text;
  int rozmiar;
  int top;
};

void PrintTo(const UkladCase& c, std::ostream* os) {
  *os << '\'' << nameText(QString::fromUtf8(c.text)) << "' at " << c.rozmiar << " pt";
}

class PytanieUklad : public ::testing::TestWithParam<UkladCase> {};

// The label keeps height 52 while its top moves up. One line at 10 or 12 pt sits at 143 and at 14
// pt at 128. Two lines at 12 pt sit at 123, and two lines at 14 pt or one at 22 pt at 118. The
// font size is applied unchanged.
TEST_P(PytanieUklad, LabelMovesDownByFontSizeAndLineCount) {
  const auto c = GetParam();
  const Pokazane p = zapytaj(true, QString::fromUtf8(c.text), c.rozmiar, true, [](ModalDriver& d) { d.click("bitbtn2"); });
  EXPECT_EQ(p.geometria.top(), c.top);
  EXPECT_EQ(p.geometria.height(), 52);
  EXPECT_EQ(p.rozmiar, c.rozmiar);
}

INSTANTIATE_TEST_SUITE_P(Polozenie, PytanieUklad,
                         ::testing::Values(UkladCase{"Jedna linia", 12, 143}, UkladCase{"Jedna linia", 10, 143},
                                           UkladCase{"Jedna linia", 14, 128}, UkladCase{"Dwie\n\rlinie", 12, 123},
                                           UkladCase{"Dwie\n\rlinie", 14, 118}, UkladCase{"Jedna linia", 22, 118},
                                           UkladCase{"3", 12, 143}));

TEST(Tpytanie, TwoLineTextIsShownWithOneLineBreak) {
  // The "\n\r" pair becomes one line break.
  const Pokazane p = zapytaj(false, "Pierwsza\n\rDruga", 12, true, [](ModalDriver& d) { d.click("bitbtn1"); });
  EXPECT_EQ(p.tekst, "Pierwsza\nDruga");
}

// With ScriptedQuestions installed through ScopedSeam, zadaj_pytanie asks it and shows no
// Tpytanie. The overload without a size records font size 12.
TEST(zadaj_pytanie, GoesThroughTheInstalledQuestionsWithoutAWindow) {
  platform::ui::ScriptedQuestions q;
  q.answer(true);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(q);
  ModalDriver d;  // fails on any window
  EXPECT_TRUE(zadaj_pytanie(true, "Drukować?", false));
  EXPECT_TRUE(zadaj_pytanie(false, "3", 22, false));
  ASSERT_EQ(q.asked().size(), 2u);
  EXPECT_EQ(q.asked()[0].fontSize, 12);
  EXPECT_EQ(q.asked()[1].fontSize, 22);
  // Lets any window that was queued appear, so that a driver with no expectations would notice it.
  QCoreApplication::processEvents();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

// The splash is 398 by 240 and stays on top. Its timer interval is 10000 passed through
// platform::clock::scaled. Calling jTimer directly hides the splash and stops the timer.
TEST(Tpowitanie, TimerClosesTheSplashAfterTenSeconds) {
  Tpowitanie splash;
  EXPECT_EQ(splash.windowTitle(), "Ostrelia");
  EXPECT_EQ(splash.size(), QSize(398, 240));
  EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
  splash.show();
  EXPECT_TRUE(splash.j->isActive());
  EXPECT_EQ(splash.j->interval(), platform::clock::scaled(10000));
  splash.jTimer();
  EXPECT_FALSE(splash.isVisible());
  EXPECT_FALSE(splash.j->isActive());
}

// Always on top, the splash would cover a message of the start (no database, a failed
// set-up); it stays over the windows that are no message.
TEST(Tpowitanie, GoesBeforeAMessageShowsAndStaysOverOtherWindows) {
  Tpowitanie splash;
  splash.show();
  QWidget okno;
  okno.show();
  // An ordinary window does not hide the splash.
  EXPECT_TRUE(splash.isVisible());

  bool widoczny_pod_komunikatem = true;
  ModalDriver d;
  // Records whether the splash was still visible when the dialog appeared. It must already be
  // hidden then and stay hidden after.
  d.expect("Tpytanie").run([&](QWidget*) { widoczny_pod_komunikatem = splash.isVisible(); }).click("bitbtn1");
  zadaj_pytanie(false, QStringLiteral("Brak połączenia z bazą danych !!!"), 16, false);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_FALSE(widoczny_pod_komunikatem);
  EXPECT_FALSE(splash.isVisible());
}
