/*
 * Scope guards over the program's clock: FrozenClock sets platform::clock to a start time and
 * resets it on destruction, while TimeScale sets a time scale and restores the one that was in
 * effect before it.
 */
#include "tests/sim/TestClock.h"

#include "platform/core/Clock.h"

namespace sim {

FrozenClock::FrozenClock(const QDateTime& start) : start_(start) { platform::clock::setNow(start, true); }

FrozenClock::~FrozenClock() { platform::clock::reset(); }

void FrozenClock::advance(std::chrono::milliseconds by) { platform::clock::advance(by); }

qint64 FrozenClock::elapsedMs() const { return start_.msecsTo(platform::clock::now()); }

TimeScale::TimeScale(double scale) : previous_(platform::clock::timeScale()) { platform::clock::setTimeScale(scale); }

TimeScale::~TimeScale() { platform::clock::setTimeScale(previous_); }

}  // namespace sim
