#include "platform/io/NamedLock.h"

#include "platform/core/Paths.h"
#include "tests/support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using platform::io::NamedLock;

namespace {

// Another process holding the name, as a client program or the service would.
class HolderProcess {
 public:
  // mode "-s" holds the name, "-x" on the ".own" file owns it.
  explicit HolderProcess(const QString& name, const QString& mode = "-s") {
    const QString file = NamedLock::fileFor(name, mode == "-s" ? ".lock" : ".own");
    // One process holds the lock, so killing it releases the lock.
    process_.start("/bin/sh", {"-c", "exec 9>>\"$0\"; /usr/bin/flock " + mode + " 9; echo held; exec /usr/bin/sleep 30",
                               file});
    process_.waitForReadyRead(5000);
  }
  ~HolderProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(2000);
    }
  }
  void killHard() {
    ::kill(pid_t(process_.processId()), SIGKILL);
    process_.waitForFinished(2000);
  }

 private:
  QProcess process_;
};

TEST(NamedLock, ExistsOnlyWhileHeld) {
  EXPECT_FALSE(NamedLock::exists("Global\\POS Run"));
  {
    NamedLock lock("Global\\POS Run");
    bool existed = true;
    ASSERT_TRUE(lock.create(&existed));
    EXPECT_FALSE(existed);
    EXPECT_TRUE(NamedLock::exists("Global\\POS Run"));
    EXPECT_TRUE(NamedLock::exists("POS Run")) << "the Global\\ prefix names the same lock";
    EXPECT_FALSE(NamedLock::exists("Global\\POS Update"));
  }
  EXPECT_FALSE(NamedLock::exists("Global\\POS Run")) << "a lock file left behind must not count as held";
}

TEST(NamedLock, SecondCreatorLearnsItExisted) {
  NamedLock first("OstreliaPXD.instance");
  NamedLock second("OstreliaPXD.instance");
  bool existed = false;
  ASSERT_TRUE(first.create(&existed));
  EXPECT_FALSE(existed);
  ASSERT_TRUE(second.create(&existed));
  EXPECT_TRUE(existed);
  first.close();
  EXPECT_TRUE(NamedLock::exists("OstreliaPXD.instance")) << "still held by the second";
}

TEST(NamedLock, HeldByAnotherProcessAndGoneWhenItIsKilled) {
  HolderProcess holder("Global\\POS Run");
  ASSERT_TRUE(NamedLock::exists("Global\\POS Run"));
  NamedLock mine("Global\\POS Run");
  bool existed = false;
  ASSERT_TRUE(mine.create(&existed));
  EXPECT_TRUE(existed);
  mine.close();
  holder.killHard();
  EXPECT_FALSE(NamedLock::exists("Global\\POS Run"));
}

TEST(NamedLock, OwnershipExcludesOtherHoldersInTheSameProcess) {
  NamedLock a("Global\\POS UpdateUpdateLock");
  NamedLock b("Global\\POS UpdateUpdateLock");
  ASSERT_TRUE(a.create());
  ASSERT_TRUE(b.create());
  ASSERT_TRUE(a.tryOwn());
  EXPECT_FALSE(b.tryOwn());
  std::atomic<bool> owned{false};
  QThread* waiter = QThread::create([&] { owned = b.waitOwn({}, 5); });
  waiter->start();
  QThread::msleep(50);
  EXPECT_FALSE(owned);
  a.release();
  ASSERT_TRUE(waiter->wait(5000));
  delete waiter;
  EXPECT_TRUE(owned);
  EXPECT_FALSE(a.tryOwn());
}

TEST(NamedLock, WaitOwnGivesUpWhenAskedToStop) {
  NamedLock a("Global\\POS Update");
  NamedLock b("Global\\POS Update");
  ASSERT_TRUE(a.tryOwn());
  int asked = 0;
  EXPECT_FALSE(b.waitOwn([&] { return ++asked >= 3; }, 1));
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(b.isOwned());
}

TEST(NamedLock, OwnershipOfADeadHolderPassesOn) {
  HolderProcess owner("Global\\POS Update", "-x");
  NamedLock mine("Global\\POS Update");
  EXPECT_FALSE(mine.tryOwn());
  owner.killHard();
  EXPECT_TRUE(mine.waitOwn([] { return false; }, 10)) << "an abandoned lock is taken over";
}

TEST(NamedLock, NamesNeverLeaveTheLockFolder) {
  const QString file = NamedLock::fileFor("Global\\../../etc/passwd", ".lock");
  EXPECT_FALSE(file.contains("../")) << file.toStdString();
  NamedLock odd("Global\\../x");
  EXPECT_TRUE(odd.create());
  EXPECT_TRUE(NamedLock::exists("Global\\../x"));
}

}  // namespace

// Two copies starting at the same instant: never both find themselves alone.
TEST(NamedLock, CreatorsStartingTogetherNeverBothFindThemselvesAlone) {
  NamedLock::prepareFolder();
  int obaSami = 0;
  for (int runda = 0; runda < 500; ++runda) {
    std::atomic<int> kroki{0};
    bool sam[2] = {false, false};
    auto tworca = [&](int i) {
      NamedLock lock("Global\\Wyscig.instance");
      ++kroki;
      while (kroki.load() < 2) {
      }
      bool istniala = true;
      lock.create(&istniala);
      sam[i] = !istniala;
      ++kroki;
      // Both hold the name until both have looked.
      while (kroki.load() < 4) {
      }
    };
    std::thread a(tworca, 0), b(tworca, 1);
    a.join();
    b.join();
    if (sam[0] && sam[1]) ++obaSami;
  }
  EXPECT_EQ(obaSami, 0);
}

// The probe of a creator and its shared hold are one step for every other creator and
// for every look at the name: while a creator is between them, the others wait.
TEST(NamedLock, CreatorInTheMiddleOfItsCheckHoldsTheOthersBack) {
  NamedLock::prepareFolder();
  QProcess srodek;
  srodek.start("/bin/sh", {"-c", "exec 9>>\"$0\"; /usr/bin/flock -x 9; echo held; exec /usr/bin/sleep 30",
                           NamedLock::fileFor("Global\\Brama.instance", ".gate")});
  ASSERT_TRUE(srodek.waitForReadyRead(5000));
  std::atomic<bool> gotowe{false};
  bool istniala = true;
  std::thread tworca([&] {
    NamedLock lock("Global\\Brama.instance");
    lock.create(&istniala);
    gotowe = true;
  });
  QThread::msleep(300);
  EXPECT_FALSE(gotowe.load()) << "decided while another creator was between its probe and its hold";
  srodek.kill();
  srodek.waitForFinished(2000);
  tworca.join();
  EXPECT_FALSE(istniala);
}

// A gate or a lock file held for good is no creator's moment: whoever creates or looks at
// the name is held back only so long, and a stopping program not at all. Only a creator
// asking whether it is alone passes the gate: one merely holding the name never waits on it.
TEST(NamedLock, AGateOrProbeHeldForGoodHoldsNobodyBackLong) {
  NamedLock::prepareFolder();
  struct Case {
    const char* suffix;
    bool holdingFails;  // a creator that does not ask whether it is alone
  };
  for (const Case& c : {Case{".gate", false}, Case{".lock", true}}) {
    QProcess holder;
    holder.start("/bin/sh", {"-c", "exec 9>>\"$0\"; /usr/bin/flock -x 9; echo held; exec /usr/bin/sleep 30",
                             NamedLock::fileFor("Global\\Zatrzymana", c.suffix)});
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    QElapsedTimer took;
    took.start();
    NamedLock lock("Global\\Zatrzymana");
    bool existed = false;
    EXPECT_FALSE(lock.create(&existed)) << c.suffix;
    EXPECT_FALSE(lock.errorString().isEmpty()) << c.suffix;
    EXPECT_LT(took.elapsed(), 4000) << c.suffix;
    took.restart();
    NamedLock::exists("Global\\Zatrzymana");
    EXPECT_LT(took.elapsed(), 4000) << c.suffix;
    took.restart();
    EXPECT_FALSE(lock.create(&existed, [] { return true; })) << c.suffix;
    EXPECT_LT(took.elapsed(), 500) << c.suffix << ": a stopping program does not wait";
    took.restart();
    NamedLock holding("Global\\Zatrzymana");
    EXPECT_EQ(holding.create(), !c.holdingFails) << c.suffix;
    EXPECT_LT(took.elapsed(), 4000) << c.suffix;
    holder.kill();
    holder.waitForFinished(2000);
  }
}

TEST(NamedLock, LocalNamesBelongToOneAccountGlobalOnesToTheMachine) {
  NamedLock mine("Local\\Kopia.instance");
  ASSERT_TRUE(mine.create());
  EXPECT_TRUE(NamedLock::exists("Local\\Kopia.instance"));
  EXPECT_FALSE(NamedLock::exists("Kopia.instance"));
  EXPECT_FALSE(NamedLock::exists(NamedLock::nameForAccount("Local\\Kopia.instance", ::geteuid() + 1)));
  EXPECT_EQ(NamedLock::nameForAccount("Global\\POS Run", 1000), NamedLock::nameForAccount("Global\\POS Run", 1001));
}

namespace {

// What another account may leave at a lock file's name in the group's folder (root's,
// setgid to nobody's group "nogroup", 3770).
struct Found {
  const char* name;
  const char* suffix;
  // Puts it there; secret is a root's file of the same file system that must stay as it is.
  std::function<bool(const QByteArray& file, const QByteArray& secret)> put;
  const char* told;  // in the reason an operator gets
};

void PrintTo(const Found& f, std::ostream* os) { *os << f.name; }

bool ownedFile(const QByteArray& file, uid_t uid, mode_t mode) {
  const int fd = ::open(file.constData(), O_RDWR | O_CREAT | O_EXCL, mode);
  return fd >= 0 && ::fchown(fd, uid, 65534) == 0 && ::fchmod(fd, mode) == 0 && ::close(fd) == 0;
}

const Found kFound[] = {
    {"FifoAtTheLock", ".lock", [](const QByteArray& f, const QByteArray&) { return ::mkfifo(f.constData(), 0666) == 0; },
     "potok FIFO"},
    {"FifoAtTheGate", ".gate", [](const QByteArray& f, const QByteArray&) { return ::mkfifo(f.constData(), 0666) == 0; },
     "potok FIFO"},
    {"FifoAtTheOwnership", ".own", [](const QByteArray& f, const QByteArray&) { return ::mkfifo(f.constData(), 0666) == 0; },
     "potok FIFO"},
    {"LinkToATerminal", ".lock", [](const QByteArray& f, const QByteArray&) { return ::symlink("/dev/tty", f.constData()) == 0; },
     "dowiązanie symboliczne"},
    {"RootsFileLinkedIn", ".lock", [](const QByteArray& f, const QByteArray& s) { return ::link(s.constData(), f.constData()) == 0; },
     "dowiązań 2"},
    {"FileOfANonMember", ".lock", [](const QByteArray& f, const QByteArray&) { return ownedFile(f, 4243, 0660); },
     "właściciel uid 4243"},
    {"FileAnotherMemberClosed", ".lock", [](const QByteArray& f, const QByteArray&) { return ownedFile(f, 65534, 0600); },
     "bez praw dla innych kont (plik, właściciel nobody (uid 65534)"},
};

class FoundInTheFolder : public ::testing::TestWithParam<Found> {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as an operator";
    folder = QFile::encodeName(platform::paths::lockFolder());
    QDir().mkpath(platform::paths::lockFolder());
    ASSERT_EQ(::chown(folder.constData(), 0, 65534), 0);
    ASSERT_EQ(::chmod(folder.constData(), 03770), 0);
    // Other accounts pass through the test's folders.
    for (QString up = QFileInfo(platform::paths::lockFolder()).absolutePath(); up != "/"; up = QFileInfo(up).absolutePath())
      if (up.startsWith(testenv::root())) ::chmod(QFile::encodeName(up).constData(), 0755);
    secret = folder + "/../sekret-roota";
    const int fd = ::open(secret.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0600), 0);
    ::close(fd);
  }
  void TearDown() override {
    ::chmod(folder.constData(), 01777);
    ::unlink(secret.constData());
  }
  QByteArray folder, secret;
};

// An operator (uid 4242 in the group) meets it: the name counts as held, at once, and the
// reason says what is there and whose it is. Root, the folder's owner, puts a lock file of
// its own in its place and takes the name; a root's file linked in keeps its owner, group
// and mode.
TEST_P(FoundInTheFolder, IsTakenAsHeldByAnOperatorAndReplacedByRoot) {
  const Found& f = GetParam();
  const QString name = "Global\\POS Run";
  const QByteArray file = QFile::encodeName(NamedLock::fileFor(name, f.suffix));
  ASSERT_TRUE(f.put(file, secret));
  int pipeFd[2];
  ASSERT_EQ(::pipe(pipeFd), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {65534};
    if (::setgroups(1, groups) != 0 || ::setgid(65534) != 0 || ::setuid(4242) != 0) ::_exit(99);
    QElapsedTimer took;
    took.start();
    NamedLock lock(name);
    bool existed = false;
    const bool taken = lock.create(&existed) && lock.tryOwn();
    QString why = lock.errorString();
    if (std::strcmp(f.suffix, ".lock") == 0 && !NamedLock::exists(name, &why)) ::_exit(4);
    const QByteArray text = why.toUtf8();
    [[maybe_unused]] const ssize_t n = ::write(pipeFd[1], text.constData(), size_t(text.size()));
    ::_exit(taken ? 1 : took.elapsed() > 4000 ? 2 : 0);
  }
  ::close(pipeFd[1]);
  QByteArray told;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFd[0], buffer, sizeof buffer)) > 0;) told.append(buffer, n);
  ::close(pipeFd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: taken, 2: waited, 4: not held, 99: no account";
  EXPECT_TRUE(QString::fromUtf8(told).contains(f.told)) << told.toStdString();

  struct stat before {};
  ASSERT_EQ(::stat(secret.constData(), &before), 0);
  NamedLock root(name);
  bool existed = true;
  EXPECT_TRUE(root.create(&existed) && root.tryOwn()) << root.errorString().toStdString();
  EXPECT_FALSE(existed);
  struct stat st {}, after {};
  ASSERT_EQ(::lstat(file.constData(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_mode & 07777, 0600u) << "root's own, closed to every other account";
  EXPECT_EQ(st.st_uid, 0u);
  ASSERT_EQ(::stat(secret.constData(), &after), 0);
  EXPECT_EQ(after.st_mode, before.st_mode) << "a root's file linked in is never opened up";
  EXPECT_EQ(after.st_gid, before.st_gid);
}

INSTANTIATE_TEST_SUITE_P(Table, FoundInTheFolder, ::testing::ValuesIn(kFound),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
