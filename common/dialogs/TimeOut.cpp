/*
 * Counts how long the owner's form has gone without keyboard, mouse, wheel or touch input. An
 * application-wide event filter stamps the time of each such event, and a repeating timer compares
 * that stamp with the clock. The timer writes the countdown into the form's caption, flashes the
 * window near the end and at zero calls OnTimeOut or closes the form. Idle time only builds up
 * while the form is visible, active and not covered by another modal window or a popup.
 */
#include "common/dialogs/TimeOut.h"

#include "platform/core/Clock.h"

#include <QApplication>
#include <QEvent>
#include <QTime>
#include <QTimer>
#include <QWidget>

TTimeOut::TTimeOut(QObject* owner) : QObject(owner), FTimer(new QTimer(this)), FLast(tickCount()) {
  FTimer->setInterval(platform::clock::scaled(200));
  connect(FTimer, &QTimer::timeout, this, &TTimeOut::FTimerTimer);
  // The filter is on the application, so input to any widget in any window restarts the count, not
  // only input to the form.
  qApp->installEventFilter(this);
  FTimer->start();
}

TTimeOut::~TTimeOut() {
  FTimer->stop();
  disconnect(FTimer, nullptr, this, nullptr);
  if (qApp) qApp->removeEventFilter(this);
}

// Idle time on the monotonic clock: setting the computer's clock never closes a form.
qint64 TTimeOut::tickCount() { return platform::clock::monotonicMs(); }

QWidget* TTimeOut::form() const {
  auto* w = qobject_cast<QWidget*>(parent());
  return w ? w->window() : nullptr;
}

void TTimeOut::setEnabled(bool value) {
  FEnabled = value;
  if (value)
    FTimer->start();
  else
    FTimer->stop();
  FLast = tickCount();
}

bool TTimeOut::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      FLast = tickCount();
      break;
    default: break;
  }
  // Input is only noted, never consumed.
  return QObject::eventFilter(watched, event);
}

void TTimeOut::FTimerTimer() {
  if (!FEnabled) return;
  QWidget* f = form();
  if (!f) {
    setEnabled(false);
    return;
  }
  const qint64 now = tickCount();
  QWidget* modal = QApplication::activeModalWidget();
  const bool przykryty = (modal && modal != f) || QApplication::activePopupWidget() != nullptr;
  // Restarting from now while the form cannot be used keeps time spent hidden, inactive or under a
  // dialog from counting.
  if (!f->isVisible() || przykryty || QApplication::activeWindow() != f || now < FLast) FLast = now;

  // The idle milliseconds become whole seconds. With FTimeOut 600 and 595500 ms idle, remaining is
  // 600 - 595 = 5. That is below 60, so the caption ends in 00:00:05, and below 10, so the window
  // flashes.
  qint64 remaining = FTimeOut - (now - FLast) / 1000;
  if (remaining < 0) remaining = 0;

  const QString caption = f->windowTitle();
  if (caption != FLastCaption) {
    FLastCaption = caption;
    FCaptionLength = caption.size();
  }
  // FCaptionLength is the length of the title last set from outside, so cutting to it drops the
  // countdown added on the previous tick.
  QString shown = FLastCaption.left(FCaptionLength);
  if (remaining < FTimeOutMsg)
    shown += QLatin1Char(' ') + FCaption + QTime(0, 0).addSecs(static_cast<int>(remaining)).toString(QStringLiteral("HH:mm:ss"));
  if (shown != caption) f->setWindowTitle(shown);
  FLastCaption = shown;

  if (remaining < FTimeOutFlash) {
    QApplication::alert(f);
    emit flashed();
  }
  if (remaining <= 0) {
    // The timer is disabled before the callback, so OnTimeOut can call setEnabled(true) to start a
    // fresh count.
    setEnabled(false);
    if (OnTimeOut) {
      OnTimeOut(this);
    } else {
      if (QWidget* active = f->focusWidget()) active->clearFocus();
      f->close();
    }
  }
}
