#pragma once
// A kitchen line reaches its kitchen exactly once. A ticket is recorded with the lines it
// prints and committed before its job is sent; the job's title carries the record's
// number. Once the print server took the job, the job's id is recorded and the lines are
// marked in statements of their own, retried for a bounded time when another workstation
// holds a line. The record is then settled from the print server's own job list: a job the
// server took marks the lines (never printed again), a job that never reached it is sent
// again, and a job that ends unprinted (aborted, cancelled, or held and so cancelled here)
// puts the lines back as they were read and is told to the operator once.

#include <QChar>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>
#include <vector>

namespace platform::db {
class Connection;
}
class Tk_posiflex_w;

// What sending one ticket came to.
struct TWysylkaBonu {
  bool wyslany = false;    // the print server took it (or there was nothing to print)
  bool oznaczony = false;  // its lines are marked as sent
  QString blad;            // for the operator: why it did not print, or why it is not marked
  std::vector<int> linie;  // the lines it printed
  int nr = 0;              // the order number its new lines carry
};

// Sends the ticket k is set up for (its database and printer as set), recorded first, and
// marks its lines. tryb: the request mode the auto-print run read ('Z', 'W' or 'T') and
// zadania the lines whose request it read: only those requests are reset, and a request
// set meanwhile stays. A null tryb (the bill screen) answers whatever request the new
// lines it prints carry. The lines of a ticket the server took are never sent again, even
// when marking them failed (blad says so; a later settlement marks them).
TWysylkaBonu wyslij_bon(platform::db::Connection& baza, const QString& bar, Tk_posiflex_w& k, QChar tryb,
                        const std::vector<int>& zadania);

struct TRozliczenieBonow {
  QStringList komunikaty;  // for the operator, each when its ticket is settled
  // (table, printer) of tickets whose lines are still not marked: nothing more is printed
  // there until they are.
  std::set<std::pair<int, QString>> wstrzymane;
  bool wstrzymany(int stolik, const QString& drukarka) const { return wstrzymane.count({stolik, drukarka}) > 0; }
};

// Settles this workstation's tickets of the sales point that are not settled yet, and
// follows those the server took to their end. Errors of the database are raised.
TRozliczenieBonow rozlicz_bony(platform::db::Connection& baza, const QString& bar);

// This program recorded a ticket that no settlement has seen closed yet (printed, or put
// back): whoever follows tickets without printing new ones asks only then.
bool sa_bony_w_toku();

// The job title of ticket id of the sales point: the title with the record's number.
QString tytul_bonu(const QString& tytul, const QString& bar, int id);
