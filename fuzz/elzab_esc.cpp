// The Elzab printer's replies in its escape-sequence protocol: the driver's whole working
// session over an in-memory link.
#include "devices/drukarka_elzab_esc.h"
#include "fuzz/Drukarki.h"
#include "fuzz/FuzzSupport.h"

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> replies = fuzzsupport::replies(data, size);
  for (const QByteArray& r : replies)
    if (!r.isEmpty()) devices::elzab_esc::opis_statusu(quint8(r.at(0)));
  fuzzdrukarki::rozmowa_z_odpowiedziami(fuzzdrukarki::Rodzaj::ElzabEsc, replies);
  return 0;
}
