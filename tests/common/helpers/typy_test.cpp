/*
 * Tests types from typy.h: R_oper defaults, TWydruk colour slots, and the keyed lists
 * Tdane_dodatkowe (integer keys) and Tdane_dodatkowe_s (text keys). The lists keep entries in
 * insertion order in fpoz and hold a cursor in fpoz_ost (data pointer), fpoz_ost_id (key) and
 * fpoz_ost_idx (index). Pobierz finds or appends a key and makes it current, and Jest only checks.
 * First, Next, Prior/Prew and Last move the cursor and return null past either end. Further cases
 * check the cursor after removal and sorting, stable data pointers and deep copies.
 */
#include "common/helpers/typy.h"

#include <gtest/gtest.h>

namespace {

TEST(R_oper, CancelledLoginDefaults) {
  R_oper op;
  // A fresh R_oper has id -1, an empty surname and fk_prefix "FK".
  EXPECT_EQ(op.id, -1);
  EXPECT_TRUE(op.nazwisko.isEmpty());
  EXPECT_EQ(op.fk_prefix, "FK");
}

TEST(TWydruk, ColourSlotsAreAddressedFromOne) {
  TWydruk w;
  // kolory(n) addresses kolory_[n-1], so slot 1 is element 0 and kolory(0) throws.
  w.kolory(1) = 17;
  w.kolory(3) = 5;
  EXPECT_EQ(w.kolory_[0], 17);
  EXPECT_EQ(w.kolory_[2], 5);
  EXPECT_THROW(w.kolory(0), std::out_of_range);
  EXPECT_FALSE(w.duplex);
  EXPECT_EQ(w.handle_db, nullptr);
}

TEST(KeyedList, FindOrAddOnEmptyListMakesEntryCurrent) {
  Tdane_dodatkowe<bool> ticks;
  // A missing key appends a default-constructed value (false here) and returns its address.
  bool* d = ticks.Pobierz(42);
  ASSERT_NE(d, nullptr);
  EXPECT_FALSE(*d);
  EXPECT_EQ(ticks.count(), 1);
  EXPECT_EQ(ticks.fpoz_ost, d);
  EXPECT_EQ(ticks.fpoz_ost_id, 42);
  EXPECT_EQ(ticks.fpoz_ost_idx, 0);

  Tdane_dodatkowe_s<QString> tags;
  QString* t = tags.Pobierz("A1");
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->isEmpty());
}

TEST(KeyedList, RepeatedKeyIsOneEntryAndJestDoesNotMove) {
  Tdane_dodatkowe<int> l;
  *l.Pobierz(1) = 10;
  *l.Pobierz(2) = 20;
  *l.Pobierz(3) = 30;
  // The key is found again with its value 10, and count stays 3.
  int* again = l.Pobierz(1);
  EXPECT_EQ(*again, 10);
  EXPECT_EQ(l.count(), 3);
  EXPECT_EQ(l.fpoz_ost_idx, 0);
  EXPECT_TRUE(l.Jest(3));
  EXPECT_FALSE(l.Jest(4));
  // Jest leaves the cursor on key 1 at index 0.
  EXPECT_EQ(l.fpoz_ost_idx, 0);
  EXPECT_EQ(l.fpoz_ost_id, 1);
}

TEST(KeyedList, NextPastEndThenBackGivesSecondToLast) {
  Tdane_dodatkowe<int> l;
  for (int k : {5, 6, 7}) *l.Pobierz(k) = k * 10;
  ASSERT_EQ(*l.Last(), 70);
  // Past the end Next gives null and the key becomes 0, but the index stays at 2. Prew therefore
  // steps to index 1 (60).
  EXPECT_EQ(l.Next(), nullptr);
  EXPECT_EQ(l.fpoz_ost_id, 0);
  EXPECT_EQ(l.fpoz_ost_idx, 2);
  EXPECT_EQ(*l.Prew(), 60);

  Tdane_dodatkowe_s<int> s;
  for (auto k : {"a", "b", "c"}) *s.Pobierz(k) = 1;
  s.Last();
  EXPECT_EQ(s.Next(), nullptr);
  EXPECT_TRUE(s.Eof());
  // From past the end, Prior goes to "b", the entry before the last.
  s.Prior();
  EXPECT_EQ(s.fpoz_ost_id, "b");
  s.First();
  // Before the first entry Prior gives null, Bof is true and the index stays 0.
  EXPECT_EQ(s.Prior(), nullptr);
  EXPECT_TRUE(s.Bof());
  EXPECT_EQ(s.fpoz_ost_idx, 0);
}

TEST(KeyedList, LoopingReaderVisitsAllInInsertionOrder) {
  Tdane_dodatkowe<int> l;
  for (int k : {9, 3, 7}) *l.Pobierz(k) = k;
  std::vector<int> seen;
  for (int* p = l.First(); p; p = l.Next()) seen.push_back(*p);
  EXPECT_EQ(seen, (std::vector<int>{9, 3, 7}));
}

TEST(KeyedList, EmptyListBoundaries) {
  Tdane_dodatkowe_s<int> s;
  EXPECT_EQ(s.First(), nullptr);
  // An empty list is both Bof and Eof.
  EXPECT_TRUE(s.Bof());
  EXPECT_TRUE(s.Eof());
  Tdane_dodatkowe<int> l;
  EXPECT_EQ(l.First(), nullptr);
  EXPECT_EQ(l.Last(), nullptr);
}

struct RemoveCase {
  const char* name;
  int currentBefore;  // index made current before the removal, -1 for none
  bool clearCurrent;  // move past the end first so nothing is current
  const char* removed;
  const char* currentAfter;  // key current afterwards, "" for none
  int idxAfter;
  int countAfter;
};

void PrintTo(const RemoveCase& c, std::ostream* os) { *os << c.name; }

class KeyedListRemove : public ::testing::TestWithParam<RemoveCase> {};

TEST_P(KeyedListRemove, KeepsTheCursorOnTheRightEntry) {
  const RemoveCase c = GetParam();
  Tdane_dodatkowe_s<int> s;
  for (auto k : {"a", "b", "c", "d"}) *s.Pobierz(k) = 1;
  // Last then Next leaves nothing current with the index at 3.
  if (c.clearCurrent) {
    s.Last();
    s.Next();
  } else {
    s.First();
    for (int i = 0; i < c.currentBefore; ++i) s.Next();
  }
  s.Usun(c.removed);
  EXPECT_EQ(s.count(), c.countAfter);
  EXPECT_EQ(s.fpoz_ost_id, c.currentAfter);
  EXPECT_EQ(s.fpoz_ost_idx, c.idxAfter);
  if (s.fpoz_ost) {
    // After removal the data pointer must still point into fpoz at the cursor's index.
    EXPECT_EQ(s.fpoz_ost, &s.fpoz[size_t(s.fpoz_ost_idx)]->Dane);
  }
}

// For example, with the cursor on "c" at index 2, removing "a" shifts it to index 1. Removing the
// current "b" makes its successor "c" current at the same index. Removing the current last "d"
// leaves nothing current at index 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyedListRemove,
    ::testing::Values(RemoveCase{"absent", 1, false, "x", "b", 1, 4},
                      RemoveCase{"current_successor", 1, false, "b", "c", 1, 3},
                      RemoveCase{"before_current", 2, false, "a", "c", 1, 3},
                      RemoveCase{"after_current", 1, false, "d", "b", 1, 3},
                      RemoveCase{"current_last", 3, false, "d", "", 3, 3},
                      RemoveCase{"none_current_behind", 0, true, "b", "", 2, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyedList, SortKeepsIndexAndMakesNewOccupantCurrent) {
  Tdane_dodatkowe_s<int> s;
  *s.Pobierz("c") = 3;
  *s.Pobierz("a") = 1;
  *s.Pobierz("b") = 2;
  s.First();  // "c" at index 0
  // SortId keeps the index 0, so whichever entry lands there ("a") becomes current.
  s.SortId();
  EXPECT_EQ(s.fpoz_ost_idx, 0);
  EXPECT_EQ(s.fpoz_ost_id, "a");
  EXPECT_EQ(*s.fpoz_ost, 1);
  // The comparator returns d2 - d1, so larger data sorts first, giving 3, 2, 1.
  s.Sort([](const QString&, const int& d1, const QString&, const int& d2) { return d2 - d1; });
  std::vector<int> order;
  for (int* p = s.First(); p; p = s.Next()) order.push_back(*p);
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

TEST(KeyedList, DataPointersSurviveAppendsRemovalsAndSorts) {
  Tdane_dodatkowe_s<int> s;
  int* held = s.Pobierz("keep");
  *held = 77;
  // A thousand appends, a removal and a sort do not move the held value, since fpoz reaches each
  // entry through ->Dane.
  for (int i = 0; i < 1000; ++i) *s.Pobierz(QString::number(i)) = i;
  s.Usun("0");
  s.SortId();
  EXPECT_EQ(*held, 77);
  Tdane_dodatkowe<int> l;
  int* h2 = l.Pobierz(-1);
  *h2 = 5;
  for (int i = 0; i < 1000; ++i) l.Pobierz(i);
  EXPECT_EQ(*h2, 5);
}

TEST(KeyedList, CopiesAreIndependent) {
  Tdane_dodatkowe<int> a;
  *a.Pobierz(1) = 1;
  *a.Pobierz(2) = 2;
  // The copy is deep. Changing b leaves a unchanged, and b's cursor points into b's own entries.
  Tdane_dodatkowe<int> b = a;
  *b.Pobierz(2) = 20;
  EXPECT_EQ(*a.Pobierz(2), 2);
  EXPECT_EQ(b.fpoz_ost, &b.fpoz[1]->Dane);
  // Wyczysc empties a, sets its data pointer to null and resets the index to 0, without touching
  // b.
  a.Wyczysc();
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(a.fpoz_ost, nullptr);
  EXPECT_EQ(a.fpoz_ost_idx, 0);
}

}  // namespace
