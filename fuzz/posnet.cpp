// The POSNET printer's replies: the driver's whole working session over an in-memory
// link, and the reply reader on each reply alone.
#include "devices/drukarka_posnet.h"
#include "devices/komunikacja.h"
#include "fuzz/Drukarki.h"
#include "fuzz/FuzzSupport.h"

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> replies = fuzzsupport::replies(data, size);
  for (const QByteArray& r : replies) {
    for (const char* komenda : {"sdev", "vatget", "trend"}) {
      const auto odp = devices::posnet::czytaj_odpowiedz(r, QString::fromLatin1(komenda));
      devices::posnet::OpisBleduPosnet(odp.numer);
      for (const QString& pole : odp.pola) {
        QChar litera;
        double stawka = 0;
        devices::posnet::OdczytajStawke(pole, litera, stawka);
      }
    }
  }
  fuzzdrukarki::rozmowa_z_odpowiedziami(fuzzdrukarki::Rodzaj::Posnet, replies);
  return 0;
}
