#pragma once
// A workstation of the point of sale as a process of its own (tests/serwer/stanowisko), for
// the tests and the benchmark of several workstations on one Firebird server.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QThread>

#include <string>

namespace testenv {

// One workstation: its program folder with "OstreliaPXD.ini" naming the server's database,
// its own data folder, settings, lock and temporary folders; its output kept in a file.
class Stanowisko {
 public:
  // folder: a new folder of its own; program: the stanowisko_serwera executable; haslo: the
  // server's SYSDBA password, stored as a workstation stores the site's password.
  Stanowisko(const QString& folder, const QString& baza, const QString& program, const QString& haslo)
      : folder_(folder), program_(program) {
    for (const char* f : {"program", "dane", "home/.config", "home/.local/share", "tmp", "locks", "runtime", "fblock"})
      QDir().mkpath(folder_ + '/' + QLatin1String(f));
    QFile::setPermissions(folder_ + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(folder_ + "/program/OstreliaPXD.ini");
    ini.open(QIODevice::WriteOnly);
    ini.write(QStringLiteral("[Polaczenie]\nSerwerBaza=%1\nSerwerSkrot=serwer\n").arg(baza).toUtf8());
    ini.close();
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("OSTRELIA_PROGRAM_DIR", folder_ + "/program");
    env.insert("OSTRELIA_DATA_DIR", folder_ + "/dane");
    env.insert("BRIMAL_USER_REGISTRY", folder_ + "/home/.config/BRIMAL/registry.ini");
    env.insert("BRIMAL_LOCK_DIR", folder_ + "/locks");
    env.insert("HOME", folder_ + "/home");
    env.insert("XDG_CONFIG_HOME", folder_ + "/home/.config");
    env.insert("XDG_DATA_HOME", folder_ + "/home/.local/share");
    env.insert("XDG_RUNTIME_DIR", folder_ + "/runtime");
    env.insert("TMPDIR", folder_ + "/tmp");
    env.insert("FIREBIRD_LOCK", folder_ + "/fblock");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    proces_.setProcessEnvironment(env);
    QProcess zapis;
    zapis.setProcessEnvironment(env);
    zapis.start(program_, {QStringLiteral("--haslo-serwera")});
    zapis.write((haslo + QLatin1Char('\n')).toUtf8());
    zapis.closeWriteChannel();
    zapis.waitForFinished(30000);
  }
  ~Stanowisko() {
    if (proces_.state() != QProcess::NotRunning) {
      proces_.kill();
      proces_.waitForFinished(5000);
    }
  }

  // An environment variable of the workstation's next starts.
  void zmienna(const QString& nazwa, const QString& wartosc) {
    QProcessEnvironment env = proces_.processEnvironment();
    env.insert(nazwa, wartosc);
    proces_.setProcessEnvironment(env);
  }
  // A line to the running workstation's standard input.
  void napisz(const QString& linia) {
    proces_.write((linia + QLatin1Char('\n')).toUtf8());
    proces_.waitForBytesWritten(5000);
  }
  bool dziala() {
    if (proces_.state() != QProcess::NotRunning) proces_.waitForFinished(0);
    return proces_.state() != QProcess::NotRunning;
  }
  // Killed as a workstation is switched off: nothing it held in memory survives.
  void zabij() {
    proces_.kill();
    proces_.waitForFinished(5000);
  }

  bool uruchom(const QStringList& argumenty) {
    ++uruchomien_;
    proces_.setStandardOutputFile(wyjscie());
    proces_.setStandardErrorFile(folder_ + QStringLiteral("/stderr-%1.txt").arg(uruchomien_));
    proces_.start(program_, argumenty);
    return proces_.waitForStarted(10000);
  }
  // Waits until a line of the output starts with poczatek; false at the limit or the end.
  bool czekaj_na(const QString& poczatek, int sekund = 60) {
    for (int i = 0; i < sekund * 50; ++i) {
      for (const QString& l : linie())
        if (l.startsWith(poczatek)) return true;
      if (proces_.state() == QProcess::NotRunning) break;
      QThread::msleep(20);
    }
    for (const QString& l : linie())
      if (l.startsWith(poczatek)) return true;
    return false;
  }
  int zakoncz(int sekund = 60) {
    if (!proces_.waitForFinished(sekund * 1000)) {
      proces_.kill();
      proces_.waitForFinished(5000);
      return -1;
    }
    return proces_.exitStatus() == QProcess::NormalExit ? proces_.exitCode() : -1;
  }
  QStringList linie() const {
    QFile f(wyjscie());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  QStringList zaczynajace(const QString& poczatek) const {
    QStringList w;
    for (const QString& l : linie())
      if (l.startsWith(poczatek)) w << l;
    return w;
  }
  std::string opis() const {
    QFile e(folder_ + QStringLiteral("/stderr-%1.txt").arg(uruchomien_));
    e.open(QIODevice::ReadOnly);
    return (linie().mid(0, 40).join('\n') + "\n--- stderr:\n" + QString::fromUtf8(e.readAll().left(4000))).toStdString();
  }
  QString plik(const QString& nazwa) const { return folder_ + '/' + nazwa; }

 private:
  QString wyjscie() const { return folder_ + QStringLiteral("/wyjscie-%1.txt").arg(uruchomien_); }
  QString folder_;
  QString program_;
  QProcess proces_;
  int uruchomien_ = 0;
};

}  // namespace testenv
