#include "platform/io/SingleInstance.h"

#include "platform/io/NamedLock.h"
#include "platform/core/Paths.h"
#include "tests/support/InneKonto.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using platform::io::NamedLock;
using platform::io::SingleInstance;

namespace {

void czekaj(const std::function<bool()>& warunek) {
  for (QDeadlineTimer t(5000); !warunek() && !t.hasExpired();) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

TEST(SingleInstance, SecondCopyIsRefusedAndBringsTheFirstForward) {
  SingleInstance pierwsza("Test.instance", "Test.instance");
  ASSERT_TRUE(pierwsza.acquire());
  int wezwan = 0;
  ASSERT_TRUE(pierwsza.listen([&] { ++wezwan; }));

  SingleInstance druga("Test.instance", "Test.instance");
  EXPECT_FALSE(druga.acquire());
  EXPECT_TRUE(druga.errorString().isEmpty());
  EXPECT_TRUE(druga.activateRunning());
  czekaj([&] { return wezwan > 0; });
  EXPECT_EQ(wezwan, 1);
}

TEST(SingleInstance, NobodyListeningIsNoError) {
  SingleInstance druga("Cicha.instance", "Cicha.instance");
  EXPECT_FALSE(druga.activateRunning(200));
}

TEST(SingleInstance, LockOfAProcessThatDiedIsFreeAgain) {
  NamedLock::prepareFolder();
  const QString plik = NamedLock::fileFor("Padla.instance", ".lock");
  QProcess trzymajacy;
  // A shared hold on the name, as every holder of a named lock keeps it; exec keeps one
  // process, so killing it frees the lock. "ready" comes once the flock helper has ended.
  trzymajacy.start("/bin/bash", {"-c", "exec 9<>\"$0\" && flock -s 9 && echo ready && exec sleep 30", plik});
  ASSERT_TRUE(trzymajacy.waitForStarted(5000));
  czekaj([&] {
    trzymajacy.waitForReadyRead(20);
    return trzymajacy.canReadLine();
  });
  ASSERT_TRUE(NamedLock::exists("Padla.instance"));
  {
    SingleInstance druga("Padla.instance", "Padla.instance");
    EXPECT_FALSE(druga.acquire());
  }
  trzymajacy.kill();
  trzymajacy.waitForFinished(5000);
  SingleInstance nastepna("Padla.instance", "Padla.instance");
  EXPECT_TRUE(nastepna.acquire());
  // The copy that now runs answers later ones.
  EXPECT_TRUE(nastepna.listen([] {}));
}


// Another account may write in the shared lock folder and connect to sockets it can reach:
// it must neither keep this user's program from starting (nor make it wait) nor raise it.
TEST(SingleInstance, AnotherAccountCannotBlockOrRaiseThisUsersCopy) {
  testenv::InneKonto inne;
  if (!inne.jest()) GTEST_SKIP() << "needs root and useradd to make a second account";
  // A shared lock folder as the machine has it, open to the other account.
  const QByteArray stary = qgetenv("BRIMAL_LOCK_DIR");
  char wzor[] = "/tmp/ostrelia-locks-XXXXXX";
  ASSERT_NE(::mkdtemp(wzor), nullptr);
  const QString wspolny = QString::fromLocal8Bit(wzor);
  ASSERT_EQ(::chmod(wzor, 01777), 0);
  qputenv("BRIMAL_LOCK_DIR", wspolny.toLocal8Bit());
  struct Przywroc {
    QByteArray stary;
    QString folder;
    ~Przywroc() {
      qputenv("BRIMAL_LOCK_DIR", stary);
      QDir(folder).removeRecursively();
    }
  } przywroc{stary, wspolny};

  // The other account takes every file name the old scheme gave this user's copy and holds
  // them exclusively, as it once could.
  const QString nazwa = QStringLiteral("Local\\Obcy.instance");
  QStringList pliki;
  for (const char* s : {".gate", ".lock", ".own", ".sock"})
    pliki << wspolny + "/" + NamedLock::nameForAccount(nazwa, ::geteuid()) + s;
  std::unique_ptr<QProcess> blokujacy(inne.uruchom(
      QStringLiteral("umask 0; touch %1 && exec 4<>'%2' 5<>'%3' && flock -x 4 && flock -x 5 && echo ready && exec sleep 30")
          .arg(pliki.join(' '), pliki[0], pliki[1])));
  ASSERT_TRUE(blokujacy->waitForReadyRead(5000));
  ASSERT_TRUE(blokujacy->readAll().contains("ready"));

  SingleInstance moja(nazwa, nazwa);
  QDeadlineTimer czas(3000);
  ASSERT_TRUE(moja.acquire()) << moja.errorString().toStdString();
  EXPECT_FALSE(czas.hasExpired());
  int wezwan = 0;
  ASSERT_TRUE(moja.listen([&] { ++wezwan; }));

  // This user's files are out of the other account's reach.
  const QString gniazdo = NamedLock::fileFor(nazwa, ".sock");
  EXPECT_TRUE(gniazdo.startsWith(platform::paths::userRuntimeFolder()));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(platform::paths::userRuntimeFolder()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(QFile::encodeName(NamedLock::fileFor(nazwa, ".lock")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(QFile::encodeName(gniazdo).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Its request to come to the front does not reach this user's copy.
  std::unique_ptr<QProcess> wolajacy(inne.uruchom(
      QStringLiteral("/usr/bin/python3 -c \"import socket; s=socket.socket(socket.AF_UNIX); s.connect('%1'); "
                     "s.sendall('ACTIVATE'.encode('utf-16-le')); s.sendall(b'ACTIVATE\\n'); import time; time.sleep(0.3)\"")
          .arg(gniazdo)));
  wolajacy->waitForFinished(5000);
  QDeadlineTimer chwila(800);
  while (!chwila.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(wezwan, 0) << wolajacy->readAll().toStdString();
  blokujacy->kill();
  blokujacy->waitForFinished(2000);
}
