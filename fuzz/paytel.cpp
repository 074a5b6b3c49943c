// The PAYTEL terminal's messages: a whole card payment with the terminal's answers from
// the input, and the readers of an encrypted text, a token and a stage code on each alone.
#include "devices/terminale_platnicze.h"
#include "devices/terminale_platnicze_paytel.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Terminale.h"

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QByteArray key = QByteArray::fromHex("2B7E151628AED2A6ABF7158809CF4F3C");
  const QList<QByteArray> answers = fuzzsupport::replies(data, size);
  for (const QByteArray& a : answers) {
    devices::paytel::deszyfruj_tekst(key, a);
    const QString text = QString::fromLatin1(a);
    devices::paytel::czytaj_token(text);
    devices::paytel::tekst_etapu(text);
  }
  fuzzterminale::platnosc(devices::TProtokol::PAYTEL, answers);
  return 0;
}
