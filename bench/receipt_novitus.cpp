// A fiscal receipt of 1, 10 and 50 lines printed by the Novitus driver on a link that answers
// at once: the driver's own time per receipt, and that time as a share of what the bytes of
// the conversation take on the wire at 9600 baud (10 bits a byte). The share should stay
// under 5 %.
#include "devices/drukarka_novitus.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <deque>

namespace {

using namespace devices;

// A printer that answers every frame at once: the identification, else a code-0 report.
class NatychmiastowaDrukarka final : public TTransmisja {
 public:
  bool _wyslij(const QByteArray& buf) override {
    wyslane += static_cast<std::uint64_t>(buf.size());
    QByteArray odp;
    if (buf == QByteArray(1, '\x10'))
      odp = QByteArray(1, '\x04');
    else if (buf.contains("#v"))
      odp = QByteArray("\x1bP1#RNOVITUS POINT/2.00\x1b\\");
    else
      odp = QByteArray("\x1bP0#Z\x1b\\");
    odebrane += static_cast<std::uint64_t>(odp.size());
    for (char c : odp) czeka.push_back(c);
    return true;
  }
  int _odczytaj(quint8& zn, quint32) override {
    if (czeka.empty()) return 0;
    zn = static_cast<quint8>(czeka.front());
    czeka.pop_front();
    return 1;
  }
  bool poloczony() override { return true; }

  std::deque<char> czeka;
  std::uint64_t wyslane = 0;
  std::uint64_t odebrane = 0;
};

void BM_NovitusReceipt(benchmark::State& state) {
  const int linii = static_cast<int>(state.range(0));
  std::vector<TPozycjaParagonu> pozycje;
  TNaglowekParagonu naglowek;
  naglowek.nr = QStringLiteral("DT-12/KP/2/2024");
  naglowek.nip = QStringLiteral("5260250995");
  for (int i = 0; i < linii; ++i) {
    pozycje.push_back(TPozycjaParagonu{i + 1, QStringLiteral("Masaż leczniczy częściowy %1").arg(i), 1250, 2500, 2,
                                       QStringLiteral("szt."), QStringLiteral("A"), QStringLiteral("23"), false});
    naglowek.total += 2500;
  }
  naglowek.gotowka = naglowek.total / 2;
  naglowek.karta = naglowek.total - naglowek.gotowka;

  std::uint64_t bajty = 0;
  std::chrono::steady_clock::duration czas{};
  for (auto _ : state) {
    TDrukarkaFiskalnaNovitus d;
    auto link = std::make_unique<NatychmiastowaDrukarka>();
    NatychmiastowaDrukarka* l = link.get();
    link->StartStr(QStringLiteral("\x1bP"));
    link->StopStr(QStringLiteral("\x1b\\"));
    d.tran = std::move(link);
    const auto start = std::chrono::steady_clock::now();
    if (!d.DrukujParagon(pozycje, naglowek)) state.SkipWithError("receipt not printed");
    czas += std::chrono::steady_clock::now() - start;
    bajty += l->wyslane + l->odebrane;
  }
  const double n = static_cast<double>(state.iterations());
  const double bajtow_na_paragon = static_cast<double>(bajty) / n;
  // Seconds the receipt's bytes take at 9600 baud, and the driver's time as a share of it.
  const double na_lacze_s = bajtow_na_paragon * 10.0 / 9600.0;
  const double sterownik_s = std::chrono::duration<double>(czas).count() / n;
  state.counters["bytes"] = bajtow_na_paragon;
  state.counters["wire_s"] = na_lacze_s;
  state.counters["driver_percent_of_wire"] = 100.0 * sterownik_s / na_lacze_s;
}

BENCHMARK(BM_NovitusReceipt)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
