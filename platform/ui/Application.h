#pragma once
#include <QApplication>
#include <exception>
#include <functional>

// The application object of the programs. An exception that escapes the handling of any
// event (a slot of any window, a timer, a key, in the main loop or in a modal window's
// loop) reaches one handler here instead of unwinding through Qt: the loop it came from
// goes on and its window stays usable.
namespace platform::ui {

// Qt's own texts (file dialogs, standard buttons, its questions) in Polish, from the system's
// Qt translations; false when they are not installed.
bool installPolishTranslations(QCoreApplication& app);

class Application : public QApplication {
 public:
  using ExceptionHandler = std::function<void(const std::exception_ptr&)>;

  Application(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;

  // The handler of escaped exceptions; without one they go on unwinding, as before.
  static void setExceptionHandler(ExceptionHandler handler);
  static const ExceptionHandler& exceptionHandler();
};

}  // namespace platform::ui
