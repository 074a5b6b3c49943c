#pragma once
#include "devices/komunikacja.h"

#include <QList>
#include <deque>
#include <functional>
#include <optional>

namespace sim {

// An in-memory transport on the program's clock, which the test holds still (FrozenClock):
// bytes become readable at given moments, and every wait moves the clock by the time it
// would have taken, so time limits of minutes run in no time.
class FakeTransmisja : public devices::TTransmisja {
 public:
  // Bytes that arrive afterMs after now.
  void arrive(const QByteArray& bytes, qint64 afterMs = 0);
  // One byte every stepMs from now on.
  void trickle(const QByteArray& bytes, qint64 stepMs);
  // The link breaks afterMs from now: reads then give -1 and sends fail.
  void breakAfter(qint64 afterMs);
  // Answers each raw send with these bytes, afterMs later.
  std::function<std::optional<QByteArray>(const QByteArray& sent)> responder;
  qint64 replyDelayMs = 0;

  using devices::TTransmisja::_odczytaj;
  bool _wyslij(const QByteArray& buf) override;
  int _odczytaj(quint8& zn, quint32 ATimeout) override;
  bool poloczony() override;

  QList<QByteArray> sent;
  // Limits asked of each raw read, in order.
  QList<quint32> readLimits;
  int discarded = 0;

 private:
  struct Timed {
    qint64 at;
    char byte;
  };
  static qint64 nowMs();
  std::deque<Timed> incoming_;
  std::optional<qint64> breaksAt_;
};

}  // namespace sim
