/*
 * Computes the three checksums that the fiscal-printer framings use, each bit by bit over every
 * payload byte, and turns a checksum into the fixed-width, upper-case hexadecimal text that a
 * frame carries.
 */
#include "devices/sumy_kontrolne.h"

namespace devices {

quint16 crc16_xmodem(const QByteArray& dane) {
  quint16 crc = 0;
  for (char c : dane) {
    crc ^= static_cast<quint16>(static_cast<quint8>(c) << 8);
    for (int b = 0; b < 8; ++b) crc = (crc & 0x8000) ? static_cast<quint16>((crc << 1) ^ 0x1021) : static_cast<quint16>(crc << 1);
  }
  return crc;
}

quint16 crc16_arc(const QByteArray& dane) {
  // Reflected form of 0x8005.
  quint16 crc = 0;
  for (char c : dane) {
    crc ^= static_cast<quint8>(c);
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
  }
  return crc;
}

quint8 suma_xor_thermal(const QByteArray& dane) {
  quint8 s = 0xFF;
  for (char c : dane) s ^= static_cast<quint8>(c);
  return s;
}

// QByteArray::number gives lower-case hex with no leading zeros, so padding and upper-casing are
// both needed: 0x31c3 gives "31C3" and 0xA gives "000A".
QByteArray hex4(quint16 wartosc) { return QByteArray::number(wartosc, 16).rightJustified(4, '0').toUpper(); }

QByteArray hex2(quint8 wartosc) { return QByteArray::number(wartosc, 16).rightJustified(2, '0').toUpper(); }

}  // namespace devices
