/*
 * Tests general helpers: long double rounding to a step and comparison by steps, version strings,
 * padding, digit filtering and number parsing, HTML font markup, joining, Polish noun forms, and
 * "[@NAME:value]" markers in text and combo boxes. It also tests SQL IN-condition builders,
 * including parameter lists padded so that lists of similar length share one statement text.
 */
#include "common/helpers/funkcje.h"

#include <gtest/gtest.h>

#include <set>

#include <QComboBox>
#include <cmath>

namespace {

struct RoundCase {
  long double value;
  long double step;
  long double expected;
};

void PrintTo(const RoundCase& c, std::ostream* os) {
  *os << double(c.value) << " step " << double(c.step) << " -> " << double(c.expected);
}

class Rounding : public ::testing::TestWithParam<RoundCase> {};

TEST_P(Rounding, RoundsToStepWithTheWideHalf) {
  const RoundCase c = GetParam();
  EXPECT_NEAR(static_cast<double>(zaokraglij_do(c.value, c.step)), static_cast<double>(c.expected), 1e-12)
      << static_cast<double>(c.value) << " step " << static_cast<double>(c.step);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rounding,
    ::testing::Values(RoundCase{2.675L, 0.01L, 2.68L}, RoundCase{-2.675L, 0.01L, -2.68L},
                      RoundCase{0.124995L, 0.01L, 0.12L}, RoundCase{0.1249995L, 0.01L, 0.13L},
                      RoundCase{-0.1249995L, 0.01L, -0.13L}, RoundCase{0.125L, 0.01L, 0.13L},
                      RoundCase{-0.125L, 0.01L, -0.13L}, RoundCase{1.0L, 0.01L, 1.0L},
                      RoundCase{0.0L, 0.01L, 0.0L}, RoundCase{0.004L, 0.01L, 0.0L},
                      RoundCase{-0.004L, 0.01L, 0.0L}, RoundCase{1.23455L, 0.0001L, 1.2346L},
                      RoundCase{1.23454L, 0.0001L, 1.2345L}, RoundCase{-1.23455L, 0.0001L, -1.2346L},
                      // quotient fraction exactly at the 0.4999 edge rounds away from zero
                      RoundCase{0.00499905L, 0.01L, 0.01L}, RoundCase{0.0049989L, 0.01L, 0.0L},
                      RoundCase{7.5L, 5.0L, 10.0L}, RoundCase{123456.785L, 0.01L, 123456.79L}));

TEST(Rounding, HelpersUseMoneyAndRatioSteps) {
  EXPECT_NEAR(double(zaokraglij_do_groszy(2.675L)), 2.68, 1e-12);
  EXPECT_NEAR(double(zaokraglij_do_4_miejsc(0.33335L)), 0.3334, 1e-12);
}

// A gap under half a step compares equal, as with 0.004. A gap of 0.006 counts as one step, and
// its sign gives the result.
TEST(Rounding, CompareCountsWholeSteps) {
  struct {
    long double x, y;
    int expected;
  } cases[] = {{10.004L, 10.0L, 0}, {10.006L, 10.0L, 1}, {9.994L, 10.0L, -1},
               {-10.006L, -10.0L, -1}, {0.0L, -0.004L, 0}, {5.0L, 5.0L, 0}};
  for (auto& c : cases)
    EXPECT_EQ(porownaj_kwoty(c.x, c.y, 0.01L), c.expected) << double(c.x) << " vs " << double(c.y);
}

TEST(Versions, ReleaseIsPaddedToThreeDigitsButNeverCut) {
  EXPECT_EQ(zwroc_wersje(2, 1, 5), "2.1.005");
  EXPECT_EQ(zwroc_wersje(2, 1, 50), "2.1.050");
  EXPECT_EQ(zwroc_wersje(2, 1, 320), "2.1.320");
  EXPECT_EQ(zwroc_wersje(2, 1, 1000), "2.1.1000");
  EXPECT_EQ(zwroc_wersje(3, 0, 0), "3.0.000");
}

// dopelnij_spacjami pads on the right or cuts to exactly n characters, counting characters rather
// than bytes. dopelnij_zerami pads on the left and never cuts.
TEST(TextHelpers, Padding) {
  EXPECT_EQ(dopelnij_spacjami("ab", 4), "ab  ");
  EXPECT_EQ(dopelnij_spacjami("abcdef", 4), "abcd");
  EXPECT_EQ(dopelnij_spacjami("żółw", 4), "żółw");
  EXPECT_EQ(dopelnij_zerami("7", 3), "007");
  EXPECT_EQ(dopelnij_zerami("1234", 3), "1234");
}

TEST(TextHelpers, SpacesDigitsAndNumbers) {
  EXPECT_EQ(usun_podwojne_spacje("  a   b \t c  "), "a b \t c");
  EXPECT_EQ(tylko_cyfry("PL 123-45 ab6"), "123456");
  // Regional formats are set first, and the expected "12,50" shows the comma is the decimal
  // separator. The trailing full stop is dropped.
  ustaw_formaty_regionalne();
  EXPECT_EQ(tylko_cyfry_i_separator("12,50 zł."), "12,50");
  // Outer spaces are trimmed, but an inner space or a non-number gives 0.
  EXPECT_EQ(tekst_na_liczbe(" 42 "), 42);
  EXPECT_EQ(tekst_na_liczbe("4 2"), 0);
  EXPECT_EQ(tekst_na_liczbe("-7"), -7);
  EXPECT_EQ(tekst_na_liczbe("x"), 0);
}

// An empty colour or size 0 drops that attribute but keeps the space before it, hence "<font
// size" and "<font >".
TEST(TextHelpers, FontElement) {
  EXPECT_EQ(zwroc_font_html("x", "red", 3), "<font color=\"red\" size=\"3\">x</font>");
  EXPECT_EQ(zwroc_font_html("x", "", 3), "<font  size=\"3\">x</font>");
  EXPECT_EQ(zwroc_font_html("x", "red", 0), "<font color=\"red\">x</font>");
  EXPECT_EQ(zwroc_font_html("x", "", 0), "<font >x</font>");
}

TEST(TextHelpers, JoiningSkipsEmptyItems) {
  EXPECT_EQ(polacz_z_separatorem("a", ", ", "b"), "a, b");
  EXPECT_EQ(polacz_z_separatorem("", ", ", "b"), "b");
  EXPECT_EQ(polacz_z_separatorem("a", ", ", ""), "a");
  EXPECT_EQ(polacz_liste(", ", {"a", "", "b"}), "a, b");
  EXPECT_EQ(polacz_liste(", ", {}), "");
}

// The sign is ignored, and only exactly one takes the first form, so 21 takes the third. A last
// digit of 2 to 4 gives the second form for 22 and 112, but 12 takes the third.
TEST(TextHelpers, PolishNounForms) {
  struct {
    int n;
    const char* form;
  } cases[] = {{1, "sztuka"},  {2, "sztuki"}, {5, "sztuk"},  {12, "sztuk"},  {22, "sztuki"},
               {112, "sztuki"}, {0, "sztuk"}, {-3, "sztuki"}, {-1, "sztuka"}, {11, "sztuk"},
               {21, "sztuk"}};
  for (auto& c : cases) EXPECT_EQ(odmien_przez_liczbe(c.n, "sztuka", "sztuki", "sztuk"), c.form) << c.n;
}

// The value runs from the marker to the next ']', and leading spaces are allowed. A trailing
// space, an empty value, a missing ']' or a non-number gives -1. The first marker wins, as -4
// shows.
TEST(TagMarkers, IntegerValues) {
  struct {
    const char* text;
    int expected;
  } cases[] = {{"<b>Kawa</b>[@ID:12]", 12}, {"[@ID:]", -1},       {"[@ID:12", -1},
               {"nothing here", -1},        {"[@ID:  7]", 7},      {"[@ID:7 ]", -1},
               {"[@ID:x1]", -1},            {"[@ID:-4][@ID:5]", -4}, {"[@ZAZN:1][@ID:3]", 3}};
  for (auto& c : cases) EXPECT_EQ(zwroc_znacznik_int(c.text, "[@ID:"), c.expected) << c.text;
}

// The text value is trimmed and may be empty; the default is used only when the marker is absent.
// znajdz_po_znaczniku matches the whole value, so "2" finds index 2, not the "22" before it.
TEST(TagMarkers, TextValues) {
  EXPECT_EQ(zwroc_znacznik_string("a[@NAZ: Kawa ]b", "[@NAZ:", "def"), "Kawa");
  EXPECT_EQ(zwroc_znacznik_string("a[@NAZ:]b", "[@NAZ:", "def"), "");
  EXPECT_EQ(zwroc_znacznik_string("no marker", "[@NAZ:", "def"), "def");
  const QStringList list{"x[@ID:1]", "y[@ID:22]", "z[@ID:2]"};
  EXPECT_EQ(znajdz_po_znaczniku(list, "[@ID:", "2"), 2);
  EXPECT_EQ(znajdz_po_znaczniku(list, "[@ID:", "3"), -1);
}

// A null combo or one with no current item gives the default. Otherwise the result is the current
// item's user data.
TEST(TagMarkers, ComboObject) {
  QComboBox combo;
  EXPECT_EQ(zwroc_obiekt_combo(nullptr, 9), 9);
  EXPECT_EQ(zwroc_obiekt_combo(&combo, 9), 9);
  combo.addItem("a", 5);
  combo.addItem("b", 6);
  combo.setCurrentIndex(1);
  EXPECT_EQ(zwroc_obiekt_combo(&combo, 9), 6);
}

// Blank items are skipped, and an empty result becomes "1=0", which is never true. With patterns
// on, items with '%' become like terms and the rest go into one in list. Quotes are doubled, and
// unquoted items are trimmed.
TEST(SqlLists, Conditions) {
  struct {
    QStringList items;
    bool quote, patterns;
    const char* expected;
  } cases[] = {
      {{}, true, true, "1=0"},
      {{" ", ""}, true, true, "1=0"},
      {{"A%", "B%"}, true, true, "(C like 'A%' or C like 'B%')"},
      {{"a", "B%"}, true, true, "(C in ('a') or C like 'B%')"},
      {{"O'Brien"}, true, false, "(C in ('O''Brien'))"},
      {{"50%"}, true, false, "(C in ('50%'))"},
      {{"1", " 2"}, false, false, "(C in (1, 2))"},
  };
  for (auto& c : cases) EXPECT_EQ(lista_in("C", c.items, c.quote, c.patterns), c.expected) << c.expected;
  EXPECT_EQ(lista_in_int("P.ID_PRAWA", {149, 150}), "(P.ID_PRAWA in (149,150))");
  EXPECT_EQ(lista_in_int("X", {}), "1=0");
}

// 252 ids become an in list of 251 and one of 1, joined by or inside one pair of parentheses.
TEST(SqlLists, LongListsSplitAfter251Items) {
  std::vector<int> ids;
  for (int i = 1; i <= 252; ++i) ids.push_back(i);
  const QString s = lista_in_int("X", ids);
  const QString firstEnd = "250,251) or X in (252))";
  EXPECT_TRUE(s.startsWith("(X in (1,2,")) << s.toStdString();
  EXPECT_TRUE(s.endsWith(firstEnd)) << s.toStdString();
  EXPECT_EQ(s.count(" in ("), 2);
}

// Bills of 3 and 4 lines share one text; every id is a parameter, none written into the text.
TEST(SqlLists, ParameterListsHaveOneTextPerLengthClass) {
  struct Case {
    int ids, parameters, lists;
  } cases[] = {{1, 1, 1}, {2, 2, 1}, {3, 4, 1}, {5, 8, 1}, {128, 128, 1}, {129, 256, 2}, {300, 384, 3}};
  for (const Case& c : cases) {
    std::vector<int> ids, full;
    // The first c.ids values go to ids and the rest to full, and then ids is put in front. So full
    // has exactly the padded length, and its text must match the one built from ids.
    for (int i = 1; i <= c.parameters; ++i) (i <= c.ids ? ids : full).push_back(1000 + i);
    full.insert(full.begin(), ids.begin(), ids.end());
    const TListaInParametrow l = lista_in_parametrow("K.ID", ids, "P");
    const TListaInParametrow pelna = lista_in_parametrow("K.ID", full, "P");
    EXPECT_EQ(l.warunek, pelna.warunek) << c.ids;
    EXPECT_EQ(static_cast<int>(l.parametry.size()), c.parameters) << c.ids;
    EXPECT_EQ(l.warunek.count(" in ("), c.lists) << c.ids;
    EXPECT_EQ(l.warunek.count(':'), c.parameters) << c.ids;
    EXPECT_FALSE(l.warunek.contains("1001")) << c.ids;
    std::set<int> wartosci;
    for (const auto& [nazwa, id] : l.parametry) {
      EXPECT_TRUE(l.warunek.contains(':' + nazwa + ',') || l.warunek.contains(':' + nazwa + ')')) << nazwa.toStdString();
      wartosci.insert(id);
    }
    // The set of bound values equals the ids, so padding slots reuse given ids.
    EXPECT_EQ(wartosci, std::set<int>(ids.begin(), ids.end())) << c.ids;
  }
  EXPECT_NE(lista_in_parametrow("K.ID", {1, 2, 3, 4, 5}, "P").warunek, lista_in_parametrow("K.ID", {1, 2, 3, 4}, "P").warunek);
  // An empty list gives "(1 = 0)", spaced differently from the "1=0" that lista_in_int returns.
  EXPECT_EQ(lista_in_parametrow("K.ID", {}, "P").warunek, "(1 = 0)");
}

}  // namespace
