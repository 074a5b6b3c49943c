#include "platform/io/SingleInstance.h"

#include "platform/io/NamedLock.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>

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
