/*
 * Gathers a receipt header's five payment amounts in a fixed order and keeps only those above
 * zero. A header whose amounts are all zero or negative yields an empty list.
 */
#include "devices/drukarka_elzab.h"

namespace devices::elzab {

std::vector<Platnosc> platnosci(const TNaglowekParagonu& n) {
  const Platnosc wszystkie[] = {{FormaPlatnosci::Gotowka, n.gotowka},
                                {FormaPlatnosci::Karta, n.karta},
                                {FormaPlatnosci::Karnet, n.karnet},
                                {FormaPlatnosci::Inna, n.pl_inna},
                                {FormaPlatnosci::Przelew, n.przelew}};
  std::vector<Platnosc> wynik;
  for (const Platnosc& p : wszystkie)
    if (p.kwota > 0) wynik.push_back(p);
  return wynik;
}

}  // namespace devices::elzab
