#include "sales/bill/printouts/kuchnia_sledzenie.h"

#include "platform/report/Output.h"
#include "sales/bill/printouts/bon_kuchni.h"

#include <algorithm>

using platform::report::JobInfo;
using platform::report::JobStatus;

namespace kuchnia {

// The print server this workstation prints through.
QString serwer_wydruku() { return platform::report::printBackend()->serverName(); }

bool widoczny(const QString& serwer) {
  const QString moj = serwer_wydruku();
  return serwer.isEmpty() || moj.isEmpty() || serwer == moj;
}

bool niewydrukowane(JobStatus s) { return s == JobStatus::Aborted || s == JobStatus::Cancelled; }

// The ticket's job in the server's list: by its id once known, else by the title that
// carries the ticket's number (a job that printed is preferred to one that did not).
TOdpowiedz zadanie_bonu(const QString& kolejka, const QString& bar, int id, int zadanie) {
  TOdpowiedz o;
  if (kolejka.isEmpty()) {
    o.zapytano = true;  // no queue of that name: nothing reached it
    return o;
  }
  const std::optional<std::vector<JobInfo>> lista = platform::report::printBackend()->jobs(kolejka);
  if (!lista) return o;
  o.zapytano = true;
  const QString koncowka = tytul_bonu(QString(), bar, id);
  for (const JobInfo& j : *lista) {
    if (zadanie > 0 ? j.id != zadanie : !j.title.endsWith(koncowka)) continue;
    if (!o.zadanie || niewydrukowane(o.zadanie->status)) o.zadanie = j;
  }
  return o;
}

// The server lists its queues and the ticket's is not among them: the jobs it held went with it.
bool kolejka_usunieta(const QString& kolejka) {
  const std::vector<platform::report::PrinterInfo> kolejki = platform::report::printBackend()->printers();
  return !kolejki.empty() && std::none_of(kolejki.begin(), kolejki.end(), [&](const auto& k) { return k.name == kolejka; });
}

}  // namespace kuchnia

QString tytul_bonu(const QString& tytul, const QString& bar, int id) {
  return tytul + QStringLiteral(" (bon %1/%2)").arg(bar.trimmed()).arg(id);
}
