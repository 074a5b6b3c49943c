/*
 * Runs Statement and Transaction against a fresh test database for each test, built from
 * dbTestSchema, and pins what the program and the server do. A statement is used through setSql,
 * then setParam with a name that is matched without regard to case or surrounding spaces, then
 * execute. Results are read with field, fieldByName, eof and next, or with rowsAffected. Failures
 * come as DbError, which carries codes and a classification. Parameterised suites send single
 * values through each column kind, and Polish text through UTF8 and WIN1250 connections. The last
 * group watches the attachment's store of prepared statements through MON$STATEMENTS and the
 * statementsPrepared counter.
 */
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/RowInserter.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "tests/platform/db_test_schema.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>

using namespace platform::db;

namespace {

// Uses every Polish diacritic in both cases. It is 35 characters long, so left(30) cuts it to the
// 30 that nazwa holds; 31 characters are refused.
const QString kPolish = QStringLiteral("Zażółć gęślą jaźń ZAŻÓŁĆ GĘŚLĄ JAŹŃ");

// Read committed with record versions and nowait. A clash with another transaction's uncommitted
// change fails at once instead of waiting, and the duplicate-key tests rely on this.
TransactionOptions readCommitted() { return TransactionOptions().readCommitted().recVersion().nowait(); }

class StatementTest : public ::testing::Test {
 protected:
  // Each test gets its own database, so tables start empty and generators start at 0. That is why
  // the first gen_id(towary_gen, 1) yields 1.
  void SetUp() override { db = testenv::createDatabase(dbTestSchema()); }

  // Runs a single-value query such as count or list in tr and returns column 0 of the row that
  // execute leaves current.
  Variant scalar(Transaction& tr, const QString& sql) {
    Statement s(tr);
    s.setSql(sql);
    s.execute();
    return s.field(0);
  }

  std::unique_ptr<Connection> db;
};

// What the server does with things the program relies on, pinned so an upgrade that changes them shows.
TEST_F(StatementTest, TrailingSemicolonIsAccepted) {
  Transaction tr(*db, readCommitted());
  Statement s(tr);
  // parseParameters keeps a trailing ';' in its output, so the server receives it.
  s.setSql(QStringLiteral("insert into towary (id, nazwa) values (:id, :nazwa);"));
  s.setParam(QStringLiteral("id"), 1);
  s.setParam(QStringLiteral("nazwa"), QStringLiteral("a"));
  EXPECT_NO_THROW(s.execute());
  EXPECT_EQ(s.rowsAffected(), 1);
}

// paramInfo describes the prepared statement's inputs. nazwa is described as not nullable and opis
// as nullable. The same holds in an update, where the set items come in a different order from the
// insert's.
TEST_F(StatementTest, InputParametersOfNotNullColumnsAreDescribedAsNotNullable) {
  Transaction tr(*db, readCommitted());
  Statement s(tr);
  s.setSql(QStringLiteral("insert into towary (id, nazwa, opis) values (:id, :nazwa, :opis)"));
  EXPECT_FALSE(s.paramInfo(QStringLiteral("nazwa")).nullable);
  EXPECT_TRUE(s.paramInfo(QStringLiteral("opis")).nullable);
  EXPECT_EQ(s.paramInfo(QStringLiteral("nazwa")).sqlType, Statement::Varying);
  Statement u(tr);
  u.setSql(QStringLiteral("update towary set opis = :opis, nazwa = :nazwa where id = :id"));
  EXPECT_FALSE(u.paramInfo(QStringLiteral("nazwa")).nullable);
  EXPECT_TRUE(u.paramInfo(QStringLiteral("opis")).nullable);
}

TEST_F(StatementTest, GeneratorAdvancesInReadOnlyTransaction) {
  Transaction tr(*db, TransactionOptions().read().readCommitted().recVersion().nowait());
  // gen_id advances even in a read-only transaction, and rollback does not undo it. The two calls
  // yield 1 and 2. A fresh transaction then reads 2 through gen_id(..., 0), which returns the
  // current value without advancing it.
  EXPECT_EQ(scalar(tr, QStringLiteral("select gen_id(towary_gen, 1) from rdb$database")).toInt64(), 1);
  EXPECT_EQ(scalar(tr, QStringLiteral("select gen_id(towary_gen, 1) from rdb$database")).toInt64(), 2);
  tr.rollback();
  Transaction tr2(*db, readCommitted());
  EXPECT_EQ(scalar(tr2, QStringLiteral("select gen_id(towary_gen, 0) from rdb$database")).toInt64(), 2)
      << "rollbacks give no numbers back";
}

// Two transactions of one attachment. Under nowait, b's insert of the key that a inserted but has
// not committed fails at once instead of blocking. The error is classified as a duplicate key, not
// as a lost connection, and carries both the server's status code and a nonzero SQL code.
TEST_F(StatementTest, DuplicateKeyFromTwoTransactionsOfOneAttachmentFailsAtOnce) {
  Transaction a(*db, readCommitted());
  Transaction b(*db, readCommitted());
  a.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (5, 'a')"));
  try {
    b.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (5, 'b')"));
    FAIL() << "the second insert of an uncommitted key must fail under nowait";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.isDuplicateKey()) << e.text().toStdString();
    EXPECT_FALSE(e.isConnectionLost());
    EXPECT_EQ(e.mainCode(), 335544665) << "unique_key_violation";
    EXPECT_NE(e.sqlCode(), 0);
  }
}

TEST_F(StatementTest, RepeatedNameBindsEveryPlaceAndUnboundIsNull) {
  Transaction tr(*db, readCommitted());
  Statement s(tr);
  // :A and :a are one parameter after case folding, bound at both places. paramNames lists each
  // name once, in order of first appearance. cena is never set and is stored as null. opis is
  // text, so the 3 bound to :a reads back as '3'. An unknown name throws when it is set, not when
  // the statement executes.
  s.setSql(QStringLiteral("insert into towary (id, nazwa, opis, cena) values (:A, :nazwa, :a, :cena)"));
  EXPECT_EQ(s.paramNames(), QStringList({"A", "NAZWA", "CENA"}));
  s.setParam(QStringLiteral(" a "), 3);
  s.setParam(QStringLiteral("Nazwa"), QStringLiteral("x"));
  s.execute();
  Statement sel(tr);
  sel.setSql(QStringLiteral("select id, opis, cena from towary"));
  sel.execute();
  ASSERT_FALSE(sel.eof());
  EXPECT_EQ(sel.field(0), Variant(3));
  EXPECT_EQ(sel.field(1), Variant(QStringLiteral("3")));
  EXPECT_TRUE(sel.field(2).isNull());
  EXPECT_THROW(s.setParam(QStringLiteral("nieznany"), 1), DbError);
}

// With returning, each execute gives one output row without a cursor, read through fieldByName. On
// the fresh database the key goes 1, 2, 3 over the three runs. The update with od = 2 then touches
// ids 2 and 3, and with od = 100 it touches none.
TEST_F(StatementTest, ReturningGivesTheNewKeyAndRowsAffectedCountsRows) {
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral(
      "insert into towary (id, nazwa) values (gen_id(towary_gen, 1), :nazwa) returning id, nazwa"));
  for (const char* n : {"jeden", "dwa", "trzy"}) {
    ins.setParam(QStringLiteral("nazwa"), QString::fromUtf8(n));
    ins.execute();
    EXPECT_FALSE(ins.hasCursor());
    EXPECT_EQ(ins.fieldByName(QStringLiteral("nazwa")).toString(), QString::fromUtf8(n));
  }
  EXPECT_EQ(ins.fieldByName(QStringLiteral("ID")).toInt64(), 3);
  Statement upd(tr);
  upd.setSql(QStringLiteral("update towary set opis = 'x' where id >= :od"));
  upd.setParam(QStringLiteral("od"), 2);
  upd.execute();
  EXPECT_EQ(upd.rowsAffected(), 2);
  upd.setParam(QStringLiteral("od"), 100);
  upd.execute();
  EXPECT_EQ(upd.rowsAffected(), 0);
}

TEST_F(StatementTest, ProceduresExecutableAndSelectable) {
  Transaction tr(*db, readCommitted());
  Statement p(tr);
  // execute procedure returns its outputs as a single row: B is 42 for a = 21, and T is the input
  // text followed by ' ąę'.
  p.setSql(QStringLiteral("execute procedure podwoj(:a, :s)"));
  p.setParam(QStringLiteral("a"), 21);
  p.setParam(QStringLiteral("s"), QStringLiteral("łódź"));
  p.execute();
  EXPECT_EQ(p.fieldByName(QStringLiteral("B")).toInt64(), 42);
  EXPECT_EQ(p.fieldByName(QStringLiteral("T")).toString(), QStringLiteral("łódź ąę"));

  Statement sel(tr);
  // Selecting from licz_do opens a cursor that is walked with eof and next. For n = 4 the rows' i
  // values sum to 10.
  sel.setSql(QStringLiteral("select i from licz_do(:n)"));
  sel.setParam(QStringLiteral("n"), 4);
  sel.execute();
  EXPECT_TRUE(sel.hasCursor());
  std::int64_t sum = 0;
  for (; !sel.eof(); sel.next()) sum += sel.field(0).toInt64();
  EXPECT_EQ(sum, 10);
}

// One prepared insert run again and again: each row gets its own values whatever the row
// before it held (a longer text, a null, a value of another kind), with the names given in
// any order, case and spacing.
TEST_F(StatementTest, ReexecutedInsertStoresEachRowsOwnValues) {
  // Ten bytes for the binary column surowe, used in the first row so that later rows follow a
  // longer value.
  const QByteArray ten("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a", 10);
  const Variant null = Variant::null();
  struct Row {
    QStringList names;  // the order and spelling the values are set in
    Variants values;    // id, nazwa, opis, cena, kod, notatka, surowe (unassigned: not set)
    Variants stored;    // as read back
  };
  // Row 1 sets everything, and kod comes back padded to four characters. Row 2 gives the names in
  // reverse, with nulls and one byte after row 1's longer values. Row 3 uses spaced, mixed-case
  // names, sends an int into opis (read back as '12') and '3.25' into cena (raw 32500), and leaves
  // surowe unset, so it reads back null. Row 4's raw 12345 is stored as 12300, two decimal places.
  // Row 5 sets three columns and its values list holds only four.
  const std::vector<Row> rows = {
      {{"ID", "NAZWA", "OPIS", "CENA", "KOD", "NOTATKA", "SUROWE"},
       {1, kPolish.left(30), QStringLiteral("krótki"), platform::Currency::fromRaw(125000), QStringLiteral("ab"), kPolish,
        ten},
       {1, kPolish.left(30), QStringLiteral("krótki"), platform::Currency::fromRaw(125000), QStringLiteral("ab  "),
        kPolish, ten}},
      {{"surowe", "notatka", "kod", "cena", "opis", "nazwa", "id"},
       {2, QStringLiteral("a"), null, null, null, null, QByteArray("\xff", 1)},
       {2, QStringLiteral("a"), null, null, null, null, QByteArray("\xff", 1)}},
      {{" Nazwa ", "Id", "oPIS", "Cena", "kod", "notatka"},
       {3, kPolish.left(29), 12, QStringLiteral("3.25"), QStringLiteral("ż"), QStringLiteral("n"), {}},
       {3, kPolish.left(29), QStringLiteral("12"), platform::Currency::fromRaw(32500), QStringLiteral("ż   "),
        QStringLiteral("n"), null}},
      {{"id", "nazwa", "opis", "cena", "kod", "notatka", "surowe"},
       {4, QStringLiteral("b"), QStringLiteral("x"), platform::Currency::fromRaw(12345), QStringLiteral("abcd"), QString(),
        QByteArray()},
       {4, QStringLiteral("b"), QStringLiteral("x"), platform::Currency::fromRaw(12300), QStringLiteral("abcd"),
        QString(), QByteArray()}},
      {{"cena", "id", "nazwa"},
       {5, QStringLiteral("c"), {}, 7},
       {5, QStringLiteral("c"), null, platform::Currency::fromInt(7), null, null, null}},
      {{"surowe", "opis", "notatka", "id", "nazwa", "cena"},
       {6, kPolish.left(30), QStringLiteral("o"), platform::Currency::fromRaw(-10000), {}, QStringLiteral("t"),
        QByteArray("\x00", 1)},
       {6, kPolish.left(30), QStringLiteral("o"), platform::Currency::fromRaw(-10000), null, QStringLiteral("t"),
        QByteArray("\x00", 1)}},
  };
  // The column order of values and stored. A name given to setParam is trimmed and upper-cased to
  // find its index in this list.
  const QStringList columns = {"ID", "NAZWA", "OPIS", "CENA", "KOD", "NOTATKA", "SUROWE"};
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa, opis, cena, kod, notatka, surowe) "
                            "values (:id, :nazwa, :opis, :cena, :kod, :notatka, :surowe)"));
  // Prepared once before the loop, so every row runs the same prepared statement again.
  ins.prepare();
  for (const Row& row : rows) {
    // The nulls expected in row 5's unset columns depend on this call. Without it, row 4's values
    // would be expected to carry over.
    ins.clearParams();
    for (const QString& name : row.names)
      ins.setParam(name, row.values[static_cast<std::size_t>(columns.indexOf(name.trimmed().toUpper()))]);
    ins.execute();
  }
  Statement sel(tr);
  sel.setSql(QStringLiteral("select id, nazwa, opis, cena, kod, notatka, surowe from towary order by id"));
  sel.execute();
  // Rows come back in id order, which matches the order of rows.
  for (const Row& row : rows) {
    ASSERT_FALSE(sel.eof());
    // Every column listed in stored is compared, so a row's unset columns are checked too.
    for (std::size_t c = 0; c < row.stored.size(); ++c)
      EXPECT_EQ(sel.field(static_cast<int>(c)), row.stored[c])
          << "row " << row.stored[0].toInt() << ", " << columns[static_cast<qsizetype>(c)].toStdString() << ": "
          << sel.field(static_cast<int>(c)).debugText().toStdString();
    sel.next();
  }
  EXPECT_TRUE(sel.eof());
}

// Each failure of a statement run again reports its own cause, and a run after a failure succeeds.
TEST_F(StatementTest, FailuresAndSuccessesTakingTurnsEachReportTheirOwnOutcome) {
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa) values (:id, :nazwa)"));
  ins.setParam(QStringLiteral("id"), 1);
  ins.setParam(QStringLiteral("nazwa"), QStringLiteral("x"));
  ins.execute();
  for (int round = 2; round < 5; ++round) {
    try {
      ins.setParam(QStringLiteral("id"), 1);
      ins.execute();
      FAIL() << "a duplicate key was stored";
    } catch (const DbError& e) {
      EXPECT_TRUE(e.isDuplicateKey()) << e.text().toStdString();
    }
    ins.setParam(QStringLiteral("id"), round);
    EXPECT_NO_THROW(ins.execute());
    try {
      ins.setParam(QStringLiteral("id"), round + 100);
      // One character more than nazwa holds. The id is new, so only the length can make this run
      // fail.
      ins.setParam(QStringLiteral("nazwa"), QString(31, QLatin1Char('y')));
      ins.execute();
      FAIL() << "a text longer than its column was stored";
    } catch (const DbError& e) {
      EXPECT_FALSE(e.isDuplicateKey()) << e.text().toStdString();
      EXPECT_NE(e.mainCode(), 335544665) << "the earlier failure's code";
    }
    ins.setParam(QStringLiteral("nazwa"), QStringLiteral("x"));
  }
  EXPECT_EQ(scalar(tr, QStringLiteral("select list(id) from (select id from towary order by id)")).toString(),
            QStringLiteral("1,2,3,4"));
}

// Text goes to the server as UTF-8 of every length of sequence, four-byte ones included.
TEST_F(StatementTest, TextOfEveryUtf8SequenceLengthReachesTheServerWhole) {
  Transaction tr(*db, readCommitted());
  // The same :t appears twice and is bound at both places.
  Statement s(tr);
  s.setSql(QStringLiteral("select cast(:t as varchar(10) character set utf8), "
                          "octet_length(cast(:t as varchar(10) character set utf8)) from rdb$database"));
  // Four characters whose UTF-8 forms take 1, 2, 3 and 4 bytes, the last outside the 16-bit range,
  // so octet_length must be 10.
  const QString text = QStringLiteral("aż€") + QString::fromUcs4(U"\U0001F600", 1);
  s.setParam(QStringLiteral("t"), text);
  s.execute();
  EXPECT_EQ(s.field(0).toString(), text);
  EXPECT_EQ(s.field(1).toInt(), 1 + 2 + 3 + 4);
}

// A column, the value bound to it and what reading it back must give.
struct ValueCase {
  const char* column;
  Variant in;
  Variant out;  // unassigned: same as in
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.column << " <- " << nameText(c.in.debugText(), 50); }

class StatementValues : public StatementTest, public ::testing::WithParamInterface<ValueCase> {};

// Inserts one row holding the value in the named column, then compares what scalar reads back.
// When out is unassigned, in is expected back.
TEST_P(StatementValues, RoundTripKeepsKindAndValue) {
  const auto& c = GetParam();
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa, %1) values (1, 'x', :v)").arg(QString::fromUtf8(c.column)));
  ins.setParam(QStringLiteral("v"), c.in);
  ins.execute();
  const Variant got = scalar(tr, QStringLiteral("select %1 from towary").arg(QString::fromUtf8(c.column)));
  const Variant& expected = c.out.isUnassigned() ? c.in : c.out;
  EXPECT_EQ(got, expected) << got.debugText().toStdString() << " != " << expected.debugText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StatementValues,
    ::testing::Values(
        ValueCase{"cena", Variant(7), Variant(platform::Currency::fromInt(7))},
        ValueCase{"opis", Variant(kPolish.left(30)), {}},
        ValueCase{"opis", Variant::null(), {}},
        ValueCase{"opis", Variant(12), Variant(QStringLiteral("12"))},
        ValueCase{"cena", Variant(platform::Currency::fromRaw(123400)), {}},
        ValueCase{"cena", Variant(12.5), Variant(platform::Currency::fromRaw(125000))},
        ValueCase{"cena", Variant(platform::Currency::fromRaw(123450)), Variant(platform::Currency::fromRaw(123500))},
        ValueCase{"cena", Variant(platform::Currency::fromRaw(-123450)), Variant(platform::Currency::fromRaw(-123500))},
        ValueCase{"ilosc", Variant(std::int64_t(123456789012)), Variant(platform::Currency::fromInt(123456789012))},
        ValueCase{"cena", Variant(QStringLiteral("3.25")), Variant(platform::Currency::fromRaw(32500))},
        ValueCase{"ilosc", Variant(platform::Currency::fromRaw(-15)), {}},
        ValueCase{"waga", Variant(0.125), {}},
        ValueCase{"data_d", Variant(QDate(2024, 2, 29)), {}},
        ValueCase{"data_d", Variant(QStringLiteral("2024-03-01")), Variant(QDate(2024, 3, 1))},
        ValueCase{"czas", Variant(QTime(23, 59, 58, 120)), {}},
        ValueCase{"stempel", Variant(QDateTime(QDate(1999, 12, 31), QTime(12, 0, 1))), {}},
        ValueCase{"kod", Variant(QStringLiteral("ąb")), Variant(QStringLiteral("ąb  "))},
        ValueCase{"notatka", Variant(kPolish), {}},
        ValueCase{"notatka", Variant(QString()), {}},
        ValueCase{"dane", Variant(QByteArray("\x00\x01\xff\x80", 4)), {}},
        ValueCase{"surowe", Variant(QByteArray("\x00\xfe", 2)), {}},
        ValueCase{"krotki", Variant(QStringLiteral("żółćź")), {}}));

TEST_F(StatementTest, LargeBinaryBlobRoundTrips) {
  // 200000 bytes of i*7 truncated to a byte. 7 shares no factor with 256, so every byte value
  // appears. The row is committed and then read in a new transaction.
  QByteArray big(200000, '\0');
  for (int i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa, dane) values (1, 'x', :d)"));
  ins.setParam(QStringLiteral("d"), big);
  ins.execute();
  tr.commit();
  Transaction tr2(*db, readCommitted());
  EXPECT_EQ(scalar(tr2, QStringLiteral("select dane from towary")).toBytes(), big);
}

// The parameter is the connection character set handed to testenv::DatabaseOptions.
class Charsets : public ::testing::TestWithParam<const char*> {};

// Under both connection sets, each character takes one byte in the database. octet_length equals
// char_length, 30, for nazwa, and equals the length of kPolish for notatka.
TEST_P(Charsets, PolishTextRoundTripsAndIsStoredAsWin1250) {
  testenv::DatabaseOptions o;
  o.charset = QString::fromLatin1(GetParam());
  auto db = testenv::createDatabase(dbTestSchema(), o);
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa, notatka) values (1, :n, :b)"));
  ins.setParam(QStringLiteral("n"), kPolish.left(30));
  ins.setParam(QStringLiteral("b"), kPolish);
  ins.execute();
  Statement sel(tr);
  sel.setSql(QStringLiteral(
      "select nazwa, notatka, octet_length(nazwa), char_length(nazwa), octet_length(notatka) from towary"));
  sel.execute();
  EXPECT_EQ(sel.field(0).toString(), kPolish.left(30));
  EXPECT_EQ(sel.field(1).toString(), kPolish);
  EXPECT_EQ(sel.field(2).toInt(), 30) << "one byte per character in the database";
  EXPECT_EQ(sel.field(3).toInt(), 30);
  EXPECT_EQ(sel.field(4).toInt(), kPolish.size());
}

// The cup character has no place in WIN1250. The insert must throw a DbError with a message and
// store no row, whatever the connection's set.
TEST_P(Charsets, CharacterWin1250CannotHoldIsRefusedNotCorrupted) {
  testenv::DatabaseOptions o;
  o.charset = QString::fromLatin1(GetParam());
  auto db = testenv::createDatabase(dbTestSchema(), o);
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa) values (1, :n)"));
  ins.setParam(QStringLiteral("n"), QStringLiteral("kawa ☕"));
  try {
    ins.execute();
    FAIL() << "stored a character that the database cannot hold";
  } catch (const DbError& e) {
    EXPECT_FALSE(e.text().isEmpty());
  }
  Statement count(tr);
  count.setSql(QStringLiteral("select count(*) from towary"));
  count.execute();
  EXPECT_EQ(count.field(0).toInt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Connection, Charsets, ::testing::Values("UTF8", "WIN1250"));

// Five such letters go through krotki in the value cases, and six are refused here, so the
// column's limit counts characters, not bytes.
TEST_F(StatementTest, TextLongerThanTheColumnInCharactersIsRefused) {
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa, krotki) values (1, 'x', :k)"));
  ins.setParam(QStringLiteral("k"), QStringLiteral("żółćźą"));
  EXPECT_THROW(ins.execute(), DbError);
}

TEST_F(StatementTest, NumberTooBigForTheColumnIsRefused) {
  Transaction tr(*db, readCommitted());
  Statement ins(tr);
  ins.setSql(QStringLiteral("insert into towary (id, nazwa) values (:id, 'x')"));
  // 2^40 is too big for id and is refused, not cut down. 2147483647, the largest 32-bit signed
  // value, fits.
  ins.setParam(QStringLiteral("id"), std::int64_t(1) << 40);
  EXPECT_THROW(ins.execute(), DbError);
  ins.setParam(QStringLiteral("id"), 2147483647);
  EXPECT_NO_THROW(ins.execute());
}

TEST_F(StatementTest, SavepointsUndoAndKeepWork) {
  Transaction tr(*db, readCommitted());
  auto insert = [&](int id) {
    tr.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (%1, 'x')").arg(id));
  };
  // Rolling back to SP1 undoes insert 2 and keeps insert 1. Releasing SP2 keeps insert 3, so the
  // list reads 1,3. After release, SP2 no longer exists, and a savepoint name that is not a plain
  // identifier is refused with DbError.
  insert(1);
  tr.savepoint(QStringLiteral("SP1"));
  insert(2);
  tr.rollbackToSavepoint(QStringLiteral("SP1"));
  tr.savepoint(QStringLiteral("SP2"));
  insert(3);
  tr.releaseSavepoint(QStringLiteral("SP2"));
  EXPECT_EQ(scalar(tr, QStringLiteral("select list(id) from (select id from towary order by id)")).toString(),
            QStringLiteral("1,3"));
  EXPECT_THROW(tr.rollbackToSavepoint(QStringLiteral("SP2")), DbError) << "released savepoints are gone";
  EXPECT_THROW(tr.savepoint(QStringLiteral("x; drop table towary")), DbError);
}

// Reading an unknown column fails with SQL code -206 and SQLSTATE 42S22, and the message names the
// column upper-cased. The same Statement can then take new text and run it.
TEST_F(StatementTest, ErrorCarriesStatusAndLeavesTheStatementUsable) {
  Transaction tr(*db, readCommitted());
  Statement s(tr);
  s.setSql(QStringLiteral("select nie_ma from towary"));
  try {
    s.execute();
    FAIL();
  } catch (const DbError& e) {
    EXPECT_EQ(e.sqlCode(), -206);
    EXPECT_EQ(e.sqlState(), QStringLiteral("42S22"));
    EXPECT_FALSE(e.statusVector().empty());
    EXPECT_TRUE(e.text().contains(QStringLiteral("NIE_MA"))) << e.text().toStdString();
    EXPECT_FALSE(e.isLockConflict());
  }
  s.setSql(QStringLiteral("select count(*) from towary"));
  s.execute();
  EXPECT_EQ(s.field(0).toInt(), 0);
}

}  // namespace

namespace {

// Statements set to reuse take the attachment's prepared statement of their text instead of
// preparing anew; one still in use is never handed out twice; the store stays bounded.
TEST_F(StatementTest, ReusedStatementIsPreparedOncePerConnection) {
  // The REUSE_MARK comment is part of the statement text, so the statement can be found in
  // MON$STATEMENTS.
  const QString text = QStringLiteral("select id from towary where id = :id /* REUSE_MARK */");
  // The server's own id of each prepared statement with the text, seen from a fresh snapshot.
  auto preparedIds = [&] {
    Transaction look(*db, readCommitted());
    Statement s(look);
    // The 'not containing MON$' condition leaves out this monitoring query itself, which also
    // contains REUSE_MARK.
    s.setSql(QStringLiteral("select list(MON$STATEMENT_ID) from (select MON$STATEMENT_ID from MON$STATEMENTS "
                            "where MON$ATTACHMENT_ID = current_connection and MON$SQL_TEXT containing 'REUSE_MARK' "
                            "and MON$SQL_TEXT not containing 'MON$' order by 1)"));
    s.execute();
    return s.field(0).toString();
  };
  {
    Transaction tr(*db, readCommitted());
    tr.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (3, 'c')"));
    tr.commit();
  }
  QString first;
  // Four runs, each with a new transaction and a new Statement, must all show the single server id
  // seen in the first run. That means the prepared statement came back from the store each time.
  for (int run = 0; run < 4; ++run) {
    Transaction tr(*db, readCommitted());
    Statement s(tr);
    s.setReusePrepared(true);
    s.setSql(text);
    s.setParam(QStringLiteral("id"), 3);
    s.execute();
    ASSERT_FALSE(s.eof());
    EXPECT_EQ(s.field(0).toInt(), 3);
    const QString ids = preparedIds();
    if (run == 0) first = ids;
    EXPECT_FALSE(ids.isEmpty());
    EXPECT_EQ(ids, first) << "run " << run << " prepared anew";
  }
  EXPECT_EQ(preparedIds(), first) << "the prepared statement waits in the store";

  // Two in use at once each have their own, and both go back to the store.
  {
    Transaction tr(*db, readCommitted());
    // a and b are open together, so b cannot take the statement that a holds, and a second one is
    // prepared. Both return to the store when the block ends, which makes keptCount 2.
    Statement a(tr), b(tr);
    for (Statement* s : {&a, &b}) {
      s->setReusePrepared(true);
      s->setSql(text);
      s->setParam(QStringLiteral("id"), 3);
      s->execute();
    }
    EXPECT_EQ(preparedIds().split(QLatin1Char(',')).size(), 2);
    EXPECT_EQ(a.field(0).toInt(), 3);
    EXPECT_EQ(b.field(0).toInt(), 3);
  }
  Transaction tr(*db, readCommitted());
  EXPECT_EQ(tr.connectionAttachment()->keptCount(), 2u);

  // Many texts run once: the store keeps its bound by freeing them on the server, and the
  // text that came again stays kept.
  for (std::size_t i = 0; i < Attachment::kKeptStatements + 5; ++i) {
    Statement s(tr);
    s.setReusePrepared(true);
    s.setSql(QStringLiteral("select %1 from rdb$database /* ONCE */").arg(i));
    s.execute();
  }
  EXPECT_EQ(tr.connectionAttachment()->keptCount(), Attachment::kKeptStatements);
  EXPECT_EQ(scalar(tr, QStringLiteral("select count(*) from MON$STATEMENTS where MON$ATTACHMENT_ID = current_connection "
                                      "and MON$SQL_TEXT containing 'ONCE' and MON$SQL_TEXT not containing 'MON$'"))
                .toInt(),
            static_cast<int>(Attachment::kKeptStatements) - 2);
  EXPECT_EQ(preparedIds().split(QLatin1Char(',')).size(), 2) << "the text run again was freed";
}

// A working day on one connection: its statements come again and again, between them texts
// run only once (a report's, one with its values written in). Each of the day's texts is
// prepared only the first time; only the texts run once are prepared after that.
TEST_F(StatementTest, AWorkingDaysStatementsArePreparedOnlyTheFirstTime) {
  // Each round runs 150 repeating texts. The first 120 are each followed by a text with a new
  // number written into it, which gives 360 one-off texts over the three rounds.
  constexpr int kDnia = 150;      // more than a workstation's day runs
  constexpr int kJednorazowych = 120;
  auto uruchom = [&](Transaction& tr, const QString& sql) {
    Statement s(tr);
    s.setReusePrepared(true);
    s.setSql(sql);
    s.setParam(QStringLiteral("id"), 1);
    s.execute();
  };
  auto dnia = [](int i) { return QStringLiteral("select id + %1 from towary where id = :id").arg(i); };
  {
    Transaction tr(*db, readCommitted());
    // The warm-up round prepares each of the day's texts once, before the counter is read.
    for (int i = 0; i < kDnia; ++i) uruchom(tr, dnia(i));
  }
  int jednorazowe = 0;
  const std::uint64_t przed = statementsPrepared();
  for (int sprzedaz = 0; sprzedaz < 3; ++sprzedaz) {
    Transaction tr(*db, readCommitted());
    for (int i = 0; i < kDnia; ++i) {
      uruchom(tr, dnia(i));
      if (i < kJednorazowych)
        uruchom(tr, QStringLiteral("select id from towary where id = :id and %1 = %1").arg(++jednorazowe));
    }
  }
  // Only the 360 one-off texts are prepared in the counted rounds, so every text of the day was
  // still in the store from the warm-up.
  EXPECT_EQ(statementsPrepared() - przed, static_cast<std::uint64_t>(jednorazowe));
}

// Work repeated on a connection prepares nothing after its first time.
TEST_F(StatementTest, RepeatedWorkIsPreparedOnce) {
  // Each case is work that issues statements of its own, such as savepoint commands or the
  // generator query, and that is measured through statementsPrepared.
  const struct {
    const char* nazwa;
    std::function<void(Transaction&)> praca;
  } przypadki[] = {
      {"a savepoint set, rolled back to and released",
       [](Transaction& tr) {
         tr.savepoint(QStringLiteral("SP"));
         tr.rollbackToSavepoint(QStringLiteral("SP"));
         tr.releaseSavepoint(QStringLiteral("SP"));
       }},
      {"generator values drawn", [](Transaction& tr) { nextGeneratorValue(tr, QStringLiteral("towary_gen")); }},
  };
  for (const auto& p : przypadki) {
    SCOPED_TRACE(p.nazwa);
    for (int raz = 0; raz < 3; ++raz) {
      Transaction tr(*db, readCommitted());
      // Started before the counter is read, so only p.praca's statements are counted.
      tr.start();
      const std::uint64_t przed = statementsPrepared();
      p.praca(tr);
      const std::uint64_t przygotowane = statementsPrepared() - przed;
      tr.rollback();
      // The first time may prepare statements. The second and third, each in a new transaction,
      // must prepare nothing.
      if (raz == 0) EXPECT_GT(przygotowane, 0u);
      else EXPECT_EQ(przygotowane, 0u) << "time " << raz;
    }
  }
}

// A statement taken back from the store comes with what was learnt of it: its columns by
// name, and values of another shape than its last user's are sent as themselves.
TEST_F(StatementTest, ReusedStatementKeepsItsColumnsAndTakesValuesOfAnyShape) {
  // :v is bound twice. The values switch between an int and text, grow longer and end with a null,
  // so a statement taken back from the store must not keep its last user's value type or length.
  const QString text = QStringLiteral("select cast(:v as varchar(40)) as TEKST, char_length(cast(:v as varchar(40))) as DLUGOSC "
                                     "from rdb$database");
  struct Case {
    Variant value;
    const char* text;
    int length;
  };
  const Case cases[] = {{Variant(12), "12", 2},
                        {Variant(QStringLiteral("zażółć")), "zażółć", 6},
                        {Variant(12), "12", 2},
                        {Variant(QStringLiteral("a much longer text than before")), "a much longer text than before", 30},
                        {Variant::null(), nullptr, 0}};
  for (const Case& c : cases) {
    Transaction tr(*db, readCommitted());
    Statement s(tr);
    s.setReusePrepared(true);
    s.setSql(text);
    s.setParam(QStringLiteral("v"), c.value);
    s.execute();
    ASSERT_FALSE(s.eof());
    ASSERT_EQ(s.fieldCount(), 2);
    if (c.text) {
      EXPECT_EQ(s.fieldByName(QStringLiteral("TEKST")).toString(), QString::fromUtf8(c.text));
      EXPECT_EQ(s.fieldByName(QStringLiteral("DLUGOSC")).toInt(), c.length);
    } else {
      EXPECT_TRUE(s.fieldByName(QStringLiteral("TEKST")).isNull());
    }
    // While s is open, the one kept statement is out of the store, so the count is 0. After the
    // last loop's Statement is destroyed it is back, and the count is 1.
    EXPECT_EQ(tr.connectionAttachment()->keptCount(), 0u) << "taken out of the store while in use";
  }
  Transaction tr(*db, readCommitted());
  EXPECT_EQ(tr.connectionAttachment()->keptCount(), 1u);
}

// A statement not set to reuse is freed as before: nothing waits in the store.
TEST_F(StatementTest, StatementNotSetToReuseLeavesNothingKept) {
  Transaction tr(*db, readCommitted());
  {
    Statement s(tr);
    // setReusePrepared is never called, so the statement is not kept when it is destroyed and the
    // store stays empty.
    s.setSql(QStringLiteral("select 1 from rdb$database"));
    s.execute();
  }
  EXPECT_EQ(tr.connectionAttachment()->keptCount(), 0u);
}

}  // namespace
