// The Elzab printer's replies in its STX protocol: the driver's whole working session over
// an in-memory link, and the reply readers on each reply alone.
#include "devices/drukarka_elzab_stx.h"
#include "fuzz/Drukarki.h"
#include "fuzz/FuzzSupport.h"

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> replies = fuzzsupport::replies(data, size);
  for (const QByteArray& r : replies) {
    for (int numer : {1, 2, 99}) {
      const std::optional<int> blad = devices::elzab_stx::numer_bledu(r, numer);
      devices::elzab_stx::odpowiedz_wczesniejsza(r, numer);
      devices::elzab_stx::tekst_bledu(r, numer, blad.value_or(0));
      devices::elzab_stx::opis_statusu(r, numer);
    }
  }
  fuzzdrukarki::rozmowa_z_odpowiedziami(fuzzdrukarki::Rodzaj::ElzabStx, replies);
  return 0;
}
