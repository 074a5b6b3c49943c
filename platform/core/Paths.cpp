#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace platform::paths {
namespace {

QString fromEnv(const char* name) { return qEnvironmentVariable(name); }

QString homeFolder() {
  QString home = fromEnv("HOME");
  return home.isEmpty() ? QDir::homePath() : home;
}

QString xdgData() {
  QString d = fromEnv("XDG_DATA_HOME");
  return d.isEmpty() ? homeFolder() + "/.local/share" : d;
}

QString xdgConfig() {
  QString d = fromEnv("XDG_CONFIG_HOME");
  return d.isEmpty() ? homeFolder() + "/.config" : d;
}

}  // namespace

QString programFolder() {
  QString d = fromEnv("OSTRELIA_PROGRAM_DIR");
  if (!d.isEmpty()) return QDir::cleanPath(d);
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  QFileInfo self("/proc/self/exe");
  return self.canonicalFilePath().isEmpty() ? QDir::currentPath() : QFileInfo(self.canonicalFilePath()).absolutePath();
}

QString userDataFolder() {
  QString d = fromEnv("OSTRELIA_DATA_DIR");
  return QDir::cleanPath(d.isEmpty() ? xdgData() + "/brimal/OstreliaPXD" : d);
}

QString userRegistryFile() {
  QString f = fromEnv("BRIMAL_USER_REGISTRY");
  return QDir::cleanPath(f.isEmpty() ? xdgConfig() + "/BRIMAL/registry.ini" : f);
}

QString machineRegistryFile() {
  QString f = fromEnv("BRIMAL_MACHINE_REGISTRY");
  return QDir::cleanPath(f.isEmpty() ? QStringLiteral("/etc/brimal/registry.ini") : f);
}

QString lockFolder() {
  QString d = fromEnv("BRIMAL_LOCK_DIR");
  return QDir::cleanPath(d.isEmpty() ? QStringLiteral("/run/lock/brimal") : d);
}

QString certificateFolder() { return QDir::cleanPath(xdgData() + "/brimal/certs"); }

QString temporaryFolder() {
  QString base = fromEnv("TMPDIR");
  if (base.isEmpty()) base = QStringLiteral("/tmp");
  QString d = QDir::cleanPath(base + "/ostrelia-" + QString::number(getuid()));
  ensureFolder(d, true);
  return d;
}

bool ensureFolder(const QString& path, bool privateToUser) {
  QDir dir;
  if (!dir.mkpath(path)) return false;
  if (privateToUser)
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return true;
}

}  // namespace platform::paths
