#pragma once
// A Firebird server of the test's own on a free port of 127.0.0.1 only, run as user firebird
// with its lock and temporary folders private and a SYSDBA password of its own, made at
// random (the well-known one opens nothing), and stopped by its process id.

#include "tests/support/LocalServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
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
    if (!QFile::exists(kSystemSecurity)) return QStringLiteral("no ") + kSystemSecurity;
    const passwd* pw = getpwnam("firebird");
    if (!pw) return QStringLiteral("no user firebird");
    if (geteuid() != 0) return QStringLiteral("switching to user firebird needs root");
    // The server runs as firebird, which cannot enter the test's private folders.
    char tmpl[] = "/tmp/ostrelia-fbserver-XXXXXX";
    if (!mkdtemp(tmpl)) return QStringLiteral("cannot make a folder for the server");
    folder_ = QString::fromLocal8Bit(tmpl);
    port_ = freePort();
    password_ = randomPassword();
    const QString why = makeRoot();
    if (!why.isEmpty()) return why;
    for (const QString& p : {folder_, folder_ + "/lock", folder_ + "/tmp", folder_ + "/root", folder_ + "/root/security3.fdb"})
      if (chown(p.toLocal8Bit().constData(), pw->pw_uid, pw->pw_gid) != 0) return QStringLiteral("chown failed");

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), folder_ + "/root");
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder_ + "/lock");
    env.insert(QStringLiteral("TMPDIR"), folder_ + "/tmp");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // The server dies with the test process, however that ends. Its configuration, not "-p"
    // (which listens on every interface), names the address and the port.
    process_.start(QStringLiteral("/usr/bin/setpriv"),
                   {QStringLiteral("--reuid=firebird"), QStringLiteral("--regid=firebird"), QStringLiteral("--init-groups"),
                    QStringLiteral("--pdeathsig=KILL"), QStringLiteral("/usr/sbin/firebird")});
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
  qint64 pid() const { return process_.processId(); }
  // SYSDBA's password on this server.
  const QString& password() const { return password_; }

  // Makes the shared database with the demo data on this server through the create-db
  // script given. Empty on success, else the script's output.
  QString createDemoDatabase(const QString& file, const QString& script) const {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_PASSWORD"), password_);
    run.setProcessEnvironment(env);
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

  // Starts the server and makes the demo database on it through the create-db script given,
  // with unforced writes: the tests check locking and links, not the disk, and run shorter so.
  // Empty when ready, else why; skip is set where this machine cannot run a server test.
  QString startWithDemoDatabase(const QString& file, const QString& script, bool& skip) {
    skip = true;
    const QString why = start();
    if (!why.isEmpty()) return why;
    const QString failed = createDemoDatabase(file, script);
    if (failed.contains(QLatin1String("user name and password are not defined")))
      return QStringLiteral("this machine's SYSDBA password is not the preseeded one");
    skip = false;
    if (!failed.isEmpty()) return failed;
    QProcess gfix;
    gfix.setProcessChannelMode(QProcess::MergedChannels);
    gfix.start(QStringLiteral("gfix"), {"-w", "async", "-user", "SYSDBA", "-password", password_, database(file)});
    if (gfix.waitForFinished(30000) && gfix.exitCode() == 0) return {};
    const QString out = QString::fromLocal8Bit(gfix.readAll());
    return out.isEmpty() ? QStringLiteral("gfix failed") : out;
  }

 private:
  // The installed server's folder of plugins and character sets (multiarch: /usr/lib/<triplet>/).
  static QString installedLib() {
    for (const QString& d : QDir(QStringLiteral("/usr/lib")).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs)) {
      const QString lib = QStringLiteral("/usr/lib/") + d + QStringLiteral("/firebird/3.0");
      if (QFile::exists(lib + QStringLiteral("/plugins"))) return lib;
    }
    return QStringLiteral("/usr/lib/firebird/3.0");
  }
  inline static const QString kSystemSecurity = QStringLiteral("/var/lib/firebird/3.0/system/security3.fdb");

  // Letters and digits from the system's random source, as the server mode makes its own.
  static QString randomPassword() {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString p;
    for (int i = 0; i < 24; ++i) p += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters) - 1)]);
    return p;
  }

  // A Firebird root of the server's own: a SuperServer opens its security database for
  // itself alone, so each server of the tests has a copy with its own SYSDBA password; the
  // rest comes from the installed server.
  QString makeRoot() {
    const QString lib = installedLib();
    const QString root = folder_ + "/root";
    for (const QString& d : {folder_ + "/lock", folder_ + "/tmp", folder_ + "/setup-lock", root + "/intl"}) QDir().mkpath(d);
    // The character sets are found only from a copy of the library, not through a link.
    if (!QFile::copy(lib + "/intl/libfbintl.so", root + "/intl/libfbintl.so") ||
        !QFile::copy(lib + "/intl/fbintl.conf", root + "/intl/fbintl.conf") ||
        !QFile::link(lib + "/plugins", root + "/plugins") || !QFile::link(lib + "/firebird.msg", root + "/firebird.msg") ||
        !QFile::copy(lib + "/plugins.conf", root + "/plugins.conf") ||
        !QFile::copy(kSystemSecurity, root + "/security3.fdb"))
      return QStringLiteral("cannot make the server's Firebird root from ") + lib;
    QFile::setPermissions(root + "/security3.fdb", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup);
    auto write = [](const QString& file, const QString& text) {
      QFile f(file);
      return f.open(QIODevice::WriteOnly) && f.write(text.toUtf8()) == text.toUtf8().size();
    };
    if (!write(root + "/firebird.conf", QStringLiteral("RemoteBindAddress = 127.0.0.1\nRemoteServicePort = %2\n"
                                                       "UdfAccess = None\nSecurityDatabase = %1/security3.fdb\n")
                                            .arg(root)
                                            .arg(port_)) ||
        !write(root + "/databases.conf",
               QStringLiteral("security.db = %1/security3.fdb\n{\n  RemoteAccess = false\n}\n").arg(root)))
      return QStringLiteral("cannot write the server's configuration");
    // The copy is opened alone here, so the password is set embedded.
    QProcess isql;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), root);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder_ + "/setup-lock");
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-user"), QStringLiteral("SYSDBA"),
                                           root + "/security3.fdb"});
    isql.write(QStringLiteral("create or alter user SYSDBA password '%1';\ncommit;\n").arg(password_).toLatin1());
    isql.closeWriteChannel();
    if (!isql.waitForFinished(30000) || isql.exitCode() != 0 || !isql.readAll().trimmed().isEmpty())
      return QStringLiteral("cannot set the SYSDBA password of the server's security database");
    return {};
  }

  QProcess process_;
  QString folder_;
  QString password_;
  int port_ = 0;
};

}  // namespace testenv
