/*
 * Checks the shared database schema through the program's database layer, using two connections to
 * one database so that each can see what the other holds. A document lock is a row inserted into
 * UNIKATY by a transaction kept open, and the UNIKATY_AKTYWNE view is read to name its holder.
 * Stock is booked by the MAGAZYN_MODYFIKACJA procedure inside the caller's transaction and can be
 * undone with a savepoint. Further cases open the demo database and compare a database built by
 * running the sql folder's scripts through the layer with one built by createSharedDatabase.
 */
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

using namespace platform::db;

// The shared database as scripts/create-db makes it, seen through the layer the program uses:
// document locks between connections, and stock booking in the caller's transaction.
namespace {

// The parameters of a lock's own transaction and of the program's default transaction.
TransactionOptions lockOptions() { return TransactionOptions().readCommitted().recVersion().nowait(); }

class SharedSchemaTest : public ::testing::Test {
 protected:
  // Two computers and operator 7 are committed before each case so the lock view's joins find
  // them. DD-EE's description equals its MAC, which the view query's trim(KO.OPIS) <> trim(KO.MAC)
  // condition drops, so that computer shows an empty description.
  void SetUp() override {
    db = testenv::createSharedDatabase();
    // other is a second attachment to the database db has just created.
    other = testenv::openDatabase();
    Transaction tr(*db, lockOptions());
    tr.executeImmediate(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-BB-CC', 'Bar przy basenie')"));
    tr.executeImmediate(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('DD-EE', 'DD-EE')"));
    tr.executeImmediate(
        QStringLiteral("insert into OPERATORZY (ID, NAZWISKO, WAZNOSC_HASLA) values (7, 'Kowalska Anna', current_date)"));
    tr.commit();
  }

  // Inserts the lock row in tr without committing; the cases show a second insert of the same
  // UNIKAT and ID_DOK failing while tr is open.
  static void takeLock(Transaction& tr, const QString& name, int document, const QString& mac, int operatorId) {
    Statement s(tr);
    s.setSql(QStringLiteral("insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values (:UNIKAT, :ID_DOK, :MAC, :OPERATOR)"));
    s.setParam(QStringLiteral("UNIKAT"), name);
    s.setParam(QStringLiteral("ID_DOK"), document);
    s.setParam(QStringLiteral("MAC"), mac);
    s.setParam(QStringLiteral("OPERATOR"), operatorId);
    s.execute();
  }

  // Who holds the lock, as the refusal message finds it: "description / operator", or
  // "free" when the view lists no holder.
  static QString holder(Connection& connection, const QString& name, int document) {
    Transaction tr(connection, lockOptions());
    Statement s(tr);
    s.setSql(QStringLiteral(
        "select KO.OPIS, O.NAZWISKO from UNIKATY_AKTYWNE UA left join KOMPUTERY_OPIS KO on KO.MAC = UA.MAC and "
        "trim(KO.OPIS) <> trim(KO.MAC) left join OPERATORZY O on O.ID = UA.OPERATOR where UA.UNIKAT = :UNIKAT and "
        "UA.ID_DOK = :ID_DOK"));
    s.setParam(QStringLiteral("UNIKAT"), name);
    s.setParam(QStringLiteral("ID_DOK"), document);
    s.execute();
    // eof right after execute means the view lists no holder. A left join without a match gives
    // empty text, so an unknown computer description and an unknown operator together read " / ".
    const QString who = s.eof() ? QStringLiteral("free")
                                : s.fieldByName(QStringLiteral("OPIS")).toString() + QStringLiteral(" / ") +
                                      s.fieldByName(QStringLiteral("NAZWISKO")).toString();
    s.close();
    tr.commit();
    return who;
  }

  // Reads ILOSC of one MAGAZYN row as text in a read-committed transaction of its own on the given
  // connection, so it sees only what other transactions have committed.
  static QString stock(Connection& connection, int goods) {
    Transaction tr(connection, lockOptions());
    Statement s(tr);
    s.setSql(QStringLiteral("select ILOSC from MAGAZYN where ID = :ID"));
    s.setParam(QStringLiteral("ID"), goods);
    s.execute();
    const QString value = s.field(0).toString();
    s.close();
    tr.commit();
    return value;
  }

  // Adds no savepoint or commit of its own: what the procedure books stays in tr, and the caller
  // decides whether it lasts.
  static void book(Transaction& tr, const QString& type, int row) {
    Statement s(tr);
    s.setSql(QStringLiteral("execute procedure MAGAZYN_MODYFIKACJA(:TYP_DOK, :ID_DOK_POZ, :ID_IDENTF)"));
    s.setParam(QStringLiteral("TYP_DOK"), type);
    s.setParam(QStringLiteral("ID_DOK_POZ"), row);
    s.setParam(QStringLiteral("ID_IDENTF"), -1);
    s.execute();
  }

  std::unique_ptr<Connection> db;
  std::unique_ptr<Connection> other;
};

TEST_F(SharedSchemaTest, LockView_ShowsAnotherConnectionsUncommittedLockUntilItEnds) {
  Transaction lock(*db, lockOptions());
  takeLock(lock, QStringLiteral("PXDsp_BAR"), 5, QStringLiteral("AA-BB-CC"), 7);

  // other sees db's uncommitted lock, with the description from KOMPUTERY_OPIS and the name of
  // operator 7.
  EXPECT_EQ(holder(*other, QStringLiteral("PXDsp_BAR"), 5), QStringLiteral("Bar przy basenie / Kowalska Anna"));

  Transaction second(*other, lockOptions());
  try {
    takeLock(second, QStringLiteral("PXDsp_BAR"), 5, QStringLiteral("DD-EE"), 1);
    ADD_FAILURE() << "a held lock was taken a second time";
  } catch (const DbError& e) {
    // The refusal may surface as a lock conflict or as a duplicate key; either one is accepted.
    EXPECT_TRUE(e.isLockConflict() || e.isDuplicateKey()) << e.text().toStdString();
  }
  second.rollback();

  lock.rollback();
  EXPECT_EQ(holder(*other, QStringLiteral("PXDsp_BAR"), 5), QStringLiteral("free"));
  // Once lock is rolled back the name is free, and second, rolled back after its failed insert,
  // takes it.
  takeLock(second, QStringLiteral("PXDsp_BAR"), 5, QStringLiteral("DD-EE"), 1);
  second.rollback();
}

TEST_F(SharedSchemaTest, LockView_AHolderWithoutDescriptionIsListedWithEmptyTexts) {
  Transaction lock(*db, lockOptions());
  takeLock(lock, QStringLiteral("KUR_SPRZ"), 3, QStringLiteral("DD-EE"), 99);
  // DD-EE's description is dropped for equalling its MAC and operator 99 has no row, so both texts
  // are empty; document 4 has no lock at all.
  EXPECT_EQ(holder(*other, QStringLiteral("KUR_SPRZ"), 3), QStringLiteral(" / "));
  EXPECT_EQ(holder(*other, QStringLiteral("KUR_SPRZ"), 4), QStringLiteral("free"));
}

TEST_F(SharedSchemaTest, LockView_TwoTransactionsOfOneConnectionExcludeEachOther) {
  Transaction first(*db, lockOptions());
  Transaction second(*db, lockOptions());
  takeLock(first, QStringLiteral("MAG_SPIS"), 1, QStringLiteral("AA-BB-CC"), 7);
  // Two transactions of one connection exclude each other too, not only two connections.
  EXPECT_THROW(takeLock(second, QStringLiteral("MAG_SPIS"), 1, QStringLiteral("AA-BB-CC"), 7), DbError);
  EXPECT_NE(holder(*db, QStringLiteral("MAG_SPIS"), 1), QStringLiteral("free"));
  first.rollback();
  EXPECT_EQ(holder(*db, QStringLiteral("MAG_SPIS"), 1), QStringLiteral("free"));
}

TEST_F(SharedSchemaTest, Stock_BookedInTheCallersTransactionAndUndoneByItsSavepoint) {
  Transaction tr(*db, lockOptions());
  // Warehouse 1, goods 1 with 10 in stock, and a basket row of 3 for it are committed first.
  tr.executeImmediate(QStringLiteral("insert into MAGAZYNY_SPIS (ID, NAZWA, TYP) values (1, 'Bar', 'M')"));
  tr.executeImmediate(QStringLiteral(
      "insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ, ILOSC) values (1, 1, 'Cola', '23', 10)"));
  tr.executeImmediate(QStringLiteral(
      "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (1, 'BAR', 1, 3, 'M', 1)"));
  tr.commit();

  // Booking the sale row of 3 takes the stock from 10 to 7; commitRetaining makes that visible to
  // other while tr stays open.
  tr.savepoint(QStringLiteral("MAG_MOD"));
  book(tr, QStringLiteral("S"), 1);
  tr.commitRetaining();
  EXPECT_EQ(stock(*other, 1), QStringLiteral("7"));

  // The basket row is raised to 8 and booked again, then rolled back to the savepoint, so nothing
  // of the second booking lasts and other still reads 7.
  tr.executeImmediate(QStringLiteral("update PXD_KOSZYK set ILOSC = 8 where ID = 1"));
  tr.savepoint(QStringLiteral("MAG_MOD"));
  book(tr, QStringLiteral("S"), 1);
  tr.rollbackToSavepoint(QStringLiteral("MAG_MOD"));
  tr.commit();
  EXPECT_EQ(stock(*other, 1), QStringLiteral("7"));
}

TEST_F(SharedSchemaTest, Stock_AShortageIsADatabaseErrorNamingTheGoods) {
  Transaction tr(*db, lockOptions());
  tr.executeImmediate(QStringLiteral("insert into MAGAZYNY_SPIS (ID, NAZWA, TYP) values (1, 'Bar', 'M')"));
  tr.executeImmediate(QStringLiteral(
      "insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ, ILOSC) values (1, 1, 'Sok jabłkowy', '8', 2)"));
  tr.executeImmediate(QStringLiteral(
      "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (1, 'BAR', 1, 3, 'M', 1)"));
  // Stock 2 against a basket of 3 must be refused; the error text carries BRAK_TOWARU and the
  // goods' name.
  try {
    book(tr, QStringLiteral("S"), 1);
    ADD_FAILURE() << "a shortage was booked";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.text().contains(QStringLiteral("BRAK_TOWARU"))) << e.text().toStdString();
    EXPECT_TRUE(e.text().contains(QStringLiteral("Sok jabłkowy"))) << e.text().toStdString();
  }
  // The refused booking leaves nothing behind, so committing the rest keeps the stock at 2.
  tr.commit();
  EXPECT_EQ(stock(*other, 1), QStringLiteral("2"));
}

TEST(SharedSchemaDemo, DemoDatabaseOpensWithItsData) {
  // The demo database must hold an enabled operator (WYLACZONE = 'N') whose stored HASLO matches
  // the value passed below.
  auto db = testenv::createSharedDatabase(true);
  Transaction tr(*db, lockOptions());
  Statement s(tr);
  s.setSql(QStringLiteral("select NAZWISKO from OPERATORZY where HASLO = :HASLO and WYLACZONE = 'N'"));
  s.setParam(QStringLiteral("HASLO"), QStringLiteral("11B2LEFd5iAoc"));
  s.execute();
  ASSERT_FALSE(s.eof());
  EXPECT_EQ(s.field(0).toString(), QStringLiteral("Kowalska Anna"));
}

}  // namespace

namespace {

// The SQL files also run through the layer's own script runner, as a program that builds
// its database without isql would run them: the same tables, procedures and demo rows.
TEST(SharedSchemaScripts, RunThroughTheLayersScriptRunnerAlike) {
  QString script;
  QDir folder(testenv::sourceDir() + QStringLiteral("/sql"));
  // Every *.sql file of the folder, in name order, joins one script; the newline after each keeps
  // the end of one file from running into the next.
  for (const QString& name : folder.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name)) {
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    script += QString::fromUtf8(file.readAll()) + QLatin1Char('\n');
  }
  // The two builds get different file names so both databases exist side by side for the
  // comparison.
  auto viaLayer = testenv::createDatabase(script, {QStringLiteral("layer.fdb")});
  auto viaIsql = testenv::createSharedDatabase(true, {QStringLiteral("isql.fdb")});

  // One text per database: counts of user tables, procedures and triggers, the number of MAGAZYN
  // rows, and the operators' surnames joined by |. Equal texts mean the two builds match on each.
  const QString census = QStringLiteral(
      "select (select count(*) from RDB$RELATIONS where RDB$SYSTEM_FLAG = 0) || ' ' ||"
      " (select count(*) from RDB$PROCEDURES where coalesce(RDB$SYSTEM_FLAG, 0) = 0) || ' ' ||"
      " (select count(*) from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG, 0) = 0) || ' ' ||"
      " (select count(*) from MAGAZYN) || ' ' || (select list(NAZWISKO, '|') from OPERATORZY) from RDB$DATABASE");
  auto run = [&](Connection& c) {
    Transaction tr(c, lockOptions());
    Statement s(tr);
    s.setSql(census);
    s.execute();
    return s.field(0).toString();
  };
  EXPECT_EQ(run(*viaLayer), run(*viaIsql));
}

}  // namespace
