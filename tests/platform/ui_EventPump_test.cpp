/*
 * Checks that processNonInputEvents runs a zero-delay timer but leaves posted key and mouse events
 * in the queue, and that a later QCoreApplication::processEvents delivers them in the order they
 * were posted. It also checks that input held for a widget deleted before delivery lets the next
 * event loop run return normally.
 */
#include "platform/ui/EventPump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

TEST(EventPump, RunsTimersButHoldsQueuedInputUntilTheEventLoopRuns) {
  QLineEdit edit;
  edit.show();
  QPushButton button("Zapłać");
  button.show();
  int clicks = 0;
  QObject::connect(&button, &QPushButton::clicked, [&] { ++clicks; });
  bool timer = false;
  QTimer::singleShot(0, [&] { timer = true; });

  // The events are posted, not sent, so they wait in the queue. Each carries the upper-case letter
  // as its key code and the lower-case letter as its text, so the edit should read "ab" once they
  // are delivered.
  for (QChar c : QStringLiteral("ab")) {
    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, c.toUpper().unicode(), Qt::NoModifier, QString(c)));
    QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyRelease, c.toUpper().unicode(), Qt::NoModifier, QString(c)));
  }
  const QPointF c(5, 5);
  // A press followed by a release at (5,5) inside the button makes one clicked signal, which the
  // test counts in clicks.
  QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonPress, c, button.mapToGlobal(c), Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(&button, new QMouseEvent(QEvent::MouseButtonRelease, c, button.mapToGlobal(c), Qt::LeftButton,
                                                       Qt::NoButton, Qt::NoModifier));

  // Here the timer has fired, yet the edit is empty and clicks is still 0, which shows the input
  // is being held.
  platform::ui::processNonInputEvents();
  EXPECT_TRUE(timer);
  EXPECT_EQ(edit.text(), "");
  EXPECT_EQ(clicks, 0);

  QCoreApplication::processEvents();
  EXPECT_EQ(edit.text(), "ab");
  EXPECT_EQ(clicks, 1);
}

TEST(EventPump, HeldInputForAWidgetThatIsGoneIsDropped) {
  auto* edit = new QLineEdit;
  QCoreApplication::postEvent(edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
  platform::ui::processNonInputEvents();
  // The edit is deleted while its key event is still held, and the test passes only if the next
  // processEvents returns.
  delete edit;
  QCoreApplication::processEvents();
  SUCCEED();
}
