// The TCP transport against a scripted device on a loopback port.
#include "devices/komunikacja.h"
#include "platform/io/TcpLink.h"
#include "tests/sim/BlackHoleListener.h"
#include "tests/sim/ScriptedDevice.h"
#include "tests/sim/TestClock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <future>
#include <thread>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using devices::TTransmisjaTCP;
using sim::Reply;
using sim::ScriptedDevice;

// Tests for TTransmisjaTCP and the lower-level TcpLink, run against loopback peers. The peers are
// scripted devices that reply in pieces, leave trailing bytes, stay silent or drop the line, plus
// a refused port, a listener that never answers a connect, and a raw socket that stops reading.
// connectedTo is the shared setup for the framed tests. Tests that create sim::TimeScale shrink
// the transport's time limits so its waits end quickly; the scale object must outlive the calls it
// speeds up.
const QByteArray ETX("\x03");

// Uses EXPECT rather than ASSERT, so a failed connect still hands back the object and the test
// fails at its first send. Framing is set to start byte 0x02 and stop byte ETX.
std::unique_ptr<TTransmisjaTCP> connectedTo(const ScriptedDevice& device) {
  auto t = std::make_unique<TTransmisjaTCP>();
  EXPECT_TRUE(t->Polacz("127.0.0.1", device.port()));
  t->StartStr("\x02");
  t->StopStr("\x03");
  return t;
}

TEST(TransmisjaTCP, ReplyAssembledAcrossSeveralReads) {
  auto device = ScriptedDevice::tcp(sim::endsWith(ETX));
  // The reply arrives in several pieces, so odczytaj has to keep reading until the stop byte
  // instead of returning the first chunk.
  device->script(Reply::split("\x02sdev\tds0\t#5392\x03", 6, 30));
  auto t = connectedTo(*device);
  ASSERT_TRUE(t->wyslij(QStringLiteral("!sdev\t")));
  QByteArray odp;
  EXPECT_TRUE(t->odczytaj(odp));
  EXPECT_EQ(odp, QByteArray("\x02sdev\tds0\t#5392\x03"));
  ASSERT_TRUE(device->waitForRequests(1, 2000));
  // Shows that wyslij wraps the command in the start and stop strings: "!sdev\t" goes out as 0x02,
  // "!sdev\t", 0x03.
  EXPECT_EQ(device->requests().at(0), QByteArray("\x02!sdev\t\x03"));
}

TEST(TransmisjaTCP, StaleBytesAreDroppedBeforeTheNextCommand) {
  auto device = ScriptedDevice::tcp(sim::endsWith(ETX));
  // The bytes after the first ETX stay queued in the socket. The second exchange passes only if
  // they are discarded before "2" is sent; otherwise its read would return them.
  device->script(Reply::of("\x02one\x03late garbage"));
  device->script(Reply::of("\x02two\x03"));
  auto t = connectedTo(*device);
  QByteArray odp;
  ASSERT_TRUE(t->wyslij(QByteArray("1")));
  ASSERT_TRUE(t->odczytaj(odp));
  EXPECT_EQ(odp, "\x02one\x03");
  ASSERT_TRUE(t->wyslij(QByteArray("2")));
  ASSERT_TRUE(t->odczytaj(odp));
  EXPECT_EQ(odp, "\x02two\x03");
}

TEST(TransmisjaTCP, SilentDeviceFailsAfterTheShortenedReplyLimit) {
  sim::TimeScale fast(0.01);
  auto device = ScriptedDevice::tcp(sim::endsWith(ETX));
  auto t = connectedTo(*device);
  ASSERT_TRUE(t->wyslij(QByteArray("x")));
  QByteArray odp;
  EXPECT_FALSE(t->odczytaj(odp));
  EXPECT_TRUE(odp.isEmpty());
  EXPECT_TRUE(t->poloczony());
}

TEST(TransmisjaTCP, LateByteIsTakenWithinTheSingleByteLimit) {
  auto device = ScriptedDevice::tcp(sim::singleBytes());
  // Framing is cleared so the single byte 0x04 comes back untouched. TimeOutZnak(2000) gives
  // _odczytaj room to wait for a late reply.
  device->script(Reply::of("\x04", 50));
  auto t = connectedTo(*device);
  t->StartStr("");
  t->StopStr("");
  t->TimeOutZnak(2000);
  ASSERT_TRUE(t->_wyslij(QByteArray("\x10")));
  quint8 zn = 0;
  EXPECT_EQ(t->_odczytaj(zn), 1);
  EXPECT_EQ(zn, 0x04);
}

TEST(TransmisjaTCP, NothingWithinTheSingleByteLimitGivesZero) {
  sim::TimeScale fast(0.01);
  auto device = ScriptedDevice::tcp(sim::singleBytes());
  auto t = connectedTo(*device);
  ASSERT_TRUE(t->_wyslij(QByteArray("\x10")));
  quint8 zn = 0;
  EXPECT_EQ(t->_odczytaj(zn), 0);
}

TEST(TransmisjaTCP, PortOutsideTheRangeFailsWithoutConnecting) {
  // 65536 and 70000 are above the 16-bit port range, and 0 and -1 are below any usable port.
  // Polacz must reject each of them without connecting.
  for (int port : {65536, 70000, 0, -1}) {
    TTransmisjaTCP t;
    EXPECT_FALSE(t.Polacz("127.0.0.1", port)) << port;
    EXPECT_FALSE(t.poloczony());
  }
}

TEST(TransmisjaTCP, RefusedConnectionFails) {
  TTransmisjaTCP t;
  EXPECT_FALSE(t.Polacz("127.0.0.1", sim::refusedPort()));
  EXPECT_FALSE(t.poloczony());
  EXPECT_FALSE(t._wyslij(QByteArray("x")));
  quint8 zn;
  EXPECT_LT(t._odczytaj(zn, 10), 0);
}

TEST(TransmisjaTCP, UnansweredConnectGivesUpAfterTheConnectLimit) {
  sim::TimeScale fast(0.02);  // 5 s become 100 ms
  sim::BlackHoleListener hole;
  TTransmisjaTCP t;
  // Polacz must return false once the scaled connect limit passes, instead of blocking on a peer
  // that never completes the connection.
  EXPECT_FALSE(t.Polacz("127.0.0.1", hole.port()));
  EXPECT_FALSE(t.poloczony());
}

TEST(TransmisjaTCP, DroppedConnectionEndsTheReadAndFailsTheNextSend) {
  auto device = ScriptedDevice::tcp(sim::endsWith(ETX));
  Reply r = Reply::of("\x02half");
  r.drop = true;
  device->script(r);
  auto t = connectedTo(*device);
  ASSERT_TRUE(t->wyslij(QByteArray("x")));
  QByteArray odp;
  EXPECT_FALSE(t->odczytaj(odp));  // at once, not after 10 s
  // The bytes read before the drop stay in odp even though the read fails.
  EXPECT_EQ(odp, "\x02half");
  EXPECT_FALSE(t->poloczony());
  EXPECT_FALSE(t->wyslij(QByteArray("y")));
  EXPECT_FALSE(t->wyslij(QByteArray("z")));
}

// A write to a reset peer must return false rather than end the process with SIGPIPE.
TEST(TcpLink, WritingToAResetConnectionFailsInsteadOfRaisingSigpipe) {
  auto device = ScriptedDevice::tcp(sim::endsWith(ETX));
  platform::io::TcpLink link;
  ASSERT_TRUE(link.connect("127.0.0.1", device->port(), 2000));
  ASSERT_TRUE(link.write("a\x03", 1000));
  ASSERT_TRUE(device->waitForRequests(1, 2000));
  device->dropLink();
  // Keep writing without reading: the first write may still be accepted, then the reset
  // arrives and every further write must fail quietly.
  bool failed = false;
  // Up to 50 writes of 1 KiB with 2 ms pauses, roughly 100 ms in all, give the reset time to
  // arrive.
  for (int i = 0; i < 50 && !failed; ++i) {
    failed = !link.write(QByteArray(1024, 'x'), 1000);
    if (!failed) ::usleep(2000);
  }
  EXPECT_TRUE(failed);
  EXPECT_FALSE(link.write("again", 1000));
}

// A device that stops reading holds a long send up: the write gives up, tells how much the
// socket took, and resets the connection, so the part still waiting to go never reaches
// the device later.
TEST(TcpLink, ASendGivenUpPartWayNeverDeliversItsRest) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // sin_port is left zero, so the kernel picks a free port; getsockname reads it back for the
  // connect.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  platform::io::TcpLink link;
  ASSERT_TRUE(link.connect("127.0.0.1", ntohs(a.sin_port), 2000));
  const int device = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(device, 0);

  qsizetype handed = 0;
  // 64 MiB is far more than the socket buffers hold while the peer is not reading, so the 300 ms
  // write gives up part-way. handed reports how many bytes the socket accepted.
  EXPECT_FALSE(link.write(QByteArray(64 << 20, 'x'), 300, &handed));
  EXPECT_GT(handed, 0);
  EXPECT_FALSE(link.isConnected());
  qsizetype received = 0;
  // Drains whatever still reaches the peer, stopping after 1 s of silence or at end of stream or
  // reset. received < handed shows the queued rest was thrown away.
  for (;;) {
    pollfd p{device, POLLIN, 0};
    if (::poll(&p, 1, 1000) <= 0) break;
    char chunk[65536];
    const ssize_t n = ::recv(device, chunk, sizeof chunk, 0);
    if (n <= 0) break;
    received += n;
  }
  EXPECT_LT(received, handed);
  ::close(device);
  ::close(listener);
}

// A test that ends while the device still writes a long reply nobody reads must not hang.
class UnreadReply : public ::testing::TestWithParam<bool> {};

TEST_P(UnreadReply, DoesNotHoldTheDeviceWhenItGoes) {
  const bool overPty = GetParam();
  auto device = overPty ? ScriptedDevice::pty(sim::singleBytes()) : ScriptedDevice::tcp(sim::singleBytes());
  // The 16 MiB reply is never read, so the device's write blocks once the buffers fill.
  device->script(Reply::of(QByteArray(16 << 20, 'x')));
  devices::TTransmisjaCOM com;
  TTransmisjaTCP tcp;
  if (overPty) {
    ASSERT_TRUE(com.Polacz(device->path(), 9600, 0, 0));
    ASSERT_TRUE(com._wyslij(QByteArray("?")));
  } else {
    ASSERT_TRUE(tcp.Polacz("127.0.0.1", device->port()));
    ASSERT_TRUE(tcp._wyslij(QByteArray("?")));
  }
  ASSERT_TRUE(device->waitForRequests(1, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the write is stuck by now

  auto gone = std::make_shared<std::promise<void>>();
  auto future = gone->get_future();
  // The device is released and deleted on a detached thread. If its destructor hangs, the test
  // fails at the 10 s wait instead of blocking the whole test binary.
  std::thread([d = device.release(), gone] {
    delete d;
    gone->set_value();
  }).detach();
  EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

INSTANTIATE_TEST_SUITE_P(Links, UnreadReply, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pty" : "Tcp"; });

}  // namespace
