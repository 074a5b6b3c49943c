#pragma once
// Checksums of the fiscal-printer protocols, computed over the payload bytes.

#include <QByteArray>

namespace devices {

// POSNET: polynomial 0x1021, initial 0, not reflected, no final XOR.
quint16 crc16_xmodem(const QByteArray& dane);
// Elzab STX: polynomial 0x8005, initial 0, input and output reflected, no final XOR.
quint16 crc16_arc(const QByteArray& dane);
// THERMAL: FF XOR-ed with every byte in turn.
quint8 suma_xor_thermal(const QByteArray& dane);

// Upper-case hexadecimal text of a checksum, "31C3" or "AA".
QByteArray hex4(quint16 wartosc);
QByteArray hex2(quint8 wartosc);

}  // namespace devices
