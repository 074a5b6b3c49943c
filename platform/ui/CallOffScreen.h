#pragma once
// A blocking call to a server that must not hold the screen: it runs on a thread of its own
// and is waited for at most until its deadline. On the screen's thread the wait keeps the
// screen painting and its timers running (input waits, as in every wait), and one the
// operator waits for is shown in the program's wait window after a moment.

#include "platform/ui/Seam.h"

#include <QString>

#include <functional>

namespace platform::ui {

// The program's wait window for a server's answer (installed by the program).
class ServerWaitWindow {
 public:
  virtual ~ServerWaitWindow() = default;
  virtual void show(const QString& text) = 0;
  virtual void hide() = 0;
};

// While one lives, waits on the screen's thread belong to work the program does on its own
// (a timer's run): they show no wait window.
class UnattendedWork {
 public:
  UnattendedWork();
  ~UnattendedWork();
  UnattendedWork(const UnattendedWork&) = delete;
  UnattendedWork& operator=(const UnattendedWork&) = delete;
  static bool active();
};

// Runs work on a thread of its own and returns true once it finished, false at the
// deadline (ms). giveUp, called at the deadline on the waiting thread, should make the work
// end soon (close its connection); the work may still run after the call returned, so
// whatever it touches must be its own (shared, not the caller's stack). waitText names
// the wait in the wait window.
bool callOffScreen(const std::function<void()>& work, int deadlineMs, const QString& waitText,
                   const std::function<void()>& giveUp = {});

// True on the thread of the screen's event loop.
bool onScreenThread();

// The screen's thread is inside callOffScreen: input waits, so nobody can act on a window.
bool waitingOffScreen();

}  // namespace platform::ui
