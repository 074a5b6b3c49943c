// The same day's work over databases of 10,000, 100,000 and 1,000,000 sales: today always holds
// 500 of them, the rest fill the days before at 500 a day. Each database is made once through
// plain SQL into bench-data of the build folder (kept while its day is today), copied for the
// run, and the program's own statistics upkeep runs on the copy first, as it would at a site
// the morning after. Timed: the daily sales report's queries, saving a 1-line sale, the
// operator's settlement and the sales history's queries; at the end each one's time at the
// largest size against the smallest (target at most 1.5).
//   bench_sales_volume [--sizes=10000,100000,1000000] [benchmark options]
#include "bench/BenchSupport.h"
#include "bench/CichyZapis.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/statystyki_indeksow.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "reports/historia_lista.h"
#include "reports/sprzedaz_dzienna.h"
#include "reports/sprzedaz_platnosciami_wydruk.h"
#include "sales/basket/rachunek_szegolowy_dane.h"
#include "sales/payment/rachunek_zapis.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <map>

#include <unistd.h>

using namespace platform::db;

namespace {

constexpr int kDzis = 500;  // sales of today at every size

QString katalogDanych() {
  const QString k = QStringLiteral(OSTRELIA_BENCH_DATA);
  QDir().mkpath(k);
  return QDir(k).absolutePath();
}

void gfix(const QString& baza, const QString& tryb) {
  QProcess p;
  p.start(QStringLiteral("gfix"), {QStringLiteral("-w"), tryb, QStringLiteral("-user"), QStringLiteral("SYSDBA"), baza});
  p.waitForFinished(60000);
}

// Sales from..to (exclusive) in time order: sale i falls on day i / 500 after the first day, a
// minute after the one before from 8:00; every other one is paid in cash with its cash document;
// one in a hundred is cancelled.
QString sprzedaze(int od, int do_, const QDate& pierwszy_dzien) {
  return QStringLiteral(
             "execute block as\n"
             "declare i integer = %1;\n"
             "declare id integer;\n"
             "declare d timestamp;\n"
             "begin\n"
             "  while (i < %2) do begin\n"
             "    d = dateadd((i / 500) * 86400 + 28800 + mod(i, 500) * 60 second to timestamp '%3 00:00:00');\n"
             "    id = gen_id(DET_NAG_ID_GEN, 1);\n"
             "    insert into DET_NAG (ID, FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, FISKALIZACJA, ZATWIERDZIL, KOMPUTER,\n"
             "                         DATA_WPISU)\n"
             "      values (:id, 1, :i + 1, extract(year from :d), extract(month from :d), 'PA', 10, 2.3, 'T',\n"
             "              iif(mod(:i, 2) = 0, 'Kowalska Anna', 'Nowak Piotr'), 'BENCH', :d);\n"
             "    insert into DET_POZ (ID, ID_NAG, NAZWA, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC, TYP, ID_MAG)\n"
             "      values (gen_id(DET_POZ_ID_GEN, 1), :id, 'Masaż klasyczny', 12.3, '23', 23, 1, 'U', 1);\n"
             "    insert into DET_NAG_PL (ID_NAG, RODZAJ, KWOTA) values (:id, iif(mod(:i, 2) = 0, 'G', 'K'), 12.3);\n"
             "    if (mod(i, 2) = 0) then\n"
             "      insert into KASA (ID, DATA, NR, ROK, TYP, KWOTA, KOMPUTER, ID_TRANZAKCJI, TYP_TRANZAKCJI, SERIA, FIRMA,\n"
             "                        PODPISAL)\n"
             "        values (gen_id(KASA_ID_GEN, 1), :d, :i + 1, extract(year from :d), 'KP', 12.3, 'BENCH', :id, 'PD', 'PA', 1,\n"
             "                'Kowalska Anna');\n"
             "    if (mod(i, 100) = 7) then\n"
             "      insert into DET_ANUL (ID_NAG, DATA_ANULACJI, ANULOWAL, POWOD) values (:id, dateadd(5 minute to :d), 2, 'Pomyłka');\n"
             "    i = i + 1;\n"
             "  end\n"
             "end")
      .arg(od)
      .arg(do_)
      .arg(pierwszy_dzien.toString(Qt::ISODate));
}

// The database of the size for today, made once: the demo database, then the sales in chunks.
QString bazaWzorcowa(int ile) {
  const QDate dzis = QDate::currentDate();
  const QString plik = katalogDanych() + QStringLiteral("/sales-%1-%2.fdb").arg(ile).arg(dzis.toString(QStringLiteral("yyyyMMdd")));
  if (QFile::exists(plik)) return plik;
  const QString baza = plik + QStringLiteral(".part");
  QFile::remove(baza);
  QProcess skrypt;
  skrypt.setProcessChannelMode(QProcess::MergedChannels);
  skrypt.start(QStringLiteral(OSTRELIA_SOURCE_DIR "/scripts/create-db"),
               {baza, QStringLiteral("--demo")});
  if (!skrypt.waitForFinished(120000) || skrypt.exitCode() != 0)
    throw std::runtime_error("create-db failed: " + skrypt.readAll().toStdString());
  gfix(baza, QStringLiteral("async"));
  QElapsedTimer zegar;
  zegar.start();
  {
    ConnectionParameters p;
    p.database = baza;
    p.charset = QStringLiteral("UTF8");
    Connection c(p);
    c.open();
    const QDate pierwszy = dzis.addDays(-(ile / kDzis - 1));
    for (int od = 0; od < ile; od += 50000) {
      Transaction tr(c);
      tr.executeImmediate(sprzedaze(od, std::min(ile, od + 50000), pierwszy));
      tr.commit();
    }
    // The sales came over many days: the upkeep's last run is long past.
    Transaction tr(c);
    tr.executeImmediate(QStringLiteral("update POMOCNICZA set P_STRING100 = '2000-01-01 00:00:00' where POLE = '%1'")
                            .arg(kPoleStatystyk));
    tr.commit();
  }
  gfix(baza, QStringLiteral("sync"));
  std::fprintf(stderr, "made %d sales in %.1f s: %s\n", ile, static_cast<double>(zegar.elapsed()) / 1000, qPrintable(plik));
  if (!QFile::rename(baza, plik)) throw std::runtime_error("cannot keep the generated database");
  return plik;
}

struct Rozmiar {
  QTemporaryDir folder;
  std::unique_ptr<TDM1> dm;
  TWydruk td;
  TStatystyki_wynik upkeep;

  explicit Rozmiar(int ile) {
    const QString wzor = bazaWzorcowa(ile);
    const QString baza = folder.path() + QStringLiteral("/bench.fdb");
    if (!QFile::copy(wzor, baza)) throw std::runtime_error("cannot copy the generated database");
    // On disk before the clock runs: the first forced write must not carry the whole copy.
    {
      QFile plik(baza);
      if (plik.open(QIODevice::ReadWrite)) ::fsync(plik.handle());
    }
    dm = std::make_unique<TDM1>();
    DM1 = dm.get();
    dm->polacz(baza, QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
    upkeep = przelicz_statystyki_jesli_stare(dm->IBBaza.parameters());
    std::fprintf(stderr, "%d sales: %s\n", ile, qPrintable(upkeep.opis));
    td.handle_db = dm->IBBaza.attachment();
    td.dt1 = td.dt2 = QDateTime(QDate::currentDate(), QTime(0, 0));
    td.pytanie = QStringLiteral("PA");
    td.tytul = QStringLiteral("Rejestr: PA");
    td.tlo = QStringLiteral("Kowalska Anna");
  }
};

std::map<int, std::unique_ptr<Rozmiar>>& rozmiary() {
  static std::map<int, std::unique_ptr<Rozmiar>> r;
  return r;
}

Rozmiar& rozmiar(int ile) {
  auto& r = rozmiary()[ile];
  if (!r) r = std::make_unique<Rozmiar>(ile);
  DM1 = r->dm.get();
  return *r;
}

// The median of each benchmark by name and size.
class Mediany : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.aggregate_name == "median") medians[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> medians;
};

TransactionOptions doOdczytu() { return TransactionOptions().read().readCommitted().recVersion().nowait(); }

void BM_DailyReport(benchmark::State& state) {
  Rozmiar& r = rozmiar(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Transaction tr(r.dm->IBBaza, doOdczytu());
    auto d = wczytaj_sprzedaz_dzienna(tr, r.td, 1);
    benchmark::DoNotOptimize(d);
    tr.commit();
  }
}

void BM_SaveSale(benchmark::State& state) {
  Rozmiar& r = rozmiar(static_cast<int>(state.range(0)));
  bench::Cicho ot;
  for (auto _ : state) {
    state.PauseTiming();
    TRachunek_dane rachunek;
    const TZapis_sprzedazy d = bench::rachunek_do_zapisu(r.dm->IBBaza, 1, rachunek);
    state.ResumeTiming();
    if (!zapisz_sprzedaz(d, ot).zapisana()) state.SkipWithError("the sale was not saved");
    state.PauseTiming();
    rachunek.zamknij();
    state.ResumeTiming();
  }
}

void BM_Settlement(benchmark::State& state) {
  Rozmiar& r = rozmiar(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Transaction tr(r.dm->IBBaza, doOdczytu());
    auto w = wczytaj_sprzedaz_platnosciami(tr, r.td, 1);
    if (w.rows.empty()) state.SkipWithError("no settlement rows");
    tr.commit();
  }
}

void BM_HistoryQueries(benchmark::State& state) {
  Rozmiar& r = rozmiar(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Transaction tr(r.dm->IBBaza, doOdczytu());
    const TParametryHistorii p = parametry_historii();
    auto statystyka = czytaj_statystyke(tr, p);
    benchmark::DoNotOptimize(statystyka);
    Statement q(tr);
    q.setSql(sql_sprzedazy_historii());
    ustaw_parametry_historii(q, p);
    int wierszy = 0;
    for (q.execute(); !q.eof(); q.next()) ++wierszy;
    q.close();
    tr.commit();
    if (wierszy < kDzis) state.SkipWithError("not every receipt of today was read");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::vector<int> ile = {10000, 100000, 1000000};
  std::vector<char*> reszta;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
      ile.clear();
      for (const QString& s : QString::fromLatin1(argv[i] + 8).split(QLatin1Char(','), Qt::SkipEmptyParts)) ile.push_back(s.toInt());
    } else {
      reszta.push_back(argv[i]);
    }
  }
  int n = static_cast<int>(reszta.size());
  QApplication app(n, reszta.data());
  bar = QStringLiteral("BAR1");
  id_stacji = QStringLiteral("BENCH");
  id_firmy = 1;
  pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("PA"), QString()};
  QTemporaryDir ustawienia;
  qputenv("XDG_CONFIG_HOME", (ustawienia.path() + "/config").toLocal8Bit());
  qputenv("BRIMAL_LOCK_DIR", (ustawienia.path() + "/locks").toLocal8Bit());
  if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) qputenv("FIREBIRD_LOCK", (ustawienia.path() + "/fblock").toLocal8Bit());
  zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"),
                    QStringLiteral("PA"));
  for (int k : ile) {
    // The save runs last: the sales it adds would otherwise grow the day the others read,
    // by as many as its timing happened to make.
    for (auto* b : {benchmark::RegisterBenchmark("BM_DailyReport", BM_DailyReport),
                    benchmark::RegisterBenchmark("BM_Settlement", BM_Settlement),
                    benchmark::RegisterBenchmark("BM_HistoryQueries", BM_HistoryQueries),
                    benchmark::RegisterBenchmark("BM_SaveSale", BM_SaveSale)})
      b->Arg(k)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
  }
  benchmark::Initialize(&n, reszta.data());
  Mediany wyniki;
  benchmark::RunSpecifiedBenchmarks(&wyniki);
  benchmark::Shutdown();
  if (ile.size() > 1) {
    const int maly = ile.front(), duzy = ile.back();
    for (const char* nazwa : {"BM_DailyReport", "BM_SaveSale", "BM_Settlement", "BM_HistoryQueries"}) {
      const auto a = wyniki.medians.find(std::string(nazwa) + "/" + std::to_string(maly));
      const auto b = wyniki.medians.find(std::string(nazwa) + "/" + std::to_string(duzy));
      if (a != wyniki.medians.end() && b != wyniki.medians.end() && a->second > 0)
        std::printf("%s at %d / at %d sales: %.2f (target at most 1.5)\n", nazwa, duzy, maly, b->second / a->second);
    }
  }
  rozmiary().clear();
  DM1 = nullptr;
  return 0;
}
