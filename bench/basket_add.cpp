// Adding one goods line to a counter basket (the line, the warehouse lock, the savepoint, the
// stock procedure, the commit, the release and the stock record's clean-up) through
// dodaj_do_rachunku, against the same statements hand-written on the raw Firebird OO API,
// on one embedded demo database. Also reports the statements the layer sends per line.
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "sales/basket/glowne_koszyk.h"

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace platform::db;

namespace {

struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<TDM1> dm;
  Firebird::IMaster* master = Firebird::fb_get_master_interface();

  Fixture() {
    const QString baza = bench::createDemoDatabase(folder);

    dm = std::make_unique<TDM1>();
    // Builds the one demo database both benchmarks share, opens it through TDM1 and publishes the
    // module in the global DM1, where dodaj_do_rachunku looks for it. It then gives item 1 a stock
    // large enough for every line the runs add.
    DM1 = dm.get();
    dm->polacz(baza, QStringLiteral("SYSDBA"), QString(), QStringLiteral("WIN1250"));
    Transaction tr(dm->IBBaza);
    tr.executeImmediate(QStringLiteral("update MAGAZYN set ILOSC = 100000000 where ID = 1"));
    tr.commit();

    // Globals the basket code reads. The raw statements hard-code the same values ('BAR1', table
    // -1, this station id, 'Kowalska Anna', warehouse 1), so both sides write matching rows.
    bar = QStringLiteral("BAR1");
    stolik_stanowiska = -1;
    id_stacji = QStringLiteral("AA-AA-AA-AA-AA-01");
    id_firmy = 1;
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    pxd_operator = R_oper{QStringLiteral("Kowalska Anna"), 2, 0, QStringLiteral("FK"), QString()};
  }
};

// A function-local static, built on the first call after benchmark::Initialize and shared by both
// benchmarks, so the database is created only once per process.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_LayerAddLine(benchmark::State& state) {
  // Builds the fixture before the counter is read, so the database setup's statements are not
  // counted.
  fixture();
  const std::uint64_t przed = statementsSent();
  for (auto _ : state) {
    if (!dodaj_do_rachunku(-1, 1, QStringLiteral("M"), platform::Currency::fromInt(1), platform::Currency::fromInt(-1),
                           false, QString()))
      state.SkipWithError("the line was not added");
  }
  // The layer's statement counter, averaged over the timed iterations: for example 900 statements
  // over 100 iterations gives 9 per line.
  state.counters["statements_per_line"] =
      benchmark::Counter(static_cast<double>(statementsSent() - przed) / static_cast<double>(state.iterations()));
}

// The raw side: the same statements, prepared once, with the item's values as literals.
struct Raw {
  // Every raw call reports through this wrapper, which throws on a Firebird error. Its status is
  // disposed in the destructor.
  Firebird::ThrowStatusWrapper st;
  // Borrowed from the layer's connection, so both sides work on one attachment. Raw never detaches
  // it.
  Firebird::IAttachment* att;
  Firebird::IStatement* towar = nullptr;
  Firebird::IStatement* pozycja = nullptr;
  Firebird::IStatement* blokada = nullptr;
  Firebird::IStatement* procedura = nullptr;
  Firebird::IStatement* czysc_unikaty = nullptr;
  Firebird::IStatement* czysc_tmp = nullptr;
  // The transaction parameters, built once and reused for every transaction: read committed,
  // record version, no wait.
  std::vector<unsigned char> tpb;

  explicit Raw(Fixture& f) : st(f.master->getStatus()), att(f.dm->IBBaza.attachment()->handle()) {
    Firebird::IXpbBuilder* b = f.master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
    b->insertTag(&st, isc_tpb_read_committed);
    b->insertTag(&st, isc_tpb_rec_version);
    b->insertTag(&st, isc_tpb_nowait);
    // The buffer is copied out because the builder is disposed on the next line.
    tpb.assign(b->getBuffer(&st), b->getBuffer(&st) + b->getBufferLength(&st));
    b->dispose();
    // Statements are prepared in a short transaction and committed at once. They stay prepared and
    // run in each iteration's own transactions.
    Firebird::ITransaction* tr = start();
    towar = prepare(tr,
                    "select M.CENA_WARZONA, M.JM, M.CENA_SPRZEDAZY, M.VAT_SPRZ, PKWIU, M.NUMER, M.NAZWA, M.KONTO_KSIEGOWE, "
                    "M.KONTO_VATU, M.MODYFIKACJA_CENY, S.K_MAGAZYNOWE, M.KONTO_KWS, M.ID_GRUPOWANIA, M.MAGAZYN "
                    "from MAGAZYN M join MAGAZYNY_SPIS S on S.ID = M.MAGAZYN where M.ID = 1");
    // The line's ID comes from the generator and is returned, so it can be passed to the stock
    // procedure. KOLEJNOSC is the table's current maximum for counter BAR1, table -1, or '1' when
    // the basket is empty.
    pozycja = prepare(
        tr,
        "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, PKWIU, "
        "NUMER, NAZWA, KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, KOMPUTER, OPERATOR, "
        "K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, ID_GRUPOWANIA, SERIA, WYDRUK, KOLEJNOSC, FIRMA, WYDRUK_OPIS) values "
        "(gen_id(PXD_KOSZYK_ID_GEN, 1), 'BAR1', -1, 1, 'szt.', 6.5, 23, '23', 0, null, 'T/001', 'Coca-Cola 0,33 l', "
        "'731-1', '222-1', 1, 'M', 'N', 3.575, 'AA-AA-AA-AA-AA-01', 'Kowalska Anna', '330-1', '302-1', null, 'FK', "
        "'N', coalesce((select max(KOLEJNOSC) from PXD_KOSZYK S1 where S1.STOLIK = -1 and S1.ID_SPRZEDAZY = 'BAR1'), "
        "'1'), 1, null) returning ID");
    // The warehouse lock row. It is only ever executed in a transaction of its own, apart from the
    // line's.
    blokada = prepare(tr, "insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values ('MAG_SPIS', 1, "
                          "'AA-AA-AA-AA-AA-01', 2)");
    // The one input is the new line's ID, filled in each iteration.
    procedura = prepare(tr, "execute procedure MAGAZYN_MODYFIKACJA('S', ?, -1)");
    czysc_unikaty = prepare(tr, "execute procedure UNIKATY_CZYSC");
    czysc_tmp = prepare(tr, "execute procedure MAGAZYN_TMP_CZYSC");
    tr->commit(&st);
  }
  ~Raw() {
    // All six are set once the constructor has returned, because any failure before that throws.
    for (auto* s : {towar, pozycja, blokada, procedura, czysc_unikaty, czysc_tmp}) s->free(&st);
    st.dispose();
  }
  Firebird::ITransaction* start() {
    return att->startTransaction(&st, static_cast<unsigned>(tpb.size()), tpb.data());
  }
  Firebird::IStatement* prepare(Firebird::ITransaction* tr, const char* sql) {
    // SQL dialect 3, with the metadata fetched at prepare time.
    return att->prepare(&st, tr, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  }
};

void BM_RawAddLine(benchmark::State& state) {
  Fixture& f = fixture();
  // Raw is built once per benchmark run, outside the loop, so preparing the statements is not
  // timed.
  Raw r(f);
  Firebird::IMessageMetadata* towarMeta = r.towar->getOutputMetadata(&r.st);
  std::vector<unsigned char> towarBuf(towarMeta->getMessageLength(&r.st));
  Firebird::IMessageMetadata* idMeta = r.pozycja->getOutputMetadata(&r.st);
  std::vector<unsigned char> idBuf(idMeta->getMessageLength(&r.st));
  Firebird::IMessageMetadata* procMeta = r.procedura->getInputMetadata(&r.st);
  std::vector<unsigned char> procBuf(procMeta->getMessageLength(&r.st));
  // Clears the two-byte null flag of the procedure's only input once. Only its value is rewritten
  // in the loop.
  std::memset(procBuf.data() + procMeta->getNullOffset(&r.st, 0), 0, 2);
  for (auto _ : state) {
    Firebird::ITransaction* tr = r.start();
    Firebird::IResultSet* rs = r.towar->openCursor(&r.st, tr, nullptr, nullptr, towarMeta, 0);
    // The item's row is fetched and discarded, as the layer reads it. DoNotOptimize keeps the
    // fetch.
    benchmark::DoNotOptimize(rs->fetchNext(&r.st, towarBuf.data()));
    rs->close(&r.st);
    r.pozycja->execute(&r.st, tr, nullptr, nullptr, idMeta, idBuf.data());
    std::int32_t id;
    // The returned INTEGER ID is four bytes at its field's offset.
    std::memcpy(&id, idBuf.data() + idMeta->getOffset(&r.st, 0), 4);

    // The lock is taken in a second transaction and held while the line, the savepoint and the
    // stock procedure run and commit in the first.
    Firebird::ITransaction* lock = r.start();
    r.blokada->execute(&r.st, lock, nullptr, nullptr, nullptr, nullptr);
    r.att->execute(&r.st, tr, 0, "SAVEPOINT MAG_MOD", 3, nullptr, nullptr, nullptr, nullptr);
    std::memcpy(procBuf.data() + procMeta->getOffset(&r.st, 0), &id, 4);
    r.procedura->execute(&r.st, tr, procMeta, procBuf.data(), nullptr, nullptr);
    tr->commit(&r.st);

    // The lock is released by rolling back the insert of its row. The UNIKATY clean-up then runs
    // in a transaction of its own.
    lock->rollback(&r.st);
    lock = r.start();
    r.czysc_unikaty->execute(&r.st, lock, nullptr, nullptr, nullptr, nullptr);
    lock->commit(&r.st);

    // The stock record's clean-up runs in yet another transaction, after everything else has
    // committed.
    Firebird::ITransaction* tmp = r.start();
    r.czysc_tmp->execute(&r.st, tmp, nullptr, nullptr, nullptr, nullptr);
    tmp->commit(&r.st);
  }
  // The metadata obtained before the loop is released here. The result sets and transactions were
  // already released by close, commit and rollback.
  procMeta->release();
  idMeta->release();
  towarMeta->release();
}

BENCHMARK(BM_RawAddLine)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayerAddLine)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The defaults come first, so the same flags given on the command line come later and override
  // them.
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=9"),
                          const_cast<char*>("--benchmark_enable_random_interleaving=true")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio is printed only when both medians exist, for example not when a filter ran just one
  // benchmark.
  if (reporter.medians.count("BM_LayerAddLine") && reporter.medians.count("BM_RawAddLine"))
    std::printf("BM_LayerAddLine / BM_RawAddLine median ratio: %.3f\n",
                reporter.medians["BM_LayerAddLine"] / reporter.medians["BM_RawAddLine"]);
  benchmark::Shutdown();
  // DM1 is cleared and the module destroyed inside main, while the application object still
  // exists, rather than during static destruction after main returns.
  DM1 = nullptr;
  fixture().dm.reset();
  return 0;
}
