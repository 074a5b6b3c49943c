#pragma once
// A print server of the test's own: cupsd on a free loopback port with its folders in a
// temporary folder, queues added with lpadmin, stopped by its process id.

#include "platform/report/CupsBackend.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cups/cups.h>

#include <chrono>
#include <thread>

namespace testenv {

class PrivateCups {
 public:
  PrivateCups() : dir_(QStringLiteral("/tmp/ostrelia-cups-XXXXXX")) {
    // Filters run as the print user: the folders must be reachable by it.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                           QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    for (const char* sub : {"etc", "spool/tmp", "cache", "state", "log", "out"}) QDir().mkpath(path(sub));
    QFile::setPermissions(path("out"), QFileDevice::Permissions(0x7777));
    port_ = freePort();
    write("etc/cups-files.conf", QStringLiteral("ServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                                                "CacheDir %1/cache\nStateDir %1/state\nErrorLog %1/log/error_log\n"
                                                "AccessLog %1/log/access_log\nPageLog %1/log/page_log\n"
                                                "FileDevice Yes\nPrintcap %1/printcap\n")
                                     .arg(dir_.path()));
    write("etc/cupsd.conf", QStringLiteral("Listen 127.0.0.1:%1\nLogLevel info\nWebInterface No\nBrowsing No\n"
                                           "DefaultAuthType None\nJobRetryLimit 0\nPreserveJobHistory Yes\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n"
                                           "  </Limit>\n</Policy>\n")
                                .arg(port_));
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(QStringLiteral("/usr/sbin/cupsd"),
                   {"-f", "-c", path("etc/cupsd.conf"), "-s", path("etc/cups-files.conf")});
    process_.waitForStarted(5000);
    for (int i = 0; i < 500 && process_.state() == QProcess::Running && !acceptsConnections(port_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Every client of this process (libcups, lpadmin) talks to this server.
    qputenv("CUPS_SERVER", server().toLatin1());
    cupsSetServer(server().toLatin1().constData());
  }
  ~PrivateCups() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();  // SIGTERM to the cupsd this object started
      if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
    // A later server may take the port: it starts with nothing learned of this one.
    platform::report::CupsBackend::forgetServer(server());
  }
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  // The cupsd's process id, to freeze it (SIGSTOP) and let it go on (SIGCONT).
  qint64 pid() const { return process_.processId(); }
  bool running() const { return process_.state() == QProcess::Running && acceptsConnections(port_); }
  QString server() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
  QString path(const QString& relative) const { return dir_.path() + '/' + relative; }
  QString log() const {
    QFile f(path("log/error_log"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }

  // lpadmin with the arguments; its output when it fails, else empty.
  QString lpadmin(const QStringList& arguments) const { return command(QStringLiteral("lpadmin"), arguments); }
  // An administration command of /usr/sbin (cupsdisable, cupsreject, ...) against this
  // server; its output when it fails, else empty.
  QString command(const QString& name, const QStringList& arguments) const {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/sbin/") + name, QStringList{"-h", server()} + arguments);
    if (!p.waitForFinished(30000)) return name + QStringLiteral(" did not finish");
    const QString out = QString::fromUtf8(p.readAll());
    return p.exitCode() == 0 ? QString() : out;
  }

  // A queue writing what it prints into out/<name>.pdf.
  QString addFileQueue(const QString& name, const QString& description, const QString& ppd) const {
    return lpadmin({"-p", name, "-E", "-v", QStringLiteral("file://%1").arg(outputFile(name)), "-P", ppd, "-D",
                    description});
  }
  QString outputFile(const QString& name) const { return path("out/" + name + ".pdf"); }

  // A raw queue sending to a socket on loopback.
  QString addRawQueue(const QString& name, int port) const {
    return lpadmin({"-p", name, "-E", "-v", QStringLiteral("socket://127.0.0.1:%1").arg(port), "-m",
                    "raw"});
  }

 private:
  void write(const QString& relative, const QString& text) const {
    QFile f(path(relative));
    f.open(QIODevice::WriteOnly);
    f.write(text.toUtf8());
  }

  QTemporaryDir dir_;
  QProcess process_;
  int port_ = 0;
};

}  // namespace testenv
