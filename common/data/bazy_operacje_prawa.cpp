/*
 * Decides whether an operator holds at least one right of a list, and maps login places to the
 * rights they ask for. The query reads OPERATORZY_PRAWA for an enabled operator. Its text is
 * stored encoded and decoded on each call, then completed with an IN condition over the rights.
 * sprawdz_prawa returns true for a refusal; ma_prawo_miejsca turns that into permission.
 */
#include "common/data/bazy_operacje_prawa.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/pytanie_.h"

using namespace platform::db;

namespace {

// The rights granted to the operator; the caller's condition on P.ID_PRAWA ends the where.
constexpr auto kPrawa1 = zakoduj_ct("select P.ID_PRAWA from OPERATORZY_PRAWA P");
constexpr auto kPrawa2 = zakoduj_ct("  join OPERATORZY O on O.ID = P.ID_OPERATORA");
constexpr auto kPrawa3 = zakoduj_ct("where P.ID_OPERATORA = :ID_OPERATORA and O.WYLACZONE = 'N' and");

}  // namespace

namespace {

bool odmowa_praw(Query& zapytanie, const std::vector<int>& prawa, const R_oper& op, bool cicho) {
  // Asked at every payment: the rights go as parameters, the text is prepared once.
  zapytanie.statement().setReusePrepared(true);
  const QString linia = QStringLiteral("\r\n");
  const TListaInParametrow lista = lista_in_parametrow(QStringLiteral("P.ID_PRAWA"), prawa, QStringLiteral("PRAWO"));
  // The three parts are joined by CRLF and followed by the generated condition; rows 1 is enough,
  // because only whether a row exists counts.
  zapytanie.setSql(odkoduj(kPrawa1) + linia + odkoduj(kPrawa2) + linia + odkoduj(kPrawa3) + linia + QStringLiteral("      ") +
                   lista.warunek + QStringLiteral(" rows 1"));
  zapytanie.setParam(QStringLiteral("ID_OPERATORA"), Variant(op.id));
  for (const auto& [n, id] : lista.parametry) zapytanie.setParam(n, Variant(id));
  zapytanie.open();
  // No row means none of the rights is granted, or the operator is missing or has WYLACZONE other
  // than 'N'.
  const bool odmowa = zapytanie.isEmpty();
  zapytanie.close();
  if (odmowa && !cicho) zadaj_pytanie(false, QStringLiteral("3"), 24, true);
  return odmowa;
}

}  // namespace

bool sprawdz_prawa(const std::vector<int>& prawa, const R_oper& op, bool cicho) {
  // A blank name is refused without a query and without a message, whatever cicho says.
  if (op.nazwisko.trimmed().isEmpty()) return true;
  return odmowa_praw(*utworz_zapytanie(4), prawa, op, cicho);
}

bool sprawdz_prawa(const std::vector<int>& prawa, const R_oper& op, bool cicho, Transaction& tr) {
  if (op.nazwisko.trimmed().isEmpty()) return true;
  return odmowa_praw(*utworz_zapytanie_dla(&tr), prawa, op, cicho);
}

TPrawaMiejsca prawa_miejsca(int miejsce) {
  switch (miejsce) {
    // Place 561 accepts right 149 or 150 and refuses silently; an unlisted place gets empty
    // rights, which lets everyone on.
    case 561: return {{149, 150}, true};
    case 562: return {{215}, false};
    case 563:
    case 565:
    case 566:
    case 567:
    case 568: return {{149}, false};
    case 564:
    case 569: return {{205}, false};
    case 571: return {{120}, false};
    default: return {};
  }
}

bool ma_prawo_miejsca(int miejsce, const R_oper& op) {
  const TPrawaMiejsca p = prawa_miejsca(miejsce);
  return p.prawa.empty() || ma_prawo(p.prawa, op, p.cicho);
}
