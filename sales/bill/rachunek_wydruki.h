#pragma once
// The bill screen's order printouts: which kitchen printers a table's lines go to and which
// of them are not printed yet (a ticket marks its own lines: see bon_kuchni.h).

#include <QString>
#include <QStringList>

class TRachunek_dane;

// The installed printers named by the lines (in line order, each once): lines of the course
// (any course when empty), ticked or all, not yet printed or all.
QStringList zbierz_drukarki(const TRachunek_dane& dane, bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc);
// The printers named by the same lines that are not installed here (each once).
QStringList brakujace_drukarki(const TRachunek_dane& dane, bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc);
// What the operator is told about those printers (co: what was not printed); empty for none.
QString komunikat_brakujacych_drukarek(const QStringList& drukarki, const QString& co);
// Some unprinted line goes to the printer (empty: to any printer); with kazda, any unprinted line.
bool sa_niewydrukowane(const TRachunek_dane& dane, const QString& drukarka, bool kazda);
