// The daily sales report over a day of 10,000 receipts with 5 lines each (one in a hundred
// cancelled): the time of its SQL alone, to the first page a preview shows, and to the whole
// report; the whole report against its SQL at the end (target at most 1.5), the first page
// against one second.
#include "bench/BenchSupport.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/report/Report.h"
#include "reports/sprzedaz_dzienna.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace platform::db;
using namespace platform::report;

namespace {

constexpr int kParagony = 10000;
const QDate kDzien(2026, 3, 15);

struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<Connection> db;
  TWydruk td;

  Fixture() {
    const QString baza = bench::createDemoDatabase(folder);
    ConnectionParameters p;
    p.database = baza;
    p.charset = QStringLiteral("WIN1250");
    db = std::make_unique<Connection>(p);
    db->open();
    Transaction tr(*db);
    // Each receipt has 5 lines of 10 net, so 50 net plus 11.5 VAT, and one payment of 61.5. Every
    // third receipt is paid 'K' and the rest 'G'. Every fiftieth has FISKALIZACJA 'N' (200 in
    // all). Every hundredth is cancelled 60 s after it was issued (100 in all).
    tr.executeImmediate(QStringLiteral(
        "execute block as declare i integer = 1; declare id integer; begin "
        "while (i <= %1) do begin "
        "insert into DET_NAG (FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, FISKALIZACJA, ZATWIERDZIL, DATA_WPISU) "
        "values (1, :i, 2026, 3, 'PA', 50, 11.5, iif(mod(:i, 50) = 0, 'N', 'T'), 'Kowalska Anna', "
        "dateadd(:i * 8 second to timestamp '2026-03-15 00:00:00')) returning ID into :id; "
        "insert into DET_POZ (ID_NAG, NAZWA, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC, TYP) "
        "select :id, 'Zabieg ' || r.n, 10, '23', 23, 1, 'U' from (select 1 as n from rdb$database union all "
        "select 2 from rdb$database union all select 3 from rdb$database union all select 4 from rdb$database "
        "union all select 5 from rdb$database) r; "
        "insert into DET_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (:id, iif(mod(:i, 3) = 0, 'K', 'G'), 61.5); "
        "if (mod(:i, 100) = 0) then insert into DET_ANUL (ID_NAG, DATA_ANULACJI, ANULOWAL, POWOD) "
        "values (:id, dateadd(:i * 8 + 60 second to timestamp '2026-03-15 00:00:00'), 2, 'Pomyłka'); "
        "i = i + 1; end end")
                            .arg(kParagony));
    tr.commit();
    // The report's input: the whole day from dt1 = dt2 at midnight, and register PA, which is the
    // series of every inserted receipt.
    td.handle_db = db->attachment();
    td.dt1 = td.dt2 = QDateTime(kDzien, QTime(0, 0));
    td.pytanie = QStringLiteral("PA");
    td.tytul = QStringLiteral("Rejestr: PA");
    td.tlo = QStringLiteral("Kowalska Anna");
    // The firm every receipt was written with.
    id_firmy = 1;
  }

  TDaneSprzedazyDziennej load() {
    // A read-only, read-committed, no-wait transaction, committed once the data is read. Each call
    // reloads from the database, so every timing below includes the SQL.
    Transaction tr(*db, TransactionOptions().read().readCommitted().recVersion().nowait());
    auto d = wczytaj_sprzedaz_dzienna(tr, td, 1);
    tr.commit();
    return d;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_DailyReportSql(benchmark::State& state) {
  auto& f = fixture();
  // DoNotOptimize keeps the loaded data from being discarded unused.
  for (auto _ : state) benchmark::DoNotOptimize(f.load());
}

void BM_DailyReportFirstPage(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    Generator g(zbuduj_sprzedaz_dzienna(f.load(), f.td));
    // Steps the generator only until a page exists. The loop also stops when step returns false,
    // which is checked just below.
    while (g.document().pageCount() == 0 && g.step()) {
    }
    if (g.document().pageCount() == 0) state.SkipWithError("no page");
  }
}

void BM_DailyReportWhole(benchmark::State& state) {
  auto& f = fixture();
  int pages = 0;
  // Lays out every page. The count reported is the last iteration's.
  for (auto _ : state) pages = generate(zbuduj_sprzedaz_dzienna(f.load(), f.td)).pageCount();
  state.counters["pages"] = pages;
}

}  // namespace

// Five repetitions with aggregates only provide the medians that MedianReporter collects.
BENCHMARK(BM_DailyReportSql)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DailyReportFirstPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_DailyReportWhole)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Text is measured with the application's fonts.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // operator[] yields 0 for a benchmark that did not run, and the check below then skips the
  // summary.
  const double sql = reporter.medians["BM_DailyReportSql"];
  const double first = reporter.medians["BM_DailyReportFirstPage"];
  const double whole = reporter.medians["BM_DailyReportWhole"];
  if (sql > 0 && whole > 0) {
    std::printf("first page: %.0f ms (target under 1000 ms)\n", first);
    std::printf("whole report / its SQL: %.2f (target under 1.5)\n", whole / sql);
  }
  return 0;
}
