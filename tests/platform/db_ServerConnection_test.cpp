#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <pwd.h>
#include <unistd.h>

using namespace platform::db;

namespace {

quint16 freePort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

TransactionOptions readCommitted() { return TransactionOptions().readCommitted().recVersion().nowait(); }

// A Firebird server of the test's own on a free loopback port, run as user firebird and
// stopped by its process id.
class FirebirdServer {
 public:
  ~FirebirdServer() {
    stop();
    if (!folder_.isEmpty()) QDir(folder_).removeRecursively();
  }

  // Empty on success, else why the server cannot run here.
  QString start() {
    if (!QFile::exists(QStringLiteral("/usr/sbin/firebird"))) return QStringLiteral("no /usr/sbin/firebird");
    if (!QFile::exists(QStringLiteral("/usr/bin/setpriv"))) return QStringLiteral("no /usr/bin/setpriv");
    const passwd* pw = getpwnam("firebird");
    if (!pw) return QStringLiteral("no user firebird");
    if (geteuid() != 0) return QStringLiteral("switching to user firebird needs root");
    // The server runs as firebird, which cannot enter the test's private folders.
    char tmpl[] = "/tmp/ostrelia-fbserver-XXXXXX";
    if (!mkdtemp(tmpl)) return QStringLiteral("cannot make a folder for the server");
    folder_ = QString::fromLocal8Bit(tmpl);
    QDir().mkpath(folder_ + "/lock");
    QDir().mkpath(folder_ + "/tmp");
    for (const QString& p : {folder_, folder_ + "/lock", folder_ + "/tmp"})
      if (chown(p.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0) return QStringLiteral("chown failed");

    port_ = freePort();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder_ + "/lock");
    env.insert(QStringLiteral("TMPDIR"), folder_ + "/tmp");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/bin/setpriv"),
                   {QStringLiteral("--reuid=firebird"), QStringLiteral("--regid=firebird"), QStringLiteral("--init-groups"),
                    QStringLiteral("/usr/sbin/firebird"), QStringLiteral("-p"), QString::number(port_)});
    if (!process_.waitForStarted(5000)) return QStringLiteral("the server did not start");
    for (int i = 0; i < 200; ++i) {
      QTcpSocket probe;
      probe.connectToHost(QHostAddress::LocalHost, port_);
      if (probe.waitForConnected(100)) return {};
      if (process_.state() == QProcess::NotRunning)
        return QStringLiteral("the server ended: ") + QString::fromLocal8Bit(process_.readAll());
      QThread::msleep(25);
    }
    return QStringLiteral("the server does not listen");
  }

  void stop() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();  // SIGKILL to its pid: the connection drops as on a network failure
      process_.waitForFinished(5000);
    }
  }

  QString database(const QString& file) const {
    return QStringLiteral("127.0.0.1/%1:%2/%3").arg(port_).arg(folder_, file);
  }

 private:
  QProcess process_;
  QString folder_;
  quint16 port_ = 0;
};

TEST(ServerConnection, LostConnectionIsRecognised) {
  FirebirdServer server;
  const QString why = server.start();
  if (!why.isEmpty()) GTEST_SKIP() << "Firebird server test skipped: " << why.toStdString();

  ConnectionParameters p;
  p.database = server.database(QStringLiteral("remote.fdb"));
  p.user = QStringLiteral("SYSDBA");
  p.password = QStringLiteral("masterkey");
  Connection db(p);
  try {
    db.create();
  } catch (const DbError& e) {
    if (e.hasCode(335544472))  // isc_login: this machine's SYSDBA password is not the preseeded one
      GTEST_SKIP() << "Firebird server test skipped: " << e.text().toStdString();
    throw;
  }

  Transaction tr(db, readCommitted());
  Statement s(tr);
  s.setSql(QStringLiteral("select mon$remote_protocol from mon$attachments where mon$attachment_id = current_connection"));
  s.execute();
  EXPECT_TRUE(s.field(0).toString().startsWith(QLatin1String("TCP"))) << "really through the server";
  tr.commit();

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

TEST(ServerConnection, UnreachableServerCountsAsLostConnection) {
  ConnectionParameters p;
  p.database = QStringLiteral("127.0.0.1/%1:/tmp/none.fdb").arg(freePort());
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
