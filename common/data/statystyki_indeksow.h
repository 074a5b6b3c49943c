#pragma once
// Index statistics kept fresh: Firebird computes an index's selectivity only when told, and
// with a stale one the optimizer reads whole tables as the sales grow.

#include "platform/db/Attachment.h"

#include <QList>
#include <QString>
#include <QStringList>

// What one look at the statistics did.
struct TStatystyki_wynik {
  bool przeliczone = false;  // this call recomputed them
  int indeksow = 0;
  qint64 ms = 0;
  QString powod;  // why the statistics were taken for stale
  QString opis;   // a line for the log
};

// The row of POMOCNICZA that holds when the statistics were last recomputed ("yyyy-MM-dd
// HH:mm:ss"), then how many sales documents the database had numbered by then.
inline const QString kPoleStatystyk = QStringLiteral("STATYSTYKI_INDEKSOW");

// Recomputes every index's statistics when they were last recomputed a day ago or more (or
// never), or sooner when they were computed without the data that is there now: an index of
// a table with rows still has a selectivity of 0, or the sales documents at least doubled
// (by a thousand at least) since the record. Works on a connection of its own made with the
// parameters. The first workstation to come claims the recomputation under a row lock; one
// that finds the row locked passes at once, without waiting. Never throws.
TStatystyki_wynik przelicz_statystyki_jesli_stare(const platform::db::ConnectionParameters& parametry);

// The same on a thread of its own, so a sale never waits for it; writes what it did to the log.
// Runs one at a time.
void przelicz_statystyki_w_tle(const platform::db::ConnectionParameters& parametry);
// Until the runs started are over (before the program or its database goes).
void zaczekaj_na_statystyki();

// An index the program's database script makes: its name (upper case) and its statement.
struct TIndeks_skryptu {
  QString nazwa;
  QString polecenie;
};
// The indexes of the script that makes the indexes of a new database (sql/20-indexes.sql).
QList<TIndeks_skryptu> indeksy_skryptu();

// What one look for missing indexes did.
struct TIndeksy_wynik {
  QStringList dodane;
  QStringList niedodane;  // "NAME: why", tried again at the next start
  qint64 ms = 0;
  QString opis;  // a line for the log
};

// Adds the script's indexes a database made before them lacks (by name), on a connection of its
// own. Never waits behind another program's work on a table: an index whose table is being written
// is tried again after a pause, `prob` times in all, then left for the next start. Never throws.
TIndeksy_wynik dodaj_brakujace_indeksy(const platform::db::ConnectionParameters& parametry, int prob = 20);

// The same on the statistics' thread, once per start of the program; writes what it did to the log.
void dodaj_brakujace_indeksy_w_tle(const platform::db::ConnectionParameters& parametry);
