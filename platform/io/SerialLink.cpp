/*
 * A file descriptor driven directly through termios, poll and ioctl. open turns the stored
 * settings into raw-mode termios and opens the device without blocking. write, readAvailable and
 * waitReadable retry on EINTR and wait on EAGAIN. A hard error sets dead_, which makes isOpen
 * false until close or the next open resets it.
 */
#include "platform/io/SerialLink.h"

#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform::io {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Only these rates are accepted; any other baud yields nullopt, so open fails before the device is
// touched.
std::optional<speed_t> speedConstant(int baud) {
  switch (baud) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return std::nullopt;
  }
}

// Clamped at 0 because poll would take a negative timeout as waiting without end.
int remainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

SerialLink::~SerialLink() { close(); }

QString SerialLink::devicePath(const QString& portName) {
  // Compiled once; the match ignores case, so "com3" maps as "COM3" does.
  static const QRegularExpression com(QStringLiteral("^COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
  const QString name = portName.trimmed();
  const auto m = com.match(name);
  if (m.hasMatch()) {
    const int n = m.captured(1).toInt();
    // COM0 and lower fail this test and are returned as they are; COM3 becomes /dev/ttyS2.
    if (n >= 1) return QStringLiteral("/dev/ttyS%1").arg(n - 1);
  }
  return name;
}

std::optional<termios> SerialLink::makeTermios(int baud, int flowFlags, int parity) {
  const auto speed = speedConstant(baud);
  if (!speed) return std::nullopt;
  termios t{};
  ::cfmakeraw(&t);
  // Size, stop-bit, parity and hardware-flow bits are cleared first, so only what the arguments
  // ask for is set; CLOCAL ignores the modem's carrier line and CREAD lets the port receive.
  t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  // Parity values other than 1 and 2 leave parity off.
  if (parity == 1) t.c_cflag |= PARENB | PARODD;
  if (parity == 2) t.c_cflag |= PARENB;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  if (flowFlags & kOutX) t.c_iflag |= IXON;
  if (flowFlags & kInX) t.c_iflag |= IXOFF;
  if (flowFlags & kOutxCtsFlow) t.c_cflag |= CRTSCTS;
  // Left at 0 the line would know no stop and start characters: the device's XOFF would
  // not hold our output, and XOFF and XON would reach the reader as reply bytes.
  t.c_cc[VSTART] = kXon;
  t.c_cc[VSTOP] = kXoff;
  // With both at 0 a read returns at once with whatever is there, or 0 bytes.
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, *speed);
  ::cfsetospeed(&t, *speed);
  return t;
}

int SerialLink::transmitMs(qsizetype bytes, int baud, int parity) {
  if (baud <= 0 || bytes <= 0) return 0;
  // Start bit, 8 data bits and a stop bit make 10, and parity adds one. For example, 10 bytes at
  // 9600 without parity give (100000 + 9599) / 9600 = 11 ms.
  const long long bitsPerByte = parity == 0 ? 10 : 11;
  return static_cast<int>((bytes * bitsPerByte * 1000 + baud - 1) / baud);
}

bool SerialLink::open(const QString& portName, int baud, int flowFlags, int parity) {
  // Closing first keeps a reopen from leaving the old descriptor open and clears dead_.
  close();
  const auto settings = makeTermios(baud, flowFlags, parity);
  if (!settings) return false;
  const QByteArray path = devicePath(portName).toLocal8Bit();
  if (path.isEmpty()) return false;
  // O_NONBLOCK keeps open from waiting for carrier and makes read and write return EAGAIN;
  // O_NOCTTY keeps the port from becoming this process's controlling terminal.
  const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // A path that is no terminal, or that refuses the settings, is closed again, so the object stays
  // closed.
  if (!::isatty(fd) || ::tcsetattr(fd, TCSANOW, &*settings) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  dead_ = false;
  baud_ = baud;
  parity_ = parity;
  return true;
}

void SerialLink::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  dead_ = false;
}

void SerialLink::setModemLines(bool rts, bool dtr) {
  if (fd_ < 0) return;
  int set = 0, clear = 0;
  (rts ? set : clear) |= TIOCM_RTS;
  (dtr ? set : clear) |= TIOCM_DTR;
  if (set) ::ioctl(fd_, TIOCMBIS, &set);
  if (clear) ::ioctl(fd_, TIOCMBIC, &clear);
}

void SerialLink::clearInput() {
  if (!isOpen()) return;
  ::tcflush(fd_, TCIFLUSH);
}

bool SerialLink::write(const QByteArray& bytes, int timeoutMs, qsizetype* handed) {
  qsizetype sent = 0;
  if (handed) *handed = 0;
  if (!isOpen()) return false;
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
  while (sent < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent));
    if (n > 0) {
      sent += n;
      if (handed) *handed = sent;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EAGAIN or a write of 0 bytes falls through to poll; any other error marks the port dead.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      dead_ = true;
      return false;
    }
    pollfd p{fd_, POLLOUT, 0};
    const int left = remainingMs(deadline);
    // A passed deadline, a poll time-out or failure, or an error on the descriptor gives up
    // without marking the port dead; bytes already taken stay counted in handed.
    if (left == 0 || ::poll(&p, 1, left) <= 0 || (p.revents & (POLLERR | POLLNVAL))) return false;
  }
  return true;
}

bool SerialLink::sendInProgress() const {
  if (fd_ < 0) return false;
  int queued = 0;
  // A failing ioctl counts as an empty queue.
  if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return false;
  return queued > 0;
}

void SerialLink::discardOutput() {
  if (fd_ < 0) return;
  ::tcflush(fd_, TCOFLUSH);
}

QByteArray SerialLink::readAvailable() {
  QByteArray out;
  if (!isOpen()) return out;
  char chunk[1024];
  // Bounded: a device flooding the line must not grow the program or keep it here.
  while (out.size() < 65536) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<qsizetype>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // EIO: the other end of the line is gone (a pseudo-terminal's master closed).
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) dead_ = true;
    // Reaching this line with no data (0 bytes, or EAGAIN) ends the read with what was collected.
    return out;
  }
  return out;
}

bool SerialLink::waitReadable(int timeoutMs) {
  if (!isOpen()) return false;
  // A negative timeout is treated as 0, which makes the wait a single poll that does not block.
  const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, remainingMs(deadline));
    // An interrupted poll is retried with only the time left before the deadline.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    if (p.revents & (POLLERR | POLLNVAL)) {
      dead_ = true;
      return false;
    }
    // POLLHUP alone still lets read() report EIO, which marks the port dead.
    return true;
  }
}

}  // namespace platform::io
