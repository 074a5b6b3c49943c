#include "updater/qnvcommon/RunFiles.h"

#include "updater/qnvcommon/Pipes.h"

#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <cerrno>
#include <cstdio>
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
// However deep a tree is, no more than one folder is open at a time: each folder met is
// first moved up into dir under a name of its own, and emptied from there.
bool removeTree(int dir, const QByteArray& name) {
  QList<QByteArray> pending{name};
  bool removed = true;
  for (int moved = 0; !pending.isEmpty();) {
    const QByteArray next = pending.takeFirst();
    struct stat st {};
    if (::fstatat(dir, next.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      removed = removed && errno == ENOENT;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      removed = ::unlinkat(dir, next.constData(), 0) == 0 && removed;
      continue;
    }
    const int sub = ::openat(dir, next.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) {
      // Swapped for a link or a file since: it goes as any entry does.
      if ((errno == ENOTDIR || errno == ELOOP) && (::unlinkat(dir, next.constData(), 0) == 0 || errno == ENOENT)) continue;
      removed = false;
      continue;
    }
    for (const QByteArray& entry : entriesOf(sub)) {
      struct stat inner {};
      if (::fstatat(sub, entry.constData(), &inner, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(inner.st_mode)) {
        ::unlinkat(sub, entry.constData(), 0);
        continue;
      }
      for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray up = name + ".usuwany." + QByteArray::number(++moved);
        if (::renameat2(sub, entry.constData(), dir, up.constData(), RENAME_NOREPLACE) == 0) {
          pending << up;
          break;
        }
        if (errno != EEXIST) break;
      }
    }
    ::close(sub);
    if (::unlinkat(dir, next.constData(), AT_REMOVEDIR) != 0 && errno != ENOENT) removed = false;
  }
  return removed;
}

int openFolder(const QString& folder) {
  return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int openLockFolder() { return openFolder(platform::paths::lockFolder()); }

// The folder the lock folder stands in (/run/lock): where a program keeps its run file
// while the lock folder is not the machine's yet, under the lock folder's name.
QString outerFolder() { return QFileInfo(platform::paths::lockFolder()).absolutePath(); }
QByteArray outerPrefix(const QString& instance) {
  return QFile::encodeName(QFileInfo(platform::paths::lockFolder()).fileName()) + '.' + runPrefix(instance);
}
bool isOuterRunName(const QByteArray& name) {
  return name.startsWith(QFile::encodeName(QFileInfo(platform::paths::lockFolder()).fileName()) + '.') && isRunName(name);
}

// Root's with the sticky bit, as /run/lock is: nobody can move or remove another's entry.
bool sharedByAll(const struct stat& st) { return S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0; }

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

// A new run file in the open folder under prefix, held; -1 with why.
int makeRunFile(int dir, const QByteArray& prefix, QByteArray& made, QString& why) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    quint64 random = 0;
    if (::getrandom(&random, sizeof random, 0) != sizeof random) {
      why = QStringLiteral("brak liczb losowych");
      return -1;
    }
    const QByteArray name = prefix + QByteArray::number(random, 16).rightJustified(16, '0');
    const int fd = ::openat(dir, name.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      why = QString::fromLocal8Bit(std::strerror(errno));
      return -1;
    }
    ::fchmod(fd, 0600);
    struct stat mine {}, there {};
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    const bool same = ::fstat(fd, &mine) == 0 && ::fstatat(dir, name.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                      mine.st_ino == there.st_ino && mine.st_dev == there.st_dev;
    // Taken for one left behind and removed in between: another name.
    if (!held || !same) {
      if (same) ::unlinkat(dir, name.constData(), 0);
      ::close(fd);
      continue;
    }
    made = name;
    return fd;
  }
  why = QStringLiteral("nie można założyć pliku pracy programu");
  return -1;
}

}  // namespace

QString QNVLockFolder() { return QNVRuntimeFolder() + QStringLiteral("/blokady"); }

// In the machine's lock folder when it is root's (or, with no service, this account's own);
// while it is missing or another's, beside it in the folder it stands in, which the service
// looks at too: no program is kept from running or left unseen because of who came first.
bool RunFile::take(const QString& instance, QString* why) {
  release();
  NamedLock::prepareFolder();
  const QString folder = platform::paths::lockFolder();
  QString problem;
  struct stat st {};
  dir_ = openLockFolder();
  if (dir_ < 0)
    problem = QStringLiteral("nie można otworzyć katalogu blokad: ") + QString::fromLocal8Bit(std::strerror(errno));
  else if (::fstat(dir_, &st) != 0 || (st.st_uid != 0 && st.st_uid != ::geteuid()))
    problem = QStringLiteral("katalog blokad nie należy do roota (właściciel %1)").arg(st.st_uid);
  else if ((fd_ = makeRunFile(dir_, runPrefix(instance), name_, problem)) >= 0)
    return true;
  if (dir_ >= 0) ::close(dir_);
  dir_ = openFolder(outerFolder());
  if (dir_ >= 0 && ::fstat(dir_, &st) == 0 && sharedByAll(st)) {
    QString outerProblem;
    if ((fd_ = makeRunFile(dir_, outerPrefix(instance), name_, outerProblem)) >= 0) return true;
    problem += QStringLiteral("; ") + outerFolder() + QStringLiteral(": ") + outerProblem;
  }
  if (dir_ >= 0) ::close(dir_);
  dir_ = -1;
  if (why) *why = folder + QStringLiteral(": ") + problem;
  return false;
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

namespace {

// The held run files of the open folder under prefix; the folder's owner removes what it
// meets there that is no run file.
void holdersIn(const QString& folder, const QByteArray& prefix, std::vector<RunHolder>& holders) {
  const int dir = openFolder(folder);
  if (dir < 0) return;
  struct stat st {};
  const bool owner = ::fstat(dir, &st) == 0 && st.st_uid == ::geteuid();
  for (const QByteArray& name : entriesOf(dir)) {
    if (!name.startsWith(prefix)) continue;
    bool runFile = false;
    unsigned uid = 0;
    if (heldRunFile(dir, name, runFile, uid, st))
      holders.push_back({uid, folder + '/' + QFile::decodeName(name)});
    else if (!runFile && owner)
      removeTree(dir, name);
  }
  ::close(dir);
}

// Clears the open folder of what passes isOurs and is no held run file.
void clearIn(const QString& folder, const std::function<bool(const QByteArray&)>& isOurs, QStringList& removed) {
  const int dir = openFolder(folder);
  if (dir < 0) return;
  for (const QByteArray& name : entriesOf(dir)) {
    if (!isOurs(name)) continue;
    bool runFile = false;
    unsigned uid = 0;
    struct stat st {};
    if (isRunName(name) && heldRunFile(dir, name, runFile, uid, st)) continue;
    if (runFile) continue;  // left behind, and already gone
    if (::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const QString what = describeEntry(folder, name, st);
    removed << (removeTree(dir, name) ? QStringLiteral("usunięto ") : QStringLiteral("nie można usunąć ")) + what;
  }
  ::close(dir);
}

}  // namespace

std::vector<RunHolder> ProgramHolders(const QString& instance) {
  std::vector<RunHolder> holders;
  holdersIn(platform::paths::lockFolder(), runPrefix(instance), holders);
  // Programs started while the lock folder was missing or another's keep theirs beside it.
  holdersIn(outerFolder(), outerPrefix(instance), holders);
  return holders;
}

QStringList ClearLockFolder() {
  QStringList removed;
  clearIn(platform::paths::lockFolder(), [](const QByteArray&) { return true; }, removed);
  // Beside it only run names of the lock folder's own: the folder it stands in is others' too.
  clearIn(outerFolder(), isOuterRunName, removed);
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
