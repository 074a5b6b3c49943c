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

void setNow(const QDateTime& t, bool frozen) {
  State& s = state();
  std::lock_guard lock(s.m);
  s.set = true;
  s.frozen = frozen;
  s.base = t;
  s.since.start();
}

void advance(std::chrono::milliseconds by) {
  State& s = state();
  std::lock_guard lock(s.m);
  if (!s.set) {
    s.set = true;
    s.frozen = true;
    s.base = QDateTime::currentDateTime();
  }
  s.base = s.base.addMSecs(by.count());
}

void reset() {
  State& s = state();
  std::lock_guard lock(s.m);
  s.set = false;
}

double timeScale() { return scaleRef().load(); }

void setTimeScale(double scale) { scaleRef().store(scale > 0 ? scale : 1.0); }

int scaled(int nominalMs) {
  if (nominalMs <= 0) return nominalMs;
  int v = static_cast<int>(nominalMs * timeScale());
  return v < 1 ? 1 : v;
}

}  // namespace platform::clock
