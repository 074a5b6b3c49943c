#include "platform/ui/OffThreadCall.h"

#include "platform/core/Clock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

// A call that blocks until released, then throws (as a call the client library gave up).
struct Blokada {
  std::atomic<bool> zwolniona{false};
  void czekaj() {
    while (!zwolniona) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
};

struct Przypadek {
  const char* nazwa;
  int trwa_ms;            // the call alone; -1: until released
  bool abort_zwalnia;     // abort releases it
  platform::ui::OffThreadEnd koniec;
  bool pokazane;
  bool blad;
};

void PrintTo(const Przypadek& p, std::ostream* os) { *os << p.nazwa; }

class OffThreadCall : public ::testing::TestWithParam<Przypadek> {};

TEST_P(OffThreadCall, EndsByTheBoundAndShowsOnlyWhenSlow) {
  const Przypadek& p = GetParam();
  auto b = std::make_shared<Blokada>();
  platform::ui::OffThreadWait w;
  w.showAfterMs = 200;
  w.abortAfterMs = 600;
  w.abandonAfterAbortMs = 300;
  int pokazano = 0, ukryto = 0, zywe = 0, abort = 0;
  w.show = [&] { ++pokazano; };
  w.hide = [&] { ++ukryto; };
  w.keepAlive = [&](int ms) {
    ++zywe;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  w.abort = [&] {
    ++abort;
    if (p.abort_zwalnia) b->zwolniona = true;
  };
  QElapsedTimer t;
  t.start();
  const auto r = platform::ui::runOffThread(
      [b, trwa = p.trwa_ms] {
        if (trwa >= 0) {
          std::this_thread::sleep_for(std::chrono::milliseconds(trwa));
          return;
        }
        b->czekaj();
        throw std::runtime_error("given up");
      },
      w);
  EXPECT_EQ(r.end, p.koniec);
  EXPECT_EQ(r.error != nullptr, p.blad);
  EXPECT_EQ(pokazano, p.pokazane ? 1 : 0);
  EXPECT_EQ(ukryto, pokazano);
  if (p.pokazane) EXPECT_GT(zywe, 3);
  EXPECT_EQ(abort, p.koniec == platform::ui::OffThreadEnd::Answered ? 0 : 1);
  // Never much past the bound and the time given after the abort.
  EXPECT_LT(t.elapsed(), 5000);
  b->zwolniona = true;  // an abandoned call ends on its own thread
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, OffThreadCall,
    ::testing::Values(Przypadek{"Fast", 0, true, platform::ui::OffThreadEnd::Answered, false, false},
                      Przypadek{"SlowButAnswered", 350, true, platform::ui::OffThreadEnd::Answered, true, false},
                      Przypadek{"AbortEndsIt", -1, true, platform::ui::OffThreadEnd::Aborted, true, true},
                      Przypadek{"AbortIgnored", -1, false, platform::ui::OffThreadEnd::Abandoned, true, false}),
    [](const auto& i) { return std::string(i.param.nazwa); });

// A helper left behind takes no other work: the next call runs at once on another.
TEST(OffThreadCallHelpers, AnAbandonedHelperIsNotReused) {
  auto b = std::make_shared<Blokada>();
  platform::ui::OffThreadWait w;
  w.showAfterMs = 10;
  w.abortAfterMs = 50;
  w.abandonAfterAbortMs = 50;
  ASSERT_EQ(platform::ui::runOffThread([b] { b->czekaj(); }, w).end, platform::ui::OffThreadEnd::Abandoned);
  bool ran = false;
  EXPECT_EQ(platform::ui::runOffThread([&] { ran = true; }, w).end, platform::ui::OffThreadEnd::Answered);
  EXPECT_TRUE(ran);
  b->zwolniona = true;
}

// A wait in real milliseconds (the caller scaled them) keeps the screen alive from its
// start, and the program's time scale does not stretch its bound.
TEST(OffThreadCallHelpers, RealLengthsKeepAliveFromTheStart) {
  const double scale = platform::clock::timeScale();
  platform::clock::setTimeScale(20.0);
  auto b = std::make_shared<Blokada>();
  platform::ui::OffThreadWait w;
  w.nominal = false;
  w.keepAliveFromStart = true;
  w.showAfterMs = 300;
  w.abortAfterMs = 400;
  w.abandonAfterAbortMs = 0;
  int zywe_przed = 0, pokazano = 0;
  w.show = [&] { ++pokazano; };
  w.keepAlive = [&](int ms) {
    if (pokazano == 0) ++zywe_przed;
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(platform::ui::runOffThread([b] { b->czekaj(); }, w).end, platform::ui::OffThreadEnd::Abandoned);
  platform::clock::setTimeScale(scale);
  EXPECT_GT(zywe_przed, 3);
  EXPECT_EQ(pokazano, 1);
  EXPECT_LT(t.elapsed(), 3000);
  b->zwolniona = true;
}

}  // namespace
