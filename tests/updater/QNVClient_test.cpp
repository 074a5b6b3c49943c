// The point of sale's side of the service when its own lock cannot be taken.
#include "common/helpers/QNV.h"

#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Questions.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using platform::settings::Registry;

// What stands at the run lock's name in a folder this account may not clear: the program
// says why, naming whose it is, and does not run unseen by the service.
struct Unusable {
  const char* name;
  std::function<bool(const QByteArray& file)> make;
  const char* told;
};
void PrintTo(const Unusable& u, std::ostream* os) { *os << u.name; }

const Unusable kUnusable[] = {
    {"Fifo", [](const QByteArray& f) { return ::mkfifo(f.constData(), 0666) == 0; }, "potok FIFO, właściciel root"},
    {"Link", [](const QByteArray& f) { return ::symlink("/etc/passwd", f.constData()) == 0; },
     "dowiązanie symboliczne, właściciel root"},
    {"ClosedFileOfAnotherAccount",
     [](const QByteArray& f) {
       const int fd = ::open(f.constData(), O_RDWR | O_CREAT, 0600);
       return fd >= 0 && ::fchown(fd, 65534, 65534) == 0 && ::fchmod(fd, 0600) == 0 && ::close(fd) == 0;
     },
     "plik blokady bez praw dla innych kont"},
};

class RunLock : public ::testing::TestWithParam<Unusable> {};

TEST_P(RunLock, ThatCannotBeTakenIsToldAndTheProgramDoesNotRun) {
  Registry reg(Registry::Root::LocalMachine);
  const QString key = "\\Software\\brimal\\QNV\\OstreliaPXD";
  reg.writeValue(key, "", "POS");
  reg.writeValue(key, "Katalog", platform::paths::programFolder());
  platform::io::NamedLock::prepareFolder();
  // The folder is another account's: nothing in it is this account's to clear.
  const QByteArray folder = QFile::encodeName(platform::paths::lockFolder());
  ASSERT_EQ(::chown(folder.constData(), 65534, 65534), 0);
  ASSERT_TRUE(GetParam().make(QFile::encodeName(platform::io::NamedLock::fileFor("Global\\POS Run", ".lock"))));
  int ended = 0;
  const TQNVSystem saved = system_aktualizacji();
  system_aktualizacji().zakoncz_proces = [&ended] { ++ended; };
  platform::ui::ScriptedQuestions questions;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(questions);
  QElapsedTimer took;
  took.start();
  EXPECT_TRUE(inicjuj_aktualizacje("OstreliaPXD", true)) << "the program must not go on";
  EXPECT_LT(took.elapsed(), 5000);
  system_aktualizacji() = saved;
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(questions.texts().size(), 1);
  const QString text = questions.texts()[0];
  EXPECT_TRUE(text.startsWith("Nie można założyć blokady pracy programu dla serwisu aktualizacji (")) << text.toStdString();
  EXPECT_TRUE(text.contains(GetParam().told)) << text.toStdString();
  EXPECT_TRUE(text.contains("program nie zostanie uruchomiony")) << text.toStdString();
  EXPECT_FALSE(questions.asked()[0].question);
  ::chown(folder.constData(), 0, 0);
  wyczysc_aktualizacje();
}

INSTANTIATE_TEST_SUITE_P(Table, RunLock, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return std::string(info.param.name); });
