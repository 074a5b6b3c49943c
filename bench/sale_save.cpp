// Saving a sale of 1, 10 and 50 lines through zapisz_sprzedaz on one embedded demo database:
// time per sale and statements the layer sends per sale, to show how both grow per line.
#include "bench/CichyZapis.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Transaction.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/rachunek_zapis.h"

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

using namespace platform::db;

namespace {

// Built once on first use: a demo database in a temporary folder and its TDM1 published as DM1,
// plus the station, firm and invoice-prefix globals, all set before any save.
struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<TDM1> dm;

  Fixture() {
    const QString baza = bench::createDemoDatabase(folder);
    dm = std::make_unique<TDM1>();
    DM1 = dm.get();
    dm->polacz(baza, QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
    bar = QStringLiteral("BAR1");
    id_stacji = QStringLiteral("BENCH");
    id_firmy = 1;
    zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("EdycjaFaktury"),
                      QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Only zapisz_sprzedaz is timed: the bill is built before it and closed after it with the timer
// paused.
void BM_SaveSale(benchmark::State& state) {
  Fixture& f = fixture();
  const int linii = static_cast<int>(state.range(0));
  bench::Cicho ot;
  std::uint64_t wyslane = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TRachunek_dane rachunek;
    const TZapis_sprzedazy d = bench::rachunek_do_zapisu(f.dm->IBBaza, linii, rachunek);
    state.ResumeTiming();
    // statementsSent is read before and after the save, so the difference counts this sale's
    // statements alone.
    const std::uint64_t przed = statementsSent();
    const TWynik_zapisu w = zapisz_sprzedaz(d, ot);
    wyslane += statementsSent() - przed;
    if (!w.zapisana()) state.SkipWithError("the sale was not saved");
    state.PauseTiming();
    rachunek.zamknij();
    state.ResumeTiming();
  }
  // Average per sale over the run: 5 iterations sending 120 statements in all give 24.
  state.counters["statements_per_sale"] =
      benchmark::Counter(static_cast<double>(wyslane) / static_cast<double>(state.iterations()));
  state.counters["lines"] = linii;
}

}  // namespace

// The argument is the number of lines per sale, with five repetitions and only aggregates
// reported.
BENCHMARK(BM_SaveSale)->Arg(1)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // The save shows the wait window while it prints, so it needs a widget application.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Cleared so that DM1 no longer points at the fixture's TDM1 once main returns.
  DM1 = nullptr;
  return 0;
}
