/*
 * Plays one card payment against a fake terminal with its waits shortened. PAYTEL gets a framed
 * terminal and other protocols one with length-prefixed messages, and each piece of input is
 * queued as the next answer. A Tterm_plat set to that protocol and the fake's local port then pays
 * 12.34.
 */
#include "fuzz/Terminale.h"

#include "platform/core/Clock.h"
#include "tests/sim/FakeTerminal.h"

namespace fuzzterminale {

void platnosc(devices::TProtokol protokol, const QList<QByteArray>& odpowiedzi) {
  platform::clock::setTimeScale(kSkalaCzasu);
  const bool ramki = protokol == devices::TProtokol::PAYTEL;
  auto terminal = ramki ? sim::FakeTerminal::framed() : sim::FakeTerminal::lengthPrefixedMessages();
  for (qsizetype i = 0; i < odpowiedzi.size(); ++i) {
    sim::Reply r = sim::Reply::of(odpowiedzi.at(i));
    // Hanging up with the last answer ends the payment at once.
    r.drop = i + 1 == odpowiedzi.size();
    terminal->answer(r);
  }
  // With no answers the link is simply dropped, so the payment still ends.
  if (odpowiedzi.isEmpty()) terminal->answer(sim::Reply::dropLink());
  sim::FakeTerminalControls kontrolki;
  devices::Tterm_plat term(&kontrolki);
  term.ustaw(devices::Tterm_plat::nazwa_protokolu(protokol), QStringLiteral("127.0.0.1"), terminal->port(), QString());
  double kwota = 12.34;
  term.realizuj_platnosc(kwota);
}

}  // namespace fuzzterminale
