/*
 * Wraps stock edits in a per-warehouse lock plus a savepoint in the caller's transaction, books
 * document rows through the MAGAZYN_MODYFIKACJA procedure and keeps the last shortage text per
 * thread. The lock is taken before the savepoint is set, and the work is rolled back to the
 * savepoint before the lock is released. Because of that order, a released lock never leaves
 * half-undone stock moves.
 */
#include "common/data/bazy_operacje_magazyn.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"

using namespace platform::db;

namespace {

// A savepoint that cannot be set gives the lock back at once, so no other workstation
// waits for a stock edit that never started.
bool ustaw_po_blokadzie(Transaction& tr, TUnikat& blokada) {
  // Zwolnij releases every lock this TUnikat holds, not only the one just taken.
  if (sprobuj_ustawic_savepoint(tr, kSavepointMagazynu)) return true;
  blokada.Zwolnij();
  return false;
}

void wymagaj_nazwy(const QString& nazwa) {
  if (nazwa.isEmpty()) throw DbError(QStringLiteral("No savepoint name !"));
}

}  // namespace

bool zablokuj_magazyn(Transaction& tr, int magazyn, TUnikat& blokada) {
  // A wait of -1 has no time limit: it lasts until the lock is free, the operator cancels or the
  // program ends.
  if (!blokada.Dodaj(kBlokadaMagazynu, magazyn, pxd_operator.id, -1)) return false;
  return ustaw_po_blokadzie(tr, blokada);
}

bool zablokuj_magazyn(Transaction& tr, const std::vector<int>& magazyny, TUnikat& blokada) {
  if (!blokada.Dodaj(kBlokadaMagazynu, magazyny, pxd_operator.id, -1)) return false;
  return ustaw_po_blokadzie(tr, blokada);
}

void odblokuj_magazyn(Transaction& tr, TUnikat& blokada) {
  cofnij_do_savepoint(tr, kSavepointMagazynu);
  blokada.Zwolnij();
}

namespace {
thread_local QString t_brak_towaru;

// The shortage text the stock procedure raised, as one line.
QString tekst_braku(const DbError& e) {
  const qsizetype p = e.text().indexOf(QStringLiteral("Brak towaru"));
  // Example: a text "…\nBrak towaru na magazynie: X\n…" gives "Brak towaru na magazynie: X"; a
  // text without the phrase gives an empty string.
  return p < 0 ? QString() : e.text().mid(p).section(QLatin1Char('\n'), 0, 0).simplified();
}
}  // namespace

QString opis_braku_towaru() { return t_brak_towaru; }

bool modyfikuj_magazyn(Transaction& tr, QChar typ_dok, int id_dok_poz, int id_identf) {
  // Cleared first, so a success or another failure leaves no text from an earlier call.
  t_brak_towaru.clear();
  try {
    // Runs for every line added or changed: prepared once per connection.
    Statement s(tr);
    s.setReusePrepared(true);
    s.setSql(QStringLiteral("execute procedure MAGAZYN_MODYFIKACJA(:TYP_DOK, :ID_DOK_POZ, :ID_IDENTF)"));
    s.setParam(QStringLiteral("TYP_DOK"), Variant(QString(typ_dok)));
    s.setParam(QStringLiteral("ID_DOK_POZ"), Variant(id_dok_poz));
    s.setParam(QStringLiteral("ID_IDENTF"), Variant(id_identf));
    s.execute();
    return true;
  } catch (const DbError& e) {
    t_brak_towaru = tekst_braku(e);
    return false;
  } catch (const std::exception&) {
    return false;
  }
}

void czysc_magazyn_tmp() {
  try {
    // Runs in a transaction of its own, so it does not depend on the caller's transaction; any
    // failure is swallowed without a message.
    auto tr = utworz_transakcje(0);
    {
      Statement s(*tr);
      s.setReusePrepared(true);
      s.setSql(QStringLiteral("execute procedure MAGAZYN_TMP_CZYSC"));
      s.execute();
    }
    tr->commit();
  } catch (const std::exception&) {
  }
}

void ustaw_savepoint(Transaction& tr, const QString& nazwa) {
  wymagaj_nazwy(nazwa);
  tr.savepoint(nazwa);
}

bool sprobuj_ustawic_savepoint(Transaction& tr, const QString& nazwa) {
  try {
    ustaw_savepoint(tr, nazwa);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void cofnij_do_savepoint(Transaction& tr, const QString& nazwa) {
  wymagaj_nazwy(nazwa);
  tr.rollbackToSavepoint(nazwa);
}
