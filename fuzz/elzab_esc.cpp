// The Elzab printer's replies in its escape-sequence protocol: the driver's whole working
// session over an in-memory link.
#include "devices/drukarka_elzab_esc.h"
#include "fuzz/Drukarki.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::setUpProcess(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> replies = fuzzsupport::replies(data, size);
  for (const QByteArray& r : replies)
    if (!r.isEmpty()) devices::elzab_esc::opis_statusu(quint8(r.at(0)));
  fuzzdrukarki::rozmowa_z_odpowiedziami(fuzzdrukarki::Rodzaj::ElzabEsc, replies);
  return 0;
}
