/*
 * Gives the card-terminal component its two byte links over POSIX sockets: a TCP client connected
 * on demand and an unconnected UDP socket that talks to one addressee. Both append what arrives to
 * the shared input buffer and never let it grow past MaksBufora; a flow reads and trims that
 * buffer itself. Every wait goes through czekaj_na, which keeps one deadline across signal
 * interruptions, and each socket is non-blocking, so no call blocks past the time it was given.
 * polacz or otworz must come first: until then each other call returns false or 0.
 */
#include "devices/lacze_terminala.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDebug>

#include <algorithm>
#include <chrono>

namespace devices {
namespace {

using Zegar = std::chrono::steady_clock;

// Milliseconds left until termin, clamped at 0 so a deadline already passed turns poll into a mere
// check.
int pozostalo_ms(Zegar::time_point termin) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(termin - Zegar::now()).count();
  return ms > 0 ? static_cast<int>(ms) : 0;
}

// poll() restarted after signals, up to the same deadline.
int czekaj_na(int fd, short zdarzenia, int ms, short* wynik = nullptr) {
  // A negative ms is taken as 0, so it never waits without limit.
  const auto termin = Zegar::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    pollfd p{fd, zdarzenia, 0};
    const int r = ::poll(&p, 1, pozostalo_ms(termin));
    // Only an interrupted poll is repeated, with the time still left; readiness, time-out (0) and
    // real errors (-1) all return at once.
    if (r >= 0 || errno != EINTR) {
      if (wynik) *wynik = p.revents;
      return r;
    }
  }
}

// Resolves host to one IPv4 address: a dotted-quad is parsed directly, otherwise the first IPv4
// result of getaddrinfo is used; false when neither gives one.
bool adres_ipv4(const QString& host, int port, sockaddr_in& adres) {
  adres = {};
  adres.sin_family = AF_INET;
  adres.sin_port = htons(static_cast<uint16_t>(port));
  const QByteArray h = host.trimmed().toLatin1();
  if (::inet_pton(AF_INET, h.constData(), &adres.sin_addr) == 1) return true;
  addrinfo wskazowki{};
  wskazowki.ai_family = AF_INET;
  addrinfo* znalezione = nullptr;
  if (::getaddrinfo(h.constData(), nullptr, &wskazowki, &znalezione) != 0 || !znalezione) return false;
  adres.sin_addr = reinterpret_cast<sockaddr_in*>(znalezione->ai_addr)->sin_addr;
  ::freeaddrinfo(znalezione);
  return true;
}

}  // namespace

// ---- TCP

TLaczeTcp::~TLaczeTcp() { rozlacz(); }

// Each address getaddrinfo returns (IPv4 or IPv6) is tried in turn until one connects; fd_ is set
// only for a socket whose connection is confirmed.
bool TLaczeTcp::polacz(const std::function<bool()>& przy_czekaniu) {
  rozlacz();
  przepelnione_ = false;
  // "0.0.0.0" is the unset address; Linux would take it for this very machine.
  const QString host = Host.trimmed();
  // A port outside 1..65535 or an empty host fails at once, before any lookup.
  if (Port < 1 || Port > 65535 || host.isEmpty() || host == QLatin1String("0.0.0.0")) return false;
  addrinfo wskazowki{};
  wskazowki.ai_family = AF_UNSPEC;
  wskazowki.ai_socktype = SOCK_STREAM;
  wskazowki.ai_flags = AI_NUMERICSERV;
  addrinfo* znalezione = nullptr;
  const QByteArray usluga = QByteArray::number(Port);
  if (::getaddrinfo(host.toUtf8().constData(), usluga.constData(), &wskazowki, &znalezione) != 0) return false;
  // 0 means no limit of ours; the kernel's own connect time-out then applies.
  const int limit = ConnectTimeout > 0 ? ConnectTimeout : 75000;
  // One deadline for the whole call: the addresses tried later get only what the earlier ones
  // left.
  const auto termin = Zegar::now() + std::chrono::milliseconds(limit);
  for (addrinfo* a = znalezione; a && fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    bool ok = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
    // An interrupted connect goes on in the background like a non-blocking one, so both are waited
    // for the same way.
    if (!ok && (errno == EINPROGRESS || errno == EINTR)) {
      short r = 0;
      // In slices, so the caller's window is served while an unreachable host is tried.
      int gotowe = 0;
      // The wait ends on readiness (>0), a poll error (<0), the deadline, or a false from
      // przy_czekaniu; each slice is at most 50 ms, e.g. 3000 ms left gives 50, 20 ms left gives
      // 20.
      while ((gotowe = czekaj_na(fd, POLLOUT, std::min(pozostalo_ms(termin), 50), &r)) == 0 &&
             Zegar::now() < termin && (!przy_czekaniu || przy_czekaniu())) {
      }
      if (gotowe > 0) {
        int blad = 0;
        socklen_t dl = sizeof blad;
        // A socket turning writable means only that the attempt ended; SO_ERROR tells success from
        // a refused or unreachable connection.
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &blad, &dl) == 0 && blad == 0;
      }
    }
    if (ok)
      fd_ = fd;
    else
      ::close(fd);
  }
  ::freeaddrinfo(znalezione);
  if (fd_ < 0) return false;
  // Small frames go out at once instead of waiting to be joined with later data; a failure here
  // leaves the link usable.
  int jeden = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &jeden, sizeof jeden);
  zerwane_ = false;
  return true;
}

bool TLaczeTcp::polaczony() {
  if (fd_ < 0 || zerwane_) return false;
  // Bytes the peer sent before closing are still taken into the buffer.
  czekaj(0);
  return !zerwane_;
}

// Reads until the socket has nothing more, so one call takes everything that has already arrived;
// a poll error marks the link broken.
bool TLaczeTcp::czekaj(int ms) {
  if (fd_ < 0 || zerwane_) return false;
  short r = 0;
  const int n = czekaj_na(fd_, POLLIN, ms, &r);
  if (n < 0) {
    zerwane_ = true;
    return false;
  }
  // Nothing arrived within ms: the link is left as it was.
  if (n == 0) return false;
  const qsizetype przed = bufor_.size();
  char kawalek[4096];
  for (;;) {
    // Never more than the largest message: a peer that sends past it is sending no
    // message of the protocol, and is cut off before it can grow the program.
    const qsizetype miejsce = MaksBufora - bufor_.size();
    // The buffer is full: one byte is peeked without taking it, to tell waiting data (overflow)
    // from an orderly close (0) from plain quiet (-1).
    if (miejsce <= 0) {
      char c = 0;
      const ssize_t k = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
      if (k > 0) {
        qWarning() << "card terminal sent more than" << MaksBufora << "bytes unread: connection cut";
        przepelnione_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        zerwane_ = true;
      } else if (k == 0) {
        zerwane_ = true;
      }
      break;
    }
    // Reads at most the space left, e.g. with 65000 of 65536 bytes held only 536 are asked for, so
    // the buffer never passes MaksBufora.
    const size_t ile = static_cast<size_t>(std::min<qsizetype>(sizeof kawalek, miejsce));
    const ssize_t k = ::recv(fd_, kawalek, ile, MSG_DONTWAIT);
    if (k > 0) {
      bufor_.append(kawalek, static_cast<qsizetype>(k));
      continue;
    }
    if (k < 0 && errno == EINTR) continue;
    // 0 is the peer's close; any error but "nothing more now" also breaks the link, while EAGAIN
    // just ends this read.
    if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) zerwane_ = true;
    break;
  }
  // Bytes taken in before the link broke are kept and still count as new.
  return bufor_.size() > przed;
}

bool TLaczeTcp::wyslij(const QByteArray& bajty) {
  if (fd_ < 0 || zerwane_) return false;
  // One limit for the whole message, five times ReadTimeout (1000 gives 5000 ms), shared by every
  // partial send; an empty message returns true without sending.
  const auto termin = Zegar::now() + std::chrono::milliseconds(ReadTimeout > 0 ? ReadTimeout * 5 : 5000);
  qsizetype wyslane = 0;
  while (wyslane < bajty.size()) {
    // MSG_NOSIGNAL: a peer that has gone gives EPIPE instead of ending the program.
    const ssize_t k = ::send(fd_, bajty.constData() + wyslane, static_cast<size_t>(bajty.size() - wyslane),
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k >= 0) {
      wyslane += k;
      continue;
    }
    if (errno == EINTR) continue;
    // A full send buffer is waited out until writable; running out of time, like any other error,
    // marks the link broken.
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && czekaj_na(fd_, POLLOUT, pozostalo_ms(termin)) > 0) continue;
    zerwane_ = true;
    return false;
  }
  return true;
}

// zerwane_ is cleared so the next polacz starts clean; przepelnione_ stays until then, so a flow
// can still see why the link ended.
void TLaczeTcp::rozlacz() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  zerwane_ = false;
}

// ---- UDP

TLaczeUdp::~TLaczeUdp() { rozlacz(); }

bool TLaczeUdp::otworz() {
  rozlacz();
  przepelnione_ = false;
  // A new socket hears anyone until a flow names the peer again, and its drop counter restarts.
  przyjmuj_od(QString(), 0);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  int jeden = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &jeden, sizeof jeden);
  // sin_port stays 0, so bind picks a free port; port_lokalny reports which.
  sockaddr_in adres{};
  adres.sin_family = AF_INET;
  adres.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&adres), sizeof adres) != 0) {
    rozlacz();
    return false;
  }
  return true;
}

// 0 when the socket is closed or its name cannot be read.
int TLaczeUdp::port_lokalny() const {
  if (fd_ < 0) return 0;
  sockaddr_in adres{};
  socklen_t dl = sizeof adres;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&adres), &dl) != 0) return 0;
  return ntohs(adres.sin_port);
}

void TLaczeUdp::ustaw_adresata(const QString& host, int port) {
  adresat_ = host;
  port_adresata_ = port;
}

bool TLaczeUdp::wyslij(const QByteArray& bajty) { return wyslij_do(adresat_, port_adresata_, bajty); }

// Any port outside 1..65535 or a host that does not resolve to IPv4 fails before sending.
bool TLaczeUdp::wyslij_do(const QString& host, int port, const QByteArray& bajty) {
  if (fd_ < 0 || port < 1 || port > 65535) return false;
  sockaddr_in adres{};
  if (!adres_ipv4(host, port, adres)) return false;
  for (;;) {
    const ssize_t k = ::sendto(fd_, bajty.constData(), static_cast<size_t>(bajty.size()), MSG_NOSIGNAL,
                               reinterpret_cast<sockaddr*>(&adres), sizeof adres);
    // True only when the whole datagram went out; an interrupted sendto is repeated.
    if (k >= 0) return k == bajty.size();
    if (errno != EINTR) return false;
  }
}

// Resets the count of dropped datagrams, so the next one dropped is logged again.
void TLaczeUdp::przyjmuj_od(const QString& host, int port) {
  przyjmowany_ = host;
  port_przyjmowany_ = port;
  odrzucone_ = 0;
}

bool TLaczeUdp::czekaj(int ms) {
  if (fd_ < 0) return false;
  if (czekaj_na(fd_, POLLIN, ms) <= 0) return false;
  bool cos = false;
  // 65536 bytes hold any UDP payload, so no datagram is cut short.
  char datagram[65536];
  // A bounded number per call: a flood must not keep the caller here.
  for (int n = 0; n < 256; ++n) {
    sockaddr_in od{};
    socklen_t dl = sizeof od;
    const ssize_t k = ::recvfrom(fd_, datagram, sizeof datagram, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&od), &dl);
    if (k < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char tekst[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &od.sin_addr, tekst, sizeof tekst);
    // The sender is compared as text in dotted form, so przyjmowany_ matches only when given the
    // same way.
    const QString nadawca = QString::fromLatin1(tekst);
    const int port = ntohs(od.sin_port);
    // Anyone who can reach this port could otherwise answer in the terminal's name.
    if ((!przyjmowany_.isEmpty() && nadawca != przyjmowany_) || (port_przyjmowany_ && port != port_przyjmowany_)) {
      // Only the first datagram dropped since przyjmuj_od is logged; later ones are counted
      // silently.
      if (odrzucone_++ == 0)
        qWarning().noquote() << "card terminal: datagram from" << nadawca << port << "dropped; only"
                             << przyjmowany_ << port_przyjmowany_ << "is heard";
      continue;
    }
    // A datagram that would pass MaksBufora is dropped whole, never cut, e.g. 600 bytes with 65000
    // held; the loop goes on with the next one.
    if (bufor_.size() + k > MaksBufora) {
      qWarning() << "card terminal sent more than" << MaksBufora << "bytes unread: datagram dropped";
      przepelnione_ = true;
      continue;
    }
    // The sender is recorded only for datagrams kept, so nadawca never names a dropped one.
    nadawca_ = nadawca;
    port_nadawcy_ = port;
    bufor_.append(datagram, static_cast<qsizetype>(k));
    // An empty datagram is accepted but does not count as something new.
    cos = cos || k > 0;
  }
  return cos;
}

// The addressee and the sender filter are kept; otworz resets the filter.
void TLaczeUdp::rozlacz() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace devices
