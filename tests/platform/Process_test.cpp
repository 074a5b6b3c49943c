/*
 * Checks platform::process::startDetached from outside. A started shell writes the list of its
 * open descriptors and its pid into files in the working folder, and the test polls for those
 * files and compares them. Meanwhile this process holds an exclusive flock on an inheritable
 * descriptor, which must be free again once this process closes it. A second case expects false
 * for a program or folder that cannot be used, and true otherwise, including a bare name looked up
 * on the PATH.
 */
#include "platform/core/Process.h"

#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Polls every 10 ms for up to 5 s until the file appears, then waits 50 ms more before reading. A
// file that never opens yields "<brak>", so the comparison fails instead of the test waiting
// forever.
QByteArray czekajNaPlik(const QString& plik) {
  for (QDeadlineTimer t(5000); !QFile::exists(plik) && !t.hasExpired();) QThread::msleep(10);
  QThread::msleep(50);
  QFile f(plik);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<brak>");
}

}  // namespace

// A file this process holds locked (a database file, say) is free again once this process
// lets it go, though the program it started is still running.
TEST(StartDetached, TheStartedProgramHoldsNoneOfThisProcesssFiles) {
  const QString folder = testenv::makeFolder("proces");
  const QByteArray baza = QFile::encodeName(folder + "/baza.fdb");
  const int fd = ::open(baza.constData(), O_RDWR | O_CREAT, 0600);  // inheritable, as a library's may be
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  qint64 pid = 0;
  // The script fills fds.tmp and renames it only at the end, so fds.txt appears only once
  // complete. The loop keeps the child alive until koniec exists or about 5 s (100 × 0.05 s) pass,
  // so the lock check below runs while the child still runs.
  ASSERT_TRUE(platform::process::startDetached(
      "/bin/sh", {"-c", "exec > fds.tmp; ls /proc/$$/fd; echo $$ > pid.txt; mv fds.tmp fds.txt; i=0; while [ ! -e koniec ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i+1)); done"},
      folder, &pid));
  EXPECT_EQ(czekajNaPlik(folder + "/fds.txt"), "0\n1\n2\n") << "the program runs in the folder given, with the standard files only";
  EXPECT_EQ(czekajNaPlik(folder + "/pid.txt").trimmed().toLongLong(), pid);
  ::close(fd);
  const int drugi = ::open(baza.constData(), O_RDWR);
  // A new open file description can take the exclusive flock only if no other description still
  // holds it, so an inherited copy of fd in the child would make this fail.
  EXPECT_EQ(::flock(drugi, LOCK_EX | LOCK_NB), 0) << "the started program still holds the lock";
  ::close(drugi);
  // Creating koniec ends the child's waiting loop.
  QFile(folder + "/koniec").open(QIODevice::WriteOnly);
}

TEST(StartDetached, AProgramThatCannotStartIsReported) {
  const QString folder = testenv::makeFolder("proces");
  EXPECT_FALSE(platform::process::startDetached(folder + "/nie-ma-takiego", {}));
  EXPECT_FALSE(platform::process::startDetached("/bin/true", {}, folder + "/nie-ma-folderu"));
  EXPECT_TRUE(platform::process::startDetached("/bin/true", {}, folder));
  EXPECT_TRUE(platform::process::startDetached("true", {})) << "found on the PATH";
  EXPECT_FALSE(platform::process::startDetached("nie-ma-takiego-programu", {}));
}
