// The serial transport against a scripted device on a pseudo-terminal pair.
#include "devices/komunikacja.h"
#include "platform/io/SerialLink.h"
#include "tests/sim/ScriptedDevice.h"
#include "tests/sim/TestClock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using devices::TTransmisjaCOM;
using platform::io::SerialLink;
using sim::Reply;
using sim::ScriptedDevice;

const QByteArray ESC_BS("\x1b\\");

TEST(TransmisjaCOM, PtyLinkAt9600EightNOneCarriesBinaryBytesUntouched) {
  auto device = ScriptedDevice::pty(sim::endsWith(ESC_BS));
  // Bytes a cooked line would translate or swallow: LF, CR, XON, XOFF, DEL.
  const QByteArray reply = QByteArray("\x1bP1#R") + QByteArray::fromHex("0a0d11137f00ff") + ESC_BS;
  device->script(Reply::of(reply));
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 9600, 0, 0));
  ASSERT_TRUE(t.poloczony());

  termios line{};
  ASSERT_EQ(::tcgetattr(device->slaveFd(), &line), 0);
  EXPECT_EQ(::cfgetospeed(&line), speed_t(B9600));
  EXPECT_EQ(::cfgetispeed(&line), speed_t(B9600));
  EXPECT_EQ(line.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(line.c_cflag & PARENB);
  EXPECT_FALSE(line.c_cflag & CSTOPB);
  EXPECT_FALSE(line.c_lflag & (ICANON | ECHO));
  EXPECT_FALSE(line.c_iflag & (ICRNL | IXON));
  EXPECT_FALSE(line.c_oflag & OPOST);

  t.StartStr("\x1bP");
  t.StopStr("\x1b\\");
  ASSERT_TRUE(t.wyslij(QByteArray("#v\n\r")));
  QByteArray odp;
  EXPECT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp.toHex(' '), reply.toHex(' '));
  ASSERT_TRUE(device->waitForRequests(1, 2000));
  EXPECT_EQ(device->requests().at(0), QByteArray("\x1bP#v\n\r\x1b\\"));
}

// A till opens the printer's line for each receipt: even parity (which a pty drops) is
// set again on every open, and each session is answered.
TEST(TransmisjaCOM, LineWithEvenParityOpensAgainForEachSession) {
  auto device = ScriptedDevice::pty(sim::endsWith("\x03"));
  device->script(Reply::of("one\x03"));
  device->script(Reply::of("two\x03"));
  for (const QByteArray odpowiedz : {QByteArray("one\x03"), QByteArray("two\x03")}) {
    TTransmisjaCOM t;
    ASSERT_TRUE(t.Polacz(device->path(), 9600, 16388, 2)) << odpowiedz.constData();
    t.StopStr("\x03");
    ASSERT_TRUE(t.wyslij(QByteArray("?")));
    QByteArray odp;
    EXPECT_TRUE(t.odczytaj(odp));
    EXPECT_EQ(odp, odpowiedz);
  }
}

// A printer whose buffer is full sends XOFF: our output waits until its XON, and neither
// byte is taken for a reply byte.
TEST(TransmisjaCOM, XoffHoldsTheSendUntilXonAndNeitherIsReadAsReply) {
  auto device = ScriptedDevice::pty(sim::endsWith(ESC_BS));
  device->script(Reply::of(QByteArray("\x1bP0\x13\x11#Z\x1b\\")));
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 9600, 256, 0));
  t.StartStr("\x1bP");
  t.StopStr("\x1b\\");

  device->push(QByteArray(1, SerialLink::kXoff));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  bool sent = false;
  std::thread sender([&] { sent = t.wyslij(QByteArray("1$d")); });
  // Held back while the printer said stop.
  EXPECT_FALSE(device->waitForRequests(1, 250));
  device->push(QByteArray(1, SerialLink::kXon));
  sender.join();
  EXPECT_TRUE(sent);
  ASSERT_TRUE(device->waitForRequests(1, 2000));
  EXPECT_EQ(device->requests().at(0), QByteArray("\x1bP1$d\x1b\\"));

  QByteArray odp;
  EXPECT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp.toHex(' '), QByteArray("\x1bP0#Z\x1b\\").toHex(' '));
}

// A pseudo-terminal pair whose device side reads only when told: what the line still holds
// for it stays unread until then.
class LiniaBezOdbioru {
 public:
  LiniaBezOdbioru() {
    char name[128] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) == 0) path_ = QString::fromLocal8Bit(name);
    if (master_ >= 0) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~LiniaBezOdbioru() {
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
  }
  QString path() const { return path_; }
  void push(char c) { ASSERT_EQ(::write(master_, &c, 1), 1); }
  // How many bytes the line takes from the program's side while the device reads nothing.
  qsizetype capacity() {
    ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    qsizetype taken = 0;
    const QByteArray chunk(1024, 'x');
    for (int idle = 0; idle < 20;) {
      const ssize_t n = ::write(slave_, chunk.constData(), static_cast<size_t>(chunk.size()));
      if (n > 0) {
        taken += n;
        idle = 0;
      } else {
        ++idle;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    return taken;
  }
  // Everything that reaches the device within ms.
  QByteArray read(int ms) {
    QByteArray got;
    pollfd p{master_, POLLIN, 0};
    while (::poll(&p, 1, ms) > 0) {
      char chunk[4096];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, n);
    }
    return got;
  }

 private:
  int master_ = -1, slave_ = -1;
  QString path_;
};

// The device stops taking a long frame part-way (its buffer full, the line held): the send
// fails, says some of it reached the line, and throws away what the line still queues, so
// the device never receives the rest later, when nobody waits for its answer. (Only what
// the device's own input buffer took already, 4 KB on a pseudo-terminal, still arrives.)
TEST(TransmisjaCOM, ASendCutShortSaysItReachedTheLineAndLeavesNoRestToFollow) {
  sim::TimeScale skala(0.05);
  const qsizetype pojemnosc = LiniaBezOdbioru().capacity();
  ASSERT_GT(pojemnosc, 8 * 1024);
  LiniaBezOdbioru linia;
  ASSERT_FALSE(linia.path().isEmpty());
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(linia.path(), 115200, 0, 0));
  EXPECT_FALSE(t._wyslij(QByteArray(2 * pojemnosc, 'x')));
  EXPECT_TRUE(t.Przekazano());
  EXPECT_LT(linia.read(200).size(), pojemnosc / 2);
  // The line works again for the next command.
  ASSERT_TRUE(t._wyslij(QByteArray("0$e")));
  EXPECT_EQ(linia.read(500), QByteArray("0$e"));
}

// Held by XOFF from before the send until past its limit: nothing reached the line, and
// nothing goes out when the device lets the line go.
TEST(TransmisjaCOM, ASendHeldByXoffThroughoutHandsNothingOver) {
  sim::TimeScale skala(0.1);
  LiniaBezOdbioru linia;
  ASSERT_FALSE(linia.path().isEmpty());
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(linia.path(), 9600, 256, 0));
  ASSERT_TRUE(t._wyslij(QByteArray("#v")));
  EXPECT_TRUE(t.Przekazano());
  EXPECT_EQ(linia.read(500), QByteArray("#v"));
  linia.push(SerialLink::kXoff);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(t._wyslij(QByteArray("1$d")));
  EXPECT_FALSE(t.Przekazano());
  linia.push(SerialLink::kXon);
  EXPECT_EQ(linia.read(200).size(), 0);
}

TEST(TransmisjaCOM, StaleBytesAreDroppedBeforeTheNextCommand) {
  auto device = ScriptedDevice::pty(sim::endsWith("\x03"));
  device->script(Reply::of("one\x03 and some more"));
  device->script(Reply::of("two\x03"));
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 19200, 0, 0));
  t.StopStr("\x03");
  QByteArray odp;
  ASSERT_TRUE(t.wyslij(QByteArray("1")));
  ASSERT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp, "one\x03");
  ASSERT_TRUE(t.wyslij(QByteArray("2")));
  ASSERT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp, "two\x03");
}

// The transport hands replies back as they came; judging them is the driver's business.
TEST(TransmisjaCOM, NakAndABadChecksumArriveUnchanged) {
  auto device = ScriptedDevice::pty(sim::endsWith("\x03"));
  const QByteArray good("\x02sdev\tds0\t#5392\x03");
  device->script(Reply::of("\x15"));
  device->script(Reply::of(sim::corrupt(good, 2)));
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 9600, 0, 0));
  t.StartStr("\x02");
  t.StopStr("\x03");
  ASSERT_TRUE(t.wyslij(QByteArray("!sdev\t")));
  quint8 zn = 0;
  ASSERT_EQ(t._odczytaj(zn), 1);
  EXPECT_EQ(zn, 0x15);
  ASSERT_TRUE(t.wyslij(QByteArray("!sdev\t")));
  QByteArray odp;
  ASSERT_TRUE(t.odczytaj(odp));
  EXPECT_EQ(odp, QByteArray("\x02sdev\tds0\t#5393\x03"));
}

TEST(TransmisjaCOM, StatusByteAfterARawSend) {
  auto device = ScriptedDevice::pty(sim::singleBytes());
  device->script(Reply::of("\x04", 20));
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 9600, 256, 0));
  t.TimeOutZnak(2000);
  ASSERT_TRUE(t._wyslij(QByteArray("\x10")));
  quint8 zn = 0;
  EXPECT_EQ(t._odczytaj(zn), 1);
  EXPECT_EQ(zn, 0x04);
}

TEST(TransmisjaCOM, SilentDeviceGivesZeroThenAFailedReply) {
  sim::TimeScale fast(0.01);
  auto device = ScriptedDevice::pty(sim::singleBytes());
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 9600, 0, 0));
  ASSERT_TRUE(t._wyslij(QByteArray("\x10")));
  quint8 zn = 0;
  EXPECT_EQ(t._odczytaj(zn), 0);
  QByteArray odp;
  EXPECT_FALSE(t.odczytaj(odp, "\x03"));
  EXPECT_TRUE(t.poloczony());
}

TEST(TransmisjaCOM, DroppedLineEndsTheReadAndTheConnection) {
  auto device = ScriptedDevice::pty(sim::endsWith("\x03"));
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 9600, 0, 0));
  ASSERT_TRUE(t.wyslij(QByteArray("x\x03")));
  ASSERT_TRUE(device->waitForRequests(1, 2000));
  device->dropLink();
  QByteArray odp;
  EXPECT_FALSE(t.odczytaj(odp, "\x03"));  // at once, not after 10 s
  EXPECT_FALSE(t.poloczony());
  EXPECT_FALSE(t.wyslij(QByteArray("y")));
}

TEST(TransmisjaCOM, EmptySendAndMissingPortFail) {
  auto device = ScriptedDevice::pty(sim::singleBytes());
  TTransmisjaCOM t;
  ASSERT_TRUE(t.Polacz(device->path(), 9600, 0, 0));
  EXPECT_FALSE(t._wyslij(QByteArray()));

  TTransmisjaCOM missing;
  EXPECT_FALSE(missing.Polacz("/dev/does-not-exist", 9600, 0, 0));
  EXPECT_FALSE(missing.poloczony());
  quint8 zn;
  EXPECT_LT(missing._odczytaj(zn, 10), 0);

  TTransmisjaCOM oddSpeed;
  EXPECT_FALSE(oddSpeed.Polacz(device->path(), 12345, 0, 0));
}

struct DrainCase {
  qsizetype length;
  int baud;
  int parity;
  int limitMs;
};

void PrintTo(const DrainCase& c, std::ostream* os) { *os << c.length << "_bytes_at_" << c.baud << "_parity_" << c.parity; }

class SendLimit : public ::testing::TestWithParam<DrainCase> {};

// Short frames keep the 20 × 25 ms; long frames at low speeds get the time they need.
TEST_P(SendLimit, GrowsWithTheFrameAtLowSpeeds) {
  const DrainCase& c = GetParam();
  EXPECT_EQ(TTransmisjaCOM::limit_wysylania(c.length, c.baud, c.parity), c.limitMs);
}

INSTANTIATE_TEST_SUITE_P(Cases, SendLimit,
                         ::testing::Values(DrainCase{10, 9600, 0, 500}, DrainCase{140, 9600, 0, 500},
                                           DrainCase{300, 9600, 0, 826}, DrainCase{100, 2400, 0, 1034},
                                           DrainCase{100, 2400, 2, 1118}, DrainCase{60, 1200, 0, 1200},
                                           DrainCase{1000, 115200, 0, 500}));

struct TermiosCase {
  int baud;
  int flow;
  int parity;
  speed_t speed;
  bool parenb;
  bool parodd;
  bool ixon;
  bool crtscts;
};

void PrintTo(const TermiosCase& c, std::ostream* os) { *os << c.baud << "_flow_" << c.flow << "_parity_" << c.parity; }

class LineSettings : public ::testing::TestWithParam<TermiosCase> {};

TEST_P(LineSettings, FollowTheStoredSpeedFlowAndParity) {
  const TermiosCase& c = GetParam();
  const auto t = SerialLink::makeTermios(c.baud, c.flow, c.parity);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(::cfgetospeed(&*t), c.speed);
  EXPECT_EQ(t->c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_FALSE(t->c_cflag & CSTOPB);
  EXPECT_TRUE(t->c_cflag & CLOCAL);
  EXPECT_TRUE(t->c_cflag & CREAD);
  EXPECT_EQ(bool(t->c_cflag & PARENB), c.parenb);
  EXPECT_EQ(bool(t->c_cflag & PARODD), c.parodd);
  EXPECT_EQ(bool(t->c_iflag & IXON), c.ixon);
  EXPECT_FALSE(t->c_iflag & IXOFF);
  EXPECT_EQ(bool(t->c_cflag & CRTSCTS), c.crtscts);
  EXPECT_FALSE(t->c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_EQ(t->c_cc[VMIN], 0);
  EXPECT_EQ(t->c_cc[VTIME], 0);
  EXPECT_EQ(t->c_cc[VSTART], 0x11);
  EXPECT_EQ(t->c_cc[VSTOP], 0x13);
}

INSTANTIATE_TEST_SUITE_P(Cases, LineSettings,
                         ::testing::Values(TermiosCase{9600, 0, 0, B9600, false, false, false, false},
                                           TermiosCase{9600, 0, 1, B9600, true, true, false, false},
                                           TermiosCase{19200, 0, 2, B19200, true, false, false, false},
                                           TermiosCase{9600, 256, 0, B9600, false, false, true, false},
                                           TermiosCase{115200, 16388, 0, B115200, false, false, false, true},
                                           TermiosCase{2400, 16388, 2, B2400, true, false, false, true}));

TEST(LineSettings, UnknownSpeedIsRefused) {
  EXPECT_FALSE(SerialLink::makeTermios(12345, 0, 0).has_value());
  EXPECT_FALSE(SerialLink::makeTermios(0, 0, 0).has_value());
}

TEST(SerialPortName, WindowsNamesMapToSerialDevices) {
  EXPECT_EQ(SerialLink::devicePath("COM1"), "/dev/ttyS0");
  EXPECT_EQ(SerialLink::devicePath("com2"), "/dev/ttyS1");
  EXPECT_EQ(SerialLink::devicePath(" COM10 "), "/dev/ttyS9");
  EXPECT_EQ(SerialLink::devicePath("/dev/ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(SerialLink::devicePath("/dev/pts/4"), "/dev/pts/4");
  EXPECT_EQ(SerialLink::devicePath("COM0"), "COM0");
}

}  // namespace
