#pragma once
// The kitchen auto-print: the print requests other programs put on the basket lines of
// this sales point's tables become kitchen order tickets, one per table and kitchen printer.

#include "sales/bill/printouts/bon_kuchni.h"

#include <QString>
#include <QStringList>

#include <exception>
#include <vector>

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
  QStringList bledy;         // for the operator: tickets that did not print, were not marked or ended
                             // unprinted, and a database error with what to do
  std::vector<TPytanieOBon> pytania;  // tickets only a person can settle
};

// One run for the sales point, under the sales point's kitchen lock: the sales point's
// earlier tickets settled and followed first, then the first request mode that has
// requests, every (table, printer) group of it printed as a recorded ticket, exactly the
// lines it printed marked as sent and only the requests the run read reset. A group whose
// earlier ticket is still unmarked waits. Nothing is printed while the settling fails.
TWynikDrukowaniaKuchni drukuj_zamowienia_kuchni(platform::db::Connection& IBBaza, const QString& bar,
                                                const QString& katalog_danych);

// Settles the sales point's unsettled tickets (at start, and while tickets are followed):
// under the sales point's kitchen lock, not waiting for it (whoever holds it settles them).
// A database error comes back as its message, told once while it stays the same.
TRozliczenieBonow rozlicz_bony_kuchni(platform::db::Connection& IBBaza, const QString& bar);

// The operator's message for a database error while tickets are settled: the cause and
// what to do.
QString komunikat_bledu_rozliczenia(const std::exception& e);

// Asks the person each question not asked yet, with no lock held, then settles the tickets
// by the answers under the sales point's kitchen lock (or a later settlement does, when
// another workstation holds it). What the operator is to be told of the outcome.
QStringList zapytaj_o_bony(platform::db::Connection& IBBaza, const QString& bar, const std::vector<TPytanieOBon>& pytania);

// The main window's part after a run or settlement: the messages, then the questions.
void powiedz_o_bonach(platform::db::Connection& IBBaza, const QString& bar, const QStringList& komunikaty,
                      const std::vector<TPytanieOBon>& pytania);

// The problems of this run not told at the previous one (a printer that stays missing is
// told once); zgloszone becomes this run's.
QStringList nowe_bledy_kuchni(QStringList& zgloszone, const TWynikDrukowaniaKuchni& wynik);
