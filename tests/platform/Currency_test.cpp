/*
 * Exercises the fixed-point currency type, which holds an amount as a 64-bit count of
 * ten-thousandths: parsing of typed and stored text, rounded formatting, exact sums, and refusal
 * of values that overflow or are not numbers.
 */
#include "platform/core/Currency.h"

#include <limits>

#include <gtest/gtest.h>

using platform::Currency;

namespace {

TEST(Currency, ParsesOperatorAndDatabaseText) {
  // Raw values are ten-thousandths, so "12,50" is 12.5 × 10^4 = 125000; spaces inside and around
  // the number, a leading comma and either decimal separator are accepted.
  struct {
    const char* text;
    std::int64_t raw;
  } ok[] = {{"12,50", 125000}, {"12.5", 125000}, {"-3", -30000}, {" 1 234,5 ", 12345000},
            {"0,0001", 1},     {",5", 5000},     {"+7", 70000}};
  for (auto& c : ok) {
    auto v = Currency::parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(v->raw(), c.raw) << c.text;
  }
  // Refused: empty text, letters, a second separator, more than four decimals, a bare sign, an
  // exponent and digits outside ASCII.
  for (const char* bad : {"", "abc", "1,2,3", "1,23456", "-", "1e3", "١٢"})
    EXPECT_FALSE(Currency::parse(bad).has_value()) << bad;
}

TEST(Currency, FormatsAndConvertsToGrosze) {
  // 125050 is 12,5050; at two decimals the trailing half rounds away from zero, to 12,51 and
  // -12,51, while -0,0049 shows as 0,00 with no sign.
  EXPECT_EQ(Currency::fromRaw(125050).toString(), "12,51");
  EXPECT_EQ(Currency::fromRaw(-125050).toString(2, '.'), "-12.51");
  EXPECT_EQ(Currency::fromRaw(-49).toString(), "0,00");
  EXPECT_EQ(Currency::fromRaw(125050).toString(4), "12,5050");
  EXPECT_EQ(Currency::fromRaw(125050).toString(0), "13");
  EXPECT_EQ(Currency::fromRaw(125050).toGrosze(), 1251);
  EXPECT_EQ(Currency::fromRaw(-125050).toGrosze(), -1251);
}

TEST(Currency, ArithmeticStaysExact) {
  Currency sum;
  // Each 0.1 converts to exactly 1000 raw units, so ten of them make 10000, one exactly, with no
  // binary drift.
  for (int i = 0; i < 10; ++i) sum += Currency::fromDouble(0.1L);
  EXPECT_EQ(sum, Currency::fromInt(1));
  EXPECT_EQ((Currency::fromRaw(33333) * 3.0L).raw(), 99999);
  EXPECT_EQ((Currency::fromInt(10) / 3.0L).raw(), 33333);
  EXPECT_LT(Currency::fromRaw(-1), Currency());
}

// 15 typed digits times 10^4 no longer fit 64 bits: refused, never wrapped to a negative amount.
TEST(Currency, RefusesConversionsItCannotHold) {
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const long double inf = std::numeric_limits<long double>::infinity();
  for (long double v : {1e15L, -1e15L, 1e16L, 922337203685477.6L, nan, inf, -inf})
    EXPECT_THROW(Currency::fromDouble(v), platform::CurrencyRangeError) << double(v);
  // The 64-bit limit over 10^4 is 922337203685477.5807, so the .6 value above is refused while .0
  // still fits.
  EXPECT_EQ(Currency::fromDouble(922337203685477.0L).raw(), 9223372036854770000LL);
  EXPECT_EQ(Currency::fromDouble(-99999999999999.99L).toString(), "-99999999999999,99");
  EXPECT_THROW(Currency::fromInt(std::int64_t(1) << 60), platform::CurrencyRangeError);
  EXPECT_THROW(Currency::fromInt(100000000000000) * 100.0L, platform::CurrencyRangeError);
  // Dividing by zero throws instead of giving an infinite or undefined amount.
  EXPECT_THROW(Currency::fromInt(1) / 0.0L, platform::CurrencyRangeError);
  EXPECT_EQ((Currency::fromInt(90000000000000) * 10.0L).toString(0), "900000000000000");
}

}  // namespace
