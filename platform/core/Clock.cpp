/*
 * Keeps two process-wide clocks that tests can steer. The wall clock (State, read and changed
 * under its mutex) is the system time until setNow or advance sets it, then is either pinned or
 * runs on from the set time; reset hands it back to the system time. The monotonic count is real
 * elapsed time, or a held value, plus an accumulated advance, all kept in atomics. setNow, advance
 * and reset update both clocks, and a hold that ends is folded into the advance so the count never
 * steps back. A time scale, read once from the environment, shortens nominal intervals.
 */
#include "platform/core/Clock.h"

#include <QElapsedTimer>
#include <atomic>
#include <mutex>

namespace platform::clock {
namespace {

struct State {
  std::mutex m;
  bool set = false;
  bool frozen = true;
  QDateTime base;
  QElapsedTimer since;
};

State& state() {
  static State s;
  return s;
}

// Real monotonic time plus what tests advanced; while a test holds the clock still only
// advance() moves it.
struct Monotonic {
  QElapsedTimer since;
  std::atomic<qint64> advanced{0};
  // -1 means not held; otherwise, the elapsed time at which the hold began.
  std::atomic<qint64> heldAt{-1};
  Monotonic() { since.start(); }
  qint64 real() const {
    const qint64 h = heldAt.load();
    return h >= 0 ? h : since.elapsed();
  }
};

Monotonic& monotonic() {
  static Monotonic m;
  return m;
}

std::atomic<double>& scaleRef() {
  static std::atomic<double> s = [] {
    bool ok = false;
    double v = qEnvironmentVariable("OSTRELIA_TIME_SCALE").toDouble(&ok);
    return ok && v > 0 ? v : 1.0;
  }();
  return s;
}

}  // namespace

QDateTime now() {
  State& s = state();
  std::lock_guard lock(s.m);
  if (!s.set) return QDateTime::currentDateTime();
  return s.frozen ? s.base : s.base.addMSecs(s.since.elapsed());
}

QDate today() { return now().date(); }

qint64 monotonicMs() {
  Monotonic& m = monotonic();
  return m.real() + m.advanced.load();
}

void setNow(const QDateTime& t, bool frozen) {
  Monotonic& m = monotonic();
  if (frozen && m.heldAt.load() < 0) m.heldAt = m.since.elapsed();
  if (!frozen && m.heldAt.load() >= 0) {
    // Never backwards: the time held is added to what tests advanced.
    m.advanced += m.heldAt.load() - m.since.elapsed();
    m.heldAt = -1;
  }
  State& s = state();
  std::lock_guard lock(s.m);
  s.set = true;
  s.frozen = frozen;
  s.base = t;
  s.since.start();
}

void advance(std::chrono::milliseconds by) {
  Monotonic& m = monotonic();
  m.advanced += by.count();
  State& s = state();
  std::lock_guard lock(s.m);
  // A first advance without setNow freezes the wall clock at the current time before moving it.
  if (!s.set) {
    if (m.heldAt.load() < 0) m.heldAt = m.since.elapsed();
    s.set = true;
    s.frozen = true;
    s.base = QDateTime::currentDateTime();
  }
  s.base = s.base.addMSecs(by.count());
}

void reset() {
  Monotonic& m = monotonic();
  if (m.heldAt.load() >= 0) {
    // Example: held at 1000 with 200 advanced, it reads 1200; released at elapsed 5000, advanced
    // becomes -3800 and it still reads 1200.
    m.advanced += m.heldAt.load() - m.since.elapsed();
    m.heldAt = -1;
  }
  State& s = state();
  std::lock_guard lock(s.m);
  s.set = false;
}

double timeScale() { return scaleRef().load(); }

void setTimeScale(double scale) { scaleRef().store(scale > 0 ? scale : 1.0); }

int scaled(int nominalMs) {
  if (nominalMs <= 0) return nominalMs;
  int v = static_cast<int>(nominalMs * timeScale());
  // Example: 50 ms at scale 0.01 truncates to 0 and is raised to 1.
  return v < 1 ? 1 : v;
}

}  // namespace platform::clock
