#include "platform/ui/CallOffScreen.h"

#include "platform/ui/EventPump.h"

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::ui {
namespace {

thread_local int unattended = 0;
int screenWaits = 0;  // on the screen's thread only

// Shown only when a wait lasts longer than a moment, so quick answers do not flicker.
constexpr int kWindowAfterMs = 300;
// How often the screen is served while the call runs.
constexpr int kSliceMs = 10;

struct State {
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
};

}  // namespace

UnattendedWork::UnattendedWork() { ++unattended; }
UnattendedWork::~UnattendedWork() { --unattended; }
bool UnattendedWork::active() { return unattended > 0; }

bool waitingOffScreen() { return screenWaits > 0; }

bool onScreenThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool callOffScreen(const std::function<void()>& work, int deadlineMs, const QString& waitText,
                   const std::function<void()>& giveUp) {
  using Clock = std::chrono::steady_clock;
  auto state = std::make_shared<State>();
  std::thread([state, work] {
    try {
      work();
    } catch (...) {
      // The work reports through what it shares; nothing may escape a detached thread.
    }
    std::lock_guard lock(state->m);
    state->finished = true;
    state->done.notify_all();
  }).detach();

  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::chrono::milliseconds(deadlineMs);
  const bool screen = onScreenThread();
  if (screen) ++screenWaits;
  ServerWaitWindow* window = nullptr;
  bool finished = false;
  for (;;) {
    {
      std::unique_lock lock(state->m);
      const Clock::time_point until = screen ? std::min(deadline, Clock::now() + std::chrono::milliseconds(kSliceMs)) : deadline;
      state->done.wait_until(lock, until, [&] { return state->finished; });
      finished = state->finished;
    }
    if (finished || Clock::now() >= deadline) break;
    if (!screen) continue;
    if (!window && !UnattendedWork::active() && Clock::now() - start >= std::chrono::milliseconds(kWindowAfterMs)) {
      window = Seam<ServerWaitWindow>::current();
      if (window) window->show(waitText);
    }
    processNonInputEvents();
  }
  if (screen) --screenWaits;
  if (!finished && giveUp) giveUp();
  if (window) window->hide();
  return finished;
}

}  // namespace platform::ui
