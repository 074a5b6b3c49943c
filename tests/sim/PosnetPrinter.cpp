/*
 * Simulates a POSNET fiscal printer over TCP or a pseudo-terminal through ScriptedDevice: each
 * request is a STX, payload, '#', four-hex-digit CRC, ETX frame, and each reply is framed the same
 * way. answer() takes the mutex, then respond() parses and records the request, applies any fault
 * injected with failNth, and hands well-formed commands to execute(). execute() dispatches by name
 * to status queries, reports, the receipt state machine in transaction() (Idle, then Open after
 * trinit, Ended after trend, Idle again after the footer end or prncancel) and the form commands.
 * Every accessor reads the recorded state under the same mutex.
 */
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/LineValue.h"

#include "platform/core/Cp1250.h"

#include <QDate>
#include <QDateTime>
#include <array>
#include <chrono>
#include <cmath>

namespace sim {
namespace {

const char STX = '\x02';
const char ETX = '\x03';

// CRC-16/XMODEM, table-driven: polynomial 0x1021, start 0, nothing reflected.
quint16 crc(const QByteArray& bytes) {
  // Built once on first use; a function-local static is initialized exactly once even with
  // concurrent callers.
  static const std::array<quint16, 256> table = [] {
    std::array<quint16, 256> t{};
    for (int i = 0; i < 256; ++i) {
      // Each entry is the CRC of byte i placed in the high byte, shifted through all eight bits.
      quint16 v = static_cast<quint16>(i << 8);
      for (int b = 0; b < 8; ++b) v = static_cast<quint16>((v & 0x8000) ? (v << 1) ^ 0x1021 : v << 1);
      t[static_cast<std::size_t>(i)] = v;
    }
    return t;
  }();
  quint16 c = 0;
  // One table step per byte: the top byte of c xored with the input byte picks the entry, which is
  // xored into c shifted left by eight.
  for (char ch : bytes) c = static_cast<quint16>((c << 8) ^ table[((c >> 8) ^ static_cast<quint8>(ch)) & 0xFF]);
  return c;
}

// Always four uppercase digits, e.g. 0x1A gives "001A"; parse() rejects lowercase, so replies and
// requests follow the same rule.
QByteArray hex(quint16 v) { return QByteArray::number(v, 16).toUpper().rightJustified(4, '0'); }

QByteArray frame(const QString& payload) {
  // The CRC covers the CP1250-encoded bytes, not the QString, so characters outside CP1250 affect
  // the checksum as encoded.
  const QByteArray p = platform::cp1250::encodeLossy(payload);
  return STX + p + '#' + hex(crc(p)) + ETX;
}

// A leading '!' is dropped in replies, so "!sdev" is answered as "sdev".
QString replyName(const QString& name) { return name.startsWith(QLatin1Char('!')) ? name.mid(1) : name; }

// Name and each field are each followed by a TAB, the same shape parse() expects of requests.
QByteArray good(const QString& name, const QStringList& fields) {
  QString p = replyName(name) + QLatin1Char('\t');
  for (const QString& f : fields) p += f + QLatin1Char('\t');
  return frame(p);
}

// e.g. error("trline", 2104) frames "trline\t?2104\t".
QByteArray error(const QString& name, int number) {
  return frame(replyName(name) + QStringLiteral("\t?") + QString::number(number) + QLatin1Char('\t'));
}

// A whole number of grosze or a count; nullopt when the text is not one.
std::optional<qint64> integer(const QString& t) {
  // At most 12 characters with the sign; "-" alone, "" and "12a" are rejected.
  if (t.isEmpty() || t.size() > 12) return std::nullopt;
  for (qsizetype i = 0; i < t.size(); ++i)
    if (!t.at(i).isDigit() && !(i == 0 && t.at(i) == QLatin1Char('-') && t.size() > 1)) return std::nullopt;
  return t.toLongLong();
}

// A quantity with up to four decimals, written with the program's decimal separator, a
// comma, as the driver's frames carry it.
std::optional<double> quantity(QString t) {
  if (t.contains(QLatin1Char('.'))) return std::nullopt;
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  const qsizetype dot = t.indexOf(QLatin1Char('.'));
  // More than four decimals is refused, e.g. "0,12345".
  if (t.isEmpty() || (dot >= 0 && t.size() - dot - 1 > 4)) return std::nullopt;
  bool ok = false;
  const double v = t.toDouble(&ok);
  return ok ? std::optional<double>(v) : std::nullopt;
}

// e.g. -1205 gives "-12.05" and 7 gives "0.07".
QString money(qint64 grosze) {
  const qint64 a = grosze < 0 ? -grosze : grosze;
  return (grosze < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char('.') +
         QString::number(a % 100).rightJustified(2, QLatin1Char('0'));
}

// Rate index 0-6 maps to letters A-G in vatget fields and on printed lines.
const char* const kLetters = "ABCDEFG";

}  // namespace

std::unique_ptr<PosnetPrinter> PosnetPrinter::tcp() {
  std::unique_ptr<PosnetPrinter> p(new PosnetPrinter());
  PosnetPrinter* self = p.get();
  // The callback holds a raw pointer to the printer; the destructor releases device_ before the
  // members it uses are destroyed.
  p->device_ = ScriptedDevice::tcp(framer(), [self](const QByteArray& r) { return self->answer(r); });
  return p;
}

std::unique_ptr<PosnetPrinter> PosnetPrinter::pty() {
  std::unique_ptr<PosnetPrinter> p(new PosnetPrinter());
  PosnetPrinter* self = p.get();
  p->device_ = ScriptedDevice::pty(framer(), [self](const QByteArray& r) { return self->answer(r); });
  return p;
}

// Resetting in the body runs before any member destructor, so the device goes before m_ and the
// recorded state.
PosnetPrinter::~PosnetPrinter() { device_.reset(); }

Framer PosnetPrinter::framer() {
  // Returns the size of the next unit, or 0 to wait for more. Bytes before an STX form a unit of
  // their own; e.g. "xx" STX "ab" ETX yields 2, then 4.
  return [](const QByteArray& pending) -> qsizetype {
    if (pending.isEmpty()) return 0;
    if (pending.at(0) != STX) {
      // Line noise up to the next frame.
      const qsizetype next = pending.indexOf(STX);
      return next < 0 ? pending.size() : next;
    }
    const qsizetype end = pending.indexOf(ETX);
    // A frame ends at the first ETX; without one yet, nothing is taken.
    return end < 0 ? 0 : end + 1;
  };
}

void PosnetPrinter::setDeviceState(int ds) {
  std::lock_guard lock(m_);
  ds_ = ds;
}

void PosnetPrinter::setMechanism(int pr) {
  std::lock_guard lock(m_);
  pr_ = pr;
}

void PosnetPrinter::setIdentification(const QString& name, const QString& version) {
  std::lock_guard lock(m_);
  name_ = name;
  version_ = version;
}

void PosnetPrinter::setRates(const QStringList& sevenRates) {
  std::lock_guard lock(m_);
  rates_ = sevenRates;
}

void PosnetPrinter::failNth(const QString& command, int nth, int fault) {
  std::lock_guard lock(m_);
  // nth counts only this command's frames that pass the framing and checksum checks. A positive
  // fault is returned as that error number; the special kinds are handled in respond(). A second
  // call for the same pair replaces the first.
  faults_.insert(qMakePair(command, nth), fault);
}

QList<PosnetCommand> PosnetPrinter::commands() const {
  std::lock_guard lock(m_);
  return commands_;
}

QStringList PosnetPrinter::payloads() const {
  std::lock_guard lock(m_);
  QStringList out;
  for (const PosnetCommand& c : commands_)
    if (c.framed) out << c.payload;
  return out;
}

QStringList PosnetPrinter::payloadsShown() const {
  QStringList out = payloads();
  for (QString& p : out) p.replace(QLatin1Char('\t'), QLatin1Char('|'));
  return out;
}

QList<PosnetReceipt> PosnetPrinter::receipts() const {
  std::lock_guard lock(m_);
  return receipts_;
}

int PosnetPrinter::cancelledReceipts() const {
  std::lock_guard lock(m_);
  return cancelled_;
}

bool PosnetPrinter::receiptOpen() const {
  std::lock_guard lock(m_);
  return state_ == State::Open;
}

QList<PosnetForm> PosnetPrinter::forms() const {
  std::lock_guard lock(m_);
  return forms_;
}

QStringList PosnetPrinter::reports() const {
  std::lock_guard lock(m_);
  return reports_;
}

int PosnetPrinter::drawerOpenings() const {
  std::lock_guard lock(m_);
  return drawer_;
}

QString PosnetPrinter::printout() const {
  std::lock_guard lock(m_);
  return printout_;
}

void PosnetPrinter::setPrintSink(std::function<void(const QString&)> sink) {
  std::lock_guard lock(m_);
  sink_ = std::move(sink);
}

void PosnetPrinter::print(const QString& text) {
  // Called only from execute() paths, with m_ already held; the sink runs under that lock, so it
  // must not call the printer's accessors, since std::mutex is not recursive.
  printout_ += text;
  if (sink_) sink_(text);
}

PosnetCommand PosnetPrinter::parse(const QByteArray& request) const {
  PosnetCommand c;
  c.raw = request;
  // Seven bytes is the shortest frame: STX, '#', four digits, ETX, with an empty payload.
  if (request.size() < 7 || request.front() != STX || request.back() != ETX) return c;
  const QByteArray inner = request.mid(1, request.size() - 2);
  const QByteArray digits = inner.right(4);
  if (inner.at(inner.size() - 5) != '#') return c;
  bool hexOk = false;
  const uint sent = digits.toUInt(&hexOk, 16);
  // A wrong CRC still counts as framed; only the checksum flag is false, so respond() can tell
  // error 5 from error 15.
  if (!hexOk || digits != digits.toUpper()) return c;
  c.framed = true;
  const QByteArray payload = inner.left(inner.size() - 5);
  c.checksum = sent == crc(payload);
  c.payload = platform::cp1250::decode(payload);
  QStringList parts = c.payload.split(QLatin1Char('\t'));
  // The name is everything before the first TAB.
  c.name = parts.takeFirst();
  // The payload ends with a TAB: the last part is empty.
  if (!parts.isEmpty() && parts.last().isEmpty()) parts.removeLast();
  c.fields = parts;
  return c;
}

qint64 PosnetPrinter::busyNs() const {
  std::lock_guard lock(m_);
  return busyNs_;
}

qint64 PosnetPrinter::lineBytes() const {
  std::lock_guard lock(m_);
  return lineBytes_;
}

Reply PosnetPrinter::answer(const QByteArray& request) {
  // The clock starts before the lock, so busyNs_ includes time spent waiting for m_.
  const auto start = std::chrono::steady_clock::now();
  std::lock_guard lock(m_);
  Reply r = respond(request);
  lineBytes_ += request.size();
  // Counts both directions: the request plus every reply chunk.
  for (const QByteArray& chunk : r.chunks) lineBytes_ += chunk.size();
  busyNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
  return r;
}

Reply PosnetPrinter::respond(const QByteArray& request) {
  const PosnetCommand c = parse(request);
  // Recorded before any check, so noise and broken frames show up in commands().
  commands_.append(c);
  if (request.front() != STX) return Reply::silence();  // noise is not answered
  // A frame that is unframed or whose payload lacks the closing TAB gets error 15, before the
  // checksum is looked at.
  if (!c.framed || !c.payload.endsWith(QLatin1Char('\t'))) return Reply::of(error(c.name, 15));
  if (!c.checksum) return Reply::of(error(c.name, 5));

  // Counted per name before execution, so a command that then fails in execute() still uses up its
  // number.
  const int nth = ++seen_[c.name];
  const auto fault = faults_.find(qMakePair(c.name, nth));
  const int f = fault == faults_.end() ? 0 : *fault;
  // Faults up to here are applied before execute(), so the printer's state is left unchanged.
  if (f > 0) return Reply::of(error(c.name, f));
  if (f == kNoReply) return Reply::silence();
  if (f == kDropLink) return Reply::dropLink();
  // Noise bytes, then an STX…ETX unit carrying no '#' and checksum.
  if (f == kGarbage) return Reply::of(QByteArray("\x15\x7fOK ") + STX + QByteArray("OK\t\x01\x02") + ETX);

  const Result r = execute(c);
  const QByteArray reply = r.error > 0 ? error(c.name, r.error) : good(c.name, r.fields);
  // The remaining faults come after execute(): the command has taken effect, but its reply is
  // lost, cut in half or damaged.
  if (f == kExecutedLost) return Reply::silence();
  if (f == kHalfReply) return Reply::of(reply.left(reply.size() / 2));
  if (f == kBadChecksum) return Reply::of(corrupt(reply, 2));
  return Reply::of(reply);
}

PosnetPrinter::Result PosnetPrinter::execute(const PosnetCommand& c) {
  QMap<QString, QString> f;
  for (const QString& field : c.fields) {
    // Fields are checked before the name: an empty field gives 6, and a field not starting with a
    // lowercase letter and a letter or digit gives 10.
    if (field.isEmpty()) return {6, {}};
    if (field.size() < 2 || !field.at(0).isLower() || !field.at(1).isLetterOrNumber()) return {10, {}};
    // The first two characters are the key and the rest the value; a repeated key keeps the last
    // value.
    f.insert(field.left(2), field.mid(2));
  }
  const QString& n = c.name;
  if (n.isEmpty() || n.size() > 20) return {7, {}};

  if (n == QStringLiteral("!sdev")) return {0, {QStringLiteral("ds%1").arg(ds_)}};
  // Setting pr_ negative makes the reply carry no pr field.
  if (n == QStringLiteral("!sprn")) return {0, pr_ < 0 ? QStringList() : QStringList{QStringLiteral("pr%1").arg(pr_)}};
  if (n == QStringLiteral("sid")) return {0, {QStringLiteral("nm") + name_, QStringLiteral("vr") + version_}};
  if (n == QStringLiteral("vatget")) {
    QStringList out;
    // Rates beyond the seventh are ignored, and empty ones are left out, so the fields name only
    // the letters that are set.
    for (int i = 0; i < 7 && i < rates_.size(); ++i)
      if (!rates_[i].isEmpty()) out << QStringLiteral("v") + QLatin1Char(kLetters[i]) + rates_[i];
    return {0, out};
  }
  if (n == QStringLiteral("prncancel")) {
    // From Open it counts a cancellation. From Ended it prints the finished receipt, whose footer
    // never ended. In every state it returns to Idle and drops an open form without recording it.
    if (state_ == State::Open) {
      ++cancelled_;
      print(QStringLiteral("*** PARAGON ANULOWANY ***\n"));
    } else if (state_ == State::Ended) {
      print(receiptText(receipts_.last()));
    }
    state_ = State::Idle;
    formOpen_ = false;
    return {};
  }
  // Only the presence of cc is checked; nothing is stored.
  if (n == QStringLiteral("ftrcfg")) return f.contains(QStringLiteral("cc")) ? Result{} : Result{2, {}};
  if (n == QStringLiteral("opendrwr")) {
    ++drawer_;
    return {};
  }
  // Any name with these prefixes goes there, and unknown ones get error 1 from those functions.
  if (n.startsWith(QStringLiteral("tr"))) return transaction(c, f);
  if (n.startsWith(QStringLiteral("form"))) return form(c, f);

  static const QMap<QString, QStringList> reportFields{
      {QStringLiteral("dailyrep"), {QStringLiteral("da")}},
      {QStringLiteral("rtcset"), {QStringLiteral("da")}},
      {QStringLiteral("periodicrepbydates"), {QStringLiteral("fd"), QStringLiteral("td"), QStringLiteral("su")}},
      {QStringLiteral("monthlyrep"), {QStringLiteral("da"), QStringLiteral("su")}},
      {QStringLiteral("shiftrep"), {QStringLiteral("sh"), QStringLiteral("zr")}}};
  // Each report needs its listed fields (error 2 when one is missing) and is refused with 2038
  // while a receipt or form is open; Ended is allowed.
  if (!reportFields.contains(n)) return {1, {}};
  for (const QString& need : reportFields.value(n))
    if (!f.contains(need)) return {2, {}};
  if (state_ == State::Open || formOpen_) return {2038, {}};
  if (n == QStringLiteral("rtcset")) {
    // rtcset takes a date and time such as "yyyy-MM-dd;HH:mm" and gives 723 when it is invalid;
    // the reports check plain dates and give 2024.
    if (!QDateTime::fromString(f.value(QStringLiteral("da")), QStringLiteral("yyyy-MM-dd;HH:mm")).isValid())
      return {723, {}};
  } else {
    for (const QString& d : {QStringLiteral("da"), QStringLiteral("fd"), QStringLiteral("td")})
      if (f.contains(d) && !QDate::fromString(f.value(d), QStringLiteral("yyyy-MM-dd")).isValid()) return {2024, {}};
    // A string comparison, which orders correctly because both dates passed the same zero-padded
    // format check.
    if (f.contains(QStringLiteral("fd")) && f.value(QStringLiteral("fd")) > f.value(QStringLiteral("td")))
      return {2050, {}};
  }
  // Every accepted report is recorded, but rtcset prints nothing.
  reports_ << QStringList(QStringList{n} + c.fields).join(QLatin1Char(' '));
  if (n != QStringLiteral("rtcset")) print(QStringLiteral("*** RAPORT %1 %2 ***\n").arg(n, c.fields.join(QLatin1Char(' '))));
  return {};
}

PosnetPrinter::Result PosnetPrinter::transaction(const PosnetCommand& c, const QMap<QString, QString>& f) {
  const QString& n = c.name;
  if (n == QStringLiteral("trinit")) {
    // A second trinit while Open is refused, and so is one while a form is open.
    if (state_ == State::Open) return {2038, {}};
    if (formOpen_) return {2062, {}};
    // A receipt ended without a footer end is printed when the next one starts.
    if (state_ == State::Ended) print(receiptText(receipts_.last()));
    state_ = State::Open;
    current_ = PosnetReceipt{};
    // The per-rate sums restart with each receipt, and tradvance checks against them.
    rateSums_.fill(0);
    return {};
  }
  if (n == QStringLiteral("trftrln") || n == QStringLiteral("trftrend")) {
    // Footer commands are accepted only after trend.
    if (state_ != State::Ended) return {2064, {}};
    if (n == QStringLiteral("trftrend")) {
      receipts_.last().footerEnded = true;
      state_ = State::Idle;
      print(receiptText(receipts_.last()));
      return {};
    }
    if (!f.contains(QStringLiteral("id")) || !f.contains(QStringLiteral("na"))) return {2, {}};
    // The id field is required but not stored.
    receipts_.last().footer << f.value(QStringLiteral("na"));
    return {};
  }
  static const QStringList known{"trnipset", "trline", "tradvance", "trpayment", "trend"};
  // Unknown tr names give 1 even when no receipt is open; the known ones need Open, otherwise
  // 2005.
  if (!known.contains(n)) return {1, {}};
  if (state_ != State::Open) return {2005, {}};

  if (n == QStringLiteral("trnipset")) {
    const QString nip = f.value(QStringLiteral("ni"));
    // A blank or whitespace-only NIP gives 2031; a later trnipset overwrites the earlier one.
    if (nip.trimmed().isEmpty()) return {2031, {}};
    current_.nip = nip;
    return {};
  }
  if (n == QStringLiteral("trline")) return line(f);
  if (n == QStringLiteral("tradvance")) {
    for (const char* need : {"na", "vt", "pr", "wa"})
      if (!f.contains(QString::fromLatin1(need))) return {2, {}};
    const auto rate = integer(f.value(QStringLiteral("vt")));
    const auto value = integer(f.value(QStringLiteral("pr")));
    const auto before = integer(f.value(QStringLiteral("wa")));
    if (!rate || !value || !before) return {3, {}};
    if (*rate < 0 || *rate > 6) return {2103, {}};
    qint64& sum = rateSums_[static_cast<std::size_t>(*rate)];
    // wa must equal the rate's current sum, which each advance reduces. E.g. with lines worth 1000
    // in rate 0, an advance of pr=300 and wa=1000 leaves 700, and the next advance must give
    // wa=700.
    if (*before != sum) return {2802, {}};
    if (*value <= 0) return {1984, {}};
    if (*value > sum) return {1985, {}};
    sum -= *value;
    current_.advances << PosnetAdvance{f.value(QStringLiteral("na")), static_cast<int>(*rate), *value, *before};
    return {};
  }
  if (n == QStringLiteral("trpayment")) {
    if (!f.contains(QStringLiteral("ty")) || !f.contains(QStringLiteral("wa"))) return {2, {}};
    const auto type = integer(f.value(QStringLiteral("ty")));
    const auto amount = integer(f.value(QStringLiteral("wa")));
    if (!type || !amount) return {3, {}};
    // Only types 0, 2, 6 and 8 are accepted; the optional na names the payment on the printout.
    if (*type != 0 && *type != 2 && *type != 6 && *type != 8) return {2705, {}};
    if (*amount <= 0) return {1962, {}};
    current_.payments << PosnetPayment{static_cast<int>(*type), *amount, f.value(QStringLiteral("na"))};
    return {};
  }
  return ending(f);
}

// "trline": na name, vt rate 0-6, pr price in grosze, il quantity; the printer reckons the value.
PosnetPrinter::Result PosnetPrinter::line(const QMap<QString, QString>& f) {
  for (const char* need : {"na", "vt", "pr", "il"})
    if (!f.contains(QString::fromLatin1(need))) return {2, {}};
  PosnetLine l;
  l.name = f.value(QStringLiteral("na"));
  // A name must be 1-40 characters and not blank.
  if (l.name.trimmed().isEmpty() || l.name.size() > 40) return {2104, {}};
  const auto rate = integer(f.value(QStringLiteral("vt")));
  const auto price = integer(f.value(QStringLiteral("pr")));
  l.quantity = f.value(QStringLiteral("il"));
  const auto q = quantity(l.quantity);
  if (!rate || !price || !q) return {3, {}};
  if (*rate < 0 || *rate > 6) return {2103, {}};
  // The rate must be one the printer has set: fewer than seven configured rates, or an empty
  // entry, gives 2102.
  if (*rate >= rates_.size() || rates_[static_cast<int>(*rate)].isEmpty()) return {2102, {}};
  if (*price <= 0) return {2006, {}};
  if (*q <= 0) return {2007, {}};
  l.rate = static_cast<int>(*rate);
  l.price = *price;
  // The value comes from lineValue with the price and the quantity text as sent, with a comma
  // separator; the quantity itself is kept as text for the printout.
  l.value = *lineValue(*price, l.quantity, QLatin1Char(','));
  rateSums_[static_cast<std::size_t>(l.rate)] += l.value;
  current_.lines << l;
  return {};
}

// "trend": to the total, fp the payments received (0 without payment forms), fe.
PosnetPrinter::Result PosnetPrinter::ending(const QMap<QString, QString>& f) {
  for (const char* need : {"to", "fp", "fe"})
    if (!f.contains(QString::fromLatin1(need))) return {2, {}};
  const auto total = integer(f.value(QStringLiteral("to")));
  const auto paid = integer(f.value(QStringLiteral("fp")));
  if (!total || !paid) return {3, {}};
  // The expected total is the lines' values minus the advances.
  qint64 sum = 0;
  for (const PosnetLine& l : current_.lines) sum += l.value;
  for (const PosnetAdvance& a : current_.advances) sum -= a.value;
  // The order of checks decides the error. E.g. with lines of 1500 and an advance of 500, the
  // total must be 1000. With no payments, fp must be 0 and the receipt is accepted. With a card
  // payment of 600, fp=600 matches, but 600 falls short of 1000, so the result is 2054.
  if (*total <= 0 || sum <= 0) return {2041, {}};
  if (*total != sum) return {2008, {}};
  qint64 payments = 0;
  for (const PosnetPayment& p : current_.payments) payments += p.amount;
  if (*paid != payments) return {2804, {}};
  if (payments > 0 && payments < *total) return {2054, {}};
  current_.total = *total;
  current_.paid = *paid;
  receipts_ << current_;
  // Nothing is printed yet; printing waits for trftrend, the next trinit or prncancel.
  state_ = State::Ended;
  return {};
}

PosnetPrinter::Result PosnetPrinter::form(const PosnetCommand& c, const QMap<QString, QString>& f) {
  const QString& n = c.name;
  static const QStringList known{"formstart", "formline", "formcmd", "formbarcode", "formend"};
  if (!known.contains(n)) return {1, {}};
  if (!f.contains(QStringLiteral("fn"))) return {2, {}};
  const auto number = integer(f.value(QStringLiteral("fn")));
  if (!number) return {3, {}};
  // Every form command must name form 42, otherwise 2501.
  if (*number != 42) return {2501, {}};
  if (n == QStringLiteral("formstart")) {
    if (formOpen_) return {2521, {}};
    // formstart is refused while a receipt is Open but allowed while one is Ended, and in that
    // case the pending receipt is not printed.
    if (state_ == State::Open) return {2038, {}};
    formOpen_ = true;
    currentForm_ = PosnetForm{};
    currentForm_.number = 42;
    return {};
  }
  if (!formOpen_) return {2522, {}};
  if (n == QStringLiteral("formline")) {
    if (!f.contains(QStringLiteral("fl"))) return {2, {}};
    const auto kind = integer(f.value(QStringLiteral("fl")));
    // fl must be a non-negative integer; s1 is stored as the line's text, empty when absent.
    if (!kind || *kind < 0) return {2502, {}};
    currentForm_.lines << qMakePair(static_cast<int>(*kind), f.value(QStringLiteral("s1")));
  } else if (n == QStringLiteral("formcmd")) {
    if (!f.contains(QStringLiteral("cm"))) return {2, {}};
    ++currentForm_.commands;
  } else if (n == QStringLiteral("formbarcode")) {
    if (f.value(QStringLiteral("bc")).isEmpty()) return {2, {}};
    currentForm_.barcodes << f.value(QStringLiteral("bc"));
  } else {
    formOpen_ = false;
    forms_ << currentForm_;
    print(formText(currentForm_));
  }
  return {};
}

QString PosnetPrinter::receiptText(const PosnetReceipt& r) const {
  QString t = QStringLiteral("=== PARAGON FISKALNY ===\n");
  if (!r.nip.isEmpty()) t += QStringLiteral("NIP nabywcy: %1\n").arg(r.nip);
  for (const PosnetLine& l : r.lines)
    t += QStringLiteral("%1  %2 x %3 = %4 %5\n")
             .arg(l.name, l.quantity, money(l.price), money(l.value), QString(QLatin1Char(kLetters[l.rate])));
  for (const PosnetAdvance& a : r.advances)
    t += QStringLiteral("Zaliczka %1  -%2 %3\n").arg(a.name, money(a.value), QString(QLatin1Char(kLetters[a.rate])));
  t += QStringLiteral("SUMA PLN %1\n").arg(money(r.total));
  static const QMap<int, QString> kinds{{0, QStringLiteral("Gotówka")},
                                        {2, QStringLiteral("Karta")},
                                        {6, QStringLiteral("Inna")},
                                        {8, QStringLiteral("Przelew")}};
  for (const PosnetPayment& p : r.payments)
    t += QStringLiteral("%1 %2\n").arg(p.name.isEmpty() ? kinds.value(p.type) : p.name, money(p.amount));
  for (const QString& line : r.footer) t += line + QLatin1Char('\n');
  return t + QStringLiteral("=== KONIEC PARAGONU ===\n");
}

QString PosnetPrinter::formText(const PosnetForm& f) const {
  QString t = QStringLiteral("--- WYDRUK NIEFISKALNY (formatka %1) ---\n").arg(f.number);
  // Each line shows its fl kind in brackets, then its text; barcodes follow all the lines.
  for (const auto& l : f.lines) t += QStringLiteral("[%1] %2\n").arg(l.first).arg(l.second);
  for (const QString& b : f.barcodes) t += QStringLiteral("||| %1 |||\n").arg(b);
  return t + QStringLiteral("--- KONIEC WYDRUKU ---\n");
}

}  // namespace sim
