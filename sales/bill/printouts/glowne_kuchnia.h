#pragma once
// The kitchen auto-print: the print requests other programs put on the basket lines of
// this sales point's tables become kitchen order tickets, one per table and kitchen printer.

#include <QString>
#include <QStringList>

namespace platform::db {
class Connection;
}

// "(K.ID in (...) or K.ID in (...))" of the comma-separated ids, 250 a list; items that are
// not whole numbers are left out; empty when none is left.
QString lista_id_sql(const QString& lista);

// What one run did.
struct TWynikDrukowaniaKuchni {
  bool zablokowane = false;  // another workstation of the sales point was printing
  QChar tryb;                // 'Z', 'W' or 'T'; null when nothing was requested
  int wydrukowane = 0;       // tickets printed and marked
  int nieudane = 0;          // tickets that did not print: their requests stay
  QStringList bledy;         // for the operator: tickets that did not print, were not marked or ended unprinted
};

// One run for the sales point, under the sales point's kitchen lock: this workstation's
// earlier tickets settled and followed first, then the first request mode that has
// requests, every (table, printer) group of it printed as a recorded ticket, exactly the
// lines it printed marked as sent and only the requests the run read reset. A group whose
// earlier ticket is still unmarked waits. Errors other than a failed ticket are raised.
TWynikDrukowaniaKuchni drukuj_zamowienia_kuchni(platform::db::Connection& IBBaza, const QString& bar,
                                                const QString& katalog_danych);

// Settles the tickets this workstation left unsettled (it was stopped while sending one),
// as it starts: under the sales point's kitchen lock, not waiting for it (whoever holds it
// prints, and this workstation's next run settles them). What the operator is to be told.
QStringList rozlicz_bony_kuchni(platform::db::Connection& IBBaza, const QString& bar);

// The problems of this run not told at the previous one (a printer that stays missing is
// told once); zgloszone becomes this run's.
QStringList nowe_bledy_kuchni(QStringList& zgloszone, const TWynikDrukowaniaKuchni& wynik);
