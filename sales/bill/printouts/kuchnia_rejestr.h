#pragma once
// The kitchen ledger: what each ticket told the kitchen of each basket line. A line still has
// to send its quantity less what the tickets that did not end unprinted told, so a raised
// quantity sends the difference, and a line split or moved keeps what it told. A ticket also
// keeps the rows it printed and the print server that took its job, so a repeat is that
// ticket again, exactly.

#include "platform/core/Currency.h"
#include "platform/report/Report.h"
#include "sales/basket/do_wyslania.h"

#include <QChar>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace platform::db {
class Connection;
class Transaction;
}
class Tk_posiflex_w;

// Makes the rows read for a ticket say what it tells: a line with something to send shows
// just that, as new; any other is an earlier order, struck out (column WCZESNIEJSZA).
void wiersze_do_wyslania(platform::report::RowSet& wiersze);

// The basket lines of the rows, each once, in the rows' order.
std::vector<int> linie_wierszy(const platform::report::RowSet& wiersze);

// Records in tr what ticket id tells of each line of its rows and the rows themselves.
void zapisz_rejestr(platform::db::Transaction& tr, int id, const platform::report::RowSet& wiersze);

// The print server ticket id's job is sent to (a repeat's may be another), in tr.
void zapisz_serwer(platform::db::Transaction& tr, int id, const QString& serwer);

// The rows ticket id printed; none when it recorded none.
platform::report::RowSet wiersze_bonu(platform::db::Transaction& tr, int id);

// Line linie[0] split into linie (ilosci each, linie[0] the part kept): what every ticket told
// of it is shared out among the parts in whole portions. In tr, under the kitchen lock, so
// no ticket is recorded in between.
void podziel_rejestr(platform::db::Transaction& tr, const std::vector<int>& linie, const std::vector<platform::Currency>& ilosci);

namespace kuchnia {

// A ticket not settled yet, as the sales point's workstations read it.
struct TBon {
  int id = 0;
  int stolik = 0;
  QString drukarka;
  QString kolejka;
  QString nazwa;
  int nr = 0;
  int zadanie = 0;
  QChar stan;
  qint64 wiek_ms = 0;        // since it was recorded (or last sent again), by the database's clock
  QString klucz;             // klucz_bonu
  std::vector<int> stoliki;  // where its lines are now, within the sales point
  std::optional<bool> odpowiedz;  // a person's answer about its present job
  bool powtorzony = false;        // a person said the kitchen did not get it: it goes only as a repeat
  QString serwer;                 // the print server that took its job; empty: unknown
};

// The ticket in this program's memory: the database, the sales point and its number.
QString klucz_bonu(const QString& baza, const QString& bar, int id);

// f in a transaction of its own, committed, never waiting: these run on the screen's thread,
// and a line another workstation holds is left to a later settlement. False (why in blad)
// when it did not commit.
bool w_transakcji(platform::db::Connection& baza, const std::function<void(platform::db::Transaction&)>& f, QString* blad = nullptr);

// "K.ID in (...)" of the lines; never true for none.
QString lista_linii(const std::vector<int>& ids);

// Records the ticket k is about to send (its queue, the request it answers, the lines it
// prints and what it tells of each) in one commit; its id, or 0 (why in blad).
int zapisz_bon(platform::db::Connection& baza, const QString& bar, const Tk_posiflex_w& k, const QString& kolejka, QChar tryb,
               const std::vector<int>& zadania, const platform::report::RowSet& wiersze, const std::vector<int>& linie,
               QString& blad, QString& klucz);

// The job's id, once the server named it; the title identifies the job without it. A repeat
// records the queue it went to as well, and its time: whoever follows it asks that queue.
bool zapisz_zadanie(platform::db::Connection& baza, int id, int zadanie, const QString& kolejka = {});

// The ticket's lines get its order number where they had none, the requests it answers
// are reset (a request set since stays), and the ticket counts as taken: one commit.
bool oznacz_bon(platform::db::Connection& baza, int id, int nr, int zadanie, QString& blad);

// A job that ended unprinted: the lines are put back as they were read (the number this
// ticket gave taken off, the request it answered set again) and the ticket is closed.
bool przywroc_bon(platform::db::Connection& baza, int id, int nr);

// The ticket's state ("K" printed, "A" ended unprinted).
void ustaw_stan(platform::db::Connection& baza, int id, QChar stan);

// A ticket whose job never reached the server: nothing of it stays.
bool usun_bon(platform::db::Connection& baza, int id);

// Settled tickets are kept a month, for whoever looks into a complaint, then dropped.
void usun_stare_bony(platform::db::Connection& baza, const QString& bar);

}  // namespace kuchnia
