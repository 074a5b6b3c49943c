#pragma once
// Stock edits: the per-warehouse stock-edit lock with its savepoint in the caller's
// transaction, the stock procedure for one document row, and plain savepoint statements.
//
// A caller writes its rows, locks the warehouses (zablokuj_magazyn), moves each row
// (modyfikuj_magazyn) and on the first failure undoes the moves (odblokuj_magazyn) and
// rolls its own work back; on success it commits, frees the lock and runs czysc_magazyn_tmp.

#include "platform/db/Transaction.h"

#include <QChar>
#include <QString>
#include <vector>

class TUnikat;

// The savepoint set under the stock-edit lock.
inline const QString kSavepointMagazynu = QStringLiteral("MAG_MOD");
// The lock name of a warehouse's stock edit; its document id is the warehouse number.
inline const QString kBlokadaMagazynu = QStringLiteral("MAG_SPIS");

// Takes the warehouse's stock-edit lock for the logged-in operator, waiting as long as
// another workstation holds it, then sets the savepoint in the transaction. When the
// savepoint cannot be set the lock is released again. False when either failed.
bool zablokuj_magazyn(platform::db::Transaction& tr, int magazyn, TUnikat& blokada);
// The same for several warehouses, locked in ascending order.
bool zablokuj_magazyn(platform::db::Transaction& tr, const std::vector<int>& magazyny, TUnikat& blokada);
// Undoes the stock moves since the lock (back to the savepoint), then releases the lock.
// When going back fails its error is raised and the lock is kept.
void odblokuj_magazyn(platform::db::Transaction& tr, TUnikat& blokada);

// Books one document row against stock in the transaction ("S" basket row, "T" related
// row, or the row's own letter when it is deleted). False on any failure; no message.
bool modyfikuj_magazyn(platform::db::Transaction& tr, QChar typ_dok, int id_dok_poz, int id_identf = -1);
// After modyfikuj_magazyn failed on this thread for want of stock: the procedure's own
// "Brak towaru na magazynie: …" text; empty after any other failure or a success.
QString opis_braku_towaru();
// Clears this connection's record of stock changes in a short transaction of its own;
// failures are ignored.
void czysc_magazyn_tmp();

// "No savepoint name !" for an empty name, else the database's error when it fails.
void ustaw_savepoint(platform::db::Transaction& tr, const QString& nazwa);
bool sprobuj_ustawic_savepoint(platform::db::Transaction& tr, const QString& nazwa);
void cofnij_do_savepoint(platform::db::Transaction& tr, const QString& nazwa);
