/*
 * Tests of Variant, the value type the database layer passes around. They cover the difference
 * between unassigned and null, equality that keeps the kind, and zero-based arrays that grow when
 * written. They also cover integer and currency conversions with their ok flags, dates read from
 * text or day numbers, and the text of each kind.
 */
#include "platform/db/Variant.h"

#include <gtest/gtest.h>

using namespace platform::db;
using platform::Currency;

namespace {

// Unassigned and null are both empty yet unequal; true equals integer 1, but integer 1 differs
// from currency 1.
TEST(Variant, KindsAndEmptiness) {
  EXPECT_TRUE(Variant().isUnassigned());
  EXPECT_TRUE(Variant::null().isNull());
  EXPECT_TRUE(Variant().isEmpty());
  EXPECT_TRUE(Variant::null().isEmpty());
  EXPECT_EQ(Variant(5).type(), Variant::Type::Integer);
  EXPECT_EQ(Variant("tekst").type(), Variant::Type::Text);
  EXPECT_EQ(Variant(true), Variant(1));
  EXPECT_NE(Variant(), Variant::null());
  EXPECT_NE(Variant(1), Variant(Currency::fromInt(1))) << "equality keeps the kind";
}

// Writing index 3 of a two-element array grows it to four. Reading past the end through a const
// reference gives unassigned without growing it, and indexing a non-array gives unassigned.
TEST(Variant, ArraysIndexFromZeroAndGrowOnWrite) {
  Variant a = Variant::array(2);
  EXPECT_EQ(a.size(), 2u);
  EXPECT_TRUE(a[0].isUnassigned());
  a[3] = Variant("x");
  EXPECT_EQ(a.size(), 4u);
  EXPECT_EQ(a[3].toString(), QStringLiteral("x"));
  EXPECT_TRUE(std::as_const(a)[10].isUnassigned());
  EXPECT_TRUE(Variant(1)[0].isUnassigned());
}

struct NumberCase {
  Variant in;
  std::int64_t asInt;
  bool intOk;
  // Currency's raw value; the cases show four decimal places: 42 becomes 420000 and raw 25000 is
  // 2.5.
  std::int64_t currencyRaw;
  bool currencyOk;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.in.debugText().toStdString(); }

class VariantNumbers : public ::testing::TestWithParam<NumberCase> {};

// One `ok` serves both calls; each call sets it before it is checked.
TEST_P(VariantNumbers, Conversions) {
  const auto& c = GetParam();
  bool ok = false;
  EXPECT_EQ(c.in.toInt64(&ok), c.asInt) << c.in.debugText().toStdString();
  EXPECT_EQ(ok, c.intOk);
  EXPECT_EQ(c.in.toCurrency(&ok).raw(), c.currencyRaw) << c.in.debugText().toStdString();
  EXPECT_EQ(ok, c.currencyOk);
}

// Worked cases: raw 25000 (2.5) gives 3 and -25000 gives -3, so halves round away from zero, while
// 2.4 gives 2. " 17 " is trimmed. "12,50" fails as an integer but reads as currency 12.5 with a
// comma. Unassigned gives 0 with ok true.
INSTANTIATE_TEST_SUITE_P(
    Cases, VariantNumbers,
    ::testing::Values(NumberCase{Variant(), 0, true, 0, true}, NumberCase{Variant(42), 42, true, 420000, true},
                      NumberCase{Variant(Currency::fromRaw(25000)), 3, true, 25000, true},
                      NumberCase{Variant(Currency::fromRaw(-25000)), -3, true, -25000, true},
                      NumberCase{Variant(2.4), 2, true, 24000, true},
                      NumberCase{Variant(" 17 "), 17, true, 170000, true},
                      NumberCase{Variant("12,50"), 0, false, 125000, true},
                      NumberCase{Variant("abc"), 0, false, 0, false},
                      NumberCase{Variant(QDate(2024, 1, 1)), 0, false, 0, false}));

TEST(Variant, DatesFromTextNumbersAndParts) {
  EXPECT_EQ(Variant("2024-05-06").toDate(), QDate(2024, 5, 6));
  EXPECT_EQ(Variant("06/05/2024").toDate(), QDate(2024, 5, 6));
  EXPECT_EQ(Variant("06.05.2024 07:08").toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8)));
  EXPECT_EQ(Variant("12:30:15").toTime(), QTime(12, 30, 15));
  EXPECT_EQ(Variant(QDate(2024, 5, 6)).toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(0, 0)));
  // Day numbers count from 30 December 1899, as the program's date-times do.
  EXPECT_EQ(Variant(2).toDate(), QDate(1900, 1, 1));
  // 45000.5 is day 45000 plus half a day, so noon on 15 March 2023.
  EXPECT_EQ(Variant(45000.5).toDateTime(), QDateTime(QDate(2023, 3, 15), QTime(12, 0)));
  // -1.25 is day -1, 29 December 1899, with the fraction counted forward from midnight to 06:00,
  // not backward; the next two lines check the way back.
  EXPECT_EQ(Variant(-1.25).toDateTime(), QDateTime(QDate(1899, 12, 29), QTime(6, 0)));
  EXPECT_DOUBLE_EQ(Variant(QDateTime(QDate(2023, 3, 15), QTime(12, 0))).toDouble(), 45000.5);
  EXPECT_DOUBLE_EQ(Variant(QDateTime(QDate(1899, 12, 29), QTime(6, 0))).toDouble(), -1.25);
  bool ok = true;
  // Text that is no date gives an invalid QDateTime and clears `ok`.
  EXPECT_FALSE(Variant("jutro").toDateTime(&ok).isValid());
  EXPECT_FALSE(ok);
}

TEST(Variant, TextOfEachKind) {
  // Currency text drops trailing zeros: raw 123400 gives "12.34" and a whole 5 gives "5".
  EXPECT_EQ(Variant(Currency::fromRaw(123400)).toString(), QStringLiteral("12.34"));
  EXPECT_EQ(Variant(Currency::fromInt(5)).toString(), QStringLiteral("5"));
  // Null gives a null QString, and a date gives ISO text.
  EXPECT_EQ(Variant::null().toString(), QString());
  EXPECT_EQ(Variant(QDate(2024, 5, 6)).toString(), QStringLiteral("2024-05-06"));
  EXPECT_EQ(Variant(QByteArray("ab")).toString(), QStringLiteral("ab"));
}

}  // namespace
