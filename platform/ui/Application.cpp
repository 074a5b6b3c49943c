#include "platform/ui/Application.h"

#include <QDebug>

namespace platform::ui {
namespace {

Application::ExceptionHandler& handlerSlot() {
  static Application::ExceptionHandler h;
  return h;
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    const ExceptionHandler h = handlerSlot();
    if (!h) throw;
    try {
      h(std::current_exception());
    } catch (const std::exception& e) {
      qWarning() << "exception handler failed:" << e.what();
    } catch (...) {
      qWarning() << "exception handler failed";
    }
    return false;
  }
}

void Application::setExceptionHandler(ExceptionHandler handler) { handlerSlot() = std::move(handler); }

const Application::ExceptionHandler& Application::exceptionHandler() { return handlerSlot(); }

}  // namespace platform::ui
