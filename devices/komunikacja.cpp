/*
 * Implements the printer channel. TTransmisja frames sends and reads replies byte by byte against
 * an overall deadline, while TTransmisjaTCP and TTransmisjaCOM supply the raw byte transfer over
 * platform links. Every raw send reports through przekazano whether any byte reached the link, and
 * each such send raises FPrzekazane; drivers compare that count around a receipt's closing. All
 * time limits pass through platform::clock::scaled, and a process-wide wrapper set by
 * ustaw_opakowanie_lacza can be put in front of every link through opakuj_lacze.
 */
#include "devices/komunikacja.h"

#include "platform/core/Clock.h"
#include "platform/core/Cp1250.h"
#include "platform/io/SerialLink.h"
#include "platform/io/TcpLink.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>
#include <thread>

namespace devices {
namespace {

// Time passed since a start on the monotonic clock (which a test may move itself): a step
// of the computer's clock, back or forward, neither holds a read nor ends it early.
class Stoper {
 public:
  qint64 ms() const { return platform::clock::monotonicMs() - start_; }

 private:
  qint64 start_ = platform::clock::monotonicMs();
};

int skalowany(quint32 ms) {
  // Clamped before the conversion to int, so 0xFFFFFFFF becomes 2147483647 instead of a negative
  // limit.
  return platform::clock::scaled(static_cast<int>(std::min<quint32>(ms, 0x7fffffffu)));
}

// Twenty checks of 25 ms give the 500 ms minimum for a serial send.
constexpr int kPrzerwaSprawdzania = 25;
constexpr int kLiczbaSprawdzen = 20;

TOpakujLacze& opakowanie() {
  // A function-local static: made on first use, shared by every caller and empty until it is set.
  static TOpakujLacze f;
  return f;
}

}  // namespace

void ustaw_opakowanie_lacza(TOpakujLacze funkcja) { opakowanie() = std::move(funkcja); }

std::unique_ptr<TTransmisja> opakuj_lacze(std::unique_ptr<TTransmisja> lacze) {
  if (!opakowanie()) return lacze;
  return opakowanie()(std::move(lacze));
}

QByteArray TEncoding::GetBytes(const QString& tekst) const { return platform::cp1250::encodeLossy(tekst); }

QString TEncoding::GetString(const QByteArray& bajty) const { return platform::cp1250::decode(bajty); }

QString oczysc_tekst_urzadzenia(const QString& tekst) {
  QString wynik = tekst;
  // Each byte below 0x20, and DEL, becomes a space, e.g. "A\tB" becomes "A B"; the length is
  // unchanged.
  for (QChar& c : wynik)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) c = QLatin1Char(' ');
  return wynik;
}

// --- TTransmisja ---

TTransmisja::TTransmisja() : FEncoding(TEncoding::Ansi()) {}

TTransmisja::~TTransmisja() = default;

int TTransmisja::_odczytaj(quint8& zn) { return _odczytaj(zn, FTimeOutZnak); }

bool TTransmisja::wyslij(QByteArray buf, bool bezCRC) {
  // The checksum covers the payload only; start and stop sequences are added around it afterwards.
  if (FFuncCRC && !bezCRC) buf = FFuncCRC(buf);
  if (!FStartStr.isEmpty()) buf.prepend(FEncoding.GetBytes(FStartStr));
  if (!FStopStr.isEmpty()) buf.append(FEncoding.GetBytes(FStopStr));
  // Reset so that a true left by the previous send is never taken for this one.
  FPrzekazano = false;
  const bool wynik = _wyslij(buf);
  // A link that does not say otherwise has handed over what it sent.
  if (wynik && !FPrzekazano) przekazano(true);
  return wynik;
}

bool TTransmisja::wyslij(const QString& s, bool bezCRC) { return wyslij(FEncoding.GetBytes(s), bezCRC); }

bool TTransmisja::odczytaj(QByteArray& odp, const QByteArray& Stop) {
  odp.clear();
  FPrzepelniona = false;
  // An empty Stop fails at once, with odp empty.
  if (Stop.isEmpty()) return false;
  const Stoper stoper;
  const qint64 limit = skalowany(FTimeOut);
  bool wynik = false;
  for (;;) {
    quint8 zn = 0;
    // Polls in 10 ms steps rather than TimeOutZnak, so the overall limit is checked often.
    const int r = _odczytaj(zn, 10);
    if (r > 0) {
      // Checked before appending: a reply holds at most 4096 bytes, and the next byte cuts the
      // link and fails the read.
      if (odp.size() >= kNajdluzszaOdpowiedz) {
        qWarning() << "fiscal printer sent more than" << kNajdluzszaOdpowiedz
                   << "bytes without its reply's end: link cut";
        FPrzepelniona = true;
        odetnij();
        break;
      }
      odp.append(static_cast<char>(zn));
      // The end is tested after every byte, so a stop such as CR LF ends the read as soon as the
      // pair arrives.
      wynik = odp.size() >= Stop.size() && odp.endsWith(Stop);
    }
    if (wynik || r < 0) break;
    // The deadline runs from the call's start, so a device sending bytes slowly cannot stretch it.
    if (stoper.ms() > limit) break;
  }
  return wynik;
}

bool TTransmisja::odczytaj(QString& odp, const QString& Stop) {
  QByteArray bajty;
  const bool wynik = odczytaj(bajty, FEncoding.GetBytes(Stop));
  // Everything received is decoded, also when the read failed.
  odp = FEncoding.GetString(bajty);
  return wynik;
}

bool TTransmisja::odczytaj(QByteArray& odp) { return odczytaj(odp, FEncoding.GetBytes(FStopStr)); }

bool TTransmisja::odczytaj(QString& odp) { return odczytaj(odp, FStopStr); }

// --- TTransmisjaTCP ---

TTransmisjaTCP::TTransmisjaTCP() = default;

TTransmisjaTCP::~TTransmisjaTCP() = default;

bool TTransmisjaTCP::Polacz(const QString& host, int port) {
  FEncoding = TEncoding::Ansi();
  // The TCP object is made once and reused by later connections.
  if (!IdTCPClient1) IdTCPClient1 = std::make_unique<platform::io::TcpLink>();
  if (port < 1 || port > 65535) return false;
  if (!IdTCPClient1->connect(host, port, platform::clock::scaled(kLimitPolaczenia))) return false;
  return IdTCPClient1->isConnected();
}

bool TTransmisjaTCP::_wyslij(const QByteArray& buf) {
  // Set to false first, so an early return counts as nothing handed over.
  przekazano(false);
  if (!IdTCPClient1 || !IdTCPClient1->isConnected()) return false;
  // Stale replies must never mix with the answer to this command.
  if (!IdTCPClient1->discardInput()) return false;
  qsizetype wyslane = 0;
  const bool wynik = IdTCPClient1->write(buf, skalowany(FTimeOut), &wyslane);
  // A partial write counts as handed over even when the write reports failure.
  przekazano(wyslane > 0);
  return wynik;
}

int TTransmisjaTCP::_odczytaj(quint8& zn, quint32 ATimeout) {
  if (!IdTCPClient1) return -1;
  return IdTCPClient1->readByte(zn, skalowany(ATimeout));
}

bool TTransmisjaTCP::poloczony() { return IdTCPClient1 && IdTCPClient1->isConnected(); }

void TTransmisjaTCP::odetnij() {
  if (IdTCPClient1) IdTCPClient1->close();
}

// --- TTransmisjaCOM ---

TTransmisjaCOM::TTransmisjaCOM() = default;

TTransmisjaCOM::~TTransmisjaCOM() = default;

// E.g. a frame needing 100 ms gives 2*100+200 = 400, so the 500 ms minimum applies; one needing
// 1000 ms gives 2200.
int TTransmisjaCOM::limit_wysylania(qsizetype dlugosc, int szybkosc, int parzystosc) {
  const int stary = kLiczbaSprawdzen * kPrzerwaSprawdzania;
  return std::max(stary, 2 * platform::io::SerialLink::transmitMs(dlugosc, szybkosc, parzystosc) + 200);
}

bool TTransmisjaCOM::Polacz(const QString& port, int szybkosc, int FlowCtrl, quint8 Parity) {
  FEncoding = TEncoding::Ansi();
  // Each connection makes a new port object, replacing the previous one.
  SerialPortNG1 = std::make_unique<platform::io::SerialLink>();
  if (!SerialPortNG1->open(port, szybkosc, FlowCtrl, Parity)) return false;
  SerialPortNG1->setModemLines(false, false);
  return SerialPortNG1->isOpen();
}

bool TTransmisjaCOM::_wyslij(const QByteArray& buf) {
  przekazano(false);
  if (!SerialPortNG1 || !SerialPortNG1->isOpen() || buf.isEmpty()) return false;
  // The local buffer, pending data and the input queue are all emptied, so an earlier command's
  // reply cannot pass for this one's answer.
  RxBuf.clear();
  SerialPortNG1->readAvailable();
  SerialPortNG1->clearInput();
  const int limit = limit_wysylania(buf.size(), SerialPortNG1->baud(), SerialPortNG1->parity());
  qsizetype wyslane = 0;
  const bool zapisane = SerialPortNG1->write(buf, platform::clock::scaled(limit), &wyslane);
  przekazano(wyslane > 0);
  if (!zapisane) {
    // Held by the device (XOFF, CTS low) part-way: the rest must not go out later unseen.
    if (wyslane > 0) SerialPortNG1->discardOutput();
    return false;
  }
  // Rounded up: a 500 ms limit gives 20 checks, a 510 ms limit 21.
  const int sprawdzen = (limit + kPrzerwaSprawdzania - 1) / kPrzerwaSprawdzania;
  for (int i = 0; i < sprawdzen; ++i) {
    if (!SerialPortNG1->sendInProgress()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(platform::clock::scaled(kPrzerwaSprawdzania)));
  }
  // One last check after the final pause; output still queued is thrown away and the send fails.
  if (!SerialPortNG1->sendInProgress()) return true;
  SerialPortNG1->discardOutput();
  return false;
}

int TTransmisjaCOM::_odczytaj(quint8& zn, quint32 ATimeout) {
  if (!SerialPortNG1) return -1;
  // Refilled only when empty: first whatever is waiting, then up to ATimeout for more.
  if (RxBuf.isEmpty()) {
    if (!SerialPortNG1->isOpen()) return -1;
    RxBuf = SerialPortNG1->readAvailable();
    if (RxBuf.isEmpty() && SerialPortNG1->isOpen() && SerialPortNG1->waitReadable(skalowany(ATimeout)))
      RxBuf = SerialPortNG1->readAvailable();
    // A port that closed while waiting gives -1; an open port with nothing to read gives 0.
    if (RxBuf.isEmpty() && !SerialPortNG1->isOpen()) return -1;
  }
  if (RxBuf.isEmpty()) return 0;
  zn = static_cast<quint8>(RxBuf.front());
  RxBuf.remove(0, 1);
  return 1;
}

bool TTransmisjaCOM::poloczony() { return SerialPortNG1 && SerialPortNG1->isOpen(); }

void TTransmisjaCOM::odetnij() {
  // Buffered bytes are dropped with the link, so nothing from the flood is read later.
  RxBuf.clear();
  if (SerialPortNG1) SerialPortNG1->close();
}

}  // namespace devices
