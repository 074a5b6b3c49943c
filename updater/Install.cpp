// Installing a prepared version, running the version's scripts, and the service's own
// update through a script that outlives it.
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include "platform/core/Clock.h"
#include "platform/core/Cp1250.h"
#include "platform/core/Paths.h"
#include "platform/settings/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <optional>
#include <thread>
#include <utility>
#include <vector>
#include <unistd.h>

extern char** environ;

namespace qnv {
namespace {

constexpr int kStillActive = 259;
// The second line of an installation's record once its post-update script has started.
constexpr const char* kScriptStarted = "post_update.cmd uruchomiony";

QString withSeparator(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }
QByteArray native(const QString& path) { return QFile::encodeName(path); }
QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A descriptor closed when it goes out of scope.
class Fd final {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The folder name inside an open folder, never through a link.
int openFolderAt(int parent, const QByteArray& name) {
  return ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool presentAt(int folder, const QByteArray& name, struct stat* st = nullptr) {
  struct stat own {};
  return ::fstatat(folder, name.constData(), st ? st : &own, AT_SYMLINK_NOFOLLOW) == 0;
}

bool present(const QString& path) {
  struct stat st {};
  return ::lstat(native(path).constData(), &st) == 0;
}

// Root's, or the service's own account's, and nobody else may write in it.
bool ownedAndClosed(const struct stat& st) {
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & 022) == 0;
}

// The refusal of a folder or file another account owns or may write.
EQNVError notRootsAlone(const QString& where, const struct stat& st) {
  return EQNVError(where + QStringLiteral(" musi należeć do roota i nikt inny nie może w nim pisać (właściciel %1, prawa %2)")
                               .arg(st.st_uid)
                               .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

// Makes a folder's entries (a rename, a new file) last through a power cut.
void syncFolder(int folder) { ::fsync(folder); }

// The folder's entry names, sorted.
QList<QByteArray> entriesOf(int folder) {
  const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
  if (!dir) {
    const int error = errno;
    if (own >= 0) ::close(own);
    throw EQNVError(QStringLiteral("Bład odczytu katalogu ") + systemMessage(error));
  }
  QList<QByteArray> names;
  while (const dirent* e = ::readdir(dir)) names << QByteArray(e->d_name);
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// A file replacing a program keeps it a program, even from an archive without modes.
void keepExecuteBits(int from, int to, const QByteArray& name) {
  struct stat old {}, now {};
  if (!presentAt(to, name, &old) || !S_ISREG(old.st_mode) || (old.st_mode & 0111) == 0) return;
  if (!presentAt(from, name, &now) || !S_ISREG(now.st_mode)) return;
  if ((now.st_mode & 0111) != (old.st_mode & 0111))
    ::fchmodat(from, name.constData(), (now.st_mode | (old.st_mode & 0111)) & 07777, 0);
}

// Copies a regular file between open folders as name + ".part" beside its destination.
bool copyAt(int from, int to, const QByteArray& name, const QByteArray& partial) {
  Fd in(::openat(from, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (!in.valid() || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  ::unlinkat(to, partial.constData(), 0);
  Fd out(::openat(to, partial.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0755));
  if (!out.valid()) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out.get(), buffer + done, size_t(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return false;
      done += w;
    }
  }
  return ::fsync(out.get()) == 0;
}

// rename(2) replaces the old file at once, so no moment leaves it missing, and it
// never writes through a link standing there. Across file systems the file is copied
// beside its destination and renamed over it, then the source removed.
bool moveFileAt(int from, int to, const QByteArray& name, int& error) {
  if (::renameat(from, name.constData(), to, name.constData()) == 0) return true;
  error = errno;
  if (error != EXDEV) return false;
  const QByteArray partial = name + ".part";
  errno = 0;
  if (!copyAt(from, to, name, partial) || ::renameat(to, partial.constData(), to, name.constData()) != 0) {
    error = errno ? errno : EIO;
    ::unlinkat(to, partial.constData(), 0);
    return false;
  }
  if (::unlinkat(from, name.constData(), 0) != 0) {
    error = errno;
    return false;
  }
  return true;
}

thread_local int lastDeleteError = 0;

bool deleteAtRetry(int folder, const QByteArray& name) {
  lastDeleteError = 0;
  for (int attempt = 0; attempt < 50 && presentAt(folder, name); ++attempt) {
    if (::unlinkat(folder, name.constData(), 0) == 0) return true;
    lastDeleteError = errno;
    sleepMs(platform::clock::scaled(100));
  }
  return false;
}

// A line of an installation's log: "yyyy-mm-dd hh:nn:ss " and the text, as LogToFile
// writes it, into the file name of an open folder.
void appendLineAt(int folder, const QByteArray& name, const QString& text) {
  Fd fd(::openat(folder, name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return;
  const QByteArray line =
      (platform::clock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + text + '\n').toUtf8();
  [[maybe_unused]] const ssize_t n = ::write(fd.get(), line.constData(), size_t(line.size()));
}

using Logger = std::function<void(const QString&)>;

// The shell's single quotes, which keep every character as it is.
QString shellQuoted(const QString& text) {
  QString out = text;
  out.replace('\'', QStringLiteral("'\\''"));
  return '\'' + out + '\'';
}

// What a started shell gets besides its arguments.
struct ShellSetUp {
  QByteArray outputPath;  // appended to, unless outputFd is given
  int outputFd = -1;
  QByteArray dirPath;  // the working folder, unless dirFd is given; none when both are empty
  int dirFd = -1;
  int scriptFd = -1;  // becomes the shell's descriptor 3
  int gateFd = -1;    // becomes the shell's descriptor 4
  bool detached = false;
};

// Starts "/bin/sh" with these arguments: input from /dev/null, output and errors appended to
// the output, in the working folder, every signal the service may ignore or block back at its
// default and none blocked. A detached script also gets a session of its own (stopping the
// service must not take it along) and SIGHUP at its default. posix_spawn's error, 0 once it runs.
int spawnShell(const std::vector<QByteArray>& arguments, const ShellSetUp& setUp, pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("/bin/sh"));
  for (const QByteArray& a : arguments) argv.push_back(const_cast<char*>(a.constData()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (setUp.outputFd >= 0) posix_spawn_file_actions_adddup2(&actions, setUp.outputFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, setUp.outputPath.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Into the folder before the script takes descriptor 3, which may be the folder's own.
  if (setUp.dirFd >= 0) posix_spawn_file_actions_addfchdir_np(&actions, setUp.dirFd);
  else if (!setUp.dirPath.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, setUp.dirPath.constData());
  if (setUp.scriptFd >= 0) posix_spawn_file_actions_adddup2(&actions, setUp.scriptFd, 3);
  if (setUp.gateFd >= 0) posix_spawn_file_actions_adddup2(&actions, setUp.gateFd, 4);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  if (setUp.detached) sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A script the service waits for is a process group of its own, so it can be ended whole.
  if (!setUp.detached) posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, (setUp.detached ? POSIX_SPAWN_SETSID : POSIX_SPAWN_SETPGROUP) |
                                            POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

// Ends a script's process group: asked first, then killed after a few seconds; reaped.
// Its leader stays unreaped until the group is killed, so the group's id names no other.
void endScript(pid_t pid) {
  ::kill(-pid, SIGTERM);
  for (int waited = 0; waited < 50; ++waited) {
    siginfo_t info {};
    if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    sleepMs(100);
  }
  ::kill(-pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

// What /proc tells of a process: its state, its process group and when it started.
struct ProcessInfo {
  char state = 0;
  pid_t group = 0;
  qulonglong started = 0;
};

std::optional<ProcessInfo> processInfo(pid_t pid) {
  QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = file.readAll();
  // The name in parentheses may hold blanks; the fields after it start with the state.
  const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
  if (fields.size() < 20) return std::nullopt;
  return ProcessInfo{fields[0].isEmpty() ? char(0) : fields[0][0], pid_t(fields[2].toInt()), fields[19].toULongLong()};
}

QString bootId() {
  QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed()) : QString();
}

// Anything of the group still running (a process ended but not yet reaped runs nothing).
bool groupRuns(pid_t group) {
  const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& entry : pids) {
    bool number = false;
    const pid_t pid = pid_t(entry.toInt(&number));
    if (!number) continue;
    const std::optional<ProcessInfo> info = processInfo(pid);
    if (info && info->group == group && info->state != 'Z') return true;
  }
  return false;
}

// A running script's group as the installation's record keeps it: its number, the boot and
// its leader's start, so that a number given to another process since is never taken for it.
QString groupRecord(pid_t group) {
  const std::optional<ProcessInfo> leader = processInfo(group);
  return QStringLiteral("%1 %2 %3").arg(group).arg(bootId()).arg(leader ? leader->started : 0);
}

// A script the service was killed under runs on in its own group: it is ended (asked, then
// killed) and the installation goes on only once nothing of it runs.
void endGroupLeftRunning(const QString& record, const std::atomic<bool>* stop) {
  const QStringList parts = record.split(' ');
  if (parts.size() != 3 || parts[1] != bootId()) return;
  const pid_t group = pid_t(parts[0].toInt());
  if (group <= 1) return;
  const std::optional<ProcessInfo> leader = processInfo(group);
  // A number in use as a group is given to no new process: a leader started at another time
  // means the script's group ended long ago.
  if (leader && leader->started != parts[2].toULongLong()) return;
  if (!groupRuns(group)) return;
  ServiceLog(QStringLiteral("DoUpdate: post_update.cmd (grupa %1) działa po przerwaniu serwisu; zostanie zakończony").arg(group));
  ::kill(-group, SIGTERM);
  for (int waited = 0; waited < 50 && groupRuns(group); ++waited) sleepMs(100);
  while (groupRuns(group)) {
    ::kill(-group, SIGKILL);
    if (stop && *stop) throw EQNVError(QString::fromUtf8(kUnexpectedEnd));
    sleepMs(100);
  }
}

// Exec for a script in an open folder, its output appended to logName in logFolder. The
// shell reads the very file opened here, through its descriptor, and runs in that folder.
// When started is given, the script waits at a gate until started has recorded its process
// group, and does not run at all when started fails or the service dies before it is done.
int execAt(int folder, const QString& script, int logFolder, const QByteArray& logName, const Logger& log,
           const QString& argument, const std::atomic<bool>* stop, const std::function<bool(pid_t)>& started = {}) {
  auto report = [&](const QString& what) {
    const QString line = QStringLiteral("Exec(") + script + QStringLiteral(") Error ") + what;
    log(line);
    ServiceLog(line);
  };
  int code = 1;
  pid_t pid = -1;
  // Kept above the standard descriptors, so the shell's 3 is always a copy of it.
  Fd opened(::openat(folder, native(script).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  Fd scriptFd(opened.valid() ? ::fcntl(opened.get(), F_DUPFD_CLOEXEC, 10) : -1);
  int spawnError = scriptFd.valid() ? 0 : (errno ? errno : ENOENT);
  struct stat st {};
  if (spawnError == 0 && (::fstat(scriptFd.get(), &st) != 0 || !S_ISREG(st.st_mode))) spawnError = ENOEXEC;
  // Root runs only what no other account could have written.
  if (spawnError == 0 && !ownedAndClosed(st)) {
    report(QStringLiteral("CreateProcess: ") + QString::fromUtf8(notRootsAlone(script, st).what()));
    return 1;
  }
  Fd output(spawnError == 0 ? ::openat(logFolder, logName.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0644)
                            : -1);
  Fd high(output.valid() ? ::fcntl(output.get(), F_DUPFD_CLOEXEC, 10) : -1);
  if (spawnError == 0 && !high.valid()) spawnError = errno ? errno : EIO;
  int gate[2] = {-1, -1};
  if (spawnError == 0 && started && ::pipe2(gate, O_CLOEXEC) != 0) spawnError = errno;
  Fd gateIn(gate[0]), gateOut(gate[1]);
  if (spawnError == 0) {
    ShellSetUp setUp;
    setUp.outputFd = high.get();
    setUp.dirFd = folder;
    setUp.scriptFd = scriptFd.get();
    setUp.gateFd = gateIn.get();
    spawnError = started ? spawnShell({QByteArrayLiteral("-c"),
                                       QByteArrayLiteral("read gate <&4 && [ \"$gate\" = start ] || exit 125; exec 4<&-; "
                                                         "exec /bin/sh /proc/self/fd/3 \"$1\""),
                                       QByteArrayLiteral("sh"), argument.toUtf8()},
                                      setUp, pid)
                         : spawnShell({QByteArrayLiteral("/proc/self/fd/3"), argument.toUtf8()}, setUp, pid);
  }
  scriptFd.reset();
  gateIn.reset();
  if (spawnError != 0) {
    report(QStringLiteral("CreateProcess: ") + systemMessage(spawnError));
  } else {
    if (started && started(pid)) {
      [[maybe_unused]] const ssize_t n = ::write(gateOut.get(), "start\n", 6);
    }
    gateOut.reset();
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
      if (stop && *stop) break;
      sleepMs(100);
    }
    if (done == pid) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else if (done == 0) {
      code = kStillActive;
      report(QStringLiteral("GetExitCodeProcess: STILL_ACTIVE"));
      // Ended with the service, with all it started: nothing of it runs on unseen, and the
      // next start knows it did not finish.
      endScript(pid);
    } else {
      report(QStringLiteral("GetExitCodeProcess: ") + systemMessage(errno));
    }
  }
  struct stat written {}, there {};
  if (high.valid() && ::fstat(high.get(), &written) == 0 && written.st_size == 0 && presentAt(logFolder, logName, &there) &&
      there.st_ino == written.st_ino && there.st_dev == written.st_dev)
    deleteAtRetry(logFolder, logName);
  return code;
}

// Moves the entries of the open folder src into dst (dstPath names it in messages); see MoveDir.
bool moveDirAt(int src, int dst, const QString& dstPath, const Logger& log, const QByteArray& last) {
  bool result = true;
  auto failed = [&](const QString& where, const std::exception& e) {
    log(where + QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    ServiceLog(QStringLiteral("MoveDir ") + where + QStringLiteral(" Error: ") + QString::fromUtf8(e.what()));
    return false;
  };
  try {
    for (const QByteArray& name : entriesOf(src)) {
      // Hidden entries stay, as do "." and "..".
      if (name.startsWith('.')) continue;
      if (!last.isEmpty() && name == last) continue;
      struct stat st {};
      if (!presentAt(src, name, &st)) continue;
      const QString shown = QFile::decodeName(name);
      if (S_ISDIR(st.st_mode)) {
        if (shown.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0) continue;
        if (result) {
          const QString subPath = dstPath + shown + '/';
          try {
            struct stat there {};
            if (presentAt(dst, name, &there)) {
              // Root writing through a link there would write wherever the link points.
              if (!S_ISDIR(there.st_mode))
                throw EQNVError(QStringLiteral("Bład tworzenia katalogu: ") + subPath + QStringLiteral(" nie jest katalogiem"));
            } else if (::mkdirat(dst, name.constData(), 0755) != 0 && errno != EEXIST) {
              throw EQNVError(QStringLiteral("Bład tworzenia katalogu ") + systemMessage(errno));
            }
            Fd from(openFolderAt(src, name));
            Fd to(openFolderAt(dst, name));
            if (!from.valid() || !to.valid()) throw EQNVError(QStringLiteral("Bład odczytu katalogu ") + systemMessage(errno));
            result = moveDirAt(from.get(), to.get(), subPath, log, {});
          } catch (const std::exception& e) {
            result = failed(subPath, e);
          }
        }
        ::unlinkat(src, name.constData(), AT_REMOVEDIR);
        continue;
      }
      keepExecuteBits(src, dst, name);
      int error = 0;
      bool moved = false;
      for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
        if (attempt > 0) sleepMs(platform::clock::scaled(50));
        moved = moveFileAt(src, dst, name, error);
      }
      if (!moved) {
        const QString why = systemMessage(error);
        log(QStringLiteral("Błąd prznoszenia pliku ") + dstPath + shown + ' ' + why);
        ServiceLog(QStringLiteral("MoveDir ") + dstPath + QStringLiteral(" Error: Błąd prznoszenia pliku ") + shown + ' ' + why);
        result = false;
      }
    }
    syncFolder(dst);
  } catch (const std::exception& e) {
    result = failed(dstPath, e);
  }
  return result;
}

// Raises unless every entry of src can take its place in dst (-1: a folder yet to be made):
// a folder where a folder goes (root's, nobody else writing in it), no folder where a file
// goes, no link where a folder goes; and no folder of the version another account may
// write. Checked whole before the first file moves, so a refusal changes nothing.
void checkDestinations(int src, const QString& srcPath, int dst, const QString& dstPath, const QByteArray& last) {
  for (const QByteArray& name : entriesOf(src)) {
    if (name.startsWith('.') || (!last.isEmpty() && name == last)) continue;
    struct stat st {}, there {};
    if (!presentAt(src, name, &st)) continue;
    const QString shown = QFile::decodeName(name);
    if (S_ISDIR(st.st_mode) && shown.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0) continue;
    const bool taken = dst >= 0 && presentAt(dst, name, &there);
    const QString where = dstPath + shown;
    if (!S_ISDIR(st.st_mode)) {
      if (taken && S_ISDIR(there.st_mode)) throw EQNVError(where + QStringLiteral(" jest katalogiem, a ma tam być plik"));
      continue;
    }
    if (!ownedAndClosed(st)) throw notRootsAlone(srcPath + shown, st);
    if (taken) {
      if (S_ISLNK(there.st_mode)) throw EQNVError(where + QStringLiteral(" jest dowiązaniem, a ma tam być katalog"));
      if (!S_ISDIR(there.st_mode)) throw EQNVError(where + QStringLiteral(" nie jest katalogiem"));
      if (!ownedAndClosed(there)) throw notRootsAlone(where, there);
    }
    Fd from(openFolderAt(src, name));
    Fd to(taken ? openFolderAt(dst, name) : -1);
    if (!from.valid() || (taken && !to.valid())) throw EQNVError(where + QStringLiteral(": ") + systemMessage(errno));
    checkDestinations(from.get(), srcPath + shown + '/', to.get(), where + '/', {});
  }
}

// A small file of an open folder (a version file, the installation's record), at most 1 MiB.
QByteArray readAt(int folder, const QByteArray& name) {
  Fd fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return {};
  QByteArray bytes;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd.get(), buffer, sizeof buffer)) > 0 && bytes.size() < (1 << 20)) bytes.append(buffer, n);
  return bytes;
}

// The first line of a version file in an open folder, empty when there is none.
QString versionLineAt(int folder, const QByteArray& name) { return ReadTextLines(readAt(folder, name)).value(0); }

}  // namespace

TrustedFolder::TrustedFolder(const QString& folder) {
  const QString shown = withSeparator(folder);
  const QByteArray path = native(folder);
  if (!path.startsWith('/')) throw EQNVError(QStringLiteral("Katalog ") + shown + QStringLiteral(" nie jest ścieżką bezwzględną"));
  const QList<QByteArray> parts = path.split('/');
  int last = int(parts.size()) - 1;
  while (last > 0 && (parts[last].isEmpty() || parts[last] == ".")) --last;
  Fd at(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  QByteArray walked = "/";
  for (int i = 0;; ++i) {
    struct stat st {};
    if (!at.valid() || ::fstat(at.get(), &st) != 0) throw EQNVError(QStringLiteral("Katalog ") + shown + QStringLiteral(" nie istnieje"));
    const bool end = i >= last;
    const QString where = QFile::decodeName(walked);
    if (S_ISLNK(st.st_mode))
      throw EQNVError(QStringLiteral("Katalog ") + shown + QStringLiteral(": na jego ścieżce jest dowiązanie ") + where);
    if (!S_ISDIR(st.st_mode)) throw EQNVError(QStringLiteral("Katalog ") + shown + QStringLiteral(" nie istnieje"));
    // On the way, a root's sticky folder lets nobody else move root's entries.
    const bool owner = st.st_uid == 0 || st.st_uid == ::geteuid();
    const bool passable = !end && owner && (st.st_mode & S_ISVTX) != 0;
    if (!ownedAndClosed(st) && !passable)
      throw EQNVError(QStringLiteral("Katalog ") + shown +
                      QStringLiteral(" musi należeć do roota i nikt inny nie może w nim pisać, tak jak w każdym katalogu na "
                                     "jego ścieżce: %1 (właściciel %2, prawa %3)")
                          .arg(where, QString::number(st.st_uid),
                               QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))));
    if (end) break;
    const QByteArray& part = parts[i + 1];
    if (part.isEmpty() || part == ".") continue;
    if (part == "..") throw EQNVError(QStringLiteral("Katalog ") + shown + QStringLiteral(": \"..\" na ścieżce"));
    walked += (walked.endsWith('/') ? "" : "/") + part;
    at.reset(::openat(at.get(), part.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  }
  fd_ = ::openat(at.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw EQNVError(QStringLiteral("Katalog ") + shown + QStringLiteral(": ") + systemMessage(errno));
}

TrustedFolder::~TrustedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void RequireTrustedFolder(const QString& folder) { const TrustedFolder checked(folder); }

bool WriteVersionFileAt(int folder, const QString& name, const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines) bytes += platform::cp1250::encodeLossy(line) + "\r\n";
  // Hidden, so a leftover of a crash is never taken for part of a version.
  const QByteArray file = native(name);
  const QByteArray temp = "." + file + "." + QByteArray::number(qint64(::getpid())) + "." +
                          QByteArray::number(qint64(::gettid()));
  ::unlinkat(folder, temp.constData(), 0);
  Fd fd(::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) return false;
  bool ok = ::fchmod(fd.get(), 0644) == 0;
  for (qsizetype done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    done += n > 0 ? n : 0;
  }
  ok = ok && ::fsync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  if (ok && ::renameat(folder, temp.constData(), folder, file.constData()) == 0) return true;
  ::unlinkat(folder, temp.constData(), 0);
  return false;
}

bool DeleteFileRetry(const QString& file) {
  lastDeleteError = 0;
  for (int attempt = 0; attempt < 50 && present(file); ++attempt) {
    if (::unlink(native(file).constData()) == 0) return true;
    lastDeleteError = errno;
    sleepMs(platform::clock::scaled(100));
  }
  return false;
}

bool MoveDir(const QString& source, const QString& destination, const QString& log, const QString& last) {
  const QString dst = withSeparator(destination);
  const Logger logger = [&log](const QString& text) { LogToFile(text, log); };
  try {
    struct stat there {};
    const QByteArray dstPath = native(dst.left(dst.size() - 1));
    if (::lstat(dstPath.constData(), &there) == 0) {
      // Root writing through a link there would write wherever the link points.
      if (!S_ISDIR(there.st_mode)) throw EQNVError(QStringLiteral("Bład tworzenia katalogu: ") + dst + QStringLiteral(" nie jest katalogiem"));
    } else if (::mkdir(dstPath.constData(), 0755) != 0 && !QDir().mkpath(dst)) {
      throw EQNVError(QStringLiteral("Bład tworzenia katalogu ") + systemMessage(errno ? errno : EIO));
    }
    Fd from(::open(native(source).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd to(::open(dstPath.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!from.valid() || !to.valid()) throw EQNVError(QStringLiteral("Bład odczytu katalogu ") + systemMessage(errno));
    return moveDirAt(from.get(), to.get(), dst, logger, native(last));
  } catch (const std::exception& e) {
    logger(dst + QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    ServiceLog(QStringLiteral("MoveDir ") + dst + QStringLiteral(" Error: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

int Exec(const QString& folder, const QString& script, const QString& log, const QString& argument,
         const std::atomic<bool>* stop) {
  const QFileInfo logInfo(log);
  const Logger logger = [&log](const QString& text) { LogToFile(text, log); };
  Fd dir(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  Fd logDir(::open(native(logInfo.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid() || !logDir.valid()) {
    const QString line = QStringLiteral("Exec(") + script + QStringLiteral(") Error CreateProcess: ") + systemMessage(errno);
    logger(line);
    ServiceLog(line);
    return 1;
  }
  return execAt(dir.get(), script, logDir.get(), native(logInfo.fileName()), logger, argument, stop);
}

// The installation goes forward from wherever it stopped: each file is renamed over
// the old one, the version file comes last, and the journal goes only when all is in
// place. Killed at any point, the next run finishes it. Every step works in the folder
// opened once when its whole path was checked.
void FileUpdateSteps::DoUpdate(TQNVsrv& service, const QString& folder, const QString& program) {
  const QString D = withSeparator(folder);
  const QString warning = QStringLiteral("\r\n\r\n") + QString::fromUtf8(kInstallWarning) + QStringLiteral("\r\n");
  const QString where = QStringLiteral("DoUpdate(") + D + QStringLiteral(", ") + program + QStringLiteral(") Error: ");
  std::unique_ptr<TrustedFolder> trusted;
  try {
    if (folder.isEmpty()) throw EQNVError(QStringLiteral("Katalog ") + D + QStringLiteral(" nie istnieje"));
    trusted = std::make_unique<TrustedFolder>(D);
  } catch (const std::exception& e) {
    // Nothing is written into a folder not trusted, not even its log.
    ServiceLog(where + QString::fromUtf8(e.what()));
    return;
  }
  const int dir = trusted->fd();
  const QByteArray logName = "Update.log";
  const Logger log = [dir, &logName](const QString& text) { appendLineAt(dir, logName, text); };
  try {
    const QByteArray journal = kInstallJournal;
    const QByteArray version = "nwersja.inf";
    const QByteArray script = kPostUpdateScript;
    Fd update(openFolderAt(dir, "Update"));
    if (!update.valid()) throw EQNVError(QStringLiteral("Bład odczytu katalogu ") + D + QStringLiteral("Update: ") + systemMessage(errno));
    // What another account could put in the version would be installed by root.
    struct stat prepared {};
    if (::fstat(update.get(), &prepared) != 0 || !ownedAndClosed(prepared))
      throw notRootsAlone(D + QStringLiteral("Update"), prepared);
    if (!presentAt(dir, journal)) {
      if (presentAt(dir, logName) && !deleteAtRetry(dir, logName)) throw EQNVError(QStringLiteral("nie można usunąć ") + D + QString::fromLatin1(logName));
      // A destination refused now leaves the old version whole, with nothing recorded.
      checkDestinations(update.get(), D + QStringLiteral("Update/"), dir, D, version);
      if (!WriteVersionFileAt(dir, QString::fromLatin1(journal), {versionLineAt(update.get(), version)}))
        throw EQNVError(QStringLiteral("nie można zapisać ") + D + QString::fromLatin1(journal));
      syncFolder(dir);
    } else {
      ServiceLog(QStringLiteral("DoUpdate(") + D + QStringLiteral(") dokończenie przerwanej instalacji"));
      checkDestinations(update.get(), D + QStringLiteral("Update/"), dir, D, version);
    }
    bool moved = moveDirAt(update.get(), dir, D, log, version);
    if (moved && presentAt(update.get(), version)) {
      keepExecuteBits(update.get(), dir, version);
      int error = 0;
      if (!moveFileAt(update.get(), dir, version, error)) {
        log(QStringLiteral("Błąd prznoszenia pliku ") + D + QString::fromLatin1(version) + ' ' + systemMessage(error));
        moved = false;
      }
      syncFolder(dir);
    }
    bool failed = !moved;
    if (moved && presentAt(dir, script)) {
      // Once per installation: its start is recorded first, so a run cut short (ended with
      // the service, or the service killed under it) is told, never run again.
      const QStringList record = ReadTextLines(readAt(dir, journal));
      if (record.value(1) == QLatin1String(kScriptStarted)) {
        endGroupLeftRunning(record.value(2), &service.Zamykanie);
        const QString told = QString::fromLatin1(script) +
                             QStringLiteral(" przerwany zatrzymaniem serwisu; nie zostanie uruchomiony ponownie");
        log(told);
        ServiceLog(QStringLiteral("DoUpdate(") + D + QStringLiteral(") ") + told);
        failed = true;
      } else {
        if (!WriteVersionFileAt(dir, QString::fromLatin1(journal), {record.value(0), QString::fromLatin1(kScriptStarted)}))
          throw EQNVError(QStringLiteral("nie można zapisać ") + D + QString::fromLatin1(journal));
        syncFolder(dir);
        // Its group is recorded too, for a start after the service was killed under it.
        const auto recordGroup = [&](pid_t group) {
          if (!WriteVersionFileAt(dir, QString::fromLatin1(journal), {record.value(0), QString::fromLatin1(kScriptStarted), groupRecord(group)}))
            return false;
          syncFolder(dir);
          return true;
        };
        failed = execAt(dir, QString::fromLatin1(script), dir, logName, log, D, &service.Zamykanie, recordGroup) != 0;
        if (service.Zamykanie) throw EQNVError(QString::fromUtf8(kUnexpectedEnd));
      }
      if (!deleteAtRetry(dir, script)) {
        log(QStringLiteral("Błąd usuwania pliku ") + D + QString::fromLatin1(script) + ' ' + systemMessage(lastDeleteError));
        failed = true;
      }
    }
    // Not moved: the journal stays, and the next start or UPDATE tries again.
    if (moved) {
      if (!deleteAtRetry(dir, journal)) throw EQNVError(QStringLiteral("nie można usunąć ") + D + QString::fromLatin1(journal));
      syncFolder(dir);
    }
    if (failed) log(warning);
  } catch (const std::exception& e) {
    log(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    log(warning);
    ServiceLog(where + QString::fromUtf8(e.what()));
  }
}

bool FilesLeftToInstall(const QString& folder) {
  std::function<bool(const QString&)> anyFile = [&](const QString& dir) {
    for (const QFileInfo& entry : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
      if (entry.isDir() && !entry.isSymLink()) {
        if (entry.fileName().compare(QLatin1String("Update"), Qt::CaseInsensitive) != 0 && anyFile(entry.filePath())) return true;
      } else {
        return true;
      }
    }
    return false;
  };
  return anyFile(withSeparator(folder) + QStringLiteral("Update"));
}

bool InstallationUnfinished(const QString& folder) {
  const QString D = withSeparator(folder);
  return present(D + QString::fromLatin1(kInstallJournal));
}

QString SelfUpdateScriptText(const QString& serviceFolder) {
  const QString unit = QString::fromLatin1(kServiceUnit);
  QStringList lines;
  lines << QStringLiteral("#!/bin/sh")
        << QStringLiteral("cd ") + shellQuoted(serviceFolder) + QStringLiteral(" || exit 1")
        // Every entry of Update/ into this folder; an empty Update/ is done already.
        << QStringLiteral("move_update() {")
        << QStringLiteral("  for f in Update/*; do")
        << QStringLiteral("    [ -e \"$f\" ] || [ -L \"$f\" ] || continue")
        << QStringLiteral("    n=${f#Update/}")
        << QStringLiteral("    if [ -d \"$f\" ] && [ ! -L \"$f\" ] && [ -d \"$n\" ] && [ ! -L \"$n\" ]; then")
        << QStringLiteral("      cp -a -- \"$f/.\" \"$n/\" && rm -rf -- \"$f\" || return 1")
        << QStringLiteral("    else")
        << QStringLiteral("      rm -rf -- \"$n\" && mv -f -- \"$f\" \"$n\" || return 1")
        << QStringLiteral("    fi")
        << QStringLiteral("  done")
        << QStringLiteral("}")
        << QStringLiteral("systemctl stop ") + unit
        << QStringLiteral("until systemctl stop ") + unit + QStringLiteral("; move_update; do sleep 1; done")
        << QStringLiteral("systemctl start ") + unit
        << QStringLiteral("rm -f -- \"$0\"");
  return lines.join('\n') + '\n';
}

bool StartDetachedScript(const QString& script, QString* errorText) {
  pid_t pid = -1;
  ShellSetUp setUp;
  setUp.outputPath = "/dev/null";
  setUp.detached = true;
  const int rc = spawnShell({native(script)}, setUp, pid);
  if (rc != 0) {
    if (errorText) *errorText = systemMessage(rc);
    return false;
  }
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return true;
}

void FileUpdateSteps::SelfUpdate(TQNVsrv& service) {
  const QString S = withSeparator(platform::paths::programFolder());
  const QString host = platform::settings::Registry(platform::settings::Registry::Root::LocalMachine)
                           .readValue(QString::fromLatin1(kQNVKey), QString::fromLatin1(kSelfUpdateHostValue))
                           .value_or(QString())
                           .trimmed();
  // Without the maker's host there is nowhere to look.
  if (host.isEmpty()) return;
  const QString address = QStringLiteral("ftp://") + host + QString::fromLatin1(kSelfUpdateFolder);
  if (DoPrepareUpdate(service, address, S) != 1) return;
  const QString script = S + QString::fromLatin1(kSelfUpdateScript);
  QFile out(script);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(SelfUpdateScriptText(S).toUtf8()) < 0 ||
      !out.flush())
    throw EQNVError(script + QStringLiteral(": ") + out.errorString());
  out.close();
  QString why;
  if (!StartDetachedScript(script, &why)) throw EQNVError(script + QStringLiteral(": ") + why);
}

}  // namespace qnv
