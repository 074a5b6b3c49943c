#pragma once
// A scripted payment-card terminal on loopback TCP, and a recording stand-in for the card
// dialog's controls, so the terminal component can be driven without widgets.

#include "devices/terminale_platnicze.h"
#include "tests/sim/ScriptedDevice.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace sim {

// STX text ETX LRC, computed here byte by byte (not with the program's code).
QByteArray terminalFrame(const QByteArray& text);
// The same frame with its LRC byte wrong.
QByteArray damagedFrame(const QByteArray& text);
// Two-byte big-endian length, then the text.
QByteArray lengthPrefixed(const QByteArray& text);
inline QByteArray ackByte() { return QByteArray(1, '\x06'); }
inline QByteArray nakByte() { return QByteArray(1, '\x15'); }

class FakeTerminal {
 public:
  // Frames and bare ACK/NAK bytes.
  static std::unique_ptr<FakeTerminal> framed();
  // Length-prefixed messages.
  static std::unique_ptr<FakeTerminal> lengthPrefixedMessages();

  int port() const { return device_->port(); }
  ScriptedDevice& device() { return *device_; }

  // The reply to the next message of the register; the register's own ACK and NAK bytes
  // get none. Unscripted messages meet silence.
  void answer(Reply reply);
  void answer(const QByteArray& bytes, int delayMs = 0) { answer(Reply::of(bytes, delayMs)); }
  // Everything the register sent, one entry per message: frame texts without STX, ETX
  // and LRC, a prefixed message's text, "<ACK>" and "<NAK>" for acknowledgements, and
  // "<BAD>" for a frame whose LRC does not match.
  QStringList received() const;
  bool waitForReceived(int count, int timeoutMs = 5000) const;

 private:
  explicit FakeTerminal(bool framedLink);
  Reply respond(const QByteArray& request);
  QString describe(const QByteArray& request) const;

  bool framed_;
  mutable std::mutex m_;
  std::deque<Reply> answers_;
  std::unique_ptr<ScriptedDevice> device_;
};

// The card dialog's controls as a test sees them. Every control is present unless
// removed; onPump runs on every pass of the component's waits (a button pressed there
// arrives as it would from the window).
class FakeTerminalControls : public devices::TKontrolkiTerminala {
 public:
  FakeTerminalControls();

  bool jest(Kontrolka k) const override { return present.at(k); }
  void pokaz(Kontrolka k, bool widoczna) override { visible[k] = widoczna; }
  void ustaw_tekst_statusu(const QString& tekst) override;
  QString tekst_wprowadz() const override { return entry; }
  void ustaw_tekst_wprowadz(const QString& tekst) override { entry = tekst; }
  void ustaw_limit_wprowadz(int znakow) override { limit = znakow; }
  int rodzaj_wprowadz() const override { return kind; }
  void ustaw_rodzaj_wprowadz(int rodzaj) override { kind = rodzaj; }
  void przetworz_komunikaty() override;
  bool zamykanie() const override { return closing; }

  void removeAll();

  std::map<Kontrolka, bool> present;
  std::map<Kontrolka, bool> visible;
  QString status;
  QStringList statusHistory;
  QString entry;
  int limit = 0;
  int kind = 0;
  bool closing = false;
  int pumps = 0;
  bool pumping = false;  // inside przetworz_komunikaty now
  std::function<void()> onPump;
};

// Replaces one protocol's conversation for the life of the object.
class ScopedTerminalFlow {
 public:
  ScopedTerminalFlow(devices::TProtokol p, devices::TPrzebiegTerminala flow) : p_(p) {
    devices::Tterm_plat::ustaw_przebieg(p, std::move(flow));
  }
  ~ScopedTerminalFlow() { devices::Tterm_plat::ustaw_przebieg(p_, nullptr); }
  ScopedTerminalFlow(const ScopedTerminalFlow&) = delete;
  ScopedTerminalFlow& operator=(const ScopedTerminalFlow&) = delete;

 private:
  devices::TProtokol p_;
};

}  // namespace sim
