/*
 * Resolves where the program's folders and files live, reading an environment variable on each
 * call and falling back to XDG or fixed defaults, and narrows those folders and files so that only
 * their owner can use them. The getters only compute names, except temporaryFolder and
 * prepareFirebirdLockFolder, which create what they name. prepareFirebirdLockFolder also exports
 * FIREBIRD_LOCK, so later calls to firebirdLockFolder in this process return the folder it
 * checked. makeUserFilesPrivate uses makePrivateTree, and makePrivateTree uses ensureFolder and
 * ownFolder.
 */
#include "platform/core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::paths {
namespace {

// qEnvironmentVariable gives an empty string both for an unset variable and for one set to
// nothing, so every fallback below treats these two cases alike.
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
  // Without an application object, the executable's folder comes from the resolved /proc/self/exe
  // link; if that link cannot be resolved, the current folder is used instead.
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

QString userRuntimeFolder() {
  const QString base = fromEnv("XDG_RUNTIME_DIR");
  struct stat st {};
  // The runtime folder is taken only when it is a directory owned by the real uid that grants
  // nothing to group or others. A folder with mode 0700 passes; one with mode 0755 falls back to
  // "run" in the user data folder.
  if (!base.isEmpty() && ::stat(QFile::encodeName(base).constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
      st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
    return QDir::cleanPath(base + "/brimal");
  return QDir::cleanPath(userDataFolder() + "/run");
}

QString firebirdLockFolder() {
  const QString d = fromEnv("FIREBIRD_LOCK");
  return QDir::cleanPath(d.isEmpty() ? userRuntimeFolder() + "/firebird" : d);
}

QString prepareFirebirdLockFolder() {
  // This is read before the qputenv below, which always sets the variable. A second call in the
  // same process therefore takes the folder as named from outside and leaves its mode alone.
  const bool own = fromEnv("FIREBIRD_LOCK").isEmpty();
  const QString folder = firebirdLockFolder();
  qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
  const QByteArray name = QFile::encodeName(folder);
  struct stat st {};
  // lstat does not follow links, so a symlink planted at this name fails the S_ISDIR check instead
  // of passing as its target.
  if (::lstat(name.constData(), &st) != 0) {
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QFileInfo::exists(parent)) ensureFolder(parent, true);
    // If a concurrent creator made the folder first, mkdir fails with EEXIST; that is accepted,
    // and the lstat that follows reads the folder that now exists.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
      return QStringLiteral("Nie można utworzyć folderu blokad bazy danych %1: %2.").arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
    if (::lstat(name.constData(), &st) != 0)
      return QStringLiteral("Nie można utworzyć folderu blokad bazy danych %1.").arg(folder);
  }
  if (!S_ISDIR(st.st_mode)) return QStringLiteral("Folder blokad bazy danych %1 nie jest folderem.").arg(folder);
  if (st.st_uid != ::geteuid())
    return QStringLiteral("Folder blokad bazy danych %1 należy do innego użytkownika (Permission denied).").arg(folder);
  // The folder chosen here is private; one named by FIREBIRD_LOCK may be shared on purpose.
  if (own && (st.st_mode & 077) != 0) ::chmod(name.constData(), st.st_mode & 0700);
  return {};
}

QString certificateFolder() { return QDir::cleanPath(xdgData() + "/brimal/certs"); }

QString temporaryFolder() {
  QString base = fromEnv("TMPDIR");
  if (base.isEmpty()) base = QStringLiteral("/tmp");
  // The folder name carries the real uid, so accounts never share it; for uid 1000 with no TMPDIR
  // it is /tmp/ostrelia-1000. It is set to 0700 on every call.
  QString d = QDir::cleanPath(base + "/ostrelia-" + QString::number(getuid()));
  ensureFolder(d, true);
  return d;
}

bool ensureFolder(const QString& path, bool privateToUser) {
  QDir dir;
  // mkpath also succeeds for a folder that already exists, so a private folder is narrowed to 0700
  // again on each call.
  if (!dir.mkpath(path)) return false;
  if (privateToUser)
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return true;
}

namespace {

// A folder others share (sticky, like /tmp) or that is not ours is never narrowed.
bool ownFolder(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
         !(st.st_mode & S_ISVTX);
}

void narrowFile(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  struct stat st {};
  if (::lstat(name.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077))
    ::chmod(name.constData(), st.st_mode & 0700);
}

}  // namespace

void makeUserFilesPrivate() {
  makePrivateTree(userDataFolder());
  const QString registry = userRegistryFile();
  const QString folder = QFileInfo(registry).absolutePath();
  if (!QFileInfo::exists(folder)) ensureFolder(folder, true);
  if (ownFolder(folder)) QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  narrowFile(registry);
  // The lock file next to the registry file is narrowed the same way; narrowFile skips it when it
  // is missing or is not a regular file.
  narrowFile(registry + QStringLiteral(".lock"));
}

bool makePrivateTree(const QString& path) {
  if (!QFileInfo::exists(path) && !ensureFolder(path, true)) return false;
  // The walk below happens only after the root passes ownFolder, so a shared or foreign tree is
  // never changed.
  if (!ownFolder(path)) return false;
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QByteArray name = QFile::encodeName(it.next());
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
    // Permission bits for group and others are cleared. For example, a folder at 0755 becomes
    // 0700, a folder at 02775 keeps its setgid bit and becomes 02700, a file at 0644 becomes 0600,
    // and a file at 04755 loses its setuid bit and becomes 0700.
    const mode_t narrowed = S_ISDIR(st.st_mode) ? (st.st_mode & 07700) | S_IRWXU : st.st_mode & 07700 & ~(S_ISUID | S_ISGID);
    if ((st.st_mode & 07777) != narrowed) ::chmod(name.constData(), narrowed);
  }
  return true;
}

}  // namespace platform::paths
