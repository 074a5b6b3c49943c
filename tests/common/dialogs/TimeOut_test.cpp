/*
 * Tests the idle timeout of a dialog by moving a settable clock and calling the timer's tick
 * handler directly, so no real time passes. A small form holds a line edit and a timeout of 120
 * seconds that flashes 5 seconds before the end. The helpers show and activate the form, then
 * advance the clock and tick. The cases cover the countdown in the window title, restarts on key
 * presses, pauses while disabled, hidden or inactive, the close of a modal run, the OnTimeOut
 * callback and a forward jump of the system clock.
 */
#include "common/dialogs/TimeOut.h"
#include "platform/core/Clock.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/TouchDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using platform::ui::ModalDriver;

namespace {

class Formularz : public platform::ui::TouchDialog {
 public:
  Formularz() {
    setObjectName("Formularz");
    setWindowTitle("Reszta");
    auto* l = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    edit->setObjectName("edit");
    l->addWidget(edit);
    t = new TTimeOut(this);
    t->setTimeOut(120);
    t->setTimeOutFlash(5);
  }
  QLineEdit* edit;
  TTimeOut* t;
};

// The idle clock runs on the settable clock; the timer is driven step by step.
class TTimeOutTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::clock::setNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0)), true); }
  void TearDown() override { platform::clock::reset(); }

  // Activation is forced and checked before the timer is enabled; an ASSERT failure returns only
  // from this helper, and the calling test goes on.
  void pokaz(Formularz& f) {
    f.show();
    f.activateWindow();
    QApplication::setActiveWindow(&f);
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), &f);
    f.t->setEnabled(true);  // the idle clock starts now
  }
  // One step of the countdown: the clock moves first, then one tick reads it. With zero seconds
  // the tick only re-evaluates the state, which the tests use after a key press or a reactivation.
  static void czekaj(Formularz& f, int sekundy) {
    platform::clock::advance(std::chrono::seconds(sekundy));
    f.t->FTimerTimer();
  }
};

}  // namespace

TEST_F(TTimeOutTest, CaptionStaysDuringTheFirstSecondsThenCountsDown) {
  Formularz f;
  pokaz(f);
  // The title is left alone through 60 of the 120 seconds. At 61 seconds, 120 − 61 = 59 remain and
  // are appended after a space. Text set by setCaption goes between the base title and the time:
  // 91 s idle leaves 29.
  czekaj(f, 60);
  EXPECT_EQ(f.windowTitle(), "Reszta");
  czekaj(f, 1);
  EXPECT_EQ(f.windowTitle(), "Reszta 00:00:59");
  f.t->setCaption("zamknięcie za ");
  czekaj(f, 30);
  EXPECT_EQ(f.windowTitle(), "Reszta zamknięcie za 00:00:29");
}

TEST_F(TTimeOutTest, KeyPressRestartsTheCountdownAndTheCaptionReturns) {
  Formularz f;
  pokaz(f);
  czekaj(f, 100);
  // The key press restarts the count, so a zero-second tick already restores the base title, and
  // another 100 s stays short of 120.
  EXPECT_EQ(f.windowTitle(), "Reszta 00:00:20");
  QKeyEvent k(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(f.edit, &k);
  czekaj(f, 0);
  EXPECT_EQ(f.windowTitle(), "Reszta");
  czekaj(f, 100);
  EXPECT_TRUE(f.isVisible());
}

TEST_F(TTimeOutTest, CaptionChangedByTheProgramBecomesTheBase) {
  Formularz f;
  pokaz(f);
  czekaj(f, 70);
  // A title the program sets becomes the base for the countdown and for the restore after a key
  // press; 70 + 1 = 71 s idle leaves 49.
  f.setWindowTitle("Reszta: 12,50");
  czekaj(f, 1);
  EXPECT_EQ(f.windowTitle(), "Reszta: 12,50 00:00:49");
  QKeyEvent k(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(f.edit, &k);
  czekaj(f, 0);
  EXPECT_EQ(f.windowTitle(), "Reszta: 12,50");
}

TEST_F(TTimeOutTest, IdleModalDialogIsClosedAsCancelledAndFlashesBefore) {
  Formularz f;
  QSignalSpy blyski(f.t, &TTimeOut::flashed);
  ModalDriver d;
  // The flash fires between 114 and 116 s idle, since 120 − 5 = 115. At 120 s the form is closed,
  // exec returns the 2 expected for a cancelled close, and the timer is left disabled.
  d.expect("Formularz").run([&](QWidget*) {
    QApplication::setActiveWindow(&f);
    f.t->setEnabled(true);
    czekaj(f, 114);
    EXPECT_EQ(blyski.count(), 0);
    czekaj(f, 2);
    EXPECT_EQ(blyski.count(), 1);
    czekaj(f, 4);
  });
  EXPECT_EQ(f.exec(), 2);
  EXPECT_FALSE(f.t->Enabled());
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST_F(TTimeOutTest, DialogOverTheFormStopsTheCountdown) {
  Formularz f;
  pokaz(f);
  czekaj(f, 100);
  platform::ui::TouchDialog pytanie;
  pytanie.setObjectName("Pytanie");
  ModalDriver d;
  // The form survives 500 s and a tick while the question is open, and it restarts its count once
  // it is active again.
  d.expect("Pytanie").run([&](QWidget*) { czekaj(f, 500); }).close(1);
  pytanie.exec();
  QApplication::setActiveWindow(&f);
  czekaj(f, 0);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.windowTitle(), "Reszta");
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST_F(TTimeOutTest, PausedWhileBusyAndRestartedFromFullTime) {
  Formularz f;
  pokaz(f);
  // Enabling restarts the count from the full 120 s: the form survives 119 s and closes on the
  // tick at exactly 120.
  f.t->setEnabled(false);
  czekaj(f, 500);
  EXPECT_TRUE(f.isVisible());
  f.t->setEnabled(true);
  czekaj(f, 119);
  EXPECT_TRUE(f.isVisible());
  czekaj(f, 1);
  EXPECT_FALSE(f.isVisible());
}

TEST_F(TTimeOutTest, OnTimeOutRunsInsteadOfClosing) {
  Formularz f;
  int wywolania = 0;
  // The callback replaces the close. It runs once with the timer already disabled, so it is not
  // called again 10 s later.
  f.t->OnTimeOut = [&](TTimeOut* t) {
    ++wywolania;
    EXPECT_FALSE(t->Enabled());
  };
  pokaz(f);
  czekaj(f, 120);
  EXPECT_EQ(wywolania, 1);
  EXPECT_TRUE(f.isVisible());
  czekaj(f, 10);
  EXPECT_EQ(wywolania, 1);
}

TEST_F(TTimeOutTest, HiddenFormDoesNotCount) {
  Formularz f;
  f.t->setEnabled(true);
  czekaj(f, 500);
  pokaz(f);
  czekaj(f, 0);
  EXPECT_EQ(f.windowTitle(), "Reszta");
  EXPECT_TRUE(f.t->Enabled());
}

// The computer's clock set forward (by hand or by time sync) is no idle time.
TEST_F(TTimeOutTest, ClockSetForwardDoesNotCloseAnIdleForm) {
  Formularz f;
  pokaz(f);
  czekaj(f, 30);
  // The jump counts neither as idle time nor as a restart, so 30 s before it plus 90 s after it
  // reach 120 s.
  platform::clock::setNow(QDateTime(QDate(2026, 3, 1), QTime(14, 0)), true);
  czekaj(f, 0);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.windowTitle(), "Reszta");
  czekaj(f, 90);
  EXPECT_FALSE(f.isVisible()) << "the real idle time still counts";
}

// While another window of the program is the active one, the form is not idle: its
// countdown starts afresh when it is active again.
TEST_F(TTimeOutTest, AnotherActiveWindowStopsTheCountdown) {
  Formularz f;
  pokaz(f);
  czekaj(f, 100);
  EXPECT_EQ(f.windowTitle(), "Reszta 00:00:20");
  QWidget inne;
  inne.show();
  QApplication::setActiveWindow(&inne);
  QCoreApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), &inne);
  // The form itself is the modal one: only the active-window check can hold the countdown.
  ASSERT_EQ(QApplication::activeModalWidget(), &f);
  czekaj(f, 500);
  EXPECT_TRUE(f.isVisible());
  QApplication::setActiveWindow(&f);
  czekaj(f, 0);
  EXPECT_TRUE(f.isVisible());
  EXPECT_EQ(f.windowTitle(), "Reszta");
}
