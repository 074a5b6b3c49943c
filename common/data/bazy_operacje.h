#pragma once
// Transactions of the program's fixed kinds, statements and queries that own their
// transaction or are owned by one, and the generic SQL executor.

#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/db/Variant.h"

#include <QString>
#include <memory>
#include <vector>

// The main connection (IBBaza of the data module) and the thread that owns it; the data module
// registers it when it is created. Null clears it.
void ustaw_baze_glowna(platform::db::Connection* IBBaza);
platform::db::Connection* baza_glowna();

// The parameters of transaction kinds 0 to 4 (any other kind: the server's defaults, rollback).
platform::db::TransactionOptions parametry_transakcji(int rodzaj);

// Binds the transaction to the main connection: on the main thread to it directly, on any
// other thread to a connection of the transaction's own sharing the same attachment.
void przypisz_baze(platform::db::Transaction& tr);

// A started transaction of the kind, owned by nobody; a failure frees it and raises.
std::unique_ptr<platform::db::Transaction> utworz_transakcje(int rodzaj);

// A statement or query owned by the transaction and working in it; null for null.
platform::db::Statement* utworz_sql_dla(platform::db::Transaction* tr);
platform::db::Query* utworz_zapytanie_dla(platform::db::Transaction* tr);
// A statement or query owning a new transaction of the kind.
std::unique_ptr<platform::db::Statement> utworz_sql(int rodzaj);
std::unique_ptr<platform::db::Query> utworz_zapytanie(int rodzaj);

// Runs one statement with the ";"-separated parameter names and their values and gives back
// the rows affected, the one column's value or the first row as an array. Never raises for
// ordinary errors: they become the thread's last error and the result is false. Without a
// transaction the statement runs in its own (kind 4 for "select ", else 0), committed at the end.
bool wykonaj_sql(platform::db::Transaction* tr, const QString& sql, const QString& nazwy,
                 const platform::db::Variants& wartosci, platform::db::Variant& wynik);
platform::db::Variant zwroc_sql_w_transakcji(platform::db::Transaction* tr, const QString& sql, const QString& nazwy,
                                             const platform::db::Variants& wartosci);
platform::db::Variant zwroc_sql(const QString& sql, const QString& nazwy, const platform::db::Variants& wartosci);
platform::db::Variant zwroc_sql_lub_domyslna(const QString& sql, const QString& nazwy,
                                             const platform::db::Variants& wartosci,
                                             const platform::db::Variant& domyslna);

// The message of the calling thread's last executor failure; empty after a success.
QString ostatni_blad_sql();

// Thrown on purpose to stop an operation; the executor lets it pass instead of recording it.
struct Przerwanie {};
