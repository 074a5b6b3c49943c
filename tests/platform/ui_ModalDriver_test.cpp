/*
 * Tests ModalDriver, a scripted driver for modal windows. Each expect names the window object the
 * next exec should show, and the steps chained after it (type, click, press, run, waitUntil,
 * close) act on that window's children by their object names. The driver keeps a transcript of the
 * steps and a list of failures; the tests expect an unexpected window, a missing or disabled
 * child, a passed deadline or a window left open to end its exec with 0 instead of hanging. The
 * same file covers TouchDialog's centring and key results, ScopedScreenMetrics, and
 * ScriptedQuestions installed through ScopedSeam.
 */
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "platform/ui/ScreenMetrics.h"
#include "platform/ui/TouchDialog.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace std::chrono_literals;
using platform::ui::ModalDriver;

namespace {

// A dialog with an edit, an OK button (result 1) and a button opening a nested dialog.
class Okno : public platform::ui::TouchDialog {
 public:
  // ModalDriver matches the dialog's objectName against expect, and the children's object names
  // against the steps.
  explicit Okno(const QString& name) {
    setObjectName(name);
    auto* l = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    edit->setObjectName("edit");
    ok = new QPushButton("OK", this);
    ok->setObjectName("ok");
    inny = new QPushButton("inny", this);
    inny->setObjectName("inny");
    l->addWidget(edit);
    l->addWidget(ok);
    l->addWidget(inny);
    connect(ok, &QPushButton::clicked, this, [this] { done(Confirmed); });
    // The nested dialog runs its own exec inside the click handler, while the outer exec is still
    // running. The driver has to move on to "Zagniezdzone" and then return to the outer "Okno".
    connect(inny, &QPushButton::clicked, this, [this] {
      Okno nested("Zagniezdzone");
      nestedResult = nested.exec();
      nestedText = nested.edit->text();
    });
  }
  QLineEdit* edit;
  QPushButton* ok;
  QPushButton* inny;
  // Stays -1 until the nested dialog's exec has returned.
  int nestedResult = -1;
  QString nestedText;
};

}  // namespace

TEST(ModalDriver, TypesAndClicksByObjectName) {
  ModalDriver d;
  // Steps chain onto the last expect, and each one appears in the transcript as text, for example:
  // type edit "abc ż".
  d.expect("Okno").type("edit", "abc ż").click("ok");
  Okno o("Okno");
  EXPECT_EQ(o.exec(), 1);
  EXPECT_EQ(o.edit->text(), "abc ż");
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(d.transcript(), (QStringList{"window Okno", "type edit \"abc ż\"", "click ok"}));
}

TEST(ModalDriver, DrivesANestedWindowAndReturnsToTheOuterOne) {
  ModalDriver d;
  d.expect("Okno").click("inny");
  // close(7) ends the nested exec with 7, which the handler stores in nestedResult. The third
  // expect then matches the outer Okno once it is active again.
  d.expect("Zagniezdzone").type("edit", "x").close(7);
  d.expect("Okno").click("ok");
  Okno o("Okno");
  EXPECT_EQ(o.exec(), 1);
  EXPECT_EQ(o.nestedResult, 7);
  EXPECT_EQ(o.nestedText, "x");
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST(ModalDriver, UnexpectedWindowFailsAndIsClosedInsteadOfHanging) {
  ModalDriver d;
  d.expect("Inne").click("ok");
  Okno o("Okno");
  // The driver closes the window it did not expect, so exec returns 0 rather than blocking the
  // test.
  EXPECT_EQ(o.exec(), 0);
  EXPECT_FALSE(d.finished());
  ASSERT_EQ(d.failures().size(), 1);
  EXPECT_TRUE(d.failures()[0].contains("unexpected window Okno")) << d.report().toStdString();
}

TEST(ModalDriver, WindowAfterTheScriptEndsIsUnexpected) {
  ModalDriver d;
  Okno o("Okno");
  // With no expect at all, the first window already comes after the end of the script.
  EXPECT_EQ(o.exec(), 0);
  EXPECT_FALSE(d.failures().isEmpty());
}

TEST(ModalDriver, NestedWindowOfAnotherNameIsUnexpected) {
  // A 50 ms deadline, so the unmatched nested window fails quickly.
  ModalDriver d(50ms);
  d.expect("Okno").click("inny");
  d.expect("Nigdy");  // the nested window has another name
  Okno o("Okno");
  o.exec();
  EXPECT_FALSE(d.finished());
  EXPECT_FALSE(d.failures().isEmpty());
}

TEST(ModalDriver, DeadlineWhileTheWindowStaysActive) {
  ModalDriver d(50ms);
  d.expect("Okno").click("inny");
  d.expect("Zagniezdzone").click("ok");
  // The same Okno stays active and no new window appears, so only the 50 ms deadline ends the
  // script, and the last failure says so.
  d.expect("Okno").expect("Okno");  // the second expect can never match again
  Okno o("Okno");
  o.exec();
  ASSERT_FALSE(d.failures().isEmpty());
  EXPECT_TRUE(d.failures().last().contains("deadline")) << d.report().toStdString();
}

TEST(ModalDriver, MissingOrDisabledChildIsAFailure) {
  ModalDriver d;
  // Two failures are expected: no child is named "brak", and the run step disables "inny" before
  // it is clicked. close(2) still ends exec with 2.
  d.expect("Okno").click("brak").run([](QWidget* w) { w->findChild<QPushButton*>("inny")->setEnabled(false); });
  d.click("inny").close(2);
  Okno o("Okno");
  EXPECT_EQ(o.exec(), 2);
  EXPECT_EQ(d.failures().size(), 2) << d.report().toStdString();
}

TEST(ModalDriver, LongLivedDialogShownTwiceIsSeenTwice) {
  // The dialog is built before the driver and run twice; each exec counts as a new showing,
  // matched by its own expect.
  Okno o("Okno");
  ModalDriver d;
  d.expect("Okno").close(1);
  d.expect("Okno").close(2);
  EXPECT_EQ(o.exec(), 1);
  EXPECT_EQ(o.exec(), 2);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST(TouchDialog, ClosingOrEscapeCancelsWithTwoAndIsCentred) {
  // A 200x100 dialog in a 1000x800 area is centred at ((1000-200)/2, (800-100)/2), which is (400,
  // 350).
  platform::ui::ScopedScreenMetrics screen(QRect(0, 0, 1000, 800));
  Okno o("Okno");
  o.setFixedSize(200, 100);
  ModalDriver d;
  // Escape ends the exec with 2, the cancel result.
  d.expect("Okno").run([](QWidget* w) { EXPECT_EQ(w->pos(), QPoint(400, 350)); }).press("edit", Qt::Key_Escape);
  EXPECT_EQ(o.exec(), 2);
  // A new expect is added to the same driver after the first script has finished; Return must not
  // press the OK button, so close(5) ends the exec.
  d.expect("Okno").press("edit", Qt::Key_Return).close(5);  // Enter never clicks a focused button
  EXPECT_EQ(o.exec(), 5);
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
}

TEST(ScreenMetrics, TestAreaOverridesTheScreenAndIsRestored) {
  // The area in force before the scope, compared again after the scope ends.
  const QRect before = platform::ui::ScreenMetrics::available();
  {
    platform::ui::ScopedScreenMetrics s(QRect(0, 0, 800, 600));
    EXPECT_EQ(platform::ui::ScreenMetrics::width(), 800);
  }
  EXPECT_EQ(platform::ui::ScreenMetrics::available(), before);
}

TEST(ScriptedQuestions, AnswersQuestionsInOrderAndAcknowledgesInformations) {
  platform::ui::ScriptedQuestions q;
  // Two answers are queued, and questions take them in order. The informational ask (first
  // argument false) returns true without using one, so "b" gets false and "c", with no answer
  // left, returns false and is listed as unanswered.
  q.answer(true).answer(false);
  platform::ui::ScopedSeam<platform::ui::Questions> seam(q);
  auto* cur = platform::ui::QuestionsSeam::current();
  ASSERT_EQ(cur, &q);
  EXPECT_TRUE(cur->ask(true, "a", 12, false));
  EXPECT_TRUE(cur->ask(false, "info", 22, false));
  EXPECT_FALSE(cur->ask(true, "b", 12, true));
  EXPECT_FALSE(cur->ask(true, "c", 12, true));
  EXPECT_EQ(q.texts(), (QStringList{"a", "info", "b", "c"}));
  EXPECT_EQ(q.unanswered(), QStringList{"c"});
  // Each record keeps the third argument of ask as fontSize; the second question was asked with
  // 22.
  EXPECT_EQ(q.asked()[1].fontSize, 22);
}

TEST(ScriptedQuestions, SeamIsRemovedAfterTheScope) {
  {
    platform::ui::ScriptedQuestions q;
    platform::ui::ScopedSeam<platform::ui::Questions> seam(q);
  }
  // Once the seam goes out of scope, the seam's current pointer is null again.
  EXPECT_EQ(platform::ui::QuestionsSeam::current(), nullptr);
}

TEST(ModalDriver, WindowLeftOpenAfterTheScriptFailsInsteadOfHanging) {
  ModalDriver d(50ms);
  // The script ends while the window is still open, so after the 50 ms deadline the driver closes
  // it with 0 and records "still open".
  d.expect("Okno").type("edit", "x");
  Okno o("Okno");
  EXPECT_EQ(o.exec(), 0);
  ASSERT_EQ(d.failures().size(), 1);
  EXPECT_TRUE(d.failures()[0].contains("still open")) << d.report().toStdString();
}

TEST(ModalDriver, WaitsForTheWindowToChangeWithoutBlockingIt) {
  Okno o("Okno");
  {
    ModalDriver d;
    // The window fills its edit a while after it shows, as a device's reply would.
    d.expect("Okno")
        .run([](QWidget* w) {
          // The timer fills the edit 60 ms later through the event loop. waitUntil has to let that
          // loop run while it checks the predicate, or the predicate would never become true.
          QTimer::singleShot(60, w, [w] { w->findChild<QLineEdit*>("edit")->setText("gotowe"); });
        })
        .waitUntil("the edit is filled",
                   [](QWidget* w) { return !w->findChild<QLineEdit*>("edit")->text().isEmpty(); })
        .click("ok");
    EXPECT_EQ(o.exec(), 1);
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  // By now the first driver has been destroyed with its block. This second driver, with a 50 ms
  // deadline, drives the third exec, and its predicate is never true.
  ModalDriver nigdy(50ms);
  nigdy.expect("Okno").waitUntil("never", [](QWidget*) { return false; });
  o.exec();
  ASSERT_FALSE(nigdy.failures().isEmpty());
  EXPECT_TRUE(nigdy.failures().last().contains("wait until never")) << nigdy.report().toStdString();
}
