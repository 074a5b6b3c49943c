// A prepared insert and a one-row select by key through the database layer, against the
// same work on the raw Firebird OO API, in one run: on an embedded database, and on a
// Firebird server over loopback (started here), each also as the screen's thread runs
// it (every call bounded), and a read of many rows on the server.
#include "common/data/bazy_operacje_serwer.h"
#include "platform/db/Connection.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <benchmark/benchmark.h>

#include "bench/BenchSupport.h"
#include "tests/support/FirebirdServer.h"
#include <firebird/Interface.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace platform::db;

namespace {

// The number of rows preloaded into each table. Lookups cycle through keys 1 to kRows.
constexpr int kRows = 1000;

// Two tables of the same shape: b for the layer and r for the raw API, so neither side's inserts
// land in the table the other reads.
constexpr const char* kTables =
    "create table b (id integer not null primary key, nazwa varchar(30), cena numeric(15,2));"
    "create table r (id integer not null primary key, nazwa varchar(30), cena numeric(15,2));";

struct Fixture {
  QTemporaryDir folder;
  std::unique_ptr<testenv::FirebirdServer> server;
  std::unique_ptr<Connection> db;
  Firebird::IMaster* master = Firebird::fb_get_master_interface();
  // The layer's own attachment handle. The fixture does not release it.
  Firebird::IAttachment* raw = nullptr;  // the same attachment, used directly

  explicit Fixture(bool onServer) {
    if (!onServer) {
      db = bench::createEmptyDatabase(folder, QString::fromLatin1(kTables));
    } else {
      server = std::make_unique<testenv::FirebirdServer>();
      const QString why = server->start();
      // A server that cannot start surfaces as this exception from the first call of
      // serverFixture.
      if (!why.isEmpty()) throw std::runtime_error("Firebird server: " + why.toStdString());
      ConnectionParameters p;
      p.database = server->database(QStringLiteral("bench.fdb"));
      p.password = server->password();
      db = std::make_unique<Connection>(p);
      db->create();
      platform::db::runScript(*db, QString::fromLatin1(kTables));
    }
    // All 2 × kRows preload inserts run in one transaction, committed once.
    Transaction tr(*db, TransactionOptions().readCommitted().recVersion().nowait());
    for (const char* t : {"b", "r"})
      for (int i = 1; i <= kRows; ++i)
        tr.executeImmediate(QStringLiteral("insert into %1 values (%2, 'towar %2', %2.5)").arg(QLatin1String(t)).arg(i));
    tr.commit();
    raw = db->attachment()->handle();
  }
};

Fixture& fixture() {
  static Fixture f(false);
  return f;
}

// A static of its own, so the server is started only when a server benchmark first runs.
Fixture& serverFixture() {
  static Fixture f(true);
  return f;
}

// The screen's thread's way: every call bounded, the wait window ready.
struct AsTheScreen {
  // The hook is installed only for the lifetime of this object, that is, for the duration of one
  // benchmark function.
  AsTheScreen() { zainstaluj_oczekiwanie_serwera(); }
  ~AsTheScreen() { odinstaluj_oczekiwanie_serwera(); }
};

// Inserts go to fresh keys far above the preloaded rows.
int nextKey() {
  // One counter serves both insert benchmarks and every repetition. Keys only grow, so no insert
  // meets an existing key in either table.
  static int key = 1000000;
  return ++key;
}

// Owns the metadata (released in the destructor) and a buffer of the message's length. at(i)
// points at field i's data, and notNull clears its two-byte null flag.
struct RawMessage {
  Firebird::ThrowStatusWrapper* st;
  Firebird::IMessageMetadata* meta;
  std::vector<unsigned char> buf;
  RawMessage(Firebird::ThrowStatusWrapper* s, Firebird::IMessageMetadata* m) : st(s), meta(m), buf(m->getMessageLength(s)) {}
  ~RawMessage() { meta->release(); }
  unsigned char* at(unsigned i) { return buf.data() + meta->getOffset(st, i); }
  void notNull(unsigned i) { std::memset(buf.data() + meta->getNullOffset(st, i), 0, 2); }
};

// A read-committed, no-wait transaction of the raw API, read-only where asked.
Firebird::ITransaction* rawTransaction(Fixture& f, Firebird::ThrowStatusWrapper& st, bool readOnly) {
  Firebird::IXpbBuilder* tpb = f.master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
  if (readOnly) tpb->insertTag(&st, isc_tpb_read);
  tpb->insertTag(&st, isc_tpb_read_committed);
  tpb->insertTag(&st, isc_tpb_rec_version);
  tpb->insertTag(&st, isc_tpb_nowait);
  // The parameter block is used only to start the transaction, so the builder is disposed right
  // after.
  Firebird::ITransaction* tra = f.raw->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
  tpb->dispose();
  return tra;
}

void BM_RawInsert(benchmark::State& state) {
  auto& f = fixture();
  Firebird::ThrowStatusWrapper st(f.master->getStatus());
  // One transaction spans every iteration and is committed after the loop, so only execute is
  // timed and the inserted rows pile up.
  Firebird::ITransaction* tra = rawTransaction(f, st, false);
  Firebird::IStatement* s = f.raw->prepare(&st, tra, 0, "insert into r (id, nazwa, cena) values (?, ?, ?)", 3,
                                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  RawMessage in(&st, s->getInputMetadata(&st));
  for (auto _ : state) {
    const int key = nextKey();
    std::int32_t id = key;
    std::memcpy(in.at(0), &id, 4);
    in.notNull(0);
    const std::string name = "towar " + std::to_string(key);
    std::uint16_t len = static_cast<std::uint16_t>(name.size());
    // A VARCHAR in a message is a two-byte length followed by the bytes. For example, "towar
    // 1000001" is 13 bytes, within the column's 30.
    std::memcpy(in.at(1), &len, 2);
    std::memcpy(in.at(1) + 2, name.data(), len);
    in.notNull(1);
    std::int64_t price = 1250;  // NUMERIC(15,2) as hundredths
    std::memcpy(in.at(2), &price, 8);
    in.notNull(2);
    // Input only. An insert without RETURNING has no output message.
    s->execute(&st, tra, in.meta, in.buf.data(), nullptr, nullptr);
  }
  s->free(&st);
  tra->commit(&st);
  st.dispose();
}

void BM_LayerInsert(benchmark::State& state) {
  auto& f = fixture();
  // Like the raw side, one transaction for the whole run, committed after the loop.
  Transaction tr(*f.db, TransactionOptions().readCommitted().recVersion().nowait());
  Statement s(tr);
  s.setSql(QStringLiteral("insert into b (id, nazwa, cena) values (:id, :nazwa, :cena)"));
  s.prepare();
  for (auto _ : state) {
    const int key = nextKey();
    s.setParam(QStringLiteral("ID"), key);
    s.setParam(QStringLiteral("NAZWA"), QStringLiteral("towar %1").arg(key));
    s.setParam(QStringLiteral("CENA"), platform::Currency::fromRaw(125000));
    s.execute();
  }
  tr.commit();
}

void rawSelectOne(benchmark::State& state, Fixture& f) {
  Firebird::ThrowStatusWrapper st(f.master->getStatus());
  Firebird::ITransaction* tra = rawTransaction(f, st, true);
  Firebird::IStatement* s = f.raw->prepare(&st, tra, 0, "select nazwa, cena from r where id = ?", 3,
                                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  RawMessage in(&st, s->getInputMetadata(&st));
  RawMessage out(&st, s->getOutputMetadata(&st));
  int key = 0;
  for (auto _ : state) {
    // key 0 gives id 1, key 999 gives id 1000, and key 1000 wraps back to 1, so every lookup hits
    // a preloaded row.
    std::int32_t id = key++ % kRows + 1;
    std::memcpy(in.at(0), &id, 4);
    in.notNull(0);
    Firebird::IResultSet* rs = s->openCursor(&st, tra, in.meta, in.buf.data(), out.meta, 0);
    // Decodes the two fields only when a row came back. The cursor is closed either way.
    if (rs->fetchNext(&st, out.buf.data()) == Firebird::IStatus::RESULT_OK) {
      std::uint16_t len;
      std::memcpy(&len, out.at(0), 2);
      std::string name(reinterpret_cast<const char*>(out.at(0)) + 2, len);
      std::int64_t price;
      std::memcpy(&price, out.at(1), 8);
      benchmark::DoNotOptimize(name);
      benchmark::DoNotOptimize(price);
    }
    rs->close(&st);
  }
  s->free(&st);
  tra->commit(&st);
  st.dispose();
}

void layerSelectOne(benchmark::State& state, Fixture& f) {
  // The layer's counterpart of rawSelectOne: a named parameter, the fields read as Variant, and
  // the cursor closed each iteration.
  Transaction tr(*f.db, TransactionOptions().read().readCommitted().recVersion().nowait());
  Statement s(tr);
  s.setSql(QStringLiteral("select nazwa, cena from b where id = :id"));
  s.prepare();
  int key = 0;
  for (auto _ : state) {
    s.setParam(QStringLiteral("ID"), key++ % kRows + 1);
    s.execute();
    Variant name = s.field(0);
    Variant price = s.field(1);
    benchmark::DoNotOptimize(name);
    benchmark::DoNotOptimize(price);
    s.close();
  }
  tr.commit();
}

void BM_RawSelectOne(benchmark::State& state) { rawSelectOne(state, fixture()); }
void BM_LayerSelectOne(benchmark::State& state) { layerSelectOne(state, fixture()); }
// The same work as BM_LayerSelectOne, but with the screen's bounded-call hook installed around it.
void BM_ScreenSelectOne(benchmark::State& state) {
  AsTheScreen screen;
  layerSelectOne(state, fixture());
}
void BM_RawSelectOneServer(benchmark::State& state) { rawSelectOne(state, serverFixture()); }
void BM_LayerSelectOneServer(benchmark::State& state) { layerSelectOne(state, serverFixture()); }
void BM_ScreenSelectOneServer(benchmark::State& state) {
  AsTheScreen screen;
  layerSelectOne(state, serverFixture());
}

// Every row of the table, as a report reads it.
void BM_RawReadAllServer(benchmark::State& state) {
  auto& f = serverFixture();
  Firebird::ThrowStatusWrapper st(f.master->getStatus());
  Firebird::ITransaction* tra = rawTransaction(f, st, true);
  Firebird::IStatement* s = f.raw->prepare(&st, tra, 0, "select id, nazwa, cena from r", 3,
                                           Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  RawMessage out(&st, s->getOutputMetadata(&st));
  for (auto _ : state) {
    Firebird::IResultSet* rs = s->openCursor(&st, tra, nullptr, nullptr, out.meta, 0);
    std::int64_t sum = 0;
    // Only the id is decoded, and summing it keeps every fetch live.
    while (rs->fetchNext(&st, out.buf.data()) == Firebird::IStatus::RESULT_OK) {
      std::int32_t id;
      std::memcpy(&id, out.at(0), 4);
      sum += id;
    }
    benchmark::DoNotOptimize(sum);
    rs->close(&st);
  }
  s->free(&st);
  tra->commit(&st);
  st.dispose();
}

void BM_ScreenReadAllServer(benchmark::State& state) {
  AsTheScreen screen;
  auto& f = serverFixture();
  // Read-only, like the raw read-all, and prepared once outside the loop.
  Transaction tr(*f.db, TransactionOptions().read().readCommitted().recVersion().nowait());
  Statement s(tr);
  s.setSql(QStringLiteral("select id, nazwa, cena from b"));
  s.prepare();
  for (auto _ : state) {
    s.execute();
    std::int64_t sum = 0;
    // Over all 1000 preloaded rows the sum is 1 + … + 1000 = 500500.
    for (; !s.eof(); s.next()) sum += s.field(0).toInt64();
    benchmark::DoNotOptimize(sum);
    s.close();
  }
  tr.commit();
}

// Registration order does not fix the run order, because main turns on random interleaving.
BENCHMARK(BM_RawInsert)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayerInsert)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawSelectOne)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayerSelectOne)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScreenSelectOne)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawSelectOneServer)->ReportAggregatesOnly(true);
BENCHMARK(BM_LayerSelectOneServer)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScreenSelectOneServer)->ReportAggregatesOnly(true);
BENCHMARK(BM_RawReadAllServer)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScreenReadAllServer)->ReportAggregatesOnly(true);


}  // namespace

int main(int argc, char** argv) {
  // Repetitions of the raw and the layer runs interleave, so a busy machine weighs on both
  // alike; flags given on the command line come later and win.
  std::vector<char*> args{argv[0], const_cast<char*>("--benchmark_repetitions=9"),
                          const_cast<char*>("--benchmark_enable_random_interleaving=true")};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratio is printed only when both medians were reported. count is checked first, so a
  // missing name is never inserted as 0.
  auto ratio = [&](const char* layer, const char* raw) {
    if (reporter.medians.count(layer) && reporter.medians.count(raw))
      std::printf("%s / %s median ratio: %.3f\n", layer, raw, reporter.medians[layer] / reporter.medians[raw]);
  };
  ratio("BM_LayerInsert", "BM_RawInsert");
  ratio("BM_LayerSelectOne", "BM_RawSelectOne");
  ratio("BM_ScreenSelectOne", "BM_RawSelectOne");
  ratio("BM_LayerSelectOneServer", "BM_RawSelectOneServer");
  ratio("BM_ScreenSelectOneServer", "BM_RawSelectOneServer");
  ratio("BM_ScreenReadAllServer", "BM_RawReadAllServer");
  // Shut down only after the ratios have been printed from the reporter.
  benchmark::Shutdown();
  return 0;
}
