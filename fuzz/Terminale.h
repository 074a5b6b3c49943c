#pragma once
// A card payment through the terminal component, the terminal's side played from the
// input: each piece is the terminal's answer to the next message of the register, the
// last one followed by hanging up.

#include "devices/terminale_platnicze.h"

#include <QByteArray>
#include <QList>

namespace fuzzterminale {

// Waits of the payment flows, shortened so that an input costs milliseconds.
inline constexpr double kSkalaCzasu = 0.001;

void platnosc(devices::TProtokol protokol, const QList<QByteArray>& odpowiedzi);

}  // namespace fuzzterminale
