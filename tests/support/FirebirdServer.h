#pragma once
// A Firebird server of the test's own on a free loopback port, run as user firebird with
// its lock and temporary folders private, and stopped by its process id.

#include "tests/support/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testenv {

class FirebirdServer {
 public:
  FirebirdServer() = default;
  FirebirdServer(const FirebirdServer&) = delete;
  FirebirdServer& operator=(const FirebirdServer&) = delete;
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
      if (acceptsConnections(port_)) return {};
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

  // "127.0.0.1/port:/folder/file", as a workstation's "SerwerBaza" names it.
  QString database(const QString& file) const {
    return QStringLiteral("127.0.0.1/%1:%2/%3").arg(port_).arg(folder_, file);
  }
  int port() const { return port_; }

  // Makes the shared database with the demo data on this server through the create-db
  // script given. Empty on success, else the script's output.
  QString createDemoDatabase(const QString& file, const QString& script) const {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(script, {database(file), QStringLiteral("--demo")});
    const bool finished = run.waitForFinished(120000);
    if (!finished) {
      run.kill();
      run.waitForFinished();
    }
    if (finished && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0) return {};
    const QString out = QString::fromLocal8Bit(run.readAll());
    return out.isEmpty() ? QStringLiteral("create-db failed") : out;
  }

 private:
  QProcess process_;
  QString folder_;
  int port_ = 0;
};

}  // namespace testenv
