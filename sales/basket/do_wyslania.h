#pragma once
// What a basket line still has to send to the kitchen, by the kitchen's ledger: its quantity
// less what the tickets that did not end unprinted told. The bill's grid and the kitchen's
// tickets read it from this one expression.

#include <QString>

// The SQL of what the basket line under the alias still has to send (may be 0 or less).
QString sql_do_wyslania(const QString& alias);
