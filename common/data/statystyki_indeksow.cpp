/*
 * Keeps index statistics fresh and adds missing indexes, each on a connection of its own.
 * przelicz_statystyki_jesli_stare claims the POMOCNICZA row under a nowait lock, judges freshness
 * from the recorded time and sales count, writes the new record in the same transaction,
 * recomputes every active user index in another transaction and commits the claim last.
 * dodaj_brakujace_indeksy compares index names parsed from the generated script with those in
 * RDB$INDICES and creates each missing one, retrying while its table is busy. Both background
 * entry points share a pool of one thread, so their tasks run one after another, and
 * zaczekaj_na_statystyki drains that pool.
 */
#include "common/data/statystyki_indeksow.h"

#include "platform/core/Clock.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>

using platform::db::Statement;
using platform::db::Transaction;
using platform::db::TransactionOptions;
using platform::db::Variant;

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Checked with hasCode beside lock conflicts: either one makes dodaj_brakujace_indeksy pause and
// try the index again.
constexpr std::intptr_t kTabelaZajeta = 335544453;  // isc_obj_in_use: the table is being written

// Write transaction that raises a conflict at once instead of waiting, which is how a claimed row
// or a busy table is detected without stalling.
TransactionOptions nowait() { return TransactionOptions().write().readCommitted().recVersion().nowait(); }

// How many sales documents the database has ever numbered (receipts, goods issues, cash
// documents): read from their generators, so it costs nothing however big the tables are.
qint64 dokumentow_sprzedazy(Transaction& tr) {
  Statement q(tr);
  // gen_id with an increment of 0 reads a generator's current value without advancing it.
  q.setSql(QStringLiteral("select gen_id(DET_NAG_ID_GEN, 0) + gen_id(WZ_NAG_ID_GEN, 0) + gen_id(KASA_ID_GEN, 0) "
                          "from RDB$DATABASE"));
  q.execute();
  return q.field(0).toInt64();
}

// A reason to recompute statistics recorded within the day, or empty. An index of a table
// that has rows but a selectivity of 0 was computed before its data came (a database
// filled after its statistics); sales that at least doubled since the record (and by a
// thousand at least) make the recorded selectivities tell of another database.
QString powod_mimo_swiezosci(Transaction& tr, qint64 zapisane_dokumenty, qint64 dokumenty) {
  Statement q(tr);
  q.setParamCheck(false);
  // For each table, takes the alphabetically first active user index with a recorded selectivity
  // of 0, then probes the table with "first 1 1" through execute statement, doubling any quote in
  // the name; a row is returned only when the table has data.
  q.setSql(QStringLiteral(
      "execute block returns (TABELA varchar(63), INDEKS varchar(63)) as declare N integer; begin "
      "for select trim(RDB$RELATION_NAME), min(trim(RDB$INDEX_NAME)) from RDB$INDICES "
      "where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and coalesce(RDB$INDEX_INACTIVE, 0) = 0 "
      "and coalesce(RDB$STATISTICS, 0) = 0 group by 1 into :TABELA, :INDEKS do begin "
      "N = null; execute statement 'select first 1 1 from \"' || replace(TABELA, '\"', '\"\"') || '\"' into :N; "
      "if (N is not null) then suspend; end end"));
  q.execute();
  if (!q.eof())
    return QStringLiteral("indeks %1 tabeli %2 bez statystyki").arg(q.field(1).toString(), q.field(0).toString());
  q.close();
  // Example: recorded 5000, now 10000 gives a growth of 5000 ≥ max(5000, 1000), so this is a
  // reason; recorded 200, now 1100 gives 900 < 1000, so it is not. A record without a count
  // arrives as -1 and skips this test.
  if (zapisane_dokumenty >= 0 && dokumenty - zapisane_dokumenty >= std::max<qint64>(zapisane_dokumenty, 1000))
    return QStringLiteral("dokumentów sprzedaży przybyło z %1 do %2").arg(zapisane_dokumenty).arg(dokumenty);
  return {};
}

}  // namespace

TStatystyki_wynik przelicz_statystyki_jesli_stare(const platform::db::ConnectionParameters& parametry) {
  TStatystyki_wynik w;
  try {
    platform::db::Connection baza(parametry);
    baza.open();
    const QDateTime teraz = platform::clock::now();
    // The claim: the row stays locked by this transaction until the statistics are done.
    Transaction zajecie(baza, nowait());
    Statement s(zajecie);
    // With nowait, a second workstation running this while the first still holds the row gets a
    // lock conflict at once and returns without recomputing.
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
    const QString zapis = jest ? s.field(0).toString() : QString();
    s.close();
    // The record is "yyyy-MM-dd HH:mm:ss count": the first 19 characters are the time and the
    // count follows the space. An empty or missing record gives an invalid time and so the reason
    // "nigdy liczone".
    const QDateTime ostatnio = QDateTime::fromString(zapis.left(19), kFormat);
    // A record without the count (written before it was kept) cannot tell the growth.
    bool z_liczba = false;
    const qint64 zapisane_dokumenty = zapis.mid(20).trimmed().toLongLong(&z_liczba);
    const qint64 dokumenty = dokumentow_sprzedazy(zajecie);
    // A workstation whose clock is behind the one that recorded the day does not recompute on every start.
    if (ostatnio.isValid() && ostatnio.secsTo(teraz) < 24 * 3600) {
      w.powod = powod_mimo_swiezosci(zajecie, z_liczba ? zapisane_dokumenty : -1, dokumenty);
      if (w.powod.isEmpty()) {
        w.opis = QStringLiteral("statystyki indeksów świeże (z %1)").arg(ostatnio.toString(kFormat));
        return w;
      }
    } else {
      w.powod = ostatnio.isValid() ? QStringLiteral("z %1").arg(ostatnio.toString(kFormat)) : QStringLiteral("nigdy liczone");
    }
    try {
      // The new record is written before the recomputation, inside the claim. Two stations that
      // both found no row both try the insert, and the second fails on the duplicate key, taking
      // the same way out as a lock conflict.
      s.setSql(jest ? QStringLiteral("update POMOCNICZA set P_STRING100 = :KIEDY where POLE = :POLE")
                    : QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values (:POLE, :KIEDY)"));
      s.setParam(QStringLiteral("POLE"), kPoleStatystyk);
      s.setParam(QStringLiteral("KIEDY"), teraz.toString(kFormat) + QLatin1Char(' ') + QString::number(dokumenty));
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
      // The names are read first in a separate read transaction, ordered by table, so the
      // recomputation below works from a fixed list.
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
      // The loop variable is a copy, so doubling quotes for the quoted identifier leaves the list
      // untouched. If any statement throws, neither this commit nor zajecie.commit is reached.
      for (QString indeks : indeksy)
        t.executeImmediate(
            QStringLiteral("set statistics index \"%1\"").arg(indeks.replace(QLatin1Char('"'), QStringLiteral("\"\""))));
      t.commit();
    }
    // Committed last, so the row stays locked for the whole recomputation and the new record is
    // committed only after it succeeds.
    zajecie.commit();
    w.przeliczone = true;
    w.indeksow = static_cast<int>(indeksy.size());
    w.ms = zegar.elapsed();
    w.opis = QStringLiteral("statystyki indeksów przeliczone %1: %2 indeksów w %3 ms (poprzednie: %4)")
                 .arg(teraz.toString(kFormat))
                 .arg(w.indeksow)
                 .arg(w.ms)
                 .arg(w.powod);
  } catch (const std::exception& e) {
    w.przeliczone = false;
    w.opis = QStringLiteral("statystyki indeksów nie przeliczone: ") + QString::fromUtf8(e.what());
  }
  return w;
}

namespace {

QThreadPool& watki() {
  // Never deleted; with one thread at most, every scheduled statistics or index task runs after
  // the one before it.
  static QThreadPool* pula = [] {
    auto* p = new QThreadPool;  // outlives the static destructors' order; emptied by zaczekaj_na_statystyki
    p->setMaxThreadCount(1);
    return p;
  }();
  return *pula;
}

}  // namespace

void przelicz_statystyki_w_tle(const platform::db::ConnectionParameters& parametry) {
  // parametry is captured by value because the task runs after this call has returned.
  watki().start([parametry] {
    const TStatystyki_wynik w = przelicz_statystyki_jesli_stare(parametry);
    qInfo().noquote() << QStringLiteral("OstreliaPXD: %1: %2")
                             .arg(platform::clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), w.opis);
  });
}

void zaczekaj_na_statystyki() { watki().waitForDone(); }

QString skrypt_indeksow();  // generated by the build from sql/20-indexes.sql

QList<TIndeks_skryptu> indeksy_skryptu() {
  QString skrypt = skrypt_indeksow();
  // Block comments and then line comments are removed before splitting, so a semicolon inside a
  // comment does not cut a statement.
  skrypt.remove(QRegularExpression(QStringLiteral("/\\*.*?\\*/"), QRegularExpression::DotMatchesEverythingOption));
  skrypt.remove(QRegularExpression(QStringLiteral("--[^\\n]*")));
  // Matched against whitespace-collapsed text from its start, e.g. "CREATE UNIQUE DESCENDING INDEX
  // IDX_A ON T (X)" captures IDX_A, which is stored upper case to match names in RDB$INDICES.
  static const QRegularExpression tworzy(QStringLiteral("^CREATE\\s+(?:UNIQUE\\s+)?(?:(?:ASC|DESC)(?:ENDING)?\\s+)?INDEX\\s+"
                                                        "(\\w+)\\s+ON\\s"),
                                         QRegularExpression::CaseInsensitiveOption);
  QList<TIndeks_skryptu> wynik;
  for (const QString& czesc : skrypt.split(QLatin1Char(';'))) {
    const QString polecenie = czesc.simplified();
    const QRegularExpressionMatch m = tworzy.match(polecenie);
    if (m.hasMatch()) wynik.append({m.captured(1).toUpper(), polecenie});
  }
  return wynik;
}

TIndeksy_wynik dodaj_brakujace_indeksy(const platform::db::ConnectionParameters& parametry, int prob) {
  TIndeksy_wynik w;
  QElapsedTimer zegar;
  zegar.start();
  try {
    platform::db::Connection baza(parametry);
    baza.open();
    QSet<QString> sa;
    {
      Transaction t(baza, TransactionOptions().read().readCommitted().recVersion().nowait());
      Statement q(t);
      q.setSql(QStringLiteral("select trim(RDB$INDEX_NAME) from RDB$INDICES"));
      for (q.execute(); !q.eof(); q.next()) sa.insert(q.field(0).toString());
      q.close();
      t.commit();
    }
    for (const TIndeks_skryptu& i : indeksy_skryptu()) {
      // Only the name is compared: an existing index of that name is not checked against the
      // script's definition.
      if (sa.contains(i.nazwa)) continue;
      // Building takes the table from writers, so it starts only when nobody writes it, never
      // queued ahead of a sale.
      for (int proba = 1;; ++proba) {
        try {
          Transaction t(baza, nowait());
          t.executeImmediate(i.polecenie);
          t.commit();
          w.dodane << i.nazwa;
          break;
        } catch (const platform::db::DbError& e) {
          if ((e.isLockConflict() || e.hasCode(kTabelaZajeta)) && proba < prob) {
            QThread::msleep(500);
            continue;
          }
          w.niedodane << i.nazwa + QStringLiteral(": ") + QString::fromUtf8(e.what()).simplified();
          break;
        }
      }
    }
    w.ms = zegar.elapsed();
    // The failures are appended after the added list, so a run that added nothing but failed some
    // still reports them.
    w.opis = w.dodane.isEmpty() && w.niedodane.isEmpty()
                 ? QStringLiteral("indeksy: są wszystkie")
                 : QStringLiteral("indeksy dodane w %1 ms: %2").arg(w.ms).arg(w.dodane.join(QStringLiteral(", ")));
    if (!w.niedodane.isEmpty())
      w.opis += QStringLiteral("; nie dodane (spróbuję przy następnym starcie): ") + w.niedodane.join(QStringLiteral("; "));
  } catch (const std::exception& e) {
    w.ms = zegar.elapsed();
    w.opis = QStringLiteral("indeksy nie sprawdzone: ") + QString::fromUtf8(e.what());
  }
  return w;
}

void dodaj_brakujace_indeksy_w_tle(const platform::db::ConnectionParameters& parametry) {
  static std::atomic<bool> byly{false};
  // Only the first call in the process schedules the task; later calls return at once, even if
  // that first run added nothing.
  if (byly.exchange(true)) return;
  watki().start([parametry] {
    const TIndeksy_wynik w = dodaj_brakujace_indeksy(parametry);
    qInfo().noquote() << QStringLiteral("OstreliaPXD: %1: %2")
                             .arg(platform::clock::now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), w.opis);
  });
}
