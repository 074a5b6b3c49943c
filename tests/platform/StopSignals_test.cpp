#include "platform/core/StopSignals.h"

#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ibase.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_signalShutdownAsked{false};

// Sees every request to shut the database engine down; refuses only the test's own probe.
int recordShutdown(const int reason, const int, void*) {
  if (reason == fb_shutrsn_signal) g_signalShutdownAsked = true;
  return reason > 0 ? 1 : 0;
}

bool waitFor(const std::function<bool()>& condition) {
  for (QDeadlineTimer limit(60000); !condition();) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs in a process of its own, whose database client is not loaded yet: the program's stop
// handler comes first, and the client's handler, installed at the first attachment, passes
// the signal on to it. Exit code 0 when the engine still serves after the signal.
[[noreturn]] void stopByASignalWithTheDatabaseOpen() {
  bool stopped = false;
  platform::stop::installStopHandler([&] { stopped = true; });
  ISC_STATUS_ARRAY status{};
  fb_shutdown_callback(status, recordShutdown, fb_shut_confirmation, nullptr);
  auto db = testenv::createDatabase();
  ::kill(::getpid(), SIGTERM);
  if (!waitFor([&] { return stopped && g_signalShutdownAsked.load(); })) {
    std::fprintf(stderr, "the signal reached %s\n", stopped ? "only the program" : "only the database client");
    std::_Exit(2);
  }
  // A shutdown request waits for one in progress; the probe is refused, so it changes nothing,
  // and it returns at once, as done, when the signal already shut the engine down.
  if (fb_shutdown(0, 1) == 0) {
    std::fprintf(stderr, "the signal shut the database engine down under the program\n");
    std::_Exit(3);
  }
  try {
    testenv::firstValue(*db, QStringLiteral("select 1 from rdb$database"));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the database no longer serves: %s\n", e.what());
    std::_Exit(4);
  }
  std::_Exit(0);
}

// The program ends in order on SIGTERM; the database engine must not go down on its own
// thread meanwhile, which raced the program's own end and crashed it at exit.
TEST(StopSignals, TheDatabaseEngineServesUntilTheProgramHasEndedInOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(stopByASignalWithTheDatabaseOpen(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
