// The PeP terminal's messages: the TLV data of its results, its amounts, result and
// stage codes, and which messages it wants acknowledged.
#include "devices/terminale_platnicze.h"
#include "devices/terminale_platnicze_pep.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzsupport::setUpProcess(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace devices::pep;
  for (const QByteArray& m : fuzzsupport::replies(data, size)) {
    const QString text = QString::fromLatin1(m);
    try {
      const TDaneTlv tlv = rozbierz_tlv(text);
      for (const auto& [tag, value] : tlv.wpisy()) {
        double amount = 0;
        kwota_z_df02(value, amount);
        tekst_wyniku(value);
        for (int stage = 0; stage < 4; ++stage) tekst_etapu(stage, value);
      }
    } catch (const devices::TBladTerminala&) {
      // Data that cannot be read is refused so, and the flow reports it.
    }
    bez_potwierdzenia_wyslanej(text);
    bez_potwierdzenia_odebranej(text);
    const QStringList fields = text.split(QChar(0x1C));
    for (const QString& f : fields) {
      double amount = 0;
      kwota_z_df02(f, amount);
      tekst_wyniku(f);
    }
  }
  return 0;
}
