#pragma once
#include <QString>
#include <compare>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace platform {

// A conversion whose result the money type cannot hold (beyond about 9.2e14, or not a number).
class CurrencyRangeError : public std::out_of_range {
 public:
  CurrencyRangeError();
};

// Exact money: a signed count of ten-thousandths, the way the database's currency
// columns and the program's amounts behave. Converting from floating point rounds
// to the nearest ten-thousandth, halves to even; a result out of range throws
// CurrencyRangeError rather than wrapping.
class Currency final {
 public:
  static constexpr std::int64_t kScale = 10000;

  constexpr Currency() = default;
  static constexpr Currency fromRaw(std::int64_t tenThousandths) {
    Currency c;
    c.raw_ = tenThousandths;
    return c;
  }
  static Currency fromInt(std::int64_t units);
  static Currency fromDouble(long double value);
  // Accepts "12,50", "12.50", "-3", " 1 234,5 "; nullopt on anything else or more than 4 decimals.
  static std::optional<Currency> parse(const QString& text);

  constexpr std::int64_t raw() const { return raw_; }
  long double toLongDouble() const { return static_cast<long double>(raw_) / kScale; }
  double toDouble() const { return static_cast<double>(toLongDouble()); }
  // Whole grosze (hundredths), rounded half away from zero.
  std::int64_t toGrosze() const;

  // Fixed decimals (0 to 4) with the given separator, rounding half away from zero.
  QString toString(int decimals = 2, QChar separator = QLatin1Char(',')) const;

  constexpr Currency operator-() const { return fromRaw(-raw_); }
  constexpr Currency operator+(Currency o) const { return fromRaw(raw_ + o.raw_); }
  constexpr Currency operator-(Currency o) const { return fromRaw(raw_ - o.raw_); }
  Currency& operator+=(Currency o) { raw_ += o.raw_; return *this; }
  Currency& operator-=(Currency o) { raw_ -= o.raw_; return *this; }
  // Products and quotients round to the nearest ten-thousandth, halves to even.
  Currency operator*(long double factor) const;
  Currency operator/(long double divisor) const;
  constexpr auto operator<=>(const Currency&) const = default;
  constexpr bool isZero() const { return raw_ == 0; }

 private:
  std::int64_t raw_ = 0;
};

}  // namespace platform
