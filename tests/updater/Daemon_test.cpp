// The service's executable run as a child process on a private socket, lock folder,
// registry and program folder.
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include "platform/core/Paths.h"
#include "common/helpers/QNV.h"
#include "platform/io/NamedLock.h"
#include "platform/ui/Questions.h"
#include "updater/qnvcommon/RunFiles.h"
#include "platform/settings/Registry.h"
#include "tests/support/TestEnvironment.h"
#include "tests/updater/UpdateFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <cstring>
#include <functional>
#include <vector>
#include <gtest/gtest.h>
#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <dirent.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::settings::Registry;

namespace {

const QString kClient = "\\Software\\brimal\\QNV\\OstreliaPXD";

class DaemonFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default socket in the service's own folder, which is this test's own.
    qunsetenv("QNV_PIPE_NAME");
    pipe = QNVPipeName();
    EXPECT_TRUE(pipe.startsWith(QNVRuntimeFolder() + "/"));
    folder = testenv::makeFolder("pos");
    log = platform::paths::programFolder() + "/QNV.log";
    updtest::serviceGroupOfTests();
    Registry reg(Registry::Root::LocalMachine);
    reg.writeValue(kClient, "", "POS");
    reg.writeValue(kClient, "Katalog", folder);
    reg.writeValue(kClient, "Program", "OstreliaPXD");
  }
  void TearDown() override {
    if (daemon.state() != QProcess::NotRunning) {
      daemon.kill();
      daemon.waitForFinished(5000);
    }
    TPBPipeClient::WaitForSenders(5000);
  }
  bool start() {
    daemon.setProcessChannelMode(QProcess::ForwardedChannels);
    daemon.start(QStringLiteral(QNV_EXECUTABLE), {});
    if (!daemon.waitForStarted(5000)) return false;
    // Its lock comes before its socket.
    return waitUntil([this] { return IsServiceRunning() && QFileInfo::exists(pipe); });
  }
  // Waits for what the service is to do: true once condition holds, false when the service
  // ended without it. The limit only stops a hung service; a loaded machine may take long.
  bool waitUntil(const std::function<bool()>& condition) {
    for (QDeadlineTimer limit(60000);;) {
      if (condition()) return true;
      if (limit.hasExpired() || daemon.state() == QProcess::NotRunning) return false;
      if (daemon.waitForFinished(10)) return condition();
    }
  }
  // Sends until the service answers.
  bool sendWhenServed(const QString& text) {
    return waitUntil([&] {
      try {
        TPBPipeClient::SendData(pipe, text, {}, 1000);
        return true;
      } catch (const EOSError&) {
        return false;
      }
    });
  }
  // SIGTERM, as systemd stops the service; the exit code, or -1 when it did not end.
  int terminate() {
    // An ended service has no process id, and kill(0) would signal this whole process group.
    if (daemon.processId() <= 0) return daemon.exitStatus() == QProcess::NormalExit ? daemon.exitCode() : -1;
    ::kill(pid_t(daemon.processId()), SIGTERM);
    if (!daemon.waitForFinished(5000)) return -1;
    return daemon.exitStatus() == QProcess::NormalExit ? daemon.exitCode() : -1;
  }
  static QByteArray readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  QString logText() {
    QFile f(log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  bool waitForLog(const QString& text) {
    return waitUntil([&] { return logText().contains(text); });
  }
  QByteArray raw(const QByteArray& bytes) {
    QLocalSocket s;
    s.connectToServer(pipe);
    if (!s.waitForConnected(2000)) return "no connection";
    s.write(bytes);
    s.waitForBytesWritten(2000);
    QByteArray reply;
    while (s.state() == QLocalSocket::ConnectedState && s.waitForReadyRead(2000)) reply += s.readAll();
    return reply + s.readAll();
  }

  QProcess daemon;
  QString pipe;
  QString folder;
  QString log;
};

TEST_F(DaemonFixture, AnswersEachCommand) {
  ASSERT_TRUE(start());
  TPBPipeClient::SendData(pipe, "SERWER OstreliaPXD ftp://aktualizacje/pxd");
  TPBPipeClient::SendData(pipe, "AUTOUPDATE OstreliaPXD 0");
  TPBPipeClient::SendData(pipe, "Wersja OstreliaPXD 2.1.321");
  TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD");
  Registry reg(Registry::Root::LocalMachine);
  EXPECT_EQ(reg.readValue(kClient, "Serwer"), "ftp://aktualizacje/pxd");
  EXPECT_EQ(reg.readValue(kClient, "AutoUpdate"), "0");
  EXPECT_EQ(reg.readValue("\\Software\\brimal\\QNV", ""), platform::paths::programFolder() + "/QNV");
  QFile version(folder + "/nwersja.inf");
  ASSERT_TRUE(version.open(QIODevice::ReadOnly));
  EXPECT_EQ(version.readAll(), QByteArray("2.1.321\r\n"));
  EXPECT_EQ(terminate(), 0);
}

TEST_F(DaemonFixture, RefusesBadMessagesAndKeepsServing) {
  ASSERT_TRUE(start());
  char header[4];
  qToLittleEndian<quint32>(200000, header);
  EXPECT_TRUE(raw(QByteArray(header, 4) + QByteArray(1000, 'x')).isEmpty());
  qToLittleEndian<quint32>(3, header);
  EXPECT_EQ(raw(QByteArray(header, 4) + "abc").size(), 4);
  TPBPipeClient::SendData(pipe, "SERWER");
  TPBPipeClient::SendData(pipe, "SERWER Nieznany ftp://x");
  TPBPipeClient::SendData(pipe, "AUTOUPDATE OstreliaPXD 1");
  EXPECT_EQ(Registry(Registry::Root::LocalMachine).readValue(kClient, "AutoUpdate"), "1");
  const QString text = logText();
  EXPECT_TRUE(text.contains("PipeServerReceivedData Error: message of 200000 bytes")) << text.toStdString();
  EXPECT_TRUE(text.contains("PipeServerReceivedData Error: message of 3 bytes is not UTF-16 text"));
  EXPECT_TRUE(text.contains("PipeServerReceivedData Error: SERWER: missing program key"));
  EXPECT_TRUE(text.contains("PipeServerReceivedData Error: OpenKey(\\Software\\brimal\\QNV\\Nieznany) failed"));
  EXPECT_EQ(daemon.state(), QProcess::Running);
  EXPECT_EQ(terminate(), 0);
}

TEST_F(DaemonFixture, LogsInTheRequiredFormatAndRotatesABigLog) {
  QFile big(log);
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  ASSERT_TRUE(big.resize(52428801));
  big.close();
  ASSERT_TRUE(start());
  TPBPipeClient::SendData(pipe, "AUTOUPDATE OstreliaPXD 0");
  EXPECT_EQ(terminate(), 0);
  EXPECT_EQ(FileSizeByName(platform::paths::programFolder() + "/QNV.bak"), 52428801);
  const QStringList lines = logText().split('\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(lines.isEmpty());
  const QRegularExpression format("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [ \\d]{4}\\d+ \\S.*$");
  for (const QString& line : lines) EXPECT_TRUE(format.match(line).hasMatch()) << line.toStdString();
  EXPECT_TRUE(logText().contains(" PipeServerReceivedData(AUTOUPDATE OstreliaPXD 0)\n"));
}

TEST_F(DaemonFixture, SigtermEndsAWaitingInstallationAndTheServiceCleanly) {
  QDir().mkpath(folder + "/Update");
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  RunFile run;
  ASSERT_TRUE(run.take("POS"));
  ASSERT_TRUE(start());
  auto done = std::make_shared<TEvent>();
  auto error = std::make_shared<std::atomic<int>>(-1);
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", done, error);
  waitUntil([] { return MutexExists("Global\\POS UpdateUpdate"); });
  ASSERT_TRUE(MutexExists("Global\\POS UpdateUpdate")) << "the installation waits for the program";
  EXPECT_FALSE(done->IsSet());
  EXPECT_EQ(terminate(), 0);
  ASSERT_TRUE(done->WaitFor(5000));
  EXPECT_EQ(*error, 0) << "the waiting client still gets its reply";
  EXPECT_TRUE(logText().contains("PipeServerReceivedData Error: Niespodziewane zakończenie programu !!!"));
  EXPECT_FALSE(IsServiceRunning());
  EXPECT_FALSE(MutexExists("Global\\POS UpdateUpdate"));
  EXPECT_FALSE(QFile::exists(pipe));
}

TEST_F(DaemonFixture, AnInstallationProceedsOnceTheProgramHasEnded) {
  QDir().mkpath(folder + "/Update");
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "1");
  auto run = std::make_unique<RunFile>();
  ASSERT_TRUE(run->take("POS"));
  ASSERT_TRUE(start());
  auto done = std::make_shared<TEvent>();
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", done);
  waitUntil([] { return MutexExists("Global\\POS UpdateUpdate"); });
  ASSERT_TRUE(MutexExists("Global\\POS UpdateUpdate"));
  EXPECT_FALSE(done->WaitFor(200));
  run.reset();
  ASSERT_TRUE(done->WaitFor(5000));
  // The prepared version file was the whole update: it is now the installed one.
  QFile installed(folder + "/nwersja.inf");
  ASSERT_TRUE(installed.open(QIODevice::ReadOnly));
  EXPECT_EQ(installed.readAll(), QByteArray("2.1.321\r\n"));
  EXPECT_FALSE(QFile::exists(folder + "/Update.log"));
  EXPECT_FALSE(MutexExists("Global\\POS UpdateUpdate"));
  EXPECT_EQ(terminate(), 0);
}

// Killed after its first rename: the service's next start finishes the installation.
TEST_F(DaemonFixture, AnInstallationCutShortIsFinishedAtTheNextStart) {
  auto write = [](const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(write(folder + "/a", "new"));  // already renamed into place
  ASSERT_TRUE(write(folder + "/b", "old"));
  ASSERT_TRUE(write(folder + "/Update/b", "new"));
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  ASSERT_TRUE(WriteVersionFile(folder + "/" + kInstallJournal, {"2.1.321"}));
  ASSERT_TRUE(start());
  waitUntil([&] { return !QFile::exists(folder + "/" + kInstallJournal); });
  EXPECT_FALSE(QFile::exists(folder + "/" + kInstallJournal)) << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/a"), "new");
  EXPECT_EQ(readAll(folder + "/b"), "new");
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n");
  EXPECT_FALSE(QFile::exists(folder + "/Update/b"));
  EXPECT_EQ(terminate(), 0);
}

// Running, and not a zombie waiting to be reaped.
bool runs(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = stat.readAll();
  return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

// The service stopped while the version's post-update script runs. Stopped (SIGTERM), it ends
// the script with all it started; killed (SIGKILL), it leaves the script's group running,
// and its next start ends that group. Either way nothing of the script runs once the
// installation is finished (so no till starts beside it), the script is not run again, and
// the updater window is told.
struct Stop {
  const char* name;
  int signal;
};
void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }

class ScriptCutShort : public DaemonFixture, public ::testing::WithParamInterface<Stop> {};

TEST_P(ScriptCutShort, NothingOfItRunsOnceTheInstallationIsFinished) {
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(updtest::writeFile(folder + "/Update/post_update.cmd",
                                 "echo $$ > \"$1/skrypt.pid\"\nsleep 60 &\necho $! > \"$1/sen.pid\"\n"
                                 "echo start >> \"$1/przebiegi\"\nwait\necho koniec >> \"$1/przebiegi\"\n"));
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  ASSERT_TRUE(start());
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", {}, {}, kPipeNoReplyLimit);
  ASSERT_TRUE(waitUntil([&] { return readAll(folder + "/przebiegi") == "start\n"; })) << logText().toStdString();
  const pid_t script = pid_t(readAll(folder + "/skrypt.pid").trimmed().toInt());
  const pid_t child = pid_t(readAll(folder + "/sen.pid").trimmed().toInt());
  ASSERT_GT(script, 0);
  ASSERT_GT(child, 0);
  struct Ended {
    pid_t group;
    ~Ended() { ::kill(-group, SIGKILL); }
  } ended{script};
  if (GetParam().signal == SIGTERM) {
    EXPECT_EQ(terminate(), 0);
    EXPECT_TRUE(waitUntil([&] { return !runs(script) && !runs(child); })) << "the script ends with the service";
  } else {
    daemon.kill();
    ASSERT_TRUE(daemon.waitForFinished(5000));
    ASSERT_TRUE(runs(script) && runs(child)) << "the script outlives the killed service";
  }
  ASSERT_TRUE(start());
  // The record goes before the warning is written: the installation has ended once both hold.
  ASSERT_TRUE(waitUntil([&] {
    return !QFile::exists(folder + "/" + kInstallJournal) && readAll(folder + "/Update.log").contains("UWAGA: aktualizacja wykonana z błędami");
  })) << logText().toStdString();
  EXPECT_FALSE(runs(script));
  EXPECT_FALSE(runs(child));
  EXPECT_EQ(readAll(folder + "/przebiegi"), "start\n") << "run once, and not to its end";
  EXPECT_FALSE(QFile::exists(folder + "/post_update.cmd"));
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n");
  const QString told = QString::fromUtf8(readAll(folder + "/Update.log"));
  EXPECT_TRUE(told.contains("post_update.cmd przerwany zatrzymaniem serwisu; nie zostanie uruchomiony ponownie")) << told.toStdString();
  EXPECT_EQ(terminate(), 0);
}

const Stop kStops[] = {{"Stopped", SIGTERM}, {"Killed", SIGKILL}};
INSTANTIATE_TEST_SUITE_P(Table, ScriptCutShort, ::testing::ValuesIn(kStops), [](const auto& info) { return std::string(info.param.name); });

// Every destination is checked before anything moves: a link where a folder goes leaves
// the old program whole, nothing recorded (the point of sale starts), and says why.
TEST_F(DaemonFixture, ALinkAmongTheDestinationsLeavesTheOldProgramWhole) {
  auto write = [](const QString& file, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  const QString outside = testenv::makeFolder("poza");
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(write(folder + "/a", "old"));
  ASSERT_TRUE(QFile::link(outside, folder + "/lib"));
  ASSERT_TRUE(write(folder + "/Update/a", "new"));
  ASSERT_TRUE(write(folder + "/Update/lib/x.so", "new"));
  ASSERT_TRUE(write(folder + "/Update/post_update.cmd", "touch \"$1/ran\"\n"));
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  ASSERT_TRUE(start());
  TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD", {}, 30000);
  EXPECT_EQ(readAll(folder + "/a"), "old");
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.320\r\n");
  EXPECT_FALSE(QFile::exists(outside + "/x.so"));
  EXPECT_FALSE(QFile::exists(folder + "/ran"));
  EXPECT_FALSE(QFile::exists(folder + "/" + kInstallJournal)) << "the point of sale does not hand over at its start";
  EXPECT_FALSE(MutexExists("Global\\POS UpdateUpdate"));
  const QString told = QString::fromUtf8(readAll(folder + "/Update.log"));
  EXPECT_TRUE(told.contains(folder + "/lib jest dowiązaniem")) << told.toStdString();
  EXPECT_TRUE(told.contains("UWAGA: aktualizacja wykonana z błędami")) << "the updater window shows it";
  EXPECT_TRUE(logText().contains("DoUpdate(" + folder + "/, OstreliaPXD) Error: ")) << logText().toStdString();
  EXPECT_EQ(terminate(), 0);
}

// A second copy finds the running one before it touches anything of it: the marks the
// tills read and the socket stay the running copy's, which goes on installing.
TEST_F(DaemonFixture, ASecondInstanceRefusesToStartAndLeavesTheRunningOneWhole) {
  QDir().mkpath(folder + "/Update");
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  auto run = std::make_unique<RunFile>();
  ASSERT_TRUE(run->take("POS"));
  ASSERT_TRUE(start());
  auto done = std::make_shared<TEvent>();
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", done, {}, kPipeNoReplyLimit);
  ASSERT_TRUE(waitUntil([] { return ServiceMarked("POS", kMarkLocked); })) << logText().toStdString();
  QProcess second;
  second.start(QStringLiteral(QNV_EXECUTABLE), {});
  ASSERT_TRUE(second.waitForFinished(10000));
  EXPECT_EQ(second.exitCode(), 1);
  EXPECT_TRUE(logText().contains("ServiceStart Error: "));
  EXPECT_TRUE(ServiceMarked("POS", kMarkLocked)) << "the running copy's mark stays up";
  EXPECT_NO_THROW(TPBPipeClient::SendData(pipe, "AUTOUPDATE OstreliaPXD 0", {}, 5000)) << "its socket still serves";
  run.reset();
  ASSERT_TRUE(done->WaitFor(20000));
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n") << logText().toStdString();
  EXPECT_EQ(terminate(), 0);
}

// A client asking whether the service runs holds its lock shared for a moment; a service
// starting in that moment is not a second copy and must start.
TEST_F(DaemonFixture, AClientAskingWhetherTheServiceRunsDoesNotKeepItFromStarting) {
  const QByteArray file = QFile::encodeName(QNVServiceLockFile());
  ASSERT_TRUE(QDir().mkpath(QFileInfo(QNVServiceLockFile()).absolutePath()));
  const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_SH | LOCK_NB), 0);
  daemon.setProcessChannelMode(QProcess::ForwardedChannels);
  daemon.start(QStringLiteral(QNV_EXECUTABLE), {});
  ASSERT_TRUE(daemon.waitForStarted(5000));
  daemon.waitForFinished(300);
  ::close(fd);
  EXPECT_TRUE(waitUntil([] { return IsServiceRunning(); })) << logText().toStdString();
  EXPECT_EQ(terminate(), 0);
}

QByteArray framed(const QString& text) {
  QByteArray message(4, '\0');
  qToLittleEndian<quint32>(quint32(text.size() * 2), message.data());
  for (const QChar c : text) message += QByteArray(reinterpret_cast<const char*>(&c), 2);
  return message;
}

// Connects to the socket and writes one message; the connection, or -1.
int connectAndSend(const QByteArray& path, const QByteArray& message) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path.constData(), sizeof a.sun_path - 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  for (qsizetype done = 0; done < message.size();) {
    // A refused connection may be closed before the message is written: no SIGPIPE.
    const ssize_t n = ::send(fd, message.constData() + done, size_t(message.size() - done), MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(fd);
      return -1;
    }
    done += n;
  }
  return fd;
}

// Sends the messages one after another from a child process of another account, each
// on a connection of its own: 0 when every reply came, 2 when a connection failed.
int sendAllAs(uid_t uid, const std::vector<gid_t>& groups, const QString& pipe, const QStringList& texts) {
  std::vector<QByteArray> messages;
  for (const QString& text : texts) messages.push_back(framed(text));
  const QByteArray path = QFile::encodeName(pipe);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
    for (const QByteArray& message : messages) {
      const int fd = connectAndSend(path, message);
      if (fd < 0) ::_exit(2);
      char reply[4];
      if (::read(fd, reply, 4) != 4) ::_exit(1);
      ::close(fd);
    }
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends one message from a child process of another account: 0 when the reply came.
int sendAs(uid_t uid, const std::vector<gid_t>& groups, const QString& pipe, const QString& text) {
  return sendAllAs(uid, groups, pipe, {text});
}

class DaemonAccess : public DaemonFixture {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as other accounts";
    DaemonFixture::SetUp();
    const group* users = ::getgrnam("users");
    ASSERT_NE(users, nullptr);
    gid = users->gr_gid;
    Registry(Registry::Root::LocalMachine).writeValue("\\Software\\brimal\\QNV", "Grupa", "users");
    // The test's own folders, which other accounts must be able to pass through.
    ::chmod(QFile::encodeName(testenv::root()).constData(), 0755);
  }
  gid_t gid = 0;
};

TEST_F(DaemonAccess, TheSocketAndTheServiceLockBelongToTheServiceGroup) {
  ASSERT_TRUE(start());
  struct Folder {
    QString path;
    mode_t mode;
  };
  for (const Folder& f : {Folder{QNVRuntimeFolder(), 0750}, Folder{platform::paths::lockFolder(), 03770}}) {
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(f.path).constData(), &st), 0) << f.path.toStdString();
    EXPECT_EQ(st.st_uid, 0u) << f.path.toStdString();
    EXPECT_EQ(st.st_gid, gid) << f.path.toStdString();
    EXPECT_EQ(st.st_mode & 07777, f.mode) << f.path.toStdString();
  }
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(pipe).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0660u);
  EXPECT_EQ(st.st_gid, gid);
  // The service's own lock is root's alone: nobody else can hold it.
  ASSERT_EQ(::stat(QFile::encodeName(QNVServiceLockFile()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(sendAs(65534, {}, pipe, "WERSJA OstreliaPXD 2.1.322"), 2) << "no connection for other accounts";
  EXPECT_EQ(sendAs(65534, {gid}, pipe, "WERSJA OstreliaPXD 2.1.322"), 0) << "the group's members get in";
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), QByteArray("2.1.322\r\n"));
  EXPECT_EQ(terminate(), 0);
}

// A member may only name servers root has named: the service runs their scripts as root.
TEST_F(DaemonAccess, AMemberNamesOnlyTheSitesUpdateServers) {
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue("\\Software\\brimal\\QNV", "SerweryAktualizacji", "ftp://aktualizacje/pxd; ftp://zapas/pxd/");
  reg.writeValue(kClient, "Serwer", "ftp://aktualizacje/pxd");
  ASSERT_TRUE(start());
  struct Case {
    const char* address;
    const char* expected;  // the client's server afterwards
  };
  for (const Case& c : {Case{"ftp://operator-host/pxd", "ftp://aktualizacje/pxd"},
                        Case{"ftp://zapas/pxd", "ftp://zapas/pxd"},
                        Case{"ftp://aktualizacje/pxd/", "ftp://aktualizacje/pxd/"}}) {
    EXPECT_EQ(sendAs(65534, {gid}, pipe, QStringLiteral("SERWER OstreliaPXD ") + c.address), 0);
    EXPECT_EQ(reg.readValue(kClient, "Serwer"), QString(c.expected)) << c.address;
  }
  EXPECT_TRUE(logText().contains("PipeServerReceivedData Error: SERWER: serwer ftp://operator-host/pxd nie jest na liście"))
      << logText().toStdString();
  // Nor report a version above the installed one, which would stop every update.
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  EXPECT_EQ(sendAs(65534, {gid}, pipe, "WERSJA OstreliaPXD 99.9.999"), 0);
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), QByteArray("2.1.320\r\n"));
  EXPECT_TRUE(logText().contains("WERSJA: wersja 99.9.999 nowsza niż zainstalowana 2.1.320")) << logText().toStdString();
  // Nor one below it, which would have the service install that version again.
  EXPECT_EQ(sendAs(65534, {gid}, pipe, "WERSJA OstreliaPXD 2.1.319"), 0);
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), QByteArray("2.1.320\r\n"));
  EXPECT_TRUE(logText().contains("WERSJA: wersja 2.1.319 starsza niż zainstalowana 2.1.320; tylko root może ją cofnąć, konto 65534 (nobody)"))
      << logText().toStdString();
  // Nor may a member turn updating on or off.
  reg.writeValue(kClient, "AutoUpdate", "0");
  EXPECT_EQ(sendAs(65534, {gid}, pipe, "AUTOUPDATE OstreliaPXD 1"), 0);
  EXPECT_EQ(reg.readValue(kClient, "AutoUpdate"), "0");
  EXPECT_TRUE(logText().contains("AUTOUPDATE: tylko root"));
  // Root names any server.
  TPBPipeClient::SendData(pipe, "SERWER OstreliaPXD ftp://operator-host/pxd");
  EXPECT_EQ(reg.readValue(kClient, "Serwer"), "ftp://operator-host/pxd");
  EXPECT_EQ(terminate(), 0);
}

TEST_F(DaemonAccess, AnotherAccountIsRefusedByItsCredentialsEvenThroughAnOpenSocket) {
  ASSERT_TRUE(start());
  ASSERT_EQ(::chmod(QFile::encodeName(QNVRuntimeFolder()).constData(), 0755), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(pipe).constData(), 0666), 0);
  EXPECT_NE(sendAs(65534, {}, pipe, "SERWER OstreliaPXD ftp://obcy/pxd"), 0);
  EXPECT_FALSE(Registry(Registry::Root::LocalMachine).readValue(kClient, "Serwer").has_value());
  EXPECT_TRUE(waitForLog("PipeServerReceivedData Error: connection refused: uid 65534 gid 65534")) << logText().toStdString();
  EXPECT_FALSE(logText().contains("PipeServerReceivedData(SERWER"));
  EXPECT_EQ(terminate(), 0);
}

TEST_F(DaemonFixture, AStalledClientDoesNotHoldUpTheService) {
  ASSERT_TRUE(start());
  QLocalSocket stalled;
  stalled.connectToServer(pipe);
  ASSERT_TRUE(stalled.waitForConnected(2000));
  TPBPipeClient::SendData(pipe, "AUTOUPDATE OstreliaPXD 0", {}, 1500);
  EXPECT_EQ(Registry(Registry::Root::LocalMachine).readValue(kClient, "AutoUpdate"), "0");
  EXPECT_EQ(stalled.state(), QLocalSocket::ConnectedState);
  EXPECT_EQ(terminate(), 0);
}

// Runs body in a child process of another account; its exit code (-1 when it died).
int runAs(uid_t uid, const std::vector<gid_t>& groups, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgroups(groups.size(), groups.data()) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A child process of a test, killed and reaped when the test ends however it ends.
struct Reaped {
  pid_t pid = -1;
  ~Reaped() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// Forks a child that runs takeHold (which _exits on failure), then tells this process it is
// in place and waits to be killed; returns once it is in place.
void forkHolding(Reaped& child, const std::function<void()>& takeHold, const char* inPlace) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  child.pid = ::fork();
  if (child.pid == 0) {
    takeHold();
    [[maybe_unused]] const ssize_t n = ::write(ready[1], "1", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1) << inPlace;
  ::close(ready[0]);
}

// A non-member who got in first: its own folder at the socket's place with its socket,
// and the service's gate and lock files made and held. The service still starts and
// serves, and afterwards that account can make and hold nothing there.
TEST_F(DaemonAccess, ANonMemberCanNeitherTakeTheSocketNorHoldWhatOthersWaitOn) {
  const QByteArray runtime = QFile::encodeName(QNVRuntimeFolder());
  const QByteArray locks = QFile::encodeName(platform::paths::lockFolder());
  ASSERT_TRUE(QDir().mkpath(QNVRuntimeFolder()));
  ASSERT_EQ(::chown(runtime.constData(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(runtime.constData(), 0755), 0);
  ASSERT_TRUE(QDir().mkpath(platform::paths::lockFolder()));
  ASSERT_EQ(::chmod(locks.constData(), 01777), 0);
  const QByteArray socketPath = QFile::encodeName(pipe);
  const QByteArray gate = QFile::encodeName(platform::io::NamedLock::fileFor("QNVsrv", ".gate"));
  const QByteArray held = QFile::encodeName(platform::io::NamedLock::fileFor("QNVsrv", ".lock"));
  Reaped squatter;
  ASSERT_NO_FATAL_FAILURE(forkHolding(
      squatter,
      [&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socketPath.constData(), sizeof a.sun_path - 1);
        if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 8) != 0) ::_exit(2);
        for (const QByteArray* file : {&gate, &held}) {
          const int fd = ::open(file->constData(), O_RDWR | O_CREAT, 0666);
          if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
        }
      },
      "the squatter is in place"));

  // Not through the service lock: a look at it would wait on the squatter's gate.
  daemon.start(QStringLiteral(QNV_EXECUTABLE), {});
  ASSERT_TRUE(daemon.waitForStarted(5000));
  ASSERT_TRUE(sendWhenServed("AUTOUPDATE OstreliaPXD 1")) << logText().toStdString();
  EXPECT_TRUE(waitUntil([] { return IsServiceRunning(); }));
  EXPECT_EQ(Registry(Registry::Root::LocalMachine).readValue(kClient, "AutoUpdate"), "1") << "the command reached the service";
  EXPECT_TRUE(logText().contains("należał do konta 65534")) << logText().toStdString();
  const QByteArray other = locks + "/cudzy.lock";
  EXPECT_NE(runAs(65534, {}, [&] { return ::open(other.constData(), O_RDWR | O_CREAT, 0666) >= 0 ? 0 : 1; }), 0)
      << "a non-member makes no lock file";
  EXPECT_NE(runAs(65534, {}, [&] { return ::open(gate.constData(), O_RDONLY) >= 0 ? 0 : 1; }), 0)
      << "nor opens the service's";
  EXPECT_EQ(runAs(65534, {gid}, [&] {
              const int fd = ::open(other.constData(), O_RDWR | O_CREAT, 0666);
              struct stat st {};
              return fd >= 0 && ::fstat(fd, &st) == 0 && st.st_gid == gid ? 0 : 1;
            }),
            0)
      << "a member's lock file belongs to the group";
  EXPECT_EQ(terminate(), 0);
}

// The program folder's parent is an operator's: the operator swaps the program folder for
// a folder of its own, with its own post_update.cmd, again and again while installations
// are asked for. The service refuses that path whole and runs nothing of the operator's.
TEST_F(DaemonAccess, AProgramFolderSwappedDuringInstallationsRunsNothingOfTheOperators) {
  const QString parent = testenv::makeFolder("operator");
  const QString real = parent + "/pos";
  const QString own = parent + "/obcy";
  const QString ran = testenv::root() + "/operator-ran-as";
  const QByteArray script = "id -u >> '" + QFile::encodeName(ran) + "'\n";
  ASSERT_TRUE(QDir().mkpath(real + "/Update"));
  ASSERT_TRUE(WriteVersionFile(real + "/Update/nwersja.inf", {"2.1.321"}));
  ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), 0755), 0);
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "Katalog", real);
  reg.writeValue(kClient, "AutoUpdate", "0");
  ASSERT_TRUE(start());

  const QByteArray p = QFile::encodeName(real), o = QFile::encodeName(own), t = QFile::encodeName(parent + "/t");
  const int realFolder = ::open(p.constData(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(realFolder, 0);
  Reaped swapper;
  swapper.pid = ::fork();
  if (swapper.pid == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    auto put = [](const QByteArray& file, const QByteArray& bytes) {
      const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0755);
      if (fd >= 0) [[maybe_unused]] ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
      if (fd >= 0) ::close(fd);
    };
    for (;;) {
      // The operator's folder, whole again after each installation that took it.
      ::mkdir(o.constData(), 0755);
      ::mkdir((o + "/Update").constData(), 0755);
      put(o + "/post_update.cmd", script);
      put(o + "/Update/post_update.cmd", script);
      put(o + "/Update/nwersja.inf", "2.1.321\r\n");
      ::rename(p.constData(), t.constData());
      ::rename(o.constData(), p.constData());
      ::usleep(5000);
      ::rename(p.constData(), o.constData());
      ::rename(t.constData(), p.constData());
      ::usleep(1000);
    }
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The program folder itself, wherever it is now, has a version waiting each time.
    const int fd = ::openat(realFolder, "Update/nwersja.inf", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "2.1.321\r\n", 9), 9);
    ::close(fd);
    TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD", {}, 30000);
  }
  ::close(realFolder);
  EXPECT_FALSE(QFile::exists(ran)) << readAll(ran).toStdString();
  EXPECT_TRUE(logText().contains("musi należeć do roota i nikt inny nie może w nim pisać, tak jak w każdym katalogu na jego "
                                 "ścieżce: " + parent + " (właściciel 65534"))
      << logText().toStdString();
  EXPECT_EQ(terminate(), 0);
}

// One operator's flood of log lines and unknown commands: every earlier line of both logs
// stays, the flood is told once and counted, and another operator's line still goes in.
TEST_F(DaemonAccess, AnOperatorsFloodErasesNoEarlierLine) {
  ASSERT_TRUE(start());
  const QString operators = platform::paths::programFolder() + "/QNV-operatorzy.log";
  ASSERT_EQ(sendAllAs(4250, {gid}, pipe, {"LOG wcześniejszy wiersz", "FOO wcześniejsza komenda"}), 0);
  const QString firstServiceLine = logText().section('\n', 0, 0);
  ASSERT_TRUE(firstServiceLine.endsWith("PipeServerReceivedData(FOO wcześniejsza komenda) konto 4250 (?)")) << logText().toStdString();
  QStringList flood;
  for (int i = 0; i < 1500; ++i) {
    flood << QStringLiteral("LOG %1 ").arg(i) + QString(8000, 'x');
    flood << QStringLiteral("NIEZNANA %1 ").arg(i) + QString(8000, 'y');
  }
  EXPECT_EQ(sendAllAs(65534, {gid}, pipe, flood), 0) << "every message is answered";
  ASSERT_EQ(sendAs(4251, {gid}, pipe, "LOG po powodzi"), 0);
  const QString operatorsText = QString::fromUtf8(readAll(operators));
  EXPECT_TRUE(operatorsText.contains(" uid 4250 (?) wcześniejszy wiersz\n"));
  EXPECT_TRUE(operatorsText.contains(" uid 4251 (?) po powodzi\n"));
  EXPECT_EQ(operatorsText.count("konto 65534 (nobody): ponad "), 1) << operatorsText.right(2000).toStdString();
  EXPECT_TRUE(logText().startsWith(firstServiceLine));
  EXPECT_EQ(logText().count("konto 65534 (nobody): ponad "), 1);
  EXPECT_LT(FileSizeByName(operators), 2 << 20);
  EXPECT_LT(FileSizeByName(log), 2 << 20);
  EXPECT_EQ(terminate(), 0);
}

// An operator keeping a program of its own open, a version prepared, and sending sixteen
// UPDATEs: its requests beyond its share are refused at once, naming it, and another
// operator is answered.
TEST_F(DaemonAccess, ARequestFloodFromOneOperatorKeepsNobodyElseWaiting) {
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  ASSERT_TRUE(QDir().mkpath(folder + "/Update"));
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  ASSERT_TRUE(start());
  const QByteArray path = QFile::encodeName(pipe);
  const QByteArray update = framed("UPDATE OstreliaPXD");
  Reaped flooder;
  ASSERT_NO_FATAL_FAILURE(forkHolding(
      flooder,
      [&] {
        const gid_t groups[] = {gid};
        if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
        // Held until the child is killed.
        auto* held = new RunFile;
        if (!held->take("POS")) ::_exit(3);
        // Those beyond its share are refused; the others wait for the program.
        for (int i = 0; i < 16; ++i) connectAndSend(path, update);
      },
      "the flooder runs the program and its requests are sent"));
  ASSERT_TRUE(waitForLog("too many requests: uid 65534 has 4 open, konto 65534 (nobody)")) << logText().toStdString();
  QElapsedTimer took;
  took.start();
  EXPECT_EQ(sendAs(4252, {gid}, pipe, "LOG inny operator"), 0);
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_TRUE(QString::fromUtf8(readAll(platform::paths::programFolder() + "/QNV-operatorzy.log"))
                  .contains(" uid 4252 (?) inny operator\n"));
  EXPECT_EQ(sendAs(4253, {gid}, pipe, "WERSJA OstreliaPXD 2.1.320"), 0) << "a till's version report gets through";
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), QByteArray("2.1.320\r\n"));
  QElapsedTimer stopping;
  stopping.start();
  EXPECT_EQ(terminate(), 0);
  EXPECT_LT(stopping.elapsed(), 5000);
}

// An operator reporting an older version and naming a server (on the site's list) that
// offers one: nothing is installed, the program stays at its version, and both commands
// and both refusals are in the log with the operator's account.
TEST_F(DaemonAccess, AnOperatorCannotRollTheProgramBack) {
  const QString ftpRoot = testenv::makeFolder("ftp");
  auto ftp = updtest::startFtpServer(ftpRoot);
  ASSERT_TRUE(ftp->running());
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "4.0.100\r\n"));
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/stara/nwersja.txt", "2.0.100\r\npos.zip\r\n"));
  ASSERT_TRUE(updtest::writeArchive(ftpRoot + "/stara/pos.zip", "zip", {{"post_update.cmd", "touch \"$1/cofnieta\"\n"}}));
  const QString current = QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(ftp->port());
  const QString older = QStringLiteral("ftp://127.0.0.1:%1/stara").arg(ftp->port());
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"4.0.100"}));
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue("\\Software\\brimal\\QNV", "SerweryAktualizacji", current + "; " + older);
  reg.writeValue(kClient, "Serwer", current);
  reg.writeValue(kClient, "AutoUpdate", "1");
  ASSERT_TRUE(start());
  EXPECT_EQ(sendAs(65534, {gid}, pipe, "WERSJA OstreliaPXD 1.0"), 0);
  EXPECT_EQ(sendAs(65534, {gid}, pipe, "SERWER OstreliaPXD " + older), 0);
  EXPECT_TRUE(waitForLog("wersja 2.0.100 na serwerze starsza niż zainstalowana 4.0.100; pominięta")) << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), QByteArray("4.0.100\r\n"));
  EXPECT_FALSE(QFileInfo::exists(folder + "/cofnieta"));
  int lines = 0;
  QString prepared;
  ReadVersionFile(folder + "/Update/nwersja.inf", lines, prepared);
  EXPECT_NE(lines, 1) << "nothing reads as prepared";
  const QString text = logText();
  EXPECT_TRUE(text.contains("PipeServerReceivedData(WERSJA OstreliaPXD 1.0) konto 65534 (nobody)")) << text.toStdString();
  EXPECT_TRUE(text.contains("WERSJA: wersja 1.0 starsza niż zainstalowana 4.0.100; tylko root może ją cofnąć, konto 65534 (nobody)"));
  EXPECT_TRUE(text.contains("PipeServerReceivedData(SERWER OstreliaPXD " + older + ") konto 65534 (nobody)"));
  EXPECT_EQ(terminate(), 0);
}

// Only the service writes the operators' log: a member may read it, not write it, and a
// line a member sends names the member's account whatever the text claims.
TEST_F(DaemonAccess, OnlyTheServiceWritesTheOperatorsLogNamingTheAccount) {
  const QByteArray program = QFile::encodeName(platform::paths::programFolder());
  ASSERT_EQ(::chmod(program.constData(), 0755), 0);
  ASSERT_TRUE(start());
  const QByteArray file = QFile::encodeName(platform::paths::programFolder() + "/QNV-operatorzy.log");
  struct stat st {};
  ASSERT_EQ(::stat(file.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(runAs(65534, {gid}, [&] { return ::open(file.constData(), O_RDONLY) >= 0 ? 0 : 1; }), 0) << "a member reads it";
  EXPECT_NE(runAs(65534, {gid}, [&] { return ::open(file.constData(), O_WRONLY | O_APPEND) >= 0 ? 0 : 1; }), 0)
      << "a member cannot write it";
  EXPECT_NE(runAs(65534, {gid}, [&] { return ::truncate(file.constData(), 0) == 0 ? 0 : 1; }), 0) << "nor empty it";
  EXPECT_EQ(sendAs(65534, {gid}, pipe, "LOG QNV Error: błąd\n2026-01-01 00:00:00     1 uid 0 (root) wymyślony"), 0);
  EXPECT_EQ(runAs(65534, {gid}, [] {
              OperatorLog("QNV Error: z okna");
              return 0;
            }),
            0);
  const QString text = QString::fromUtf8(readAll(QFile::decodeName(file)));
  EXPECT_TRUE(text.contains(" uid 65534 (nobody) QNV Error: błąd\\n2026-01-01 00:00:00     1 uid 0 (root) wymyślony\n"))
      << text.toStdString();
  EXPECT_TRUE(text.contains(" uid 65534 (nobody) QNV Error: z okna\n")) << text.toStdString();
  EXPECT_EQ(text.count('\n'), 2);
  EXPECT_EQ(terminate(), 0);
}

// A member reports only a version number; a text left in the file before bounds nothing.
TEST_F(DaemonAccess, AMemberReportsOnlyAVersionNumber) {
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(start());
  struct Case {
    bool root;
    const char* version;
    const char* installed;  // afterwards
  };
  for (const Case& c : {Case{false, "../../x", "2.1.320"}, Case{false, "2.1.320;x", "2.1.320"},
                        Case{false, "2.1.320", "2.1.320"}, Case{true, "../../x", "../../x"},
                        Case{false, "2.1.321", "2.1.321"}}) {
    const QString command = QStringLiteral("WERSJA OstreliaPXD ") + c.version;
    if (c.root) TPBPipeClient::SendData(pipe, command);
    else EXPECT_EQ(sendAs(65534, {gid}, pipe, command), 0);
    EXPECT_EQ(readAll(folder + "/nwersja.inf"), QByteArray(c.installed) + "\r\n") << c.version;
  }
  EXPECT_TRUE(logText().contains("WERSJA: ../../x nie jest numerem wersji, konto 65534 (nobody)")) << logText().toStdString();
  EXPECT_EQ(terminate(), 0);
}

// What another account holds before the service starts: the settings' lock file (which
// any account could open and flock) or lock files in the shared folder. The service still
// starts, answers the group's members and ends within seconds of SIGTERM.
struct HeldFile {
  QString (*path)();
  bool made;  // made by the holder; otherwise made before by root as it used to be (0644) and opened read-only
};

struct Holding {
  const char* name;
  uid_t holder;        // 65534 is a member (the group is its own), 4242 no account at all
  mode_t lockFolder;   // the shared lock folder's mode beforehand
  std::vector<HeldFile> files;
};

QString settingsLock() { return platform::paths::machineRegistryFile() + ".lock"; }
QString serviceGate() { return platform::io::NamedLock::fileFor("QNVsrv", ".gate"); }
QString serviceLock() { return platform::io::NamedLock::fileFor("QNVsrv", ".lock"); }
QString installGate() { return platform::io::NamedLock::fileFor("POS UpdateUpdateLock", ".gate"); }

const Holding kHoldings[] = {
    {"TheSettingsLockByANonMember", 4242, 03770, {{settingsLock, false}}},
    {"GatesByAMember", 65534, 03770, {{serviceGate, true}, {serviceLock, true}, {installGate, true}}},
    {"ServiceLockByANonMemberInAnOpenFolder", 4242, 01777, {{serviceLock, true}}},
};

void PrintTo(const Holding& h, std::ostream* os) { *os << h.name; }

class NobodysGroup : public DaemonAccess {
 protected:
  void SetUp() override {
    DaemonAccess::SetUp();
    // A group whose member the account database knows: nobody's own.
    gid = 65534;
    Registry(Registry::Root::LocalMachine).writeValue("\\Software\\brimal\\QNV", "Grupa", "nogroup");
  }
};

class HeldByAnother : public NobodysGroup, public ::testing::WithParamInterface<Holding> {};

TEST_P(HeldByAnother, NeitherStopsTheServiceNorKeepsItFromEnding) {
  const Holding& h = GetParam();
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  QDir().mkpath(folder + "/Update");
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  const QByteArray locks = QFile::encodeName(platform::paths::lockFolder());
  ASSERT_TRUE(QDir().mkpath(platform::paths::lockFolder()));
  ASSERT_EQ(::chown(locks.constData(), 0, gid), 0);
  ASSERT_EQ(::chmod(locks.constData(), h.lockFolder), 0);
  std::vector<QByteArray> files;
  for (const HeldFile& f : h.files) {
    files.push_back(QFile::encodeName(f.path()));
    if (!f.made) {
      const int fd = ::open(files.back().constData(), O_RDWR | O_CREAT, 0644);
      ASSERT_GE(fd, 0);
      ::fchmod(fd, 0644);
      ::close(fd);
    }
  }
  Reaped holder;
  ASSERT_NO_FATAL_FAILURE(forkHolding(
      holder,
      [&] {
        const gid_t groups[] = {gid};
        const bool member = h.holder == 65534;
        if (::setgroups(member ? 1 : 0, groups) != 0 || ::setgid(member ? gid : h.holder) != 0 || ::setuid(h.holder) != 0)
          ::_exit(99);
        for (size_t i = 0; i < files.size(); ++i) {
          const int fd =
              h.files[i].made ? ::open(files[i].constData(), O_RDWR | O_CREAT, 0660) : ::open(files[i].constData(), O_RDONLY);
          if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(3);
        }
      },
      "the holder has its locks"));

  daemon.setProcessChannelMode(QProcess::ForwardedChannels);
  daemon.start(QStringLiteral(QNV_EXECUTABLE), {});
  ASSERT_TRUE(daemon.waitForStarted(5000));
  QDeadlineTimer limit(20000);
  bool answered = false;
  while (!answered && !limit.hasExpired() && daemon.state() == QProcess::Running) {
    answered = sendAs(65534, {gid}, pipe, "WERSJA OstreliaPXD 2.1.319") == 0;
    if (!answered) QThread::msleep(100);
  }
  EXPECT_TRUE(answered) << "a member is answered";
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), QByteArray("2.1.319\r\n"));
  // An installation whose lock another holds is waited for no longer than a moment.
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", {}, {}, kPipeNoReplyLimit);
  QThread::msleep(300);
  QElapsedTimer stopping;
  stopping.start();
  EXPECT_EQ(terminate(), 0);
  EXPECT_LT(stopping.elapsed(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Table, HeldByAnother, ::testing::ValuesIn(kHoldings),
                         [](const auto& info) { return std::string(info.param.name); });

// An operator's FIFOs, links and other accounts' files at every lock and gate name of a
// client while the service runs: the service serves, installs what is prepared, and ends
// on one SIGTERM; nothing found there is waited on.
struct Planted {
  const char* name;
  std::function<bool(const QByteArray& file)> plant;
};

void PrintTo(const Planted& p, std::ostream* os) { *os << p.name; }

const Planted kPlanted[] = {
    {"Fifos", [](const QByteArray& f) { return ::mkfifo(f.constData(), 0666) == 0; }},
    {"Links", [](const QByteArray& f) { return ::symlink("/dev/zero", f.constData()) == 0; }},
    {"FilesOfANonMember",
     [](const QByteArray& f) {
       const int fd = ::open(f.constData(), O_RDWR | O_CREAT | O_EXCL, 0660);
       return fd >= 0 && ::fchown(fd, 4242, 4242) == 0 && ::close(fd) == 0;
     }},
};

class PlantedByAnOperator : public NobodysGroup, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedByAnOperator, NeitherStopNorHangTheService) {
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "AutoUpdate", "0");
  reg.writeValue(kClient, "Serwer", "ftp://127.0.0.1:1/pxd");
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(start());
  for (const char* lock : {"POS Run", "POS Update", "POS UpdateUpdateLock", "POS UpdateUpdate"})
    for (const char* suffix : {".lock", ".gate", ".own"}) {
      const QByteArray file = QFile::encodeName(platform::io::NamedLock::fileFor(QString::fromLatin1(lock), suffix));
      ::unlink(file.constData());
      ASSERT_TRUE(GetParam().plant(file)) << file.constData();
    }
  // The scheduler goes through the preparation's locks to the (unreachable) server.
  TPBPipeClient::SendData(pipe, "SERWER OstreliaPXD ftp://127.0.0.1:1/pxd");
  EXPECT_TRUE(waitForLog("DoPrepareUpdate(ftp://127.0.0.1:1/pxd")) << logText().toStdString();
  QDir().mkpath(folder + "/Update");
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  EXPECT_NO_THROW(TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD", {}, 30000)) << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n") << logText().toStdString();
  QElapsedTimer stopping;
  stopping.start();
  EXPECT_EQ(terminate(), 0);
  EXPECT_LT(stopping.elapsed(), 5000);
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedByAnOperator, ::testing::ValuesIn(kPlanted),
                         [](const auto& info) { return std::string(info.param.name); });

// Without the group that may use it, the service does not start, rather than open its
// lock folder to every account, and says which group is missing.
TEST_F(DaemonFixture, RefusesToStartWithoutItsGroup) {
  Registry(Registry::Root::LocalMachine).writeValue("\\Software\\brimal\\QNV", "Grupa", "brak-grupy-qnv");
  QDir(platform::paths::lockFolder()).removeRecursively();
  daemon.start(QStringLiteral(QNV_EXECUTABLE), {});
  ASSERT_TRUE(daemon.waitForFinished(10000));
  EXPECT_EQ(daemon.exitCode(), 1);
  EXPECT_TRUE(logText().contains("ServiceStart Error: grupa \"brak-grupy-qnv\"")) << logText().toStdString();
  struct stat st {};
  EXPECT_TRUE(::stat(QFile::encodeName(platform::paths::lockFolder()).constData(), &st) != 0 || (st.st_mode & 0007) == 0)
      << "the lock folder is never open to all";
  EXPECT_FALSE(IsServiceRunning());
}

// The service's folder holds its own version and updates: a client that names it would
// have the service's version file taken for the client's, and a release prepared there.
TEST_F(DaemonFixture, AClientInTheServicesOwnFolderIsRefused) {
  const QString own = platform::paths::programFolder();
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "Katalog", own + "/");
  reg.writeValue(kClient, "AutoUpdate", "1");
  reg.writeValue(kClient, "Serwer", "ftp://127.0.0.1:1/pxd");
  ASSERT_TRUE(start());
  TPBPipeClient::SendData(pipe, "WERSJA OstreliaPXD 2.1.321");
  TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD");
  EXPECT_EQ(readAll(own + "/nwersja.inf"), QByteArray("1.0.110\r\n"));
  EXPECT_TRUE(logText().contains("PipeServerReceivedData Error: WERSJA: klient OstreliaPXD: katalog " + own +
                                 "/ jest katalogiem serwisu"))
      << logText().toStdString();
  EXPECT_TRUE(logText().contains("PipeServerReceivedData Error: UPDATE: klient OstreliaPXD: katalog"));
  EXPECT_TRUE(waitForLog("OnTimer1 Error: klient OstreliaPXD: katalog " + own + "/ jest katalogiem serwisu"));
  EXPECT_FALSE(logText().contains("DoPrepareUpdate(")) << "nothing is prepared there";
  EXPECT_EQ(terminate(), 0);
}

// Every file under folder, by its path there.
QStringList filesUnder(const QString& folder) {
  QStringList files;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) files << it.next().mid(folder.size() + 1);
  files.sort();
  return files;
}

// The process a tracer started, or 0.
pid_t traceeOf(qint64 tracer) {
  QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(tracer));
  if (!children.open(QIODevice::ReadOnly)) return 0;
  return pid_t(children.readAll().trimmed().split(' ').value(0).toInt());
}

// A newer version prepared while an older one waits, the service killed before each of
// its renames in turn: whatever reads as prepared is one version whole, never the older
// mark over files of both, and never the older version's script with the newer.
TEST_F(DaemonFixture, ANewerVersionReplacesAWaitingOneWholeWhereverItIsKilled) {
  const QString ftpRoot = testenv::makeFolder("ftp");
  auto ftp = updtest::startFtpServer(ftpRoot);
  ASSERT_TRUE(ftp->running());
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.322\r\npos.zip\r\n"));
  ASSERT_TRUE(updtest::writeArchive(ftpRoot + "/pxd/pos.zip", "zip",
                                    {{"nowy.txt", "nowy"}, {"wspolny.txt", "B"}, {"raporty/dzienny.frx", "2"}}));
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "AutoUpdate", "0");
  reg.writeValue(kClient, "Serwer", QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(ftp->port()));
  const QString prepared = folder + "/Update";
  const QStringList olderFiles = {"nwersja.inf", "post_update.cmd", "raporty/dzienny.frx", "stary.txt", "wspolny.txt"};
  const QStringList newerFiles = {"nowy.txt", "nwersja.inf", "raporty/dzienny.frx", "wspolny.txt"};
  auto olderWaits = [&] {
    for (const QString& left : {prepared, folder + "/.Update.nowa", folder + "/.Update.stara"}) QDir(left).removeRecursively();
    return QDir().mkpath(prepared) && WriteVersionFile(prepared + "/nwersja.inf", {"2.1.321"}) && updtest::writeFile(prepared + "/stary.txt", "stary") &&
           updtest::writeFile(prepared + "/wspolny.txt", "A") && updtest::writeFile(prepared + "/raporty/dzienny.frx", "1") &&
           updtest::writeFile(prepared + "/post_update.cmd", "touch \"$1/skrypt_starszej\"\n");
  };
  // What reads as prepared is one version, whole.
  auto wholeOrUnmarked = [&](int kill) {
    int lines = 0;
    QString version;
    ReadVersionFile(prepared + "/nwersja.inf", lines, version);
    if (lines != 1) return;
    if (version == "2.1.321") {
      EXPECT_EQ(filesUnder(prepared), olderFiles) << "killed at rename " << kill;
      EXPECT_EQ(readAll(prepared + "/wspolny.txt"), "A") << "killed at rename " << kill;
    } else {
      EXPECT_EQ(version, "2.1.322") << "killed at rename " << kill;
      EXPECT_EQ(filesUnder(prepared), newerFiles) << "killed at rename " << kill;
      EXPECT_EQ(readAll(prepared + "/wspolny.txt"), "B") << "killed at rename " << kill;
      EXPECT_EQ(readAll(prepared + "/raporty/dzienny.frx"), "2") << "killed at rename " << kill;
    }
  };
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OSTRELIA_TIME_SCALE", "0.1");
  // The leak checker cannot run under a tracer; the service's leaks are checked untraced.
  if (env.contains("ASAN_OPTIONS")) env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
  int kills = 0;
  bool survived = false;
  for (int kill = 1; kill <= 60 && !survived; ++kill) {
    ASSERT_TRUE(olderWaits());
    QProcess traced;
    traced.setProcessEnvironment(env);
    traced.start("strace", {"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename,renameat,renameat2", "-e",
                            QStringLiteral("inject=rename,renameat,renameat2:signal=KILL:when=%1").arg(kill),
                            QStringLiteral(QNV_EXECUTABLE)});
    ASSERT_TRUE(traced.waitForStarted(5000));
    QDeadlineTimer limit(30000);
    for (;;) {
      if (traced.waitForFinished(20)) {
        ++kills;
        break;
      }
      int lines = 0;
      QString version;
      ReadVersionFile(prepared + "/nwersja.inf", lines, version);
      if (lines == 1 && version == "2.1.322" && !QFileInfo::exists(folder + "/.Update.stara")) {
        survived = true;
        break;
      }
      ASSERT_FALSE(limit.hasExpired()) << logText().toStdString();
    }
    wholeOrUnmarked(kill);
    if (traced.state() != QProcess::NotRunning) {
      const pid_t service = traceeOf(traced.processId());
      ASSERT_GT(service, 0);
      ::kill(service, SIGTERM);
      ASSERT_TRUE(traced.waitForFinished(10000));
    }
  }
  ASSERT_TRUE(survived) << "a run without a kill prepares the newer version";
  EXPECT_GE(kills, 4) << "the runs were killed at every rename before";
  EXPECT_EQ(filesUnder(prepared), newerFiles);
  EXPECT_FALSE(QFileInfo::exists(folder + "/skrypt_starszej"));
}

// A server sending its list at 2 bytes a second keeps the scheduler's preparation busy for
// minutes; an installation of the version already prepared goes ahead meanwhile.
TEST_F(DaemonFixture, ASlowServerHoldsUpNoInstallationOfWhatIsPrepared) {
  const QString ftpRoot = testenv::makeFolder("ftp");
  auto slow = updtest::startSlowFtpServer(ftpRoot, 2);
  ASSERT_TRUE(slow->running());
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.322\r\npos.zip\r\n" + QByteArray(400, '#')));
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(updtest::writeFile(folder + "/Update/gotowy.txt", "gotowy"));
  ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {"2.1.321"}));
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "AutoUpdate", "0");
  reg.writeValue(kClient, "Serwer", QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(slow->port()));
  ASSERT_TRUE(start());
  ASSERT_TRUE(waitUntil([] { return MutexExists("Global\\POS Update"); })) << "the scheduler is at the server";
  QThread::msleep(1000);
  ASSERT_TRUE(MutexExists("Global\\POS Update")) << "still receiving the list";
  QElapsedTimer took;
  took.start();
  EXPECT_NO_THROW(TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD", {}, 15000)) << logText().toStdString();
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n");
  EXPECT_EQ(readAll(folder + "/gotowy.txt"), "gotowy");
  QElapsedTimer stopping;
  stopping.start();
  EXPECT_EQ(terminate(), 0);
  EXPECT_LT(stopping.elapsed(), 5000) << "the transfer ends with the service";
}

// Two operators (members of the service's group) and root. Operator A runs tills; operator
// B does what it can to the lock folders. A's tills start whatever B does, nothing is
// installed while one of them runs, the scheduler prepares, and no log line blames root.
constexpr uid_t kOperatorA = 4242;
constexpr uid_t kOperatorB = 4243;
constexpr uid_t kOutsider = 4244;

// Every entry B can see in the folders where locks are, by its path.
QStringList lockEntries() {
  QStringList found;
  for (const QString& folder : {platform::paths::lockFolder(), QNVRuntimeFolder(), QNVRuntimeFolder() + "/blokady"}) {
    DIR* d = ::opendir(QFile::encodeName(folder).constData());
    if (!d) continue;
    while (dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) found << folder + '/' + QFile::decodeName(e->d_name);
    ::closedir(d);
  }
  return found;
}

// What B does, in a process of its own, kept up until the test ends.
struct Mischief {
  const char* name;
  std::function<void()> act;
  bool beforeStart = false;  // done before the service first starts, and the service restarted after
};
void PrintTo(const Mischief& m, std::ostream* os) { *os << m.name; }

void linkEveryLockFile() {
  int n = 0;
  for (const QString& entry : lockEntries())
    ::link(QFile::encodeName(entry).constData(), QFile::encodeName(platform::paths::lockFolder() + QStringLiteral("/b.%1").arg(n++)).constData());
}

void holdEveryLockFile(int how) {
  for (const QString& entry : lockEntries()) {
    const int fd = ::open(QFile::encodeName(entry).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd >= 0) ::flock(fd, how | LOCK_NB);
  }
}

void foldersAtEveryLockName() {
  const QStringList names = {"POS Run", "POS Update", "POS UpdateUpdateLock", "POS UpdateUpdate", "POS"};
  for (const QString& name : names)
    for (const char* suffix : {".lock", ".gate", ".own", ".0000000000000000"}) {
      const QByteArray folder = QFile::encodeName(platform::paths::lockFolder() + '/' + name + suffix);
      if (::mkdir(folder.constData(), 0755) == 0) ::close(::open((folder + "/x").constData(), O_WRONLY | O_CREAT, 0644));
    }
}

const Mischief kMischief[] = {
    {"AHardLinkOfEveryLockFile", linkEveryLockFile},
    {"AFolderWithAFileAtEveryLockName", foldersAtEveryLockName, true},
    {"AnExclusiveHoldOnEveryLockFile", [] { holdEveryLockFile(LOCK_EX); }},
    {"ASharedHoldOnEveryLockFile", [] { holdEveryLockFile(LOCK_SH); }},
};

class TwoOperators : public DaemonAccess {
 protected:
  void SetUp() override {
    DaemonAccess::SetUp();
    if (IsSkipped()) return;
    const QByteArray locks = QFile::encodeName(platform::paths::lockFolder());
    ASSERT_TRUE(QDir().mkpath(platform::paths::lockFolder()));
    ASSERT_EQ(::chown(locks.constData(), 0, gid), 0);
    ASSERT_EQ(::chmod(locks.constData(), 03770), 0);
    ::chmod(QFile::encodeName(testenv::root() + "/etc").constData(), 0755);
  }
  // A till of the operator, started as the point of sale starts in the client's folder and
  // running until killed: 0 once it runs, 1 when told it cannot run, 2 when it handed over.
  int startTill(Reaped& till, uid_t uid) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const QByteArray program = folder.toLocal8Bit();
    till.pid = ::fork();
    if (till.pid == 0) {
      ::close(ready[0]);
      const gid_t groups[] = {gid};
      if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
      ::setenv("OSTRELIA_PROGRAM_DIR", program.constData(), 1);
      platform::ui::ScriptedQuestions questions;
      platform::ui::ScopedSeam<platform::ui::Questions> seam(questions);
      system_aktualizacji().uruchom_program = [](const QString&, const QStringList&) { return true; };
      system_aktualizacji().zakoncz_proces = [] {};
      const bool stops = inicjuj_aktualizacje("OstreliaPXD", false);
      const char code = !stops ? 0 : questions.texts().isEmpty() ? 2 : 1;
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &code, 1);
      if (code != 0) ::_exit(code);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char code = 9;
    if (::read(ready[0], &code, 1) != 1) code = 9;
    ::close(ready[0]);
    return code;
  }
  void endTill(Reaped& till) {
    ::kill(till.pid, SIGKILL);
    ::waitpid(till.pid, nullptr, 0);
    till.pid = -1;
  }
  void prepared(const QString& installed, const QString& version) {
    ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {installed}));
    ASSERT_TRUE(updtest::writeFile(folder + "/Update/wersja.txt", version.toUtf8()));
    ASSERT_TRUE(WriteVersionFile(folder + "/Update/nwersja.inf", {version}));
  }
};

class OperatorMischief : public TwoOperators, public ::testing::WithParamInterface<Mischief> {};

TEST_P(OperatorMischief, NeitherStopsTheOthersTillNorHasItInstalledUnder) {
  const Mischief& m = GetParam();
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "AutoUpdate", "0");
  reg.writeValue(kClient, "Serwer", "ftp://127.0.0.1:1/pxd");
  prepared("2.1.320", "2.1.321");
  Reaped mischief, first, second;
  auto mischiefOfB = [&] {
    ASSERT_NO_FATAL_FAILURE(forkHolding(mischief, [&] {
        const gid_t groups[] = {gid};
        if (::setgroups(1, groups) != 0 || ::setgid(kOperatorB) != 0 || ::setuid(kOperatorB) != 0) ::_exit(99);
        m.act();
      }, "B's mischief is in place"));
  };
  if (m.beforeStart) mischiefOfB();
  ASSERT_TRUE(start());
  ASSERT_EQ(startTill(first, kOperatorA), 0) << "A's till runs" << logText().toStdString();
  if (!m.beforeStart) mischiefOfB();
  if (m.beforeStart) {
    EXPECT_EQ(terminate(), 0);
    ASSERT_TRUE(start());
  }
  EXPECT_EQ(startTill(second, kOperatorA), 0) << "another till of A starts" << logText().toStdString();
  TPBPipeClient::SendData(pipe, "SERWER OstreliaPXD ftp://127.0.0.1:1/pxd");
  EXPECT_TRUE(waitForLog("DoPrepareUpdate(ftp://127.0.0.1:1/pxd")) << "the scheduler prepares";
  EXPECT_FALSE(logText().contains("konto 0 (root)")) << "root is blamed for nothing" << logText().toStdString();
  auto done = std::make_shared<TEvent>();
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", done, {}, kPipeNoReplyLimit);
  EXPECT_FALSE(done->WaitFor(1500));
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.320\r\n") << "nothing installed while A's tills run";
  EXPECT_TRUE(logText().contains(SenderText(kOperatorA))) << "the wait names the account running the program";
  endTill(first);
  endTill(second);
  ASSERT_TRUE(done->WaitFor(20000));
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n") << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/wersja.txt"), "2.1.321");
  EXPECT_EQ(terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, OperatorMischief, ::testing::ValuesIn(kMischief),
                         [](const auto& info) { return std::string(info.param.name); });

// B links every lock file while an installation waits for A's till and the scheduler finds
// a newer version: the version waiting stays as it is until it is installed.
TEST_F(TwoOperators, APreparationNeverReplacesTheVersionAnInstallationWaitsWith) {
  const QString ftpRoot = testenv::makeFolder("ftp");
  auto ftp = updtest::startFtpServer(ftpRoot);
  ASSERT_TRUE(ftp->running());
  ASSERT_TRUE(updtest::writeFile(ftpRoot + "/pxd/nwersja.txt", "6.0.100\r\npos.zip\r\n"));
  ASSERT_TRUE(updtest::writeArchive(ftpRoot + "/pxd/pos.zip", "zip", {{"wersja.txt", "6.0.100"}}));
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "AutoUpdate", "0");
  prepared("4.0.100", "5.0.100");
  ASSERT_TRUE(start());
  Reaped till, mischief;
  ASSERT_EQ(startTill(till, kOperatorA), 0);
  auto done = std::make_shared<TEvent>();
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", done, {}, kPipeNoReplyLimit);
  ASSERT_TRUE(waitUntil([] { return MutexExists("Global\\POS UpdateUpdate"); })) << "the installation waits for A's till";
  ASSERT_NO_FATAL_FAILURE(forkHolding(mischief, [&] {
      const gid_t groups[] = {gid};
      if (::setgroups(1, groups) != 0 || ::setgid(kOperatorB) != 0 || ::setuid(kOperatorB) != 0) ::_exit(99);
      linkEveryLockFile();
    }, "B's links are in place"));
  TPBPipeClient::SendData(pipe, QStringLiteral("SERWER OstreliaPXD ftp://127.0.0.1:%1/pxd").arg(ftp->port()));
  EXPECT_TRUE(waitForLog("OnTimer1")) << logText().toStdString();
  QThread::msleep(1000);
  int lines = 0;
  QString waiting;
  ReadVersionFile(folder + "/Update/nwersja.inf", lines, waiting);
  EXPECT_EQ(waiting, "5.0.100") << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/Update/wersja.txt"), "5.0.100");
  endTill(till);
  ASSERT_TRUE(done->WaitFor(20000));
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "5.0.100\r\n") << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/wersja.txt"), "5.0.100");
  EXPECT_EQ(terminate(), 0);
}

// B reports the version that is prepared as the installed one: the release stays prepared
// and is installed, files and all.
TEST_F(TwoOperators, AReportedVersionNeverThrowsThePreparedReleaseAway) {
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  prepared("4.0.100", "5.0.100");
  ASSERT_TRUE(start());
  EXPECT_EQ(sendAs(kOperatorB, {gid}, pipe, "WERSJA OstreliaPXD 5.0.100"), 0);
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "4.0.100\r\n");
  TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD", {}, 30000);
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "5.0.100\r\n") << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/wersja.txt"), "5.0.100");
  EXPECT_EQ(terminate(), 0);
}

// While an installation waits for A's till, B changes what it can in the lock folder as
// fast as it can for 15 s: the lines it causes stay within its budget.
TEST_F(TwoOperators, WhatAnOperatorDoesToTheLockFolderIsLoggedWithinItsBudget) {
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  prepared("2.1.320", "2.1.321");
  ASSERT_TRUE(start());
  Reaped till;
  ASSERT_EQ(startTill(till, kOperatorA), 0);
  auto done = std::make_shared<TEvent>();
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", done, {}, kPipeNoReplyLimit);
  ASSERT_TRUE(waitUntil([] { return MutexExists("Global\\POS UpdateUpdate"); }));
  const int flood = runAs(kOperatorB, {gid}, [] {
    const QByteArray run = QFile::encodeName(platform::paths::lockFolder() + "/POS Run.lock");
    QElapsedTimer t;
    t.start();
    for (int n = 0; t.elapsed() < 15000; ++n) {
      linkEveryLockFile();
      const int fd = ::open(run.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0640);
      if (fd >= 0) {
        ::fchmod(fd, n % 2 ? 0600 : 0640);
        ::close(fd);
      }
      ::usleep(5000);
    }
    return 0;
  });
  EXPECT_EQ(flood, 0);
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.320\r\n") << "nothing installed while A's till runs";
  const int lines = int(logText().split('\n').filter(QString::number(kOperatorB)).size());
  EXPECT_LE(lines, kAccountLogLines + 2) << logText().right(3000).toStdString();
  endTill(till);
  ASSERT_TRUE(done->WaitFor(20000));
  EXPECT_EQ(terminate(), 0);
}

// Tills started before the service ever ran, in a lock folder's place as /run/lock is (root's,
// sticky, open to all): the lock folder missing, made by operator A as its own (as a till
// used to make it), or a link of A's to a folder of its own. Neither operator is refused, and
// the service, starting later, installs nothing while any of their tills runs.
enum class ByA { Nothing, Folder, Link };
struct Beginning {
  const char* name;
  ByA made;
};
void PrintTo(const Beginning& b, std::ostream* os) { *os << b.name; }

class TillsBeforeTheService : public TwoOperators, public ::testing::WithParamInterface<Beginning> {
 protected:
  void SetUp() override {
    TwoOperators::SetUp();
    if (IsSkipped()) return;
    saved = qgetenv("BRIMAL_LOCK_DIR");
    const QString outer = testenv::makeFolder("run-lock");
    ASSERT_EQ(::chmod(QFile::encodeName(outer).constData(), 01777), 0);
    qputenv("BRIMAL_LOCK_DIR", (outer + "/brimal").toLocal8Bit());
  }
  void TearDown() override {
    TwoOperators::TearDown();
    if (!saved.isNull()) qputenv("BRIMAL_LOCK_DIR", saved);
  }
  QByteArray saved;
};

TEST_P(TillsBeforeTheService, RunAndAreWaitedFor) {
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  prepared("2.1.320", "2.1.321");
  const QByteArray locks = QFile::encodeName(platform::paths::lockFolder());
  const QByteArray own = locks + ".a";
  if (GetParam().made == ByA::Folder) {
    // With an entry letting an account outside the group in.
    const QByteArray acl = "setfacl -m u:" + QByteArray::number(kOutsider) + ":rwx '" + locks + "'";
    ASSERT_EQ(runAs(kOperatorA, {gid}, [&] {
                return ::mkdir(locks.constData(), 0755) == 0 && ::chmod(locks.constData(), 01777) == 0 && ::system(acl.constData()) == 0 ? 0 : 1;
              }),
              0);
  } else if (GetParam().made == ByA::Link) {
    ASSERT_EQ(runAs(kOperatorA, {gid}, [&] {
                return ::mkdir(own.constData(), 0777) == 0 && ::chmod(own.constData(), 01777) == 0 && ::symlink(own.constData(), locks.constData()) == 0 ? 0 : 1;
              }),
              0);
  }
  Reaped a, b, later;
  ASSERT_EQ(startTill(a, kOperatorA), 0) << "A's till runs";
  ASSERT_EQ(startTill(b, kOperatorB), 0) << "B's till is not refused for A's coming first";
  struct stat st {};
  if (GetParam().made == ByA::Nothing) {
    EXPECT_NE(::lstat(locks.constData(), &st), 0) << "no till makes the machine's folder";
  }
  ASSERT_TRUE(start());
  ASSERT_EQ(::lstat(locks.constData(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, gid);
  EXPECT_EQ(st.st_mode & 07777, 03770u);
  EXPECT_EQ(startTill(later, kOperatorA), 0) << "a till starts under the service" << logText().toStdString();
  const QByteArray planted = locks + "/obcy";
  EXPECT_NE(runAs(kOutsider, {}, [&] { return ::open(planted.constData(), O_WRONLY | O_CREAT, 0600) >= 0 ? 0 : 1; }), 0)
      << "an account outside the group makes nothing there";
  auto done = std::make_shared<TEvent>();
  TPBPipeClient::SendDataAsync(pipe, "UPDATE OstreliaPXD", done, {}, kPipeNoReplyLimit);
  EXPECT_TRUE(waitForLog(SenderText(kOperatorA)) && waitForLog(SenderText(kOperatorB))) << "the wait names both" << logText().toStdString();
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.320\r\n") << "nothing installed under the tills started before";
  endTill(a);
  endTill(b);
  EXPECT_FALSE(done->WaitFor(1500)) << "nor under the one started since";
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.320\r\n");
  endTill(later);
  ASSERT_TRUE(done->WaitFor(20000));
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n") << logText().toStdString();
  EXPECT_EQ(terminate(), 0);
}

const Beginning kBeginnings[] = {{"LockFolderMissing", ByA::Nothing},
                                  {"LockFolderMadeByAnOperator", ByA::Folder},
                                  {"ALinkOfAnOperatorsInItsPlace", ByA::Link}};
INSTANTIATE_TEST_SUITE_P(Table, TillsBeforeTheService, ::testing::ValuesIn(kBeginnings),
                         [](const auto& info) { return std::string(info.param.name); });

// B leaves trees deeper than any walk would go, with a link to a folder of A's at their
// bottom, under a run file's name and another: the service removes them whole, at its start
// and when it meets one while waiting for the program, and follows no link.
TEST_F(TwoOperators, AnOperatorsDeepTreesInTheLockFolderGoWholeAndNoLinkIsFollowed) {
  Registry(Registry::Root::LocalMachine).writeValue(kClient, "AutoUpdate", "0");
  prepared("2.1.320", "2.1.321");
  const QString kept = testenv::makeFolder("a-kept");
  ASSERT_TRUE(updtest::writeFile(kept + "/plik", "A's"));
  const QByteArray target = QFile::encodeName(kept);
  auto plant = [&](const QString& name) {
    const QByteArray top = QFile::encodeName(platform::paths::lockFolder() + '/' + name);
    return runAs(kOperatorB, {gid}, [&] {
      if (::mkdir(top.constData(), 0700) != 0) return 1;
      int dir = ::open(top.constData(), O_RDONLY | O_DIRECTORY);
      for (int depth = 0; depth < 200 && dir >= 0; ++depth) {
        if (::mkdirat(dir, "d", 0700) != 0) return 2;
        const int next = ::openat(dir, "d", O_RDONLY | O_DIRECTORY);
        ::close(dir);
        dir = next;
      }
      return dir >= 0 && ::symlinkat(target.constData(), dir, "do-A") == 0 ? 0 : 3;
    });
  };
  ASSERT_EQ(plant("POS Run.00000000000000aa"), 0);
  ASSERT_EQ(plant("b-drzewo"), 0);
  ASSERT_TRUE(start());
  EXPECT_TRUE(lockEntries().filter(platform::paths::lockFolder()).isEmpty()) << lockEntries().join('\n').toStdString();
  EXPECT_FALSE(logText().contains("nie można usunąć")) << logText().toStdString();
  ASSERT_EQ(plant("POS Run.00000000000000bb"), 0);
  TPBPipeClient::SendData(pipe, "UPDATE OstreliaPXD", {}, 30000);
  EXPECT_EQ(readAll(folder + "/nwersja.inf"), "2.1.321\r\n") << logText().toStdString();
  EXPECT_TRUE(lockEntries().filter(platform::paths::lockFolder()).isEmpty()) << lockEntries().join('\n').toStdString();
  EXPECT_EQ(readAll(kept + "/plik"), "A's") << "nothing through the link";
  EXPECT_EQ(terminate(), 0);
}

}  // namespace
