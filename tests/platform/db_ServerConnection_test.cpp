/*
 * Runs the database layer against a Firebird server started by testenv::FirebirdServer; a case is
 * skipped when start returns a reason. A statement run after the server stops must raise a DbError
 * classed as a lost connection, not a lock conflict. The server must listen only on the loopback
 * address and refuse the well-known password. A port with no listener also counts as a lost
 * connection. requireAttachment on a Connection that was never opened throws the Polish message.
 */
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include "tests/support/FirebirdServer.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace platform::db;

namespace {

// No-wait makes a conflicting transaction fail at once instead of waiting for the other to end.
TransactionOptions readCommitted() { return TransactionOptions().readCommitted().recVersion().nowait(); }

TEST(ServerConnection, LostConnectionIsRecognised) {
  testenv::FirebirdServer server;
  const QString why = server.start();
  if (!why.isEmpty()) GTEST_SKIP() << "Firebird server test skipped: " << why.toStdString();

  ConnectionParameters p;
  p.database = server.database(QStringLiteral("remote.fdb"));
  p.user = QStringLiteral("SYSDBA");
  p.password = server.password();
  Connection db(p);
  // create makes the database file on the server, so the case needs no database prepared in
  // advance.
  db.create();

  Transaction tr(db, readCommitted());
  Statement s(tr);
  // mon$remote_protocol names the protocol of this very attachment; a value starting with TCP
  // shows the connection went through the server's network listener.
  s.setSql(QStringLiteral("select mon$remote_protocol from mon$attachments where mon$attachment_id = current_connection"));
  s.execute();
  EXPECT_TRUE(s.field(0).toString().startsWith(QLatin1String("TCP"))) << "really through the server";
  tr.commit();

  // The server goes away while db still holds its attachment.
  server.stop();

  try {
    Transaction after(db, readCommitted());
    Statement again(after);
    again.setSql(QStringLiteral("select 1 from rdb$database"));
    again.execute();
    FAIL() << "a statement ran on a dead server";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.text().toStdString();
    EXPECT_FALSE(e.isLockConflict());
  }
}

// The suite's servers are open to nobody but this machine, and to no one who knows only the
// well-known password.
TEST(ServerConnection, TestServerListensOnLoopbackOnlyWithAPasswordOfItsOwn) {
  testenv::FirebirdServer server;
  const QString why = server.start();
  if (!why.isEmpty()) GTEST_SKIP() << "Firebird server test skipped: " << why.toStdString();
  QProcess ss;
  // ss lists listening TCP sockets on the server's port with no header line; after simplified, the
  // fourth space-separated column is the local address.
  ss.start(QStringLiteral("ss"), {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(server.port())});
  ASSERT_TRUE(ss.waitForFinished(10000));
  QStringList adresy;
  for (const QString& l : QString::fromLocal8Bit(ss.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
    adresy << l.simplified().section(' ', 3, 3);
  EXPECT_EQ(adresy, QStringList{QStringLiteral("127.0.0.1:%1").arg(server.port())});

  EXPECT_GE(server.password().size(), 16);
  ConnectionParameters p;
  p.database = server.database(QStringLiteral("masterkey.fdb"));
  p.user = QStringLiteral("SYSDBA");
  p.password = QStringLiteral("masterkey");
  Connection db(p);
  try {
    db.create();
    FAIL() << "the well-known password opened the test server";
  } catch (const DbError& e) {
    EXPECT_TRUE(e.hasCode(335544472)) << e.text().toStdString();  // isc_login
  }
}

TEST(ServerConnection, UnreachableServerCountsAsLostConnection) {
  ConnectionParameters p;
  // A host/port:path name on a port freePort reports free, so no server is there to answer.
  p.database = QStringLiteral("127.0.0.1/%1:/tmp/none.fdb").arg(testenv::freePort());
  p.password = QStringLiteral("masterkey");
  Connection db(p);
  try {
    db.open();
    FAIL();
  } catch (const DbError& e) {
    EXPECT_TRUE(e.isConnectionLost()) << e.text().toStdString();
  }
}

}  // namespace

// The operator reads why nothing came: in Polish, as every message of the program.
TEST(ServerConnection, AConnectionNeverMadeIsToldInPolish) {
  // A default-constructed Connection has no attachment, so requireAttachment must throw.
  const platform::db::Connection polaczenie;
  try {
    polaczenie.requireAttachment();
    FAIL() << "no error";
  } catch (const platform::db::DbError& e) {
    EXPECT_EQ(e.text(), QString("Brak połączenia z bazą danych."));
  }
}
