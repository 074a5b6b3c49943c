#pragma once
// Index statistics kept fresh: Firebird computes an index's selectivity only when told, and
// with a stale one the optimizer reads whole tables as the sales grow.

#include "platform/db/Attachment.h"

#include <QString>

// What one look at the statistics did.
struct TStatystyki_wynik {
  bool przeliczone = false;  // this call recomputed them
  int indeksow = 0;
  qint64 ms = 0;
  QString opis;  // a line for the log
};

// The row of POMOCNICZA that holds when the statistics were last recomputed.
inline const QString kPoleStatystyk = QStringLiteral("STATYSTYKI_INDEKSOW");

// Recomputes every index's statistics when they were last recomputed a day ago or more (or
// never), on a connection of its own made with the parameters. The first workstation to come
// claims the day under a row lock; one that finds the row locked passes at once, without
// waiting. Never throws.
TStatystyki_wynik przelicz_statystyki_jesli_stare(const platform::db::ConnectionParameters& parametry);

// The same on a thread of its own, so a sale never waits for it; writes what it did to the log.
// Runs one at a time.
void przelicz_statystyki_w_tle(const platform::db::ConnectionParameters& parametry);
// Until the runs started are over (before the program or its database goes).
void zaczekaj_na_statystyki();
