/*
 * Builds and takes apart frames of the THERMAL framing: framer() splits the byte stream into lone
 * bytes and whole frames, parse() strips the frame marks and a matching checksum and decodes the
 * payload from code page 1250, and code() picks out the command code from the payload.
 */
#include "tests/sim/ThermalFraming.h"

#include "platform/core/Cp1250.h"

namespace sim::thermal_framing {
namespace {

const char ESC = '\x1b';
const QByteArray kStart = QByteArray(1, ESC) + 'P';
const QByteArray kStop = QByteArray(1, ESC) + '\\';

quint8 xorSum(const QByteArray& bytes) {
  // The checksum starts from 0xFF and XORs every payload byte, e.g. the payload "A" (0x41) gives
  // 0xBE.
  quint8 s = 0xFF;
  for (char c : bytes) s ^= static_cast<quint8>(c);
  return s;
}

bool upperHex(const QByteArray& two) {
  if (two.size() != 2) return false;
  for (char c : two)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

QByteArray frame(const QString& text) { return kStart + platform::cp1250::encodeLossy(text) + kStop; }

Framer framer() {
  return [](const QByteArray& pending) -> qsizetype {
    if (pending.isEmpty()) return 0;
    // Any byte other than ESC at the front is a request of its own, so "\x10\x1bP..." yields 1 for
    // the DLE, then the frame once its stop arrives.
    if (pending.at(0) != ESC) return 1;  // the status request, or a stray byte
    if (pending.size() < 2) return 0;
    if (pending.at(1) != 'P') return 1;
    const qsizetype end = pending.indexOf(kStop, 2);
    // The length runs through the stop: a stop found at index 9 gives 11.
    return end < 0 ? 0 : end + kStop.size();
  };
}

Received parse(const QByteArray& frame) {
  // Drops the two bytes of the start and the two of the stop, leaving the payload and any
  // checksum.
  QByteArray inner = frame.mid(2, frame.size() - 4);
  Received r;
  // Only two trailing uppercase hex digits equal to the XOR of the rest count as a checksum: inner
  // "ABE" gives payload "A" with checksum true; otherwise the whole inner text stays the payload.
  if (inner.size() >= 2 && upperHex(inner.right(2)) && inner.right(2).toUInt(nullptr, 16) == xorSum(inner.chopped(2))) {
    r.checksum = true;
    inner.chop(2);
  }
  r.payload = platform::cp1250::decode(inner);
  return r;
}

QString code(const QString& payload, const QString& markers) {
  // A marker in the last position is not matched, since a code needs the character after it: "3#e"
  // gives "#e", "1$lBread" gives "$l".
  for (qsizetype i = 0; i + 1 < payload.size(); ++i)
    if (markers.contains(payload.at(i))) return payload.mid(i, 2);
  return QString();
}

}  // namespace sim::thermal_framing
