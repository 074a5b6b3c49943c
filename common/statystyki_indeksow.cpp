/*
 * Recomputes the database's index statistics at most once a day across all workstations, guarded
 * by one POMOCNICZA row. That row is read with lock in a nowait transaction that stays open until
 * the recompute commits, so a second station meets a lock conflict and gives up. A stale or
 * missing timestamp is rewritten first, then every active user index gets set statistics. The work
 * runs on a one-thread pool, and zaczekaj_na_statystyki drains that pool.
 */
#include "common/statystyki_indeksow.h"

#include "platform/core/Clock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QStringList>
#include <QThreadPool>

using platform::db::Statement;
using platform::db::Transaction;
using platform::db::TransactionOptions;
using platform::db::Variant;

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// nowait makes a locked row fail at once with a lock conflict instead of blocking the workstation.
TransactionOptions nowait() { return TransactionOptions().write().readCommitted().recVersion().nowait(); }

}  // namespace

// Failures never leave this function: any std::exception ends up in opis with przeliczone false.
// The early returns set only opis.
TStatystyki_wynik przelicz_statystyki_jesli_stare(const platform::db::ConnectionParameters& parametry) {
  TStatystyki_wynik w;
  try {
    platform::db::Connection baza(parametry);
    baza.open();
    const QDateTime teraz = platform::clock::now();
    // The claim: the row stays locked by this transaction until the statistics are done.
    Transaction zajecie(baza, nowait());
    Statement s(zajecie);
    s.setSql(QStringLiteral("select P_STRING100 from POMOCNICZA where POLE = :POLE with lock"));
    s.setParam(QStringLiteral("POLE"), kPoleStatystyk);
    try {
      s.execute();
    } catch (const platform::db::DbError& e) {
      if (!e.isLockConflict()) throw;
      w.opis = QStringLiteral("statystyki indeksów: przelicza je inne stanowisko");
      return w;
    }
    const bool jest = !s.eof();
    // Only the first 19 characters, the length of kFormat's output, are parsed; a value that does
    // not parse gives an invalid date and counts as stale.
    const QDateTime ostatnio = jest ? QDateTime::fromString(s.field(0).toString().left(19), kFormat) : QDateTime();
    s.close();
    // A workstation whose clock is behind the one that recorded the day does not recompute on every start.
    if (ostatnio.isValid() && ostatnio.secsTo(teraz) < 24 * 3600) {
      w.opis = QStringLiteral("statystyki indeksów świeże (z %1)").arg(ostatnio.toString(kFormat));
      return w;
    }
    try {
      // The new time is written under the same claim; a duplicate key on insert means another
      // station created the row in the meantime.
      s.setSql(jest ? QStringLiteral("update POMOCNICZA set P_STRING100 = :KIEDY where POLE = :POLE")
                    : QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values (:POLE, :KIEDY)"));
      s.setParam(QStringLiteral("POLE"), kPoleStatystyk);
      s.setParam(QStringLiteral("KIEDY"), teraz.toString(kFormat));
      s.execute();
    } catch (const platform::db::DbError& e) {
      if (!e.isLockConflict() && !e.isDuplicateKey()) throw;
      w.opis = QStringLiteral("statystyki indeksów: przelicza je inne stanowisko");
      return w;
    }

    QElapsedTimer zegar;
    zegar.start();
    QStringList indeksy;
    {
      // The index names are read in their own read-only transaction, committed before any
      // statistics run.
      Transaction t(baza, TransactionOptions().read().readCommitted().recVersion().nowait());
      Statement q(t);
      q.setSql(QStringLiteral("select trim(RDB$INDEX_NAME) from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
                              "and coalesce(RDB$INDEX_INACTIVE, 0) = 0 order by RDB$RELATION_NAME, RDB$INDEX_NAME"));
      for (q.execute(); !q.eof(); q.next()) indeksy << q.field(0).toString();
      q.close();
      t.commit();
    }
    {
      Transaction t(baza, nowait());
      // Double quotes inside a name are doubled so the quoted identifier stays intact.
      for (QString indeks : indeksy)
        t.executeImmediate(
            QStringLiteral("set statistics index \"%1\"").arg(indeks.replace(QLatin1Char('"'), QStringLiteral("\"\""))));
      t.commit();
    }
    // Committing the claim only after the statistics are done releases the row for other stations
    // and makes the new date visible to them.
    zajecie.commit();
    w.przeliczone = true;
    w.indeksow = static_cast<int>(indeksy.size());
    // The elapsed time covers listing and recomputing only, not connecting or claiming.
    w.ms = zegar.elapsed();
    w.opis = QStringLiteral("statystyki indeksów przeliczone %1: %2 indeksów w %3 ms")
                 .arg(teraz.toString(kFormat))
                 .arg(w.indeksow)
                 .arg(w.ms);
  } catch (const std::exception& e) {
    w.przeliczone = false;
    w.opis = QStringLiteral("statystyki indeksów nie przeliczone: ") + QString::fromUtf8(e.what());
  }
  return w;
}

namespace {

QThreadPool& watki() {
  static QThreadPool* pula = [] {
    auto* p = new QThreadPool;  // outlives the static destructors' order; emptied by zaczekaj_na_statystyki
    // With one thread, a second przelicz_statystyki_w_tle call queues behind the first instead of
    // running alongside it.
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pula;
}

}  // namespace

void przelicz_statystyki_w_tle(const platform::db::ConnectionParameters& parametry) {
  // The parameters are captured by value because the task may run after the caller's arguments are
  // gone.
  watki().start([parametry] {
    const TStatystyki_wynik w = przelicz_statystyki_jesli_stare(parametry);
    qInfo().noquote() << QStringLiteral("OstreliaPXD: %1: %2")
                             .arg(platform::clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), w.opis);
  });
}

// Blocks until both the queued and the running recomputes have finished.
void zaczekaj_na_statystyki() { watki().waitForDone(); }
