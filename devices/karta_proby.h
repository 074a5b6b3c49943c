#pragma once
// Card payment requests whose result is not known, kept with their document in KARTA_PROBY.
// An attempt is written and committed before the request goes to the terminal and deleted
// once the terminal's answer is recorded; one left behind (a lost or unreadable answer, a
// crash, the program killed) means the card may have been charged, so every later attempt
// for the document, from any dialog, workstation or start of the program, asks first.

#include "platform/core/Currency.h"

#include <QChar>
#include <QDateTime>
#include <QString>
#include <vector>

namespace devices {

struct TProbaKarty {
  int id = -1;
  platform::Currency kwota;
  QString terminal;
  QDateTime data;
};

// A document's unsettled attempts. A list that could not be read may hide one: it counts as
// "may have charged", never as none.
struct TProbyKarty {
  std::vector<TProbaKarty> proby;
  bool nieczytelne = false;
  bool empty() const { return proby.empty() && !nieczytelne; }
};

// Writes the attempt in a transaction of its own and commits it; its id. Raises on failure:
// a request whose doubt cannot be recorded must not go out.
int zapisz_probe_karty(QChar rodzaj, int id_dokumentu, platform::Currency kwota, const QString& terminal, int oper);
// The terminal answered: the attempt is settled. False when the row could not be deleted
// (it then stays uncertain, which errs on the safe side).
bool usun_probe_karty(int id_proby);
// The terminal approved kwota but no confirmation could be recorded: the attempt stays, now
// with the amount approved, until the receipt or the operator settles it. False when the
// amount could not be written (the attempt stays with the amount asked).
bool zatwierdzona_proba_karty(int id_proby, platform::Currency kwota);
// Every unsettled attempt for the document, oldest first.
TProbyKarty niepewne_proby_karty(QChar rodzaj, int id_dokumentu);
// The operator settled the document's attempts (or its receipt was saved): they go, all but
// the ones named in poza. A journal entry given goes in the same commit: the attempts never
// go without it, nor it without them.
bool rozstrzygnij_proby_karty(QChar rodzaj, int id_dokumentu, const std::vector<int>& poza = {},
                              const QString& operator_ = {}, const QString& wpis = {});
// What the attempts together may have taken.
platform::Currency suma_prob(const TProbyKarty& proby);
// "Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę (kwota 46,25 zł,
// terminal …, 13.12.2026 15:02). Sprawdź wydruk terminala."
QString komunikat_niepewnej_proby(const TProbyKarty& proby);

}  // namespace devices
