#pragma once
// What printing a ticket shares with settling them: the waiters are told each condition of a
// ticket once, and tables are held back while a ticket of theirs is unsettled.

#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/kuchnia_rejestr.h"

namespace platform::db {
class Connection;
}

namespace kuchnia {

// A ticket was recorded: tickets are followed until a settlement finds none open.
void zapisano_bon();

// "7 (Taras)": the table and its name, for the waiters.
QString opis_stolika(int stolik, const QString& nazwa);

// "B1/57": the sales point and the ticket.
QString numer_bonu(const QString& bar, int id);

// Adds tekst unless it is what was told last of the ticket (rodzaj: which kind of news).
void powiedz(QStringList& komunikaty, const QString& klucz, const QString& rodzaj, const QString& tekst);

// Nothing more is printed for the ticket's tables (where its lines were and are) and printer.
void wstrzymaj(TRozliczenieBonow& wynik, const TBon& b, const QString& powod);

// Where the lines of a ticket that went unprinted wait now: moved lines wait on their new table.
QString gdzie_czekaja(const TBon& b);

// The same text for every run that meets the same ticket unmarked, so it is told once.
QString komunikat_oznaczenia(int stolik, const QString& nazwa, const QString& drukarka);

// A line held by another transaction leaves the marking to the next settling; until then the
// table is held back so nothing is printed twice.
bool oznacz_albo_wstrzymaj(platform::db::Connection& baza, const QString& bar, const TBon& b, TRozliczenieBonow& wynik);

// A job held in its queue waits for a person: sending or resending into that queue would only
// be held too. Nothing more goes to the printer until it prints or is cancelled.
void wstrzymany_w_kolejce(const QString& bar, const TBon& b, TRozliczenieBonow& wynik);

}  // namespace kuchnia
