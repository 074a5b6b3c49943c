// A print server that does not answer as it should: every call ends at its deadline, the
// screen is served meanwhile, the operator is told that the server does not answer (never
// that a printer is missing), and no queue of it is taken as ready.

#include "platform/core/Clock.h"
#include "platform/report/CupsBackend.h"
#include "platform/report/Output.h"
#include "platform/report/Report.h"
#include "platform/ui/CallOffScreen.h"
#include "tests/support/HostilePrintServer.h"
#include "tests/support/PrivateCups.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <csignal>

using namespace platform::report;
using testenv::HostilePrintServer;

namespace {

Document onePage() {
  auto r = std::make_shared<Report>();
  r->addBand(BandKind::Title, 10).elements.push_back(Element::label({0, 0, 50, 5}, "Zestawienie"));
  return generate(r);
}

// The program's wait window, as a test sees it.
class WaitWindow : public platform::ui::ServerWaitWindow {
 public:
  void show(const QString& text) override {
    shown << text;
    visible = true;
  }
  void hide() override { visible = false; }
  QStringList shown;
  bool visible = false;
};

// With the program's clock at a fifth: a connection waits 0.6 s, a part of an answer 1 s, a
// call 2 s, a job's upload 6 s; a server that left a call unanswered rests 2 s.
class SilentPrintServer : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::clock::setTimeScale(0.2);
    setPrintBackend(nullptr);
  }
  void TearDown() override {
    // The next test's server is asked at once, not after this one's rest.
    platform::clock::advance(std::chrono::seconds(10));
    platform::clock::setTimeScale(1.0);
    setPrintBackend(nullptr);
  }
  WaitWindow waitWindow_;
  platform::ui::ScopedSeam<platform::ui::ServerWaitWindow> window_{waitWindow_};
};

// What the operator and the callers learn from a server that misbehaves, however it does.
void expectToldAsSilent(const char* what) {
  SCOPED_TRACE(what);
  auto backend = printBackend();
  testenv::ScreenWatch watch;
  QElapsedTimer took;
  took.start();
  const Outcome raw = sendRawToPrinter(QStringLiteral("kuchnia"), "\x07", QStringLiteral("dzwonek"));
  PrintJob job;
  job.printer = QStringLiteral("biuro");
  const Outcome page = printDocument(onePage(), job);
  const QueueState state = backend->queueState(QStringLiteral("kuchnia"));
  const auto jobs = backend->jobs(QStringLiteral("kuchnia"));
  // One call waits to its deadline; the server then rests, and the others end at once.
  EXPECT_LT(took.elapsed(), 5000);
  EXPECT_LT(watch.longestGapMs(), 300);
  EXPECT_FALSE(raw.ok);
  EXPECT_EQ(raw.error, silentPrintServerMessage());
  EXPECT_FALSE(page.ok);
  EXPECT_EQ(page.error, silentPrintServerMessage());
  EXPECT_FALSE(raw.error.contains(QStringLiteral("nie ma jej w systemie")));
  EXPECT_TRUE(backend->serverSilent());
  EXPECT_FALSE(state.ready());
  EXPECT_TRUE(state.silent);
  EXPECT_FALSE(jobs.has_value());
}

}  // namespace

TEST_F(SilentPrintServer, EveryMisbehaviourEndsAtTheDeadlineAndIsToldAsNotAnswering) {
  const std::vector<std::pair<const char*, HostilePrintServer::Mode>> cases{
      {"answers slowly", HostilePrintServer::Mode::Slow},
      {"never answers", HostilePrintServer::Mode::Never},
      {"answers with garbage", HostilePrintServer::Mode::Garbage},
      {"closes mid-answer", HostilePrintServer::Mode::ClosesMidAnswer},
      {"accepts and never answers", HostilePrintServer::Mode::AcceptsNeverAnswers},
  };
  for (const auto& [what, mode] : cases) {
    HostilePrintServer server(mode);
    expectToldAsSilent(what);
    // The next case's server is asked at once, not after this one's rest.
    platform::clock::advance(std::chrono::seconds(10));
  }
}

// A real print server frozen in the middle of its work: the same, and once it goes on, the
// printouts go again.
TEST_F(SilentPrintServer, AFrozenPrintServerIsToldAndPrintsAgainOnceItGoesOn) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  testenv::SilentServer device;  // a printer's socket that takes the bytes into its backlog
  ASSERT_EQ(cups.addRawQueue("kuchnia", device.port()).toStdString(), "");
  ASSERT_EQ(cups.addFileQueue("biuro", "Drukarka Biuro", testenv::fixture("cups/test-pdf.ppd")).toStdString(), "");
  ASSERT_TRUE(sendRawToPrinter(QStringLiteral("kuchnia"), "\x07", QStringLiteral("dzwonek")).ok);

  ASSERT_EQ(::kill(static_cast<pid_t>(cups.pid()), SIGSTOP), 0);
  struct GoOn {
    qint64 pid;
    ~GoOn() { ::kill(static_cast<pid_t>(pid), SIGCONT); }
  } goOn{cups.pid()};
  expectToldAsSilent("frozen");

  ::kill(static_cast<pid_t>(cups.pid()), SIGCONT);
  platform::clock::advance(std::chrono::seconds(10));
  EXPECT_TRUE(printBackend()->answers());
  const Outcome again = sendRawToPrinter(QStringLiteral("kuchnia"), "\x07", QStringLiteral("dzwonek"));
  EXPECT_TRUE(again.ok) << qPrintable(again.error);
  EXPECT_FALSE(printBackend()->serverSilent());
}

// What one server did says nothing of another: a site's print server is asked at once after
// another left its call unanswered, and is not told as silent.
TEST_F(SilentPrintServer, ASilentServerIsNotHeldAgainstAnother) {
  testenv::PrivateCups cups;
  ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
  testenv::SilentServer device;
  ASSERT_EQ(cups.addRawQueue("kuchnia", device.port()).toStdString(), "");
  {
    HostilePrintServer silent(HostilePrintServer::Mode::Never);
    EXPECT_FALSE(sendRawToPrinter(QStringLiteral("kuchnia"), "\x07", QStringLiteral("dzwonek")).ok);
    EXPECT_TRUE(printBackend()->serverSilent());
    // Back to the site's server while the silent one still rests.
    qputenv("CUPS_SERVER", cups.server().toLatin1());
    cupsSetServer(cups.server().toLatin1().constData());
    EXPECT_FALSE(printBackend()->serverSilent());
    const Outcome sent = sendRawToPrinter(QStringLiteral("kuchnia"), "\x07", QStringLiteral("dzwonek"));
    EXPECT_TRUE(sent.ok) << qPrintable(sent.error);
  }
}

// A printout the operator waits for shows the wait window while the server keeps it waiting,
// and the window goes when the wait ends; work the program does on its own shows none.
TEST_F(SilentPrintServer, TheOperatorsWaitShowsTheWaitWindowAndTheProgramsOwnDoesNot) {
  HostilePrintServer server(HostilePrintServer::Mode::Never);
  PrintJob job;
  job.printer = QStringLiteral("biuro");
  {
    platform::ui::UnattendedWork unattended;
    EXPECT_EQ(printDocument(onePage(), job).error, silentPrintServerMessage());
  }
  EXPECT_TRUE(waitWindow_.shown.isEmpty());
  platform::clock::advance(std::chrono::seconds(10));
  EXPECT_EQ(printDocument(onePage(), job).error, silentPrintServerMessage());
  ASSERT_EQ(waitWindow_.shown.size(), 1);
  EXPECT_TRUE(waitWindow_.shown.front().contains(QStringLiteral("serwera wydruków")));
  EXPECT_FALSE(waitWindow_.visible);
}
