#pragma once
// Following a kitchen ticket's job on the print server that took it: only workstations
// printing through that server can see the job, so only they follow it or ask about it.

#include "platform/report/PrintBackend.h"

#include <QString>

#include <optional>

namespace kuchnia {

// The print server this workstation prints through.
QString serwer_wydruku();

// Whether this workstation sees the job of a ticket whose job that server took (empty:
// unknown, seen by all).
bool widoczny(const QString& serwer);

// A job that ended without printing.
bool niewydrukowane(platform::report::JobStatus s);

// What the server's list says of a ticket's job.
struct TOdpowiedz {
  bool zapytano = false;  // the server answered with its list
  std::optional<platform::report::JobInfo> zadanie;
};

// The ticket's job in the server's list: by its id once known, else by the title that
// carries the ticket's number (a job that printed is preferred to one that did not).
TOdpowiedz zadanie_bonu(const QString& kolejka, const QString& bar, int id, int zadanie);

// The server lists its queues and the ticket's is not among them: the jobs it held went with it.
bool kolejka_usunieta(const QString& kolejka);

}  // namespace kuchnia
