// Installing a prepared version, running the version's scripts, and the service's own
// update through a script that outlives it.
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/settings/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>

extern char** environ;

namespace qnv {
namespace {

constexpr int kStillActive = 259;

QString withSeparator(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }
QByteArray native(const QString& path) { return QFile::encodeName(path); }
QString systemMessage(int error) { return QString::fromLocal8Bit(std::strerror(error)); }
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool present(const QString& path) {
  struct stat st {};
  return ::lstat(native(path).constData(), &st) == 0;
}

// Makes a folder's entries (a rename, a new file) last through a power cut.
void syncFolder(const QString& folder) {
  const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A file replacing a program keeps it a program, even from an archive without modes.
void keepExecuteBits(const QString& from, const QString& to) {
  struct stat old {}, now {};
  if (::lstat(native(to).constData(), &old) != 0 || !S_ISREG(old.st_mode) || (old.st_mode & 0111) == 0) return;
  if (::lstat(native(from).constData(), &now) != 0 || !S_ISREG(now.st_mode)) return;
  if ((now.st_mode & 0111) != (old.st_mode & 0111)) ::chmod(native(from).constData(), (now.st_mode | (old.st_mode & 0111)) & 07777);
}

// rename(2) replaces the old file at once, so no moment leaves it missing, and it
// never writes through a link standing there. Across file systems the file is copied
// beside its destination and renamed over it, then the source removed.
bool moveFile(const QString& from, const QString& to, int& error) {
  if (::rename(native(from).constData(), native(to).constData()) == 0) return true;
  error = errno;
  if (error != EXDEV) return false;
  const QString partial = to + QStringLiteral(".part");
  QFile::remove(partial);
  if (!QFile::copy(from, partial) || ::rename(native(partial).constData(), native(to).constData()) != 0) {
    error = errno ? errno : EIO;
    QFile::remove(partial);
    return false;
  }
  if (::unlink(native(from).constData()) != 0) {
    error = errno;
    return false;
  }
  return true;
}

thread_local int lastDeleteError = 0;

// The shell's single quotes, which keep every character as it is.
QString shellQuoted(const QString& text) {
  QString out = text;
  out.replace('\'', QStringLiteral("'\\''"));
  return '\'' + out + '\'';
}

// Starts "/bin/sh" with these arguments: input from /dev/null, output and errors appended to
// `output`, in `dir` when given, every signal the service may ignore or block back at its
// default and none blocked. A detached script also gets a session of its own (stopping the
// service must not take it along) and SIGHUP at its default. posix_spawn's error, 0 once it runs.
int spawnShell(const std::vector<QByteArray>& arguments, const QByteArray& output, const QByteArray& dir,
               bool detached, pid_t& pid) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("/bin/sh"));
  for (const QByteArray& a : arguments) argv.push_back(const_cast<char*>(a.constData()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!dir.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, dir.constData());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGINT);
  if (detached) sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           (detached ? POSIX_SPAWN_SETSID : 0) | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int rc = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return rc;
}

}  // namespace

bool DeleteFileRetry(const QString& file) {
  lastDeleteError = 0;
  for (int attempt = 0; attempt < 50 && present(file); ++attempt) {
    if (::unlink(native(file).constData()) == 0) return true;
    lastDeleteError = errno;
    sleepMs(platform::clock::scaled(100));
  }
  return false;
}

void RequireTrustedFolder(const QString& folder) {
  struct stat st {};
  if (::stat(native(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw EQNVError(QStringLiteral("Katalog ") + folder + QStringLiteral(" nie istnieje"));
  if (st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    throw EQNVError(QStringLiteral("Katalog ") + folder +
                    QStringLiteral(" musi należeć do roota i nikt inny nie może w nim pisać (właściciel %1, prawa %2)")
                        .arg(st.st_uid)
                        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0')));
}

bool MoveDir(const QString& source, const QString& destination, const QString& log, const QString& last) {
  const QString src = withSeparator(source);
  const QString dst = withSeparator(destination);
  bool result = true;
  try {
    struct stat there {};
    const QByteArray dstPath = native(dst.left(dst.size() - 1));
    if (::lstat(dstPath.constData(), &there) == 0) {
      // Root writing through a link there would write wherever the link points.
      if (!S_ISDIR(there.st_mode)) throw EQNVError(QStringLiteral("Bład tworzenia katalogu: ") + dst + QStringLiteral(" nie jest katalogiem"));
    } else if (::mkdir(dstPath.constData(), 0755) != 0 && !QDir().mkpath(dst)) {
      throw EQNVError(QStringLiteral("Bład tworzenia katalogu ") + systemMessage(errno ? errno : EIO));
    }
    DIR* dir = ::opendir(native(src).constData());
    if (!dir) throw EQNVError(QStringLiteral("Bład odczytu katalogu ") + systemMessage(errno));
    QStringList names;
    while (const dirent* e = ::readdir(dir)) names << QFile::decodeName(e->d_name);
    ::closedir(dir);
    names.sort();
    for (const QString& name : names) {
      // Hidden entries stay, as do "." and "..".
      if (name.startsWith('.')) continue;
      if (!last.isEmpty() && name == last) continue;
      struct stat st {};
      if (::lstat(native(src + name).constData(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (name.compare(QLatin1String("Update"), Qt::CaseInsensitive) == 0) continue;
        if (result) result = MoveDir(src + name + '/', dst + name + '/', log);
        ::rmdir(native(src + name).constData());
        continue;
      }
      const QString target = dst + name;
      keepExecuteBits(src + name, target);
      int error = 0;
      bool moved = false;
      for (int attempt = 0; attempt < 100 && !moved; ++attempt) {
        if (attempt > 0) sleepMs(platform::clock::scaled(50));
        moved = moveFile(src + name, target, error);
      }
      if (!moved) {
        const QString why = systemMessage(error);
        LogToFile(QStringLiteral("Błąd prznoszenia pliku ") + target + ' ' + why, log);
        ServiceLog(QStringLiteral("MoveDir ") + dst + QStringLiteral(" Error: Błąd prznoszenia pliku ") + name + ' ' + why);
        result = false;
      }
    }
    syncFolder(dst);
  } catch (const std::exception& e) {
    LogToFile(dst + QStringLiteral("Error: ") + QString::fromUtf8(e.what()), log);
    ServiceLog(QStringLiteral("MoveDir ") + dst + QStringLiteral(" Error: ") + QString::fromUtf8(e.what()));
    result = false;
  }
  return result;
}

int Exec(const QString& folder, const QString& script, const QString& log, const QString& argument,
         const std::atomic<bool>* stop) {
  const QString path = withSeparator(folder) + script;
  auto report = [&](const QString& what) {
    const QString line = QStringLiteral("Exec(") + script + QStringLiteral(") Error ") + what;
    LogToFile(line, log);
    ServiceLog(line);
  };
  int code = 1;
  pid_t pid = -1;
  int spawnError = present(path) ? 0 : ENOENT;
  if (spawnError == 0) {
    spawnError = spawnShell({native(path), argument.toUtf8()}, native(log), native(folder), false, pid);
  }
  if (spawnError != 0) {
    report(QStringLiteral("CreateProcess: ") + systemMessage(spawnError));
  } else {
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
      // Reaped once it ends, whoever waits no more.
      std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    } else {
      report(QStringLiteral("GetExitCodeProcess: ") + systemMessage(errno));
    }
  }
  if (QFileInfo::exists(log) && QFileInfo(log).size() == 0) DeleteFileRetry(log);
  return code;
}

// The installation goes forward from wherever it stopped: each file is renamed over
// the old one, the version file comes last, and the journal goes only when all is in
// place. Killed at any point, the next run finishes it.
void FileUpdateSteps::DoUpdate(TQNVsrv& service, const QString& folder, const QString& program) {
  const QString D = withSeparator(folder);
  const QString log = D + QStringLiteral("Update.log");
  const QString warning = QStringLiteral("\r\n\r\n") + QString::fromUtf8(kInstallWarning) + QStringLiteral("\r\n");
  try {
    if (folder.isEmpty() || !QDir(D).exists()) throw EQNVError(QStringLiteral("Katalog ") + D + QStringLiteral(" nie istnieje"));
    RequireTrustedFolder(D);
    const QString journal = D + QString::fromLatin1(kInstallJournal);
    const QString version = QStringLiteral("nwersja.inf");
    if (!present(journal)) {
      if (present(log) && !DeleteFileRetry(log)) throw EQNVError(QStringLiteral("nie można usunąć ") + log);
      QString prepared;
      ReadVersionLine(D + QStringLiteral("Update/") + version, prepared);
      if (!WriteVersionFile(journal, {prepared})) throw EQNVError(QStringLiteral("nie można zapisać ") + journal);
      syncFolder(D);
    } else {
      ServiceLog(QStringLiteral("DoUpdate(") + D + QStringLiteral(") dokończenie przerwanej instalacji"));
    }
    bool moved = MoveDir(D + QStringLiteral("Update/"), D, log, version);
    if (moved && present(D + QStringLiteral("Update/") + version)) {
      keepExecuteBits(D + QStringLiteral("Update/") + version, D + version);
      int error = 0;
      if (!moveFile(D + QStringLiteral("Update/") + version, D + version, error)) {
        LogToFile(QStringLiteral("Błąd prznoszenia pliku ") + D + version + ' ' + systemMessage(error), log);
        moved = false;
      }
      syncFolder(D);
    }
    const QString script = D + QString::fromLatin1(kPostUpdateScript);
    bool failed = !moved;
    if (moved && present(script)) {
      failed = Exec(D, QString::fromLatin1(kPostUpdateScript), log, D, &service.Zamykanie) != 0;
      if (service.Zamykanie) throw EQNVError(QString::fromUtf8(kUnexpectedEnd));
      if (!DeleteFileRetry(script)) {
        LogToFile(QStringLiteral("Błąd usuwania pliku ") + script + ' ' + systemMessage(lastDeleteError), log);
        failed = true;
      }
    }
    // Not moved: the journal stays, and the next start or UPDATE tries again.
    if (moved) {
      if (!DeleteFileRetry(journal)) throw EQNVError(QStringLiteral("nie można usunąć ") + journal);
      syncFolder(D);
    }
    if (failed) LogToFile(warning, log);
  } catch (const std::exception& e) {
    LogToFile(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), log);
    LogToFile(warning, log);
    ServiceLog(QStringLiteral("DoUpdate(") + D + QStringLiteral(", ") + program + QStringLiteral(") Error: ") +
               QString::fromUtf8(e.what()));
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
  const int rc = spawnShell({native(script)}, "/dev/null", QByteArray(), true, pid);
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
