// Sales per second of 1, 2 and 4 workstations saving at once on one Firebird server, each a
// process of its own (tests/serwer/stanowisko): lines added with their stock movement, then
// paid by cash or card or moved to a goods issue, as the payment buttons do. The time of a
// run is the slowest workstation's; the ratio of 4 to 1 shows whether locking serialises
// them. Needs root (the server runs as user firebird).
#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "tests/serwer/Stanowisko.h"
#include "tests/support/FirebirdServer.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int kSprzedazyNaStanowisko = 100;

struct Serwer {
  testenv::FirebirdServer serwer;
  QString blad;
  int baz = 0;

  Serwer() { blad = serwer.start(); }

  // A fresh demo database for a run, its stock to spare; empty with bledy set on failure.
  QString nowa_baza(QString& bledy) {
    const QString plik = QStringLiteral("bench%1.fdb").arg(++baz);
    bledy = serwer.createDemoDatabase(plik, QStringLiteral(OSTRELIA_SOURCE_DIR "/scripts/create-db"));
    if (!bledy.isEmpty()) return {};
    platform::db::ConnectionParameters p;
    p.database = serwer.database(plik);
    p.user = QStringLiteral("SYSDBA");
    p.password = QStringLiteral("masterkey");
    platform::db::Connection c(p);
    c.open();
    platform::db::Transaction tr(c);
    tr.executeImmediate(QStringLiteral("update MAGAZYN set ILOSC = 100000"));
    tr.commit();
    return p.database;
  }
};

// The CPU seconds a process has used (user and system), from /proc.
double sekundy_procesora(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> pola = f.readAll().split(' ');
  if (pola.size() < 15) return 0;
  return double(pola[13].toLongLong() + pola[14].toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

Serwer& serwer() {
  static Serwer s;
  return s;
}

void BM_ConcurrentSavers(benchmark::State& state) {
  Serwer& s = serwer();
  if (!s.blad.isEmpty()) {
    state.SkipWithError(("the Firebird server cannot run here: " + s.blad).toStdString().c_str());
    return;
  }
  const int stanowisk = static_cast<int>(state.range(0));
  double sprzedazy = 0, sekund = 0, procesor_serwera = 0;
  for (auto _ : state) {
    QString bledy;
    const QString baza = s.nowa_baza(bledy);
    if (baza.isEmpty()) {
      state.SkipWithError(("create-db: " + bledy).toStdString().c_str());
      return;
    }
    QTemporaryDir folder;
    const QString start = folder.path() + QStringLiteral("/start");
    std::vector<std::unique_ptr<testenv::Stanowisko>> kasy;
    for (int k = 1; k <= stanowisk; ++k) {
      const QString f = folder.path() + QStringLiteral("/kasa%1").arg(k);
      QDir().mkpath(f);
      kasy.push_back(std::make_unique<testenv::Stanowisko>(f, baza, QStringLiteral(OSTRELIA_STANOWISKO)));
      kasy.back()->uruchom({QStringLiteral("BENCH-%1").arg(k), QStringLiteral("B%1").arg(k), QStringLiteral("sprzedaj"),
                            QString::number(kSprzedazyNaStanowisko), start});
    }
    for (auto& k : kasy)
      if (!k->czekaj_na(QStringLiteral("gotowy"))) {
        state.SkipWithError(("a workstation did not start: " + k->opis()).c_str());
        return;
      }
    const double procesor_przed = sekundy_procesora(s.serwer.pid());
    QFile(start).open(QIODevice::WriteOnly);
    double najdluzej = 0;
    for (auto& k : kasy) {
      const int wynik = k->zakoncz(600);
      const QString koniec = k->zaczynajace(QStringLiteral("koniec")).value(0);
      if (wynik != 0 || koniec.section(' ', 1, 1).toInt() != kSprzedazyNaStanowisko) {
        state.SkipWithError(("a workstation failed: " + k->opis()).c_str());
        return;
      }
      najdluzej = std::max(najdluzej, koniec.section(' ', 2, 2).toDouble());
    }
    state.SetIterationTime(najdluzej);
    procesor_serwera += sekundy_procesora(s.serwer.pid()) - procesor_przed;
    sprzedazy += stanowisk * kSprzedazyNaStanowisko;
    sekund += najdluzej;
  }
  state.counters["workstations"] = stanowisk;
  state.counters["sales_per_s"] = sprzedazy / sekund;
  // The server's own work per sale: a server short of processors cannot scale.
  state.counters["server_cpu_ms_per_sale"] = 1000 * procesor_serwera / sprzedazy;
}

}  // namespace

BENCHMARK(BM_ConcurrentSavers)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

// Keeps the median sales per second of each number of workstations.
class Mediany : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median" && r.counters.count("workstations") && r.counters.count("sales_per_s"))
        na_sekunde[int(r.counters.at("workstations").value)] = r.counters.at("sales_per_s").value;
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<int, double> na_sekunde;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  Mediany reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const auto& [n, v] : reporter.na_sekunde) std::printf("%d workstation(s): %.1f sales per second\n", n, v);
  if (reporter.na_sekunde.count(1) && reporter.na_sekunde.count(4) && reporter.na_sekunde[1] > 0)
    std::printf("4 workstations to 1: %.2f (target at least 3)\n", reporter.na_sekunde[4] / reporter.na_sekunde[1]);
  return 0;
}
