#pragma once
// What the two Elzab protocols share: the payments a receipt sends and their order.

#include "devices/drukarki_fiskalne_typy.h"

#include <vector>

namespace devices::elzab {

enum class FormaPlatnosci { Gotowka, Karta, Karnet, Inna, Przelew };

struct Platnosc {
  FormaPlatnosci forma;
  qint32 kwota;  // grosze, above zero
};

// The header's payments with an amount above zero, in the order the printers expect them:
// cash, card, pass, other, transfer.
std::vector<Platnosc> platnosci(const TNaglowekParagonu& n);

}  // namespace devices::elzab
