#pragma once
// Printing a kitchen ticket: the first time (recorded with what it tells before its job is
// sent) and again after a person said the kitchen did not get it (exactly as it printed,
// under the repeat heading).

#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/kuchnia_rejestr.h"

namespace platform::db {
class Connection;
}

namespace kuchnia {

// Sends the ticket again, exactly as it printed (earlier orders struck out), under the heading
// that marks the repeat. Its lines stay where they are now and keep what the ticket told.
// When nowhere can take it, its lines go back to be sent, and the waiters are told where.
// True once it is settled.
bool wyslij_ponownie(platform::db::Connection& baza, const QString& bar, TBon& b, TRozliczenieBonow& wynik);

}  // namespace kuchnia
