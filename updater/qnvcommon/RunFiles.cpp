#include "updater/qnvcommon/RunFiles.h"

#include "updater/qnvcommon/Pipes.h"

#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::io::NamedLock;

namespace {

constexpr int kOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// "<instance> Run." as a file name of the lock folder.
QByteArray runPrefix(const QString& instance) {
  return QFile::encodeName(QFileInfo(NamedLock::fileFor(QStringLiteral("Global\\") + instance + QStringLiteral(" Run"),
                                                        QString(), QStringLiteral("/")))
                               .fileName()) +
         '.';
}

bool isRunName(const QByteArray& name) { return name.contains(" Run."); }

QList<QByteArray> entriesOf(int dir) {
  QList<QByteArray> names;
  const int copy = ::dup(dir);
  DIR* d = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!d) {
    if (copy >= 0) ::close(copy);
    return names;
  }
  ::rewinddir(d);
  while (dirent* e = ::readdir(d)) {
    const QByteArray name(e->d_name);
    if (name != "." && name != "..") names << name;
  }
  ::closedir(d);
  return names;
}

// Removes name from the open folder, a folder with all it holds, never through a link.
bool removeTree(int dir, const QByteArray& name, int depth = 0) {
  struct stat st {};
  if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return ::unlinkat(dir, name.constData(), 0) == 0;
  if (depth > 32) return false;
  const int sub = ::openat(dir, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return false;
  for (const QByteArray& entry : entriesOf(sub)) removeTree(sub, entry, depth + 1);
  ::close(sub);
  return ::unlinkat(dir, name.constData(), AT_REMOVEDIR) == 0;
}

int openLockFolder() {
  return ::open(QFile::encodeName(platform::paths::lockFolder()).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Whether an entry of the open folder is a run file (a regular file only its owner may
// open) and held now; owner tells whose it is.
bool heldRunFile(int dir, const QByteArray& name, bool& isRunFile, unsigned& owner, struct stat& st) {
  isRunFile = false;
  const int fd = ::openat(dir, name.constData(), O_RDONLY | kOpenFlags);
  if (fd < 0) {
    // A link, a socket: no run file.
    ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW);
    return false;
  }
  bool held = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) == 0) {
    isRunFile = true;
    owner = st.st_uid;
    // A file being made is held before it counts; one free is left behind, and is removed
    // while held here, so its maker, finding it taken, makes another.
    held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held) {
      struct stat now {};
      if (::fstatat(dir, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
          now.st_dev == st.st_dev && ::fstat(dir, &now) == 0 && now.st_uid == ::geteuid())
        ::unlinkat(dir, name.constData(), 0);
    }
  }
  ::close(fd);
  return held;
}

QString describeEntry(const QString& folder, const QByteArray& name, const struct stat& st) {
  return QStringLiteral("%1/%2 (konto %3, tryb %4)")
      .arg(folder, QFile::decodeName(name))
      .arg(st.st_uid)
      .arg(QString::number(st.st_mode, 8));
}

QByteArray markFile(const QString& instance, const char* mark) {
  return QFile::encodeName(NamedLock::fileFor(QStringLiteral("Global\\") + instance, QStringLiteral(".") + QLatin1String(mark),
                                              QNVRuntimeFolder()));
}

}  // namespace

QString QNVLockFolder() { return QNVRuntimeFolder() + QStringLiteral("/blokady"); }

bool RunFile::take(const QString& instance, QString* why) {
  release();
  NamedLock::prepareFolder();
  const QString folder = platform::paths::lockFolder();
  auto fail = [&](const QString& text) {
    if (why) *why = folder + QStringLiteral(": ") + text;
    if (dir_ >= 0) ::close(dir_);
    dir_ = -1;
    return false;
  };
  dir_ = openLockFolder();
  struct stat st {};
  if (dir_ < 0) return fail(QStringLiteral("nie można otworzyć katalogu blokad: ") + QString::fromLocal8Bit(std::strerror(errno)));
  // Root's (the machine's folder) or this account's own (one account, no service).
  if (::fstat(dir_, &st) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid()))
    return fail(QStringLiteral("katalog blokad nie należy do roota (właściciel %1)").arg(st.st_uid));
  const QByteArray prefix = runPrefix(instance);
  for (int attempt = 0; attempt < 20; ++attempt) {
    quint64 random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) return fail(QStringLiteral("brak liczb losowych"));
    const QByteArray name = prefix + QByteArray::number(random, 16).rightJustified(16, '0');
    const int fd = ::openat(dir_, name.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    ::fchmod(fd, 0600);
    struct stat made {}, there {};
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    // Taken for one left behind and removed in between: another name.
    if (!held || ::fstat(fd, &made) != 0 || ::fstatat(dir_, name.constData(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        made.st_ino != there.st_ino || made.st_dev != there.st_dev) {
      if (::fstat(fd, &made) == 0 && ::fstatat(dir_, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
          made.st_ino == there.st_ino)
        ::unlinkat(dir_, name.constData(), 0);
      ::close(fd);
      continue;
    }
    fd_ = fd;
    name_ = name;
    return true;
  }
  return fail(QStringLiteral("nie można założyć pliku pracy programu"));
}

void RunFile::release() {
  if (fd_ >= 0) {
    struct stat mine {}, there {};
    if (::fstat(fd_, &mine) == 0 && ::fstatat(dir_, name_.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        mine.st_ino == there.st_ino && mine.st_dev == there.st_dev)
      ::unlinkat(dir_, name_.constData(), 0);
    ::close(fd_);
  }
  if (dir_ >= 0) ::close(dir_);
  fd_ = dir_ = -1;
  name_.clear();
}

std::vector<RunHolder> ProgramHolders(const QString& instance) {
  std::vector<RunHolder> holders;
  const int dir = openLockFolder();
  if (dir < 0) return holders;
  struct stat folder {};
  const bool owner = ::fstat(dir, &folder) == 0 && folder.st_uid == ::geteuid();
  const QByteArray prefix = runPrefix(instance);
  for (const QByteArray& name : entriesOf(dir)) {
    if (!name.startsWith(prefix)) continue;
    bool runFile = false;
    unsigned uid = 0;
    struct stat st {};
    if (heldRunFile(dir, name, runFile, uid, st))
      holders.push_back({uid, platform::paths::lockFolder() + '/' + QFile::decodeName(name)});
    else if (!runFile && owner)
      removeTree(dir, name);
  }
  ::close(dir);
  return holders;
}

QStringList ClearLockFolder() {
  QStringList removed;
  const int dir = openLockFolder();
  if (dir < 0) return removed;
  for (const QByteArray& name : entriesOf(dir)) {
    bool runFile = false;
    unsigned uid = 0;
    struct stat st {};
    if (isRunName(name) && heldRunFile(dir, name, runFile, uid, st)) continue;
    if (runFile) continue;  // left behind, and already gone
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const QString what = describeEntry(platform::paths::lockFolder(), name, st);
    removed << (removeTree(dir, name) ? QStringLiteral("usunięto ") : QStringLiteral("nie można usunąć ")) + what;
  }
  ::close(dir);
  return removed;
}

bool ServiceMarked(const QString& instance, const char* mark) {
  struct stat st {};
  return ::lstat(markFile(instance, mark).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

ServiceMark::ServiceMark(const QString& instance, const char* mark) : file_(markFile(instance, mark)) {
  const int fd = ::open(file_.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::fchmod(fd, 0644);
    ::close(fd);
  }
}

ServiceMark::~ServiceMark() { ::unlink(file_.constData()); }
