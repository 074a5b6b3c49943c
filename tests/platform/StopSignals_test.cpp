#include "platform/core/StopSignals.h"

#include "tests/support/TestDatabase.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <ibase.h>
#include <unistd.h>

namespace {

bool waitFor(const std::function<bool()>& condition) {
  for (QDeadlineTimer limit(60000); !condition();) {
    if (limit.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs in a process of its own: the program's stop handler comes before the database client,
// whose own handler, installed at the first attachment, passes the signal on to it and has
// a thread of its own ask the engine to shut down. Exit code 0 when the engine refuses that
// and still serves after the signal.
[[noreturn]] void stopByASignalWithTheDatabaseOpen() {
  bool stopped = false;
  platform::stop::installStopHandler([&] { stopped = true; });
  auto db = testenv::createDatabase();
  ::kill(::getpid(), SIGTERM);
  if (!waitFor([&] { return stopped; })) {
    std::fprintf(stderr, "the signal did not reach the program\n");
    std::_Exit(2);
  }
  // What the client's thread asks for on a signal (it may have asked already, or may never
  // get to it when the signal came before the thread was waiting).
  if (fb_shutdown(0, fb_shutrsn_signal) == 0) {
    std::fprintf(stderr, "the database engine shut down for the signal under the program\n");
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
