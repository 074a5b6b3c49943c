/*
 * Tests the generic SQL helpers: wykonaj_sql and the zwroc_sql family, transaction kinds from
 * utworz_transakcje and utworz_sql, statements owned by a transaction, the per-thread last error
 * and sharing the main attachment across threads. Each test builds a fresh database from kSchema
 * and registers it as the main connection. Triggers in the schema record in a session variable
 * whether the last transaction on the attachment committed or rolled back, which zakonczenie()
 * reads. Visibility to other workstations is checked through a separate read-committed connection.
 * The parameterized suites pin the executor's results and each transaction kind's settings.
 */
#include "common/data/bazy_operacje.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform::db;

namespace {

// Inserting into odmowa marks the transaction, so its commit trigger raises; this is how a failed
// commit is made. Row 1 carries a text blob, a binary blob and a numeric(15,2) for the type cases.
const QString kSchema = QStringLiteral(R"(
create table t (
  id integer not null primary key,
  nazwa varchar(30) not null,
  opis varchar(30),
  d date,
  tm time,
  ts timestamp,
  notatka blob sub_type text,
  dane blob sub_type binary,
  kwota numeric(15,2)
);
create table odmowa (x integer);
create exception blad_zatwierdzenia 'zatwierdzenie odrzucone';
create trigger odmowa_bi for odmowa before insert as
begin
  rdb$set_context('USER_TRANSACTION', 'ODMOWA', '1');
end;
create trigger przy_zatwierdzeniu on transaction commit as
begin
  rdb$set_context('USER_SESSION', 'ZAKONCZENIE', 'COMMIT');
  if (rdb$get_context('USER_TRANSACTION', 'ODMOWA') = '1') then exception blad_zatwierdzenia;
end;
create trigger przy_wycofaniu on transaction rollback as
begin
  rdb$set_context('USER_SESSION', 'ZAKONCZENIE', 'ROLLBACK');
end;
create procedure suma (a integer, b integer) returns (s integer) as
begin
  s = a + b;
end;
insert into t (id, nazwa, notatka, dane, kwota) values (1, 'a', 'zażółć', x'00FF10', 12.34);
insert into t (id, nazwa) values (2, 'b');
)");

class BazyOperacje : public ::testing::Test {
 protected:
  void SetUp() override {
    db = testenv::createDatabase(kSchema);
    ustaw_baze_glowna(db.get());
  }
  void TearDown() override { ustaw_baze_glowna(nullptr); }

  // As another workstation sees the table.
  int widocznych(const QString& tabela) {
    auto other = testenv::openDatabase();
    // A separate read-committed, nowait connection counts only committed rows.
    Transaction tr(*other, TransactionOptions().readCommitted().recVersion().nowait());
    Statement s(tr);
    s.setSql(QStringLiteral("select count(*) from ") + tabela);
    s.execute();
    return s.field(0).toInt();
  }

  // Reads which way the last transaction on the main attachment ended, as the triggers recorded
  // it.
  QString zakonczenie() {
    return zwroc_sql(QStringLiteral("select rdb$get_context('USER_SESSION', 'ZAKONCZENIE') from rdb$database"),
                     QString(), {})
        .toString();
  }

  std::unique_ptr<Connection> db;
};

struct ExecutorCase {
  const char* what;
  const char* sql;
  // Semicolon-separated parameter names, bound to values in order.
  const char* names;
  Variants values;
  // Expected return value of wykonaj_sql, and the out value it should leave.
  bool returns;
  Variant result;
};

void PrintTo(const ExecutorCase& c, std::ostream* os) { *os << c.what; }

class Executor : public BazyOperacje, public ::testing::WithParamInterface<ExecutorCase> {};

TEST_P(Executor, ReturnsAndResults) {
  const auto& c = GetParam();
  // Starts with a value so that cases expecting an empty Variant prove the executor resets it.
  Variant wynik = QStringLiteral("stale");
  const bool r = wykonaj_sql(nullptr, QString::fromUtf8(c.sql), QString::fromUtf8(c.names), c.values, wynik);
  EXPECT_EQ(r, c.returns) << ostatni_blad_sql().toStdString();
  EXPECT_EQ(wynik, c.result) << wynik.debugText().toStdString() << " expected " << c.result.debugText().toStdString();
  // A successful call must also clear the thread's last error.
  if (c.returns) {
    EXPECT_TRUE(ostatni_blad_sql().isEmpty());
  }
}


// A single column gives a scalar, several columns an array, and DML the row count. No row gives
// false with an empty Variant, or a two-element array for two columns. Empty names bind nothing,
// names are trimmed, missing values stay null, and empty text becomes null only in a nullable
// column. Text converts to date and time types. Only a statement starting with "select" in any
// case runs read-only, so a leading space or a locking select changes the result.
INSTANTIATE_TEST_SUITE_P(
    Cases, Executor,
    ::testing::Values(
        ExecutorCase{"one column", "select nazwa from t where id = :id", "id", {1}, true, Variant("a")},
        ExecutorCase{"no row", "select nazwa from t where id = :id", "id", {99}, false, Variant()},
        ExecutorCase{"no row, two columns", "select id, nazwa from t where id = :id", "id", {99}, false,
                     Variant::array(2)},
        ExecutorCase{"two columns", "select id, nazwa from t where id = :id", "id", {1}, true,
                     Variant(Variants{1, "a"})},
        ExecutorCase{"update of none", "update t set opis = 'x' where id < 0", "", {}, true, Variant(0)},
        ExecutorCase{"update of two", "update t set opis = 'x' where id <= :id", "id", {2}, true, Variant(2)},
        ExecutorCase{"returning the key", "insert into t (id, nazwa) values (10, :n) returning id", "n", {"c"}, true,
                     Variant(10)},
        ExecutorCase{"empty names bind nothing", "select count(*) from rdb$database where cast(:x as integer) is null",
                     "", {5}, true, Variant(1)},
        ExecutorCase{"names bind", "select count(*) from rdb$database where cast(:x as integer) is null", "x", {5},
                     true, Variant(0)},
        ExecutorCase{"three names, two values", "insert into t (id, nazwa, opis) values (:id, :nazwa, :opis) returning opis",
                     " id; nazwa ;opis", {11, "b"}, true, Variant::null()},
        ExecutorCase{"empty text into a nullable column", "insert into t (id, nazwa, opis) values (12, :n, :o) returning opis",
                     "n;o", {"c", ""}, true, Variant::null()},
        ExecutorCase{"empty text into a not-null column", "insert into t (id, nazwa) values (13, :n) returning nazwa", "n",
                     {""}, true, Variant("")},
        ExecutorCase{"null value", "insert into t (id, nazwa, opis) values (14, 'd', :o) returning opis", "o",
                     {Variant::null()}, true, Variant::null()},
        ExecutorCase{"dates from text", "insert into t (id, nazwa, d, tm, ts) values (15, 'e', :d, :tm, :ts) returning d, tm, ts",
                     "d;tm;ts", {"2024-05-06", "12:30:00", "06/05/2024 07:08:09"}, true,
                     Variant(Variants{QDate(2024, 5, 6), QTime(12, 30), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9))})},
        ExecutorCase{"date from a timestamp", "insert into t (id, nazwa, d) values (16, 'f', :d) returning d", "d",
                     {QDateTime(QDate(2024, 1, 2), QTime(13, 0))}, true, Variant(QDate(2024, 1, 2))},
        ExecutorCase{"not a date", "insert into t (id, nazwa, d) values (17, 'g', :d) returning d", "d", {"jutro"},
                     false, Variant()},
        ExecutorCase{"text blob", "select notatka from t where id = 1", "", {}, true, Variant("zażółć")},
        ExecutorCase{"binary blob", "select dane from t where id = 1", "", {}, true,
                     Variant(QByteArray("\x00\xff\x10", 3))},
        ExecutorCase{"currency", "select kwota from t where id = 1", "", {}, true,
                     Variant(platform::Currency::fromRaw(123400))},
        ExecutorCase{"repeated name", "select count(*) from t where id = :id or id - 1 = :ID", "id", {1}, true,
                     Variant(2)},
        ExecutorCase{"execute procedure", "execute procedure suma(:a, :b)", "a;b", {2, 3}, true, Variant(5)},
        ExecutorCase{"select in capitals is read-only", "SELECT MON$READ_ONLY from MON$TRANSACTIONS where MON$TRANSACTION_ID = CURRENT_TRANSACTION",
                     "", {}, true, Variant(1)},
        ExecutorCase{"lower case select is read-only", "select MON$READ_ONLY from MON$TRANSACTIONS where MON$TRANSACTION_ID = CURRENT_TRANSACTION",
                     "", {}, true, Variant(1)},
        ExecutorCase{"leading space is kind 0", " select MON$READ_ONLY from MON$TRANSACTIONS where MON$TRANSACTION_ID = CURRENT_TRANSACTION",
                     "", {}, true, Variant(0)},
        ExecutorCase{"unknown column", "select nie_ma from t", "", {}, false, Variant()},
        ExecutorCase{"unknown parameter name", "select nazwa from t where id = :id", "numer", {1}, false, Variant()},
        ExecutorCase{"write in a select", "select id from t where id = 1 for update with lock", "", {}, false,
                     Variant()}),
    [](const auto& info) {
      // gtest names may hold only letters, digits and underscores, so every other character of the
      // description becomes '_'.
      QString n = QString::fromUtf8(info.param.what);
      for (QChar& ch : n)
        if (!ch.isLetterOrNumber()) ch = QLatin1Char('_');
      return n.toStdString();
    });

// A failure keeps the database message as the thread's last error; the next success clears it.
TEST_F(BazyOperacje, FailureKeepsTheMessageAsTheThreadsLastError) {
  Variant w;
  EXPECT_FALSE(wykonaj_sql(nullptr, QStringLiteral("select nie_ma from t"), QString(), {}, w));
  EXPECT_TRUE(ostatni_blad_sql().contains(QStringLiteral("NIE_MA"))) << ostatni_blad_sql().toStdString();
  EXPECT_TRUE(wykonaj_sql(nullptr, QStringLiteral("select 1 from rdb$database"), QString(), {}, w));
  EXPECT_TRUE(ostatni_blad_sql().isEmpty());
}

TEST_F(BazyOperacje, FailedCommitOfItsOwnTransactionIsReportedAsFailure) {
  Variant w;
  // The statement succeeds but the executor's own commit is refused; that must count as failure,
  // with the trigger's message kept.
  EXPECT_FALSE(wykonaj_sql(nullptr, QStringLiteral("insert into odmowa (x) values (1)"), QString(), {}, w));
  EXPECT_TRUE(ostatni_blad_sql().contains(QStringLiteral("zatwierdzenie odrzucone")))
      << ostatni_blad_sql().toStdString();
  EXPECT_EQ(widocznych(QStringLiteral("odmowa")), 0);
  // A failed commit returns the default, and zwroc_sql returns empty rather than a row count or a
  // returned key for a row that was never stored.
  EXPECT_EQ(zwroc_sql_lub_domyslna(QStringLiteral("insert into odmowa (x) values (2)"), QString(), {}, -7), Variant(-7));
  // Neither the row count nor a returned key of a row that was never stored.
  EXPECT_TRUE(zwroc_sql(QStringLiteral("insert into odmowa (x) values (3)"), QString(), {}).isEmpty());
  EXPECT_TRUE(zwroc_sql(QStringLiteral("insert into odmowa (x) values (4) returning x"), QString(), {}).isEmpty());
}

TEST_F(BazyOperacje, InTheCallersTransactionNothingIsCommitted) {
  auto tr = utworz_transakcje(0);
  Variant w;
  EXPECT_TRUE(wykonaj_sql(tr.get(), QStringLiteral("insert into t (id, nazwa) values (30, 'x')"), QString(), {}, w));
  EXPECT_EQ(w, Variant(1));
  // Work in the caller's transaction stays invisible to other connections until the caller
  // commits.
  EXPECT_EQ(widocznych(QStringLiteral("t")), 2);
  EXPECT_EQ(zwroc_sql_w_transakcji(tr.get(), QStringLiteral("select count(*) from t"), QString(), {}), Variant(3));
  tr->commit();
  EXPECT_EQ(widocznych(QStringLiteral("t")), 3);
}

TEST_F(BazyOperacje, DefaultWhenNoRow) {
  EXPECT_EQ(zwroc_sql_lub_domyslna(QStringLiteral("select nazwa from t where id = :id"), QStringLiteral("id"), {99},
                                   QStringLiteral("brak")),
            Variant("brak"));
  EXPECT_EQ(zwroc_sql_lub_domyslna(QStringLiteral("select nazwa from t where id = :id"), QStringLiteral("id"), {2},
                                   QStringLiteral("brak")),
            Variant("b"));
}

struct KindCase {
  int kind;
  int isolation;  // MON$ISOLATION_MODE: 0 consistency, 1 concurrency, 2 read committed rec_version
  int readOnly;
  int lockTimeout;  // -1 wait, 0 nowait
  // The text expected in the session variable after the kind's statement is freed without an
  // explicit end.
  const char* endWhenFreed;
};

void PrintTo(const KindCase& c, std::ostream* os) {
  // Indexed by isolation, so only the values 0 to 2 that the table uses can be printed.
  static const char* const isolation[] = {"consistency", "concurrency", "read committed"};
  *os << "kind " << c.kind << ", " << isolation[c.isolation] << (c.readOnly ? ", read-only" : "")
      << (c.lockTimeout < 0 ? ", wait" : ", nowait") << ", " << c.endWhenFreed << " when freed";
}

class Kinds : public BazyOperacje, public ::testing::WithParamInterface<KindCase> {};

TEST_P(Kinds, ParametersAndDefaultAction) {
  const auto& c = GetParam();
  {
    auto s = utworz_sql(c.kind);
    s->setSql(QStringLiteral("select MON$ISOLATION_MODE, MON$READ_ONLY, MON$LOCK_TIMEOUT from MON$TRANSACTIONS "
                             "where MON$TRANSACTION_ID = CURRENT_TRANSACTION"));
    s->execute();
    EXPECT_EQ(s->field(0).toInt(), c.isolation);
    EXPECT_EQ(s->field(1).toInt(), c.readOnly);
    EXPECT_EQ(s->field(2).toInt(), c.lockTimeout);
    // A statement made by utworz_sql owns its transaction, which ends by the kind's default action
    // when the statement is freed.
    EXPECT_TRUE(s->ownsTransaction());
  }
  EXPECT_EQ(zakonczenie(), QString::fromLatin1(c.endWhenFreed));
}

// Among the listed kinds, only kind 4 (read committed, read-only, nowait) commits when freed; the
// others roll back.
INSTANTIATE_TEST_SUITE_P(Table, Kinds,
                         ::testing::Values(KindCase{0, 2, 0, 0, "ROLLBACK"}, KindCase{1, 1, 0, 0, "ROLLBACK"},
                                           KindCase{2, 0, 1, -1, "ROLLBACK"}, KindCase{3, 0, 0, -1, "ROLLBACK"},
                                           KindCase{4, 2, 1, 0, "COMMIT"}, KindCase{9, 1, 0, -1, "ROLLBACK"}));

TEST_F(BazyOperacje, OwningStatementRollsBackItsWorkWhenFreed) {
  {
    auto s = utworz_sql(0);
    s->setSql(QStringLiteral("insert into t (id, nazwa) values (40, 'x')"));
    s->execute();
  }
  // The owning statement rolled its insert back when freed, so the count stays 2.
  EXPECT_EQ(widocznych(QStringLiteral("t")), 2);
  {
    auto q = utworz_zapytanie(0);
    q->setSql(QStringLiteral("select id from t order by id"));
    q->open();
    EXPECT_EQ(q->recordCount(), 2);
    // Work done through the query's own transaction persists only because it is committed
    // explicitly before the query is freed.
    q->transaction().executeImmediate(QStringLiteral("insert into t (id, nazwa) values (41, 'x')"));
    q->transaction().commit();
  }
  EXPECT_EQ(widocznych(QStringLiteral("t")), 3);
}

// Statements and queries created for a transaction are owned by it, and a null transaction yields
// null.
TEST_F(BazyOperacje, StatementsOwnedByTheTransactionGoWithIt) {
  auto tr = utworz_transakcje(0);
  Statement* s = utworz_sql_dla(tr.get());
  Query* q = utworz_zapytanie_dla(tr.get());
  ASSERT_NE(s, nullptr);
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(&s->transaction(), tr.get());
  s->setSql(QStringLiteral("select id from t"));
  s->execute();  // left with an open cursor
  q->setSql(QStringLiteral("select id from t"));
  q->open();
  EXPECT_EQ(utworz_sql_dla(nullptr), nullptr);
  EXPECT_EQ(utworz_zapytanie_dla(nullptr), nullptr);
  // Freeing the transaction with a cursor still open ends it by rolling back.
  tr.reset();
  EXPECT_EQ(zakonczenie(), QStringLiteral("ROLLBACK"));
}

TEST_F(BazyOperacje, WithoutConnectionNothingRunsAndTheExecutorSaysWhy) {
  ustaw_baze_glowna(nullptr);
  // With no main connection, creating a transaction throws, and the executor returns false with a
  // message instead of throwing.
  EXPECT_THROW(utworz_transakcje(0), DbError);
  Variant w;
  EXPECT_FALSE(wykonaj_sql(nullptr, QStringLiteral("select 1 from rdb$database"), QString(), {}, w));
  EXPECT_FALSE(ostatni_blad_sql().isEmpty());
}

TEST_F(BazyOperacje, WorkerThreadSharesTheAttachmentAndKeepsItsOwnLastError) {
  // Counts user attachments so the worker can show that it opened none of its own.
  const QString ile = QStringLiteral("select count(*) from MON$ATTACHMENTS where MON$SYSTEM_FLAG = 0");
  const Variant przed = zwroc_sql(ile, QString(), {});
  Variant w;
  ASSERT_FALSE(wykonaj_sql(nullptr, QStringLiteral("select blad_glownego from t"), QString(), {}, w));
  const QString bladGlownego = ostatni_blad_sql();

  Variant wWatku, polaczenWatku;
  QString bladWatku, bladWatkuPoSukcesie;
  bool innyObiektBazy = false, wspolnyUchwyt = false;
  std::thread worker([&] {
    polaczenWatku = zwroc_sql(ile, QString(), {});
    wWatku = zwroc_sql(QStringLiteral("select nazwa from t where id = :id"), QStringLiteral("id"), {2});
    auto tr = utworz_transakcje(0);
    // The worker gets its own database object, but the attachment handle is the main one.
    innyObiektBazy = &tr->database() != db.get();
    wspolnyUchwyt = tr->database().attachment() == db->attachment();
    Variant x;
    wykonaj_sql(tr.get(), QStringLiteral("select blad_watku from t"), QString(), {}, x);
    bladWatku = ostatni_blad_sql();
    // The worker's success clears only its own last error; the main thread keeps the error it had
    // before.
    wykonaj_sql(nullptr, QStringLiteral("insert into t (id, nazwa) values (50, 'z watku')"), QString(), {}, x);
    bladWatkuPoSukcesie = ostatni_blad_sql();
  });
  worker.join();

  EXPECT_EQ(polaczenWatku, przed) << "no second attachment";
  EXPECT_EQ(wWatku, Variant("b"));
  EXPECT_TRUE(innyObiektBazy);
  EXPECT_TRUE(wspolnyUchwyt);
  EXPECT_TRUE(bladWatku.contains(QStringLiteral("BLAD_WATKU"))) << bladWatku.toStdString();
  EXPECT_TRUE(bladWatkuPoSukcesie.isEmpty());
  EXPECT_EQ(ostatni_blad_sql(), bladGlownego) << "another thread's calls leave this thread's error alone";
  // The worker's insert of id 50 was committed, making 3 rows.
  EXPECT_EQ(widocznych(QStringLiteral("t")), 3);
}

TEST_F(BazyOperacje, ThreadsUseTheSharedAttachmentAtTheSameTime) {
  std::atomic<int> zle{0};
  // Each caller inserts 100 rows from its own starting id and counts failures or wrong returned
  // names.
  auto praca = [&](int od) {
    for (int i = 0; i < 100; ++i) {
      const int id = od + i;
      Variant w;
      if (!wykonaj_sql(nullptr, QStringLiteral("insert into t (id, nazwa) values (:id, :n) returning nazwa"),
                       QStringLiteral("id;n"), {id, QStringLiteral("w%1").arg(id)}, w) ||
          w != Variant(QStringLiteral("w%1").arg(id)))
        ++zle;
    }
  };
  std::thread a(praca, 1000), b(praca, 2000);
  praca(3000);
  a.join();
  b.join();
  EXPECT_EQ(zle.load(), 0) << ostatni_blad_sql().toStdString();
  // Two seeded rows plus 3 × 100 inserted gives 302.
  EXPECT_EQ(widocznych(QStringLiteral("t")), 302);
}

}  // namespace
