#pragma once
// Links of the card-terminal component: a TCP client (POLCARD, PAYTEL) and a UDP client
// (PeP), both keeping what arrived in an input buffer that the flows inspect in place, so
// a frame can be looked for without consuming bytes that belong to the next message.

#include <QByteArray>
#include <QString>

namespace devices {

class TLaczeTerminala {
 public:
  TLaczeTerminala() = default;
  virtual ~TLaczeTerminala() = default;
  TLaczeTerminala(const TLaczeTerminala&) = delete;
  TLaczeTerminala& operator=(const TLaczeTerminala&) = delete;

  // Received and not yet taken by a flow.
  QByteArray& bufor() { return bufor_; }
  virtual bool polaczony() = 0;
  // Waits up to ms (0: not at all) for bytes and appends what came; true when something
  // new was appended. A broken link ends the wait at once.
  virtual bool czekaj(int ms) = 0;
  virtual bool wyslij(const QByteArray& bajty) = 0;
  virtual void rozlacz() = 0;

 protected:
  QByteArray bufor_;
};

class TLaczeTcp final : public TLaczeTerminala {
 public:
  ~TLaczeTcp() override;

  QString Host = QStringLiteral("0.0.0.0");
  int Port = 0;
  int ConnectTimeout = 0;  // ms; 0 = the system's own limit
  int ReadTimeout = 1000;  // ms, for the rest of a message once it has started

  // Connects to Host:Port; false when it cannot within ConnectTimeout.
  bool polacz();
  bool polaczony() override;
  bool czekaj(int ms) override;
  bool wyslij(const QByteArray& bajty) override;
  void rozlacz() override;

 private:
  int fd_ = -1;
  bool zerwane_ = false;
};

class TLaczeUdp final : public TLaczeTerminala {
 public:
  ~TLaczeUdp() override;

  int Port = 0;  // where messages to the terminal go

  // Opens a socket on a port of the system's choosing, broadcasts allowed.
  bool otworz();
  bool otwarte() const { return fd_ >= 0; }
  bool polaczony() override { return otwarte(); }
  // Sends to the peer (see ustaw_adresata).
  bool wyslij(const QByteArray& bajty) override;
  bool wyslij_do(const QString& host, int port, const QByteArray& bajty);
  void ustaw_adresata(const QString& host, int port);
  // Every datagram received is appended whole; nadawca tells where the last one came from.
  bool czekaj(int ms) override;
  void rozlacz() override;

  QString nadawca() const { return nadawca_; }
  int port_nadawcy() const { return port_nadawcy_; }
  // The socket's own port.
  int port_lokalny() const;

 private:
  int fd_ = -1;
  QString adresat_;
  int port_adresata_ = 0;
  QString nadawca_;
  int port_nadawcy_ = 0;
};

}  // namespace devices
