// Sales per second of 1, 2 and 4 workstations saving at once on one Firebird server, each a
// process of its own (tests/serwer/stanowisko): lines added with their stock movement, then
// paid by cash or card or moved to a goods issue, as the payment buttons do. The time of a
// run is the slowest workstation's; the ratio of 4 to 1 shows whether locking serialises
// them. Two sites: the workstations sell the same goods from the same warehouses and number
// receipts in one series (shared), or each sells its own goods from warehouses of its own
// and numbers in a series of its own (separate), so no lock of the program is shared and
// what is left is the server's own scaling. Each workstation also counts the statements the
// server prepared for it per sale once every kind of sale was made: a working day's
// statements are kept prepared, so it should be 0. Needs root (the server runs as user firebird).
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
    p.password = serwer.password();
    platform::db::Connection c(p);
    c.open();
    platform::db::Transaction tr(c);
    tr.executeImmediate(QStringLiteral("update MAGAZYN set ILOSC = 100000"));
    // Each workstation's own copies: warehouses 10 + K (goods) and 20 + K (the service's
    // goods), ids from 1000 × K on, the series "Q" + K.
    for (int k = 1; k <= 4; ++k) {
      auto sql = [&](const char* tekst) { tr.executeImmediate(QString::fromLatin1(tekst).arg(k)); };
      sql("insert into FK_REJETRY (REJESTR, NAZWA, KONTO_KASA, KP_GOTOWKA) "
          "select 'Q%1', NAZWA, KONTO_KASA, KP_GOTOWKA from FK_REJETRY where REJESTR = 'PA'");
      sql("insert into MAGAZYNY_SPIS (ID, NAZWA, TYP, FIRMA, REJESTR, K_MAGAZYNOWE) "
          "select ID * 10 + %1, NAZWA || ' %1', TYP, FIRMA, 'Q%1', K_MAGAZYNOWE "
          "from MAGAZYNY_SPIS where ID in (1, 2)");
      sql("insert into MAGAZYN (ID, MAGAZYN, NAZWA, NUMER, GRUPA, KRESKOWY, JM, CENA_SPRZEDAZY, CENA_WARZONA, VAT_SPRZ, "
          "PKWIU, KONTO_KSIEGOWE, KONTO_VATU, KONTO_KWS, MODYFIKACJA_CENY, ID_GRUPOWANIA, WYLACZONE, MAX_RABAT, "
          "RABAT_KARNET, ILOSC, ILOSC_DOM_SPRZ, BONOWNIK, KONTROLA_STANU) "
          "select ID + 1000 * %1, MAGAZYN * 10 + %1, NAZWA, NUMER, GRUPA, KRESKOWY, JM, CENA_SPRZEDAZY, CENA_WARZONA, "
          "VAT_SPRZ, PKWIU, KONTO_KSIEGOWE, KONTO_VATU, KONTO_KWS, MODYFIKACJA_CENY, ID_GRUPOWANIA, WYLACZONE, MAX_RABAT, "
          "RABAT_KARNET, ILOSC, ILOSC_DOM_SPRZ, BONOWNIK, KONTROLA_STANU from MAGAZYN where ID <= 11 or ID = 101");
      sql("insert into USLUGI (ID, MAGAZYN, NAZWA, NUMER, GRUPA, JM, CENA, VAT_OPIS, PKWIU, KONTO_KSIEGOWE, KONTO_VATU, "
          "MODYFIKACJA_CENY, ID_GRUPOWANIA, MAX_RABAT, RABAT_KARNET, ILOSC, BONOWNIK) "
          "select ID + 1000 * %1, MAGAZYN, NAZWA, NUMER, GRUPA, JM, CENA, VAT_OPIS, PKWIU, KONTO_KSIEGOWE, KONTO_VATU, "
          "MODYFIKACJA_CENY, ID_GRUPOWANIA, MAX_RABAT, RABAT_KARNET, ILOSC, BONOWNIK from USLUGI where ID = 1");
      sql("insert into USLUGI_POWIAZANE (ID, ID_USLUGI, ID_MAGAZYNU, ILOSC, OPCJE_GRUPA, WYLACZONA, KOLEJNOSC) "
          "select ID + 1000 * %1, ID_USLUGI + 1000 * %1, ID_MAGAZYNU + 1000 * %1, ILOSC, OPCJE_GRUPA, WYLACZONA, KOLEJNOSC "
          "from USLUGI_POWIAZANE where ID_USLUGI = 1");
    }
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

// The write calls a process has made (for the server: its page writes, each synchronous
// with forced writes), from /proc.
double zapisy(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/io").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& linia : f.readAll().split('\n'))
    if (linia.startsWith("syscw:")) return linia.mid(6).trimmed().toDouble();
  return 0;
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
  const bool oddzielnie = state.range(1) != 0;
  double sprzedazy = 0, sekund = 0, procesor_serwera = 0, zapisy_serwera = 0, przygotowane = 0;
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
      kasy.push_back(std::make_unique<testenv::Stanowisko>(f, baza, QStringLiteral(OSTRELIA_STANOWISKO), s.serwer.password()));
      QStringList argumenty{QStringLiteral("BENCH-%1").arg(k), QStringLiteral("B%1").arg(k), QStringLiteral("sprzedaj"),
                            QString::number(kSprzedazyNaStanowisko), start};
      if (oddzielnie) argumenty << QStringLiteral("oddzielnie");
      kasy.back()->uruchom(argumenty);
    }
    for (auto& k : kasy)
      if (!k->czekaj_na(QStringLiteral("gotowy"))) {
        state.SkipWithError(("a workstation did not start: " + k->opis()).c_str());
        return;
      }
    const double procesor_przed = sekundy_procesora(s.serwer.pid());
    const double zapisy_przed = zapisy(s.serwer.pid());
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
      przygotowane += koniec.section(' ', 3, 3).toDouble() / stanowisk;
    }
    state.SetIterationTime(najdluzej);
    procesor_serwera += sekundy_procesora(s.serwer.pid()) - procesor_przed;
    zapisy_serwera += zapisy(s.serwer.pid()) - zapisy_przed;
    sprzedazy += stanowisk * kSprzedazyNaStanowisko;
    sekund += najdluzej;
  }
  state.counters["workstations"] = stanowisk;
  state.counters["separate"] = oddzielnie;
  state.counters["sales_per_s"] = sprzedazy / sekund;
  // The server's own work per sale: a server short of processors cannot scale.
  state.counters["server_cpu_ms_per_sale"] = 1000 * procesor_serwera / sprzedazy;
  // Pages written one at a time, several of them the same page for every workstation (the
  // database header at each transaction's start, the transaction states at its end).
  state.counters["server_writes_per_sale"] = zapisy_serwera / sprzedazy;
  // Statements prepared per sale after the warm-up, the mean of the workstations.
  state.counters["prepares_per_sale"] = przygotowane / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_ConcurrentSavers)
    ->ArgNames({"workstations", "separate"})
    ->ArgsProduct({{1, 2, 4}, {0, 1}})
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);

// Keeps the median sales per second of each site and number of workstations.
class Mediany : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median" && r.counters.count("workstations") && r.counters.count("sales_per_s")) {
        const std::pair<bool, int> klucz{r.counters.count("separate") && r.counters.at("separate").value != 0,
                                         int(r.counters.at("workstations").value)};
        na_sekunde[klucz] = r.counters.at("sales_per_s").value;
        if (r.counters.count("prepares_per_sale")) przygotowan[klucz] = r.counters.at("prepares_per_sale").value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::pair<bool, int>, double> na_sekunde;
  std::map<std::pair<bool, int>, double> przygotowan;
};

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The machine's disk drifts over minutes: the repetitions of every count of workstations
  // are interleaved, so a slow spell hits all of them alike instead of one.
  std::vector<char*> argumenty(argv, argv + argc);
  char przeplot[] = "--benchmark_enable_random_interleaving=true";
  argumenty.insert(argumenty.begin() + 1, przeplot);
  int ile = int(argumenty.size());
  benchmark::Initialize(&ile, argumenty.data());
  Mediany reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const bool oddzielnie : {false, true}) {
    const char* strona = oddzielnie ? "separate" : "shared";
    auto& v = reporter.na_sekunde;
    for (const int n : {1, 2, 4})
      if (v.count({oddzielnie, n}))
        std::printf("%s, %d workstation(s): %.1f sales per second, %.2f statements prepared per sale after the "
                    "first %d sales\n",
                    strona, n, v[{oddzielnie, n}], reporter.przygotowan[{oddzielnie, n}], kSprzedazyNaStanowisko / 2);
    if (v.count({oddzielnie, 1}) && v.count({oddzielnie, 4}) && v[{oddzielnie, 1}] > 0)
      std::printf("%s, 4 workstations to 1: %.2f (target at least 3)\n", strona, v[{oddzielnie, 4}] / v[{oddzielnie, 1}]);
  }
  return 0;
}
