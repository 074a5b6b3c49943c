/*
 * Builds the wire forms of a payment terminal and simulates the terminal: a ScriptedDevice cuts
 * what the register sends into messages with one of two framers, respond hands back queued answers
 * in order, and describe turns recorded requests into readable entries. FakeTerminalControls
 * records what the component does to the dialog.
 */
#include "tests/sim/FakeTerminal.h"

namespace sim {

QByteArray terminalFrame(const QByteArray& text) {
  QByteArray f;
  f.append('\x02').append(text).append('\x03');
  unsigned char lrc = 0;
  // The LRC is the XOR of every byte after STX, ETX included: for text "A" it is 0x41 ^ 0x03 =
  // 0x42.
  for (qsizetype i = 1; i < f.size(); ++i) lrc = static_cast<unsigned char>(lrc ^ static_cast<unsigned char>(f[i]));
  f.append(static_cast<char>(lrc));
  return f;
}

QByteArray damagedFrame(const QByteArray& text) {
  QByteArray f = terminalFrame(text);
  // XOR with a non-zero constant always changes the byte, so the LRC never matches.
  f[f.size() - 1] = static_cast<char>(f[f.size() - 1] ^ 0x5A);
  return f;
}

QByteArray lengthPrefixed(const QByteArray& text) {
  QByteArray m;
  m.append(static_cast<char>((text.size() >> 8) & 0xFF)).append(static_cast<char>(text.size() & 0xFF)).append(text);
  return m;
}

std::unique_ptr<FakeTerminal> FakeTerminal::framed() { return std::unique_ptr<FakeTerminal>(new FakeTerminal(true)); }

std::unique_ptr<FakeTerminal> FakeTerminal::lengthPrefixedMessages() {
  return std::unique_ptr<FakeTerminal>(new FakeTerminal(false));
}

FakeTerminal::FakeTerminal(bool framedLink) : framed_(framedLink) {
  Framer framer;
  if (framedLink) {
    framer = [](const QByteArray& p) -> qsizetype {
      if (p.isEmpty()) return 0;
      // A byte other than STX, such as a bare ACK or NAK, is passed on as a one-byte message.
      if (p[0] != '\x02') return 1;
      const qsizetype etx = p.indexOf('\x03', 1);
      // The frame is complete only once the LRC byte after ETX has arrived, hence etx + 2.
      return etx < 0 || etx + 1 >= p.size() ? 0 : etx + 2;
    };
  } else {
    framer = [](const QByteArray& p) -> qsizetype {
      if (p.size() < 2) return 0;
      const qsizetype n = (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
      return p.size() < 2 + n ? 0 : 2 + n;
    };
  }
  device_ = ScriptedDevice::tcp(framer, [this](const QByteArray& r) { return respond(r); });
}

Reply FakeTerminal::respond(const QByteArray& request) {
  // One-byte messages on the framed link are the register's own acknowledgements; they get no
  // answer and use up nothing from the queue.
  if (framed_ && request.size() == 1) return Reply::silence();
  std::lock_guard lock(m_);
  if (answers_.empty()) return Reply::silence();
  Reply r = std::move(answers_.front());
  answers_.pop_front();
  return r;
}

void FakeTerminal::answer(Reply reply) {
  std::lock_guard lock(m_);
  answers_.push_back(std::move(reply));
}

QString FakeTerminal::describe(const QByteArray& r) const {
  if (!framed_) return QString::fromLatin1(r.mid(2));
  if (r == ackByte()) return QStringLiteral("<ACK>");
  if (r == nakByte()) return QStringLiteral("<NAK>");
  if (r.size() < 3 || r[0] != '\x02') return QStringLiteral("<JUNK>");
  unsigned char x = 0;
  // Including the LRC in the XOR makes a matching frame come to zero.
  for (qsizetype i = 1; i < r.size(); ++i) x = static_cast<unsigned char>(x ^ static_cast<unsigned char>(r[i]));
  if (x != 0) return QStringLiteral("<BAD>");
  // Drops STX at the front and ETX and LRC at the end.
  return QString::fromLatin1(r.mid(1, r.size() - 3));
}

QStringList FakeTerminal::received() const {
  QStringList out;
  for (const QByteArray& r : device_->requests()) out << describe(r);
  return out;
}

bool FakeTerminal::waitForReceived(int count, int timeoutMs) const { return device_->waitForRequests(count, timeoutMs); }

// ---- controls

FakeTerminalControls::FakeTerminalControls() {
  using K = devices::TKontrolkiTerminala;
  for (Kontrolka k : {K::status, K::wprowadz, K::tak, K::nie, K::przeslij, K::przerwij}) {
    present[k] = true;
    visible[k] = false;
  }
}

void FakeTerminalControls::removeAll() {
  for (auto& [k, v] : present) v = false;
}

void FakeTerminalControls::ustaw_tekst_statusu(const QString& tekst) {
  status = tekst;
  statusHistory << tekst;
}

void FakeTerminalControls::przetworz_komunikaty() {
  ++pumps;
  pumping = true;
  if (onPump) onPump();
  pumping = false;
}

}  // namespace sim
