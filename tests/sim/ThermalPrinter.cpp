/*
 * Simulates the printer on top of ScriptedDevice: each request the thermal framer cuts out reaches
 * answer() on the device's thread, which under m_ records it, applies any fault set by failNth,
 * checks the checksum and dispatches by code to handle(). Receipt commands build the open receipt
 * in current_ and move it to receipts_ on a valid closing. DLE and ENQ are answered with the
 * status or transaction byte; other commands with report frames that only error mode 3 sends. The
 * test's setters and getters take the same mutex, so they can run while the device thread serves.
 */
#include "tests/sim/ThermalPrinter.h"
#include "tests/sim/LineValue.h"

#include "tests/sim/ThermalFraming.h"

#include <cmath>
#include <utility>

namespace sim {
namespace {

using thermal_framing::frame;

// "12.34" or "-0.05" as grosze; nullopt when not an amount.
std::optional<qint64> grosze(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);
  if (!ok) return std::nullopt;
  // Amounts are rounded to whole grosze: "12.34" gives 1234, "-0.05" gives -5.
  return std::llround(v * 100);
}

}  // namespace

std::unique_ptr<ThermalPrinter> ThermalPrinter::tcp() {
  std::unique_ptr<ThermalPrinter> p(new ThermalPrinter());
  ThermalPrinter* self = p.get();
  // The responder holds a raw pointer back to the printer, which stays valid because the device is
  // owned by the printer and destroyed first.
  p->device_ = ScriptedDevice::tcp(thermal_framing::framer(), [self](const QByteArray& r) { return self->answer(r); });
  return p;
}

std::unique_ptr<ThermalPrinter> ThermalPrinter::pty() {
  std::unique_ptr<ThermalPrinter> p(new ThermalPrinter());
  ThermalPrinter* self = p.get();
  p->device_ = ScriptedDevice::pty(thermal_framing::framer(), [self](const QByteArray& r) { return self->answer(r); });
  return p;
}

// Resetting the device first stops its thread, which calls answer() through the printer, before
// the other members are destroyed.
ThermalPrinter::~ThermalPrinter() { device_.reset(); }

void ThermalPrinter::setStatus(quint8 status) {
  std::lock_guard lock(m_);
  status_ = status;
}

void ThermalPrinter::setIdentification(const QString& text) {
  std::lock_guard lock(m_);
  identification_ = text;
}

void ThermalPrinter::setRates(const QStringList& sevenRates) {
  std::lock_guard lock(m_);
  rates_ = sevenRates;
}

void ThermalPrinter::setVatReply(const QByteArray& reply) {
  std::lock_guard lock(m_);
  vatReply_ = reply;
}

void ThermalPrinter::failNth(const QString& code, int nth, int errorCode) {
  std::lock_guard lock(m_);
  // Keyed by code and ordinal; setting the same pair again replaces the earlier fault.
  faults_.insert(qMakePair(code, nth), errorCode);
}

QList<ThermalCommand> ThermalPrinter::commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

QStringList ThermalPrinter::payloads() const {
  std::lock_guard lock(m_);
  QStringList out;
  for (const ThermalCommand& c : commands_)
    if (!c.status) out << c.payload;
  return out;
}

QList<ThermalReceipt> ThermalPrinter::receipts() const {
  std::lock_guard lock(m_);
  return receipts_;
}

int ThermalPrinter::cancelledReceipts() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool ThermalPrinter::receiptOpen() const {
  std::lock_guard lock(m_);
  return open_;
}

int ThermalPrinter::errorMode() const {
  std::lock_guard lock(m_);
  return errorMode_;
}

int ThermalPrinter::unreported() const {
  std::lock_guard lock(m_);
  return unreported_;
}

Reply ThermalPrinter::report(int code, const QString& id) {
  // In error modes 0 to 2 the command gets no answer at all and is only counted in unreported_.
  if (errorMode_ != 3) {
    ++unreported_;
    return Reply::silence();
  }
  // In mode 3, report(0, "$h") sends the frame "0#Z$h".
  return Reply::of(frame(QString::number(code) + QStringLiteral("#Z") + id));
}

// 011 fiscal, last command done, receipt open, last receipt ended well.
quint8 ThermalPrinter::transactionByte() const {
  // Bits 0x60, 0x08 and 0x04 are always set: an open receipt after an unfinished one gives 0x6E,
  // no receipt open after a closed one gives 0x6D.
  return static_cast<quint8>(0x60 | 0x08 | 0x04 | (open_ ? 0x02 : 0) | (lastReceiptClosed_ ? 0x01 : 0));
}

int ThermalPrinter::drawerOpenings() const {
  std::lock_guard lock(m_);
  return drawer_;
}

Reply ThermalPrinter::answer(const QByteArray& request) {
  std::lock_guard lock(m_);
  // The held report is taken before respond(), so a kReplyLate on this very request holds its own
  // report for the next request instead of sending it now.
  const QByteArray late = std::exchange(heldReport_, QByteArray());
  Reply reply = respond(request);
  if (!late.isEmpty()) reply.chunks.insert(reply.chunks.begin(), late);
  return reply;
}

Reply ThermalPrinter::respond(const QByteArray& request) {
  ThermalCommand c;
  c.raw = request;
  if (request.size() == 1) {
    const char b = request.at(0);
    // A lone byte other than DLE or ENQ is recorded with an empty code and not answered.
    c.status = b == '\x10' || b == '\x05';
    c.code = b == '\x10' ? QStringLiteral("DLE") : b == '\x05' ? QStringLiteral("ENQ") : QString();
    commands_.append(c);
    if (!c.status) return Reply::silence();
    // seen_ counts each code from 1, so failNth(code, 1, ...) hits the first such request.
    const int nth = ++seen_[c.code];
    const auto fault = faults_.find(qMakePair(c.code, nth));
    if (fault != faults_.end() && *fault == kDropLink) return Reply::dropLink();
    // Error codes mean nothing to a lone byte, since it has no report: every fault but kDropLink
    // just leaves it unanswered.
    if (fault != faults_.end()) return Reply::silence();
    return Reply::of(QByteArray(1, static_cast<char>(b == '\x10' ? status_ : transactionByte())));
  }
  const thermal_framing::Received r = thermal_framing::parse(request);
  c.payload = r.payload;
  c.checksum = r.checksum;
  c.code = thermal_framing::code(c.payload, QStringLiteral("$#"));
  commands_.append(c);

  // The count includes refused and faulty commands; a frame with no marker counts under the empty
  // code.
  const int nth = ++seen_[c.code];
  const auto fault = faults_.find(qMakePair(c.code, nth));
  if (fault != faults_.end()) {
    if (*fault == kNoReply) return Reply::silence();
    if (*fault == kDropLink) return Reply::dropLink();
    if (*fault == kReplyLost) {
      // handle() carries the command out, so receipts and counters change even though its answer
      // is dropped.
      handle(c);
      return Reply::silence();
    }
    if (*fault == kReplyGarbled) {
      handle(c);
      return Reply::of(frame(QStringLiteral("?x#Q")));
    }
    if (*fault == kReplyLate) {
      // A time of its own would race the driver's limit on one side and its next wait on
      // the other; the driver's next request marks that it has stopped waiting.
      for (const QByteArray& chunk : handle(c).chunks) heldReport_ += chunk;
      return Reply::silence();
    }
    // A positive error code refuses the command without carrying it out, and is reported only in
    // error mode 3.
    return report(*fault, c.code);
  }
  // Only the VAT query goes without a checksum.
  if (!c.checksum && c.payload != QStringLiteral("23#s")) return report(2, c.code);
  return handle(c);
}

Reply ThermalPrinter::handle(const ThermalCommand& c) {
  const QString& p = c.payload;
  if (c.code == QStringLiteral("#v")) return Reply::of(frame(QStringLiteral("1#R") + identification_));
  if (c.code == QStringLiteral("#s")) {
    if (!vatReply_.isEmpty()) return Reply::of(vatReply_);
    QStringList parts{QStringLiteral("2#X")};
    parts << rates_;
    // The default reply is "2#X/23.00/8.00/5.00/0.00/100.00/101.00/101.00" followed by ten "/0"
    // fields.
    for (int i = 0; i < 10; ++i) parts << QStringLiteral("0");
    return Reply::of(frame(parts.join(QLatin1Char('/'))));
  }
  if (c.code == QStringLiteral("#e")) {
    // The new mode answers its own command.
    const QString mode = p.left(p.indexOf(QStringLiteral("#e")));
    if (mode.size() != 1 || mode.at(0) < QLatin1Char('0') || mode.at(0) > QLatin1Char('3')) return report(4, c.code);
    errorMode_ = mode.toInt();
    // errorMode_ is set before the report, so switching to mode 3 answers the switch itself, while
    // leaving mode 3 does not.
    return report(0, c.code);
  }
  if (c.code == QStringLiteral("$h")) {
    // Opening while a receipt is open fails with 95; a successful open discards any earlier
    // unfinished lines.
    if (open_) return report(95, c.code);
    open_ = true;
    lastReceiptClosed_ = false;
    current_ = ThermalReceipt{};
    return report(0, c.code);
  }
  if (c.code == QStringLiteral("$l")) return report(line(p), c.code);
  if (c.code == QStringLiteral("$N")) {
    if (!open_) return report(21, c.code);
    // The buyer's tax id is the text after "$N" up to the first CR.
    current_.nip = p.mid(p.indexOf(QStringLiteral("$N")) + 2).section(QLatin1Char('\r'), 0, 0);
    return report(0, c.code);
  }
  if (c.code == QStringLiteral("$x")) return report(close(p, c.code), c.code);
  if (c.code == QStringLiteral("$e")) {
    if (p.startsWith(QStringLiteral("0$e"))) {
      // A cancel always answers 0, but counts a cancelled receipt only when one was open.
      if (open_) ++cancelled_, lastReceiptClosed_ = false;
      open_ = false;
      return report(0, c.code);
    }
    return report(close(p, c.code), c.code);
  }
  if (c.code == QStringLiteral("$d")) {
    ++drawer_;
    return report(0, c.code);
  }
  static const QStringList plain{"#n", "#r", "$c", "#o", "#k"};
  // These codes are accepted without any effect on the printer's state.
  if (plain.contains(c.code)) return report(0, c.code);
  // Any unknown code is refused with 255.
  return report(255, c.code);
}

// A receipt line: "N$l" name "[" vat "]" CR quantity CR letter "/" price "/" value "/".
int ThermalPrinter::line(const QString& p) {
  if (!open_) return 21;
  const qsizetype at = p.indexOf(QStringLiteral("$l"));
  const QStringList fields = p.mid(at + 2).split(QLatin1Char('\r'));
  if (fields.size() != 3) return 3;
  ThermalLine l;
  l.number = p.left(at).toInt();
  const qsizetype bracket = fields[0].lastIndexOf(QLatin1Char('['));
  if (bracket < 0 || !fields[0].endsWith(QLatin1Char(']'))) return 38;
  l.name = fields[0].left(bracket);
  l.vat = fields[0].mid(bracket + 1, fields[0].size() - bracket - 2);
  // The printer counts the name with its bracketed VAT part.
  if (l.name.isEmpty() || fields[0].size() > 40) return 16;
  l.quantity = fields[1];
  bool ok = false;
  const double quantity = l.quantity.toDouble(&ok);
  // A fiscal receipt sells: no line of nothing, and no negative one.
  if (!ok || l.quantity.isEmpty() || quantity <= 0) return 17;
  const QStringList amounts = fields[2].split(QLatin1Char('/'));
  if (amounts.size() != 4 || !amounts[3].isEmpty()) return 3;
  l.letter = amounts[0];
  const int index = l.letter.size() == 1 ? l.letter.at(0).unicode() - 'A' : -1;
  // The letter must index the rates (A to G by default), and a rate above 100 marks an unused
  // letter, so F and G with the default "101.00" fail with 18.
  if (index < 0 || index >= rates_.size() || rates_[index].toDouble() > 100.0) return 18;
  const auto price = grosze(amounts[1]);
  const auto value = grosze(amounts[2]);
  if (!price) return 19;
  if (!value) return 20;
  l.price = *price;
  l.value = *value;
  if (l.price <= 0) return 19;
  // A value that does not match lineValue of the price and quantity is refused, as is a value of
  // zero or below.
  if (l.value <= 0 || lineValue(l.price, l.quantity) != l.value) return 20;
  current_.lines.append(l);
  return 0;
}

// "$x": flags, number, payment lines, then total/0/cash/card/pass/other/0/0/0/.
// "$e" of an invoice: number, then 0/total/.
int ThermalPrinter::close(const QString& p, const QString& code) {
  if (!open_) return 29;
  const QStringList rows = p.mid(p.indexOf(code) + 2).split(QLatin1Char('\r'));
  ThermalReceipt r = current_;
  r.closing = code;
  if (rows.size() < 3 || !rows[1].startsWith(QStringLiteral("#brimal:"))) return 33;
  r.number = rows[1].mid(8);
  qint64 paid = 0;
  if (code == QStringLiteral("$x")) {
    // A "$x" closing needs exactly ten rows; rows[7] and rows[8] are the payment-name lines and
    // rows[9] the ten amount fields.
    if (rows.size() != 10) return 3;
    r.passLine = rows[7];
    r.otherLine = rows[8];
    const QStringList a = rows[9].split(QLatin1Char('/'));
    if (a.size() != 10) return 34;
    const auto total = grosze(a[0]);
    const auto cash = grosze(a[2]), card = grosze(a[3]), pass = grosze(a[4]), other = grosze(a[5]);
    if (!total || !cash || !card || !pass || !other) return 34;
    r.total = *total;
    r.cash = *cash;
    r.card = *card;
    r.pass = *pass;
    r.other = *other;
    paid = r.cash + r.card + r.pass + r.other;
  } else {
    const QStringList a = rows[2].split(QLatin1Char('/'));
    if (a.size() != 3) return 34;
    const auto total = grosze(a[1]);
    if (!total) return 34;
    r.total = *total;
    // An invoice's "$e" closing carries no payments, so it counts as paid in full.
    paid = r.total;
  }
  qint64 sum = 0;
  for (const ThermalLine& l : r.lines) sum += l.value;
  // Checked in this order: no lines gives 23, lines not summing to the total 27, payment short of
  // the total 26; paying more than the total is accepted.
  if (r.lines.isEmpty()) return 23;
  if (sum != r.total) return 27;
  if (paid < r.total) return 26;
  open_ = false;
  lastReceiptClosed_ = true;
  receipts_.append(r);
  return 0;
}

}  // namespace sim
