#include "updater/QNVS1.h"

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/io/LocalMessageServer.h"
#include "platform/settings/Registry.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <map>
#include <optional>
#include <mutex>
#include <fcntl.h>
#include <algorithm>
#include <cstring>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

using platform::io::NamedLock;
using platform::settings::Registry;

namespace {

constexpr int kSchedulerIntervalMs = 300000;
constexpr int kSelfUpdateIntervalMs = 900000;

std::mutex& logMutex() {
  static std::mutex m;
  return m;
}

Registry machine() { return Registry(Registry::Root::LocalMachine); }

QString clientKey(const QString& key) { return QString::fromLatin1(kQNVKey) + '\\' + key; }

QString withSeparator(const QString& folder) {
  return folder.isEmpty() || folder.endsWith('/') ? folder : folder + '/';
}

// The updating mode of a client: -1 (none) also when missing or not a number.
int modeOf(const std::optional<QString>& text) {
  if (!text) return -1;
  bool ok = false;
  const int mode = text->trimmed().toInt(&ok);
  return ok ? mode : -1;
}

// An address as compared with the site's list: no blanks around it, no trailing "/".
QString normalisedAddress(QString address) {
  address = address.trimmed();
  while (address.endsWith('/')) address.chop(1);
  return address;
}

// Settings root keeps: the machine registry file counts only while root owns it and
// nobody else may write it.
bool machineSettingsTrusted() {
  struct stat st {};
  const QByteArray file = QFile::encodeName(platform::paths::machineRegistryFile());
  return ::lstat(file.constData(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & 022) == 0;
}

// True when an account other than root may point this client at address: root set it
// already (its server or its second one) or the site's list names it.
bool serverAllowedFor(const Registry& reg, const QString& key, const QString& address) {
  const QString wanted = normalisedAddress(address);
  if (wanted.isEmpty()) return false;
  if (!machineSettingsTrusted()) {
    ServiceLog(QStringLiteral("SERWER: ustawienia ") + platform::paths::machineRegistryFile() +
               QStringLiteral(" nie należą wyłącznie do roota; lista serwerów pominięta"));
    return false;
  }
  for (const char* value : {"Serwer", "AltSerwer"})
    if (normalisedAddress(reg.readValue(key, QString::fromLatin1(value)).value_or(QString())) == wanted) return true;
  const QString list = reg.readValue(QString::fromLatin1(kQNVKey), QString::fromLatin1(kSiteServersValue)).value_or(QString());
  static const QRegularExpression separators(QStringLiteral("[;\\s]+"));
  for (const QString& listed : list.split(separators, Qt::SkipEmptyParts))
    if (normalisedAddress(listed) == wanted) return true;
  return false;
}

// A folder only root may have made. A folder another account made is moved aside, or,
// when held run files may be in it (inPlace), made root's where it stands: a program that
// runs from it stays seen. Anything else at its name (a link, a file) holds nothing and goes.
void secureFolder(const QString& folder, mode_t mode, long group, bool inPlace = false) {
  const QByteArray path = QFile::encodeName(folder);
  QDir().mkpath(QFileInfo(folder).absolutePath());
  for (int attempt = 0; attempt < 10; ++attempt) {
    struct stat st {};
    if (::lstat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      if (::unlink(path.constData()) != 0 && errno != ENOENT)
        throw EQNVError(folder + QStringLiteral(": nie jest katalogiem i nie można go usunąć"));
      ServiceLog(QStringLiteral("ServiceStart: ") + folder + QStringLiteral(" nie był katalogiem (konto %1); usunięty").arg(st.st_uid));
      continue;
    }
    if (::lstat(path.constData(), &st) == 0 && st.st_uid != ::geteuid() && !inPlace) {
      const QByteArray aside = path + ".obcy." + QByteArray::number(qint64(::getpid()));
      if (::rename(path.constData(), aside.constData()) != 0)
        throw EQNVError(folder + QStringLiteral(": nie należy do roota i nie można go usunąć"));
      ServiceLog(QStringLiteral("ServiceStart: ") + folder + QStringLiteral(" należał do konta %1; przeniesiony do ").arg(st.st_uid) +
                 QFile::decodeName(aside));
    }
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) throw EQNVError(folder + QStringLiteral(": nie można utworzyć"));
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat found {}, now {};
    const bool ok = ::fstat(fd, &found) == 0 && ::fchown(fd, ::geteuid(), group >= 0 ? gid_t(group) : ::getegid()) == 0 &&
                    ::fchmod(fd, mode) == 0;
    // Entries its maker gave itself, or gave the files made in it, would outlive the mode.
    for (const char* acl : {"system.posix_acl_access", "system.posix_acl_default"}) ::fremovexattr(fd, acl);
    // Made root's where it stands, and still there: its maker can no longer move it.
    const bool there = ::lstat(path.constData(), &now) == 0 && now.st_ino == found.st_ino && now.st_dev == found.st_dev;
    ::close(fd);
    if (!ok) throw EQNVError(folder + QStringLiteral(": nie można nadać praw"));
    if (!there) continue;
    if (found.st_uid != ::geteuid())
      ServiceLog(QStringLiteral("ServiceStart: ") + folder + QStringLiteral(" należał do konta %1; przejęty przez roota").arg(found.st_uid));
    return;
  }
  throw EQNVError(folder + QStringLiteral(": podmieniany w czasie zabezpieczania"));
}

// True when folder is the service's own: its version file and its updates are the
// service's, never a client's.
bool isServiceFolder(const QString& folder) {
  struct stat a {}, b {};
  return ::stat(QFile::encodeName(folder).constData(), &a) == 0 &&
         ::stat(QFile::encodeName(platform::paths::programFolder()).constData(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

QString serviceFolderRefusal(const QString& K, const QString& katalog) {
  return QStringLiteral("klient %1: katalog %2 jest katalogiem serwisu; odmowa").arg(K, katalog);
}

// How long the preparation waits for an installation under way before giving up this run.
constexpr int kInstallationLockWaitMs = 120000;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Numbers separated by dots, as a program reports its version ("2.1.321").
bool isVersionNumber(const QString& text) {
  static const QRegularExpression number(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,9}$"));
  return number.match(text).hasMatch();
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// An update server's address as it can be stored: no blank or control character in it.
bool isPlainAddress(const QString& address) {
  if (address.isEmpty()) return false;
  for (const QChar c : address)
    if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
        c.category() == QChar::Separator_Line || c.category() == QChar::Separator_Paragraph)
      return false;
  return true;
}

}  // namespace

QString ServiceExecutablePath() {
  const QString name = QCoreApplication::instance()
                           ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                           : QStringLiteral("QNV");
  return platform::paths::programFolder() + '/' + name;
}

QString ServiceLogFile() {
  const QFileInfo exe(ServiceExecutablePath());
  const QString name = exe.fileName();
  const int dot = int(name.lastIndexOf('.'));
  return exe.absolutePath() + '/' + (dot > 0 ? name.left(dot) : name) + QStringLiteral(".log");
}

qint64 FileSizeByName(const QString& file) {
  const QFileInfo info(file);
  return info.exists() && info.isFile() ? info.size() : -1;
}

namespace {

// A log that passed its size: its earlier generations move one place down, the oldest
// goes, and the log itself is renamed, never emptied.
void rotate(const QString& file) {
  const QFileInfo info(file);
  const QString base = info.fileName();
  const int dot = int(base.lastIndexOf('.'));
  const QString stem = info.absolutePath() + '/' + (dot > 0 ? base.left(dot) : base);
  auto generation = [&stem](int n) { return n == 1 ? stem + QStringLiteral(".bak") : stem + QStringLiteral(".%1.bak").arg(n); };
  QFile::remove(generation(kLogGenerations));
  for (int n = kLogGenerations - 1; n >= 1; --n)
    if (QFileInfo::exists(generation(n))) QFile::rename(generation(n), generation(n + 1));
  QFile::rename(file, generation(1));
}

// Appends one line; a file it makes gets mode, and group when given (>= 0).
void appendLine(const QString& text, const QString& file, mode_t mode, long group) {
  std::lock_guard<std::mutex> lock(logMutex());
  if (FileSizeByName(file) > kLogRotateBytes) rotate(file);
  // Never through a link: root's log lines must land where they are meant to.
  const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return;
  struct stat st {};
  // A log for a group (made anew after a rotation, too) gets that group and its mode
  // whatever the umask; a file another account owns or one linked elsewhere is left alone.
  if (group >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1 &&
      ((st.st_mode & 07777) != mode || st.st_gid != gid_t(group))) {
    [[maybe_unused]] const int changed = ::fchown(fd, uid_t(-1), gid_t(group));
    ::fchmod(fd, mode);
  }
  const QByteArray line =
      (platform::clock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss ")) + text + '\n').toUtf8();
  [[maybe_unused]] const ssize_t n = ::write(fd, line.constData(), size_t(line.size()));
  ::close(fd);
}

}  // namespace

void LogToFile(const QString& text, const QString& file) { appendLine(text, file, 0644, -1); }

QString EscapedForLog(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == '\r') out += QStringLiteral("\\r");
    else if (c == '\n') out += QStringLiteral("\\n");
    else if (c == '\t') out += QStringLiteral("\\t");
    // C0 and C1 controls (NEL among them) and the line and paragraph separators: each
    // would start a new line in some reader.
    else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
             c.category() == QChar::Separator_Paragraph)
      out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    else out += c;
  }
  return out;
}

// One line per entry whatever the text holds, so nothing a client sends can forge one.
void ServiceLog(const QString& text) {
  LogToFile(QString::asprintf("%5d ", int(::gettid())) + EscapedForLog(text), ServiceLogFile());
}

QString OperatorLogFile() {
  const QString log = ServiceLogFile();
  return log.left(log.size() - 4) + QStringLiteral("-operatorzy.log");
}

namespace {

// The operators' log's group (-1: none, the log is root's alone).
std::atomic<long> operatorLogGroup{-1};

mode_t operatorLogMode(long group) { return group >= 0 ? 0640 : 0600; }

// Root and the service's own account write as much as they need.
bool trustedSender(long uid) { return uid == 0 || uid == long(::geteuid()); }

QString accountName(long uid) {
  std::vector<char> buffer(16384);
  passwd entry {};
  passwd* found = nullptr;
  if (uid >= 0 && ::getpwuid_r(uid_t(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->pw_name);
  return QStringLiteral("?");
}

// What one account may have written into one log: a burst, then what the hour gives back.
// A flood from one account cannot push the earlier lines out of the log.
class AccountLogBudget final {
 public:
  // True when a line of bytes from uid may go into file. notice, when not empty, is to be
  // written first: the account has just run out, or lines of it were left out before.
  bool take(const QString& file, long uid, qint64 bytes, QString& notice) {
    notice.clear();
    if (trustedSender(uid)) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    const qint64 now = clock_.isValid() ? clock_.elapsed() : (clock_.start(), 0);
    Budget& b = budgets_.try_emplace({file, uid}, Budget{double(kAccountLogLines), double(kAccountLogBytes), now}).first->second;
    const double refill = double(now - b.at) / double(std::max(1, platform::clock::scaled(kAccountLogRefillMs)));
    b.lines = std::min(double(kAccountLogLines), b.lines + refill * kAccountLogLines);
    b.bytes = std::min(double(kAccountLogBytes), b.bytes + refill * double(kAccountLogBytes));
    b.at = now;
    if (b.lines >= 1 && b.bytes >= double(bytes)) {
      b.lines -= 1;
      b.bytes -= double(bytes);
      if (b.dropped > 0)
        notice = SenderText(uid) + QStringLiteral(": pominięto %1 wierszy (%2 bajtów) ponad limit konta")
                                           .arg(b.dropped)
                                           .arg(b.droppedBytes);
      b.dropped = b.droppedBytes = 0;
      return true;
    }
    if (b.dropped++ == 0)
      notice = SenderText(uid) + QStringLiteral(": ponad %1 wierszy lub %2 bajtów na godzinę; dalsze wiersze tego konta pomijane")
                                         .arg(kAccountLogLines)
                                         .arg(kAccountLogBytes);
    b.droppedBytes += bytes;
    return false;
  }

 private:
  struct Budget {
    double lines;
    double bytes;
    qint64 at;
    qint64 dropped = 0;
    qint64 droppedBytes = 0;
  };
  std::mutex mutex_;
  QElapsedTimer clock_;
  std::map<std::pair<QString, long>, Budget> budgets_;
};

AccountLogBudget& logBudget() {
  static AccountLogBudget budget;
  return budget;
}

// A text a client sent, cut to what a log line holds.
QString boundedText(const QString& text, int limit) {
  if (text.size() <= limit) return text;
  return text.left(limit) + QStringLiteral("… (obcięto %1 znaków)").arg(text.size() - limit);
}

// Into the service log on behalf of the account uid, within its budget.
void AccountServiceLog(const QString& text, long uid) {
  QString notice;
  const bool allowed = logBudget().take(ServiceLogFile(), uid, text.size(), notice);
  if (!notice.isEmpty()) ServiceLog(notice);
  if (allowed) ServiceLog(text);
}

}  // namespace

QString SenderText(long uid) {
  return QStringLiteral("konto ") + QString::number(uid) + QStringLiteral(" (") + EscapedForLog(accountName(uid)) + ')';
}

void PrepareOperatorLog(long group) {
  operatorLogGroup = group;
  const QByteArray file = QFile::encodeName(OperatorLogFile());
  const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // Members read it; only the service writes it.
  if (group >= 0 && ::fchown(fd, ::geteuid(), gid_t(group)) == 0) ::fchmod(fd, 0640);
  else ::fchmod(fd, 0600);
  ::close(fd);
}

void WriteOperatorLog(const QString& text, long uid) {
  const QString line = QString::asprintf("%5d uid %ld ", int(::gettid()), uid) + '(' + EscapedForLog(accountName(uid)) +
                       QStringLiteral(") ") + EscapedForLog(boundedText(text, kOperatorLineChars));
  const long group = operatorLogGroup;
  QString notice;
  const bool allowed = logBudget().take(OperatorLogFile(), uid, line.size(), notice);
  if (!notice.isEmpty())
    appendLine(QString::asprintf("%5d ", int(::gettid())) + notice, OperatorLogFile(), operatorLogMode(group), group);
  if (allowed) appendLine(line, OperatorLogFile(), operatorLogMode(group), group);
}

void OperatorLog(const QString& text) {
  if (::geteuid() == 0) {
    ServiceLog(text);
    return;
  }
  // The service writes the line, naming the account by the connection itself.
  try {
    TPBPipeClient::SendData(QNVPipeName(), QString::fromLatin1(kOperatorLogCommand) + ' ' + text.left(4000), {}, 5000);
  } catch (const std::exception&) {
    // No service, no log: the caller shows the error anyway.
  }
}

TQNVsrv::TQNVsrv(std::shared_ptr<qnv::UpdateSteps> steps, QObject* parent)
    : QObject(parent), steps_(steps ? std::move(steps) : std::make_shared<qnv::FileUpdateSteps>()) {
  setObjectName(QStringLiteral("QNVsrv"));
  Timer1.setObjectName(QStringLiteral("Timer1"));
  Timer2.setObjectName(QStringLiteral("Timer2"));
  // Each run re-arms its timer at its end, so the next run follows the end of this one.
  Timer1.setSingleShot(true);
  Timer2.setSingleShot(true);
  Timer1.setInterval(platform::clock::scaled(1000));
  connect(&Timer1, &QTimer::timeout, this, &TQNVsrv::Timer1Timer);
  connect(&Timer2, &QTimer::timeout, this, &TQNVsrv::Timer2Timer);
}

TQNVsrv::~TQNVsrv() {
  Zamykanie = true;
  PipeServer.reset();
  dropServiceLock();
}

// The group whose members may talk to the service (the setting "Grupa", "qnv" unless
// set). Without it the service does not start: its folders would be open to every account.
long TQNVsrv::serviceGroup() {
  const QString name = machine().readValue(QString::fromLatin1(kQNVKey), QStringLiteral("Grupa"))
                           .value_or(QString::fromLatin1(kServiceGroup)).trimmed();
  std::vector<char> buffer(16384);
  group entry {};
  group* found = nullptr;
  const QByteArray encoded = name.toLocal8Bit();
  if (!name.isEmpty() && ::getgrnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return long(found->gr_gid);
  throw EQNVError(QStringLiteral("grupa \"%1\" (ustawienie Grupa w %2) nie istnieje; serwis nie startuje, "
                                 "by katalog blokad nie był otwarty dla wszystkich kont")
                      .arg(name, QString::fromLatin1(kQNVKey)));
}

// The machine's lock folder holds the running programs' run files: only the group may make
// one there, none may remove another's. Whatever else is there (a file, link, FIFO, folder)
// goes, as do run files nobody holds. The service's own locks are in a folder of its own.
void TQNVsrv::secureLockFolder(long group) {
  secureFolder(platform::paths::lockFolder(), 03770, group, true);
  for (const QString& removed : ClearLockFolder()) ServiceLog(QStringLiteral("ServiceStart: ") + removed);
  QDir().mkpath(QNVRuntimeFolder());
  secureFolder(QNVLockFolder(), 0700, -1);
  // Marks a service that died left up: nothing is under way now.
  for (const char* mark : {kMarkPreparing, kMarkLocked, kMarkInstalling})
    for (const QString& name : QDir(QNVRuntimeFolder()).entryList({QStringLiteral("*.") + QLatin1String(mark)}, QDir::Files | QDir::Hidden | QDir::System))
      QFile::remove(QNVRuntimeFolder() + '/' + name);
}

// The socket's folder: root's, entered only by the group.
void TQNVsrv::secureRuntimeFolder(long group) { secureFolder(QNVRuntimeFolder(), 0750, group); }

std::function<bool()> TQNVsrv::stopping() {
  return [this] { return Zamykanie.load(); };
}

bool TQNVsrv::ServiceStart() {
  bool started = true;
  try {
    const QString folder = platform::paths::programFolder();
    if (!WriteVersionFile(folder + QStringLiteral("/nwersja.inf"), {QString::fromLatin1(kQNVVersion)}))
      throw EQNVError(QStringLiteral("Cannot write %1/nwersja.inf").arg(folder));

    Registry reg = machine();
    if (!reg.createKey(QString::fromLatin1(kQNVKey)) ||
        !reg.writeValue(QString::fromLatin1(kQNVKey), QString::fromLatin1(kDefaultValue), ServiceExecutablePath()))
      throw EQNVError(QStringLiteral("OpenKey(%1) failed").arg(QString::fromLatin1(kQNVKey)));

    const long group = serviceGroup();
    if (qEnvironmentVariableIsEmpty("QNV_PIPE_NAME")) secureRuntimeFolder(group);
    // Its own lock before anything of the running copy's: a second copy clears no marks and
    // takes no socket.
    QString why;
    if (!takeServiceLock(why)) {
      CheckStopping();
      throw EQNVError(QNVServiceLockFile() + QStringLiteral(": ") + why);
    }
    PrepareOperatorLog(group);
    secureLockFolder(group);
    PipeServer = std::make_unique<TPBPipeServer>(
        QNVPipeName(), [this](const QString& data) { PipeServerReceivedData(data); },
        [](const QString& why) {
          // Refused before any command: named by the connection's account, within its budget.
          const long uid = platform::io::LocalMessageServer::clientUid();
          AccountServiceLog(QStringLiteral("PipeServerReceivedData Error: ") + why +
                                (uid >= 0 && uid != long(::geteuid()) ? QStringLiteral(", ") + SenderText(uid) : QString()),
                            uid);
        },
        group);

    ::setpriority(PRIO_PROCESS, 0, 5);
    finishInterruptedInstallations();
  } catch (const std::exception& e) {
    ServiceLog(QStringLiteral("ServiceStart Error: ") + errorText(e));
    started = false;
  }
  Timer1.start(platform::clock::scaled(1000));
  Timer2.start(platform::clock::scaled(500));
  return started;
}

void TQNVsrv::ServiceStop() {
  Zamykanie = true;
  PipeServer.reset();
  Timer1.stop();
  Timer2.stop();
  while (timer1Running_ || timer2Running_) sleepMs(10);
  dropServiceLock();
}

// Root's file alone, never waited for: another holder is another copy of the service.
// A file at its name that is not root's own, or that others may open, is replaced first.
bool TQNVsrv::takeServiceLock(QString& why) {
  const QString file = QNVServiceLockFile();
  QDir().mkpath(QFileInfo(file).absolutePath());
  const QByteArray path = QFile::encodeName(file);
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    struct stat st {}, now {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
      if (fd >= 0) ::close(fd);
      ::unlink(path.constData());
      continue;
    }
    // A client asking whether the service runs holds the lock shared for a moment: only a
    // lock still held after a second is another copy of the service.
    bool taken = false;
    for (int wait = 0; wait < 100 && !(taken = ::flock(fd, LOCK_EX | LOCK_NB) == 0); ++wait) sleepMs(10);
    if (!taken) {
      ::close(fd);
      why = QStringLiteral("serwis już działa");
      return false;
    }
    if (::lstat(path.constData(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
      serviceLockFd_ = fd;
      return true;
    }
    ::close(fd);
  }
  why = QStringLiteral("nie można utworzyć pliku blokady: ") + QString::fromLocal8Bit(std::strerror(errno));
  return false;
}

// Removed before it is let go, so no account that cannot open it takes it for running.
void TQNVsrv::dropServiceLock() {
  if (serviceLockFd_ < 0) return;
  ::unlink(QFile::encodeName(QNVServiceLockFile()).constData());
  ::close(serviceLockFd_);
  serviceLockFd_ = -1;
}

void TQNVsrv::CheckStopping() const {
  if (Zamykanie) throw EQNVError(QString::fromUtf8(kUnexpectedEnd));
}

void TQNVsrv::LogAndRaise(const QString& text) {
  ServiceLog(text);
  throw EQNVError(text);
}

// Each account whose run file keeps the wait going is told once, within its budget: what
// an operator does to its own run files counts against that operator alone.
void TQNVsrv::WaitProgramGone(const QString& instance) {
  QList<unsigned> told;
  for (;;) {
    const std::vector<RunHolder> holders = ProgramHolders(instance);
    if (holders.empty()) return;
    for (const RunHolder& h : holders) {
      if (told.contains(h.uid)) continue;
      told << h.uid;
      AccountServiceLog(QStringLiteral("WaitProgramGone(%1): program działa, %2, plik %3")
                            .arg(instance, SenderText(long(h.uid)), h.file),
                        long(h.uid));
    }
    CheckStopping();
    sleepMs(50);
  }
}

void TQNVsrv::WaitForHandle(NamedLock& lock) { WaitForHandles({&lock}); }

void TQNVsrv::WaitForHandles(const std::vector<NamedLock*>& locks, int limitMs) {
  QDeadlineTimer limit(limitMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(std::chrono::milliseconds(limitMs)));
  // Takes them one by one; every holder takes them in the same order.
  for (NamedLock* lock : locks) {
    if (!lock->waitOwn([this, &limit] { return Zamykanie.load() || limit.hasExpired(); }, 50)) {
      CheckStopping();
      if (limit.hasExpired())
        throw EQNVError(QStringLiteral("%1: blokada zajęta dłużej niż %2 s").arg(lock->name()).arg(limitMs / 1000));
      throw EQNVError(QStringLiteral("Niespodziewany błąd !!! ") + lock->errorString());
    }
  }
}

InstallationLock::InstallationLock(const QString& instance)
    : lock(QStringLiteral("Global\\") + instance + QStringLiteral(" UpdateUpdateLock"), QNVLockFolder()) {}

std::unique_ptr<InstallationLock> TQNVsrv::LockInstallation(const QString& folder) {
  Registry reg = machine();
  struct stat wanted {};
  if (::stat(QFile::encodeName(folder).constData(), &wanted) != 0) return {};
  for (const QString& K : reg.subkeys(QString::fromLatin1(kQNVKey))) {
    const QString katalog = reg.readValue(clientKey(K), QStringLiteral("Katalog")).value_or(QString());
    struct stat st {};
    if (katalog.isEmpty() || ::stat(QFile::encodeName(katalog).constData(), &st) != 0 || st.st_dev != wanted.st_dev ||
        st.st_ino != wanted.st_ino)
      continue;
    const QString N = reg.readValue(clientKey(K), QString::fromLatin1(kDefaultValue)).value_or(QString());
    auto lock = std::make_unique<InstallationLock>(N);
    if (!lock->lock.create(nullptr, stopping())) {
      CheckStopping();
      throw EQNVError(QStringLiteral("Niespodziewany błąd !!! ") + lock->lock.errorString());
    }
    WaitForHandles({&lock->lock}, platform::clock::scaled(kInstallationLockWaitMs));
    lock->mark.emplace(N, kMarkLocked);
    return lock;
  }
  return {};
}

int TQNVsrv::DoPrepareUpdate(const QString& address, const QString& folder) {
  return steps_->DoPrepareUpdate(*this, address, folder);
}

void TQNVsrv::DoUpdate(const QString& folder, const QString& program) { steps_->DoUpdate(*this, folder, program); }

void TQNVsrv::finishTimer(QTimer& timer, std::atomic<bool>& running) {
  if (!Zamykanie) timer.start();
  running = false;
}

// A client left out of this run, with why. A cause of the settings is told once, until it
// changes; a lock someone holds is told at every run it keeps the client out.
void TQNVsrv::logSkip(const QString& K, const QString& cause, bool everyRun) {
  std::lock_guard<std::mutex> lock(skipMutex_);
  QString& told = skipTold_[K];
  if (!everyRun && told == cause) return;
  told = cause;
  ServiceLog(QStringLiteral("OnTimer1: klient %1 pominięty: %2").arg(K, cause));
}

void TQNVsrv::clearSkip(const QString& K) {
  std::lock_guard<std::mutex> lock(skipMutex_);
  skipTold_.remove(K);
}

void TQNVsrv::Timer1Timer() {
  timer1Running_ = true;
  Timer1.stop();
  Timer1.setInterval(platform::clock::scaled(kSchedulerIntervalMs));
  try {
    Registry reg = machine();
    const QString root = QString::fromLatin1(kQNVKey);
    reg.createKey(root);
    for (const QString& K : reg.subkeys(root)) {
      if (Zamykanie) break;
      const QString key = clientKey(K);
      if (!reg.keyExists(key)) LogAndRaise(QStringLiteral("OpenKey(%1) failed").arg(key));
      const QString N = reg.readValue(key, QString::fromLatin1(kDefaultValue)).value_or(QString());
      const QString serwer = reg.readValue(key, QStringLiteral("Serwer")).value_or(QString());
      const QString altSerwer = reg.readValue(key, QStringLiteral("AltSerwer")).value_or(QString());
      const QString katalog = reg.readValue(key, QStringLiteral("Katalog")).value_or(QString());
      const int mode = modeOf(reg.readValue(key, QStringLiteral("AutoUpdate")));

      if (serwer.isEmpty() && altSerwer.isEmpty()) {
        logSkip(K, QStringLiteral("brak adresu serwera aktualizacji (Serwer, AltSerwer)"), false);
        continue;
      }
      if (katalog.isEmpty()) {
        logSkip(K, QStringLiteral("brak katalogu programu (Katalog)"), false);
        continue;
      }
      if (mode == -1) {
        logSkip(K, QStringLiteral("aktualizacje wyłączone (AutoUpdate)"), false);
        continue;
      }
      if (isServiceFolder(katalog)) {
        ServiceLog(QStringLiteral("OnTimer1 Error: ") + serviceFolderRefusal(K, katalog));
        continue;
      }

      // One client's trouble leaves the others to this run.
      try {
        const QString updateName = QStringLiteral("Global\\") + N + QStringLiteral(" Update");
        NamedLock update(updateName, QNVLockFolder());
        bool existed = false;
        if (!update.create(&existed, stopping())) {
          if (Zamykanie) break;
          logSkip(K, QStringLiteral("blokada \"%1\" niedostępna: %2").arg(updateName, update.errorString()), true);
          continue;
        }
        if (existed) {
          // Only the service holds it: an installation or another run of the scheduler.
          logSkip(K, QStringLiteral("blokada \"%1\" zajęta przez serwis (przygotowanie lub instalacja)").arg(updateName), true);
          continue;
        }
        WaitForHandles({&update}, platform::clock::scaled(kInstallationLockWaitMs));
        const ServiceMark preparing(N, kMarkPreparing);

        // The installation lock is the preparation's to take once its transfers are done:
        // a slow server must not hold up installing what is already prepared.
        int result = -1;
        if (!serwer.isEmpty() && !Zamykanie) result = DoPrepareUpdate(serwer, withSeparator(katalog));
        if (result < 0 && !altSerwer.isEmpty() && altSerwer != serwer && !Zamykanie)
          result = DoPrepareUpdate(altSerwer, withSeparator(katalog));

        if (result > 0 && mode == 1 && !Zamykanie) {
          if (ProgramRunning(N)) {
            logSkip(K, QStringLiteral("instalacja odłożona: program działa (\"Global\\%1 Run\")").arg(N), false);
            continue;
          }
          // Sent while still holding " Update", so no updater window slips in between.
          TPBPipeClient::SendData(QNVPipeName(), QStringLiteral("UPDATE ") + K, {}, kPipeNoReplyLimit);
        }
        clearSkip(K);
      } catch (const std::exception& e) {
        if (Zamykanie) throw;
        ServiceLog(QStringLiteral("OnTimer1 Error: klient %1: ").arg(K) + errorText(e));
      }
    }
  } catch (const std::exception& e) {
    ServiceLog(QStringLiteral("OnTimer1 Error: ") + errorText(e));
  }
  finishTimer(Timer1, timer1Running_);
}

void TQNVsrv::Timer2Timer() {
  timer2Running_ = true;
  Timer2.stop();
  Timer2.setInterval(platform::clock::scaled(kSelfUpdateIntervalMs));
  try {
    steps_->SelfUpdate(*this);
  } catch (const std::exception& e) {
    ServiceLog(QStringLiteral("OnTimer2 Error: ") + errorText(e));
  }
  finishTimer(Timer2, timer2Running_);
}

// An installation the service did not live to finish is finished as an UPDATE would,
// once its program has closed; the command runs on the pipe's side, not holding up the start.
void TQNVsrv::finishInterruptedInstallations() {
  Registry reg = machine();
  for (const QString& K : reg.subkeys(QString::fromLatin1(kQNVKey))) {
    const QString katalog = reg.readValue(clientKey(K), QStringLiteral("Katalog")).value_or(QString());
    if (katalog.isEmpty() || !qnv::InstallationUnfinished(katalog)) continue;
    ServiceLog(QStringLiteral("ServiceStart: przerwana instalacja w ") + katalog + QStringLiteral(" zostanie dokończona"));
    TPBPipeClient::SendDataAsync(QNVPipeName(), QStringLiteral("UPDATE ") + K, {}, {}, kPipeNoReplyLimit);
  }
}

// Runs on the main thread: the pipe's thread never touches a timer itself. A run in
// progress re-arms with its own interval, and this comes right after it.
void TQNVsrv::bringSchedulerForward() {
  if (Zamykanie) return;
  Timer1.start(platform::clock::scaled(1000));
}

void TQNVsrv::PipeServerReceivedData(const QString& AData) {
  const long uid = platform::io::LocalMessageServer::clientUid();
  PipeServerReceivedData(AData, uid < 0 ? long(::geteuid()) : uid);
}

void TQNVsrv::PipeServerReceivedData(const QString& AData, long clientUid) {
  if (AData.isEmpty()) return;
  const QStringList words = AData.split(' ');
  const QString command = words[0].toUpper();
  if (command == QLatin1String(kOperatorLogCommand)) {
    WriteOperatorLog(AData.mid(words[0].size() + 1), clientUid);
    return;
  }
  // Who sent it is told unless it is the service itself (or root, its own account).
  const bool own = clientUid == long(::geteuid());
  const QString sender = own ? QString() : QStringLiteral(" ") + SenderText(clientUid);
  AccountServiceLog(QStringLiteral("PipeServerReceivedData(") + boundedText(AData, kLoggedCommandChars) + ')' + sender,
                    clientUid);
  static const QStringList known = {QStringLiteral("SERWER"), QStringLiteral("WERSJA"), QStringLiteral("AUTOUPDATE"),
                                    QStringLiteral("UPDATE")};
  if (!known.contains(command)) return;
  try {
    const int needed = command == QLatin1String("UPDATE") ? 2 : 3;
    if (words.size() < needed)
      throw EQNVError(QStringLiteral("%1: missing %2").arg(command, words.size() < 2 ? QStringLiteral("program key")
                                                                                        : QStringLiteral("value")));
    Registry reg = machine();
    const QString K = words[1];
    const QString key = clientKey(K);
    // A key names one subkey; an empty one or one with a separator would reach another.
    if (K.isEmpty() || K.contains('\\') || !reg.keyExists(key))
      throw EQNVError(QStringLiteral("OpenKey(%1) failed").arg(key));

    // Where and whether updates come from is root's to say: they run root's scripts.
    const bool root = clientUid == 0;
    if (command == QLatin1String("SERWER")) {
      const QString address = words[2];
      // Checked and stored as one and the same text: a blank or a control character
      // passing the check would break every preparation from that server.
      if (!isPlainAddress(address)) throw EQNVError(QStringLiteral("SERWER: niedozwolony adres ") + address);
      if (!root && !serverAllowedFor(reg, key, address))
        throw EQNVError(QStringLiteral("SERWER: serwer %1 nie jest na liście serwerów aktualizacji (%2)")
                            .arg(address, QString::fromLatin1(kSiteServersValue)));
      if (!reg.writeValue(key, QStringLiteral("Serwer"), address))
        throw EQNVError(QStringLiteral("Cannot write %1\\Serwer").arg(key));
      QMetaObject::invokeMethod(this, [this] { bringSchedulerForward(); }, Qt::QueuedConnection);
    } else if (command == QLatin1String("WERSJA")) {
      // The version file must stay one line: several would read as the server's list.
      if (words[2].isEmpty() || EscapedForLog(words[2]) != words[2])
        throw EQNVError(QStringLiteral("WERSJA: wersja nie jest jednym wierszem: ") + words[2]);
      // From another account only a version number: any other text would compare as text.
      if (!root && !isVersionNumber(words[2]))
        throw EQNVError(QStringLiteral("WERSJA: %1 nie jest numerem wersji").arg(words[2]));
      const QString katalog = reg.readValue(key, QStringLiteral("Katalog")).value_or(QString());
      if (katalog.isEmpty() || !QDir(katalog).exists()) return;
      if (isServiceFolder(katalog)) throw EQNVError(QStringLiteral("WERSJA: ") + serviceFolderRefusal(K, katalog));
      const qnv::TrustedFolder folder(katalog);
      // Until an installation cut short is finished, the version file is its business.
      struct stat journal {};
      if (::fstatat(folder.fd(), kInstallJournal, &journal, AT_SYMLINK_NOFOLLOW) == 0) return;
      const QString file = withSeparator(katalog) + QStringLiteral("nwersja.inf");
      if (!root) {
        // A version above the installed one would stop all updates, and the prepared
        // release would be thrown away as not newer; one below the installed one would have
        // the service install an older or the same version again. A text that is no
        // version number bounds nothing.
        QString installed, prepared;
        int count = 0;
        ReadVersionLine(file, installed);
        ReadVersionFile(withSeparator(katalog) + QStringLiteral("Update/nwersja.inf"), count, prepared);
        if (!isVersionNumber(installed)) installed.clear();
        if (!installed.isEmpty() && CompareVersion(words[2], installed) > 0)
          throw EQNVError(QStringLiteral("WERSJA: wersja %1 nowsza niż zainstalowana %2").arg(words[2], installed));
        if (count == 1 && isVersionNumber(prepared) && CompareVersion(words[2], prepared) >= 0)
          throw EQNVError(QStringLiteral("WERSJA: wersja %1 nie niższa niż przygotowana do instalacji %2").arg(words[2], prepared));
        if (!installed.isEmpty() && CompareVersion(words[2], installed) < 0)
          throw EQNVError(QStringLiteral("WERSJA: wersja %1 starsza niż zainstalowana %2; tylko root może ją cofnąć")
                              .arg(words[2], installed));
        if (!installed.isEmpty() && CompareVersion(words[2], installed) == 0) return;
      }
      for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0) sleepMs(platform::clock::scaled(1000));
        if (qnv::WriteVersionFileAt(folder.fd(), QStringLiteral("nwersja.inf"), {words[2]})) break;
      }
    } else if (command == QLatin1String("AUTOUPDATE")) {
      if (!root) throw EQNVError(QStringLiteral("AUTOUPDATE: tylko root może zmienić tryb aktualizacji"));
      if (!reg.writeValue(key, QStringLiteral("AutoUpdate"), words[2]))
        throw EQNVError(QStringLiteral("Cannot write %1\\AutoUpdate").arg(key));
    } else {
      const QString N = reg.readValue(key, QString::fromLatin1(kDefaultValue)).value_or(QString());
      const QString katalog = reg.readValue(key, QStringLiteral("Katalog")).value_or(QString());
      const int mode = modeOf(reg.readValue(key, QStringLiteral("AutoUpdate")));
      if (katalog.isEmpty() || (mode == -1 && !qnv::InstallationUnfinished(katalog))) return;
      if (isServiceFolder(katalog)) throw EQNVError(QStringLiteral("UPDATE: ") + serviceFolderRefusal(K, katalog));
      // " Update" too while nobody holds it, so no preparation starts while this waits.
      NamedLock update(QStringLiteral("Global\\") + N + QStringLiteral(" Update"), QNVLockFolder());
      bool preparing = true;
      if (update.create(&preparing, stopping()) && !preparing) update.tryOwn();
      NamedLock lock(QStringLiteral("Global\\") + N + QStringLiteral(" UpdateUpdateLock"), QNVLockFolder());
      NamedLock installing(QStringLiteral("Global\\") + N + QStringLiteral(" UpdateUpdate"), QNVLockFolder());
      for (NamedLock* l : {&lock, &installing}) {
        if (!l->create(nullptr, stopping())) {
          CheckStopping();
          throw EQNVError(QStringLiteral("Niespodziewany błąd !!! ") + l->errorString());
        }
      }
      WaitForHandles({&lock, &installing}, platform::clock::scaled(kInstallationLockWaitMs));
      const ServiceMark locked(N, kMarkLocked);
      int count = 0;
      QString version;
      const QString preparedFile = withSeparator(katalog) + QStringLiteral("Update/nwersja.inf");
      ReadVersionFile(preparedFile, count, version);
      const bool unfinished = qnv::InstallationUnfinished(katalog);
      if (count == 1 && !version.isEmpty() && !unfinished) {
        // Never back, nor the same version again (its scripts would run once more): root
        // lowers the installed version first when it wants an older one.
        QString installed;
        ReadVersionLine(withSeparator(katalog) + QStringLiteral("nwersja.inf"), installed);
        if (isVersionNumber(installed) && CompareVersion(version, installed) <= 0) {
          qnv::DeleteFileRetry(preparedFile);
          throw EQNVError(QStringLiteral("UPDATE: przygotowana wersja %1 nie jest nowsza niż zainstalowana %2; "
                                         "nie zostanie zainstalowana")
                              .arg(version, installed));
        }
      }
      if ((count == 1 && !version.isEmpty()) || unfinished) {
        // Files move only with the mark up and no program of any account running: a program
        // starting after the mark went up hands over to the updater window, and one that
        // started before it is seen here and waited for.
        std::optional<ServiceMark> moving;
        for (;;) {
          WaitProgramGone(N);
          moving.emplace(N, kMarkInstalling);
          if (!ProgramRunning(N)) break;
          moving.reset();
        }
        const QString program = reg.readValue(key, QStringLiteral("Program")).value_or(QString());
        DoUpdate(withSeparator(katalog), program);
      }
    }
  } catch (const std::exception& e) {
    AccountServiceLog(QStringLiteral("PipeServerReceivedData Error: ") + errorText(e) + (own ? QString() : QStringLiteral(",") + sender),
                      clientUid);
  }
}
