// The Novitus printer's replies: the driver's whole working session over an in-memory
// link, and the reply readers on each reply alone.
#include "devices/drukarka_novitus.h"
#include "devices/komunikacja.h"
#include "devices/protokol_thermal.h"
#include "fuzz/Drukarki.h"
#include "fuzz/FuzzSupport.h"

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> replies = fuzzsupport::replies(data, size);
  for (const QByteArray& r : replies) {
    const QString s = devices::TEncoding::Ansi().GetString(r);
    devices::novitus::OpisBledu(devices::protokol_thermal::kod_bledu(s));
    devices::novitus::model(devices::protokol_thermal::identyfikacja(s));
    devices::novitus::model(s);
  }
  fuzzdrukarki::rozmowa_z_odpowiedziami(fuzzdrukarki::Rodzaj::Novitus, replies);
  return 0;
}
