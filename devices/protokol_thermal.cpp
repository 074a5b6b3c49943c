/*
 * Builds the frames and fields sent to the fiscal printer and reads its replies. A command is
 * encoded as ANSI, optionally followed by suma_xor_thermal's checksum as hex2 writes it, and
 * wrapped in the start and stop markers. Amounts, quantities and dates are formatted for the
 * commands. Replies are searched for an error code, the identification text, the VAT letters and
 * the status bits.
 */
#include "devices/protokol_thermal.h"

#include <QStringList>
#include <cmath>

#include "devices/komunikacja.h"
#include "devices/sumy_kontrolne.h"

namespace devices::protokol_thermal {

namespace {
QString start() { return QString::fromLatin1(kStart); }
QString stop() { return QString::fromLatin1(kStop); }
}  // namespace

QByteArray z_suma(const QByteArray& dane) { return dane + hex2(suma_xor_thermal(dane)); }

QByteArray ramka(const QString& rozkaz, bool zSuma) {
  const TEncoding kodowanie = TEncoding::Ansi();
  const QByteArray dane = kodowanie.GetBytes(rozkaz);
  return QByteArray(kStart) + (zSuma ? z_suma(dane) : dane) + QByteArray(kStop);
}

// Example: -1205 gives -12.05 and 7 gives 0.07; the sign is written apart so the cents come from
// the magnitude.
QString kwota(qint64 grosze) {
  const qint64 modul = grosze < 0 ? -grosze : grosze;
  return (grosze < 0 ? QStringLiteral("-") : QString()) + QString::number(modul / 100) + QLatin1Char('.') +
         QStringLiteral("%1").arg(modul % 100, 2, 10, QLatin1Char('0'));
}

// At most four decimals, with trailing zeros and a bare point removed: 1.5 stays 1.5, 2 gives 2,
// and a tiny negative that rounds to -0.0000 ends as 0.
QString ilosc(long double ilosc) {
  QString t = QString::number(static_cast<double>(ilosc), 'f', 4);
  while (t.endsWith(QLatin1Char('0'))) t.chop(1);
  if (t.endsWith(QLatin1Char('.'))) t.chop(1);
  return t == QStringLiteral("-0") ? QStringLiteral("0") : t;
}

QString data(const QDate& d) {
  // Year as two zero-padded digits, month and day unpadded, separated by semicolons; the time
  // follows the same way.
  return QStringLiteral("%1;%2;%3").arg(d.year() % 100, 2, 10, QLatin1Char('0')).arg(d.month()).arg(d.day());
}

QString data_czas(const QDateTime& t) {
  const QTime g = t.time();
  return data(t.date()) + QStringLiteral(";%1;%2;%3").arg(g.hour()).arg(g.minute()).arg(g.second());
}

int kod_bledu(const QString& odp) {
  const qsizetype znacznik = odp.indexOf(QStringLiteral("#Z"));
  // The code is the digits from index 2 up to #Z; -1 when the marker is missing, leaves no digits,
  // or a non-digit lies between. Example: 12 at index 2 followed by #Z gives 12.
  if (znacznik <= 2) return -1;
  const QString cyfry = odp.mid(2, znacznik - 2);
  for (QChar c : cyfry)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return -1;
  bool ok = false;
  const int kod = cyfry.toInt(&ok);
  return ok ? kod : -1;
}

QString identyfikacja(const QString& odp) {
  const QString znacznik = start() + QStringLiteral("1#R");
  const qsizetype p = odp.indexOf(znacznik);
  if (p < 0) return QString();
  const qsizetype od = p + znacznik.size();
  const qsizetype koniec = odp.indexOf(stop(), od);
  // Without a stop marker the rest of the reply is returned.
  return odp.mid(od, koniec < 0 ? -1 : koniec - od);
}

bool stawki_vat(const QString& odp, TdrukarkaStawkiVAT& stawki) {
  // Every slot is cleared first, so a failed parse leaves no letters.
  for (QString& s : stawki) s.clear();
  const qsizetype p = odp.indexOf(start() + QStringLiteral("2#X"));
  if (p < 0) return false;
  const QStringList czesci = odp.mid(p).split(QLatin1Char('/'));
  // The reply from the marker on must split into exactly 18 parts; parts 1 to 7 hold the rates of
  // letters A to G.
  if (czesci.size() != 18) return false;
  struct Rodzaj {
    double stawka;
    int wpis;
  };
  static const Rodzaj rodzaje[] = {{0, 3}, {3, 4}, {5, 5}, {7, 6}, {8, 7}, {22, 8}, {23, 9}, {100, 2}, {98.99, 2}};
  for (int i = 1; i <= 7; ++i) {
    bool ok = false;
    const double stawka = QString(czesci.at(i)).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    if (!ok) continue;
    for (const Rodzaj& r : rodzaje)
      if (std::fabs(stawka - r.stawka) < 0.001) stawki[static_cast<std::size_t>(r.wpis)] = QString(QChar('A' + i - 1));
  }
  return true;
}

QString opis_statusu(quint8 status) {
  QStringList wiersze;
  // Bit 4 set means online, so a status of 4 alone gives an empty text.
  if (!(status & 4)) wiersze << QStringLiteral("Drukarka fiskalna w trybie offline!");
  if (status & 2) wiersze << QStringLiteral("Brak papieru lub rozładowany akumulator drukarki fiskalnej!");
  if (status & 1) wiersze << QStringLiteral("Błąd mechanizmu/sterownika drukarki fiskalnej!");
  return wiersze.join(QStringLiteral("\r\n"));
}

}  // namespace devices::protokol_thermal
