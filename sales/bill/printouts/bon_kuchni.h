#pragma once
// A kitchen line reaches its kitchen exactly once. A ticket is recorded with the lines it
// prints, what it tells the kitchen of each and the rows it prints (kuchnia_rejestr.h), and
// committed before its job is sent; the job's title carries the record's number. Once the
// print server took the job, the job's id is recorded and the lines are marked in statements
// of their own that never wait: a line another workstation holds leaves the marking to a
// later settlement. A recorded ticket is the sales point's: any workstation printing through
// the print server that took its job settles it from that server's job list
// (kuchnia_sledzenie.h). A job the server took marks the lines (never printed again); a job
// that ends unprinted (aborted, cancelled, or stopped and so cancelled here) puts the lines
// back, wherever they stand now. A held job is left to a person: its printer gets nothing
// more, a repeat neither, until it prints or is cancelled. A ticket whose job the server
// cannot tell of (its queue gone or replaced, its history cleared, the list unreadable) holds
// its lines; after a while a person says whether the kitchen got it, once across the sales
// point (the answer is kept in the database). "No" cancels the job where the server still
// knows it and prints the ticket again exactly as it printed, with a heading that marks the
// repeat (kuchnia_wydruk.h); a repeat records its queue and job and is followed as the ticket
// was. Each condition of a ticket is told once.

#include <QChar>
#include <QString>
#include <QStringList>

#include <map>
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

// A ticket only a person can settle: the question names it, its table, dishes and printer.
struct TPytanieOBon {
  QString klucz;  // the ticket in this program's memory of what it told
  QString tresc;
  int id = 0;       // the ticket
  int zadanie = 0;  // the job asked about; 0 when the server never named one
};

struct TRozliczenieBonow {
  QStringList komunikaty;  // for the operator: each condition of a ticket once
  // (table, printer) of tickets whose lines are still not marked, with why: nothing more is
  // printed there until they are.
  std::map<std::pair<int, QString>, QString> wstrzymane;
  // Printers whose queue holds a ticket's job, with why: nothing more goes there until a
  // person releases or cancels it.
  std::map<QString, QString> wstrzymane_drukarki;
  std::vector<TPytanieOBon> pytania;  // not answered yet
  bool wstrzymany(int stolik, const QString& drukarka) const {
    return wstrzymane.count({stolik, drukarka}) > 0 || wstrzymane_drukarki.count(drukarka) > 0;
  }
  // What the waiter is told when a ticket for the table and printer is held back.
  QString wstrzymanie(int stolik, const QString& drukarka) const;
};

// Settles the sales point's tickets that are not settled yet, whichever workstation
// recorded them, and follows those the server took to their end. The caller holds the
// sales point's kitchen lock. Errors of the database are raised.
TRozliczenieBonow rozlicz_bony(platform::db::Connection& baza, const QString& bar);

// Whether the question is still to be asked: its ticket still waits on that job and no
// workstation has answered it. The caller holds the question's lock (zablokuj_pytanie).
bool bierz_pytanie(platform::db::Connection& baza, const TPytanieOBon& p);
// The question's lock: whoever asks it holds this while the person answers; refused while
// another workstation (or another window of this one) asks it.
QString nazwa_blokady_pytania(const QString& bar);
// The person's answer (dotarl: the kitchen got the ticket), kept in the database for every
// workstation; the next settlement acts on it.
void zapisz_odpowiedz(platform::db::Connection& baza, const TPytanieOBon& p, bool dotarl);

// The heading of a ticket sent again under its number.
QString naglowek_powtorki(const QString& bar, int id);

// The last settlement left a ticket of the sales point open, or this program recorded one
// since: whoever follows tickets without printing new ones asks only then.
bool sa_bony_w_toku();

// The job title of ticket id of the sales point: the title with the record's number.
QString tytul_bonu(const QString& tytul, const QString& bar, int id);
