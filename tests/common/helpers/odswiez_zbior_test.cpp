/*
 * Tests odswiez_zbior, which reopens a query and puts its cursor back on a record. Each case opens
 * a query on a four-row table inside one read-committed transaction. It then changes rows through
 * a separate transaction that commits, calls odswiez_zbior, and checks where the cursor landed.
 * The cases cover following the key to a new position, a named key field with a given or kept
 * value, a vanished key, no key field, an empty or closed query, and an exception that still
 * leaves controls enabled.
 */
#include "common/helpers/funkcje.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

class OdswiezZbior : public ::testing::Test {
 protected:
  // A fresh table per test. Ordered by nazwa the rows run cztery, dwa, jeden, trzy, so id 3 is
  // fourth.
  void SetUp() override {
    db = testenv::createDatabase(QStringLiteral(
        "create table p (id integer not null primary key, kod varchar(10), nazwa varchar(20));"
        "insert into p values (1, 'A', 'jeden');"
        "insert into p values (2, 'B', 'dwa');"
        "insert into p values (3, 'C', 'trzy');"
        "insert into p values (4, 'D', 'cztery');"));
    // Read committed with record versions lets a reopen see rows that exec committed after the
    // query first opened.
    tr = std::make_unique<Transaction>(*db, TransactionOptions().readCommitted().recVersion().nowait());
    q = std::make_unique<Query>(*tr);
  }

  void open(const QString& sql) {
    q->setSql(sql);
    q->open();
  }
  void exec(const QString& sql) {
    // Changes go through their own transaction and are committed at once. The test's transaction
    // tr only reads.
    Transaction other(*db, TransactionOptions().readCommitted().recVersion().nowait());
    other.executeImmediate(sql);
    other.commit();
  }

  std::unique_ptr<Connection> db;
  std::unique_ptr<Transaction> tr;
  std::unique_ptr<Query> q;
};

TEST_F(OdswiezZbior, FollowsTheCurrentIdToItsNewPlace) {
  open(QStringLiteral("select id, nazwa from p order by nazwa"));
  ASSERT_TRUE(q->locate(QStringLiteral("id"), 3));  // "trzy", last by name
  // Renaming "trzy" to "aaa" moves id 3 from fourth to first by name, so following the id must
  // give record 1.
  exec(QStringLiteral("update p set nazwa = 'aaa' where id = 3"));
  odswiez_zbior(*q);
  EXPECT_EQ(q->recNo(), 1);
  EXPECT_EQ(q->fieldByName(QStringLiteral("nazwa")).toString(), QStringLiteral("aaa"));
  EXPECT_FALSE(q->controlsDisabled());
}

TEST_F(OdswiezZbior, NamedKeyFieldAndGivenValue) {
  open(QStringLiteral("select kod, nazwa from p order by id"));
  q->first();
  // The field name differs in case from the column kod but still matches. The value "C" is the
  // third row by id.
  odswiez_zbior(*q, QStringLiteral("KOD"), QStringLiteral("C"));
  EXPECT_EQ(q->fieldByName(QStringLiteral("nazwa")).toString(), QStringLiteral("trzy"));
  // With no value given, the current kod ("C") is used, so the cursor stays on record 3.
  odswiez_zbior(*q, QStringLiteral("kod"));  // keeps "C"
  EXPECT_EQ(q->recNo(), 3);
}

TEST_F(OdswiezZbior, GoneKeyFallsBackToTheRecordNumberLoweredToTheCount) {
  open(QStringLiteral("select id from p order by id"));
  q->last();
  EXPECT_EQ(q->recNo(), 4);
  // The cursor was on id 4, which is now gone. Its record number 4 exceeds the new count 2, so it
  // is lowered to 2.
  exec(QStringLiteral("delete from p where id >= 3"));
  odswiez_zbior(*q);
  EXPECT_EQ(q->recordCount(), 2);
  EXPECT_EQ(q->recNo(), 2);
}

TEST_F(OdswiezZbior, WithoutKeyFieldKeepsTheRecordNumber) {
  open(QStringLiteral("select nazwa from p order by id"));
  q->setRecNo(2);
  exec(QStringLiteral("update p set nazwa = 'DWA' where id = 2"));
  odswiez_zbior(*q);
  EXPECT_EQ(q->recNo(), 2);
  EXPECT_EQ(q->fieldByName(QStringLiteral("nazwa")).toString(), QStringLiteral("DWA"));
  // The query has no such column, so the given value 1 is ignored and record 2 is kept.
  odswiez_zbior(*q, QStringLiteral("nie_ma_pola"), 1);
  EXPECT_EQ(q->recNo(), 2) << "a key field the query lacks counts as none";
}

TEST_F(OdswiezZbior, EmptyAfterReopenAndClosedBefore) {
  // :od set to 0 keeps every row, so after the delete the reopen is empty and at eof.
  q->setSql(QStringLiteral("select id from p where id > :od order by id"));
  q->setParam(QStringLiteral("od"), 0);
  q->open();
  q->setRecNo(3);
  exec(QStringLiteral("delete from p"));
  odswiez_zbior(*q);
  EXPECT_TRUE(q->isEmpty());
  EXPECT_TRUE(q->eof());

  exec(QStringLiteral("insert into p values (7, 'X', 'x')"));
  // Closing makes the helper open the query rather than reopen it. It then lands on the first
  // record, not on the earlier record 3.
  q->close();
  odswiez_zbior(*q);  // a closed query opens on its first record
  EXPECT_EQ(q->recNo(), 1);
}

TEST_F(OdswiezZbior, ControlsComeBackOnFailure) {
  q->setSql(QStringLiteral("select id from p where id > :od"));
  q->setParam(QStringLiteral("od"), 0);
  q->open();
  // A text where a number is expected makes the reopen throw. The controls must still be
  // re-enabled on that path.
  q->setParam(QStringLiteral("od"), QStringLiteral("nie liczba"));
  EXPECT_THROW(odswiez_zbior(*q), DbError);
  EXPECT_FALSE(q->controlsDisabled());
}

}  // namespace
