#include "common/helpers/kwoty_pozycji.h"

namespace {

using Szeroka = __int128;

// a / b rounded half away from zero; b > 0.
Szeroka podziel(Szeroka a, Szeroka b) {
  const Szeroka m = a < 0 ? -a : a;
  const Szeroka q = (m + b / 2) / b;
  return a < 0 ? -q : q;
}

}  // namespace

TKwotyPozycji policz_kwoty_pozycji(platform::Currency cena, platform::Currency ilosc, platform::Currency rabat,
                                   int krok_rabatu) {
  if (krok_rabatu < 1) krok_rabatu = 1;
  const Szeroka c = cena.toGrosze();
  // Hundredths of a percent, on the step asked for.
  const Szeroka r = podziel(rabat.raw(), Szeroka(100) * krok_rabatu) * krok_rabatu;
  const Szeroka upust = podziel(c * r, 10000);
  const Szeroka p = c - upust;
  TKwotyPozycji k;
  k.cena = static_cast<std::int64_t>(p);
  k.wartosc = static_cast<std::int64_t>(podziel(p * ilosc.raw(), platform::Currency::kScale));
  return k;
}

QString cena_pozycji_sql(const QString& a) {
  // Firebird's round() goes half away from zero and multiplies exactly: step by step as above.
  const QString cena = QStringLiteral("round(%1.CENA, 2)").arg(a);
  return QStringLiteral("(%1 - round(%1 * round(coalesce(%2.RABAT, 0), 2) * 0.01, 2))").arg(cena, a);
}

QString wartosc_pozycji_sql(const QString& a) {
  return QStringLiteral("round(%1 * round(%2.ILOSC, 4), 2)").arg(cena_pozycji_sql(a), a);
}
