#pragma once
#include <QDateTime>
#include <chrono>

// One clock and one scale for every timer and device time-out, so a test can set
// the time and shorten waits without touching the code that waits.
namespace platform::clock {

// The current local time, or the time a test set (which then advances with real time
// unless frozen).
QDateTime now();
QDate today();

// Milliseconds on a monotonic clock, for measuring how long something took or stayed
// idle: a step of the computer's clock (or setNow) never moves it; advance() does, so a
// test can let time pass.
qint64 monotonicMs();

void setNow(const QDateTime& t, bool frozen = true);
void advance(std::chrono::milliseconds by);
void reset();

// Scale for waits and timer intervals; 1.0 in the programs. OSTRELIA_TIME_SCALE sets
// the starting value.
double timeScale();
void setTimeScale(double scale);
// A nominal interval in milliseconds after the scale, never below 1 ms for a positive input.
int scaled(int nominalMs);

}  // namespace platform::clock
