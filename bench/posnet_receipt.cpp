#include <benchmark/benchmark.h>

#include "devices/drukarka_posnet.h"
#include "tests/sim/PosnetPrinter.h"

#include <chrono>

// A 50-line receipt to the simulated POSNET printer over a pseudo-terminal. The driver's own
// time (the whole receipt less the printer's) is set against the time the same bytes take on
// a 9600-baud line (10 bits a byte): the line, not the code, must set the pace (under 5 %).
static void BM_PosnetReceipt50Lines(benchmark::State& state) {
  auto printer = sim::PosnetPrinter::pty();
  devices::TDrukarkaFiskalnaPosnetP d;
  d.gdzie = printer->path();
  d.predkosc = 9600;
  if (!d.Polacz()) {
    state.SkipWithError("no connection to the simulated printer");
    return;
  }
  std::vector<devices::TPozycjaParagonu> lines;
  qint32 total = 0;
  for (int i = 1; i <= 50; ++i) {
    const qint32 price = 100 + i * 37;
    lines.push_back({i, QStringLiteral("Pozycja paragonu numer %1").arg(i), price, price * 2, 2, "szt.",
                     i % 3 == 0 ? "B" : "A", i % 3 == 0 ? "8" : "23", false});
    total += price * 2;
  }
  devices::TNaglowekParagonu header;
  header.nr = QStringLiteral("DT-1/KP/2/2024");
  header.gotowka = total - 1000;
  header.karta = 1000;
  header.total = total;

  double driverNs = 0;
  double lineNs = 0;
  for (auto _ : state) {
    const qint64 busy = printer->busyNs();
    const qint64 bytes = printer->lineBytes();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = d.DrukujParagon(lines, header);
    const auto whole = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    if (!ok) {
      state.SkipWithError("the receipt failed");
      return;
    }
    driverNs += static_cast<double>(whole.count() - (printer->busyNs() - busy));
    lineNs += static_cast<double>(printer->lineBytes() - bytes) * 10.0 / 9600.0 * 1e9;
  }
  state.counters["driver_ms"] = benchmark::Counter(driverNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["line_ms_9600"] = benchmark::Counter(lineNs / 1e6, benchmark::Counter::kAvgIterations);
  state.counters["driver_pct_of_line"] = lineNs > 0 ? 100.0 * driverNs / lineNs : 0;
}
BENCHMARK(BM_PosnetReceipt50Lines)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
