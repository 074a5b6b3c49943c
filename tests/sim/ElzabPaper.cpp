/*
 * Renders receipts as plain text and keeps everything printed, optionally copying it to a file:
 * receipt builds the lines of a finished receipt, formatting every money value through amount, and
 * print adds them to the roll.
 */
#include "tests/sim/ElzabPaper.h"

#include <QFile>

namespace sim {

QString PaperRoll::amount(qint64 grosze) {
  // Sign and magnitude are split so that a / 100 and a % 100 are never negative: -1205 gives
  // "-12,05", 7 gives "0,07".
  const qint64 a = grosze < 0 ? -grosze : grosze;
  return (grosze < 0 ? QStringLiteral("-") : QString()) + QString::number(a / 100) + QLatin1Char(',') +
         QString::number(a % 100).rightJustified(2, QLatin1Char('0'));
}

QStringList PaperRoll::receipt(const ElzabReceipt& r) {
  QStringList out{QStringLiteral("PARAGON FISKALNY")};
  for (const ElzabLine& l : r.lines) {
    out << QStringLiteral("%1 [%2]").arg(l.name.trimmed(), l.rate);
    out << QStringLiteral("  %1 %2 x %3 = %4 %5")
               .arg(l.quantity, l.unit.trimmed(), amount(l.price), amount(l.value), l.letter);
  }
  out << QStringLiteral("SUMA PLN %1").arg(amount(r.total));
  for (const ElzabPayment& p : r.payments) out << QStringLiteral("%1 %2").arg(p.name.trimmed(), amount(p.amount));
  if (!r.nip.isEmpty()) out << QStringLiteral("NIP nabywcy: %1").arg(r.nip);
  out << r.info;
  return out;
}

void PaperRoll::print(const QStringList& lines) {
  const QString t = lines.join(QLatin1Char('\n')) + QStringLiteral("\n----\n");
  text_ += t;
  if (file_.isEmpty()) return;
  QFile f(file_);
  // The file is opened in append mode on each call; if it cannot be opened, the text is still kept
  // in memory.
  if (f.open(QIODevice::Append | QIODevice::Text)) f.write(t.toUtf8());
}

}  // namespace sim
