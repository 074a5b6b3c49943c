#pragma once
// The screen's thread never waits on the database server without a bound: its calls run
// on a helper thread; one unanswered for a few seconds shows the wait window saying the
// server does not answer, and one unanswered for kSerwerLimitMs is given up from this side,
// which the program then treats as a lost connection.

#include "common/data/bazy_operacje_unikat.h"

#include <QString>

// Nominal lengths (scaled by the program's one time scale).
constexpr int kSerwerCiszaMs = 3000;
constexpr int kSerwerLimitMs = 30000;

// How the wait for the server shows itself; the sales desk installs its wait window
// (platform::ui::Seam). A separate seam from the lock waits', as one may show inside the other.
class TOczekiwanieSerwera : public TOczekiwanieBlokady {};

// What the wait window says while the server does not answer.
QString komunikat_serwer_nie_odpowiada();
// What a call given up says (a lost connection: its codes are the network failure's).
QString komunikat_serwer_nie_odpowiedzial();

// Puts the calling thread's database calls on the bounded way above.
void zainstaluj_oczekiwanie_serwera();
// Puts them back on the thread itself.
void odinstaluj_oczekiwanie_serwera();
