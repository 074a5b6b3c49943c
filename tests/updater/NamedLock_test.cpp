#include "platform/io/NamedLock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>
#include <atomic>
#include <csignal>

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
