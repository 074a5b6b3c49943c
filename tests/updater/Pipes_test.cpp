/*
 * Checks the updater's shared helpers: CompareVersion and MaxOf, reading and writing the version
 * file, IsServiceRunning against a held service lock, and the TPBPipeServer and TPBPipeClient
 * exchange over a local socket. PipeFixture starts a server whose message handler and refusal
 * handler append to two lists under one mutex; the refusal handler also wakes a condition
 * variable. Tests then send through the client's static, instance or asynchronous calls, or write
 * raw bytes with a QLocalSocket. The raw cases show a message as a four-byte little-endian length
 * header followed by its body, and a reply as four bytes. TearDown destroys the server, then gives
 * outstanding client senders up to five seconds.
 */
#include "updater/qnvcommon/Pipes.h"
#include "tests/updater/HeldServiceLock.h"

#include "platform/io/NamedLock.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QThread>
#include <QtEndian>
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>

namespace {

// One row of the version table: expected is -1, 0 or 1 for CompareVersion(a, b), and the test also
// checks the swapped pair against its negation.
struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};
// Lets gtest print the pair in failure messages instead of raw bytes.
void PrintTo(const CompareCase& c, std::ostream* os) { *os << '"' << c.a << "\" vs \"" << c.b << '"'; }

class CompareVersionTable : public ::testing::TestWithParam<CompareCase> {};

TEST_P(CompareVersionTable, GivesTheOrderOfTwoVersions) {
  const CompareCase c = GetParam();
  EXPECT_EQ(CompareVersion(c.a, c.b), c.expected) << c.a << " vs " << c.b;
  // Swapping must negate the result: "2.10.0" against "2.9.9" gives 1, so "2.9.9" against "2.10.0"
  // must give -1, and a row expecting 0 must be symmetric.
  EXPECT_EQ(CompareVersion(c.b, c.a), -c.expected) << "reversed: " << c.b << " vs " << c.a;
}

// "2.10.0" above "2.9.9" and "2.1.320" below "2.1.1000" show parts compared as numbers, not text.
// "2.1" equal to "2.1.0" and "2.01.5" equal to "2.1.5" show a missing part counting as zero and
// leading zeros ignored, while "a" below "b" and "" below "1.0.110" hold for non-numeric text.
INSTANTIATE_TEST_SUITE_P(Versions, CompareVersionTable,
                         ::testing::Values(CompareCase{"2.1.320", "2.1.321", -1}, CompareCase{"2.1.320", "2.1.320", 0},
                                           CompareCase{"2.10.0", "2.9.9", 1}, CompareCase{"2.1.320", "2.1.1000", -1},
                                           CompareCase{"2.1", "2.1.0", 0}, CompareCase{"", "1.0.110", -1},
                                           CompareCase{"a", "b", -1}, CompareCase{"", "", 0},
                                           // a part that is not a number against a missing one: an empty text
                                           CompareCase{"2.1", "2.1.x", -1},
                                           // a trailing dot gives an empty last part, which is not a number
                                           CompareCase{"2.1.", "2.1.0", -1}, CompareCase{"2.01.5", "2.1.5", 0},
                                           CompareCase{"3.0.0", "2.99.999", 1}));

// The larger value must come back whichever side it is on, with a negative value in either place.
TEST(MaxOf, GivesTheLargerOne) {
  EXPECT_EQ(MaxOf(3, -4), 3);
  EXPECT_EQ(MaxOf(-4, 3), 3);
}

// bytes are written to the file exactly as given; count and first are what ReadVersionFile must
// report for them.
struct VersionFileCase {
  const char* name;
  QByteArray bytes;
  int count;
  const char* first;
};
void PrintTo(const VersionFileCase& c, std::ostream* os) { *os << c.name; }

class VersionFileTable : public ::testing::TestWithParam<VersionFileCase> {};

// count starts at 99 and first at "x", so a reader that leaves either untouched fails.
// ReadVersionLine must agree with ReadVersionFile's first line for every row.
TEST_P(VersionFileTable, CountsLinesAsAStringListDoes) {
  const VersionFileCase c = GetParam();
  const QString file = testenv::makeFolder("v") + "/nwersja.inf";
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(c.bytes);
  f.close();
  int count = 99;
  QString first = "x";
  ReadVersionFile(file, count, first);
  EXPECT_EQ(count, c.count);
  EXPECT_EQ(first, QString::fromUtf8(c.first));
  QString line;
  ReadVersionLine(file, line);
  EXPECT_EQ(line, QString::fromUtf8(c.first));
}

// CRLF, a lone LF and a lone CR each end a line. A final break adds no empty line: "2.1.321\r\n"
// counts 1, while "\r\n" alone counts 1 with an empty first line. A last line without a break
// still counts. The UTF-16LE row gives its length, 12, explicitly, because its literal holds zero
// bytes that would otherwise end the C string early.
INSTANTIATE_TEST_SUITE_P(
    Files, VersionFileTable,
    ::testing::Values(VersionFileCase{"Empty", "", 0, ""}, VersionFileCase{"OneLineCrLf", "2.1.321\r\n", 1, "2.1.321"},
                      VersionFileCase{"OneLineNoBreak", "2.1.321", 1, "2.1.321"},
                      VersionFileCase{"TwoLines", "2.1.321\r\nczesc1.zip\r\n", 2, "2.1.321"},
                      VersionFileCase{"TwoLinesNoFinalBreak", "2.1.321\r\nx", 2, "2.1.321"},
                      VersionFileCase{"LoneLf", "2.1.321\nx\n", 2, "2.1.321"},
                      VersionFileCase{"LoneCr", "2.1.321\rx", 2, "2.1.321"},
                      VersionFileCase{"OnlyABreak", "\r\n", 1, ""},
                      VersionFileCase{"Utf8Bom", "\xEF\xBB\xBF" "2.1.321\r\n", 1, "2.1.321"},
                      VersionFileCase{"Utf16LeBom", QByteArray("\xFF\xFE" "2\0.\0" "1\0\r\0\n\0", 12), 1, "2.1"},
                      VersionFileCase{"Cp1250", "wersja \xB9\r\n", 1, "wersja ą"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both a path in a folder that does not exist and an empty path set count to -1; the one-second
// bound checks that the missing file is reported without waiting.
TEST(ReadVersionFile, MissingFileAnswersAtOnce) {
  int count = 5;
  QString first = "x";
  QElapsedTimer t;
  t.start();
  ReadVersionFile(testenv::root() + "/none/nwersja.inf", count, first);
  EXPECT_EQ(count, -1);
  EXPECT_TRUE(first.isEmpty());
  EXPECT_LT(t.elapsed(), 1000);
  ReadVersionFile("", count, first);
  EXPECT_EQ(count, -1);
}

// A single version gives exactly one line ending in CRLF, with nothing before or after it.
TEST(WriteVersionFile, WritesOneVersionPerLineWithCrLf) {
  const QString file = testenv::makeFolder("w") + "/nwersja.inf";
  ASSERT_TRUE(WriteVersionFile(file, {"1.0.110"}));
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("1.0.110\r\n"));
}

// No service runs here: the answer follows only whether the service lock is held, so it is false
// before hold, true during it and false again after release.
TEST(IsServiceRunning, FollowsTheServiceLock) {
  EXPECT_FALSE(IsServiceRunning());
  updtest::HeldServiceLock lock;
  ASSERT_TRUE(lock.hold());
  EXPECT_TRUE(IsServiceRunning());
  lock.release();
  EXPECT_FALSE(IsServiceRunning());
}

// A pipe server on a private socket that records what it receives.
class PipeFixture : public ::testing::Test {
 protected:
  void SetUp() override { path = testenv::root() + "/pipe.sock"; }
  // extra runs before the text is recorded, so a handler that throws leaves nothing in received.
  // Both lambdas take the mutex because the server calls them from its own threads.
  void startServer(std::function<void(const QString&)> extra = {}) {
    server = std::make_unique<TPBPipeServer>(
        path,
        [this, extra](const QString& text) {
          if (extra) extra(text);
          std::lock_guard<std::mutex> lock(mutex);
          received << text;
        },
        [this](const QString& why) {
          {
            std::lock_guard<std::mutex> lock(mutex);
            refused << why;
          }
          // Notified after the lock is released, so the woken waiter in refusedOnceThere can take
          // the mutex at once.
          refusedMore.notify_all();
        });
  }
  // Returns a copy made under the lock, so callers compare it without racing the server's threads.
  QStringList receivedNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  QStringList refusedNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return refused;
  }
  // Each connection is served on a thread of its own, so a refusal may still be on its
  // way when a later sender already has its reply.
  QStringList refusedOnceThere(qsizetype count) {
    std::unique_lock<std::mutex> lock(mutex);
    // Waits up to 30 s for at least count refusals; on timeout it returns whatever has arrived, so
    // the caller's size check fails rather than the test hanging.
    refusedMore.wait_for(lock, std::chrono::seconds(30), [&] { return refused.size() >= count; });
    return refused;
  }
  // Writes raw bytes as a foreign client would and tells whether a reply came.
  QByteArray rawExchange(const QByteArray& bytes) {
    QLocalSocket s;
    s.connectToServer(path);
    EXPECT_TRUE(s.waitForConnected(2000));
    s.write(bytes);
    s.waitForBytesWritten(2000);
    QByteArray reply;
    while (s.waitForReadyRead(2000)) reply += s.readAll();
    reply += s.readAll();
    return reply;
  }
  void TearDown() override {
    // The server goes first; WaitForSenders then gives asynchronous sends started by the test up
    // to 5000 ms to end.
    server.reset();
    TPBPipeClient::WaitForSenders(5000);
  }

  QString path;
  std::unique_ptr<TPBPipeServer> server;
  std::mutex mutex;
  std::condition_variable refusedMore;
  QStringList received;
  QStringList refused;
};

TEST_F(PipeFixture, DeliversTheTextAndReplies) {
  startServer();
  // The static SendData returns only once the reply has come, so receivedNow already holds the
  // text, non-ASCII letters intact, without any waiting.
  TPBPipeClient::SendData(path, "WERSJA OstreliaPXD 2.1.321 żółć");
  EXPECT_EQ(receivedNow(), QStringList{"WERSJA OstreliaPXD 2.1.321 żółć"});
  TPBPipeClient client(path);
  client.SendData("SERWER a b");
  EXPECT_EQ(receivedNow().size(), 2);
}

TEST_F(PipeFixture, RepliesOnlyAfterTheHandlerHasReturned) {
  std::atomic<bool> handlerDone{false};
  startServer([&](const QString&) {
    QThread::msleep(200);
    handlerDone = true;
  });
  int waited = 0;
  // The handler sleeps 200 ms and at least five calls of the wait procedure are expected, so the
  // client calls it repeatedly while the reply is outstanding, not once.
  TPBPipeClient::SendData(path, "UPDATE x", [&] { ++waited; });
  EXPECT_TRUE(handlerDone);
  EXPECT_GE(waited, 5) << "the wait procedure runs while the handler works";
}

TEST_F(PipeFixture, AnEmptyConnectionCallsNoHandlerButIsAnswered) {
  startServer();
  {
    QLocalSocket silent;
    silent.connectToServer(path);
    ASSERT_TRUE(silent.waitForConnected(2000));
    silent.disconnectFromServer();
  }
  // Four zero bytes announce an empty message: it is answered with the 32-bit value 1, yet neither
  // handler is called. The connection before it closed without a byte and was not counted either.
  const QByteArray reply = rawExchange(QByteArray(4, '\0'));
  ASSERT_EQ(reply.size(), 4);
  EXPECT_EQ(qFromLittleEndian<quint32>(reply.constData()), 1u);
  EXPECT_TRUE(receivedNow().isEmpty());
  EXPECT_TRUE(refusedNow().isEmpty());
  TPBPipeClient::SendData(path, "next");
  EXPECT_EQ(receivedNow(), QStringList{"next"});
}

TEST_F(PipeFixture, AnOversizedOrTruncatedMessageIsRefusedAndTheServerGoesOn) {
  startServer();
  char header[4];
  // 131074 is more than the server accepts, so the 64 bytes after it are refused with no reply.
  // The header 10 followed by only "ab" and a close is a truncated message. These two are the two
  // refusals awaited below; the 65537-character text is refused by the client with EOSError before
  // anything is sent.
  qToLittleEndian<quint32>(131074, header);
  EXPECT_TRUE(rawExchange(QByteArray(header, 4) + QByteArray(64, 'x')).isEmpty()) << "no reply to a refused message";
  qToLittleEndian<quint32>(10, header);
  QLocalSocket cut;
  cut.connectToServer(path);
  ASSERT_TRUE(cut.waitForConnected(2000));
  cut.write(QByteArray(header, 4) + "ab");
  cut.waitForBytesWritten(1000);
  cut.disconnectFromServer();
  EXPECT_THROW(TPBPipeClient::SendData(path, QString(65537, 'x')), EOSError) << "the client refuses to send it";

  TPBPipeClient::SendData(path, "SERWER still served");
  EXPECT_EQ(receivedNow(), QStringList{"SERWER still served"});
  // Refusals are reported from the connections' own threads, so the count is awaited rather than
  // read at once.
  EXPECT_EQ(refusedOnceThere(2).size(), 2);
  // The largest message that fits still goes through.
  TPBPipeClient::SendData(path, QString(65536, 'y'));
  // 65536 characters are accepted where 65537 were not, making the received list two long.
  EXPECT_EQ(receivedNow().size(), 2);
}

TEST_F(PipeFixture, AFailingHandlerIsReportedAndTheServerGoesOn) {
  // The thrown message becomes the refusal reason; the next sender is still served.
  startServer([](const QString& text) {
    if (text == "bad") throw std::runtime_error("handler failed");
  });
  TPBPipeClient::SendData(path, "bad");
  TPBPipeClient::SendData(path, "good");
  EXPECT_EQ(receivedNow(), QStringList{"good"});
  EXPECT_EQ(refusedNow(), QStringList{"handler failed"});
}

TEST_F(PipeFixture, ConcurrentSendersAreAllServed) {
  startServer([](const QString&) { QThread::msleep(50); });
  // Each sender gets its own event and error code. The codes start at -1, so ending at 0 shows
  // each send finished and wrote its result.
  auto done1 = std::make_shared<TEvent>();
  auto done2 = std::make_shared<TEvent>();
  auto error1 = std::make_shared<std::atomic<int>>(-1);
  auto error2 = std::make_shared<std::atomic<int>>(-1);
  TPBPipeClient::SendDataAsync(path, "A", done1, error1);
  TPBPipeClient::SendDataAsync(path, "B", done2, error2);
  ASSERT_TRUE(done1->WaitFor(5000));
  ASSERT_TRUE(done2->WaitFor(5000));
  EXPECT_EQ(*error1, 0);
  EXPECT_EQ(*error2, 0);
  QStringList got = receivedNow();
  // The two sends may arrive in either order, so the list is sorted before comparing.
  got.sort();
  EXPECT_EQ(got, (QStringList{"A", "B"}));
}

TEST_F(PipeFixture, DestroyWaitsForARunningHandler) {
  std::atomic<bool> finished{false};
  std::atomic<bool> started{false};
  startServer([&](const QString&) {
    started = true;
    QThread::msleep(300);
    finished = true;
  });
  TPBPipeClient::SendDataAsync(path, "slow");
  // Polls for up to 3 s until the handler has begun, so that reset comes while it is running.
  for (int i = 0; i < 300 && !started; ++i) QThread::msleep(10);
  ASSERT_TRUE(started);
  // reset must block until the 300 ms handler returns, so finished is already true afterwards.
  server.reset();
  EXPECT_TRUE(finished);
}

TEST_F(PipeFixture, WithoutAServerSendDataRaisesAndAsyncReportsTheError) {
  // With nothing listening on the path, the synchronous send throws EOSError with ErrorCode 2.
  EXPECT_THROW(TPBPipeClient::SendData(path, "x"), EOSError);
  auto done = std::make_shared<TEvent>();
  // error starts at 0 here, so a nonzero value can only come from the failed asynchronous send.
  auto error = std::make_shared<std::atomic<int>>(0);
  TPBPipeClient::SendDataAsync(path, "x", done, error);
  ASSERT_TRUE(done->WaitFor(5000));
  EXPECT_NE(*error, 0);
  try {
    TPBPipeClient::SendData(path, "x");
    ADD_FAILURE() << "no error raised";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 2);
  }
}

TEST_F(PipeFixture, ASecondServerOnTheSameNameIsRefusedAndAStaleSocketIsReplaced) {
  startServer();
  // A second server on a path already served throws EOSError while the first stays up.
  EXPECT_THROW(TPBPipeServer(path, {}), EOSError);
  server.reset();
  // A socket file left by a dead server does not stop a new one.
  QFile stale(path);
  // A plain file is made at the path if reset removed the socket, so the new server always meets a
  // leftover file there.
  if (!stale.exists()) {
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
  }
  startServer();
  TPBPipeClient::SendData(path, "again");
  EXPECT_EQ(receivedNow(), QStringList{"again"});
}

}  // namespace

TEST_F(PipeFixture, ASenderGivesUpOnAReplyThatDoesNotCome) {
  startServer([](const QString&) { QThread::msleep(1500); });
  try {
    // The handler takes 1500 ms but the client waits only 200 ms, so SendData throws EOSError with
    // kLocalMessageTimeout.
    TPBPipeClient::SendData(path, "AUTOUPDATE OstreliaPXD 1", {}, 200);
    FAIL() << "no error";
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, platform::io::kLocalMessageTimeout);
  }
}

TEST_F(PipeFixture, AStalledClientHoldsUpNobody) {
  startServer();
  QLocalSocket stalled;
  stalled.connectToServer(path);
  ASSERT_TRUE(stalled.waitForConnected(2000));
  // Two bytes of a four-byte header; the other sender, given 1000 ms, must still be served while
  // this connection stays open.
  stalled.write("\x10\x00", 2);  // half a header, then nothing
  stalled.waitForBytesWritten(1000);
  TPBPipeClient::SendData(path, "WERSJA OstreliaPXD 2.1.321", {}, 1000);
  EXPECT_EQ(receivedNow(), QStringList{"WERSJA OstreliaPXD 2.1.321"});
  EXPECT_EQ(stalled.state(), QLocalSocket::ConnectedState);
  // Its own time runs out soon after.
  EXPECT_TRUE(stalled.waitForDisconnected(5000));
  EXPECT_TRUE(refusedNow().contains("incomplete message header"));
}
