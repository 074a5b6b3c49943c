#include "platform/ui/EventPump.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace platform::ui {
namespace {

bool isInput(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::ContextMenu:
    case QEvent::Shortcut:
      return true;
    default:
      return false;
  }
}

// Holds back posted input events while the pump runs (the event loop flag covers only
// what the window system still queues).
class InputHold : public QObject {
 public:
  struct Held {
    QPointer<QObject> receiver;
    std::unique_ptr<QEvent> event;
  };
  std::vector<Held> held;
  const QWidget* accepting = nullptr;
  // The modal window up when the hold began: a later one was opened inside the wait.
  QPointer<QWidget> modalBefore = activeModal();

  static QWidget* activeModal() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::activeModalWidget() : nullptr;
  }

  static bool within(QObject* receiver, const QWidget* window) {
    if (!window) return false;
    if (auto* w = qobject_cast<QWidget*>(receiver)) return w->window() == window;
    if (auto* ww = qobject_cast<QWindow*>(receiver)) return window->windowHandle() == ww;
    return false;
  }

  bool passes(QObject* receiver) const {
    if (within(receiver, accepting)) return true;
    QWidget* modal = activeModal();
    return modal && modal != modalBefore && within(receiver, modal);
  }

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!isInput(event->type()) || passes(receiver)) return false;
    held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
    return true;
  }
};

int waitDepth = 0;  // on the screen's thread only

}  // namespace

bool insideWait() { return waitDepth > 0; }
WaitSlice::WaitSlice() { ++waitDepth; }
WaitSlice::~WaitSlice() { --waitDepth; }

void processNonInputEvents(const QWidget* accepting) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  WaitSlice slice;
  InputHold hold;
  hold.accepting = accepting;
  app->installEventFilter(&hold);
  // The window system's input is read only when some of it may pass; the rest is held.
  QCoreApplication::processEvents(accepting ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  app->removeEventFilter(&hold);
  for (InputHold::Held& h : hold.held)
    if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
}

void keepScreenAlive(int ms) {
  processNonInputEvents();
  std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
}

}  // namespace platform::ui
