#pragma once
// A blocking call (a database request, a print server's answer) run off the screen's
// thread: the screen's thread waits for it, and once it has taken longer than a moment
// the wait shows itself and keeps the screen alive (painting and timers, input held by
// the caller's keepAlive) until the call ends or its bound passes.

#include <exception>
#include <functional>

namespace platform::ui {

struct OffThreadWait {
  // Lengths are nominal milliseconds, scaled by the program's one time scale, unless
  // nominal is false (the caller scaled them already).
  bool nominal = true;
  int showAfterMs = 3000;
  // After it, abort is asked to end the call.
  int abortAfterMs = 30000;
  // How long the call may take to end after abort before it is left behind.
  int abandonAfterAbortMs = 5000;
  std::function<void()> show;             // the call is slow: the wait shows itself
  std::function<void(int ms)> keepAlive;  // keeps the screen alive for about ms
  std::function<void()> hide;
  std::function<void()> abort;            // may be called from the waiting thread
  // keepAlive runs from the start of the wait, not only once it shows itself.
  bool keepAliveFromStart = false;
  // The call gets a thread of its own that ends with it, for a client library that keeps
  // state per thread (a server's name, its last error).
  bool ownThread = false;
};

enum class OffThreadEnd {
  Answered,   // the call ended of itself
  Aborted,    // it ended after abort was asked
  // It did not end even then: it is left running on its helper thread, so whatever it
  // touches must be its own (shared), never the caller's stack.
  Abandoned,
};

struct OffThreadResult {
  OffThreadEnd end = OffThreadEnd::Answered;
  std::exception_ptr error;  // what the call threw; the caller rethrows or translates it
};

// Runs call on a helper thread and waits as above. Calls made meanwhile by the screen's
// own timers get helpers of their own.
OffThreadResult runOffThread(const std::function<void()>& call, const OffThreadWait& wait);

}  // namespace platform::ui
