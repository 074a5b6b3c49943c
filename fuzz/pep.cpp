// The PeP terminal's messages: a whole card payment with the terminal's messages from the
// input (a loopback terminal that frames and acknowledges them), and the readers of the
// TLV data, amounts, result and stage codes on each message alone.
#include "devices/terminale_platnicze.h"
#include "devices/terminale_platnicze_pep.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/Terminale.h"
#include "platform/core/Clock.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/sim/PepTerminal.h"

namespace {

void readers(const QString& text) {
  using namespace devices::pep;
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
  for (const QString& f : text.split(QChar(0x1C))) {
    double amount = 0;
    kwota_z_df02(f, amount);
    tekst_wyniku(f);
  }
}

}  // namespace

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QList<QByteArray> messages = fuzzsupport::replies(data, size);
  for (const QByteArray& m : messages) readers(QString::fromLatin1(m));

  platform::clock::setTimeScale(fuzzterminale::kSkalaCzasu);
  sim::PepTerminal terminal(fuzzterminale::kSkalaCzasu);
  sim::PepTerminal::Script script;
  script.expect(QStringLiteral("UP00101"));
  for (const QByteArray& m : messages) script.send(QString::fromLatin1(m));
  terminal.play(script.silence());
  sim::FakeTerminalControls controls;
  devices::Tterm_plat term(&controls);
  term.ustaw(QStringLiteral("PEP"), terminal.address(), terminal.port(), QStringLiteral("TERM0001"));
  double amount = 46.25;
  term.realizuj_platnosc(amount);
  return 0;
}
