/*
 * Runs the update service in the foreground, or passes the updater's command words to the
 * forwarder or the updater window. A stop signal sets the service's stop flag and writes a byte to
 * a pipe, and a notifier on that pipe wakes the main loop, which stops the service and quits.
 */
#include "updater/ServiceHost.h"

#include "updater/QNVF1.h"
#include "updater/QNVS1.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace qnv {
namespace {

// Null until the service exists and again before it is destroyed, so the handler only touches a
// live flag.
std::atomic<std::atomic<bool>*> stopFlag{nullptr};
int wakePipe[2] = {-1, -1};

// Only async-signal-safe work here: the flag ends long waits at once, the byte wakes
// the main loop, which then stops the service in order.
extern "C" void onStopSignal(int) {
  if (std::atomic<bool>* flag = stopFlag.load()) flag->store(true);
  const char byte = 1;
  if (wakePipe[1] >= 0) [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
}

}  // namespace

int runService(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("QNV"));
  // Non-blocking, so a full pipe cannot stall the signal handler's write.
  if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;

  TQNVsrv service;
  stopFlag = &service.Zamykanie;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);

  QSocketNotifier notifier(wakePipe[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&]() {
    char buffer[16];
    // Drains every queued byte, and disabling the notifier keeps repeated signals from stopping
    // the service twice.
    while (::read(wakePipe[0], buffer, sizeof buffer) > 0) {
    }
    notifier.setEnabled(false);
    service.ServiceStop();
    app.quit();
  });

  if (!service.ServiceStart()) {
    service.ServiceStop();
    stopFlag = nullptr;
    return 1;
  }
  const int rc = app.exec();
  stopFlag = nullptr;
  return rc;
}

int runProgram(int argc, char** argv) {
  if (argc > 1) {
    // Matched case-blind: "wersja" goes to the forwarder, and no word runs the service.
    const QString word = QString::fromLocal8Bit(argv[1]).toUpper();
    if (word == QLatin1String("SERWER") || word == QLatin1String("WERSJA") || word == QLatin1String("AUTOUPDATE"))
      return forwardCommand(argc, argv);
    if (word == QLatin1String("UPDATE")) return runUpdaterWindow(argc, argv);
  }
  return runService(argc, argv);
}

}  // namespace qnv
