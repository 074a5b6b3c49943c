#pragma once
// A second local account for the length of a test, made with useradd and removed after it;
// only root can make one (jest() says whether it exists).

#include <QFile>
#include <QProcess>
#include <QString>

#include <unistd.h>

namespace testenv {

class InneKonto {
 public:
  InneKonto() {
    if (::geteuid() != 0 || !QFile::exists("/usr/sbin/useradd")) return;
    nazwa_ = QStringLiteral("ostr%1").arg(::getpid() % 100000);
    QProcess p;
    p.start("/usr/sbin/useradd", {"--no-create-home", "--shell", "/bin/sh", nazwa_});
    if (!p.waitForFinished(20000) || p.exitCode() != 0) {
      nazwa_.clear();
      return;
    }
    QProcess id;
    id.start("/usr/bin/id", {"-u", nazwa_});
    id.waitForFinished(5000);
    uid_ = id.readAll().trimmed().toInt();
  }
  ~InneKonto() {
    if (nazwa_.isEmpty()) return;
    QProcess p;
    p.start("/usr/sbin/userdel", {nazwa_});
    p.waitForFinished(20000);
  }
  bool jest() const { return uid_ > 0; }
  int uid() const { return uid_; }
  // Runs a shell command as this account; its output.
  QProcess* uruchom(const QString& polecenie) {
    auto* p = new QProcess;
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->start("/usr/bin/setpriv", {QStringLiteral("--reuid=%1").arg(uid_), QStringLiteral("--regid=%1").arg(uid_),
                                  "--clear-groups", "/bin/sh", "-c", polecenie});
    p->waitForStarted(5000);
    return p;
  }

 private:
  QString nazwa_;
  int uid_ = 0;
};

}  // namespace testenv
