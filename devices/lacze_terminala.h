#pragma once
// Links of the card-terminal component: a TCP client (POLCARD, PAYTEL) and a UDP client
// (PeP), both keeping what arrived in an input buffer that the flows inspect in place, so
// a frame can be looked for without consuming bytes that belong to the next message.

#include <QByteArray>
#include <QString>
#include <functional>

namespace devices {

class TLaczeTerminala {
 public:
  TLaczeTerminala() = default;
  virtual ~TLaczeTerminala() = default;
  TLaczeTerminala(const TLaczeTerminala&) = delete;
  TLaczeTerminala& operator=(const TLaczeTerminala&) = delete;

  // Received and not yet taken by a flow.
  QByteArray& bufor() { return bufor_; }
  // The most the buffer may hold: the largest message the protocol allows. A peer that
  // sends more than that before the flow takes it is cut off (przepelnione()).
  qsizetype MaksBufora = 65536;
  bool przepelnione() const { return przepelnione_; }
  virtual bool polaczony() = 0;
  // Waits up to ms (0: not at all) for bytes and appends what came; true when something
  // new was appended. A broken link ends the wait at once.
  virtual bool czekaj(int ms) = 0;
  virtual bool wyslij(const QByteArray& bajty) = 0;
  virtual void rozlacz() = 0;

 protected:
  QByteArray bufor_;
  bool przepelnione_ = false;
};

class TLaczeTcp final : public TLaczeTerminala {
 public:
  ~TLaczeTcp() override;

  QString Host = QStringLiteral("0.0.0.0");
  int Port = 0;
  int ConnectTimeout = 0;  // ms; 0 = the system's own limit
  int ReadTimeout = 1000;  // ms, for the rest of a message once it has started

  // Connects to Host:Port; false when it cannot within ConnectTimeout. przy_czekaniu, when
  // given, runs at least every 50 ms meanwhile (the window stays live); false from it gives up.
  bool polacz(const std::function<bool()>& przy_czekaniu = {});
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
  // Once the peer is known only its datagrams count: those from any other address or
  // port are dropped (and logged). An empty host takes any address, port 0 any port.
  void przyjmuj_od(const QString& host, int port);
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
  QString przyjmowany_;
  int port_przyjmowany_ = 0;
  qint64 odrzucone_ = 0;
};

}  // namespace devices
