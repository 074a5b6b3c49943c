#include <benchmark/benchmark.h>

#include "common/helpers/funkcje.h"

// Bill totals round every line; this keeps the routine's cost in view.
static void BM_RoundToGrosz(benchmark::State& state) {
  long double v = 0.0L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(zaokraglij_do_groszy(v));
    v += 0.0037L;
  }
}
BENCHMARK(BM_RoundToGrosz);

BENCHMARK_MAIN();
