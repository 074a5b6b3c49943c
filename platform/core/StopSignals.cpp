#include "platform/core/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <ibase.h>
#include <unistd.h>

namespace platform::stop {
namespace {

int g_pipe[2] = {-1, -1};

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
}

// The database client's handler also starts a shutdown of its engine on its own thread,
// which would close the program's attachments under it and unload the engine while the
// program's exit runs. The program ends in order instead; the engine goes at its exit.
int refuseShutdownForASignal(const int reason, const int, void*) { return reason == fb_shutrsn_signal ? 1 : 0; }

}  // namespace

void installStopHandler(std::function<void()> onStop) {
  if (g_pipe[0] < 0) {
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    ISC_STATUS_ARRAY status{};
    fb_shutdown_callback(status, refuseShutdownForASignal, fb_shut_confirmation, nullptr);
    auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [onStop = std::move(onStop)] {
      char buf[16];
      while (::read(g_pipe[0], buf, sizeof buf) > 0) {
      }
      if (onStop) onStop();
    });
  }
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace platform::stop
