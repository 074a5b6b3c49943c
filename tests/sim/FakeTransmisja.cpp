/*
 * Drives a scripted transport entirely on the program's clock. arrive and trickle queue bytes
 * stamped with the moment they become readable, and breakAfter fixes the moment the link counts as
 * down. _odczytaj hands out queued bytes and moves the clock either to a byte's stamp or by the
 * whole wait. _wyslij records each send, drops what had already arrived, and lets the responder
 * queue a reply replyDelayMs later. Reads only look at the front of the queue, so its order by
 * stamp matters.
 */
#include "tests/sim/FakeTransmisja.h"

#include "platform/core/Clock.h"

#include <algorithm>

namespace sim {

qint64 FakeTransmisja::nowMs() { return platform::clock::now().toMSecsSinceEpoch(); }

void FakeTransmisja::arrive(const QByteArray& bytes, qint64 afterMs) {
  const qint64 at = nowMs() + afterMs;
  for (char c : bytes) incoming_.push_back({at, c});
  // The stable sort keeps the bytes of one burst in order and slots them among earlier bytes by
  // time. For example, trickle at 10, 20, 30 followed by arrive at 15 gives 10, 15, 20, 30.
  std::stable_sort(incoming_.begin(), incoming_.end(), [](const Timed& a, const Timed& b) { return a.at < b.at; });
}

void FakeTransmisja::trickle(const QByteArray& bytes, qint64 stepMs) {
  qint64 at = nowMs();
  for (char c : bytes) {
    // The first byte is due stepMs from now, not at now: with stepMs 5, "ab" lands at now+5 and
    // now+10.
    at += stepMs;
    incoming_.push_back({at, c});
  }
}

void FakeTransmisja::breakAfter(qint64 afterMs) { breaksAt_ = nowMs() + afterMs; }

// With no break set the link stays up; the break moment itself already counts as down.
bool FakeTransmisja::poloczony() { return !breaksAt_ || nowMs() < *breaksAt_; }

bool FakeTransmisja::_wyslij(const QByteArray& buf) {
  // The flag is cleared first, so a send refused on a broken link leaves it false.
  przekazano(false);
  if (!poloczony()) return false;
  // What has already arrived is thrown away, as a real link does before each send.
  const qint64 now = nowMs();
  // Bytes stamped exactly now count as already arrived and are discarded as well.
  while (!incoming_.empty() && incoming_.front().at <= now) {
    incoming_.pop_front();
    ++discarded;
  }
  sent.append(buf);
  przekazano(true);
  if (responder) {
    if (auto reply = responder(buf)) arrive(*reply, replyDelayMs);
  }
  return true;
}

int FakeTransmisja::_odczytaj(quint8& zn, quint32 ATimeout) {
  readLimits.append(ATimeout);
  const qint64 now = nowMs();
  // The limit is recorded unscaled in readLimits, but the wait on the clock uses the scaled value.
  const qint64 limit = platform::clock::scaled(static_cast<int>(ATimeout));
  qint64 until = now + limit;
  if (breaksAt_ && *breaksAt_ <= now) return -1;
  // A byte is handed out only if it is due within the limit and before the break. For example,
  // with now 1000, limit 200, front at 1150 and break at 1300, the clock moves to 1150 and the
  // read returns 1.
  if (!incoming_.empty() && incoming_.front().at <= until && (!breaksAt_ || incoming_.front().at < *breaksAt_)) {
    const Timed t = incoming_.front();
    incoming_.pop_front();
    if (t.at > now) platform::clock::advance(std::chrono::milliseconds(t.at - now));
    zn = static_cast<quint8>(t.byte);
    return 1;
  }
  // Nothing is readable in time, but the break falls inside the wait, so the clock stops at the
  // break and the read reports -1.
  if (breaksAt_ && *breaksAt_ <= until) {
    platform::clock::advance(std::chrono::milliseconds(*breaksAt_ - now));
    return -1;
  }
  // This is a plain timeout: the whole limit passes on the clock, and 0 means no byte.
  platform::clock::advance(std::chrono::milliseconds(limit));
  return 0;
}

}  // namespace sim
