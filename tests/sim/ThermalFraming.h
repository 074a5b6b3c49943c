#pragma once
// The THERMAL framing as a printer of the family reads and writes it: ESC "P" payload
// [two hex digits of the XOR checksum] ESC "\", and lone bytes (DLE, ENQ) outside frames.
#include "tests/sim/ScriptedDevice.h"

#include <QByteArray>
#include <QString>

namespace sim::thermal_framing {

// A frame the printer sends (its reports carry no checksum), in its code page.
QByteArray frame(const QString& text);
// Splits what arrives into lone bytes and whole frames.
Framer framer();

struct Received {
  QString payload;        // between the start and the checksum
  bool checksum = false;  // it carried a checksum, and the checksum matches
};
// A whole frame as received: the checksum is taken off when it is one and matches.
Received parse(const QByteArray& frame);
// The command code: the first of the marker characters and the one after it.
QString code(const QString& payload, const QString& markers);

}  // namespace sim::thermal_framing
