/*
 * Simulates a terminal over UDP on a loopback address of its own: one thread answers discovery
 * datagrams on port 5000, another plays scripts queued by the test on a second socket with a free
 * port. Frames are STX text ETX LRC with FS-separated fields; receive checks each datagram, NAKs a
 * bad frame, records ACKs and queues good frames in an inbox that Expect steps search by code.
 * Both sockets set the shared peer address from whatever they last heard, and sends go there.
 * Scripts play in the order queued, each to its end or its first silence step, and waitPlayed
 * blocks until none is left.
 */
#include "tests/sim/PepTerminal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <thread>

namespace sim {
namespace {

// STX and ETX bound a frame, ACK and NAK are single-byte replies, FS separates fields.
constexpr char kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15, kFs = 0x1C;

// Upper-case hex padded with zeros to digits: hexOf(10, 2) is "0A".
QString hexOf(qint64 v, int digits) { return QString::number(v, 16).toUpper().rightJustified(digits, QLatin1Char('0')); }

// Everything before the first FS, or the whole text when it has none.
QString code(const QString& text) { return text.section(QChar(kFs), 0, 0); }

// Matches when the text begins with start, has at least 8 characters with FS at index 7, and its
// characters 5 and 6 equal one of names.
bool is(const QString& text, const char* start, std::initializer_list<const char*> names) {
  if (!text.startsWith(QLatin1String(start)) || text.size() < 8 || text[7] != QChar(kFs)) return false;
  for (const char* n : names)
    if (text.mid(5, 2) == QLatin1String(n)) return true;
  return false;
}

// The register waits for no ACK of these, and the terminal gives none.
bool registerUnacked(const QString& t) { return is(t, "UP0", {"10", "80", "90"}); }
// The register acknowledges none of these.
bool terminalUnacked(const QString& t) { return is(t, "UP1", {"52", "54", "57", "70"}); }

// -1 when the address is taken; port 0 lets the system pick a free port.
int bindUdp(quint32 ip, int port) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The length counts bytes, half the hex digits: under 0x80 one byte, under 0x100 "81" and one
// byte, else "82" and two, so 300 bytes give 82012C.
QString PepTerminal::tlv(const QString& tag, const QString& valueHex) {
  const qsizetype n = valueHex.size() / 2;
  QString len = n < 0x80 ? hexOf(n, 2) : n < 0x100 ? "81" + hexOf(n, 2) : "82" + hexOf(n, 4);
  return tag + len + valueHex;
}

// code FS field1 FS data, with no FS after the data.
QString PepTerminal::message(const QString& code, const QString& field1, const QString& data) {
  return code + QChar(kFs) + field1 + QChar(kFs) + data;
}

// The LRC is the XOR of every byte after STX, ETX included.
QByteArray PepTerminal::frame(const QByteArray& text) {
  QByteArray f;
  f.append(kStx).append(text).append(kEtx);
  char lrc = 0;
  for (qsizetype i = 1; i < f.size(); ++i) lrc = static_cast<char>(lrc ^ f[i]);
  return f.append(lrc);
}

PepTerminal::PepTerminal(double timeScale, const QString& id) : scale_(timeScale), id_(id) {
  // An address of its own per process, so parallel tests each have their port 5000.
  const quint32 pid = static_cast<quint32>(::getpid());
  // Tries up to 256 addresses derived from the pid until port 5000 binds; the second octet is 1 to
  // 64. For pid 0x12345 and n 0, k is 0x12345, giving 127.2.35.69.
  quint32 ip = 0;
  for (quint32 n = 0; n < 256 && discoveryFd_ < 0; ++n) {
    const quint32 k = pid + n * 7919u;
    ip = (127u << 24) | ((((k >> 16) & 0x3F) + 1) << 16) | (((k >> 8) & 0xFF) << 8) | (k & 0xFF);
    discoveryFd_ = bindUdp(ip, 5000);
  }
  in_addr a{htonl(ip)};
  address_ = QString::fromLatin1(::inet_ntoa(a));
  // The message socket shares the address on a free port, read back with getsockname.
  messageFd_ = bindUdp(ip, 0);
  sockaddr_in s{};
  socklen_t l = sizeof s;
  ::getsockname(messageFd_, reinterpret_cast<sockaddr*>(&s), &l);
  port_ = ntohs(s.sin_port);
  discoveryThread_ = std::thread([this] { discoveryLoop(); });
  messageThread_ = std::thread([this] { messageLoop(); });
}

PepTerminal::~PepTerminal() {
  // stop_ ends both loops within one poll and the notify wakes any waitPlayed; the sockets close
  // only after the joins, so no loop polls a closed descriptor.
  stop_ = true;
  changed_.notify_all();
  discoveryThread_.join();
  messageThread_.join();
  ::close(discoveryFd_);
  ::close(messageFd_);
}

int PepTerminal::scaled(int ms) const { return static_cast<int>(std::lround(ms * scale_)); }

// The log is shared by the message thread and the test's readers, so it is written under the lock.
void PepTerminal::note(const QString& line) {
  std::lock_guard l(m_);
  log_ << line;
}

void PepTerminal::discoveryLoop() {
  while (!stop_) {
    pollfd p{discoveryFd_, POLLIN, 0};
    // 20 ms polls keep stop_ checked.
    if (::poll(&p, 1, 20) <= 0) continue;
    char buf[512];
    sockaddr_in from{};
    socklen_t l = sizeof from;
    const ssize_t n = ::recvfrom(discoveryFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &l);
    if (n <= 0) continue;
    const QByteArray d(buf, n);
    QByteArray answer;
    {
      std::lock_guard lk(m_);
      // Each '?' probe is recorded and its sender becomes the peer; a '.' counts as a goodbye.
      if (d.startsWith('?')) {
        discoveries_ << d;
        peerIp_ = ntohl(from.sin_addr.s_addr);
        peerPort_ = ntohs(from.sin_port);
      } else if (d.startsWith('.')) {
        ++goodbyes_;
      }
    }
    // Only a probe whose bytes from index 8 on equal the id is answered: Free and Busy echo bytes
    // 1 to 7 after ':' or '!', Short sends ':' and the id alone, None stays silent.
    if (d.startsWith('?') && d.mid(8) == id_.toLatin1()) {
      switch (discovery_.load()) {
        case Discovery::Free: answer = QByteArray(":") + d.mid(1, 7) + id_.toLatin1(); break;
        case Discovery::Busy: answer = QByteArray("!") + d.mid(1, 7) + id_.toLatin1(); break;
        case Discovery::Short: answer = QByteArray(":") + id_.toLatin1(); break;
        case Discovery::None: break;
      }
    } else if (d.startsWith('.')) {
      // Any goodbye is answered with '.', seven zero bytes and the id.
      answer = QByteArray(".") + QByteArray(7, '\0') + id_.toLatin1();
    }
    // Answers go out from the discovery port, as the terminal's do.
    if (!answer.isEmpty()) ::sendto(discoveryFd_, answer.constData(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), l);
  }
}

void PepTerminal::sendRaw(const QByteArray& bytes) {
  sockaddr_in a{};
  {
    std::lock_guard l(m_);
    a.sin_family = AF_INET;
    // Before anything has been heard the peer address is 0 and loopback is used instead.
    a.sin_addr.s_addr = htonl(peerIp_ ? peerIp_ : INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(peerPort_));
  }
  ::sendto(messageFd_, bytes.constData(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

bool PepTerminal::receive(int ms) {
  pollfd p{messageFd_, POLLIN, 0};
  // A quiet poll or failed read is no error; the return only reports whether stop_ is unset.
  if (::poll(&p, 1, std::max(0, ms)) <= 0) return !stop_;
  char buf[65536];
  sockaddr_in from{};
  socklen_t l = sizeof from;
  const ssize_t n = ::recvfrom(messageFd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &l);
  if (n <= 0) return !stop_;
  {
    std::lock_guard lk(m_);
    // The sender of any datagram on the message socket becomes the peer, so later sends follow
    // whoever was heard last.
    peerIp_ = ntohl(from.sin_addr.s_addr);
    peerPort_ = ntohs(from.sin_port);
  }
  QByteArray d(buf, n);
  qsizetype i = 0;
  while (i < d.size() && d[i] != kStx && d[i] != kAck && d[i] != kNak) ++i;
  // Bytes before the first STX, ACK or NAK are dropped; only the first item of a datagram is
  // taken.
  d.remove(0, i);
  if (d.isEmpty()) return !stop_;
  if (d[0] == kAck || d[0] == kNak) {
    std::lock_guard lk(m_);
    log_ << (d[0] == kAck ? "ACK" : "NAK");
    // Only an ACK sets acked_; a NAK is logged and leaves a Send step waiting until its timeout.
    if (d[0] == kAck) acked_ = true;
    changed_.notify_all();
    return !stop_;
  }
  const qsizetype e = d.indexOf(kEtx);
  // A frame without ETX and LRC byte, or with a wrong LRC, gets a NAK and is not recorded.
  if (e < 0 || e + 1 >= d.size() || frame(d.mid(1, e - 1)) != d.left(e + 2)) {
    sendRaw(QByteArray(1, kNak));
    return !stop_;
  }
  const QString text = QString::fromLatin1(d.mid(1, e - 1));
  {
    std::lock_guard lk(m_);
    log_ << "< " + QString(text).replace(QChar(kFs), '|');
    heard_ << QString(text).replace(QChar(kFs), '|');
  }
  // Good frames are not acknowledged here; an Expect step sends the ACK when it takes the frame.
  inbox_.push_back(text);
  return !stop_;
}

// Takes the first frame with code c and drops it together with every frame before it, so frames a
// script passes over are lost.
bool PepTerminal::takeFrame(const QString& c, QString& text) {
  for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
    if (code(*it) != c) continue;
    text = *it;
    inbox_.erase(inbox_.begin(), it + 1);
    return true;
  }
  return false;
}

void PepTerminal::play(const Script::Step& s) {
  switch (s.kind) {
    case Script::Kind::Expect: {
      // Waits 10 s, unscaled, receiving meanwhile; a timeout records a failure and the script goes
      // on with its next step.
      const auto until = Clock::now() + std::chrono::milliseconds(10000);
      QString text;
      while (!takeFrame(s.text, text)) {
        if (stop_ || Clock::now() >= until) {
          std::lock_guard l(m_);
          failures_ << "expected " + s.text;
          return;
        }
        receive(10);
      }
      // No ACK when the step was built with ack false or the frame is one the register expects no
      // ACK for.
      if (s.ack && !registerUnacked(text)) sendRaw(QByteArray(1, kAck));
      return;
    }
    case Script::Kind::Ack: sendRaw(QByteArray(1, kAck)); return;
    case Script::Kind::Nak: sendRaw(QByteArray(1, kNak)); return;
    case Script::Kind::SendDamaged: {
      // XOR 0x21 on the LRC makes the frame fail the check; nothing waits for an answer.
      QByteArray f = frame(s.text.toLatin1());
      f.back() = static_cast<char>(f.back() ^ 0x21);
      note("> damaged " + QString(s.text).replace(QChar(kFs), '|'));
      sendRaw(f);
      return;
    }
    case Script::Kind::Send: {
      {
        std::lock_guard l(m_);
        // acked_ is cleared before sending, so only an ACK that arrives after this frame ends the
        // wait.
        acked_ = false;
        log_ << "> " + QString(s.text).replace(QChar(kFs), '|');
      }
      sendRaw(frame(s.text.toLatin1()));
      // Texts the register never acknowledges are sent without waiting.
      if (terminalUnacked(s.text)) return;
      // At scale 0.1 the wait is 700 ms.
      const auto until = Clock::now() + std::chrono::milliseconds(scaled(5000) + 200);
      while (Clock::now() < until && !stop_) {
        {
          std::lock_guard l(m_);
          if (acked_) return;
        }
        receive(10);
      }
      std::lock_guard l(m_);
      failures_ << "no ACK for " + code(s.text);
      return;
    }
    case Script::Kind::Delay: {
      // Keeps receiving, so frames arriving now wait in the inbox for a later Expect.
      const auto until = Clock::now() + std::chrono::milliseconds(scaled(s.ms));
      while (Clock::now() < until && !stop_) receive(10);
      return;
    }
    // messageLoop ends the script at this step.
    case Script::Kind::Silence: return;
    case Script::Kind::Elsewhere: {
      sockaddr_in me{};
      socklen_t l = sizeof me;
      ::getsockname(messageFd_, reinterpret_cast<sockaddr*>(&me), &l);
      // Another host of 127/8, or this one's address on a port of its own.
      const quint32 own = ntohl(me.sin_addr.s_addr);
      const int fd = bindUdp(s.ack ? own : (own ^ 0x00000100u), 0);
      sockaddr_in a{};
      {
        std::lock_guard lk(m_);
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(peerIp_);
        a.sin_port = htons(static_cast<uint16_t>(peerPort_));
        log_ << "> elsewhere " + QString(s.text).replace(QChar(kFs), '|');
      }
      // The frame goes from the new socket to the current peer.
      const QByteArray f = frame(s.text.toLatin1());
      if (fd >= 0) {
        ::sendto(fd, f.constData(), f.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // Long enough for the register to answer it, were it fooled.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(fd);
      }
      return;
    }
    case Script::Kind::Raw:
      // Sends the datagram count times, listening for gapMs after each when it is positive;
      // rawSent_ counts every one.
      for (int i = 0; i < s.count && !stop_; ++i) {
        sendRaw(s.bytes);
        ++rawSent_;
        if (s.ms > 0) receive(s.ms);
      }
      return;
    case Script::Kind::Slowly: {
      // Each byte of the frame goes as a datagram of its own, with gapMs of listening after each.
      const QByteArray f = frame(s.text.toLatin1());
      for (char c : f) {
        if (stop_) return;
        sendRaw(QByteArray(1, c));
        receive(s.ms);
      }
      return;
    }
    case Script::Kind::Rediscover: {
      // An unsolicited discovery answer with seven zero bytes, sent count times from the discovery
      // port to the current peer, with gapMs of listening after each.
      QByteArray answer = QByteArray(":") + QByteArray(7, '\0') + id_.toLatin1();
      for (int i = 0; i < s.count && !stop_; ++i) {
        sockaddr_in a{};
        {
          std::lock_guard lk(m_);
          a.sin_family = AF_INET;
          a.sin_addr.s_addr = htonl(peerIp_);
          a.sin_port = htons(static_cast<uint16_t>(peerPort_));
        }
        ::sendto(discoveryFd_, answer.constData(), answer.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        receive(s.ms);
      }
      return;
    }
  }
}

void PepTerminal::messageLoop() {
  while (!stop_) {
    Script s;
    {
      std::unique_lock l(m_);
      // With no script queued the thread keeps receiving, so frames heard between scripts land in
      // the inbox.
      if (scripts_.empty()) {
        l.unlock();
        receive(20);
        continue;
      }
      // The script is taken off the queue under the lock and played outside it.
      s = std::move(scripts_.front());
      scripts_.pop_front();
    }
    for (const Script::Step& step : s.steps_) {
      play(step);
      if (step.kind == Script::Kind::Silence) break;
    }
    std::lock_guard l(m_);
    // unplayed_ drops only after the whole script has run, and waitPlayed is woken here.
    --unplayed_;
    changed_.notify_all();
  }
}

void PepTerminal::play(Script s) {
  std::lock_guard l(m_);
  scripts_.push_back(std::move(s));
  // unplayed_ counts scripts queued or still running.
  ++unplayed_;
}

QStringList PepTerminal::heard() const {
  std::lock_guard l(m_);
  return heard_;
}

QStringList PepTerminal::log() const {
  std::lock_guard l(m_);
  return log_;
}

QList<QByteArray> PepTerminal::discoveries() const {
  std::lock_guard l(m_);
  return discoveries_;
}

int PepTerminal::goodbyes() const {
  std::lock_guard l(m_);
  return goodbyes_;
}

QStringList PepTerminal::failures() const {
  std::lock_guard l(m_);
  return failures_;
}

bool PepTerminal::waitPlayed(int timeoutMs) const {
  std::unique_lock l(m_);
  // True once every queued script has finished, false when the timeout passes first.
  return changed_.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return unplayed_ == 0; });
}

PepTerminal::Script& PepTerminal::Script::expect(const QString& code, bool ack) {
  // Each step holds kind, text, ack, ms, bytes and count in that order; every builder returns the
  // script so calls can be chained.
  steps_.push_back({Kind::Expect, code, ack, 0, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::ack() {
  steps_.push_back({Kind::Ack, {}, true, 0, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::nak() {
  steps_.push_back({Kind::Nak, {}, true, 0, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::sendDamaged(const QString& text) {
  steps_.push_back({Kind::SendDamaged, text, true, 0, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::send(const QString& text) {
  steps_.push_back({Kind::Send, text, true, 0, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::delay(int ms) {
  steps_.push_back({Kind::Delay, {}, true, ms, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::silence() {
  steps_.push_back({Kind::Silence, {}, true, 0, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::sendFromElsewhere(const QString& text, bool sameAddress) {
  // sameAddress travels in the ack slot.
  steps_.push_back({Kind::Elsewhere, text, sameAddress, 0, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::sendRaw(const QByteArray& datagram, int count, int gapMs) {
  // gapMs goes in the ms slot and count in the count slot.
  steps_.push_back({Kind::Raw, {}, true, gapMs, datagram, count});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::sendSlowly(const QString& text, int gapMs) {
  steps_.push_back({Kind::Slowly, text, true, gapMs, {}, 0});
  return *this;
}

PepTerminal::Script& PepTerminal::Script::rediscover(int count, int gapMs) {
  steps_.push_back({Kind::Rediscover, {}, true, gapMs, {}, count});
  return *this;
}

}  // namespace sim
