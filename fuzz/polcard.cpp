// The POLCARD terminal's messages: a whole card payment with the terminal's answers from
// the input, and the message fields and result data read on each answer alone.
#include "devices/terminale_platnicze.h"
#include "devices/terminale_platnicze_polcard.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Terminale.h"

#include <pugixml.hpp>

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> answers = fuzzsupport::replies(data, size);
  for (const QByteArray& a : answers) {
    devices::Tterm_plat::ramka_poprawna(a);
    const QString text = QString::fromLatin1(a);
    for (int n : {1, 3, 4, 8}) {
      QString rest = text;
      devices::polcard::pole_polcard(rest, n);
    }
    pugi::xml_document doc;
    devices::polcard::dopisz_dane(doc.append_child("platnosc"), text);
  }
  fuzzterminale::platnosc(devices::TProtokol::POLCARD, answers);
  return 0;
}
