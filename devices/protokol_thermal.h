#pragma once
// The THERMAL framing and texts as pure functions, for the drivers that speak it: frames
// ESC "P" payload [checksum] ESC "\", the texts inside commands, and the replies.

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

#include "devices/drukarki_fiskalne_typy.h"

namespace devices::protokol_thermal {

inline constexpr char kStart[] =
    "\x1b"
    "P";  // ESC "P"
inline constexpr char kStop[] =
    "\x1b"
    "\\";  // ESC "\"

// The payload followed by its two-character checksum: FF XOR-ed with every byte, in hex.
QByteArray z_suma(const QByteArray& dane);
// The whole frame in the device code page.
QByteArray ramka(const QString& rozkaz, bool zSuma = true);

// Grosze as złote with two decimals and ".": 1234 "12.34", 5 "0.05".
QString kwota(qint64 grosze);
// Up to four decimals without trailing zeros, ".": 1 "1", 1.23456 "1.2346".
QString ilosc(long double ilosc);
// 5 February 2024: "24;2;5"; at 9:07:03 "24;2;5;9;7;3".
QString data(const QDate& d);
QString data_czas(const QDateTime& t);

// The code of an error report ESC "P" code "#Z" ...; -1 when the reply is not one.
int kod_bledu(const QString& odp);
// The text of an identification reply ESC "P" "1#R" text ESC "\"; empty when it is not one.
QString identyfikacja(const QString& odp);
// The letters of the VAT rate kinds from a rates reply; false when it is not a whole one.
bool stawki_vat(const QString& odp, TdrukarkaStawkiVAT& stawki);
// What the status byte says is wrong, one line per fault; empty when ready.
QString opis_statusu(quint8 status);

}  // namespace devices::protokol_thermal
