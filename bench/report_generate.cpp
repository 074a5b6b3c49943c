// A report of 100,000 fetched rows on about 2,000 pages: the time per page, and the
// generation time against the time of fetching the same rows through the database layer.
#include "bench/BenchSupport.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/Report.h"

#include <QGuiApplication>
#include <QTemporaryDir>

#include <cstdio>

using namespace platform::db;
using namespace platform::report;

namespace {

constexpr int kRows = 100000;

// Shared by both benchmarks and built on first use: an empty database with the WIERSZE table,
// 100,000 rows inserted in one transaction, then read once into rows, which BM_GenerateReport
// copies.
struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<Connection> db;
  RowSet rows;

  Fixture() {
    db = bench::createEmptyDatabase(folder, QStringLiteral("create table WIERSZE (ID integer not null primary key, "
                                                           "NAZWA varchar(60), ILOSC numeric(15,4), KWOTA numeric(15,2), "
                                                           "DATA timestamp);"));
    Transaction tr(*db, TransactionOptions().readCommitted().recVersion().nowait());
    // Row i gets ILOSC mod(i, 7) + 0.5, KWOTA mod(i, 1000) + 0.99 and a DATA i seconds after the
    // start time, so i = 1000 gives 6.5 and 0.99.
    tr.executeImmediate(QStringLiteral(
        "execute block as declare i integer = 1; begin "
        "while (i <= %1) do begin "
        "insert into WIERSZE values (:i, 'Zabieg leczniczy numer ' || :i, mod(:i, 7) + 0.5, mod(:i, 1000) + 0.99, "
        "dateadd(:i second to timestamp '2026-01-01 08:00:00')); i = i + 1; end end")
                            .arg(kRows));
    tr.commit();
    rows = fetch();
  }

  // Each call opens its own read-only transaction and reads every row in ID order into a RowSet;
  // BM_FetchRows times exactly this.
  RowSet fetch() {
    Transaction tr(*db, TransactionOptions().readCommitted().recVersion().nowait().read());
    Query q(tr);
    q.setSql(QStringLiteral("select ID, NAZWA, ILOSC, KWOTA, DATA from WIERSZE order by ID"));
    q.open();
    return RowSet::fromQuery(q);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The report keeps a running KWOTA total in one shared double: beforeReport zeroes it, each detail
// band adds its row and the summary prints it. Without the reset the total would keep growing
// across repeated generate calls.
std::shared_ptr<Report> listing(RowSet rows) {
  auto r = std::make_shared<Report>();
  r->title = QStringLiteral("Zestawienie zabiegów");
  r->rows = std::move(rows);
  Style bold;
  bold.font = FontSpec::points(10, true);
  Style right;
  right.align = Qt::AlignRight | Qt::AlignTop;
  // The page header holds the title in bold; the column header places five bold labels at the same
  // x positions and widths as the detail fields below.
  r->addBand(BandKind::PageHeader, 10).elements.push_back(Element::label({0, 0, 120, 6}, r->title, bold));
  Band& columns = r->addBand(BandKind::ColumnHeader, 6);
  for (const auto& [x, w, text] : std::vector<std::tuple<double, double, QString>>{
           {0, 15, "Nr"}, {17, 90, "Nazwa"}, {110, 20, "Ilość"}, {132, 22, "Kwota"}, {156, 34, "Data"}})
    columns.elements.push_back(Element::label({x, 0, w, 5}, text, bold));
  auto total = std::make_shared<double>(0);
  r->beforeReport = [total] { *total = 0; };
  Band& detail = r->addBand(BandKind::Detail, 5);
  detail.elements.push_back(Element::data({0, 0, 15, 4.5}, "ID", right));
  detail.elements.push_back(Element::data({17, 0, 90, 4.5}, "NAZWA"));
  detail.elements.push_back(Element::data({110, 0, 20, 4.5}, "ILOSC", right));
  // KWOTA is printed with two decimals, so 12.5 shows as 12.50; DATA shows as day/month/year
  // hours:minutes.
  detail.elements.push_back(Element::data({132, 0, 22, 4.5}, "KWOTA", right,
                                          [](const Variant& v) { return QString::number(v.toDouble(), 'f', 2); }));
  detail.elements.push_back(Element::data({156, 0, 34, 4.5}, "DATA", {}, [](const Variant& v) {
    return v.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
  }));
  // Adds the row's KWOTA to the total before the detail band prints and returns true.
  detail.beforePrint = [total](const BandContext& c) {
    *total += c.value("KWOTA").toDouble();
    return true;
  };
  r->addBand(BandKind::Summary, 8)
      .elements.push_back(Element::computed(
          {100, 1, 54, 5}, [total](const BandContext&) { return QString::number(*total, 'f', 2); }, right));
  // The page footer shows the page number after the prefix Strona.
  r->addBand(BandKind::PageFooter, 8)
      .elements.push_back(Element::sysData({0, 1, 40, 5}, Element::SysKind::PageNumber, {}, "Strona "));
  return r;
}

// What the recorded pages hold in memory, roughly.
double documentBytes(const Document& d) {
  double bytes = 0;
  for (const Page& p : d.pages) {
    bytes += sizeof(Page) + static_cast<double>(p.ops.capacity() * sizeof(PageOp));
    for (const PageOp& op : p.ops) bytes += static_cast<double>(op.text.capacity()) * sizeof(QChar);
  }
  return bytes;
}

void BM_FetchRows(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.fetch());
  state.counters["rows"] = kRows;
}

void BM_GenerateReport(benchmark::State& state) {
  auto& f = fixture();
  RowSet rows = f.rows;
  // The argument is kRows / 2 or kRows, so the copy is cut to the first 50,000 rows or kept whole.
  rows.rows.resize(static_cast<size_t>(state.range(0)));
  // The report is built once, outside the loop, so only generate is timed.
  const auto report = listing(std::move(rows));
  int pages = 0;
  double bytes = 0;
  for (auto _ : state) {
    Document d = generate(report);
    // pages and bytes keep the last iteration's values.
    pages = d.pageCount();
    bytes = documentBytes(d);
  }
  state.counters["pages"] = pages;
  // Pages times iterations over elapsed time, inverted, gives seconds per page, shown with a unit
  // prefix.
  state.counters["us_per_page"] = benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
  // Approximate kilobytes held per page of the last document.
  state.counters["kB_per_page"] = bytes / 1024 / pages;
}

}  // namespace

// Three repetitions each, so the reporter has medians for the ratio printed in main.
BENCHMARK(BM_FetchRows)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GenerateReport)
    ->Arg(kRows / 2)
    ->Arg(kRows)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
  // Text is measured with the application's fonts.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const double fetch = reporter.medians["BM_FetchRows"];
  const double generate = reporter.medians["BM_GenerateReport"];  // the larger run comes last
  // The ratio is printed only when both medians are positive.
  if (fetch > 0 && generate > 0)
    std::printf("generation / fetch of %d rows: %.2f (target at most 1)\n", kRows, generate / fetch);
  return 0;
}
