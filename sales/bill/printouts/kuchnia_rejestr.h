#pragma once
// The kitchen ledger: what each ticket told the kitchen of each basket line. A line still has
// to send its quantity less what the tickets that did not end unprinted told, so a raised
// quantity sends the difference, and a line split or moved keeps what it told. A ticket also
// keeps the rows it printed and the print server that took its job, so a repeat is that
// ticket again, exactly.

#include "platform/report/Report.h"

#include <QString>

#include <vector>

namespace platform::db {
class Transaction;
}

// What the basket line under the alias still has to send to the kitchen (may be 0 or less).
QString sql_do_wyslania(const QString& alias);

// Makes the rows read for a ticket say what it tells: a line with something to send shows
// just that, as new; any other is an earlier order, struck out (column WCZESNIEJSZA).
void wiersze_do_wyslania(platform::report::RowSet& wiersze);

// The basket lines of the rows, each once, in the rows' order.
std::vector<int> linie_wierszy(const platform::report::RowSet& wiersze);

// Records in tr what ticket id tells of each line of its rows and the rows themselves.
void zapisz_rejestr(platform::db::Transaction& tr, int id, const platform::report::RowSet& wiersze);

// The print server that took ticket id's job, in tr, once it is known.
void zapisz_serwer(platform::db::Transaction& tr, int id, const QString& serwer);

// The rows ticket id printed; none when it recorded none.
platform::report::RowSet wiersze_bonu(platform::db::Transaction& tr, int id);

// A line split: part `nowa` (ilosc of the line's calosc) takes its share of what every
// ticket told of line `stara`; zostaw_udzial then leaves `stara` its own share. In tr,
// under the kitchen lock, so no ticket is recorded in between.
void podziel_rejestr(platform::db::Transaction& tr, int stara, int nowa, const platform::db::Variant& ilosc,
                     const platform::db::Variant& calosc);
void zostaw_udzial(platform::db::Transaction& tr, int stara, const platform::db::Variant& ilosc,
                   const platform::db::Variant& calosc);
