#pragma once
// The bill screen's order printouts: which kitchen printers a table's lines go to and which
// of them are not printed yet (a ticket marks its own lines: see bon_kuchni.h).

#include <QString>
#include <QStringList>

#include <optional>

class TRachunek_dane;

// The print server's queues; none when it did not answer (its empty list then says nothing
// of the printers, so none is taken as missing).
std::optional<QStringList> zainstalowane_drukarki();
// The installed printers named by the lines (in line order, each once): lines of the course
// (any course when empty), ticked or all, not yet printed or all. None while the server is silent.
QStringList zbierz_drukarki(const std::optional<QStringList>& zainstalowane, const TRachunek_dane& dane,
                            bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc);
// The printers named by the same lines that are not installed here (each once); all of them
// while the server is silent.
QStringList brakujace_drukarki(const std::optional<QStringList>& zainstalowane, const TRachunek_dane& dane,
                               bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc);
// What the operator is told about those printers (co: what was not printed); empty for none.
// A silent server is told as such, never as missing printers.
QString komunikat_brakujacych_drukarek(const std::optional<QStringList>& zainstalowane, const QStringList& drukarki,
                                       const QString& co);
// Some unprinted line goes to the printer (empty: to any printer); with kazda, any unprinted line.
bool sa_niewydrukowane(const TRachunek_dane& dane, const QString& drukarka, bool kazda);
