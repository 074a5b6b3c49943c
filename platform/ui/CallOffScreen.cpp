#include "platform/ui/CallOffScreen.h"

#include "platform/ui/EventPump.h"
#include "platform/ui/OffThreadCall.h"

#include <QCoreApplication>
#include <QThread>

namespace platform::ui {
namespace {

thread_local int unattended = 0;
int screenWaits = 0;  // on the screen's thread only

// Shown only when a wait lasts longer than a moment, so quick answers do not flicker.
constexpr int kWindowAfterMs = 300;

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
  OffThreadWait wait;
  // The deadline is the caller's own, in real milliseconds; at it the work is given up and
  // left to end on its own.
  wait.nominal = false;
  wait.showAfterMs = kWindowAfterMs;
  wait.abortAfterMs = deadlineMs;
  wait.abandonAfterAbortMs = 0;
  wait.abort = giveUp;
  // The print client keeps its server and last error per thread.
  wait.ownThread = true;
  ServerWaitWindow* window = nullptr;
  const bool screen = onScreenThread();
  if (screen) {
    wait.keepAliveFromStart = true;
    wait.keepAlive = keepScreenAlive;
    wait.show = [&] {
      if (UnattendedWork::active()) return;
      window = Seam<ServerWaitWindow>::current();
      if (window) window->show(waitText);
    };
    wait.hide = [&] {
      if (window) window->hide();
    };
    ++screenWaits;
  }
  const OffThreadResult r = runOffThread(work, wait);
  if (screen) --screenWaits;
  // What the work threw stays with it: it reports through what it shares.
  return r.end == OffThreadEnd::Answered;
}

}  // namespace platform::ui
