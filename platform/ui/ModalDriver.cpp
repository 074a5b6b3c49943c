/*
 * Plays a test script against modal windows. The builder methods append steps. A 5 ms timer runs
 * tick, which watches QApplication::activeModalWidget and matches Expect steps by object name,
 * making the matched window current_. Action steps run against current_ from a zero-delay single
 * shot, so a step that opens a nested modal loop blocks there while ticks keep coming. Windows
 * seen are kept in known_ until they hide. waiting_ measures time since the last progress; passing
 * the deadline or meeting an unknown modal window records a failure and closes every modal window.
 * finished and report give the outcome and the transcript.
 */
#include "platform/ui/ModalDriver.h"

#include "platform/ui/CallOffScreen.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace platform::ui {
namespace {

constexpr int kPollMs = 5;

QString nameOf(const QWidget* w) {
  if (!w) return QStringLiteral("(none)");
  return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Press and release are delivered at once through sendEvent, not queued.
void sendKey(QWidget* target, int key, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QApplication::sendEvent(target, &release);
}

// Printable ASCII is upper-cased and used as the key code, which matches Qt's codes for letters
// and digits. For example, 'a' gives Qt::Key_A. Any other character gets Key_unknown, but its text
// still carries it.
int keyFor(QChar c) {
  const ushort u = c.toUpper().unicode();
  return (u >= 0x20 && u < 0x7f) ? int(u) : int(Qt::Key_unknown);
}

// Gives the special keys the text a real keyboard sends with them, for widgets that read text();
// other keys send none.
QString textFor(int key) {
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return QStringLiteral("\r");
    case Qt::Key_Backspace: return QStringLiteral("\b");
    case Qt::Key_Tab: return QStringLiteral("\t");
    case Qt::Key_Escape: return QString(QChar(0x1b));
    case Qt::Key_Space: return QStringLiteral(" ");
    default: return QString();
  }
}

}  // namespace

ModalDriver::ModalDriver(std::chrono::milliseconds deadline) : deadline_(deadline) {
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &ModalDriver::tick);
  poll_.start();
  waiting_.start();
}

ModalDriver::~ModalDriver() {
  poll_.stop();
  for (const QPointer<QWidget>& w : known_)
    if (w) w->removeEventFilter(this);
}

ModalDriver& ModalDriver::add(Step s) {
  // When every earlier step was already played, the deadline counts from this new step, not from
  // when the driver went idle.
  if (steps_.size() == next_) waiting_.restart();
  steps_.push_back(std::move(s));
  return *this;
}

ModalDriver& ModalDriver::expect(const QString& windowName) { return add({Kind::Expect, windowName, {}, 0, {}}); }
ModalDriver& ModalDriver::click(const QString& objectName) { return add({Kind::Click, objectName, {}, 0, {}}); }
ModalDriver& ModalDriver::type(const QString& objectName, const QString& text) {
  return add({Kind::Type, objectName, text, 0, {}});
}
ModalDriver& ModalDriver::press(const QString& objectName, int key) { return add({Kind::Press, objectName, {}, key, {}}); }
ModalDriver& ModalDriver::setText(const QString& objectName, const QString& text) {
  return add({Kind::SetText, objectName, text, 0, {}});
}
ModalDriver& ModalDriver::run(std::function<void(QWidget*)> step) { return add({Kind::Run, {}, {}, 0, std::move(step)}); }
ModalDriver& ModalDriver::close(int result) { return add({Kind::Close, {}, {}, result, {}}); }
ModalDriver& ModalDriver::waitUntil(const QString& what, std::function<bool(QWidget*)> condition) {
  return add({Kind::Wait, {}, what, 0, {}, std::move(condition)});
}

bool ModalDriver::finished() const { return failures_.isEmpty() && next_ == steps_.size() && !queued_; }

QString ModalDriver::report() const {
  QString r = QStringLiteral("transcript:\n  ") + transcript_.join(QStringLiteral("\n  "));
  if (!failures_.isEmpty()) r += QStringLiteral("\nfailures:\n  ") + failures_.join(QStringLiteral("\n  "));
  if (next_ < steps_.size()) r += QStringLiteral("\nnot played from: ") + describe(steps_[next_]);
  return r;
}

QWidget* ModalDriver::find(QWidget* window, const QString& objectName) {
  if (!window) return nullptr;
  if (window->objectName() == objectName) return window;
  return window->findChild<QWidget*>(objectName);
}

bool ModalDriver::isKnown(QWidget* w) const {
  for (const QPointer<QWidget>& k : known_)
    if (k == w) return true;
  return false;
}

bool ModalDriver::eventFilter(QObject* watched, QEvent* event) {
  // A window that hides counts as new when it is shown again (long-lived dialogs).
  if (event->type() == QEvent::Hide) {
    // Dead pointers are pruned as well.
    known_.removeIf([watched](const QPointer<QWidget>& k) { return !k || k == watched; });
    watched->removeEventFilter(this);
  }
  return false;
}

QString ModalDriver::describe(const Step& s) const {
  switch (s.kind) {
    case Kind::Expect: return QStringLiteral("window ") + s.name;
    case Kind::Click: return QStringLiteral("click ") + s.name;
    case Kind::Type: return QStringLiteral("type %1 \"%2\"").arg(s.name, s.text);
    case Kind::Press: return QStringLiteral("press %1 key 0x%2").arg(s.name).arg(s.key, 0, 16);
    case Kind::SetText: return QStringLiteral("set %1 \"%2\"").arg(s.name, s.text);
    case Kind::Run: return QStringLiteral("run a step");
    case Kind::Close: return QStringLiteral("close with %1").arg(s.key);
    case Kind::Wait: return QStringLiteral("wait until ") + s.text;
  }
  return {};
}

void ModalDriver::fail(const QString& what) {
  failures_ << what;
  transcript_ << QStringLiteral("FAILED: ") + what;
}

void ModalDriver::abortAll() {
  aborted_ = true;
  // Capped at 32 rounds so a window that stays modal cannot loop forever. A dialog is ended with
  // result 0, and anything still visible is hidden.
  for (int guard = 0; guard < 32; ++guard) {
    QWidget* m = QApplication::activeModalWidget();
    if (!m) break;
    transcript_ << QStringLiteral("closing ") + nameOf(m);
    if (auto* d = qobject_cast<QDialog*>(m)) d->done(0);
    if (m->isVisible()) m->hide();
  }
}

void ModalDriver::tick() {
  // A window waiting on a server takes no input meanwhile: the script waits with it.
  if (waitingOffScreen()) {
    waiting_.restart();
    return;
  }
  QWidget* modal = QApplication::activeModalWidget();

  // Once aborted, or with the script played, any new modal window is unexpected.
  if (aborted_ || next_ == steps_.size()) {
    // After the script is over or aborted, a known window may still close on its own. Only a new
    // one fails at once; a lingering one fails at the deadline.
    if (modal && !isKnown(modal)) {
      fail(QStringLiteral("unexpected window ") + nameOf(modal));
      abortAll();
    } else if (modal && !aborted_ && !queued_ && waiting_.elapsed() > deadline_.count()) {
      // The script is over but the window it drove is still waiting for an answer.
      fail(QStringLiteral("window %1 still open after the script").arg(nameOf(modal)));
      abortAll();
    } else if (!modal) {
      waiting_.restart();
    }
    return;
  }
  if (queued_) return;

  const Step& s = steps_[next_];
  if (s.kind == Kind::Expect) {
    // A window matches when it has the expected name and is new or different from current_. The
    // same window can be expected again only after it hid, or after another window became current.
    if (modal && modal->objectName() == s.name && (!isKnown(modal) || modal != current_)) {
      if (!isKnown(modal)) {
        known_ << modal;
        modal->installEventFilter(this);
      }
      current_ = modal;
      transcript_ << QStringLiteral("window ") + s.name;
      ++next_;
      waiting_.restart();
      return;
    }
    // An unknown window of another name fails at once. A known one, such as the parent after a
    // nested window closed, just runs toward the deadline.
    if (modal && !isKnown(modal)) {
      fail(QStringLiteral("unexpected window %1 while waiting for %2").arg(nameOf(modal), s.name));
      abortAll();
      return;
    }
  } else if (s.kind == Kind::Wait && current_ && modal == current_) {
    // Checked from the tick itself, so nothing blocks while the window waits.
    if (s.condition(current_)) {
      transcript_ << describe(s);
      ++next_;
      waiting_.restart();
      return;
    }
  } else if (current_ && modal == current_) {
    ++next_;
    queued_ = true;
    waiting_.restart();
    // Played from the event loop, not from this tick: a click that opens another modal
    // window blocks inside it, and the driver must keep ticking meanwhile.
    QTimer::singleShot(0, this, [this, s, w = QPointer<QWidget>(current_)] {
      queued_ = false;
      perform(s, w);
    });
    return;
  } else if (!current_ && !isKnown(modal)) {
    fail(QStringLiteral("%1 before any window was expected").arg(describe(s)));
    abortAll();
    return;
  }

  if (waiting_.elapsed() > deadline_.count()) {
    fail(QStringLiteral("deadline passed waiting for %1 (active window: %2)").arg(describe(s), nameOf(modal)));
    abortAll();
  }
}

void ModalDriver::perform(const Step& s, QPointer<QWidget> window) {
  if (!window) {
    fail(describe(s) + QStringLiteral(": the window is gone"));
    return;
  }
  transcript_ << describe(s);
  if (s.kind == Kind::Run) {
    s.fn(window);
    return;
  }
  if (s.kind == Kind::Close) {
    // A dialog ends with the step's result, which its exec returns; any other window is closed.
    if (auto* d = qobject_cast<QDialog*>(window.data()))
      d->done(s.key);
    else
      window->close();
    return;
  }
  QWidget* target = find(window, s.name);
  if (!target) {
    fail(QStringLiteral("%1: no %2 in %3").arg(describe(s), s.name, nameOf(window)));
    return;
  }
  // A widget the operator could not use fails the step instead of being driven.
  if (!target->isEnabled() || !target->isVisibleTo(window)) {
    fail(QStringLiteral("%1: %2 is disabled or hidden").arg(describe(s), s.name));
    return;
  }
  switch (s.kind) {
    case Kind::Click:
      // Buttons go through click(), which emits their signals. Other widgets get a left press and
      // release at their centre.
      if (auto* b = qobject_cast<QAbstractButton*>(target)) {
        b->click();
      } else {
        const QPointF c = QRectF(target->rect()).center();
        const QPointF g = target->mapToGlobal(c);
        QMouseEvent down(QEvent::MouseButtonPress, c, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, c, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &up);
      }
      break;
    case Kind::Type:
      target->setFocus(Qt::OtherFocusReason);
      for (QChar c : s.text) {
        if (!target) break;
        sendKey(target, keyFor(c), QString(c));
      }
      break;
    case Kind::Press:
      target->setFocus(Qt::OtherFocusReason);
      sendKey(target, s.key, textFor(s.key));
      break;
    case Kind::SetText:
      // The text is set directly, with no key events.
      if (auto* e = qobject_cast<QLineEdit*>(target))
        e->setText(s.text);
      else if (auto* p = qobject_cast<QPlainTextEdit*>(target))
        p->setPlainText(s.text);
      else if (auto* t = qobject_cast<QTextEdit*>(target))
        t->setPlainText(s.text);
      else
        fail(QStringLiteral("%1: %2 holds no text").arg(describe(s), s.name));
      break;
    default: break;
  }
}

}  // namespace platform::ui
