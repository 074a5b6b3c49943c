/*
 * Tests the layer's buffered Query and RowInserter against a fresh test database; the fixture
 * fills its TOWARY table with three rows drawn from TOWARY_GEN. A Query is driven by setSql,
 * setParam and open, then walked with first, next, eof, recNo, locate and fieldByName over the
 * fetched rows. A RowInserter takes a key at append, collects setField calls and writes the row at
 * post. A last case checks sameValue, which compares numeric variants by value across integer,
 * double and currency.
 */
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/RowInserter.h"
#include "platform/db/Transaction.h"
#include "tests/platform/db_test_schema.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace platform::db;

namespace {

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = testenv::createDatabase(dbTestSchema());
    // One read-committed, no-wait transaction serves the fixture and every case, so the inserted
    // rows are visible to queries without a commit.
    tr = std::make_unique<Transaction>(*db, TransactionOptions().readCommitted().recVersion().nowait());
    RowInserter ins(*tr, QStringLiteral("TOWARY"), QStringLiteral("TOWARY_GEN"));
    // Ids come from the generator in this order, 1 to 3, which is why the next append in a case
    // returns 4.
    for (const char* n : {"kawa", "herbata", "sok"}) {
      ins.append();
      ins.setField(QStringLiteral("nazwa"), QString::fromUtf8(n));
      // The price is the name's length (kawa 4, herbata 7, sok 3), so locating CENA 7 below lands
      // on herbata, row 2.
      ins.setField(QStringLiteral("cena"), platform::Currency::fromInt(static_cast<int>(strlen(n))));
      ins.post();
    }
  }

  std::unique_ptr<Connection> db;
  std::unique_ptr<Transaction> tr;
};

TEST_F(QueryTest, WalksTheBufferedRows) {
  Query q(*tr);
  q.setSql(QStringLiteral("select id, nazwa, cena from towary where cena > :min order by id"));
  q.setParam(QStringLiteral("min"), 0);
  // recNo is -1 before open, counts from 1 over fetched rows, and is 0 on an empty result.
  EXPECT_EQ(q.recNo(), -1);
  q.open();
  EXPECT_EQ(q.recordCount(), 3);
  QStringList names;
  for (q.first(); !q.eof(); q.next()) names << q.fieldByName(QStringLiteral("NAZWA")).toString();
  EXPECT_EQ(names, QStringList({"kawa", "herbata", "sok"}));
  q.first();
  EXPECT_EQ(q.recNo(), 1);
  EXPECT_TRUE(q.locate(QStringLiteral("nazwa"), QStringLiteral("sok")));
  EXPECT_EQ(q.recNo(), 3);
  EXPECT_TRUE(q.locate(QStringLiteral("CENA"), 7)) << "an integer finds a currency value";
  EXPECT_EQ(q.fieldByName(QStringLiteral("nazwa")).toString(), QStringLiteral("herbata"));
  EXPECT_FALSE(q.locate(QStringLiteral("nazwa"), QStringLiteral("SOK"))) << "text compares exactly";
  EXPECT_EQ(q.recNo(), 2) << "a failed locate keeps the position";
  EXPECT_THROW(q.fieldByName(QStringLiteral("brak")), DbError);
  // An out-of-range record number is clamped to the last row, 3.
  q.setRecNo(99);
  EXPECT_EQ(q.recNo(), 3);
}

TEST_F(QueryTest, EmptyResult) {
  Query q(*tr);
  q.setSql(QStringLiteral("select id from towary where id < 0"));
  q.open();
  EXPECT_TRUE(q.isEmpty());
  EXPECT_TRUE(q.eof());
  EXPECT_EQ(q.recNo(), 0);
  // A known field of an empty result reads as an unassigned Variant, where an unknown name throws.
  EXPECT_TRUE(q.fieldByName(QStringLiteral("id")).isUnassigned());
}

TEST_F(QueryTest, InserterTakesKeyAtAppendAndCancelWritesNothing) {
  RowInserter ins(*tr, QStringLiteral("towary"), QStringLiteral("towary_gen"));
  const auto key = ins.append();
  EXPECT_EQ(key, 4);
  ins.setField(QStringLiteral("nazwa"), QStringLiteral("woda"));
  // After cancel, post has no row to write and throws DbError; the key 4 already drawn is not
  // given back.
  ins.cancel();
  EXPECT_THROW(ins.post(), DbError);
  EXPECT_EQ(ins.append(), 5) << "generators do not give numbers back";
  ins.setField(QStringLiteral("nazwa"), QStringLiteral("woda"));
  ins.setField(QStringLiteral("opis"), QStringLiteral("źródlana"));
  ins.post();
  Query q(*tr);
  q.setSql(QStringLiteral("select id, opis from towary where nazwa = 'woda'"));
  q.open();
  ASSERT_EQ(q.recordCount(), 1);
  EXPECT_EQ(q.fieldByName(QStringLiteral("id")).toInt64(), 5);
  EXPECT_EQ(q.fieldByName(QStringLiteral("opis")).toString(), QStringLiteral("źródlana"));
  // A table name carrying more than a name is refused by the constructor with DbError.
  EXPECT_THROW(RowInserter(*tr, QStringLiteral("towary; drop"), QStringLiteral("g")), DbError);
}

TEST_F(QueryTest, SameValueComparesNumbersByValue) {
  EXPECT_TRUE(sameValue(Variant(2), Variant(platform::Currency::fromInt(2))));
  // Currency::fromRaw(25000) equals 2.5 here, so a raw currency unit is one ten-thousandth.
  EXPECT_TRUE(sameValue(Variant(2.5), Variant(platform::Currency::fromRaw(25000))));
  EXPECT_FALSE(sameValue(Variant(2), Variant(QStringLiteral("2.0"))));
  // A null and an unassigned Variant count as the same, but a null and zero do not.
  EXPECT_TRUE(sameValue(Variant::null(), Variant()));
  EXPECT_FALSE(sameValue(Variant::null(), Variant(0)));
}

}  // namespace
