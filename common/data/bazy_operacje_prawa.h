#pragma once
// Operator rights: whether an operator holds at least one right of a list.

#include "common/helpers/typy.h"
#include "platform/db/Transaction.h"

#include <vector>

// True when the operator holds NONE of the rights, so the action is to be refused; false
// when he holds at least one. A refusal says "Nie masz uprawnień !!!" unless silent. An
// operator without a name is refused silently.
bool sprawdz_prawa(const std::vector<int>& prawa, const R_oper& op, bool cicho);
// The same, asked in the given transaction (on its connection).
bool sprawdz_prawa(const std::vector<int>& prawa, const R_oper& op, bool cicho, platform::db::Transaction& tr);

// The same check read the other way round, for call sites: true when the operator may.
inline bool ma_prawo(const std::vector<int>& prawa, const R_oper& op, bool cicho) {
  return !sprawdz_prawa(prawa, op, cicho);
}

// The rights each login place asks for after the login, and whether a refusal is silent.
struct TPrawaMiejsca {
  std::vector<int> prawa;  // empty: no check
  bool cicho = false;
};
TPrawaMiejsca prawa_miejsca(int miejsce);

// Whether the operator who logged in at a place may go on, by the table above: the one
// check every button makes after its login. A place without rights lets everyone on.
bool ma_prawo_miejsca(int miejsce, const R_oper& op);
