// Opening the sales history over a day of 10,000 receipts (two items, a payment and, for cash,
// a cash document each) against running its two queries alone: the window's time to the last
// receipt read, the ratio of the two medians, how soon the first receipts show and the longest
// time the window does not answer while the rest load.
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "reports/historia_lista.h"

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using namespace platform::db;

namespace {

// Count of receipts the fixture inserts; both benchmarks fail an iteration whose row count differs
// from it.
constexpr int kParagonow = 10000;

// Built once, on first use: a demo database in a temporary folder, a TDM1 connected to it and
// published through the global DM1, and the firm, operator and invoice-prefix globals, all set
// before any window or query runs.
struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<TDM1> dm;

  Fixture() {
    const QString baza = bench::createDemoDatabase(folder);
    dm = std::make_unique<TDM1>();
    DM1 = dm.get();
    dm->polacz(baza, QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
    id_firmy = 1;
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("PA"), QString()};
    zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("EdycjaFaktury"),
                      QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    Transaction tr(dm->IBBaza);
    // Inserts receipts i = 1..10000 with id 500000 + i and item ids id·2 and id·2 + 1, which never
    // collide between neighbours (i = 1 gives 500001 with items 1000002 and 1000003). Every 500th
    // receipt is not fiscalised and every third is approved by a second operator. Even receipts
    // are paid 'G' with a KASA row, odd ones 'K'.
    tr.executeImmediate(QStringLiteral(
        "execute block as\n"
        "declare i integer = 1;\n"
        "declare id integer;\n"
        "begin\n"
        "  while (i <= %1) do begin\n"
        "    id = 500000 + i;\n"
        "    insert into DET_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, FISKALIZACJA, ZATWIERDZIL)\n"
        "      values (:id, 1, :i, extract(year from current_date), extract(month from current_date), 'PA', 20, 4.6,\n"
        "              iif(mod(:i, 500) = 0, 'N', 'T'), iif(mod(:i, 3) = 0, 'Nowak Piotr', 'Kowalska Anna'));\n"
        "    insert into DET_POZ (ID, ID_NAG, NAZWA, ILOSC) values (:id * 2, :id, 'Kawa latte', 1);\n"
        "    insert into DET_POZ (ID, ID_NAG, NAZWA, ILOSC) values (:id * 2 + 1, :id, 'Masaż klasyczny', 1);\n"
        "    insert into DET_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (:id, iif(mod(:i, 2) = 0, 'G', 'K'), 24.6);\n"
        "    if (mod(i, 2) = 0) then\n"
        "      insert into KASA (ID, NR, ROK, TYP, KWOTA, ID_TRANZAKCJI, TYP_TRANZAKCJI, SERIA, FIRMA)\n"
        "        values (gen_id(KASA_ID_GEN, 1), :i, extract(year from current_date), 'KP', 24.6, :id, 'PD', 'PA', 1);\n"
        "    i = i + 1;\n"
        "  end\n"
        "end")
                            .arg(kParagonow));
    // Committed so that the read-committed transactions of the benchmarks see the rows.
    tr.commit();
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// What any window must do: run both queries and read every row.
void BM_QueriesAlone(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // A fresh read-only, read-committed, no-wait transaction per iteration, committed at its end.
    Transaction tr(f.dm->IBBaza, TransactionOptions().read().readCommitted().recVersion().nowait());
    tr.start();
    const TParametryHistorii p = parametry_historii();
    auto statystyka = czytaj_statystyke(tr, p);
    benchmark::DoNotOptimize(statystyka);
    Statement q(tr);
    q.setSql(sql_sprzedazy_historii());
    ustaw_parametry_historii(q, p);
    q.execute();
    std::vector<TParagonHistorii> wiersze;
    for (; !q.eof(); q.next()) wiersze.push_back(paragon_z_wiersza(q));
    q.close();
    tr.commit();
    if (wiersze.size() != static_cast<size_t>(kParagonow)) state.SkipWithError("not every receipt was read");
  }
}

// Showing the window until its last receipt is read, with the event loop running.
void BM_OpenHistory(benchmark::State& state) {
  // Called only so that the database and globals exist before the window is built.
  fixture();
  // One window serves every iteration; it is closed with done(0) outside the timing before the
  // next show().
  This_lista h;
  double pierwsze = 0, przestoj = 0;
  for (auto _ : state) {
    QElapsedTimer zegar;
    zegar.start();
    h.show();
    // Time spent in show() counts as the time until the first receipts appear, summed in
    // milliseconds.
    pierwsze += static_cast<double>(zegar.nsecsElapsed()) / 1e6;
    qint64 ostatnio = zegar.nsecsElapsed();
    qint64 najdluzej = 0;
    // Pumps events until the window reports all receipts read. The longest gap between two returns
    // of processEvents is the stall, so returns at 2, 3 and 48 ms after show() give 45 ms.
    while (!h.wczytane()) {
      QCoreApplication::processEvents();
      const qint64 teraz = zegar.nsecsElapsed();
      najdluzej = std::max(najdluzej, teraz - ostatnio);
      ostatnio = teraz;
    }
    przestoj += static_cast<double>(najdluzej) / 1e6;
    if (h.IBSprzedaz->rowCount() != kParagonow) state.SkipWithError("not every receipt was shown");
    state.PauseTiming();
    h.done(0);
    state.ResumeTiming();
  }
  // Sums divided by this run's iteration count give per-open averages.
  state.counters["first_rows_ms"] = pierwsze / static_cast<double>(state.iterations());
  state.counters["longest_stall_ms"] = przestoj / static_cast<double>(state.iterations());
}

}  // namespace

// Five repetitions with only aggregates reported, so each benchmark yields a median for main to
// compare.
BENCHMARK(BM_QueriesAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OpenHistory)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Defaults to the offscreen platform so the window can be shown without a display, leaving any
  // platform already chosen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter wyniki;
  benchmark::RunSpecifiedBenchmarks(&wyniki);
  const auto zapytania = wyniki.medians.find("BM_QueriesAlone");
  const auto okno = wyniki.medians.find("BM_OpenHistory");
  // The ratio is printed only when both medians were recorded and the queries' median is above
  // zero.
  if (zapytania != wyniki.medians.end() && okno != wyniki.medians.end() && zapytania->second > 0)
    std::printf("history open / queries alone: %.2f (target under 1.5)\n", okno->second / zapytania->second);
  benchmark::Shutdown();
  // Cleared so that the global no longer points at the fixture's TDM1 once main returns.
  DM1 = nullptr;
  return 0;
}
