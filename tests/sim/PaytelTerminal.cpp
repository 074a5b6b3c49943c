/*
 * Simulates a card terminal over loopback TCP: a background thread accepts one connection at a
 * time and hands it to a Conn, which cuts the byte stream into ACK, NAK and STX…ETX LRC frames,
 * acknowledges or refuses each, and answers by message code. Replies go through say, which sends
 * up to three times until acknowledged; frames the register sends while say waits are parked and
 * replayed by serve afterwards. Messages are FS-terminated fields in ISO-8859-2, optionally sealed
 * with AES-128-CBC under the paired key, which the B3 step installs after an RSA-OAEP unwrap and a
 * key check value. A payment (S1) queues stages, the terminal's own requests and the result, and
 * advance walks that queue as answers arrive. Counters and everything heard are kept under the
 * terminal's mutex for the test thread to read.
 */
#include "tests/sim/PaytelTerminal.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <iconv.h>
#include <cmath>

namespace sim {
namespace {

// STX and ETX bound a frame, ACK and NAK are single-byte replies, FS ends each field, and ESC
// marks a sealed text.
constexpr char kStx = 0x02, kEtx = 0x03, kAck = 0x06, kNak = 0x15, kFs = 0x1C, kEsc = 0x1B;
using Clock = std::chrono::steady_clock;

// ---- the terminal's own cryptography

QByteArray aesCbc(const QByteArray& key, const QByteArray& data, bool encrypt) {
  // AES-128-CBC with an all-zero IV and padding off, so data must already be whole 16-byte blocks;
  // the buffer has 32 spare bytes and is cut to what update and final wrote.
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  unsigned char iv[16] = {};
  EVP_CipherInit_ex(c, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.constData()), iv,
                    encrypt ? 1 : 0);
  EVP_CIPHER_CTX_set_padding(c, 0);
  QByteArray out(data.size() + 32, '\0');
  int a = 0, b = 0;
  EVP_CipherUpdate(c, reinterpret_cast<unsigned char*>(out.data()), &a,
                   reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size()));
  EVP_CipherFinal_ex(c, reinterpret_cast<unsigned char*>(out.data()) + a, &b);
  EVP_CIPHER_CTX_free(c);
  out.resize(a + b);
  return out;
}

// Zero-pads to the next multiple of 16 and always adds at least one byte: 30 bytes get 2, 32 bytes
// get 16. The sealed text is ESC followed by the Base64 of the ciphertext.
QByteArray seal(const QByteArray& key, QByteArray plain) {
  const int pad = 16 - static_cast<int>(plain.size() % 16);
  plain.append(pad, '\0');
  return QByteArray(1, kEsc) + aesCbc(key, plain, true).toBase64();
}

// Empty when it is not a message under this key.
QByteArray open(const QByteArray& key, const QByteArray& text) {
  // Needs a 16-byte key and the ESC mark, and the Base64 body must decode to whole blocks.
  if (key.size() != 16 || !text.startsWith(kEsc)) return {};
  const QByteArray c = QByteArray::fromBase64(text.mid(1));
  if (c.isEmpty() || c.size() % 16) return {};
  // Strips the zero padding; since join ends every field with FS, a text that does not end in FS
  // after that is taken as sealed under another key.
  QByteArray p = aesCbc(key, c, false);
  while (p.endsWith('\0')) p.chop(1);
  return p.endsWith(kFs) ? p : QByteArray();
}

// The first 3 bytes of 16 zero bytes encrypted under the key, as 6 upper-case hex digits, compared
// with field 3 of B3.
QString checkValue(const QByteArray& key) {
  return QString::fromLatin1(aesCbc(key, QByteArray(16, '\0'), true).left(3).toHex().toUpper());
}

// Reads one RSA parameter as upper-case hex for B2; the BIGNUM and the hex string are freed before
// returning.
QString bnHex(EVP_PKEY* k, const char* name) {
  BIGNUM* bn = nullptr;
  EVP_PKEY_get_bn_param(k, name, &bn);
  char* h = BN_bn2hex(bn);
  const QString s = QString::fromLatin1(h);
  OPENSSL_free(h);
  BN_free(bn);
  return s;
}

// The first decrypt call only asks for the output size, the second decrypts and the buffer is cut
// to the real length; any failing step gives an empty result, which B3 treats as no match.
QByteArray rsaDecrypt(EVP_PKEY* k, const QByteArray& c) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
  QByteArray out;
  size_t n = 0;
  if (EVP_PKEY_decrypt_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_decrypt(ctx, nullptr, &n, reinterpret_cast<const unsigned char*>(c.constData()), c.size()) == 1) {
    out.resize(static_cast<qsizetype>(n));
    if (EVP_PKEY_decrypt(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                         reinterpret_cast<const unsigned char*>(c.constData()), c.size()) == 1)
      out.resize(static_cast<qsizetype>(n));
    else
      out.clear();
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

// The output is sized at four bytes per input byte plus four; whatever iconv leaves unused in ol
// is cut off the end.
QByteArray convert(const QByteArray& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  QByteArray src = in, out(in.size() * 4 + 4, '\0');
  char* i = src.data();
  char* o = out.data();
  size_t il = src.size(), ol = out.size();
  iconv(cd, &i, &il, &o, &ol);
  iconv_close(cd);
  out.resize(out.size() - static_cast<qsizetype>(ol));
  return out;
}

// The terminal's texts are ISO-8859-2.
QByteArray latin2(const QString& s) { return convert(s.toUtf8(), "ISO-8859-2", "UTF-8"); }
QString fromLatin2(const QByteArray& b) { return QString::fromUtf8(convert(b, "UTF-8", "ISO-8859-2")); }

// Every field, the last one included, is converted and followed by FS, so {"A","T1"} becomes A FS
// T1 FS.
QByteArray join(const QStringList& fields) {
  QByteArray t;
  for (const QString& f : fields) t.append(latin2(f)).append(kFs);
  return t;
}

}  // namespace

// The LRC is the XOR of every byte after STX, ETX included: text "A" (0x41) gives 0x41 ^ 0x03 =
// 0x42.
QByteArray PaytelTerminal::frame(const QByteArray& text) {
  QByteArray f;
  f.append(kStx).append(text).append(kEtx);
  char lrc = 0;
  for (qsizetype i = 1; i < f.size(); ++i) lrc = static_cast<char>(lrc ^ f[i]);
  f.append(lrc);
  return f;
}

// ---- one connection

struct PaytelTerminal::Conn {
  // Each connection works on its own copy of the behaviour, so clearing nakOnce does not touch the
  // terminal's.
  Conn(PaytelTerminal& terminal, int socket, const Behaviour& behaviour) : t(terminal), fd(socket), b(behaviour) {}

  PaytelTerminal& t;
  int fd;
  Behaviour b;
  QByteArray in;
  std::deque<QByteArray> pending;  // frames that came while an ACK was awaited
  bool closed = false;
  bool mute = false;
  int sent = 0;
  int own = 0x40;  // the terminal's own tokens for its requests
  QString txToken;
  qint64 grosze = 0;
  std::deque<QStringList> todo;  // what still goes out before and with the result
  QString awaitedAnswer;         // the register's answer the next step waits for
  // The terminal's key pair, shared by every connection and freed only in the terminal's
  // destructor.
  EVP_PKEY* rsa = t.rsa_;

  // Read under the terminal's mutex each time, since setKey from the test thread and B3 on this
  // connection both replace it.
  QByteArray key() {
    std::lock_guard l(t.m_);
    return t.key_;
  }

  // Reads within ms; false once the line is gone.
  bool read(int ms) {
    // A poll timeout still counts as an open line; only recv returning 0 or an error marks the
    // connection closed, which ends serve.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return !closed;
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) closed = true;
    else in.append(buf, n);
    return !closed;
  }

  // MSG_NOSIGNAL keeps a write to a peer that has gone from raising SIGPIPE.
  void write(const QByteArray& bytes) { ::send(fd, bytes.constData(), bytes.size(), MSG_NOSIGNAL); }

  // Cuts one item off the input: 'A', 'N', 'F' (good frame in text), 'B' (bad frame), 0.
  char next(QByteArray& text) {
    while (!in.isEmpty() && in[0] != kStx && in[0] != kAck && in[0] != kNak) in.remove(0, 1);
    // After the noise before the first STX, ACK or NAK is dropped, an empty buffer means no item
    // yet.
    if (in.isEmpty()) return 0;
    if (in[0] == kAck || in[0] == kNak) {
      const char c = in[0] == kAck ? 'A' : 'N';
      in.remove(0, 1);
      return c;
    }
    const qsizetype e = in.indexOf(kEtx);
    // A frame is complete only once its ETX and the LRC byte after it have arrived; until then the
    // bytes stay buffered and 0 is returned.
    if (e < 0 || e + 1 >= in.size()) return 0;
    const QByteArray f = in.left(e + 2);
    in.remove(0, e + 2);
    text = f.mid(1, e - 1);
    // The text is framed again and compared with the bytes received, so a wrong LRC shows as 'B'
    // while the text is still handed back.
    return frame(text) == f ? 'F' : 'B';
  }

  // A frame, resent on NAK; true once acknowledged.
  bool say(const QStringList& fields, bool encrypted, const QByteArray& underKey = {}) {
    // Sealed only when asked and a 16-byte key is at hand, either the paired key or underKey,
    // which the garbled result passes.
    QByteArray text = join(fields);
    const QByteArray k = underKey.isEmpty() ? key() : underKey;
    if (encrypted && k.size() == 16) text = seal(k, text);
    QByteArray f = frame(text);
    // sent counts messages, not attempts, so corruptNth 2 damages only the first try of the second
    // message; XOR 0x5A on the LRC spoils that try and the retries go out intact.
    const bool damage = ++sent == b.corruptNth;
    for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
      QByteArray out = f;
      if (damage && attempt == 0) out.back() = static_cast<char>(out.back() ^ 0x5A);
      // Every attempt after the first is counted in resent.
      if (attempt > 0) {
        std::lock_guard l(t.m_);
        ++t.resent_;
      }
      write(out);
      // Each attempt waits scaled(3000)+200 ms for its ACK: at scale 0.1 that is 500 ms.
      const auto until = Clock::now() + std::chrono::milliseconds(t.scaled(3000) + 200);
      for (;;) {
        QByteArray x;
        const char c = next(x);
        if (c == 'A') return true;
        if (c == 'N') break;
        // A frame arriving before the ACK is parked in pending; a damaged one is framed again with
        // bit 0 of its LRC flipped, so serve still finds it bad and NAKs it.
        if (c == 'F' || c == 'B') {
          pending.push_back(frame(x));
          if (c == 'B') pending.back().back() = static_cast<char>(pending.back().back() ^ 1);
          continue;
        }
        if (Clock::now() >= until || !read(10)) break;
      }
    }
    // Three NAKs or timeouts, or a closed line, end the attempts unacknowledged.
    return false;
  }

  void serve() {
    while (!closed && !t.stop_) {
      // Parked frames go back in front of the input one per turn, so they are handled before
      // anything newer.
      if (!pending.empty()) {
        in.prepend(pending.front());
        pending.pop_front();
      }
      QByteArray x;
      const char c = next(x);
      if (c == 'F') heardFrame(x);
      else if (c == 'B') {
        write(QByteArray(1, kNak));
        std::lock_guard l(t.m_);
        ++t.naks_;
      } else if (c == 0) {
        // With nothing complete, waits up to 20 ms for more bytes, which also keeps stop_ checked.
        read(20);
      }
    }
  }

  void heardFrame(const QByteArray& raw) {
    QByteArray text = raw;
    // A sealed text is opened with the current key; one that does not open becomes empty and is
    // recorded as a single empty field.
    if (text.startsWith(kEsc)) text = open(key(), raw);
    QString s = fromLatin2(text);
    if (s.endsWith(QChar(kFs))) s.chop(1);
    const QStringList f = s.split(QChar(kFs));
    // Field 0 is the register's token and field 1 the message code.
    const QString code = f.value(1);
    {
      std::lock_guard l(t.m_);
      t.heard_.push_back(f);
    }
    // noAckFor gets neither ACK nor reaction, though each attempt is still recorded in heard.
    if (!b.noAckFor.isEmpty() && code == b.noAckFor) return;
    // nakOnce is cleared on first use, so the next copy of that frame passes.
    if (!b.nakOnce.isEmpty() && code == b.nakOnce) {
      b.nakOnce.clear();
      write(QByteArray(1, kNak));
      return;
    }
    // With resultBeforeAck, the answer to the last own request, when only the result marker is
    // left, is acknowledged only after react has sent the result.
    const bool lastAnswer = !awaitedAnswer.isEmpty() && code == awaitedAnswer && b.resultBeforeAck &&
                            todo.size() == 1;
    if (!lastAnswer) write(QByteArray(1, kAck));
    // Once mute, the ACK above still goes out, but only a T1 may get its T2.
    if (mute) {
      if (code == QLatin1String("T1") && b.answersProbes) t2(f);
      return;
    }
    // The message that turns mute on gets no reply itself, since react returns at once for any
    // code but T1 while mute.
    if (!b.muteAfter.isEmpty() && code == b.muteAfter) mute = true;
    react(f, code);
    if (lastAnswer) write(QByteArray(1, kAck));
  }

  void t2(const QStringList& f) {
    // Unsealed T2 echoing the register's token, with the behaviour's version and terminal id.
    say({f.value(0), "T2", b.version, "PayTel", "M1", b.terminalId}, false);
  }

  void react(const QStringList& f, const QString& code) {
    if (mute && code != QLatin1String("T1")) return;
    if (code == QLatin1String("T1")) {
      if (!mute || b.answersProbes) t2(f);
    } else if (code == QLatin1String("T3")) {
      say({f.value(0), "T4", b.versions}, false);
    } else if (code == QLatin1String("B1")) {
      // B2 goes out in clear with the modulus and public exponent of the key pair that B3 later
      // decrypts with.
      say({f.value(0), "B2", b.version, "PayTel", "M1", b.terminalId, b.pairStatus, bnHex(rsa, OSSL_PKEY_PARAM_RSA_N),
           bnHex(rsa, OSSL_PKEY_PARAM_RSA_E)},
          false);
    } else if (code == QLatin1String("B3")) {
      // Field 2 is the RSA-OAEP-wrapped key in hex, field 3 its check value; a wrong length or
      // mismatched check answers B4 with 1 and leaves the held key as it was.
      const QByteArray k = rsa ? rsaDecrypt(rsa, QByteArray::fromHex(f.value(2).toLatin1())) : QByteArray();
      const bool match = k.size() == 16 && checkValue(k) == f.value(3);
      {
        std::lock_guard l(t.m_);
        t.kcvOk_ = match;
        // Only a matching key with keyStatus "0" is installed; any other keyStatus is sent in B4
        // and the key stays unchanged.
        if (match && b.keyStatus == QLatin1String("0")) t.key_ = k;
      }
      say({f.value(0), "B4", match ? b.keyStatus : QStringLiteral("1")}, false);
    } else if (code == QLatin1String("D4")) {
      // D5 is sealed, so it goes out under the current key.
      say({f.value(0), "D5"}, true);
    } else if (code == QLatin1String("S1")) {
      // Field 5 of S1 is the amount in grosze, reported in S2 unless authorised is set.
      txToken = f.value(0);
      grosze = f.value(5).toLongLong();
      for (const QString& s : b.stages) todo.push_back({txToken, "I1", s});
      // Own requests get tokens counting up from 0x41 in upper-case hex; own is kept for the whole
      // connection, so a second payment continues the count.
      for (const QString& r : b.requests) todo.push_back({QString::number(++own, 16).toUpper(), r});
      // The empty entry marks where advance sends the result.
      todo.push_back({});  // the result
      advance();
    } else if (!awaitedAnswer.isEmpty() && code == awaitedAnswer) {
      awaitedAnswer.clear();
      advance();
    }
  }

  // The code each own request waits for: D7 gets D8, D4 gets D5, any K… gets K0, all others D0.
  static QString answerTo(const QString& request) {
    if (request == QLatin1String("D7")) return QStringLiteral("D8");
    if (request == QLatin1String("D4")) return QStringLiteral("D5");
    if (request.startsWith(QLatin1Char('K'))) return QStringLiteral("K0");
    return QStringLiteral("D0");
  }

  // I1 stages go out one after another without waiting for answers; an own request stops the walk
  // until react sees its answer, and the empty marker ends it with result.
  void advance() {
    while (!todo.empty() && !closed) {
      const QStringList m = todo.front();
      todo.pop_front();
      if (m.isEmpty()) {
        result();
        return;
      }
      say(m, true);
      if (m.value(1) != QLatin1String("I1")) {
        awaitedAnswer = answerTo(m.value(1));
        return;
      }
    }
  }

  // Waits as told, answering probes meanwhile, then the result.
  void result() {
    // Both times are scaled; a resultDelayMs of 0 skips the wait. Frames that come meanwhile are
    // acknowledged and recorded as received, not opened or converted, without the empty field
    // after the last FS, while damaged ones are dropped without a NAK.
    const auto until = Clock::now() + std::chrono::milliseconds(t.scaled(b.resultDelayMs));
    auto stage = Clock::now() + std::chrono::milliseconds(t.scaled(b.stageEveryMs));
    while (Clock::now() < until && !closed && !t.stop_) {
      // With stageEveryMs set, an I1 "2" goes out every interval while the result is held back.
      if (b.stageEveryMs > 0 && Clock::now() >= stage) {
        say({txToken, "I1", "2"}, true);
        stage = Clock::now() + std::chrono::milliseconds(t.scaled(b.stageEveryMs));
      }
      QByteArray x;
      const char c = next(x);
      if (c == 'F') {
        const QStringList f = QString::fromLatin1(x).split(QChar(kFs));
        write(QByteArray(1, kAck));
        {
          std::lock_guard l(t.m_);
          t.heard_.push_back(f.mid(0, f.size() - 1));
        }
        if (f.value(1) == QLatin1String("T1") && b.answersProbes) t2(f);
      } else if (c == 0) {
        read(10);
      }
    }
    // S2 carries token, code, status, fixed fields 3 to 6, the amount as field 7, PLN as 8, an
    // empty field 9, and resultText as field 10 when set.
    const QString amount = b.authorised.isEmpty() ? QString::number(grosze) : b.authorised;
    QStringList s2{txToken, "S2", b.status, "123456", "", "4111********1111", "VISA", amount, "PLN", ""};
    if (!b.resultText.isEmpty()) s2 << b.resultText;
    QByteArray other(16, '\0');
    // garbledResult seals under 16 random bytes, so the register holds no key that opens the
    // result.
    if (b.garbledResult) RAND_bytes(reinterpret_cast<unsigned char*>(other.data()), 16);
    say(s2, true, b.garbledResult ? other : QByteArray());
  }
};

// Binding loopback with port 0 lets the system pick a free port, read back afterwards with
// getsockname.
PaytelTerminal::PaytelTerminal(double timeScale) : scale_(timeScale) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listen_, 4);
  socklen_t l = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &l);
  port_ = ntohs(a.sin_port);
  // Made before anyone connects: a real terminal has its pair long before.
  rsa_ = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048));
  // The accept thread starts last, once port and key pair exist.
  thread_ = std::thread([this] { run(); });
}

PaytelTerminal::~PaytelTerminal() {
  // run and the Conn loops check stop_ between short polls, so the join returns; the key pair is
  // freed only after no connection can still use it.
  stop_ = true;
  thread_.join();
  ::close(listen_);
  EVP_PKEY_free(rsa_);
}

// Rounded to the nearest millisecond: 3000 ms at scale 0.1 is 300.
int PaytelTerminal::scaled(int ms) const { return static_cast<int>(std::lround(ms * scale_)); }

void PaytelTerminal::run() {
  while (!stop_) {
    pollfd p{listen_, POLLIN, 0};
    // 20 ms polls keep stop_ checked while no one connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) continue;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Connections are served one at a time on this thread, a second one waiting in the backlog
    // until the first closes; open_ is what waitClosed watches.
    open_ = true;
    serve(fd);
    ::close(fd);
    open_ = false;
  }
}

void PaytelTerminal::serve(int fd) {
  Behaviour b;
  {
    // Behaviour is copied at connect time, so setBehaviour during a connection takes effect from
    // the next one.
    std::lock_guard l(m_);
    b = b_;
  }
  Conn c(*this, fd, b);
  c.serve();
}

void PaytelTerminal::setBehaviour(const Behaviour& b) {
  std::lock_guard l(m_);
  b_ = b;
}

void PaytelTerminal::setKey(const QByteArray& key) {
  std::lock_guard l(m_);
  key_ = key;
}

QByteArray PaytelTerminal::key() const {
  std::lock_guard l(m_);
  return key_;
}

QList<QStringList> PaytelTerminal::heard() const {
  std::lock_guard l(m_);
  return heard_;
}

QStringList PaytelTerminal::codes() const {
  QStringList out;
  // value(1) gives an empty code for an entry with fewer than two fields.
  for (const QStringList& f : heard()) out << f.value(1);
  return out;
}

int PaytelTerminal::naksSent() const {
  std::lock_guard l(m_);
  return naks_;
}

int PaytelTerminal::resent() const {
  std::lock_guard l(m_);
  return resent_;
}

bool PaytelTerminal::keyCheckMatched() const {
  std::lock_guard l(m_);
  return kcvOk_;
}

bool PaytelTerminal::waitClosed(int timeoutMs) const {
  // Polls open_ every 5 ms; true once no connection is being served.
  const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (open_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return !open_;
}

}  // namespace sim
