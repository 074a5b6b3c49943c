// The point of sale's side of the service when its own lock cannot be taken.
#include "common/helpers/QNV.h"

#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "platform/settings/Registry.h"
#include "platform/ui/Questions.h"
#include "updater/qnvcommon/RunFiles.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <gtest/gtest.h>

using platform::settings::Registry;

// What another account may leave in the lock folder, at the names run files take among
// others: a program still starts, holding a run file of its own, and nobody is asked.
struct Left {
  // Shown as the parameter's name in gtest output and used as the instantiated test's suffix.
  const char* name;
  // Builds the leftovers inside the given lock folder. It returns false if any step fails, so the
  // test stops at its ASSERT instead of checking a folder that was never set up.
  std::function<bool(const QByteArray& folder)> make;
};
// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Left& l, std::ostream* os) { *os << l.name; }

// Creates the file, or opens it if it is already there, and hands it to uid and gid 65534 with
// mode 0600. The file is closed again before returning, so it is left behind with no descriptor
// open on it.
bool closedFile(const QByteArray& file) {
  const int fd = ::open(file.constData(), O_RDWR | O_CREAT, 0600);
  // The && chain stops at the first failing call. A failed chown or chmod can therefore leave the
  // descriptor open, but the result is still false.
  return fd >= 0 && ::fchown(fd, 65534, 65534) == 0 && ::fchmod(fd, 0600) == 0 && ::close(fd) == 0;
}

// Each row puts something at "POS Run.lock" and at one numbered "POS Run.N" name. The fourth row
// makes "POS Run.lock" a directory that holds a file.
const Left kLeft[] = {
    {"Fifos", [](const QByteArray& f) { return ::mkfifo(f + "/POS Run.lock", 0666) == 0 && ::mkfifo(f + "/POS Run.0", 0666) == 0; }},
    {"Links", [](const QByteArray& f) { return ::symlink("/etc/passwd", f + "/POS Run.lock") == 0 && ::symlink("/dev/tty", f + "/POS Run.1") == 0; }},
    {"ClosedFilesOfAnotherAccount", [](const QByteArray& f) { return closedFile(f + "/POS Run.lock") && closedFile(f + "/POS Run.2"); }},
    {"FolderWithAFile",
     [](const QByteArray& f) { return ::mkdir(f + "/POS Run.lock", 0755) == 0 && closedFile(f + "/POS Run.lock/x"); }},
};

class LeftInTheLockFolder : public ::testing::TestWithParam<Left> {};

// "POS" is the key's default value and also the name that ProgramRunning is asked about below.
// Initialising with true must still return false and ask nothing, whatever is left in the folder.
TEST_P(LeftInTheLockFolder, KeepsNoProgramFromStarting) {
  Registry reg(Registry::Root::LocalMachine);
  const QString key = "\\Software\\brimal\\QNV\\OstreliaPXD";
  reg.writeValue(key, "", "POS");
  reg.writeValue(key, "Katalog", platform::paths::programFolder());
  // Runs before make, so the lock folder exists for the leftovers to be created in.
  platform::io::NamedLock::prepareFolder();
  // The folder path is turned into local 8-bit bytes because make passes it straight to POSIX
  // calls.
  ASSERT_TRUE(GetParam().make(QFile::encodeName(platform::paths::lockFolder())));
  platform::ui::ScriptedQuestions questions;
  // Any questions asked while this seam is in scope are recorded in questions, so texts() below
  // can show that none was asked.
  platform::ui::ScopedSeam<platform::ui::Questions> seam(questions);
  QElapsedTimer took;
  took.start();
  EXPECT_FALSE(inicjuj_aktualizacje("OstreliaPXD", true)) << "the program goes on";
  // Bounds the call to 5 s, so it does not wait on a FIFO or lock that nobody will ever open.
  EXPECT_LT(took.elapsed(), 5000);
  EXPECT_TRUE(questions.texts().isEmpty());
  EXPECT_TRUE(ProgramRunning("POS"));
  // Once cleanup has run, ProgramRunning("POS") is expected to be false again.
  wyczysc_aktualizacje();
  EXPECT_FALSE(ProgramRunning("POS"));
}

INSTANTIATE_TEST_SUITE_P(Table, LeftInTheLockFolder, ::testing::ValuesIn(kLeft),
                         [](const auto& info) { return std::string(info.param.name); });

// A lock folder that cannot take a run file: the program says why and does not run unseen
// by the service.
struct Unusable {
  const char* name;
  std::function<bool(const QByteArray& folder)> make;
  // A fragment that the single shown message must contain, naming why the folder cannot be used.
  const char* told;
};
void PrintTo(const Unusable& u, std::ostream* os) { *os << u.name; }

// Each row leaves the lock folder unusable for a run file: the first gives it to uid and gid
// 65534, the second puts a FIFO where the directory should be.
const Unusable kUnusable[] = {
    {"FolderOfAnotherAccount", [](const QByteArray& f) { return QDir().mkpath(QFile::decodeName(f)) && ::chown(f.constData(), 65534, 65534) == 0; },
     "katalog blokad nie należy do roota"},
    {"NoFolderAtAll", [](const QByteArray& f) { return QDir(QFile::decodeName(f)).removeRecursively() && ::mkfifo(f.constData(), 0666) == 0; },
     "nie można otworzyć katalogu blokad"},
};

class RunLock : public ::testing::TestWithParam<Unusable> {};

TEST_P(RunLock, ThatCannotBeTakenIsToldAndTheProgramDoesNotRun) {
  Registry reg(Registry::Root::LocalMachine);
  const QString key = "\\Software\\brimal\\QNV\\OstreliaPXD";
  reg.writeValue(key, "", "POS");
  reg.writeValue(key, "Katalog", platform::paths::programFolder());
  const QByteArray folder = QFile::encodeName(platform::paths::lockFolder());
  ASSERT_TRUE(GetParam().make(folder));
  int ended = 0;
  // The whole table is copied so it can be put back once the call is done.
  const TQNVSystem saved = system_aktualizacji();
  // Replaces the process-ending hook with a counter, so the test process survives and can check
  // that the hook was called exactly once.
  system_aktualizacji().zakoncz_proces = [&ended] { ++ended; };
  platform::ui::ScriptedQuestions questions;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(questions);
  EXPECT_TRUE(inicjuj_aktualizacje("OstreliaPXD", true)) << "the program must not go on";
  // Restored before the ASSERT below. That ASSERT returns early on failure and would otherwise
  // leave the table holding a lambda that refers to the dead local ended.
  system_aktualizacji() = saved;
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(questions.texts().size(), 1);
  const QString text = questions.texts()[0];
  EXPECT_TRUE(text.startsWith("Nie można założyć blokady pracy programu dla serwisu aktualizacji (")) << text.toStdString();
  EXPECT_TRUE(text.contains(GetParam().told)) << text.toStdString();
  EXPECT_TRUE(text.contains("program nie zostanie uruchomiony")) << text.toStdString();
  // The single text must be shown as a notice, not as a question, as asked()[0].question reports.
  EXPECT_FALSE(questions.asked()[0].question);
  wyczysc_aktualizacje();
}

INSTANTIATE_TEST_SUITE_P(Table, RunLock, ::testing::ValuesIn(kUnusable),
                         [](const auto& info) { return std::string(info.param.name); });
