#pragma once
// The money of one bill line, computed once: the grid, the save, its check, printouts and
// every fiscal driver take the same grosze from here, so a printer never sees a total that
// differs by a grosz from the stored one.

#include "platform/core/Currency.h"

#include <QString>

#include <cstdint>

struct TKwotyPozycji {
  std::int64_t cena = 0;     // unit price after the discount, grosze
  std::int64_t wartosc = 0;  // the line's value, grosze
};

// Exact decimal arithmetic, each step rounded half away from zero: the price to the grosz,
// the discount to a step of krok_rabatu hundredths of a percent (1 = 0.01 %), the discount
// amount to the grosz, then the discounted price × the quantity (to 0.0001) to the grosz.
TKwotyPozycji policz_kwoty_pozycji(platform::Currency cena, platform::Currency ilosc, platform::Currency rabat,
                                   int krok_rabatu = 1);

// The same value in the database's exact arithmetic, for SQL that sums stored rows of the
// table alias's CENA, ILOSC and RABAT (a missing discount is none), at the default step.
QString wartosc_pozycji_sql(const QString& alias);
// The unit price after the discount, in the same arithmetic.
QString cena_pozycji_sql(const QString& alias);
