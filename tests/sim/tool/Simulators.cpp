#include "tests/sim/tool/Simulators.h"

#include "tests/sim/ElzabEscPrinter.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/ThermalPrinter.h"

#include <QDateTime>

namespace sim::tool {
namespace {

QString amount(qint64 grosze) {
  const QString sign = grosze < 0 ? QStringLiteral("-") : QString();
  const qint64 a = grosze < 0 ? -grosze : grosze;
  return sign + QString::number(a / 100) + QLatin1Char(',') + QStringLiteral("%1").arg(a % 100, 2, 10, QLatin1Char('0'));
}

constexpr int kWidth = 40;

// Text on the left, figure on the right, as a 40-column printer lays a line out.
QString row(const QString& left, const QString& right) {
  const int gap = std::max(1, kWidth - int(left.size()) - int(right.size()));
  return left + QString(gap, QLatin1Char(' ')) + right;
}

QString stamp() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QStringList receiptText(const ThermalReceipt& r) {
  QStringList out;
  out << QString(kWidth, QLatin1Char('='));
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
  for (const auto& [name, value] : payments)
    if (value != 0) out << row(name, amount(value));
  const qint64 paid = r.cash + r.card + r.pass + r.other;
  if (r.closing == QStringLiteral("$x") && paid > r.total) out << row(QStringLiteral("Reszta"), amount(paid - r.total));
  out << QStringLiteral("#brimal:") + r.number;
  out << QString(kWidth, QLatin1Char('='));
  out << QString();
  return out;
}

class RunningThermal final : public RunningDevice {
 public:
  explicit RunningThermal(Link link) : printer_(link == Link::Pty ? ThermalPrinter::pty() : ThermalPrinter::tcp()) {}
  QString path() const override { return printer_->path(); }
  int port() const override { return printer_->port(); }

  QStringList newPrintouts() override {
    QStringList out;
    const QList<ThermalReceipt> receipts = printer_->receipts();
    for (qsizetype i = receipts_; i < receipts.size(); ++i) out << receiptText(receipts[i]);
    receipts_ = receipts.size();
    const int cancelled = printer_->cancelledReceipts();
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
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

template <class Printer>
std::function<std::unique_ptr<RunningDevice>(Link)> paperPrinter(std::function<QStringList(const Printer&)> paper) {
  return [paper](Link link) -> std::unique_ptr<RunningDevice> {
    return std::make_unique<RunningPaperPrinter<Printer>>(link, paper);
  };
}

}  // namespace

const std::vector<Kind>& kinds() {
  static const std::vector<Kind> table{
      {QStringLiteral("THERMAL"), QStringLiteral("fiscal printer speaking the THERMAL protocol"), 0,
       [](Link link) -> std::unique_ptr<RunningDevice> { return std::make_unique<RunningThermal>(link); }},
      {QStringLiteral("POSNET"), QStringLiteral("fiscal printer speaking the POSNET protocol"), 3,
       paperPrinter<PosnetPrinter>(&linesOf<PosnetPrinter>)},
      {QStringLiteral("ELZAB-ESC"), QStringLiteral("Elzab fiscal printer speaking escape sequences"), 1,
       paperPrinter<ElzabEscPrinter>(&linesOf<ElzabEscPrinter>)},
      {QStringLiteral("ELZAB-STX"), QStringLiteral("Elzab fiscal printer speaking STX frames"), 4,
       paperPrinter<ElzabStxPrinter>(&linesOf<ElzabStxPrinter>)},
      {QStringLiteral("NOVITUS"), QStringLiteral("Novitus fiscal printer"), 6,
       paperPrinter<NovitusPrinter>([](const NovitusPrinter& p) { return p.paper(); })},
  };
  return table;
}

const Kind* findKind(const QString& name) {
  for (const Kind& k : kinds())
    if (k.name.compare(name, Qt::CaseInsensitive) == 0) return &k;
  return nullptr;
}

}  // namespace sim::tool
