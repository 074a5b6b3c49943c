#include "platform/ui/EventPump.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <memory>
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

  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (!isInput(event->type())) return false;
    held.push_back({receiver, std::unique_ptr<QEvent>(event->clone())});
    return true;
  }
};

}  // namespace

void processNonInputEvents() {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  InputHold hold;
  app->installEventFilter(&hold);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  app->removeEventFilter(&hold);
  for (InputHold::Held& h : hold.held)
    if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
}

}  // namespace platform::ui
