/*
 * Installs Qt's Polish translations when the application object is built, and wraps every event
 * delivery in a try block. An exception escaping any event goes to one process-wide handler kept
 * in a function-local static. Without a handler it is rethrown unchanged.
 */
#include "platform/ui/Application.h"

#include <QDebug>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform::ui {
namespace {

// A function-local static, so the handler can be set before or after the application object
// exists.
Application::ExceptionHandler& handlerSlot() {
  static Application::ExceptionHandler h;
  return h;
}

}  // namespace

bool installPolishTranslations(QCoreApplication& app) {
  auto* qt = new QTranslator(&app);
  if (!qt->load(QStringLiteral("qtbase_pl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    qWarning() << "Qt's Polish translations (qtbase_pl.qm) are not installed";
    delete qt;
    return false;
  }
  return QCoreApplication::installTranslator(qt);
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) { installPolishTranslations(*this); }

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Copied, so the handler may replace itself through setExceptionHandler while it runs.
    const ExceptionHandler h = handlerSlot();
    if (!h) throw;
    try {
      h(std::current_exception());
    } catch (const std::exception& e) {
      qWarning() << "exception handler failed:" << e.what();
    } catch (...) {
      qWarning() << "exception handler failed";
    }
    // The event counts as not handled; a failing handler is only logged and never escapes into Qt.
    return false;
  }
}

void Application::setExceptionHandler(ExceptionHandler handler) { handlerSlot() = std::move(handler); }

const Application::ExceptionHandler& Application::exceptionHandler() { return handlerSlot(); }

}  // namespace platform::ui
