#pragma once
// Byte transport of the fiscal-printer drivers: one blocking channel to the device over
// a serial port or TCP, the framing every printer protocol shares, and the reply reader.

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace platform::io {
class SerialLink;
class TcpLink;
}  // namespace platform::io

namespace devices {

// Device texts travel in the workstation's code page (Windows-1250).
class TEncoding {
 public:
  static TEncoding Ansi() { return TEncoding(); }
  QByteArray GetBytes(const QString& tekst) const;
  QString GetString(const QByteArray& bajty) const;
  bool operator==(const TEncoding&) const = default;
};

// The payload with the protocol's checksum appended; supplied by the driver.
using TFuncCRC = std::function<QByteArray(const QByteArray& buf)>;

// Control characters from the database or the operator become blanks, so a name, a
// number or a unit can never end or split a device frame. Protocols add their own
// separators after this.
QString oczysc_tekst_urzadzenia(const QString& tekst);

class TTransmisja {
 public:
  TTransmisja();
  virtual ~TTransmisja();
  TTransmisja(const TTransmisja&) = delete;
  TTransmisja& operator=(const TTransmisja&) = delete;

  const TEncoding& Encoding() const { return FEncoding; }
  void Encoding(const TEncoding& v) { FEncoding = v; }
  const QString& StartStr() const { return FStartStr; }
  void StartStr(const QString& v) { FStartStr = v; }
  const QString& StopStr() const { return FStopStr; }
  void StopStr(const QString& v) { FStopStr = v; }
  const TFuncCRC& FuncCRC() const { return FFuncCRC; }
  void FuncCRC(TFuncCRC v) { FFuncCRC = std::move(v); }
  // Limit for a whole reply, ms.
  quint32 TimeOut() const { return FTimeOut; }
  void TimeOut(quint32 v) { FTimeOut = v; }
  // Limit for one byte, ms.
  quint32 TimeOutZnak() const { return FTimeOutZnak; }
  void TimeOutZnak(quint32 v) { FTimeOutZnak = v; }
  // The longest reply a printer may give, in bytes: a device that says more without its
  // stop is saying nothing a driver can use, and is cut off before it grows the program.
  static constexpr qsizetype kNajdluzszaOdpowiedz = 4096;
  // The last reply read ran past that bound (the link has been cut off).
  bool Przepelniona() const { return FPrzepelniona; }

  // Raw send: no framing; stale input is thrown away first. An implementation says through
  // przekazano() whether any byte reached the link.
  virtual bool _wyslij(const QByteArray& buf) = 0;
  // Raw read of one byte: 1 stored in zn, 0 nothing within ATimeout ms, <0 channel closed or failed.
  virtual int _odczytaj(quint8& zn, quint32 ATimeout) = 0;
  int _odczytaj(quint8& zn);
  virtual bool poloczony() = 0;
  // Drops the link (a device flooding it); the next command then meets a closed link.
  virtual void odetnij() {}

  // Framed send: start sequence, payload (with the checksum unless bezCRC), stop sequence.
  bool wyslij(QByteArray buf, bool bezCRC = false);
  bool wyslij(const QString& s, bool bezCRC = false);
  // Reads until the reply ends with Stop or TimeOut ms have passed since the call, or it
  // would pass kNajdluzszaOdpowiedz; odp keeps everything received, also when the read fails.
  bool odczytaj(QByteArray& odp, const QByteArray& Stop);
  bool odczytaj(QString& odp, const QString& Stop);
  bool odczytaj(QByteArray& odp);
  bool odczytaj(QString& odp);

  // Whether any byte of the last send reached the link (the system's output queue, the
  // socket): a send that failed after that may still be carried out by the device.
  bool Przekazano() const { return FPrzekazano; }
  // Sends of which at least one byte reached the link, since the link was made.
  quint64 Przekazane() const { return FPrzekazane; }

 protected:
  void przekazano(bool czy) {
    FPrzekazano = czy;
    if (czy) ++FPrzekazane;
  }

  TEncoding FEncoding;
  QString FStartStr;
  QString FStopStr;
  TFuncCRC FFuncCRC;
  quint32 FTimeOut = 10000;
  quint32 FTimeOutZnak = 500;
  bool FPrzekazano = false;
  quint64 FPrzekazane = 0;
  bool FPrzepelniona = false;
};

// Every link a driver connects is handed to this first and the driver uses what it returns;
// unset, the link is used as it is. Tests put a faulty line between driver and printer here.
using TOpakujLacze = std::function<std::unique_ptr<TTransmisja>(std::unique_ptr<TTransmisja>)>;
void ustaw_opakowanie_lacza(TOpakujLacze funkcja);
std::unique_ptr<TTransmisja> opakuj_lacze(std::unique_ptr<TTransmisja> lacze);

// A reply limit for one command; the limit before it is set back whatever happens.
class TLimitOdpowiedzi {
 public:
  TLimitOdpowiedzi(TTransmisja* t, quint32 limit) : t_(t), poprzedni_(t ? t->TimeOut() : 0) {
    if (t_) t_->TimeOut(limit);
  }
  ~TLimitOdpowiedzi() {
    if (t_) t_->TimeOut(poprzedni_);
  }
  TLimitOdpowiedzi(const TLimitOdpowiedzi&) = delete;
  TLimitOdpowiedzi& operator=(const TLimitOdpowiedzi&) = delete;

 private:
  TTransmisja* t_;
  quint32 poprzedni_;
};

class TTransmisjaTCP : public TTransmisja {
 public:
  TTransmisjaTCP();
  ~TTransmisjaTCP() override;

  // The printer must answer the connection within this time (nominal ms).
  static constexpr int kLimitPolaczenia = 5000;

  bool Polacz(const QString& host, int port);

  using TTransmisja::_odczytaj;
  bool _wyslij(const QByteArray& buf) override;
  int _odczytaj(quint8& zn, quint32 ATimeout) override;
  bool poloczony() override;
  void odetnij() override;

  std::unique_ptr<platform::io::TcpLink> IdTCPClient1;
};

class TTransmisjaCOM : public TTransmisja {
 public:
  TTransmisjaCOM();
  ~TTransmisjaCOM() override;

  // Parity: 0 none, 1 odd, 2 even. FlowCtrl: flag bits of the Windows device-control block
  // (0 none, 256 XON/XOFF on output, 16388 CTS output flow control).
  bool Polacz(const QString& port, int szybkosc, int FlowCtrl, quint8 Parity);

  using TTransmisja::_odczytaj;
  bool _wyslij(const QByteArray& buf) override;
  int _odczytaj(quint8& zn, quint32 ATimeout) override;
  bool poloczony() override;
  void odetnij() override;

  // How long a send may take to leave the port: 20 checks of 25 ms, more when the frame
  // needs longer than that at the port's speed (nominal ms). What has not left by then is
  // thrown away, so the device never carries it out unseen once the line moves again.
  static int limit_wysylania(qsizetype dlugosc, int szybkosc, int parzystosc);

  std::unique_ptr<platform::io::SerialLink> SerialPortNG1;
  QByteArray RxBuf;
};

}  // namespace devices
