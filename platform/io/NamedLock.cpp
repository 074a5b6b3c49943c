#include "platform/io/NamedLock.h"

#include "platform/core/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

struct FileAccess {
  std::atomic<unsigned> mode{0660};
  std::atomic<long> group{-1};
};

FileAccess& fileAccess() {
  static FileAccess access;
  return access;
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

// The folder is shared by every account: sticky and world-writable, as /tmp is.
void NamedLock::prepareFolder() {
  const QString folder = paths::lockFolder();
  if (QDir(folder).exists()) return;
  QDir().mkpath(folder);
  ::chmod(QFile::encodeName(folder).constData(), 01777);
}

NamedLock::NamedLock(const QString& name) : name_(withoutPrefix(name)), given_(name) {}

NamedLock::~NamedLock() { close(); }

QString NamedLock::fileFor(const QString& name, const QString& suffix) {
  if (isLocal(name))
    return paths::userRuntimeFolder() + '/' + escapeName(name.mid(int(std::strlen(kLocal)))) + suffix;
  return paths::lockFolder() + '/' + escapeName(withoutPrefix(name)) + suffix;
}

int NamedLock::openFile(const QString& suffix) {
  const bool local = isLocal(given_);
  if (local) {
    if (privateFolder(error_).isEmpty()) return -1;
  } else {
    prepareFolder();
  }
  const QByteArray path = QFile::encodeName(fileFor(given_, suffix));
  const mode_t mode = local ? 0600 : mode_t(fileAccess().mode.load());
  const long group = fileAccess().group.load();
  int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, mode);
  // In a sticky shared folder the kernel may refuse O_CREAT on another account's file
  // (protected_regular); the file is there, so open it as it is.
  if (fd < 0 && errno == EACCES) fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    error_ = QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(path), QString::fromLocal8Bit(std::strerror(errno)));
    return -1;
  }
  // The accounts meant to share the lock must be able to hold it, whatever our umask was.
  struct stat st {};
  if (local && (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid())) {
    error_ = QStringLiteral("%1: not a file of this account").arg(QString::fromLocal8Bit(path));
    ::close(fd);
    return -1;
  }
  if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) {
    if (group >= 0 && st.st_gid != gid_t(group)) [[maybe_unused]] int rc = ::fchown(fd, uid_t(-1), gid_t(group));
    if ((st.st_mode & 0777) != mode) ::fchmod(fd, mode);
  }
  return fd;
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

void NamedLock::setFileAccess(unsigned mode, long group) {
  fileAccess().mode = mode & 0777;
  fileAccess().group = group;
}

bool NamedLock::create(bool* existed, const std::function<bool()>& stop) {
  if (existed) *existed = false;
  if (holdFd_ >= 0) return true;
  const Gate gate(*this, LOCK_EX, stop);
  if (!gate.ok()) return false;
  const int fd = openFile(QStringLiteral(".lock"));
  if (fd < 0) return false;
  // A free exclusive probe means nobody else holds the name.
  const bool alone = flockRetry(fd, LOCK_EX | LOCK_NB);
  if (existed) *existed = !alone;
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

bool NamedLock::exists(const QString& name) {
  const QByteArray path = QFile::encodeName(fileFor(name, QStringLiteral(".lock")));
  // Not in the middle of a creator's probe, which would look like a free name.
  const QByteArray gatePath = QFile::encodeName(fileFor(name, QStringLiteral(".gate")));
  const int gate = ::open(gatePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // A gate held for longer than a creator's moment is no creator's: looked past.
  if (gate >= 0) flockFor(gate, LOCK_SH, {});
  struct GateClose {
    int fd;
    ~GateClose() {
      if (fd >= 0) ::close(fd);
    }
  } gateClose{gate};
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno != ENOENT;
  const bool free = flockRetry(fd, LOCK_EX | LOCK_NB);
  ::close(fd);
  return !free;
}

}  // namespace platform::io
