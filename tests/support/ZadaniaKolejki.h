#pragma once
// The jobs a private print server holds for a queue, as the kitchen tests read them, and a
// workstation's connection cut from the server's side.

#include "tests/support/TestDatabase.h"

#include "platform/db/Connection.h"

#include <QString>

#include <cups/cups.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace testenv {

struct ZadanieCups {
  int id;
  QString tytul;
  int stan;
  QString format;
  QString kolejka;
};

// The queue's jobs (every queue's for null), the oldest first; of another print server than
// this process's through its connection.
inline std::vector<ZadanieCups> zadania_kolejki(const char* kolejka, http_t* serwer = CUPS_HTTP_DEFAULT) {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs2(serwer, &jobs, kolejka, 0, CUPS_WHICHJOBS_ALL);
  std::vector<ZadanieCups> wynik;
  for (int i = 0; i < n; ++i)
    wynik.push_back({jobs[i].id, QString::fromUtf8(jobs[i].title), jobs[i].state, QString::fromUtf8(jobs[i].format),
                     QString::fromUtf8(jobs[i].dest)});
  if (n > 0) cupsFreeJobs(n, jobs);
  std::sort(wynik.begin(), wynik.end(), [](const ZadanieCups& a, const ZadanieCups& b) { return a.id < b.id; });
  return wynik;
}

// Waits until every job of the queue has ended; the jobs.
inline std::vector<ZadanieCups> zakonczone_zadania(const char* kolejka) {
  std::vector<ZadanieCups> z;
  for (int i = 0; i < 400; ++i) {
    z = zadania_kolejki(kolejka);
    if (std::all_of(z.begin(), z.end(), [](const ZadanieCups& j) { return j.stan >= IPP_JSTATE_CANCELED; })) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return z;
}

// Ends a connection from the server's side, as a workstation that is killed loses it.
inline void zerwij(platform::db::Connection& sprawca, platform::db::Connection& ofiara) {
  const QString id = QString::fromStdString(committedRows(ofiara, "select current_connection from rdb$database"));
  executeCommitted(sprawca, QStringLiteral("delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ") + id);
}

}  // namespace testenv
