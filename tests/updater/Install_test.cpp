// Installing a prepared version: file moves, the version's scripts, and the service's
// own update through its detached script.
#include "tests/updater/UpdateFixture.h"
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/settings/Registry.h"
#include "tests/support/TestEnvironment.h"

#include <QThread>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

using updtest::readAll;
using updtest::writeFile;

namespace {

// Reads the service's own log as UTF-8. Functions such as MoveDir and Exec are expected to write
// their errors both to the log they are given and to this one, so tests check either or both.
QString serviceLog() { return QString::fromUtf8(readAll(ServiceLogFile())); }

// Polls every 10 ms for ms / 10 rounds, then checks once more so a condition met during the last
// sleep still counts. With the default 10000 that is 1000 polls, about ten seconds. An ms below 10
// skips the loop and leaves only the final check.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done()) return true;
    QThread::msleep(10);
  }
  return done();
}

// Gives each test fresh src and dst folders, both ending in "/", because the tests and the code
// under test join names onto them directly, as in dst + "a.txt". The move log sits in the test
// root, outside both folders.
class InstallFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock's time scale is shared state, so TearDown puts it back to 1.0 for whatever runs
    // next.
    platform::clock::setTimeScale(0.01);
    src = testenv::makeFolder("src") + "/";
    dst = testenv::makeFolder("dst") + "/";
    log = testenv::root() + "/move.log";
  }
  void TearDown() override { platform::clock::setTimeScale(1.0); }
  QString src, dst, log;
};

// One row for MoveDir. Every source file is written with "new" and every destination file with
// "old", so reading a destination file afterwards shows whether it was replaced.
struct Move {
  const char* name;
  QStringList source;       // files, each holding "new"
  QStringList destination;  // files holding "old"; a name ending with "/" is a folder
  // The expected return of MoveDir. The AFolderInTheWayFailsThatFileOnly row shows that false
  // comes back when one file fails, while b.txt is still installed.
  bool result;
  QStringList installed;    // files of the destination holding "new" afterwards
  QStringList notInstalled;
  QStringList logged;       // in the move log, then in the service log
};

// Folders named Update or update at any depth, and names beginning with a dot (files and folders
// alike), are left in src. Each %1 in a logged line is replaced with dst, so "MoveDir %1 Error: …"
// becomes "MoveDir /…/dst/ Error: …".
const Move kMoves[] = {
    {"NestedFolders", {"a.txt", "d/e/f.txt"}, {}, true, {"a.txt", "d/e/f.txt"}, {}, {}},
    {"AnExistingFileIsReplaced", {"a.txt"}, {"a.txt"}, true, {"a.txt"}, {}, {}},
    {"FoldersNamedUpdateStay", {"a.txt", "Update/x.txt", "d/update/y.txt"}, {}, true, {"a.txt"},
     {"Update/x.txt", "d/update/y.txt"}, {}},
    {"HiddenFilesStay", {"a.txt", ".ukryty", ".d/z.txt"}, {}, true, {"a.txt"}, {".ukryty", ".d/z.txt"}, {}},
    {"AFolderInTheWayFailsThatFileOnly", {"a.txt", "b.txt"}, {"a.txt/"}, false, {"b.txt"}, {},
     {"Błąd prznoszenia pliku %1a.txt ", "MoveDir %1 Error: Błąd prznoszenia pliku a.txt "}},
};

// Lets googletest print a row by its name in failure messages instead of as raw bytes.
void PrintTo(const Move& m, std::ostream* os) { *os << m.name; }

class MoveDirTable : public InstallFixture, public ::testing::WithParamInterface<Move> {};

TEST_P(MoveDirTable, Moves) {
  const Move& m = GetParam();
  for (const QString& f : m.source) ASSERT_TRUE(writeFile(src + f, "new"));
  for (const QString& f : m.destination) {
    // A destination named "a.txt/" becomes a folder holding an "inside" subfolder, so a non-empty
    // folder stands where the source file a.txt must go.
    if (f.endsWith('/')) ASSERT_TRUE(QDir().mkpath(dst + f + "inside"));
    else ASSERT_TRUE(writeFile(dst + f, "old"));
  }
  EXPECT_EQ(qnv::MoveDir(src, dst, log), m.result);
  for (const QString& f : m.installed) EXPECT_EQ(readAll(dst + f), "new") << f.toStdString();
  for (const QString& f : m.notInstalled) {
    EXPECT_FALSE(QFileInfo::exists(dst + f)) << f.toStdString();
    // A file MoveDir skips must stay in src with its content, not be deleted.
    EXPECT_EQ(readAll(src + f), "new") << "left where it was";
  }
  // Even when every file moved, MoveDir leaves the source folder itself in place.
  EXPECT_TRUE(QDir(src).exists()) << "the top folder stays";
  const QString moveLog = QString::fromUtf8(readAll(log));
  // A row with no expected log lines also requires that MoveDir never creates the log file.
  if (m.logged.isEmpty()) { EXPECT_FALSE(QFileInfo::exists(log)); }
  for (const QString& line : m.logged) {
    // Puts the destination path into the expected text, since the log lines name the full folder.
    const QString text = line.arg(dst);
    EXPECT_TRUE(moveLog.contains(text) || serviceLog().contains(text)) << text.toStdString();
  }
}

// Uses each row's name as the test's suffix, for example Table/MoveDirTable.Moves/NestedFolders.
INSTANTIATE_TEST_SUITE_P(Table, MoveDirTable, ::testing::ValuesIn(kMoves),
                         [](const auto& info) { return std::string(info.param.name); });

struct Installation {
  const char* name;
  QByteArray postUpdate;  // none when empty
  bool folderInTheWay;    // a folder where a prepared file must go
  bool scriptRuns;
  QByteArray logHas;      // "Update.log" missing when empty
  bool warning;
};

const QByteArray kMarker = "printf '%s' \"$1\" > \"$1/post_arg\"\n";

// Exit code 3 from the script produces the warning. Whatever the script prints ends up in
// Update.log. A folder standing where a prepared file must go makes DoUpdate refuse, so the script
// never runs and the refusal is logged with the warning.
const Installation kInstallations[] = {
    {"NoScriptNoLog", "", false, false, "", false},
    {"AScriptGetsTheFolderAndGoes", kMarker, false, true, "", false},
    {"AFailingScriptWarns", kMarker + "exit 3\n", false, true, "UWAGA: aktualizacja wykonana z błędami !!!!", true},
    {"AScriptThatSpeaksLeavesItsLog", kMarker + "echo gotowe\n", false, true, "gotowe", false},
    {"AFolderInTheWayStopsItBeforeAnythingMoves", kMarker, true, false, "biblioteka.so jest katalogiem, a ma tam być plik",
     true},
};

void PrintTo(const Installation& i, std::ostream* os) { *os << i.name; }

class DoUpdateTable : public InstallFixture, public ::testing::WithParamInterface<Installation> {};

TEST_P(DoUpdateTable, Installs) {
  const Installation& c = GetParam();
  const QString D = dst;
  // WriteVersionFile ends each line with CRLF, which is why the version file is later compared
  // with "2.1.320\r\n" or "2.1.321\r\n".
  ASSERT_TRUE(WriteVersionFile(D + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(QDir().mkpath(D + "Update"));
  ASSERT_TRUE(WriteVersionFile(D + "Update/nwersja.inf", {"2.1.321"}));
  ASSERT_TRUE(writeFile(D + "Update/OstreliaPXD", "new"));
  ASSERT_TRUE(writeFile(D + "Update.log", "z poprzedniej instalacji"));
  if (!c.postUpdate.isEmpty()) { ASSERT_TRUE(writeFile(D + "Update/post_update.cmd", c.postUpdate)); }
  if (c.folderInTheWay) {
    ASSERT_TRUE(writeFile(D + "Update/biblioteka.so", "new"));
    ASSERT_TRUE(QDir().mkpath(D + "biblioteka.so/zajete"));
  }
  TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>());
  // Runs the whole installation with real file operations from FileUpdateSteps, on the folder
  // prepared above.
  service.DoUpdate(D, "OstreliaPXD");

  // A destination refused stops it before the first file moves: the old version stays
  // whole and named, nothing records an installation, the script does not run.
  EXPECT_EQ(readAll(D + "OstreliaPXD"), c.folderInTheWay ? "<missing>" : "new");
  // A refused destination leaves the old version file untouched; otherwise the prepared one
  // replaces it.
  EXPECT_EQ(readAll(D + "nwersja.inf"), c.folderInTheWay ? "2.1.320\r\n" : "2.1.321\r\n");
  // No installation is left marked as unfinished, whether DoUpdate succeeded or refused.
  EXPECT_FALSE(qnv::InstallationUnfinished(D));
  // The script is moved out of Update for its run but is not left behind in the program folder.
  EXPECT_FALSE(QFileInfo::exists(D + "post_update.cmd"));
  // The Update folder itself survives the installation.
  EXPECT_TRUE(QDir(D + "Update").exists());
  EXPECT_EQ(QFileInfo::exists(D + "post_arg"), c.scriptRuns);
  // The script received the program folder exactly as given, trailing slash included.
  if (c.scriptRuns) { EXPECT_EQ(readAll(D + "post_arg"), D.toUtf8()); }
  const QString text = QString::fromUtf8(readAll(D + "Update.log"));
  if (c.logHas.isEmpty()) EXPECT_FALSE(QFileInfo::exists(D + "Update.log")) << text.toStdString();
  else EXPECT_TRUE(text.contains(QString::fromUtf8(c.logHas))) << text.toStdString();
  // In every row the old Update.log from setup is gone, either removed or rewritten.
  EXPECT_FALSE(text.contains("z poprzedniej instalacji"));
  // The warning's exact layout is checked: a blank line, fifteen spaces of indent, CRLF endings.
  // It must appear only in rows that expect it.
  EXPECT_EQ(text.contains("\r\n\r\n               UWAGA: aktualizacja wykonana z błędami !!!!\r\n"), c.warning)
      << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, DoUpdateTable, ::testing::ValuesIn(kInstallations),
                         [](const auto& info) { return std::string(info.param.name); });

// A folder that does not exist ends the run with one service-log line in the form
// "DoUpdate(<folder>, <name>) Error: …", naming the folder.
TEST_F(InstallFixture, AMissingFolderIsLoggedAsTheInstallationsError) {
  TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>());
  service.DoUpdate(dst + "brak/", "OstreliaPXD");
  EXPECT_TRUE(serviceLog().contains("DoUpdate(" + dst + "brak/, OstreliaPXD) Error: Katalog " + dst + "brak/ nie istnieje"));
}

// The script would sleep five seconds, but a second thread sets the stop flag after 300 ms. Exec
// must then return 259 without waiting for the script, and log the still-active error in both
// logs. The thread is waited on before delete because a QThread must not be destroyed while it is
// running.
TEST_F(InstallFixture, AScriptStillRunningWhenTheServiceStopsIsReported) {
  ASSERT_TRUE(writeFile(src + "wolny.cmd", "sleep 5\n"));
  std::atomic<bool> stop{false};
  QThread* stopper = QThread::create([&stop] {
    QThread::msleep(300);
    stop = true;
  });
  stopper->start();
  EXPECT_EQ(qnv::Exec(src, "wolny.cmd", log, dst, &stop), 259);
  stopper->wait();
  delete stopper;
  EXPECT_TRUE(readAll(log).contains("Exec(wolny.cmd) Error GetExitCodeProcess: STILL_ACTIVE"));
  EXPECT_TRUE(serviceLog().contains("Exec(wolny.cmd) Error GetExitCodeProcess: STILL_ACTIVE"));
}

// A script that does not exist gives exit code 1 and a CreateProcess error in both logs.
TEST_F(InstallFixture, AScriptThatCannotStartGivesOne) {
  EXPECT_EQ(qnv::Exec(src, "brak.cmd", log, dst), 1);
  EXPECT_TRUE(readAll(log).contains("Exec(brak.cmd) Error CreateProcess: "));
  EXPECT_TRUE(serviceLog().contains("Exec(brak.cmd) Error CreateProcess: "));
}

// The script prints each argument in brackets, then its working directory, and that output lands
// in the log. The path contains quotes, $, ;, a backtick and spaces; any shell reading of it would
// change the printed text. So exactly one bracketed argument equal to odd proves it arrived whole.
// The canonical src path shows the script ran in its own folder, with links resolved.
TEST_F(InstallFixture, ArgumentsReachTheScriptWhole) {
  ASSERT_TRUE(writeFile(src + "argumenty.cmd", "printf '[%s]' \"$@\"; pwd\n"));
  const QString odd = "/tmp/a \"b\" $c; `d` 'e'/";
  EXPECT_EQ(qnv::Exec(src, "argumenty.cmd", log, odd), 0);
  EXPECT_EQ(readAll(log), "[" + odd.toUtf8() + "]" + QDir(src).canonicalPath().toUtf8() + "\n");
}

// An installation killed after some of its renames: the folder as it was left, then
// the installation run again. It ends wholly new, the version file last.
struct Interrupted {
  const char* name;
  int renamed;          // prepared files already renamed into place (of a, b, c)
  // When true, post_update.cmd and nwersja.inf were renamed into the program folder too, so the
  // next run must find the script there rather than in Update.
  bool versionMoved;    // the version file too (the script had not run yet)
};

void PrintTo(const Interrupted& i, std::ostream* os) { *os << i.name; }

class InterruptedInstallation : public InstallFixture, public ::testing::WithParamInterface<Interrupted> {};

TEST_P(InterruptedInstallation, IsFinishedByTheNextRun) {
  const Interrupted& c = GetParam();
  // Each row gets its own folder named after the row, so earlier rows leave nothing behind for
  // later ones.
  const QString D = testenv::makeFolder(QStringLiteral("przerwana-") + c.name) + "/";
  const QStringList files = {"a", "b", "lib/c"};
  ASSERT_TRUE(WriteVersionFile(D + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(QDir().mkpath(D + "Update"));
  ASSERT_TRUE(WriteVersionFile(D + "Update/nwersja.inf", {"2.1.321"}));
  ASSERT_TRUE(writeFile(D + "Update/post_update.cmd", "echo ran >> \"$1/post_runs\"\n"));
  for (const QString& f : files) {
    ASSERT_TRUE(writeFile(D + f, "old"));
    ASSERT_TRUE(writeFile(D + "Update/" + f, "new"));
  }
  ASSERT_TRUE(WriteVersionFile(D + kInstallJournal, {"2.1.321"}));
  // Does what an interrupted installation would have done: replaces a file in the program folder
  // with its prepared copy by one rename.
  auto renamed = [&](const QString& f) {
    return std::rename(QFile::encodeName(D + "Update/" + f).constData(), QFile::encodeName(D + f).constData()) == 0;
  };
  // For example, renamed = 1 moves only "a", leaving b and lib/c old in D with their new copies
  // still in Update.
  for (int i = 0; i < c.renamed; ++i) ASSERT_TRUE(renamed(files[i]));
  if (c.versionMoved) ASSERT_TRUE(renamed("post_update.cmd") && renamed("nwersja.inf"));
  TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>());
  service.DoUpdate(D, "OstreliaPXD");
  for (const QString& f : files) EXPECT_EQ(readAll(D + f), "new") << f.toStdString();
  EXPECT_EQ(readAll(D + "nwersja.inf"), "2.1.321\r\n");
  // Exactly one "ran" line, because the script appends. It runs once even when it was already
  // moved out of Update before the interruption.
  EXPECT_EQ(readAll(D + "post_runs"), "ran\n");
  EXPECT_FALSE(qnv::InstallationUnfinished(D));
  // The script writes to a file, not to its output, and nothing fails, so no Update.log is
  // expected.
  EXPECT_FALSE(QFileInfo::exists(D + "Update.log")) << readAll(D + "Update.log").toStdString();
}

// 3 renames means all of a, b and lib/c.
const Interrupted kInterrupted[] = {
    {"BeforeTheFirstRename", 0, false},
    {"AfterOneRename", 1, false},
    {"AfterEveryFileButTheVersion", 3, false},
    {"BeforeTheScript", 3, true},
};

INSTANTIATE_TEST_SUITE_P(Table, InterruptedInstallation, ::testing::ValuesIn(kInterrupted),
                         [](const auto& info) { return std::string(info.param.name); });

// The new copy arrives as a plain 0644 file. After MoveDir it must carry the execute bits the old
// program had. A data file that had no execute bit gets none.
TEST_F(InstallFixture, AFileReplacingAProgramStaysAProgram) {
  ASSERT_TRUE(writeFile(dst + "OstreliaPXD", "old"));
  ASSERT_TRUE(QFile::setPermissions(dst + "OstreliaPXD", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                             QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
  ASSERT_TRUE(writeFile(src + "OstreliaPXD", "new"));  // from an archive without modes: 0644
  ASSERT_TRUE(writeFile(src + "dane.txt", "new"));
  ASSERT_TRUE(writeFile(dst + "dane.txt", "old"));
  EXPECT_TRUE(qnv::MoveDir(src, dst, log));
  EXPECT_EQ(readAll(dst + "OstreliaPXD"), "new");
  EXPECT_EQ(QFileInfo(dst + "OstreliaPXD").permissions() & (QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther),
            QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
  EXPECT_FALSE(QFileInfo(dst + "dane.txt").permissions() & QFile::ExeOwner);
}

// dst holds a link to a file outside and a link to a folder outside. MoveDir returns false because
// of the folder link, yet it still replaces the file link with a regular file. Nothing outside is
// written to, and no x appears there.
TEST_F(InstallFixture, ALinkInTheProgramFolderIsReplacedNeverWrittenThrough) {
  const QString outside = testenv::makeFolder("poza") + "/";
  ASSERT_TRUE(writeFile(outside + "cel", "nietknięty"));
  ASSERT_TRUE(QFile::link(outside + "cel", dst + "plik"));
  ASSERT_TRUE(QFile::link(outside, dst + "katalog"));
  ASSERT_TRUE(writeFile(src + "plik", "new"));
  ASSERT_TRUE(writeFile(src + "katalog/x", "new"));
  EXPECT_FALSE(qnv::MoveDir(src, dst, log)) << "a folder that is a link is refused";
  EXPECT_EQ(readAll(dst + "plik"), "new");
  EXPECT_FALSE(QFileInfo(dst + "plik").isSymLink());
  EXPECT_EQ(readAll(outside + "cel"), "nietknięty");
  EXPECT_FALSE(QFileInfo::exists(outside + "x"));
  // The version file the service writes for a client replaces a link too.
  ASSERT_TRUE(QFile::link(outside + "cel", dst + "nwersja.inf"));
  ASSERT_TRUE(WriteVersionFile(dst + "nwersja.inf", {"2.1.321"}));
  EXPECT_EQ(readAll(outside + "cel"), "nietknięty");
  EXPECT_EQ(readAll(dst + "nwersja.inf"), "2.1.321\r\n");
}

TEST_F(InstallFixture, AProgramFolderOthersMayWriteIsRefused) {
  struct Case {
    mode_t mode;
    uid_t owner;
    bool refused;
  };
  const bool root = ::geteuid() == 0;
  for (const Case& c : {Case{0755, ::geteuid(), false}, Case{0775, ::geteuid(), true}, Case{0757, ::geteuid(), true},
                        Case{0755, 65534, root}}) {
    if (c.owner != ::geteuid() && !root) continue;
    // Names the folder after the case, for example program-775-1000, with the mode in octal.
    const QString D = testenv::makeFolder(QStringLiteral("program-%1-%2").arg(c.mode, 0, 8).arg(c.owner)) + "/";
    ASSERT_TRUE(QDir().mkpath(D + "Update"));
    ASSERT_TRUE(WriteVersionFile(D + "Update/nwersja.inf", {"2.1.321"}));
    ASSERT_TRUE(writeFile(D + "Update/OstreliaPXD", "new"));
    ASSERT_EQ(::chmod(QFile::encodeName(D).constData(), c.mode), 0);
    ASSERT_EQ(::chown(QFile::encodeName(D).constData(), c.owner, gid_t(-1)), 0);
    TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>());
    service.DoUpdate(D, "OstreliaPXD");
    EXPECT_EQ(QFileInfo::exists(D + "OstreliaPXD"), !c.refused) << std::oct << c.mode << ' ' << std::dec << c.owner;
    // The refusal is explained in the service log.
    if (c.refused) EXPECT_TRUE(serviceLog().contains("musi należeć do roota")) << serviceLog().toStdString();
    ::chown(QFile::encodeName(D).constData(), ::geteuid(), gid_t(-1));
    ::chmod(QFile::encodeName(D).constData(), 0755);
  }
}

// Every folder on the way to the program folder counts: one another account may change
// lets it swap the program folder for its own between the check and the use.
TEST_F(InstallFixture, APathAnotherAccountCouldChangeIsRefused) {
  // Only the folder above the program folder varies. Sticky 01777 is accepted only when root owns
  // it. Any foreign owner or group/world write is refused, and so is a program folder reached
  // through a link, even one root owns.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give folders to another account";
  struct Case {
    const char* name;
    mode_t parentMode;
    uid_t parentOwner;
    bool throughLink;  // the program folder named through a root's link
    bool refused;
  };
  for (const Case& c : {Case{"zwykly", 0755, 0, false, false}, Case{"wszyscy-pisza", 0777, 0, false, true},
                        Case{"grupa-pisze", 0775, 0, false, true}, Case{"lepki-roota", 01777, 0, false, false},
                        Case{"lepki-obcy", 01777, 65534, false, true}, Case{"obcy", 0755, 65534, false, true},
                        Case{"dowiazanie", 0755, 0, true, true}}) {
    const QString parent = testenv::makeFolder(QStringLiteral("sciezka-") + c.name);
    const QString real = parent + "/pos/";
    // D is the name DoUpdate is given. Files are always prepared and checked at the real path.
    const QString D = c.throughLink ? parent + "/link/" : real;
    ASSERT_TRUE(QDir().mkpath(real + "Update"));
    if (c.throughLink) ASSERT_TRUE(QFile::link(real, parent + "/link"));
    ASSERT_TRUE(WriteVersionFile(real + "Update/nwersja.inf", {"2.1.321"}));
    ASSERT_TRUE(writeFile(real + "Update/OstreliaPXD", "new"));
    ASSERT_EQ(::chmod(QFile::encodeName(parent).constData(), c.parentMode), 0);
    ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), c.parentOwner, gid_t(-1)), 0);
    TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>());
    service.DoUpdate(D, "OstreliaPXD");
    ::chown(QFile::encodeName(parent).constData(), 0, gid_t(-1));
    ::chmod(QFile::encodeName(parent).constData(), 0755);
    EXPECT_EQ(readAll(real + "OstreliaPXD"), c.refused ? "<missing>" : "new") << c.name;
    // Accepted rows print nothing and raise no warning, so no Update.log is expected in any row.
    EXPECT_FALSE(QFileInfo::exists(real + "Update.log")) << c.name << ": nothing written into a folder not trusted";
    if (c.refused)
      EXPECT_TRUE(serviceLog().contains("DoUpdate(" + D + ", OstreliaPXD) Error: Katalog " + D)) << c.name;
  }
}

// Nothing another account could have written into the version is installed or run by root.
TEST_F(InstallFixture, WhatAnotherAccountCouldWriteIsNeitherInstalledNorRun) {
  // Loosening only the script (0666) still installs the files but skips the script. Loosening a
  // prepared folder (Update/lib, 0777) installs nothing. Both rows log the refusal and the warning
  // into Update.log and leave no unfinished journal.
  struct Case {
    const char* name;
    const char* path;  // given the mode below
    mode_t mode;
    const char* logged;
    bool installed;
  };
  for (const Case& c : {Case{"skrypt", "Update/post_update.cmd", 0666, "post_update.cmd musi należeć do roota", true},
                        Case{"katalog", "Update/lib", 0777, "Update/lib musi należeć do roota", false}}) {
    const QString D = testenv::makeFolder(QStringLiteral("wersja-") + c.name) + "/";
    ASSERT_TRUE(WriteVersionFile(D + "nwersja.inf", {"2.1.320"}));
    ASSERT_TRUE(QDir().mkpath(D + "Update"));
    ASSERT_TRUE(WriteVersionFile(D + "Update/nwersja.inf", {"2.1.321"}));
    ASSERT_TRUE(writeFile(D + "Update/OstreliaPXD", "new"));
    ASSERT_TRUE(writeFile(D + "Update/lib/x.so", "new"));
    ASSERT_TRUE(writeFile(D + "Update/post_update.cmd", kMarker));
    ASSERT_EQ(::chmod(QFile::encodeName(D + c.path).constData(), c.mode), 0);
    TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>());
    service.DoUpdate(D, "OstreliaPXD");
    EXPECT_FALSE(QFileInfo::exists(D + "post_arg")) << c.name;
    EXPECT_EQ(readAll(D + "OstreliaPXD"), c.installed ? "new" : "<missing>") << c.name;
    EXPECT_FALSE(qnv::InstallationUnfinished(D)) << c.name;
    const QString text = QString::fromUtf8(readAll(D + "Update.log"));
    EXPECT_TRUE(text.contains(c.logged)) << c.name << ": " << text.toStdString();
    EXPECT_TRUE(text.contains("UWAGA: aktualizacja wykonana z błędami !!!!")) << c.name;
  }
}

// The self-update script, run with a stand-in for systemctl that records its calls.
class SelfUpdateFixture : public ::testing::Test {
 protected:
  // The program folder comes from the platform's paths. A systemctl script placed first on PATH
  // appends each call's arguments as one line to the calls file, which is how the tests see what
  // the self-update script asked for.
  void SetUp() override {
    S = platform::paths::programFolder() + "/";
    const QString bin = testenv::makeFolder("bin");
    calls = testenv::root() + "/systemctl.calls";
    ASSERT_TRUE(writeFile(bin + "/systemctl", "#!/bin/sh\necho \"$*\" >> '" + calls.toUtf8() + "'\n"));
    // The execute bit lets the shell run the script it finds on PATH.
    QFile::setPermissions(bin + "/systemctl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", (bin + ":" + qEnvironmentVariable("PATH")).toLocal8Bit());
  }
  // Writes the self-update script for S as S/update.cmd and starts it detached. The script
  // deleting itself is taken as its end. The result is false if that does not happen within
  // waitUntil's default ten seconds.
  bool runScript() {
    const QString script = S + "update.cmd";
    if (!writeFile(script, qnv::SelfUpdateScriptText(S).toUtf8())) return false;
    if (!qnv::StartDetachedScript(script)) return false;
    return waitUntil([&] { return !QFileInfo::exists(script); });
  }
  QString S, calls;
};

TEST_F(SelfUpdateFixture, TheScriptStopsMovesStartsAndGoes) {
  ASSERT_TRUE(writeFile(S + "QNV", "old"));
  ASSERT_TRUE(writeFile(S + "lib/stara.so", "old"));
  ASSERT_TRUE(writeFile(S + "Update/QNV", "new"));
  ASSERT_TRUE(writeFile(S + "Update/lib/nowa.so", "new"));
  ASSERT_TRUE(writeFile(S + "Update/nwersja.inf", "1.0.111\r\n"));
  ASSERT_TRUE(runScript());
  EXPECT_EQ(readAll(S + "QNV"), "new");
  EXPECT_EQ(readAll(S + "lib/nowa.so"), "new");
  EXPECT_EQ(readAll(S + "lib/stara.so"), "old");
  EXPECT_EQ(readAll(S + "nwersja.inf"), "1.0.111\r\n");
  EXPECT_TRUE(QDir(S + "Update").isEmpty());
  EXPECT_EQ(readAll(calls), "stop qnv.service\nstop qnv.service\nstart qnv.service\n");
}

// With nothing to move, the script still makes the same stop, stop, start calls.
TEST_F(SelfUpdateFixture, AnEmptyUpdateFolderCountsAsDone) {
  ASSERT_TRUE(QDir().mkpath(S + "Update"));
  ASSERT_TRUE(runScript());
  EXPECT_EQ(readAll(calls), "stop qnv.service\nstop qnv.service\nstart qnv.service\n");
}

// A single quote in the program folder's name must survive the script's quoting.
TEST_F(SelfUpdateFixture, AFolderWithAQuoteInItsName) {
  S = testenv::makeFolder("it's") + "/";
  ASSERT_TRUE(writeFile(S + "Update/QNV", "new"));
  ASSERT_TRUE(runScript());
  EXPECT_EQ(readAll(S + "QNV"), "new");
}

// End to end: the FTP server offers version 1.0.111 and its archive, while 1.0.110 is installed.
// The server address is stored in the registry value the service reads. One timer tick must
// download, prepare, and start the self-update script.
TEST_F(SelfUpdateFixture, TheServicePreparesItsOwnVersionAndHandsOverToTheScript) {
  const QString ftpRoot = testenv::makeFolder("ftp");
  auto server = updtest::startFtpServer(ftpRoot);
  ASSERT_TRUE(server->running());
  ASSERT_TRUE(writeFile(ftpRoot + "/programy/QNV/aktualizacje/nwersja.txt", "1.0.111\r\nqnv.tar.gz\r\n"));
  ASSERT_TRUE(updtest::writeArchive(ftpRoot + "/programy/QNV/aktualizacje/qnv.tar.gz", "tar.gz", {{"QNV", "new"}}));
  ASSERT_TRUE(WriteVersionFile(S + "nwersja.inf", {"1.0.110"}));
  ASSERT_TRUE(writeFile(S + "QNV", "old"));
  platform::settings::Registry(platform::settings::Registry::Root::LocalMachine)
      .writeValue("\\Software\\brimal\\QNV", "SerwerQNV", QStringLiteral("127.0.0.1:%1").arg(server->port()));
  TQNVsrv service(std::make_shared<qnv::FileUpdateSteps>(qnv::FtpOptions{3000, 3000}));
  service.Timer2Timer();
  // On failure, the service log is printed to show how far the update got.
  ASSERT_TRUE(waitUntil([&] { return readAll(calls).contains("start"); })) << serviceLog().toStdString();
  ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(S + "update.cmd"); }));
  EXPECT_EQ(readAll(S + "QNV"), "new");
  EXPECT_EQ(readAll(S + "nwersja.inf"), "1.0.111\r\n");
  // No error is logged during the timer's run.
  EXPECT_FALSE(serviceLog().contains("OnTimer2 Error")) << serviceLog().toStdString();
}

}  // namespace
