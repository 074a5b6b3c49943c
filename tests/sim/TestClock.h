#pragma once
#include <QDateTime>
#include <chrono>

namespace sim {

// Holds the program's clock still for the life of the object; only advance() moves it.
// Use it with in-memory devices only: a real link waits real time on a clock that stands.
class FrozenClock {
 public:
  explicit FrozenClock(const QDateTime& start = QDateTime(QDate(2024, 2, 5), QTime(9, 7, 3)));
  ~FrozenClock();
  FrozenClock(const FrozenClock&) = delete;
  FrozenClock& operator=(const FrozenClock&) = delete;

  void advance(std::chrono::milliseconds by);
  // Milliseconds since the clock was frozen.
  qint64 elapsedMs() const;

 private:
  QDateTime start_;
};

// Shortens every nominal wait of the program (time-outs, pauses) for the life of the object.
class TimeScale {
 public:
  explicit TimeScale(double scale);
  ~TimeScale();
  TimeScale(const TimeScale&) = delete;
  TimeScale& operator=(const TimeScale&) = delete;

 private:
  double previous_;
};

}  // namespace sim
