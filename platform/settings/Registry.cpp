#include "platform/settings/Registry.h"

#include "platform/core/Paths.h"
#include "platform/settings/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform::settings {
namespace {

// Root's lock file that no other account may open: flock needs only read access, so a
// file others can open is one they can hold for good. One that is not so is replaced (a
// new file: whoever holds the old one holds nothing). -1 when none can be had.
int openRootsLockFile(const QByteArray& path) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0) return fd;
    if (fd >= 0) ::close(fd);
    const QByteArray fresh = path + '.' + QByteArray::number(qint64(::getpid()));
    ::unlink(fresh.constData());
    fd = ::open(fresh.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) continue;
    if (::rename(fresh.constData(), path.constData()) == 0) return fd;
    ::close(fd);
    ::unlink(fresh.constData());
  }
  return -1;
}

// Holds an flock on "<file>.lock" for the lifetime of the object. The wait is bounded:
// past it the file is read or written without the lock, as when the lock file cannot be
// opened at all (a save replaces the file whole, so a reader never sees half of one).
class FileLock {
 public:
  FileLock(const QString& file, bool exclusive, bool privateToUser) {
    const QString folder = QFileInfo(file).absolutePath();
    if (privateToUser && !QFileInfo::exists(folder))
      paths::ensureFolder(folder, true);
    else
      QDir().mkpath(folder);
    const QByteArray path = QFile::encodeName(file + ".lock");
    for (int attempt = 0; attempt < 3; ++attempt) {
      const bool rootsOwn = !privateToUser && ::geteuid() == 0;
      fd_ = rootsOwn ? openRootsLockFile(path)
                     : ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, privateToUser ? 0600 : 0666);
      if (fd_ < 0) return;
      if (!lockFor(exclusive ? LOCK_EX : LOCK_SH)) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
      // Replaced by another of root's processes meanwhile: the lock is on the new file.
      struct stat held {}, now {};
      if (!rootsOwn || (::fstat(fd_, &held) == 0 && ::stat(path.constData(), &now) == 0 && held.st_ino == now.st_ino &&
                        held.st_dev == now.st_dev))
        return;
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  bool lockFor(int op) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      if (::flock(fd_, op | LOCK_NB) == 0) return true;
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  int fd_ = -1;
};

// Registry text may hold anything; the file holds one line per value.
QString escape(const QString& s, bool name) {
  QString out;
  out.reserve(s.size());
  for (int i = 0; i < s.size(); ++i) {
    const QChar c = s[i];
    const bool edge = i == 0 || i == s.size() - 1;
    if (c == '\\')
      out += QLatin1String("\\\\");
    else if (c == '\n')
      out += QLatin1String("\\n");
    else if (c == '\r')
      out += QLatin1String("\\r");
    else if (c == '\t')
      out += QLatin1String("\\t");
    else if (c.unicode() < 0x20 || (edge && c == ' ') ||
             (name && (c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#')))))
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else
      out += c;
  }
  return out;
}

QString unescape(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (int i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 >= s.size()) {
      out += s[i];
      continue;
    }
    const QChar n = s[++i];
    if (n == 'n')
      out += '\n';
    else if (n == 'r')
      out += '\r';
    else if (n == 't')
      out += '\t';
    else if (n == 'x' && i + 2 < s.size()) {
      bool ok = false;
      const int code = s.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        out += QChar(code);
        i += 2;
      } else {
        out += n;
      }
    } else {
      out += n;
    }
  }
  return out;
}

// What tells one version of the file from another: a save renames a new file into place,
// so the inode changes; an edit in place changes the size or the time.
struct Stamp {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  bool operator==(const Stamp&) const = default;
};

Stamp stampOf(const QString& file) {
  struct stat st {};
  Stamp s;
  if (::stat(QFile::encodeName(file).constData(), &st) != 0) return s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return s;
}

// Each file is parsed once and again only after it changed: a large settings file must
// not be read whole for every value.
class ParsedFiles {
 public:
  std::shared_ptr<const IniFile> get(const QString& file) {
    const Stamp now = stampOf(file);
    std::lock_guard<std::mutex> g(mutex_);
    auto it = files_.find(file);
    if (it != files_.end() && it->second.stamp == now) return it->second.ini;
    auto ini = std::make_shared<const IniFile>(file);
    files_[file] = {now, ini};
    return ini;
  }
  void forget(const QString& file) {
    std::lock_guard<std::mutex> g(mutex_);
    files_.erase(file);
  }

 private:
  struct Entry {
    Stamp stamp;
    std::shared_ptr<const IniFile> ini;
  };
  std::mutex mutex_;
  std::map<QString, Entry> files_;
};

ParsedFiles& parsed() {
  static ParsedFiles p;
  return p;
}

// A copy to change and save; the parsed file is read again after the save.
class Edit {
 public:
  Edit(const QString& file, bool privateToUser) : file_(file), ini_(*parsed().get(file)) {
    ini_.setPrivate(privateToUser);
  }
  ~Edit() { parsed().forget(file_); }
  IniFile* operator->() { return &ini_; }

 private:
  QString file_;
  IniFile ini_;
};

bool startsWithKey(const QString& section, const QString& key) {
  return section.size() > key.size() && section[key.size()] == '\\' &&
         section.startsWith(key, Qt::CaseInsensitive);
}

}  // namespace

Registry::Registry(Root root)
    : file_(root == Root::CurrentUser ? paths::userRegistryFile() : paths::machineRegistryFile()),
      private_(root == Root::CurrentUser) {}

Registry Registry::atFile(const QString& file) { return Registry(file); }

QString Registry::normalizeKey(const QString& key) {
  QStringList parts = key.split('\\', Qt::SkipEmptyParts);
  return parts.join('\\');
}

QString Registry::joinKey(const QString& key, const QString& sub) {
  return normalizeKey(key + '\\' + sub);
}

bool Registry::keyExists(const QString& key) const {
  const QString k = normalizeKey(key);
  FileLock lock(file_, false, private_);
  const std::shared_ptr<const IniFile> ini = parsed().get(file_);
  if (k.isEmpty()) return true;
  if (ini->sectionExists(k)) return true;
  for (const QString& s : ini->sections())
    if (startsWithKey(s, k)) return true;
  return false;
}

bool Registry::createKey(const QString& key) {
  const QString k = normalizeKey(key);
  if (k.isEmpty()) return true;
  FileLock lock(file_, true, private_);
  Edit ini(file_, private_);
  if (ini->sectionExists(k)) return true;
  ini->addSection(k);
  return ini->save();
}

std::optional<QString> Registry::readValue(const QString& key, const QString& name) const {
  const QString k = normalizeKey(key);
  FileLock lock(file_, false, private_);
  const std::shared_ptr<const IniFile> ini = parsed().get(file_);
  const QString n = escape(name, true);
  if (!ini->valueExists(k, n)) return std::nullopt;
  return unescape(ini->readString(k, n));
}

bool Registry::writeValue(const QString& key, const QString& name, const QString& value) {
  const QString k = normalizeKey(key);
  FileLock lock(file_, true, private_);
  Edit ini(file_, private_);
  ini->writeString(k, escape(name, true), escape(value, false));
  return !ini->isModified() || ini->save();
}

bool Registry::deleteValue(const QString& key, const QString& name) {
  const QString k = normalizeKey(key);
  FileLock lock(file_, true, private_);
  Edit ini(file_, private_);
  const QString n = escape(name, true);
  if (!ini->valueExists(k, n)) return false;
  ini->deleteKey(k, n);
  return ini->save();
}

bool Registry::deleteKey(const QString& key) {
  const QString k = normalizeKey(key);
  if (k.isEmpty()) return false;
  FileLock lock(file_, true, private_);
  Edit ini(file_, private_);
  bool found = false;
  for (const QString& s : ini->sections()) {
    if (s.compare(k, Qt::CaseInsensitive) == 0 || startsWithKey(s, k)) {
      ini->eraseSection(s);
      found = true;
    }
  }
  return found && ini->save();
}

QStringList Registry::valueNames(const QString& key) const {
  const QString k = normalizeKey(key);
  FileLock lock(file_, false, private_);
  const std::shared_ptr<const IniFile> ini = parsed().get(file_);
  QStringList out;
  for (const QString& n : ini->keys(k)) out << unescape(n);
  return out;
}

QStringList Registry::subkeys(const QString& key) const {
  const QString k = normalizeKey(key);
  FileLock lock(file_, false, private_);
  const std::shared_ptr<const IniFile> ini = parsed().get(file_);
  QStringList out;
  for (const QString& s : ini->sections()) {
    QString rest;
    if (k.isEmpty())
      rest = s;
    else if (startsWithKey(s, k))
      rest = s.mid(k.size() + 1);
    else
      continue;
    const QString first = rest.section('\\', 0, 0);
    bool seen = false;
    for (const QString& o : out)
      if (o.compare(first, Qt::CaseInsensitive) == 0) seen = true;
    if (!seen && !first.isEmpty()) out << first;
  }
  return out;
}

}  // namespace platform::settings
