/*
 * Builds the table of simulator kinds and, for each, an adapter that starts the simulator and
 * turns what it recorded into lines a person reads. A Kind's start function makes a RunningDevice,
 * and newPrintouts is polled repeatedly. Each call returns only what appeared since the previous
 * call, tracked by counters of what was already reported. THERMAL formats structured receipts, the
 * other printers slice their own paper text, and terminals list the payment requests they heard
 * while keeping approving conversations queued ahead of the register.
 */
#include "tests/sim/tool/Simulators.h"

#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/PaytelTerminal.h"
#include "tests/sim/PepTerminal.h"
#include "tests/sim/PolcardTerminal.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/ThermalPrinter.h"

#include <QDateTime>

namespace sim::tool {
namespace {

// Formats grosze as złote with a comma and a two-digit fraction, with the sign kept apart from the
// digits: -1205 gives "-12,05" and 7 gives "0,07".
QString amount(qint64 grosze) {
  const QString sign = grosze < 0 ? QStringLiteral("-") : QString();
  const qint64 a = grosze < 0 ? -grosze : grosze;
  return sign + QString::number(a / 100) + QLatin1Char(',') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

constexpr int kWidth = 40;

// Text on the left, figure on the right, as a 40-column printer lays a line out.
QString row(const QString& left, const QString& right) {
  // The gap never drops below one space, so overlong text stays separated but runs past 40
  // columns. With a 10-character left and an 8-character right, the gap is 22 spaces and the line
  // is exactly 40.
  const int gap = std::max(1, kWidth - int(left.size()) - int(right.size()));
  return left + QString(gap, QLatin1Char(' ')) + right;
}

QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QStringList receiptText(const ThermalReceipt& r) {
  QStringList out;
  out << QString(kWidth, QLatin1Char('='));
  // A closing code of "$e" titles the receipt as one to be turned into an invoice; any other code
  // gets the plain title.
  out << (r.closing == QStringLiteral("$e") ? QStringLiteral("PARAGON FISKALNY (do faktury)") : QStringLiteral("PARAGON FISKALNY"));
  out << stamp();
  if (!r.nip.isEmpty()) out << QStringLiteral("NIP nabywcy: ") + r.nip;
  out << QString(kWidth, QLatin1Char('-'));
  for (const ThermalLine& l : r.lines) {
    out << l.name;
    out << row(QStringLiteral("  ") + l.quantity + QStringLiteral(" x ") + amount(l.price), amount(l.value) + QLatin1Char(' ') + l.letter);
  }
  out << QString(kWidth, QLatin1Char('-'));
  out << row(QStringLiteral("SUMA PLN"), amount(r.total));
  const std::pair<QString, qint64> payments[] = {{QStringLiteral("Gotówka"), r.cash},
                                                 {QStringLiteral("Karta"), r.card},
                                                 {r.passLine.isEmpty() ? QStringLiteral("Karnet") : r.passLine, r.pass},
                                                 {r.otherLine.isEmpty() ? QStringLiteral("Inne") : r.otherLine, r.other}};
  // Payment forms with a zero value are left off, so a cash-only receipt shows only the "Gotówka"
  // row.
  for (const auto& [name, value] : payments)
    if (value != 0) out << row(name, amount(value));
  const qint64 paid = r.cash + r.card + r.pass + r.other;
  // Change is printed only for closing "$x" when payments exceed the total: a total of 1000 paid
  // with 2000 in cash prints "Reszta 10,00".
  if (r.closing == QStringLiteral("$x") && paid > r.total) out << row(QStringLiteral("Reszta"), amount(paid - r.total));
  out << QStringLiteral("#brimal:") + r.number;
  out << QString(kWidth, QLatin1Char('='));
  out << QString();
  return out;
}

class RunningThermal final : public RunningDevice {
 public:
  // The link chooses which of the printer's factories is used, pseudo-terminal or TCP.
  explicit RunningThermal(Link link) : printer_(link == Link::Pty ? ThermalPrinter::pty() : ThermalPrinter::tcp()) {}
  QString path() const override { return printer_->path(); }
  int port() const override { return printer_->port(); }

  QStringList newPrintouts() override {
    QStringList out;
    const QList<ThermalReceipt> receipts = printer_->receipts();
    // receipts_ is the number of receipts already turned into text, so only receipts after that
    // index are formatted.
    for (qsizetype i = receipts_; i < receipts.size(); ++i) out << receiptText(receipts[i]);
    receipts_ = receipts.size();
    const int cancelled = printer_->cancelledReceipts();
    // Cancellations and drawer openings are plain counts, so each increase since the last call
    // becomes one stamped line followed by a blank line.
    for (; cancelled_ < cancelled; ++cancelled_) out << stamp() + QStringLiteral("  PARAGON ANULOWANY") << QString();
    const int drawer = printer_->drawerOpenings();
    for (; drawer_ < drawer; ++drawer_) out << stamp() + QStringLiteral("  otwarcie szuflady") << QString();
    return out;
  }

 private:
  std::unique_ptr<ThermalPrinter> printer_;
  qsizetype receipts_ = 0;
  int cancelled_ = 0;
  int drawer_ = 0;
};

// A simulator that keeps its own paper roll as text: what was added since the last look.
template <class Printer>
class RunningPaperPrinter final : public RunningDevice {
 public:
  using Paper = std::function<QStringList(const Printer&)>;
  RunningPaperPrinter(Link link, Paper paper)
      : printer_(link == Link::Pty ? Printer::pty() : Printer::tcp()), paper_(std::move(paper)) {}
  QString path() const override { return printer_->path(); }
  int port() const override { return printer_->port(); }

  QStringList newPrintouts() override {
    // The whole paper is rebuilt on every call, and seen_ cuts off the lines already returned. If
    // the paper has fewer lines than seen_, mid gives an empty list.
    const QStringList all = paper_(*printer_);
    const QStringList out = all.mid(seen_);
    seen_ = all.size();
    return out;
  }

 private:
  std::unique_ptr<Printer> printer_;
  Paper paper_;
  qsizetype seen_ = 0;
};

template <class Printer>
QStringList linesOf(const Printer& p) {
  QString text = p.printout();
  // The trailing newline is dropped so split yields no empty last line. An empty printout gives no
  // lines at all, rather than one empty line.
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

template <class Printer>
std::function<std::unique_ptr<RunningDevice>(Link)> paperPrinter(std::function<QStringList(const Printer&)> paper) {
  // The lambda captures paper by value, so every device it starts gets its own copy of the paper
  // reader.
  return [paper](Link link) -> std::unique_ptr<RunningDevice> {
    return std::make_unique<RunningPaperPrinter<Printer>>(link, paper);
  };
}

// A card terminal that approves every payment it is asked for; each payment is a line.
class RunningTerminal : public RunningDevice {
 public:
  QString path() const override { return {}; }
  QStringList newPrintouts() override {
    // more() runs before the payments are read, so the terminal already has a conversation queued
    // for the register's next request.
    more();
    QStringList out;
    const QStringList all = payments();
    for (qsizetype i = seen_; i < all.size(); ++i)
      out << stamp() + QStringLiteral("  KARTA: płatność zatwierdzona  ") + all[i] << QString();
    seen_ = all.size();
    return out;
  }

 protected:
  // The register's payment requests so far, as heard.
  virtual QStringList payments() const = 0;
  // Gives the terminal its next conversation once the last one was played.
  virtual void more() {}

 private:
  qsizetype seen_ = 0;
};

class RunningPolcard final : public RunningTerminal {
 public:
  // The constructor queues conversations before any client connects, so the first payment is
  // answered.
  RunningPolcard() { more(); }
  int port() const override { return t_.port(); }

 private:
  QStringList payments() const override {
    QStringList out;
    for (const QString& m : t_.heard())
      if (m.startsWith(QStringLiteral("|2811011|"))) out << amount(m.section(QLatin1Char('|'), 3, 3).toLongLong());
    return out;
  }
  void more() override {
    // One conversation per connection: two wait ahead, so a payment right after another finds one.
    for (; played_ < t_.peer().connections() + 2; ++played_)
      t_.play(sim::PolcardTerminal::approvingAny(sim::PolcardTerminal::entry("1A08", 2, "A1B2C3")));
  }
  sim::PolcardTerminal t_;
  int played_ = 0;
};

class RunningPaytel final : public RunningTerminal {
 public:
  int port() const override { return t_.port(); }

 private:
  QStringList payments() const override {
    QStringList out;
    for (const QStringList& f : t_.heard())
      if (f.value(1) == QLatin1String("S1")) out << f.mid(2).join(QLatin1Char(' ')).simplified();
    return out;
  }
  sim::PaytelTerminal t_;
};

class RunningPep final : public RunningTerminal {
 public:
  RunningPep() { more(); }
  int port() const override { return t_.port(); }
  QString address() const override { return t_.address(); }
  // This fixed id is what terminalOf writes as the workstation's terminal data setting.
  QString terminalData() const override { return QStringLiteral("TERM0001"); }

 private:
  QStringList payments() const override {
    QStringList out;
    for (const QString& m : t_.heard())
      if (m.startsWith(QStringLiteral("UP00101"))) out << m;
    return out;
  }
  void more() override {
    // Unlike Polcard, the count of heard payment requests sets the pace, keeping two scripted
    // replies waiting beyond them.
    for (; played_ < payments().size() + 2; ++played_) {
      sim::PepTerminal::Script s;
      s.expect(QStringLiteral("UP00101")).send(sim::PepTerminal::message(QStringLiteral("UP10151"), QStringLiteral("0")));
      t_.play(s);
    }
  }
  sim::PepTerminal t_;
  qsizetype played_ = 0;
};

template <class Terminal>
std::unique_ptr<RunningDevice> terminal(Link) {
  // The link is ignored because a terminal listens on loopback ports of its own.
  return std::make_unique<Terminal>();
}

}  // namespace

const std::vector<Kind>& kinds() {
  // printerKind is the workstation's printer kind for each printer. The terminals carry -1 and a
  // protocol name instead, which is how callers tell terminals from printers.
  static const std::vector<Kind> table{
      {QStringLiteral("THERMAL"), QStringLiteral("fiscal printer speaking the THERMAL protocol"), 0,
       [](Link link) -> std::unique_ptr<RunningDevice> { return std::make_unique<RunningThermal>(link); }, {}},
      {QStringLiteral("POSNET"), QStringLiteral("fiscal printer speaking the POSNET protocol"), 3,
       paperPrinter<PosnetPrinter>(&linesOf<PosnetPrinter>), {}},
      {QStringLiteral("ELZAB-ESC"), QStringLiteral("Elzab fiscal printer speaking escape sequences"), 1,
       paperPrinter<ElzabEscPrinter>(&linesOf<ElzabEscPrinter>), {}},
      {QStringLiteral("ELZAB-STX"), QStringLiteral("Elzab fiscal printer speaking STX frames"), 4,
       paperPrinter<ElzabStxPrinter>(&linesOf<ElzabStxPrinter>), {}},
      {QStringLiteral("NOVITUS"), QStringLiteral("Novitus fiscal printer"), 6,
       paperPrinter<NovitusPrinter>([](const NovitusPrinter& p) { return p.paper(); }), {}},
      {QStringLiteral("POLCARD"), QStringLiteral("card terminal speaking the POLCARD protocol on TCP"), -1,
       &terminal<RunningPolcard>, QStringLiteral("POLCARD")},
      {QStringLiteral("PAYTEL"), QStringLiteral("card terminal speaking the PAYTEL protocol on TCP"), -1,
       &terminal<RunningPaytel>, QStringLiteral("PAYTEL")},
      {QStringLiteral("PEP"), QStringLiteral("card terminal speaking the PeP protocol on UDP"), -1, &terminal<RunningPep>,
       QStringLiteral("PEP")},
  };
  return table;
}

const Kind* findKind(const QString& name) {
  // Names match case-insensitively, so "thermal" finds THERMAL. The first match wins, and nullptr
  // means no kind has that name.
  for (const Kind& k : kinds())
    if (k.name.compare(name, Qt::CaseInsensitive) == 0) return &k;
  return nullptr;
}

}  // namespace sim::tool
