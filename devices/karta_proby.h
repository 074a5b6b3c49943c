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

// Writes the attempt in a transaction of its own and commits it; its id. Raises on failure:
// a request whose doubt cannot be recorded must not go out.
int zapisz_probe_karty(QChar rodzaj, int id_dokumentu, platform::Currency kwota, const QString& terminal, int oper);
// The terminal answered: the attempt is settled. False when the row could not be deleted
// (it then stays uncertain, which errs on the safe side).
bool usun_probe_karty(int id_proby);
// Every unsettled attempt for the document, oldest first; none when the database cannot say.
std::vector<TProbaKarty> niepewne_proby_karty(QChar rodzaj, int id_dokumentu);
// The operator settled the document's attempts (or its receipt was saved): they go.
bool rozstrzygnij_proby_karty(QChar rodzaj, int id_dokumentu);
// What the attempts together may have taken.
platform::Currency suma_prob(const std::vector<TProbaKarty>& proby);
// "Poprzednia próba płatności kartą za ten rachunek mogła obciążyć kartę (kwota 46,25 zł,
// terminal …, 13.12.2026 15:02). Sprawdź wydruk terminala."
QString komunikat_niepewnej_proby(const std::vector<TProbaKarty>& proby);

}  // namespace devices
