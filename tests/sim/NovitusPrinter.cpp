/*
 * Simulates a fiscal printer behind a ScriptedDevice whose responder is answer. answer logs each
 * request, applies any fault planned with failNth, replies to the identification and VAT queries,
 * and passes everything else to execute. execute keeps a state machine of Idle, Receipt and
 * Printout. Within it, nip, line, advance and payment build current_, and close checks the totals
 * and stores the receipt. Results reach the driver only in error mode 3; otherwise they are
 * counted in unreported_. The getters and answer lock m_.
 */
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/LineValue.h"

#include <QFile>
#include <cmath>
#include <optional>

#include "tests/sim/ThermalFraming.h"

namespace sim {
namespace {

using thermal_framing::frame;

// Error codes of the printer.
constexpr int kOk = 0;
constexpr int kChecksum = 2;
constexpr int kParameters = 3;
constexpr int kParameter = 4;
constexpr int kName = 16;
constexpr int kQuantity = 17;
constexpr int kRate = 18;
constexpr int kPrice = 19;
constexpr int kValue = 20;
constexpr int kNotStarted = 21;
constexpr int kCashier = 25;
constexpr int kPayment = 26;
constexpr int kTotal = 27;
constexpr int kAmount = 51;
constexpr int kAlreadyStarted = 1002;
constexpr int kUnknownCommand = 1022;
constexpr int kWrongMode = 1031;
constexpr int kNoItems = 1092;
constexpr int kBuyerTaxId = 1098;

// "12.34" as grosze; only digits, one ".", exactly two decimals, an optional "-".
std::optional<qint64> grosze(const QString& text) {
  QString t = text;
  const bool negative = t.startsWith(QLatin1Char('-'));
  if (negative) t.remove(0, 1);
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  if (dot < 1 || t.size() - dot != 3) return std::nullopt;
  for (qsizetype i = 0; i < t.size(); ++i)
    if (i != dot && !t.at(i).isDigit()) return std::nullopt;
  const qint64 v = t.left(dot).toLongLong() * 100 + t.mid(dot + 1).toLongLong();
  return negative ? -v : v;
}

// Text after the command code up to the end of the payload.
QString after(const QString& p, const QString& code) { return p.mid(p.indexOf(code) + code.size()); }

// The inverse of grosze, used for printing: -105 becomes "-1.05" and 7 becomes "0.07".
QString money(qint64 g) {
  return (g < 0 ? QStringLiteral("-") : QString()) + QString::number(std::llabs(g) / 100) + QLatin1Char('.') +
         QString::number(std::llabs(g) % 100).rightJustified(2, QLatin1Char('0'));
}

}  // namespace

std::unique_ptr<NovitusPrinter> NovitusPrinter::make(bool tcp) {
  std::unique_ptr<NovitusPrinter> p(new NovitusPrinter());
  NovitusPrinter* self = p.get();
  // The responder calls back through a raw pointer. The destructor resets device_ first, so the
  // device is gone before the printer it calls into.
  Responder r = [self](const QByteArray& request) { return self->answer(request); };
  p->device_ = tcp ? ScriptedDevice::tcp(thermal_framing::framer(), r) : ScriptedDevice::pty(thermal_framing::framer(), r);
  return p;
}

std::unique_ptr<NovitusPrinter> NovitusPrinter::tcp() { return make(true); }
std::unique_ptr<NovitusPrinter> NovitusPrinter::pty() { return make(false); }

NovitusPrinter::~NovitusPrinter() { device_.reset(); }

void NovitusPrinter::setStatus(quint8 status) {
  std::lock_guard lock(m_);
  status_ = status;
}

void NovitusPrinter::setIdentification(const QString& text) {
  std::lock_guard lock(m_);
  identification_ = text;
}

void NovitusPrinter::setRates(const QStringList& sevenRates) {
  std::lock_guard lock(m_);
  rates_ = sevenRates;
}

// Power-on drops the error mode to 0, so results go unreported until "3#e" is sent again.
void NovitusPrinter::setPoweredOn() {
  std::lock_guard lock(m_);
  errorMode_ = 0;
}

int NovitusPrinter::errorMode() const {
  std::lock_guard lock(m_);
  return errorMode_;
}

int NovitusPrinter::unreported() const {
  std::lock_guard lock(m_);
  return unreported_;
}

void NovitusPrinter::setPaperFile(const QString& path) {
  std::lock_guard lock(m_);
  paperFile_ = path;
}

void NovitusPrinter::failNth(const QString& code, int nth, int fault) {
  std::lock_guard lock(m_);
  faults_.insert(qMakePair(code, nth), fault);
}

QList<NovitusCommand> NovitusPrinter::commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

QStringList NovitusPrinter::payloads() const {
  std::lock_guard lock(m_);
  QStringList out;
  for (const NovitusCommand& c : commands_)
    if (!c.status) out << c.payload;
  return out;
}

QList<NovitusReceipt> NovitusPrinter::receipts() const {
  std::lock_guard lock(m_);
  return receipts_;
}

QList<NovitusPrintout> NovitusPrinter::printouts() const {
  std::lock_guard lock(m_);
  QList<NovitusPrintout> all = printouts_;
  // An open printout is included, so tests see its lines before it closes.
  if (state_ == State::Printout) all << currentPrintout_;
  return all;
}

int NovitusPrinter::cancelledReceipts() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool NovitusPrinter::receiptOpen() const {
  std::lock_guard lock(m_);
  return state_ == State::Receipt;
}

bool NovitusPrinter::printoutOpen() const {
  std::lock_guard lock(m_);
  return state_ == State::Printout;
}

int NovitusPrinter::drawerOpenings() const {
  std::lock_guard lock(m_);
  return drawer_;
}

QStringList NovitusPrinter::paper() const {
  std::lock_guard lock(m_);
  return paper_;
}

// An identification containing any of these older names counts as older. Everything else, an empty
// one included, counts as newer.
bool NovitusPrinter::newerModel() const {
  static const char* const older[] = {"HD E/", "HDE/",   "VIVO",  "VENTO",   "WIKING",
                                      "VEGA",  "QUARTO", "DELIO", "DEON E/", "DEONE/"};
  const QString id = identification_.toUpper();
  for (const char* o : older)
    if (id.contains(QLatin1String(o))) return false;
  return true;
}

int NovitusPrinter::nameLimit() const {
  // Newer models allow 54 characters, except the one whose identification carries the marker
  // checked here; all others allow 34.
  return newerModel() && !identification_.toUpper().contains(QLatin1String("HD ONLINE/")) ? 54 : 34;
}

Reply NovitusPrinter::report(int code) const {
  // Only mode 3 answers, with the code framed as for example "17#Z". In any other mode every
  // result, success included, is counted and the printer stays silent.
  if (errorMode_ != 3) {
    ++unreported_;
    return Reply::silence();
  }
  return Reply::of(frame(QString::number(code) + QStringLiteral("#Z")));
}

Reply NovitusPrinter::answer(const QByteArray& request) {
  std::lock_guard lock(m_);
  NovitusCommand c;
  c.raw = request;
  // Single-byte requests are status queries. 0x10 returns the byte from setStatus, 0x05 the
  // transaction byte built below, and any other byte is logged and ignored.
  if (request.size() == 1) {
    const char b = request.at(0);
    c.status = b == '\x10' || b == '\x05';
    commands_.append(c);
    if (!c.status) return Reply::silence();
    // ENQ: 011 fiscal, last command done, receipt open, last receipt ended well.
    const quint8 transakcja = static_cast<quint8>(0x60 | 0x08 | 0x04 | (state_ == State::Receipt ? 0x02 : 0) |
                                                   (lastReceiptClosed_ ? 0x01 : 0));
    return Reply::of(QByteArray(1, static_cast<char>(b == '\x10' ? status_ : transakcja)));
  }
  const thermal_framing::Received r = thermal_framing::parse(request);
  c.payload = r.payload;
  c.checksum = r.checksum;
  c.code = thermal_framing::code(c.payload, QStringLiteral("$#@"));
  commands_.append(c);

  // Counts run per code over the whole session, not per receipt, so nth 2 for "$l" hits the second
  // line ever sent.
  const int nth = ++seen_[c.code];
  const auto fault = faults_.find(qMakePair(c.code, nth));
  if (fault != faults_.end()) {
    switch (*fault) {
      case kNoReply:
        return Reply::silence();
      case kDropLink:
        return Reply::dropLink();
      case kGarbage:
        return Reply::of(frame(QStringLiteral("?x#Q")));
      // The Done variants carry the command out before losing or spoiling the reply, so the
      // printer's state moves on while the driver cannot tell.
      case kDoneReplyLost:
        execute(c);
        return Reply::silence();
      case kDoneGarbage:
        execute(c);
        return Reply::of(frame(QStringLiteral("?x#Q")));
      // Any other planned value is reported as that error code, and is still subject to the error
      // mode.
      default:
        return report(*fault);
    }
  }
  // Only the VAT query and the drawer may come without a checksum.
  const bool mayGoBare = c.payload == QStringLiteral("23#s") || c.payload == QStringLiteral("1$d");
  // Planned faults are applied before this check, so they fire even on frames without a checksum.
  if (!c.checksum && !mayGoBare) return report(kChecksum);
  // The identification and VAT replies carry data and are sent regardless of the error mode.
  if (c.code == QStringLiteral("#v")) return Reply::of(frame(QStringLiteral("1#R") + identification_));
  if (c.code == QStringLiteral("#s")) {
    QStringList parts{QStringLiteral("2#X")};
    parts << rates_;
    // The reply is the code, the rates from setRates and ten zeros, all joined with slashes.
    for (int i = 0; i < 10; ++i) parts << QStringLiteral("0");
    return Reply::of(frame(parts.join(QLatin1Char('/'))));
  }
  // Every other command is answered with its result code through report.
  return report(execute(c));
}

int NovitusPrinter::execute(const NovitusCommand& c) {
  const QString& p = c.payload;
  const QString& code = c.code;
  // Only "3#e" and "0#e" are accepted; the first character becomes the error mode.
  if (code == QStringLiteral("#e")) {
    if (p != QStringLiteral("3#e") && p != QStringLiteral("0#e")) return kParameter;
    errorMode_ = p.left(1).toInt();
    return kOk;
  }
  if (code == QStringLiteral("$w")) return printout(p);
  // Cancelling is tested before the $e close and before the printout check. It succeeds with
  // nothing to do when no receipt is open.
  if (p == QStringLiteral("0$e")) {
    if (state_ == State::Receipt) {
      ++cancelled_;
      lastReceiptClosed_ = false;
      print({QStringLiteral("*** PARAGON ANULOWANY ***")});
      state_ = State::Idle;
    }
    return kOk;
  }
  if (code == QStringLiteral("$h")) {
    if (state_ == State::Receipt) return kAlreadyStarted;
    if (state_ == State::Printout) return kWrongMode;
    if (p != QStringLiteral("0$h")) return kParameter;
    state_ = State::Receipt;
    // lastReceiptClosed_ is cleared at the start, so the ENQ bit stays off until this receipt
    // closes.
    lastReceiptClosed_ = false;
    current_ = NovitusReceipt{};
    return kOk;
  }
  // These receipt commands check the state themselves, so inside a printout they answer
  // kNotStarted rather than kWrongMode.
  if (code == QStringLiteral("$z")) return nip(p);
  if (code == QStringLiteral("$l")) return line(p);
  if (code == QStringLiteral("@z")) return advance(p);
  if (code == QStringLiteral("$b")) return payment(p);
  if (code == QStringLiteral("$e")) return close(p);
  // From here a printout refuses everything. The drawer still opens during a receipt, but the
  // commands after it need Idle.
  if (state_ == State::Printout) return kWrongMode;
  if (code == QStringLiteral("$d")) {
    if (p != QStringLiteral("1$d")) return kParameter;
    // Each accepted "1$d" counts as one drawer opening.
    ++drawer_;
    return kOk;
  }
  if (state_ == State::Receipt) return kWrongMode;
  if (code == QStringLiteral("#n")) return kOk;
  // Reports and the clock: only the printer's own forms, nothing after the code but the cashier.
  if (code == QStringLiteral("$c"))
    return p.endsWith(QStringLiteral("$c")) && p.count(QLatin1Char(';')) == 5 ? kOk : kParameter;
  if (code == QStringLiteral("#o"))
    return p.endsWith(QStringLiteral("#o")) && p.count(QLatin1Char(';')) == 6 ? kOk : kParameter;
  if (code == QStringLiteral("#r"))
    return p.startsWith(QStringLiteral("1;")) && p.endsWith(QStringLiteral("#r")) ? kOk : kParameter;
  // After the code come two CR-ended rows, and only the second is checked, for 1 to 32 characters.
  // For example, "#kA\rX\r" splits into "A", "X" and "".
  if (code == QStringLiteral("#k")) {
    const QStringList rows = after(p, code).split(QLatin1Char('\r'));
    if (rows.size() != 3 || !rows[2].isEmpty()) return kParameters;
    return rows[1].isEmpty() || rows[1].size() > 32 ? kCashier : kOk;
  }
  return kUnknownCommand;
}

// "100;1$z" tax id CR, before any line.
int NovitusPrinter::nip(const QString& p) {
  if (state_ != State::Receipt) return kNotStarted;
  // The fixed prefix and the trailing CR are required; the text between them is the tax id with
  // the CR removed.
  if (!p.startsWith(QStringLiteral("100;1$z")) || !p.endsWith(QLatin1Char('\r'))) return kParameter;
  // A tax id is refused once any line is on the receipt.
  if (!current_.lines.isEmpty()) return kWrongMode;
  const QString n = after(p, QStringLiteral("$z")).chopped(1);
  if (n.trimmed().isEmpty()) return kBuyerTaxId;
  current_.nip = n;
  return kOk;
}

// N "$l" name "[" vat "]" CR quantity CR letter "/" price "/" value "/".
int NovitusPrinter::line(const QString& p) {
  if (state_ != State::Receipt) return kNotStarted;
  // Lines are refused once an advance or payment was taken, so they always come first on the
  // receipt.
  if (!current_.payments.isEmpty() || !current_.advances.isEmpty()) return kWrongMode;
  const QStringList fields = after(p, QStringLiteral("$l")).split(QLatin1Char('\r'));
  if (fields.size() != 3) return kParameters;
  NovitusLine l;
  bool numbered = false;
  // The line number is the text before "$l". For example, "3$lMilk[A]\r2\rA/1.50/3.00/" gives
  // number 3, name "Milk", VAT "A", quantity "2", letter "A", price 150 and value 300.
  l.number = p.left(p.indexOf(QStringLiteral("$l"))).toInt(&numbered);
  if (!numbered || l.number < 1) return kParameter;
  // lastIndexOf lets the name hold brackets of its own; only the final pair is the VAT text.
  const qsizetype bracket = fields[0].lastIndexOf(QLatin1Char('['));
  if (bracket < 0 || !fields[0].endsWith(QLatin1Char(']'))) return kName;
  l.name = fields[0].left(bracket);
  l.vat = fields[0].mid(bracket + 1, fields[0].size() - bracket - 2);
  if (l.name.trimmed().isEmpty() || l.name.size() > nameLimit()) return kName;
  l.quantity = fields[1];
  bool ok = false;
  const double quantity = l.quantity.toDouble(&ok);
  if (!ok || l.quantity.contains(QLatin1Char(',')) || quantity <= 0) return kQuantity;
  const QStringList a = fields[2].split(QLatin1Char('/'));
  if (a.size() != 4 || !a[3].isEmpty()) return kParameters;
  l.letter = a[0];
  const int index = l.letter.size() == 1 ? l.letter.at(0).unicode() - 'A' : -1;
  // The letter picks a rate by position, with A the first. A letter outside the list, or a rate
  // that reads above 100, gives kRate.
  if (index < 0 || index >= rates_.size() || rates_[index].toDouble() > 100.0) return kRate;
  const auto price = grosze(a[1]);
  const auto value = grosze(a[2]);
  if (!price) return kPrice;
  if (!value) return kValue;
  l.price = *price;
  l.value = *value;
  if (l.price <= 0) return kPrice;
  // The value must equal price times quantity, rounded half away from zero to the grosz. For
  // example, price 333 with "0.5" gives 166.5, so 167 is required.
  if (lineValue(l.price, l.quantity) != l.value) return kValue;
  current_.lines.append(l);
  return kOk;
}

// "1;@z" name "[" vat "]" CR rate CR amount "/" remaining "/"; newer models only.
int NovitusPrinter::advance(const QString& p) {
  // Models counted as older treat the advance as an unknown command.
  if (!newerModel()) return kUnknownCommand;
  if (state_ != State::Receipt) return kNotStarted;
  // A bad prefix, no lines yet or a payment already taken all give kWrongMode.
  if (!p.startsWith(QStringLiteral("1;@z")) || current_.lines.isEmpty() || !current_.payments.isEmpty())
    return kWrongMode;
  const QStringList fields = after(p, QStringLiteral("@z")).split(QLatin1Char('\r'));
  if (fields.size() != 3) return kParameters;
  NovitusAdvance a;
  const qsizetype bracket = fields[0].lastIndexOf(QLatin1Char('['));
  if (bracket < 0 || !fields[0].endsWith(QLatin1Char(']'))) return kName;
  a.name = fields[0].left(bracket);
  a.vat = fields[0].mid(bracket + 1, fields[0].size() - bracket - 2);
  if (a.name.trimmed().isEmpty() || a.name.size() > nameLimit()) return kName;
  a.rate = fields[1];
  const int index = a.rate.size() == 1 ? a.rate.at(0).unicode() - 'A' : -1;
  if (index < 0 || index >= rates_.size() || rates_[index].toDouble() > 100.0) return kRate;
  const QStringList amounts = fields[2].split(QLatin1Char('/'));
  if (amounts.size() != 3 || !amounts[2].isEmpty()) return kParameters;
  const auto amount = grosze(amounts[0]);
  const auto remaining = grosze(amounts[1]);
  if (!amount || !remaining || *amount <= 0) return kAmount;
  qint64 left = 0;
  // remaining must be what the lines leave after all advances, this one included. For example,
  // lines of 1000, an earlier advance of 300 and this one of 200 need remaining 500, and it may
  // not go below zero.
  for (const NovitusLine& l : current_.lines) left += l.value;
  for (const NovitusAdvance& earlier : current_.advances) left -= earlier.amount;
  left -= *amount;
  if (left != *remaining || left < 0) return kAmount;
  a.amount = *amount;
  a.remaining = *remaining;
  current_.advances.append(a);
  return kOk;
}

// "1;" kind "$b" amount "/" [name] CR.
int NovitusPrinter::payment(const QString& p) {
  if (state_ != State::Receipt) return kNotStarted;
  if (current_.lines.isEmpty()) return kWrongMode;
  static const QStringList kinds{QStringLiteral("1;0$b"), QStringLiteral("1;1$b"), QStringLiteral("1;4$b"),
                                 QStringLiteral("1;8$b")};
  // head is the text up to and including "$b"; only kinds 0, 1, 4 and 8 pass.
  const QString head = p.left(p.indexOf(QStringLiteral("$b")) + 2);
  if (!kinds.contains(head) || !p.endsWith(QLatin1Char('\r'))) return kParameter;
  const QString body = after(p, QStringLiteral("$b")).chopped(1);
  const qsizetype slash = body.indexOf(QLatin1Char('/'));
  if (slash < 0) return kParameters;
  const auto amount = grosze(body.left(slash));
  if (!amount || *amount <= 0) return kPayment;
  NovitusPayment pay;
  // The kind is the single digit after "1;".
  pay.kind = head.mid(2, 1).toInt();
  pay.amount = *amount;
  pay.name = body.mid(slash + 1);
  // Kind 4 needs a name after the slash; the other kinds may leave it empty.
  if (pay.kind == 4 && pay.name.isEmpty()) return kParameter;
  current_.payments.append(pay);
  return kOk;
}

// "1;0;1;0$e" cashier CR "#brimal:" number CR "0/" total "/".
int NovitusPrinter::close(const QString& p) {
  // The prefix is checked before the state, so a malformed close gives kParameter even with no
  // receipt open.
  if (!p.startsWith(QStringLiteral("1;0;1;0$e"))) return kParameter;
  if (state_ != State::Receipt) return kNotStarted;
  const QStringList rows = after(p, QStringLiteral("$e")).split(QLatin1Char('\r'));
  if (rows.size() != 3 || !rows[1].startsWith(QStringLiteral("#brimal:"))) return kParameters;
  // The checks work on a copy, so a refused close leaves the open receipt untouched for another
  // try.
  NovitusReceipt r = current_;
  r.cashier = rows[0];
  if (r.cashier.isEmpty() || r.cashier.size() > 31) return kCashier;
  // The number is the text after the eight-character "#brimal:" tag.
  r.number = rows[1].mid(8);
  const QStringList a = rows[2].split(QLatin1Char('/'));
  if (a.size() != 3 || a[0] != QStringLiteral("0") || !a[2].isEmpty()) return kParameters;
  const auto total = grosze(a[1]);
  if (!total) return kTotal;
  r.total = *total;
  if (r.lines.isEmpty()) return kNoItems;
  qint64 due = 0;
  for (const NovitusLine& l : r.lines) due += l.value;
  for (const NovitusAdvance& z : r.advances) due -= z.amount;
  // The total must equal the line values less the advances exactly. Payments may exceed it: 1000
  // due paid with 2000 passes.
  if (due != r.total) return kTotal;
  qint64 paid = 0;
  for (const NovitusPayment& pay : r.payments) paid += pay.amount;
  if (paid < r.total) return kPayment;

  QStringList text{QStringLiteral("PARAGON FISKALNY")};
  if (!r.nip.isEmpty()) text << QStringLiteral("NIP nabywcy: ") + r.nip;
  for (const NovitusLine& l : r.lines)
    text << QStringLiteral("%1 [%2] %3 x %4 = %5 %6")
                .arg(l.name, l.vat, l.quantity, money(l.price), money(l.value), l.letter);
  for (const NovitusAdvance& z : r.advances)
    text << QStringLiteral("Zaliczka %1 [%2] -%3 %4").arg(z.name, z.vat, money(z.amount), z.rate);
  text << QStringLiteral("SUMA PLN ") + money(r.total);
  static const QMap<int, QString> names{{0, QStringLiteral("Gotówka")},
                                        {1, QStringLiteral("Karta")},
                                        {4, QStringLiteral("Inna")},
                                        {8, QStringLiteral("Przelew")}};
  for (const NovitusPayment& pay : r.payments)
    text << names.value(pay.kind) + (pay.name.isEmpty() ? QString() : QLatin1Char(' ') + pay.name) + QLatin1Char(' ') +
                money(pay.amount);
  text << QStringLiteral("Kasjer ") + r.cashier + QStringLiteral(" Nr ") + r.number;
  // Only a close that passed every check prints and stores the receipt and returns to Idle.
  print(text);
  receipts_.append(r);
  state_ = State::Idle;
  lastReceiptClosed_ = true;
  return kOk;
}

// Non-fiscal printouts: open, text lines, the fixed A and B, a barcode, close.
int NovitusPrinter::printout(const QString& p) {
  // Opening needs Idle, so a printout cannot start inside a receipt or inside another printout.
  if (p == QStringLiteral("0;200;0;8$w")) {
    if (state_ != State::Idle) return kWrongMode;
    state_ = State::Printout;
    currentPrintout_ = NovitusPrintout{};
    return kOk;
  }
  if (state_ != State::Printout) return kWrongMode;
  if (p == QStringLiteral("1;200;0;0$w")) {
    currentPrintout_.closed = true;
    printouts_.append(currentPrintout_);
    // The printout is stored when it closes, and its lines go on paper under a heading.
    print(QStringList{QStringLiteral("--- wydruk niefiskalny ---")} + currentPrintout_.lines);
    state_ = State::Idle;
    return kOk;
  }
  if (p == QStringLiteral("200;255;0;0;0;0;0$w")) {
    currentPrintout_.lines << QStringLiteral("[A]");
    return kOk;
  }
  if (p == QStringLiteral("200;254;0;0;0;0;0$w")) {
    currentPrintout_.lines << QStringLiteral("[B]");
    return kOk;
  }
  // Text and barcode lines share one form: their prefix, one row of content and a closing CR.
  const bool text = p.startsWith(QStringLiteral("200;0;0;0;0;0;0$w"));
  const bool barcode = p.startsWith(QStringLiteral("200;252;0;0;0;0;0$w"));
  if ((!text && !barcode) || !p.endsWith(QLatin1Char('\r'))) return kParameter;
  const QString content = after(p, QStringLiteral("$w")).chopped(1);
  if (content.contains(QLatin1Char('\r'))) return kParameters;
  // Barcode content must be 1 to 15 characters, while a text line may be empty.
  if (barcode && (content.isEmpty() || content.size() > 15)) return kParameter;
  currentPrintout_.lines << (barcode ? QStringLiteral("[kod ") + content + QLatin1Char(']') : content);
  return kOk;
}

void NovitusPrinter::print(const QStringList& text) {
  // Each printed block is followed by an empty line, both in paper_ and in the file.
  paper_ << text << QString();
  if (paperFile_.isEmpty()) return;
  QFile f(paperFile_);
  // If the paper file cannot be opened it is skipped, and paper_ still holds the text.
  if (f.open(QIODevice::Append | QIODevice::Text))
    f.write((text.join(QLatin1Char('\n')) + QStringLiteral("\n\n")).toUtf8());
}

}  // namespace sim
