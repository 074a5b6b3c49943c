/*
 * Simulates the STX printer: the framer cuts incoming bytes into frames, and answer checks each
 * frame's CRC and number, records it, then sends a scripted reply, applies a scripted fault or
 * runs execute. execute dispatches on the command name to the receipt steps (line, payment, close)
 * and the reports, which share the open flag and the current receipt. A receipt must be opened
 * with LOR before lines, payments and the closing total; closing or cancelling ends it. One mutex
 * guards all state and is taken by answer and by every accessor a test calls.
 */
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/LineValue.h"

#include "platform/core/Cp1250.h"

#include <QDate>
#include <array>
#include <cmath>
#include <optional>

namespace sim {
namespace {

const char STX = 0x02;
const char ETX = 0x03;
const char FS = 0x1C;
const char GS = 0x1D;
const char RS = 0x1E;

// CRC-16/ARC from a table of the reflected polynomial.
quint16 arc(const QByteArray& bytes) {
  // The table is built once, on the first call; initialising a function-local static is
  // thread-safe in C++.
  static const std::array<quint16, 256> table = [] {
    std::array<quint16, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
      unsigned v = i;
      for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xA001 : v >> 1;
      t[i] = static_cast<quint16>(v);
    }
    return t;
  }();
  quint16 crc = 0;
  // Starts from 0 with no final XOR, one table lookup per byte.
  for (char c : bytes) crc = static_cast<quint16>((crc >> 8) ^ table[(crc ^ static_cast<quint8>(c)) & 0xFF]);
  return crc;
}

// Four uppercase hex digits, zero-padded, the form the checksum takes inside a frame.
QByteArray digits(quint16 crc) { return QString::asprintf("%04X", crc).toLatin1(); }

// "12,34", "-0,05": grosze; nothing else is an amount.
std::optional<qint64> amount(const QString& t) {
  const bool minus = t.startsWith(QLatin1Char('-'));
  const QString a = minus ? t.mid(1) : t;
  const qsizetype comma = a.indexOf(QLatin1Char(','));
  // The comma needs at least one digit before it and exactly two after: "12,34" passes, "1,5" and
  // ",50" fail.
  if (comma < 1 || a.size() - comma != 3) return std::nullopt;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (i != comma && !a.at(i).isDigit()) return std::nullopt;
  // "12,34" gives 12 * 100 + 34 = 1234 grosze; "-0,05" gives -5.
  const qint64 v = a.left(comma).toLongLong() * 100 + a.mid(comma + 1).toLongLong();
  return minus ? -v : v;
}

// "2", "1,5": a quantity with a comma and at most four decimals.
std::optional<double> quantity(const QString& t) {
  if (t.isEmpty() || t.contains(QLatin1Char('.'))) return std::nullopt;
  const qsizetype comma = t.indexOf(QLatin1Char(','));
  // A comma, when present, must not come first and must be followed by one to four digits: "1,5"
  // passes, "1," and "1,12345" fail; no comma means a whole number.
  if (comma == 0 || (comma > 0 && (t.size() - comma - 1 < 1 || t.size() - comma - 1 > 4))) return std::nullopt;
  bool ok = false;
  const double v = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
  if (!ok || v <= 0) return std::nullopt;
  return v;
}

// yymmdd.
bool isDate(const QString& t) {
  // The two-digit year is read as 20yy, so a month or day that does not exist makes the text
  // invalid.
  return t.size() == 6 && QDate::fromString(QStringLiteral("20") + t, QStringLiteral("yyyyMMdd")).isValid();
}

}  // namespace

std::unique_ptr<ElzabStxPrinter> ElzabStxPrinter::attach(std::unique_ptr<ElzabStxPrinter> p, bool tcp) {
  ElzabStxPrinter* self = p.get();
  // The responder holds a raw pointer to the printer; the printer owns the device and resets it in
  // its destructor.
  auto responder = [self](const QByteArray& r) { return self->answer(r); };
  p->device_ = tcp ? ScriptedDevice::tcp(framer(), responder) : ScriptedDevice::pty(framer(), responder);
  return p;
}

std::unique_ptr<ElzabStxPrinter> ElzabStxPrinter::tcp() {
  return attach(std::unique_ptr<ElzabStxPrinter>(new ElzabStxPrinter()), true);
}

std::unique_ptr<ElzabStxPrinter> ElzabStxPrinter::pty() {
  return attach(std::unique_ptr<ElzabStxPrinter>(new ElzabStxPrinter()), false);
}

// Resetting the device first stops the responder while the mutex and the state answer uses still
// exist.
ElzabStxPrinter::~ElzabStxPrinter() { device_.reset(); }

Framer ElzabStxPrinter::framer() {
  return [](const QByteArray& pending) -> qsizetype {
    // Returns 0 to wait for more bytes, 1 to drop a stray byte, and otherwise the length of a
    // frame up to and including its first ETX.
    if (pending.isEmpty()) return 0;
    if (pending.at(0) != STX) return 1;  // noise between frames
    const qsizetype end = pending.indexOf(ETX);
    return end < 0 ? 0 : end + 1;
  };
}

QString ElzabStxPrinter::errorText(int error) {
  switch (error) {
    case kChecksum: return QStringLiteral("Błąd sumy kontrolnej");
    case kUnknown: return QStringLiteral("Nieznany rozkaz");
    case kField: return QStringLiteral("Błędne pole rozkazu");
    case kNotOpen: return QStringLiteral("Paragon nie jest otwarty");
    case kAlreadyOpen: return QStringLiteral("Paragon jest już otwarty");
    case kValue: return QStringLiteral("Wartość niezgodna z ceną i ilością");
    case kTotal: return QStringLiteral("Suma niezgodna z pozycjami");
    case kUnpaid: return QStringLiteral("Płatności nie pokrywają sumy");
  }
  return QStringLiteral("Nieznany błąd");
}

void ElzabStxPrinter::failNth(const QString& name, int nth, Fault fault, int error) {
  std::lock_guard lock(m_);
  faults_.insert(qMakePair(name, nth), qMakePair(fault, error));
}

void ElzabStxPrinter::replyNth(const QString& name, int nth, const QByteArray& body) {
  std::lock_guard lock(m_);
  replies_.insert(qMakePair(name, nth), body);
}

void ElzabStxPrinter::setSilent(bool silent) {
  std::lock_guard lock(m_);
  silent_ = silent;
}

void ElzabStxPrinter::setStatus(quint32 printer, quint32 mode) {
  std::lock_guard lock(m_);
  printerStatus_ = printer;
  modeStatus_ = mode;
}

void ElzabStxPrinter::setPrintoutFile(const QString& path) {
  std::lock_guard lock(m_);
  paper_.setFile(path);
}

QList<StxCommand> ElzabStxPrinter::commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

QStringList ElzabStxPrinter::texts() const {
  std::lock_guard lock(m_);
  QStringList out;
  for (const StxCommand& c : commands_) out << c.text;
  return out;
}

QList<int> ElzabStxPrinter::numbers() const {
  std::lock_guard lock(m_);
  QList<int> out;
  for (const StxCommand& c : commands_) out << c.number;
  return out;
}

QList<ElzabReceipt> ElzabStxPrinter::receipts() const {
  std::lock_guard lock(m_);
  return receipts_;
}

int ElzabStxPrinter::cancelledReceipts() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool ElzabStxPrinter::receiptOpen() const {
  std::lock_guard lock(m_);
  return open_;
}

QStringList ElzabStxPrinter::reports() const {
  std::lock_guard lock(m_);
  return reports_;
}

QString ElzabStxPrinter::printout() const {
  std::lock_guard lock(m_);
  return paper_.text();
}

QByteArray ElzabStxPrinter::frame(const QByteArray& body) { return STX + body + digits(arc(body)) + ETX; }

Reply ElzabStxPrinter::answer(const QByteArray& request) {
  std::lock_guard lock(m_);
  StxCommand c;
  c.raw = request;
  // A request is STX, payload, four checksum digits and ETX: in a 12-byte request the payload is
  // bytes 1 to 6 and the checksum bytes 7 to 10. A request shorter than 7 bytes never has its
  // checksum accepted.
  const QByteArray payload = request.mid(1, request.size() - 6);
  const QByteArray sum = request.mid(request.size() - 5, 4);
  c.checksum = request.size() >= 7 && sum == digits(arc(payload));
  const qsizetype fs = payload.indexOf(FS);
  bool numbered = false;
  // The number is the text before the first FS; with FS at the start, FS missing or a non-numeric
  // prefix, the number is -1.
  const int number = fs > 0 ? payload.left(fs).toInt(&numbered) : -1;
  c.number = numbered ? number : -1;
  c.text = fs >= 0 ? platform::cp1250::decode(payload.mid(fs + 1)) : QString();
  c.name = c.text.section(QChar(GS), 0, 0);
  commands_.append(c);
  // Every request is recorded first, even one that gets no reply; without a readable number no
  // reply can be addressed.
  if (silent_ || c.number < 0) return Reply::silence();
  const QByteArray n = QByteArray::number(c.number);
  // A bad checksum is answered with error 1 before the command is counted, so it does not shift
  // the nth counts used by scripted replies and faults.
  if (!c.checksum) return Reply::of(frame(n + FS + QByteArray::number(kChecksum)));

  // Counts per name start at 1; a scripted reply for the same name and count wins over a scripted
  // fault.
  const int nth = ++seen_[c.name];
  const auto scripted = replies_.find(qMakePair(c.name, nth));
  if (scripted != replies_.end()) return Reply::of(frame(n + FS + *scripted));

  const auto fault = faults_.find(qMakePair(c.name, nth));
  QByteArray extra;
  if (fault == faults_.end()) {
    const int error = execute(c, extra);
    // The error-text reply carries no error number, only the fields execute put in extra.
    if (c.name == QStringLiteral("YER")) return Reply::of(frame(n + FS + extra));
    return Reply::of(frame(n + FS + QByteArray::number(error) + extra));
  }
  switch (fault->first) {
    case Fault::Refuse: return Reply::of(frame(n + FS + QByteArray::number(fault->second)));
    case Fault::Silent: return Reply::silence();
    case Fault::ExecutedSilent: execute(c, extra); return Reply::silence();
    case Fault::Garbage: execute(c, extra); return Reply::of(QByteArray("\x02\x3f\xff\x3f\x03"));
    case Fault::DropLink: return Reply::dropLink();
    case Fault::BadChecksum: {
      const int error = execute(c, extra);
      return Reply::of(corrupt(frame(n + FS + QByteArray::number(error) + extra), 2));
    }
    case Fault::OtherNumber: {
      const int error = execute(c, extra);
      // Appending '2' to the number makes the reply address another command: number 7 is answered
      // as 72.
      return Reply::of(frame(n + '2' + FS + QByteArray::number(error) + extra));
    }
  }
  return Reply::silence();
}

int ElzabStxPrinter::execute(const StxCommand& c, QByteArray& extra) {
  // Element 0 of the split is the name itself, so fields holds only what follows the first GS.
  const QStringList fields = c.text.split(QChar(GS)).mid(1);
  const QString& name = c.name;
  if (name == QStringLiteral("YSR")) {
    // Two fields, SA2 and SA4, each 'B' followed by eight uppercase hex digits of its status word.
    extra = GS + QByteArray("SA2") + RS + 'B' + QString::asprintf("%08X", printerStatus_).toLatin1() + GS +
            QByteArray("SA4") + RS + 'B' + QString::asprintf("%08X", modeStatus_).toLatin1();
    return 0;
  }
  if (name == QStringLiteral("YER")) {
    const QString asked = fields.value(0);
    // The asked field's first character is skipped and the rest read as the error number; the
    // field itself is echoed back before the text.
    const int error = asked.mid(1).toInt();
    extra = GS + asked.toLatin1() + GS + 'U' + platform::cp1250::encodeLossy(errorText(error));
    return 0;
  }
  if (name == QStringLiteral("LOR")) {
    if (open_) return kAlreadyOpen;
    open_ = true;
    current_ = ElzabReceipt{};
    return 0;
  }
  // LCL with field RB cancels; any other LCL falls through to closing the receipt.
  if (name == QStringLiteral("LCL") && fields.value(0) == QStringLiteral("RB")) {
    if (!open_) return kNotOpen;
    open_ = false;
    ++cancelled_;
    return 0;
  }
  // Reports are dispatched before the open check below; they refuse on their own when a receipt is
  // open.
  if (name == QStringLiteral("RRP") || name == QStringLiteral("RPP")) return report(c, fields);
  // Unknown names get error 2 whether or not a receipt is open.
  if (!QStringList{"LNP", "LAL", "LIT", "LBP", "LCL"}.contains(name)) return kUnknown;
  if (!open_) return kNotOpen;
  if (name == QStringLiteral("LNP")) {
    if (fields.size() != 1 || !fields[0].startsWith(QStringLiteral("OA"))) return kField;
    current_.nip = fields[0].mid(2);
    return 0;
  }
  if (name == QStringLiteral("LAL")) {
    if (fields.size() != 1 || !fields[0].startsWith(QStringLiteral("QA"))) return kField;
    current_.info << fields[0].mid(3);
    return 0;
  }
  if (name == QStringLiteral("LIT")) return line(fields);
  if (name == QStringLiteral("LBP")) return payment(fields);
  return close(fields);
}

// "GA" name "[" rate "]", "B" letter, "C" quantity, "D" price, "E" value, split at RS.
int ElzabStxPrinter::line(const QStringList& fields) {
  const QStringList f = fields.value(0).split(QChar(RS));
  if (fields.size() != 1 || f.size() != 5 || !f[0].startsWith(QStringLiteral("GA")) ||
      !f[1].startsWith(QLatin1Char('B')) || !f[2].startsWith(QLatin1Char('C')) || !f[3].startsWith(QLatin1Char('D')) ||
      !f[4].startsWith(QLatin1Char('E')))
    return kField;
  ElzabLine l;
  const QString named = f[0].mid(2);
  const qsizetype bracket = named.lastIndexOf(QLatin1Char('['));
  // The name before the last '[' must be 1 to 36 characters and the text must end with ']':
  // "Bread[A 23]" gives name "Bread" and rate "A 23".
  if (bracket < 1 || !named.endsWith(QLatin1Char(']')) || bracket > 36) return kField;
  l.name = named.left(bracket);
  l.rate = named.mid(bracket + 1, named.size() - bracket - 2);
  l.letter = f[1].mid(1);
  if (l.letter.size() != 1 || l.letter.at(0) < QLatin1Char('A') || l.letter.at(0) > QLatin1Char('G')) return kField;
  const auto q = quantity(f[2].mid(1));
  const auto price = amount(f[3].mid(1));
  const auto value = amount(f[4].mid(1));
  if (!q || !price || !value) return kField;
  // The quantity is kept with a point, as the printer shows it, while the value check below uses
  // the comma text.
  l.quantity = f[2].mid(1).replace(QLatin1Char(','), QLatin1Char('.'));
  l.price = *price;
  l.value = *value;
  if (l.price <= 0) return kField;
  // The value sent must equal what lineValue computes from the price and the comma quantity;
  // otherwise error 6 and the line is not added.
  if (lineValue(l.price, f[2].mid(1), QLatin1Char(',')) != l.value) return kValue;
  current_.lines << l;
  return 0;
}

// "KA" k, "B" name, "C" amount: payments numbered from 1 without gaps.
int ElzabStxPrinter::payment(const QStringList& fields) {
  const QStringList f = fields.value(0).split(QChar(RS));
  if (fields.size() != 1 || f.size() != 3 || !f[0].startsWith(QStringLiteral("KA")) ||
      !f[1].startsWith(QLatin1Char('B')) || !f[2].startsWith(QLatin1Char('C')))
    return kField;
  bool ok = false;
  const int k = f[0].mid(2).toInt(&ok);
  const auto a = amount(f[2].mid(1));
  // Payment numbers must run 1, 2, 3 in order: a repeated or skipped number, or an amount not
  // above zero, is refused.
  if (!ok || k != current_.payments.size() + 1 || !a || *a <= 0) return kField;
  current_.payments << ElzabPayment{f[1].mid(1), k, *a};
  return 0;
}

// "RA" total: it must match the lines, and the payments must cover it.
int ElzabStxPrinter::close(const QStringList& fields) {
  if (fields.size() != 1 || !fields[0].startsWith(QStringLiteral("RA"))) return kField;
  const auto total = amount(fields[0].mid(2));
  if (!total) return kField;
  qint64 sum = 0, paid = 0;
  for (const ElzabLine& l : current_.lines) sum += l.value;
  for (const ElzabPayment& p : current_.payments) paid += p.amount;
  // A failed check leaves the receipt open with its lines and payments, so the total can be sent
  // again.
  if (current_.lines.isEmpty() || sum != *total) return kTotal;
  // Payments may exceed the total; only falling short is refused: total 1000 with payments 600 and
  // 300 gives error 8.
  if (paid < *total) return kUnpaid;
  current_.total = *total;
  open_ = false;
  receipts_ << current_;
  // Only a receipt that closes is stored in receipts and printed; a cancelled one is only counted.
  paper_.print(PaperRoll::receipt(current_));
  return 0;
}

// Daily "I1" "J1"; monthly "E1|E3" "FB" yymm; periodic "E1|E3" "FE" yymmdd RS "F" yymmdd.
int ElzabStxPrinter::report(const StxCommand& c, const QStringList& fields) {
  if (open_) return kAlreadyOpen;
  QString title;
  if (c.name == QStringLiteral("RRP")) {
    // The daily report takes exactly the two fields I1 and J1, in that order.
    if (fields != QStringList{"I1", "J1"}) return kField;
    title = QStringLiteral("RAPORT DOBOWY FISKALNY");
  } else {
    if (fields.size() != 2 || (fields[0] != QStringLiteral("E1") && fields[0] != QStringLiteral("E3"))) return kField;
    const QString& when = fields[1];
    // For FE, the text after the two-letter tag splits at RS into the start and the 'F'-prefixed
    // end.
    const QStringList range = when.mid(2).split(QChar(RS));
    // A month yymm is checked as the first day of that month.
    if (when.startsWith(QStringLiteral("FB")) && isDate(when.mid(2) + QStringLiteral("01"))) {
      title = QStringLiteral("RAPORT MIESIĘCZNY ") + when.mid(2);
    } else if (when.startsWith(QStringLiteral("FE")) && range.size() == 2 && isDate(range[0]) &&
               range[1].startsWith(QLatin1Char('F')) && isDate(range[1].mid(1))) {
      title = QStringLiteral("RAPORT OKRESOWY ") + range[0] + QStringLiteral("-") + range[1].mid(1);
    } else {
      return kField;
    }
    if (fields[0] == QStringLiteral("E3")) title += QStringLiteral(" (PODSUMOWANIE)");
  }
  // The command text is recorded as sent, and only the title is printed.
  reports_ << c.text;
  paper_.print({title});
  return 0;
}

}  // namespace sim
