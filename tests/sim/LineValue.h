#pragma once
// What a fiscal printer reckons a receipt line to be worth: its price in grosze times its
// quantity as written, in exact decimal arithmetic, rounded half away from zero.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace sim {

// A quantity of `units` in steps of 10^-decimals.
inline qint64 lineValue(qint64 price, qint64 units, int decimals) {
  qint64 scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const __int128 product = static_cast<__int128>(price) * units;
  const __int128 magnitude = product < 0 ? -product : product;
  const auto rounded = static_cast<qint64>((magnitude + scale / 2) / scale);
  return product < 0 ? -rounded : rounded;
}

// The quantity as the printer reads it: digits with at most one decimal separator (the one
// given) and up to four decimals; nullopt for anything else.
inline std::optional<qint64> lineValue(qint64 price, const QString& quantity, QChar separator = QLatin1Char('.')) {
  qint64 units = 0;
  int decimals = -1;
  bool digits = false;
  for (QChar c : quantity) {
    if (c == separator && decimals < 0) {
      decimals = 0;
    } else if (c.isDigit() && c.unicode() < 0x80) {
      if (decimals >= 4) return std::nullopt;
      units = units * 10 + (c.unicode() - '0');
      digits = true;
      if (decimals >= 0) ++decimals;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return lineValue(price, units, decimals < 0 ? 0 : decimals);
}

}  // namespace sim
