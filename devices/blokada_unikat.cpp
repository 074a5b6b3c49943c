/*
 * Builds document locks backed by TUnikat for the drivers. At start-up it installs their factory
 * and a callback that returns the logged-in operator's id from pxd_operator.
 */
#include "devices/blokada_unikat.h"

#include "common/helpers/stanowisko.h"

namespace devices {

TUtworzBlokade tworzenie_blokady_unikat(platform::db::Connection* polaczenie) {
  return [polaczenie]() -> std::unique_ptr<IBlokadaDokumentu> { return std::make_unique<BlokadaUnikat>(polaczenie); };
}

void zainstaluj_blokady_urzadzen() {
  ustaw_tworzenie_blokady(tworzenie_blokady_unikat());
  ustaw_biezacego_operatora([] { return pxd_operator.id; });
}

}  // namespace devices
