/*
 * Implements Currency's conversions. Floating-point inputs and products pass through raw_z, which
 * rounds to a whole count of ten-thousandths and throws CurrencyRangeError when that does not fit
 * in 64 bits. Integers are scaled with an overflow check, and text is parsed by hand into whole
 * and fractional digits. Output rounds the magnitude half away from zero, to grosze or to a chosen
 * number of decimals.
 */
#include "platform/core/Currency.h"

#include <cfenv>
#include <cmath>

namespace platform {

namespace {

// A count of ten-thousandths the 64 bits hold; anything else (too large, not a number) is
// refused, since the cast would be undefined and in practice wraps to a nonsense amount.
std::int64_t raw_z(long double ten_thousandths) {
  // nearbyintl follows the default rounding mode: to nearest, halves to even.
  const long double r = std::nearbyintl(ten_thousandths);
  constexpr long double kGranica = 9223372036854775808.0L;  // 2^63
  // The negated test also refuses NaN, because every comparison with NaN is false. 2^63 itself is
  // excluded because int64 stops one below it.
  if (!(r >= -kGranica && r < kGranica)) throw CurrencyRangeError();
  return static_cast<std::int64_t>(r);
}

}  // namespace

CurrencyRangeError::CurrencyRangeError() : std::out_of_range("Kwota poza zakresem.") {}

Currency Currency::fromDouble(long double value) { return fromRaw(raw_z(value * kScale)); }

Currency Currency::fromInt(std::int64_t units) {
  std::int64_t raw = 0;
  if (__builtin_mul_overflow(units, kScale, &raw)) throw CurrencyRangeError();
  return fromRaw(raw);
}

std::optional<Currency> Currency::parse(const QString& text) {
  QString t = text.trimmed();
  t.remove(QLatin1Char(' '));
  t.remove(QChar(0x00A0));
  if (t.isEmpty()) return std::nullopt;
  bool negative = false;
  if (t.startsWith('-') || t.startsWith('+')) {
    negative = t.startsWith('-');
    t.remove(0, 1);
  }
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  const int dot = t.indexOf('.');
  QString whole = dot < 0 ? t : t.left(dot);
  QString frac = dot < 0 ? QString() : t.mid(dot + 1);
  if (whole.isEmpty() && frac.isEmpty()) return std::nullopt;
  if (frac.size() > 4 || frac.contains('.')) return std::nullopt;
  for (QChar c : whole + frac)
    if (!c.isDigit() || c.unicode() > '9') return std::nullopt;
  // Fourteen digits times 10000 stays below 2^63, so the sum below cannot overflow.
  if (whole.size() > 14) return std::nullopt;
  std::int64_t w = whole.isEmpty() ? 0 : whole.toLongLong();
  // Example: "5" is padded to "5000", so ",5" is 5000 ten-thousandths.
  std::int64_t f = frac.isEmpty() ? 0 : frac.leftJustified(4, '0').toLongLong();
  std::int64_t raw = w * kScale + f;
  return fromRaw(negative ? -raw : raw);
}

std::int64_t Currency::toGrosze() const {
  const std::int64_t a = raw_ < 0 ? -raw_ : raw_;
  // Example: 12345 gives 123 grosze and 12350 gives 124. The sign goes back on after the magnitude
  // is rounded.
  const std::int64_t g = (a + 50) / 100;
  return raw_ < 0 ? -g : g;
}

QString Currency::toString(int decimals, QChar separator) const {
  if (decimals < 0) decimals = 0;
  if (decimals > 4) decimals = 4;
  std::int64_t div = 1;
  for (int i = decimals; i < 4; ++i) div *= 10;
  std::int64_t a = raw_ < 0 ? -raw_ : raw_;
  // Example: raw 12345 with 2 decimals has div 100, so a = 123, which prints as "1,23".
  a = (a + div / 2) / div;
  std::int64_t unit = 1;
  for (int i = 0; i < decimals; ++i) unit *= 10;
  QString s = QString::number(a / unit);
  if (decimals > 0)
    s += separator + QString::number(a % unit).rightJustified(decimals, QLatin1Char('0'));
  // A negative value that rounds to zero prints without a minus sign.
  if (raw_ < 0 && a != 0) s.prepend('-');
  return s;
}

Currency Currency::operator*(long double factor) const {
  return fromRaw(raw_z(static_cast<long double>(raw_) * factor));
}

Currency Currency::operator/(long double divisor) const {
  return fromRaw(raw_z(static_cast<long double>(raw_) / divisor));
}

}  // namespace platform
