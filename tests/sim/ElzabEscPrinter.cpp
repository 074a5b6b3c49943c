/*
 * Simulates an Elzab escape-protocol printer behind a ScriptedDevice. The framer cuts the incoming
 * bytes into commands, and answer logs each one under the mutex and counts it per command byte. It
 * then either runs the command through execute or applies a fault set by failNth. execute keeps
 * the receipt state: '!' opens it, 0x06 lines are checked by line with their status kept for 'P',
 * the total, NIP, info and payments fill current_, and '$' closes it through finish. The accessors
 * copy state out under the same lock.
 */
#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/LineValue.h"

#include "platform/core/Cp1250.h"

#include <cmath>

namespace sim {
namespace {

const char ESC = 0x1B;
constexpr qsizetype kLineFields = 49;  // after ESC 0x06
// Counts exclude ESC and the command byte; framer adds 2 for those.
constexpr qsizetype kPaymentFields = 18;
constexpr qsizetype kTotalFields = 4;

// Line status bytes this printer reports after a refused line.
constexpr quint8 kNotOpen = 0x01;
constexpr quint8 kBadField = 0x02;
constexpr quint8 kBadValue = 0x03;
constexpr quint8 kBadRate = 0x04;

// Reads four bytes as little-endian, highest byte first: bytes 01 02 00 00 give 0x0201 = 513.
qint32 le32(const QByteArray& b, qsizetype at) {
  quint32 v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<quint8>(b.at(at + i));
  return static_cast<qint32>(v);
}

// Codes 0x05 and 0x06 are out of order (0x06 gives E, 0x05 gives G). Any unlisted code gives an
// empty string, which line reports as kBadRate.
QString letterOfCode(quint8 code) {
  switch (code) {
    case 0x01: return QStringLiteral("A");
    case 0x02: return QStringLiteral("B");
    case 0x03: return QStringLiteral("C");
    case 0x04: return QStringLiteral("D");
    case 0x06: return QStringLiteral("E");
    case 0x07: return QStringLiteral("F");
    case 0x05: return QStringLiteral("G");
  }
  return QString();
}

Reply byte(char b) { return Reply::of(QByteArray(1, b)); }

}  // namespace

std::unique_ptr<ElzabEscPrinter> ElzabEscPrinter::attach(std::unique_ptr<ElzabEscPrinter> p, bool tcp) {
  ElzabEscPrinter* self = p.get();
  auto responder = [self](const QByteArray& r) { return self->answer(r); };
  p->device_ = tcp ? ScriptedDevice::tcp(framer(), responder) : ScriptedDevice::pty(framer(), responder);
  return p;
}

std::unique_ptr<ElzabEscPrinter> ElzabEscPrinter::tcp() {
  return attach(std::unique_ptr<ElzabEscPrinter>(new ElzabEscPrinter()), true);
}

std::unique_ptr<ElzabEscPrinter> ElzabEscPrinter::pty() {
  return attach(std::unique_ptr<ElzabEscPrinter>(new ElzabEscPrinter()), false);
}

// Resetting device_ here stops the responder, which holds a raw this, before any member, the mutex
// included, is destroyed.
ElzabEscPrinter::~ElzabEscPrinter() { device_.reset(); }

// The length of each command is known from its command byte, but for the NIP, which has
// no terminator: it runs to the next ESC or the end of what has arrived.
Framer ElzabEscPrinter::framer() {
  // Returns the byte count of the first complete command, or 0 to wait for more. For example, ESC
  // 0x07 needs 6 bytes, so with 5 arrived it returns 0. The 0x09 length counts the LF.
  return [](const QByteArray& pending) -> qsizetype {
    if (pending.isEmpty()) return 0;
    if (pending.at(0) != ESC) return 1;
    if (pending.size() < 2) return 0;
    auto fixed = [&](qsizetype fields) -> qsizetype { return pending.size() >= 2 + fields ? 2 + fields : 0; };
    switch (static_cast<quint8>(pending.at(1))) {
      case 0x06: return fixed(kLineFields);
      case 0x07: return fixed(kTotalFields);
      case 0x81: return fixed(kPaymentFields);
      case 0x09: {
        const qsizetype lf = pending.indexOf('\n', 2);
        return lf < 0 ? 0 : lf + 1;
      }
      case 'O': {
        const qsizetype next = pending.indexOf(ESC, 2);
        return next < 0 ? pending.size() : next;
      }
      // Any other command byte is a two-byte command without fields.
      default: return 2;
    }
  };
}

void ElzabEscPrinter::failNth(quint8 code, int nth, Fault fault) {
  std::lock_guard lock(m_);
  // A second call for the same code and nth replaces the earlier fault.
  faults_.insert(qMakePair(code, nth), fault);
}

void ElzabEscPrinter::setSilent(bool silent) {
  std::lock_guard lock(m_);
  silent_ = silent;
}

void ElzabEscPrinter::setStatus(quint8 status) {
  std::lock_guard lock(m_);
  status_ = status;
}

void ElzabEscPrinter::setPrintoutFile(const QString& path) {
  std::lock_guard lock(m_);
  paper_.setFile(path);
}

QList<EscCommand> ElzabEscPrinter::commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

QList<quint8> ElzabEscPrinter::codes() const {
  std::lock_guard lock(m_);
  QList<quint8> out;
  for (const EscCommand& c : commands_) out << c.code;
  return out;
}

QList<ElzabReceipt> ElzabEscPrinter::receipts() const {
  std::lock_guard lock(m_);
  return receipts_;
}

int ElzabEscPrinter::cancelledReceipts() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool ElzabEscPrinter::receiptOpen() const {
  std::lock_guard lock(m_);
  return open_;
}

int ElzabEscPrinter::dailyReports() const {
  std::lock_guard lock(m_);
  return daily_;
}

QString ElzabEscPrinter::printout() const {
  std::lock_guard lock(m_);
  return paper_.text();
}

Reply ElzabEscPrinter::answer(const QByteArray& request) {
  std::lock_guard lock(m_);
  EscCommand c;
  c.raw = request;
  // The framer hands a non-ESC byte over alone, so checking the first byte is enough.
  c.stray = request.at(0) != ESC;
  c.code = c.stray ? 0 : static_cast<quint8>(request.at(1));
  commands_.append(c);
  // Stray bytes and silent mode are logged but never counted in seen_ or executed.
  if (c.stray || silent_) return Reply::silence();

  // seen_ is never reset, so failNth(0x06, 2, ...) hits the second line ever sent, even in a later
  // receipt.
  const int nth = ++seen_[c.code];
  const auto fault = faults_.find(qMakePair(c.code, nth));
  if (fault == faults_.end()) return execute(c);
  switch (*fault) {
    case Fault::Refuse:
      if (c.code == 'P') return Reply::of(QByteArray(1, kACK) + QByteArray(1, char(kBadValue)));
      // The refused line is not stored, but the next 'P' reports kBadValue for it.
      if (c.code == 0x06) lineStatus_ = kBadValue;
      // Commands without a reply are refused in silence; "P" tells about a line.
      if (c.code == 0x06 || c.code == 0x07 || c.code == 0x09 || c.code == 0x81) return Reply::silence();
      return byte(kNAK);
    case Fault::Silent: return Reply::silence();
    case Fault::ExecutedSilent: execute(c); return Reply::silence();
    case Fault::Garbage: execute(c); return Reply::of(QByteArray("\x3f\xff"));
    case Fault::DropLink: return Reply::dropLink();
  }
  return Reply::silence();
}

Reply ElzabEscPrinter::execute(const EscCommand& c) {
  // Field bytes start after ESC and the command byte.
  const QByteArray fields = c.raw.mid(2);
  switch (c.code) {
    case '#':
      // Clearing the queue ends a receipt left unfinished.
      if (open_) ++cancelled_;
      open_ = false;
      return byte(kACK);
    case '!':
      // A second '!' is refused and leaves the open receipt untouched.
      if (open_) return byte(kNAK);
      open_ = true;
      totalSent_ = false;
      lineStatus_ = 0;
      current_ = ElzabReceipt{};
      return byte(kACK);
    case 0x06:
      lineStatus_ = line(fields);
      return Reply::silence();
    case 'P': {
      // Reading clears the status, so a second 'P' with no new line answers ACK and 0.
      const quint8 s = lineStatus_;
      lineStatus_ = 0;
      return Reply::of(QByteArray(1, kACK) + QByteArray(1, static_cast<char>(s)));
    }
    case 0x07:
      if (open_) {
        // Outside a receipt the total is dropped and totalSent_ stays false.
        current_.total = le32(fields, 0);
        totalSent_ = true;
      }
      return Reply::silence();
    case 'O':
      if (open_) current_.nip = platform::cp1250::decode(fields);
      return byte(kACK);
    case 0x09:
      // chopped(1) drops the LF that the framer kept in the request.
      if (open_) current_.info << platform::cp1250::decode(fields.chopped(1));
      return Reply::silence();
    case 0x81:
      if (open_) {
        // Byte 0 is the payment code, bytes 1 to 13 the name and bytes 14 to 17 the amount.
        current_.payments << ElzabPayment{platform::cp1250::decode(fields.mid(1, 13)), static_cast<quint8>(fields.at(0)),
                                          le32(fields, 14)};
      }
      return Reply::silence();
    case '$': return byte(finish() ? kACK : kNAK);
    case '%':
      // A daily report is refused while a receipt is open.
      if (open_) return byte(kNAK);
      ++daily_;
      paper_.print({QStringLiteral("RAPORT DOBOWY FISKALNY"), QStringLiteral("Nr %1").arg(daily_)});
      return byte(kACK);
    case 0x95: return byte(static_cast<char>(status_));
  }
  return Reply::silence();
}

// 0x20, name and [rate] in 28 characters, 0x30, quantity and its decimals, unit (4),
// price, ESC and the rate code, value.
quint8 ElzabEscPrinter::line(const QByteArray& f) {
  // Offsets: 0 holds 0x20, 1 to 28 the name and rate, 29 holds 0x30, 30 to 33 the quantity, 34 its
  // decimals, 35 to 38 the unit, 39 to 42 the price, 43 ESC, 44 the rate code and 45 to 48 the
  // value.
  if (!open_) return kNotOpen;
  if (f.size() != kLineFields || f.at(0) != 0x20 || f.at(29) != 0x30 || f.at(43) != ESC) return kBadField;
  const QString field = platform::cp1250::decode(f.mid(1, 28));
  const qsizetype bracket = field.lastIndexOf(QLatin1Char('['));
  // The ']' must be the field's last character. For example, "Bread[23]" gives the name "Bread"
  // and the rate "23".
  if (bracket < 0 || !field.endsWith(QLatin1Char(']'))) return kBadField;
  ElzabLine l;
  l.name = field.left(bracket);
  l.rate = field.mid(bracket + 1, field.size() - bracket - 2);
  const qint32 q = le32(f, 30);
  const int decimals = static_cast<quint8>(f.at(34));
  if (decimals > 4 || q <= 0) return kBadField;
  // A quantity of 1500 with 3 decimals gives "1.500".
  l.quantity = QString::number(q / std::pow(10.0, decimals), 'f', decimals);
  l.unit = platform::cp1250::decode(f.mid(35, 4));
  l.price = le32(f, 39);
  l.letter = letterOfCode(static_cast<quint8>(f.at(44)));
  l.value = le32(f, 45);
  // Checks run in order: rate code, then price, then value. The sent value must equal lineValue
  // exactly.
  if (l.letter.isEmpty()) return kBadRate;
  if (l.price <= 0) return kBadField;
  if (lineValue(l.price, q, decimals) != l.value) return kBadValue;
  current_.lines << l;
  return 0;
}

// The receipt ends only when its total matches its lines and the payments cover it; a
// receipt without payments is paid in full in cash.
bool ElzabEscPrinter::finish() {
  if (!open_ || current_.lines.isEmpty() || !totalSent_) return false;
  qint64 sum = 0, paid = 0;
  for (const ElzabLine& l : current_.lines) sum += l.value;
  for (const ElzabPayment& p : current_.payments) paid += p.amount;
  if (sum != current_.total) return false;
  // Overpaying is accepted. With lines of 500 and 250 and a total of 750, a single payment of 700
  // fails and one of 800 closes the receipt.
  if (!current_.payments.isEmpty() && paid < current_.total) return false;
  open_ = false;
  // The receipt is kept and printed only once it has passed every check.
  receipts_ << current_;
  paper_.print(PaperRoll::receipt(current_));
  return true;
}

}  // namespace sim
