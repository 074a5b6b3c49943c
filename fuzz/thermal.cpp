// The THERMAL printer's replies: the driver's whole working session over an in-memory
// link, and the reply readers on each reply alone.
#include "devices/drukarka_posnet_thermal.h"
#include "devices/komunikacja.h"
#include "fuzz/Drukarki.h"
#include "fuzz/FuzzSupport.h"

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> replies = fuzzsupport::replies(data, size);
  for (const QByteArray& r : replies) {
    const QString s = devices::TEncoding::Ansi().GetString(r);
    devices::thermal::OpisBledu(devices::thermal::kod_bledu(s));
    devices::protokol_thermal::identyfikacja(s);
    devices::TdrukarkaStawkiVAT stawki;
    devices::protokol_thermal::stawki_vat(s, stawki);
    if (!r.isEmpty()) devices::protokol_thermal::opis_statusu(quint8(r.at(0)));
  }
  fuzzdrukarki::rozmowa_z_odpowiedziami(fuzzdrukarki::Rodzaj::Thermal, replies);
  return 0;
}
