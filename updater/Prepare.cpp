// Preparing a client's update: the version list and archives from the update server,
// unpacked and made ready in the client's "Update" folder.
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include "platform/core/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/resource.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace qnv {
namespace {

const QString kStopped = QStringLiteral("Niespodziewane zakończenie programu");

QString withSeparator(const QString& folder) { return folder.endsWith('/') ? folder : folder + '/'; }

// The preparing thread yields to everything else while it downloads and unpacks.
class LowPriority final {
 public:
  LowPriority() : tid_(::gettid()) {
    errno = 0;
    old_ = ::getpriority(PRIO_PROCESS, id_t(tid_));
    if (errno != 0) old_ = 0;
    ::setpriority(PRIO_PROCESS, id_t(tid_), 19);
  }
  ~LowPriority() { ::setpriority(PRIO_PROCESS, id_t(tid_), old_); }

 private:
  pid_t tid_;
  int old_ = 0;
};

// A downloaded archive's local name: its server name after the last "/".
QString localNameOf(const QString& line) {
  const QString name = line.mid(line.lastIndexOf('/') + 1);
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    throw EQNVError(QStringLiteral("niedozwolona nazwa archiwum: ") + line);
  return name;
}

void saveList(const QString& file, const QStringList& lines) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(platform::clock::scaled(1000)));
    if (WriteVersionFile(file, lines)) return;
  }
  throw EQNVError(QStringLiteral("nie można zapisać ") + file);
}

QByteArray native(const QString& path) { return QFile::encodeName(path); }

void syncFolder(const QString& folder) {
  const int fd = ::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Beside the prepared version while a new one takes its place; a run cut short leaves them.
QString incomingOf(const QString& D) { return D + QStringLiteral(".Update.nowa"); }
QString outgoingOf(const QString& D) { return D + QStringLiteral(".Update.stara"); }

void removeWork(const QString& D) { QDir(D + QStringLiteral("Update/Update")).removeRecursively(); }

void removeLeftovers(const QString& D) {
  for (const QString& left : {D + QStringLiteral("Update/Update"), incomingOf(D), outgoingOf(D)})
    if (QFileInfo(left).isDir() && !QDir(left).removeRecursively()) throw EQNVError(QStringLiteral("nie można usunąć ") + left);
}

// A version no longer marked ready is of no use: only what its failure wrote stays.
void removeUnmarked(const QString& D) {
  const QString prepared = D + QStringLiteral("Update/");
  for (const QFileInfo& entry : QDir(prepared).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    if (entry.fileName() == QLatin1String("Update.log")) continue;
    if (entry.isDir() && !entry.isSymLink()) QDir(entry.filePath()).removeRecursively();
    else QFile::remove(entry.filePath());
  }
}

// The newer of the installed version and the one marked ready, so nothing older than or
// equal to either is ever prepared. The server's list kept from an earlier run (several
// lines) is no version of this program: an older server's list must not lower the bar.
void readLocalVersion(const QString& D, int& n, QString& local) {
  QString prepared;
  ReadVersionFile(D + QStringLiteral("Update/nwersja.inf"), n, prepared);
  ReadVersionLine(D + QStringLiteral("nwersja.inf"), local);
  if (n == 1 && CompareVersion(prepared, local) > 0) local = prepared;
}

// Renames the finished work folder in place of "Update"; at every moment "Update" is
// either the old folder or the new one whole.
void putInPlace(const QString& D) {
  const QByteArray work = native(D + QStringLiteral("Update/Update")), incoming = native(incomingOf(D)),
                   outgoing = native(outgoingOf(D)), target = native(D + QStringLiteral("Update"));
  if (::rename(work.constData(), incoming.constData()) != 0 || ::rename(target.constData(), outgoing.constData()) != 0 ||
      ::rename(incoming.constData(), target.constData()) != 0)
    throw EQNVError(QStringLiteral("Błąd przenoszenia plików do Update: ") + QString::fromLocal8Bit(std::strerror(errno)));
  syncFolder(D);
  QDir(outgoingOf(D)).removeRecursively();
}

// Turns its flag when the service stops or the whole preparation has taken its time, so
// every step that watches the flag (transfers, unpacking, the version's script) ends.
class PreparationClock final {
 public:
  PreparationClock(const std::atomic<bool>& stopping, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    thread_ = std::thread([this, &stopping, end] {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!done_) {
        if (stopping) {
          flag_ = true;
          return;
        }
        if (std::chrono::steady_clock::now() >= end) {
          expired_ = true;
          flag_ = true;
          return;
        }
        wake_.wait_for(lock, std::chrono::milliseconds(50));
      }
    });
  }
  ~PreparationClock() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  PreparationClock(const PreparationClock&) = delete;
  PreparationClock& operator=(const PreparationClock&) = delete;
  const std::atomic<bool>* flag() const { return &flag_; }
  bool expired() const { return expired_; }

 private:
  std::atomic<bool> flag_{false};
  std::atomic<bool> expired_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

qint64 freeBytes(const QString& folder) {
  struct statvfs st {};
  if (::statvfs(native(folder).constData(), &st) != 0) return -1;
  return qint64(st.f_bavail) * qint64(st.f_frsize);
}

// Unpacking must not fill the disk: what the archive says it holds, plus a reserve.
void requireSpace(const QString& folder, qint64 needed, qint64 reserve, const QString& what = QStringLiteral("w archiwum")) {
  const qint64 free = freeBytes(folder);
  if (free >= 0 && needed + reserve > free)
    throw EQNVError(QStringLiteral("za mało miejsca na dysku: potrzeba %1 bajtów (%2 %3 i %4 zapasu), wolnych %5 bajtów")
                        .arg(needed + reserve)
                        .arg(needed)
                        .arg(what)
                        .arg(reserve)
                        .arg(free));
}

}  // namespace

void SplitAddress(const QString& address, QString& host, QString& folder) {
  QString rest = address;
  if (rest.startsWith(QLatin1String("ftp://"), Qt::CaseInsensitive)) rest = rest.mid(6);
  const qsizetype slash = rest.indexOf('/');
  host = slash < 0 ? rest : rest.left(slash);
  folder = slash < 0 ? QStringLiteral("/") : rest.mid(slash);
  folder = withSeparator(folder);
}

int FileUpdateSteps::DoPrepareUpdate(TQNVsrv& service, const QString& address, const QString& folder) {
  const QString D = withSeparator(folder);
  const QString prepared = D + QStringLiteral("Update/");
  const QString unpacked = prepared + QStringLiteral("Update/");
  const QString downloads = unpacked + QStringLiteral("Update/");
  QString step;
  // Held while the prepared version changes; a failure cleans up under it too.
  std::unique_ptr<InstallationLock> installing;
  bool workStarted = false;  // the work folder is this run's: a failure removes it
  bool unmarked = false;     // the waiting version is no longer marked: a failure removes it too
  const PreparationClock clock(service.Zamykanie, ftp_.preparationTimeLimitMs);
  const std::atomic<bool>* stop = clock.flag();
  auto check = [&stop, &service] {
    if (service.Zamykanie || *stop) throw EQNVError(kStopped);
  };
  try {
    if (folder.isEmpty() || !QDir(D).exists()) throw EQNVError(QStringLiteral("Katalog ") + D + QStringLiteral(" nie istnieje"));
    RequireTrustedFolder(D);
    // An installation cut short is finished before anything new is prepared.
    if (QFileInfo::exists(D + QString::fromLatin1(kInstallJournal))) return 1;
    QString host, serverFolder;
    SplitAddress(address, host, serverFolder);

    step = QStringLiteral("mkdir Update ");
    check();
    if (!QDir().mkpath(D + QStringLiteral("Update"))) throw EQNVError(D + QStringLiteral("Update"));
    // Leftovers of an interrupted run.
    removeLeftovers(D);

    step = QStringLiteral("Connect ");
    check();
    FtpClient ftp(stop, ftp_);
    ftp.setHost(host);
    ftp.setCredentials(updateServerUser(), updateServerPassword());
    ftp.Connect(serverFolder);
    if (!ftp.Connected()) throw EQNVError(QStringLiteral("Błąd płączenia."));

    step = QStringLiteral("Load nwersja.inf ");
    check();
    int n = 0;
    QString local;
    readLocalVersion(D, n, local);

    step = QStringLiteral("Get nwersja.txt ");
    check();
    QStringList list = ReadTextLines(ftp.Get(serverFolder + QStringLiteral("nwersja.txt"), ftp_.listLimitBytes));
    const QString remote = list.value(0);

    step = QStringLiteral("CompareVersion ");
    int result = 0;
    // A server offering an older version is told once, while its list is new to us.
    if (CompareVersion(local, remote) > 0 && n != 1) {
      int keptLines = 0;
      QString kept;
      ReadVersionFile(prepared + QStringLiteral("nwersja.inf"), keptLines, kept);
      if (keptLines < 2 || kept != remote)
        ServiceLog(QStringLiteral("DoPrepareUpdate(") + address + QStringLiteral(", ") + D + QStringLiteral("): wersja ") + remote +
                   QStringLiteral(" na serwerze starsza niż zainstalowana ") + local + QStringLiteral("; pominięta"));
    }
    if (CompareVersion(local, remote) < 0) {
      ServiceLog(QStringLiteral("Nowa wersja ") + local + QStringLiteral(" -> ") + remote);
      step = QStringLiteral("SetThreadPriority ");
      LowPriority lowered;

      step = QStringLiteral("mkdir Update\\Update\\Update ");
      check();
      // The new version is made in an empty folder of its own, which nobody else sees
      // until it is whole and its modes are made safe.
      workStarted = true;
      if (!QDir().mkpath(downloads)) throw EQNVError(downloads);
      for (const QString& closed : {unpacked, downloads})
        if (::chmod(QFile::encodeName(closed).constData(), 0700) != 0) throw EQNVError(QStringLiteral("chmod ") + closed);

      // The transfers hold no installation lock: a version already prepared can be
      // installed meanwhile.
      // Each archive in a folder of its own: two of one name, or an archive and the tar
      // inside another, must not overwrite each other before they are unpacked.
      QList<std::pair<QString, QString>> archives;  // the list's line, the downloaded file
      {
        // The archives must fit before the first byte comes: a disk filled by downloads
        // fails everything else on it too.
        qint64 total = 0;
        for (qsizetype i = 1; i < list.size(); ++i) {
          const QString& line = list[i];
          if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
          step = QStringLiteral("Get ") + line + ' ';
          check();
          const qint64 size = ftp.Size(line.startsWith('/') ? line : serverFolder + line);
          if (size > 0) total += size;
        }
        step = QStringLiteral("Space ");
        requireSpace(downloads, total, spaceReserve_, QStringLiteral("w archiwach"));
      }
      while (list.size() > 1) {
        const QString line = list.takeAt(1);
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        const QString serverPath = line.startsWith('/') ? line : serverFolder + line;
        const QString own = downloads + QString::number(archives.size()) + '/';
        const QString archive = own + localNameOf(line);

        step = QStringLiteral("Get ") + line + ' ';
        check();
        if (!QDir().mkpath(own)) throw EQNVError(own);
        ftp.Get(serverPath, archive, ftp_.archiveLimitBytes);
        archives.append({line, archive});
      }
      step = QStringLiteral("Disconnect ");
      ftp.Disconnect();

      step = QStringLiteral("UpdateUpdateLock ");
      check();
      installing = service.LockInstallation(D);
      if (QFileInfo::exists(D + QString::fromLatin1(kInstallJournal))) {
        removeWork(D);
        return 1;
      }
      // What is installed or waiting may have changed while the archives came.
      readLocalVersion(D, n, local);
      if (CompareVersion(local, remote) >= 0) {
        removeWork(D);
        return n == 1 ? 1 : 0;
      }
      // The waiting version stops being ready before anything of the new one is unpacked.
      step = QStringLiteral("DeleteFile Update\\nwersja.inf ");
      unmarked = true;
      if (QFileInfo::exists(prepared + QStringLiteral("nwersja.inf")) && !DeleteFileRetry(prepared + QStringLiteral("nwersja.inf")))
        throw EQNVError(QStringLiteral("nie można usunąć ") + prepared + QStringLiteral("nwersja.inf"));
      syncFolder(prepared);
      QFile::remove(prepared + QStringLiteral("Update.log"));

      for (auto [line, archive] : archives) {
        step = QStringLiteral("OpenArchive ") + line + ' ';
        check();
        ArchiveUnpacker unpacker(stop, unpackLimit_);
        unpacker.Open(archive);
        if (unpacker.Items().size() == 1 && unpacker.Items().first().endsWith(QLatin1String(".tar"), Qt::CaseInsensitive)) {
          const QString item = unpacker.Items().first();
          QString inner = QFileInfo(archive).absolutePath() + '/' + QFileInfo(item).fileName();
          if (inner == archive) inner += QStringLiteral(".tar");
          step = QStringLiteral("Extract ") + item + ' ';
          check();
          requireSpace(downloads, unpacker.UnpackedSize(), spaceReserve_);
          unpacker.ExtractItem(item, inner);
          unpacker.Close();
          step = QStringLiteral("DeleteFile ");
          if (!DeleteFileRetry(archive)) throw EQNVError(QStringLiteral("nie można usunąć ") + archive);
          archive = inner;
          step = QStringLiteral("OpenArchive ") + item + ' ';
          unpacker.Open(archive);
        }
        step = QStringLiteral("ExtractFiles ");
        check();
        requireSpace(unpacked, unpacker.UnpackedSize(), spaceReserve_);
        unpacker.ExtractAll(unpacked, [&step](const QString& item) { step = QStringLiteral("Extract ") + item + ' '; });
        unpacker.Close();
        step = QStringLiteral("DeleteFile ");
        if (!DeleteFileRetry(archive)) throw EQNVError(QStringLiteral("nie można usunąć ") + archive);
      }

      step = QStringLiteral("RemoveDir Update\\Update\\Update");
      check();
      if (!QDir(downloads).removeRecursively()) throw EQNVError(QStringLiteral("nie można usunąć ") + downloads);

      step = QStringLiteral("pre_update.cmd ");
      check();
      const QString script = unpacked + QString::fromLatin1(kPreUpdateScript);
      if (QFileInfo::exists(script)) {
        const int code = Exec(unpacked, QString::fromLatin1(kPreUpdateScript), prepared + QStringLiteral("Update.log"), D, stop);
        if (code != 0) throw EQNVError(QStringLiteral("Błąd wykonania: ") + QString::number(code));
        if (!DeleteFileRetry(script)) throw EQNVError(QStringLiteral("nie można usunąć ") + script);
      }

      // The new version goes in whole, its mark with it: renamed in place of the old one,
      // never moved file by file over it.
      step = QStringLiteral("MoveDir ");
      check();
      if (QFileInfo::exists(prepared + QStringLiteral("Update.log")) &&
          ::rename(QFile::encodeName(prepared + QStringLiteral("Update.log")).constData(),
                   QFile::encodeName(unpacked + QStringLiteral("Update.log")).constData()) != 0)
        throw EQNVError(QStringLiteral("Błąd przenoszenia plików do Update"));
      saveList(unpacked + QStringLiteral("nwersja.inf"), {remote});
      syncFolder(unpacked);
      putInPlace(D);
      workStarted = unmarked = false;
      result = 1;
    }

    if (result != 1 && n != 1) {
      step = QStringLiteral("Save Update\\nwersja.inf");
      check();
      // The whole list means "checked, nothing prepared"; one line would read as prepared.
      while (list.size() < 2) list << QStringLiteral("#");
      saveList(prepared + QStringLiteral("nwersja.inf"), list);
    } else if (result != 1) {
      result = 1;  // an update prepared earlier is still waiting
    }

    step = QStringLiteral("Disconnect ");
    ftp.Disconnect();
    return result;
  } catch (const std::exception& e) {
    const QString why = clock.expired() && !service.Zamykanie
                            ? QStringLiteral("przygotowanie wersji przerwane po %1 s (limit całego przygotowania)")
                                  .arg(ftp_.preparationTimeLimitMs / 1000)
                            : QString::fromUtf8(e.what());
    ServiceLog(QStringLiteral("DoPrepareUpdate(") + address + QStringLiteral(", ") + D + QStringLiteral(") Error: ") + step + why);
    // A failed run gives its space back: its work, and a version it had unmarked.
    if (workStarted) removeWork(D);
    if (unmarked) removeUnmarked(D);
    return -1;
  }
}

}  // namespace qnv
