#pragma once
// A desktop of the case's own: its programs are registered in the case's folders only (none of
// the machine's), and each is a script on the PATH that records how it was started, so a test
// sees what would have opened without opening anything.

#include "tests/support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

namespace testenv {

class FakeDesktop {
 public:
  FakeDesktop() : root_(makeFolder("pulpit" + QString::number(next()++))) {
    for (const char* d : {"data/applications", "system/applications", "config", "etc", "bin", "zapisy"})
      QDir().mkpath(root_ + '/' + d);
    // The machine's types of files, as every desktop has them.
    QFile::link("/usr/share/mime", root_ + "/system/mime");
    qputenv("XDG_DATA_HOME", (root_ + "/data").toLocal8Bit());
    qputenv("XDG_DATA_DIRS", (root_ + "/system").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root_ + "/config").toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", (root_ + "/etc").toLocal8Bit());
    // The plain desktop: no desktop environment's own settings are asked.
    for (const char* v : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                          "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "MAILER", "BROWSER"})
      qunsetenv(v);
    qputenv("PATH", (root_ + "/bin:").toLocal8Bit() + qgetenv("PATH"));
  }

  // A program on the PATH that records its arguments, one a line, each start ended by ".".
  QString program(const QString& name) {
    const QString path = root_ + "/bin/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + record(name) + "'; done\necho . >> '" +
             record(name) + "'\n")
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  QString record(const QString& name) const { return root_ + "/zapisy/" + name; }
  // The starts of the program recorded so far, each its list of arguments.
  QList<QStringList> starts(const QString& name) const {
    QFile f(record(name));
    QList<QStringList> out;
    if (!f.open(QIODevice::ReadOnly)) return out;
    QStringList one;
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
      if (line == ".") {
        out << one;
        one.clear();
      } else {
        one << line;
      }
    }
    return out;
  }
  // Waits (a bounded time) for that many starts of the program.
  QList<QStringList> waitForStarts(const QString& name, int count = 1) const {
    QElapsedTimer t;
    t.start();
    while (starts(name).size() < count && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return starts(name);
  }

  // A desktop entry in the user's applications folder.
  void entry(const QString& id, const QString& body) {
    QFile f(root_ + "/data/applications/" + id);
    f.open(QIODevice::WriteOnly);
    f.write(("[Desktop Entry]\n" + body).toUtf8());
  }
  // The entry an application of the fake PATH starts with Exec, registered for the types.
  void application(const QString& id, const QString& exec, const QString& types, const QString& more = {}) {
    entry(id, "Type=Application\nName=" + id + "\nExec=" + exec + "\nMimeType=" + types + "\n" + more);
  }
  // The user's choice of the default program for a type (an empty id: none).
  void setDefault(const QString& type, const QString& id) {
    defaults_[type] = id;
    QFile f(root_ + "/config/mimeapps.list");
    f.open(QIODevice::WriteOnly);
    f.write("[Default Applications]\n");
    for (auto it = defaults_.cbegin(); it != defaults_.cend(); ++it)
      if (!it.value().isEmpty()) f.write((it.key() + "=" + it.value() + ";\n").toUtf8());
  }

 private:
  static int& next() {
    static int n = 0;
    return n;
  }
  QString root_;
  QMap<QString, QString> defaults_;
};

}  // namespace testenv
