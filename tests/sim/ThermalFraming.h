#pragma once
// The THERMAL framing as a printer of the family reads and writes it: ESC "P" payload
// [two hex digits of the XOR checksum] ESC "\", and lone bytes (DLE, ENQ) outside frames.
#include "tests/sim/ScriptedDevice.h"

#include <QByteArray>
#include <QString>

namespace sim::thermal_framing {

// A request as a printer of the family understood it.
struct Request {
  QByteArray raw;         // the frame as received, or the lone byte
  bool status = false;    // a one-byte request the printer answers (DLE, and ENQ where it has one)
  QString payload;        // between the start and the checksum
  bool checksum = false;  // carried a checksum that matches
  QString code;           // the first command marker ("$", "#", ...) and the character after it
};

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
