#include "platform/io/NamedLock.h"

#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <vector>
#include <grp.h>
#include <pwd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::io {
namespace {

constexpr const char* kGlobal = "Global\\";
constexpr const char* kLocal = "Local\\";

QString scoped(const QString& name, unsigned uid) {
  if (name.startsWith(QLatin1String(kGlobal), Qt::CaseInsensitive)) return name.mid(int(std::strlen(kGlobal)));
  if (name.startsWith(QLatin1String(kLocal), Qt::CaseInsensitive))
    return name.mid(int(std::strlen(kLocal))) + QStringLiteral(".u%1").arg(uid);
  return name;
}

QString withoutPrefix(const QString& name) { return scoped(name, ::geteuid()); }

bool isLocal(const QString& name) { return name.startsWith(QLatin1String(kLocal), Qt::CaseInsensitive); }

// The user's own folder, 0700 and theirs, or an empty text with the reason.
QString privateFolder(QString& why) {
  const QString folder = paths::userRuntimeFolder();
  if (!QFileInfo::exists(folder)) paths::ensureFolder(folder, true);
  struct stat st {};
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    why = QStringLiteral("%1: not a folder of this account").arg(folder);
    return {};
  }
  if ((st.st_mode & 077) != 0) ::chmod(QFile::encodeName(folder).constData(), 0700);
  return folder;
}

// One file name per lock name, and never a path out of the folder.
QString escapeName(const QString& name) {
  QString out;
  for (const QChar c : name) {
    if (c == '%' || c == '/' || c.unicode() < 0x20)
      out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  if (out.startsWith('.')) out.replace(0, 1, QStringLiteral("%2e"));
  return out;
}

bool flockRetry(int fd, int op) {
  int rc;
  do {
    rc = ::flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// A gate or a probe is held for a moment only; one held longer is held on purpose, by an
// account that may open the file, and is not waited for without end.
constexpr int kMomentMs = 2000;

// op without LOCK_NB, tried until it is had, stop turns true or the moment has passed.
bool flockFor(int fd, int op, const std::function<bool()>& stop, int limitMs = kMomentMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  for (;;) {
    if (flockRetry(fd, op | LOCK_NB)) return true;
    if (errno != EWOULDBLOCK) return false;
    if ((stop && stop()) || std::chrono::steady_clock::now() >= end) {
      errno = EWOULDBLOCK;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

// Only where the folder it stands in is this account's own (one account, no service): the
// machine's folder in a folder others share is the service's to make, and a program that
// made it would own it, shutting every other account out.
void NamedLock::prepareFolder() {
  const QString folder = paths::lockFolder();
  if (QDir(folder).exists()) return;
  const QString outer = QFileInfo(folder).absolutePath();
  struct stat st {};
  if (::lstat(QFile::encodeName(outer).constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  QDir().mkpath(folder);
  ::chmod(QFile::encodeName(folder).constData(), 01777);
}

NamedLock::NamedLock(const QString& name, const QString& folder)
    : name_(withoutPrefix(name)), given_(name), folder_(folder) {}

NamedLock::~NamedLock() { close(); }

QString NamedLock::fileFor(const QString& name, const QString& suffix, const QString& folder) {
  if (!folder.isEmpty()) return folder + '/' + escapeName(withoutPrefix(name)) + suffix;
  if (isLocal(name))
    return paths::userRuntimeFolder() + '/' + escapeName(name.mid(int(std::strlen(kLocal)))) + suffix;
  return paths::lockFolder() + '/' + escapeName(withoutPrefix(name)) + suffix;
}

namespace {

// Never blocks on a FIFO or a device, never follows a link, never takes a terminal.
constexpr int kOpenFlags = O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;

// What a lock file at a name must be, and who may put right what is not: a file no other
// account can open, so no other account can hold, link or judge what its maker relies on.
struct Expected {
  mode_t mode = 0600;
  bool mayReplace = false; // this account owns the folder: what is no lock file of its own goes
};

enum class Verdict { Good, Bad, Closed };

bool folderInfo(const QString& name, const QString& given, QString& folder, struct stat& st, QString& why) {
  if (!given.isEmpty()) {
    folder = given;
    QDir().mkpath(folder);
  } else if (isLocal(name)) {
    folder = privateFolder(why);
    if (folder.isEmpty()) return false;
  } else {
    NamedLock::prepareFolder();
    folder = paths::lockFolder();
  }
  if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = QStringLiteral("%1: brak katalogu blokad").arg(folder);
    return false;
  }
  return true;
}

Expected expectedIn(const struct stat& folder) {
  Expected e;
  e.mayReplace = folder.st_uid == ::geteuid();
  return e;
}

// A regular file of one link (no other name can be given the rights it gets) of this
// account; Closed when it is another account's, or this account's with another mode.
Verdict judge(const struct stat& st, const Expected& e) {
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1) return Verdict::Bad;
  if (st.st_uid != ::geteuid() || (st.st_mode & 07777) != e.mode) return Verdict::Closed;
  return Verdict::Good;
}

QString accountName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QStringLiteral("%1 (uid %2)").arg(QString::fromLocal8Bit(found->pw_name)).arg(uid);
  return QStringLiteral("uid %1").arg(uid);
}

QString kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return QStringLiteral("potok FIFO");
  if (S_ISLNK(mode)) return QStringLiteral("dowiązanie symboliczne");
  if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("urządzenie");
  if (S_ISSOCK(mode)) return QStringLiteral("gniazdo");
  if (S_ISDIR(mode)) return QStringLiteral("katalog");
  return QStringLiteral("plik");
}

// What was found, and whose it is, for whoever is told that the name counts as held.
QString describe(const QByteArray& path, const struct stat& st, Verdict v) {
  const QString what = v == Verdict::Closed ? QStringLiteral("plik blokady bez praw dla innych kont")
                                            : QStringLiteral("to nie jest zwykły plik blokady");
  return QStringLiteral("%1: %2 (%3, właściciel %4, grupa %5, tryb %6, dowiązań %7)")
      .arg(QString::fromLocal8Bit(path), what, kindOf(st.st_mode), accountName(st.st_uid))
      .arg(st.st_gid)
      .arg(QString::number(st.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')))
      .arg(qulonglong(st.st_nlink));
}

// Removes what was judged, and not something put in its place since.
bool removeIfSame(const QByteArray& path, const struct stat& judged) {
  struct stat now {};
  if (::lstat(path.constData(), &now) != 0) return errno == ENOENT;
  if (now.st_dev != judged.st_dev || now.st_ino != judged.st_ino) return false;
  return (S_ISDIR(now.st_mode) ? ::rmdir(path.constData()) : ::unlink(path.constData())) == 0;
}

bool mine(const struct stat& st) { return st.st_uid == ::geteuid(); }

}  // namespace

int NamedLock::openFile(const QString& suffix) {
  QString folder;
  struct stat dir {};
  if (!folderInfo(given_, folder_, folder, dir, error_)) return -1;
  const Expected e = expectedIn(dir);
  const QByteArray path = QFile::encodeName(fileFor(given_, suffix, folder_));
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = ::open(path.constData(), O_RDWR | kOpenFlags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, e.mode);
      if (fd < 0 && errno == EEXIST) continue;
      if (fd >= 0) {
        // Made here: its mode is ours to give, whatever our umask was.
        ::fchmod(fd, e.mode);
        return fd;
      }
    }
    const int openError = errno;
    struct stat st {};
    if (fd >= 0 ? ::fstat(fd, &st) != 0 : ::lstat(path.constData(), &st) != 0) {
      if (fd < 0 && errno == ENOENT) continue;
      error_ = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(fd >= 0 ? errno : openError)));
      if (fd >= 0) ::close(fd);
      return -1;
    }
    const Verdict v = judge(st, e);
    if (fd >= 0 && v == Verdict::Good) return fd;
    // This account's own file of one link: only its mode is put right.
    if (fd >= 0 && v == Verdict::Closed && mine(st)) {
      ::fchmod(fd, e.mode);
      return fd;
    }
    if (fd >= 0) ::close(fd);
    if (e.mayReplace && removeIfSame(path, st)) continue;
    error_ = describe(path, st, v);
    return -1;
  }
  error_ = QStringLiteral("%1: nie można założyć pliku blokady").arg(QString::fromLocal8Bit(path));
  return -1;
}

QString NamedLock::nameForAccount(const QString& name, unsigned uid) { return scoped(name, uid); }

// Turning the exclusive probe into the shared hold is not one step for flock: a second
// creator could probe in between and also find itself alone. Creators pass one at a time
// through the gate; a look at the name waits for a creator in the gate.
class NamedLock::Gate {
 public:
  Gate(NamedLock& lock, int op, const std::function<bool()>& stop) : fd_(lock.openFile(QStringLiteral(".gate"))) {
    if (fd_ >= 0 && !flockFor(fd_, op, stop)) {
      lock.error_ = QStringLiteral("%1: blokada zajęta przez inny proces").arg(lock.name_);
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Gate() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

bool NamedLock::create(bool* existed, const std::function<bool()>& stop) {
  if (existed) *existed = false;
  if (holdFd_ >= 0) return true;
  // Only a creator that asks whether it is alone probes, and only a probe needs the gate:
  // a gate another holds for good keeps nobody from merely holding the name.
  std::optional<Gate> gate;
  if (existed) {
    gate.emplace(*this, LOCK_EX, stop);
    if (!gate->ok()) return false;
  }
  const int fd = openFile(QStringLiteral(".lock"));
  if (fd < 0) return false;
  // A free exclusive probe means nobody else holds the name.
  if (existed) *existed = !flockRetry(fd, LOCK_EX | LOCK_NB);
  // Another holder's probe passes at once; a lock held exclusively for good must not
  // keep anyone waiting.
  const bool shared = flockFor(fd, LOCK_SH, stop);
  if (!shared) {
    error_ = errno == EWOULDBLOCK ? QStringLiteral("%1: przerwano czekanie na zwolnienie blokady").arg(name_)
                                  : QStringLiteral("flock: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
    return false;
  }
  holdFd_ = fd;
  return true;
}

bool NamedLock::tryOwn() {
  if (owned_) return true;
  if (ownFd_ < 0) ownFd_ = openFile(QStringLiteral(".own"));
  if (ownFd_ < 0) return false;
  owned_ = flockRetry(ownFd_, LOCK_EX | LOCK_NB);
  return owned_;
}

bool NamedLock::waitOwn(const std::function<bool()>& stop, int sliceMs) {
  for (;;) {
    if (tryOwn()) return true;
    if (ownFd_ < 0) return false;
    if (stop && stop()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(sliceMs));
  }
}

void NamedLock::release() {
  if (ownFd_ >= 0 && owned_) flockRetry(ownFd_, LOCK_UN);
  owned_ = false;
}

void NamedLock::close() {
  release();
  if (ownFd_ >= 0) ::close(ownFd_);
  if (holdFd_ >= 0) ::close(holdFd_);
  ownFd_ = holdFd_ = -1;
}

bool NamedLock::exists(const QString& name, QString* why, const QString& inFolder) {
  QString folder, problem;
  struct stat dir {};
  if (!folderInfo(name, inFolder, folder, dir, problem)) {
    if (why) *why = problem;
    return false;
  }
  const Expected e = expectedIn(dir);
  const QByteArray path = QFile::encodeName(fileFor(name, QStringLiteral(".lock"), inFolder));
  // Not in the middle of a creator's probe, which would look like a free name.
  const QByteArray gatePath = QFile::encodeName(fileFor(name, QStringLiteral(".gate"), inFolder));
  const int gate = ::open(gatePath.constData(), O_RDONLY | kOpenFlags);
  struct stat gateSt {};
  // A gate held for longer than a creator's moment is no creator's, and what is no lock
  // file is no gate: both are looked past.
  if (gate >= 0 && ::fstat(gate, &gateSt) == 0 && judge(gateSt, e) != Verdict::Bad) flockFor(gate, LOCK_SH, {});
  struct GateClose {
    int fd;
    ~GateClose() {
      if (fd >= 0) ::close(fd);
    }
  } gateClose{gate};
  const int fd = ::open(path.constData(), O_RDONLY | kOpenFlags);
  if (fd < 0 && errno == ENOENT) return false;
  struct stat st {};
  if (fd >= 0 ? ::fstat(fd, &st) != 0 : ::lstat(path.constData(), &st) != 0) {
    if (fd < 0 && errno == ENOENT) return false;
    if (fd >= 0) ::close(fd);
    if (why) *why = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
    return true;
  }
  const Verdict v = judge(st, e);
  // What this account cannot use is held by someone else, unless this account owns the folder.
  if (v == Verdict::Bad || fd < 0 || (!mine(st) && !e.mayReplace)) {
    if (fd >= 0) ::close(fd);
    // Nobody can hold what is no lock file: the folder's owner clears the name.
    if (v == Verdict::Bad && e.mayReplace && removeIfSame(path, st)) return false;
    if (why) *why = describe(path, st, v);
    return true;
  }
  const bool free = flockRetry(fd, LOCK_EX | LOCK_NB);
  if (free) flockRetry(fd, LOCK_UN);
  ::close(fd);
  // Another account's file, opened by the folder's owner: held or not, as it stands.
  return !free;
}

bool NamedLock::ownedElsewhere(const QString& name, const QString& inFolder) {
  QString folder, problem;
  struct stat dir {};
  if (!folderInfo(name, inFolder, folder, dir, problem)) return false;
  const int fd = ::open(QFile::encodeName(fileFor(name, QStringLiteral(".own"), inFolder)).constData(), O_RDONLY | kOpenFlags);
  if (fd < 0) return false;
  struct stat st {};
  const bool trusted = ::fstat(fd, &st) == 0 && judge(st, expectedIn(dir)) != Verdict::Bad;
  const bool owned = trusted && !flockRetry(fd, LOCK_SH | LOCK_NB) && errno == EWOULDBLOCK;
  ::close(fd);
  return owned;
}

}  // namespace platform::io
