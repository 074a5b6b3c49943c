// Preparing a client's update: the version list and archives from the update server,
// unpacked and made ready in the client's "Update" folder.
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include "platform/core/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/resource.h>
#include <sys/stat.h>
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
  QString step;
  auto check = [&service] {
    if (service.Zamykanie) throw EQNVError(kStopped);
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
    if (QDir(D + QStringLiteral("Update/Update")).exists() && !QDir(D + QStringLiteral("Update/Update")).removeRecursively())
      throw EQNVError(QStringLiteral("nie można usunąć ") + D + QStringLiteral("Update/Update"));

    step = QStringLiteral("Connect ");
    check();
    FtpClient ftp(&service.Zamykanie, ftp_);
    ftp.setHost(host);
    ftp.setCredentials(updateServerUser(), updateServerPassword());
    ftp.Connect(serverFolder);
    if (!ftp.Connected()) throw EQNVError(QStringLiteral("Błąd płączenia."));

    step = QStringLiteral("Load nwersja.inf ");
    check();
    int n = 0;
    QString local;
    ReadVersionFile(D + QStringLiteral("Update/nwersja.inf"), n, local);
    if (n <= 0) ReadVersionLine(D + QStringLiteral("nwersja.inf"), local);

    step = QStringLiteral("Get nwersja.txt ");
    check();
    QStringList list = ReadTextLines(ftp.Get(serverFolder + QStringLiteral("nwersja.txt"), ftp_.listLimitBytes));
    const QString remote = list.value(0);

    step = QStringLiteral("CompareVersion ");
    int result = 0;
    if (CompareVersion(local, remote) < 0) {
      ServiceLog(QStringLiteral("Nowa wersja ") + local + QStringLiteral(" -> ") + remote);
      step = QStringLiteral("SetThreadPriority ");
      LowPriority lowered;

      step = QStringLiteral("mkdir Update\\Update\\Update ");
      check();
      const QString unpacked = D + QStringLiteral("Update/Update/");
      const QString downloads = unpacked + QStringLiteral("Update/");
      if (!QDir().mkpath(downloads)) throw EQNVError(downloads);
      // Nobody else sees a version until it is whole and its modes are made safe.
      for (const QString& closed : {unpacked, downloads})
        if (::chmod(QFile::encodeName(closed).constData(), 0700) != 0) throw EQNVError(QStringLiteral("chmod ") + closed);

      while (list.size() > 1) {
        const QString line = list.takeAt(1);
        if (line.trimmed().isEmpty() || line.startsWith('#')) continue;
        const QString serverPath = line.startsWith('/') ? line : serverFolder + line;
        QString archive = downloads + localNameOf(line);

        step = QStringLiteral("Get ") + line + ' ';
        check();
        ftp.Get(serverPath, archive, ftp_.archiveLimitBytes);

        step = QStringLiteral("OpenArchive ") + line + ' ';
        check();
        ArchiveUnpacker unpacker(&service.Zamykanie, unpackLimit_);
        unpacker.Open(archive);
        if (unpacker.Items().size() == 1 && unpacker.Items().first().endsWith(QLatin1String(".tar"), Qt::CaseInsensitive)) {
          const QString item = unpacker.Items().first();
          QString inner = downloads + QFileInfo(item).fileName();
          if (inner == archive) inner += QStringLiteral(".tar");
          step = QStringLiteral("Extract ") + item + ' ';
          check();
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
        const int code = Exec(unpacked, QString::fromLatin1(kPreUpdateScript), D + QStringLiteral("Update/Update.log"), D,
                              &service.Zamykanie);
        if (code != 0) throw EQNVError(QStringLiteral("Błąd wykonania: ") + QString::number(code));
        if (!DeleteFileRetry(script)) throw EQNVError(QStringLiteral("nie można usunąć ") + script);
      }

      step = QStringLiteral("MoveDir ");
      check();
      if (!MoveDir(unpacked, D + QStringLiteral("Update/"), D + QStringLiteral("Update/Update.log"))) {
        QFile::remove(D + QStringLiteral("Update/nwersja.inf"));
        QDir(D + QStringLiteral("Update")).removeRecursively();
        throw EQNVError(QStringLiteral("Błąd przenoszenia plików do Update"));
      }

      step = QStringLiteral("RemoveDir Update\\Update");
      QDir(unpacked).removeRecursively();
      result = 1;
    }

    if (result == 1 || n != 1) {
      step = QStringLiteral("Save Update\\nwersja.inf");
      check();
      // The whole list means "checked, nothing prepared"; one line would read as prepared.
      if (result != 1)
        while (list.size() < 2) list << QStringLiteral("#");
      saveList(D + QStringLiteral("Update/nwersja.inf"), list);
    } else {
      result = 1;  // an update prepared earlier is still waiting
    }

    step = QStringLiteral("Disconnect ");
    ftp.Disconnect();
    return result;
  } catch (const std::exception& e) {
    ServiceLog(QStringLiteral("DoPrepareUpdate(") + address + QStringLiteral(", ") + D + QStringLiteral(") Error: ") + step +
               QString::fromUtf8(e.what()));
    return -1;
  }
}

}  // namespace qnv
