/*
 * Tests of the transaction layer against a freshly created database, reached through two
 * connections. `db` does each test's work. `other` opens its own short transactions through
 * `committedRows`, so a count there shows only what `db` has committed. The tests follow a
 * transaction from its on-demand start through retaining and full commits and rollbacks. They also
 * cover its default end action when it is destroyed, nowait lock conflicts and read-only refusal.
 * The remaining tests cover ownership chains, an attachment shared past its connection, and
 * connection hooks and failures.
 */
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "tests/platform/db_test_schema.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace platform::db;

namespace {

// Read committed with record versions and nowait. NowaitUpdateConflictIsALockConflict relies on
// the nowait part: a write to a row another transaction holds fails with a DbError at once instead
// of waiting.
TransactionOptions readCommitted() { return TransactionOptions().readCommitted().recVersion().nowait(); }

class TransactionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The schema holds the single table `towary`, so every test starts with it empty; `other` is
    // opened after it exists.
    db = testenv::createDatabase(dbTestSchema());
    other = testenv::openDatabase();
  }

  // Rows as another workstation sees them.
  int committedRows() {
    // A new transaction for each call, so the count reflects commits made up to that moment and
    // never rows pending in `db`'s own transactions.
    Transaction tr(*other, readCommitted());
    Statement s(tr);
    s.setSql(QStringLiteral("select count(*) from towary"));
    s.execute();
    return s.field(0).toInt();
  }

  void insertRows(Transaction& tr, int n) {
    // Ids run 1..n with names r1..rn; calling it twice on one table would repeat id 1 and break
    // the primary key.
    for (int i = 1; i <= n; ++i)
      tr.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (%1, 'r%1')").arg(i));
  }

  // The connection each test works through; some tests close it.
  std::unique_ptr<Connection> db;
  // A second, separate connection, used as another workstation would use it.
  std::unique_ptr<Connection> other;
};

// A transaction is not started by its constructor; the first statement starts it and a full commit
// ends it. After that, commit and commitRetaining throw DbError instead of starting a new
// transaction.
TEST_F(TransactionTest, StartsOnDemandAndEndsInactive) {
  Transaction tr(*db, readCommitted());
  EXPECT_FALSE(tr.isActive());
  Statement s(tr);
  s.setSql(QStringLiteral("select 1 from rdb$database"));
  s.execute();
  EXPECT_TRUE(tr.isActive());
  tr.commit();
  EXPECT_FALSE(tr.isActive());
  EXPECT_THROW(tr.commit(), DbError);
  EXPECT_THROW(tr.commitRetaining(), DbError);
}

struct DefaultActionCase {
  EndAction action;
  // How many rows `other` should see once the transaction has been destroyed.
  int visibleAfterFree;
};

// Gives gtest a readable name for each parameter in failure messages.
void PrintTo(const DefaultActionCase& c, std::ostream* os) {
  *os << (c.action == EndAction::Commit ? "commit" : "rollback") << ", " << c.visibleAfterFree << " rows kept";
}

class TransactionDefaultAction : public TransactionTest, public ::testing::WithParamInterface<DefaultActionCase> {};

// The inner scope destroys `tr` while it is still active with two uncommitted rows, which `other`
// cannot see yet. The default action then decides the outcome: Rollback leaves 0 rows and Commit
// leaves 2.
TEST_P(TransactionDefaultAction, FreedWhileActiveAppliesTheDefaultAction) {
  {
    Transaction tr(*db, readCommitted().defaultAction(GetParam().action));
    insertRows(tr, 2);
    EXPECT_EQ(committedRows(), 0);
  }
  EXPECT_EQ(committedRows(), GetParam().visibleAfterFree);
}

INSTANTIATE_TEST_SUITE_P(Actions, TransactionDefaultAction,
                         ::testing::Values(DefaultActionCase{EndAction::Rollback, 0},
                                           DefaultActionCase{EndAction::Commit, 2}));

// Trace: rows 1..3 are committed first. The cursor reads 1. After commitRetaining the transaction
// and cursor stay open and next gives 2. After rollbackRetaining the cursor still gives 3. A full
// commit then closes both the Statement and the Query, leaving `sel` at eof.
TEST_F(TransactionTest, RetainingKeepsTheCursorAndFullCommitClosesIt) {
  Transaction setup(*db, readCommitted());
  insertRows(setup, 3);
  setup.commit();

  Transaction tr(*db, readCommitted());
  Statement sel(tr);
  sel.setSql(QStringLiteral("select id from towary order by id"));
  sel.execute();
  EXPECT_EQ(sel.field(0).toInt(), 1);
  tr.executeImmediate(QStringLiteral("update towary set opis = 'a' where id = 3"));
  tr.commitRetaining();
  // The update changes no row count, so 3 here shows that the retaining commit took effect without
  // disturbing rows `other` already sees.
  EXPECT_EQ(committedRows(), 3);
  ASSERT_TRUE(sel.isOpen());
  ASSERT_TRUE(sel.next());
  EXPECT_EQ(sel.field(0).toInt(), 2);
  tr.rollbackRetaining();
  ASSERT_TRUE(sel.isOpen());
  ASSERT_TRUE(sel.next());
  EXPECT_EQ(sel.field(0).toInt(), 3);

  Query q(tr);
  q.setSql(QStringLiteral("select id from towary"));
  q.open();
  tr.commit();
  EXPECT_FALSE(sel.isOpen());
  EXPECT_TRUE(sel.eof());
  EXPECT_FALSE(q.isOpen()) << "a full commit closes the datasets of the transaction";
  EXPECT_FALSE(sel.next());
}

// Trace: row 1 is kept by commitRetaining, row 9 is undone by rollbackRetaining with the
// transaction still active, and row 10 is undone by the full rollback. `other` counts 1.
TEST_F(TransactionTest, RollbackUndoesAndRetainingRollbackKeepsEarlierCommits) {
  Transaction tr(*db, readCommitted());
  insertRows(tr, 1);
  tr.commitRetaining();
  tr.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (9, 'x')"));
  tr.rollbackRetaining();
  EXPECT_TRUE(tr.isActive());
  tr.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (10, 'x')"));
  tr.rollback();
  EXPECT_EQ(committedRows(), 1);
}

// `mine` holds an uncommitted update of row 1 on `db` when `theirs`, on `other`, updates the same
// row. The error must be classed only as a lock conflict.
TEST_F(TransactionTest, NowaitUpdateConflictIsALockConflict) {
  Transaction setup(*db, readCommitted());
  insertRows(setup, 1);
  setup.commit();
  Transaction mine(*db, readCommitted());
  Transaction theirs(*other, readCommitted());
  mine.executeImmediate(QStringLiteral("update towary set opis = 'a' where id = 1"));
  try {
    theirs.executeImmediate(QStringLiteral("update towary set opis = 'b' where id = 1"));
    FAIL() << "nowait must refuse at once";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.isLockConflict()) << e.text().toStdString();
    EXPECT_FALSE(e.isDuplicateKey());
    EXPECT_FALSE(e.isConnectionLost());
  }
}

TEST_F(TransactionTest, ReadOnlyTransactionRefusesWrites) {
  // read() makes the transaction read-only, so executeImmediate starts it and the insert is
  // refused with DbError.
  Transaction tr(*db, TransactionOptions().read().readCommitted().recVersion().nowait());
  EXPECT_THROW(tr.executeImmediate(QStringLiteral("insert into towary (id, nazwa) values (1, 'x')")), DbError);
}

// Ownership chain: `adopt` returns a pointer the transaction keeps owning, and the Query then
// takes the transaction itself. The Query is built on `*tr` before the move; moving the unique_ptr
// leaves the object where it is, so that reference stays valid.
TEST_F(TransactionTest, OwnedChildrenGoWithTheTransaction) {
  auto tr = std::make_unique<Transaction>(*db, readCommitted());
  Statement* s = tr->adopt(std::make_unique<Statement>(*tr));
  s->setSql(QStringLiteral("select id from towary"));
  s->execute();
  auto q = std::make_unique<Query>(*tr);
  q->adoptTransaction(std::move(tr));
  EXPECT_TRUE(q->ownsTransaction());
  q.reset();  // frees the transaction, which frees the statement
}

TEST_F(TransactionTest, SharedAttachmentOutlivesTheConnectionThatOpenedIt) {
  // Built from `db`'s attachment, so closing `db` leaves `shared` attached. The mon$attachments
  // count of 1 shows that its current connection is still there.
  Connection shared(db->attachment());
  db->close();
  EXPECT_FALSE(db->isConnected());
  Transaction tr(shared, readCommitted());
  Statement s(tr);
  s.setSql(QStringLiteral("select count(*) from mon$attachments where mon$attachment_id = current_connection"));
  s.execute();
  EXPECT_EQ(s.field(0).toInt(), 1);
  Transaction closed(*db, readCommitted());
  // A transaction on the closed connection only fails when it is started.
  EXPECT_THROW(closed.start(), DbError);
}

// The hook runs on the first open while the connection is already connected; the second open on an
// open connection does not run it again.
TEST_F(TransactionTest, AfterConnectRunsOnOpen) {
  Connection c(db->parameters());
  int calls = 0;
  c.setAfterConnect([&](Connection& conn) {
    ++calls;
    EXPECT_TRUE(conn.isConnected());
  });
  c.open();
  c.open();
  EXPECT_EQ(calls, 1);
}

// A failed open throws and leaves the connection disconnected.
TEST(ConnectionTest, MissingDatabaseGivesDbError) {
  ConnectionParameters p;
  p.database = QStringLiteral("/nonexistent/folder/none.fdb");
  Connection c(p);
  EXPECT_THROW(c.open(), DbError);
  EXPECT_FALSE(c.isConnected());
}

}  // namespace
