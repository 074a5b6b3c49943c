/*
 * Checks how a program registered for updates starts, reports its version and server, offers a
 * prepared version and hands over to the updater. SetUp clears client state, points the pipe at a
 * socket under the test root, registers the client under kClient with instance "POS" and the
 * program folder, and swaps the start, end and quit hooks of system_aktualizacji() for recorders.
 * TearDown waits for pending senders, drops the pipe server and puts the saved hooks and the clock
 * back. serviceRunning makes the service visible by holding its lock and serving the pipe; the
 * pipe's callback thread appends to messages under the mutex, so messages are read through sent().
 * prepared writes the Update/nwersja.inf that the client reads as a version made ready.
 */
#include "common/helpers/QNV.h"

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "platform/settings/Registry.h"
#include "tests/support/TestEnvironment.h"
#include "tests/updater/HeldServiceLock.h"
#include "updater/qnvcommon/Pipes.h"
#include "updater/qnvcommon/RunFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <thread>
#include <gtest/gtest.h>
#include <mutex>

using platform::io::NamedLock;
using platform::settings::Registry;

namespace {

// The default value of this key is the updater's path: the client starts it as that path plus
// "UPDATE" and the client name, as the hand-over tests expect.
const QString kRoot = "\\Software\\brimal\\QNV";
// Client subkey: its default value is the instance name and Katalog must name the program folder;
// the NotRegistered cases show that breaking either leaves the client unregistered.
const QString kClient = "\\Software\\brimal\\QNV\\OstreliaPXD";

class UpdateClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the registry is written, so nothing from an earlier case in this process,
    // such as a run lock or a reported version, carries into this one.
    wyczysc_aktualizacje();
    pipe = testenv::root() + "/qnv.sock";
    // The pipe name is taken from QNV_PIPE_NAME; a socket under the test root keeps it to this
    // run.
    qputenv("QNV_PIPE_NAME", pipe.toLocal8Bit());
    program = platform::paths::programFolder();
    QDir(program + "/Update").removeRecursively();  // left by an earlier case of this process
    updaterFolder = testenv::makeFolder("qnv");
    reg.writeValue(kRoot, "", updaterFolder + "/QNV");
    reg.writeValue(kClient, "", "POS");
    reg.writeValue(kClient, "Katalog", program);
    // Kept by value before the hooks are replaced, so TearDown can restore them.
    saved = system_aktualizacji();
    // Records each start as one "path args" string; the return value lets a case make the start
    // fail.
    system_aktualizacji().uruchom_program = [this](const QString& p, const QStringList& args) {
      started << p + ' ' + args.join(' ');
      return startSucceeds;
    };
    // Ending the process is counted apart from quitPosted: a hand-over during the start ends the
    // process, while uruchom_aktualizacje only raises quitPosted.
    system_aktualizacji().zakoncz_proces = [this] { ++processEnded; };
    system_aktualizacji().zamknij_program = [this] { ++quitPosted; };
  }
  void TearDown() override {
    // Pending background sends finish before the server is destroyed, so no message is left for a
    // pipe that no longer has a reader.
    TPBPipeClient::WaitForSenders(5000);
    server.reset();
    wyczysc_aktualizacje();
    system_aktualizacji() = saved;
    // Undoes the fixed time set by CheckedTimeIsTheFileTimeOrNow.
    platform::clock::reset();
  }
  // The service as far as the client sees it: its lock and its pipe.
  void serviceRunning() {
    serviceLock = std::make_unique<updtest::HeldServiceLock>();
    ASSERT_TRUE(serviceLock->hold());
    // The callback runs on the server's own thread, hence the lock around messages.
    server = std::make_unique<TPBPipeServer>(pipe, [this](const QString& text) {
      std::lock_guard<std::mutex> lock(mutex);
      messages << text;
    });
  }
  QStringList sent() {
    // Waits up to 5 s for background senders first, otherwise a message just sent may not have
    // arrived; returns a copy taken under the lock.
    TPBPipeClient::WaitForSenders(5000);
    std::lock_guard<std::mutex> lock(mutex);
    return messages;
  }
  // The first line of the file is the version; further lines list parts that must also be present
  // for the version to count as ready (see RemoteListNotPrepared).
  void prepared(const QByteArray& content) {
    QDir().mkpath(program + "/Update");
    QFile f(program + "/Update/nwersja.inf");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }

  Registry reg{Registry::Root::LocalMachine};
  QString pipe;
  QString program;
  QString updaterFolder;
  TQNVSystem saved;
  QStringList started;
  bool startSucceeds = true;
  int processEnded = 0;
  int quitPosted = 0;
  std::unique_ptr<updtest::HeldServiceLock> serviceLock;
  std::unique_ptr<TPBPipeServer> server;
  std::mutex mutex;
  QStringList messages;
};

TEST_F(UpdateClient, RegisteredProgramHoldsItsRunLockUntilItEnds) {
  // With no service and nothing prepared there is no hand-over, so false; the run lock under "POS"
  // is then held until zakoncz_aktualizacje.
  EXPECT_FALSE(inicjuj_aktualizacje("OstreliaPXD", true));
  EXPECT_TRUE(ProgramRunning("POS"));
  EXPECT_EQ(processEnded, 0);
  zakoncz_aktualizacje();
  EXPECT_FALSE(ProgramRunning("POS"));
}

class KatalogSpelling : public UpdateClient, public ::testing::WithParamInterface<int> {};

TEST_P(KatalogSpelling, StillNamesTheProgramFolder) {
  // Four spellings of one folder: exact, trailing slash, upper case and "/./"; for example
  // parameter 3 writes program + "/./", which must still match.
  const QString spellings[] = {program, program + "/", program.toUpper(), program + "/./"};
  reg.writeValue(kClient, "Katalog", spellings[GetParam()]);
  inicjuj_aktualizacje("OstreliaPXD", true);
  EXPECT_TRUE(ProgramRunning("POS"));
}

INSTANTIATE_TEST_SUITE_P(Spellings, KatalogSpelling, ::testing::Range(0, 4));

struct NotRegisteredCase {
  const char* name;
  // Edits the registry after SetUp registered the client, breaking the registration in one way.
  std::function<void(Registry&, const QString&)> change;
};
// Lets gtest print the case name in test output instead of raw bytes.
void PrintTo(const NotRegisteredCase& c, std::ostream* os) { *os << c.name; }

class NotRegistered : public UpdateClient, public ::testing::WithParamInterface<NotRegisteredCase> {};

// Even with the service up and a newer version prepared, an unregistered client sends, starts and
// reports nothing.
TEST_P(NotRegistered, RunsWithoutUpdateSupportAndTouchesNothing) {
  GetParam().change(reg, program);
  serviceRunning();
  prepared("9.9.999\r\n");
  EXPECT_FALSE(inicjuj_aktualizacje("OstreliaPXD", true));
  EXPECT_FALSE(ProgramRunning("POS"));
  EXPECT_FALSE(sprawdz_aktualizacje("2.1.320"));
  ustaw_serwer_aktualizacji("ftp://h/pxd");
  EXPECT_FALSE(uruchom_aktualizacje(true));
  EXPECT_TRUE(sent().isEmpty());
  EXPECT_TRUE(started.isEmpty());
  EXPECT_TRUE(status_aktualizacji().Wersja.isEmpty());
}

// "OtherFolder" names program + "2", a folder whose path only begins with the program's, which
// must not count as a match.
INSTANTIATE_TEST_SUITE_P(
    Registry, NotRegistered,
    ::testing::Values(NotRegisteredCase{"NoSubkey", [](Registry& r, const QString&) { r.deleteKey(kClient); }},
                      NotRegisteredCase{"OtherFolder",
                                        [](Registry& r, const QString& p) { r.writeValue(kClient, "Katalog", p + "2"); }},
                      NotRegisteredCase{"NoFolder", [](Registry& r, const QString&) { r.deleteValue(kClient, "Katalog"); }},
                      NotRegisteredCase{"EmptyInstanceName",
                                        [](Registry& r, const QString&) { r.writeValue(kClient, "", ""); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The service has its installation mark up (the program's files move): the start hands
// over to the updater and ends.
TEST_F(UpdateClient, HandsOverToTheUpdaterWhileTheServiceInstalls) {
  serviceRunning();
  prepared("2.1.321\r\n");
  // The mark lives to the end of the case, so the service counts as installing for the whole
  // start.
  const ServiceMark moving("POS", kMarkInstalling);
  EXPECT_TRUE(inicjuj_aktualizacje("OstreliaPXD", true));
  // The start hands over by running the updater with "UPDATE" and the client name, then ends at
  // once.
  EXPECT_EQ(started, QStringList{updaterFolder + "/QNV UPDATE OstreliaPXD"});
  EXPECT_EQ(processEnded, 1);
  EXPECT_EQ(quitPosted, 0) << "the program had not started: it ends at once";
  EXPECT_FALSE(ProgramRunning("POS"));
}

// The service's installation lock held while it waits for the program, or with nothing
// ready, is no installation moving files: the program starts, holding its run file, and
// hands over to nobody (once the updater window restarted it, it would hand over again and
// again).
struct NoInstallation {
  const char* name;
  bool owned;    // " UpdateUpdate" owned, not only held
  bool ready;    // a version prepared
};
void PrintTo(const NoInstallation& c, std::ostream* os) { *os << c.name; }

class NoHandover : public UpdateClient, public ::testing::WithParamInterface<NoInstallation> {};

TEST_P(NoHandover, TheProgramStartsAndHoldsItsRunLock) {
  const NoInstallation& c = GetParam();
  serviceRunning();
  if (c.ready) prepared("2.1.321\r\n");
  // The installation lock is named after the instance and created in QNVLockFolder; creating it
  // holds it, tryOwn also owns it.
  NamedLock installing("Global\\POS UpdateUpdate", QNVLockFolder());
  ASSERT_TRUE(installing.create());
  const ServiceMark locked("POS", kMarkLocked);
  if (c.owned) ASSERT_TRUE(installing.tryOwn());
  QElapsedTimer took;
  took.start();
  EXPECT_FALSE(inicjuj_aktualizacje("OstreliaPXD", true));
  // The start must give up on the lock well within 10 s rather than wait for the service.
  EXPECT_LT(took.elapsed(), 10000);
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(processEnded, 0);
  EXPECT_TRUE(ProgramRunning("POS"));
}

INSTANTIATE_TEST_SUITE_P(Table, NoHandover,
                         ::testing::Values(NoInstallation{"HeldWithAVersionReady", false, true},
                                           NoInstallation{"OwnedWithNothingReady", true, false},
                                           NoInstallation{"OwnedByAServiceWaitingForTheProgram", true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateClient, HandsOverToTheUpdaterAfterAnInstallationCutShort) {
  serviceRunning();
  // An empty journal file in the program folder is enough to mark an installation that did not
  // finish.
  const QString journal = platform::paths::programFolder() + "/" + kInstallJournal;
  QFile record(journal);
  ASSERT_TRUE(record.open(QIODevice::WriteOnly));
  record.close();
  EXPECT_TRUE(inicjuj_aktualizacje("OstreliaPXD", true));
  // Removed straight after the call, as the program folder is shared with later cases.
  QFile::remove(journal);
  EXPECT_EQ(started, QStringList{updaterFolder + "/QNV UPDATE OstreliaPXD"});
  EXPECT_EQ(processEnded, 1);
}

TEST_F(UpdateClient, WithoutEndingItGoesOnAndHoldsRun) {
  const QString journal = platform::paths::programFolder() + "/" + kInstallJournal;
  QFile record(journal);
  ASSERT_TRUE(record.open(QIODevice::WriteOnly));
  record.close();
  // With false the start neither ends nor hands over; it still returns true for the journal, and
  // no updater runs because the service is stopped.
  EXPECT_TRUE(inicjuj_aktualizacje("OstreliaPXD", false));
  QFile::remove(journal);
  EXPECT_TRUE(started.isEmpty()) << "the service is not running, so no updater";
  EXPECT_EQ(processEnded, 0);
  EXPECT_TRUE(ProgramRunning("POS"));
}

TEST_F(UpdateClient, ReportsEachVersionOnceAndTheServerWhenTheServiceRuns) {
  inicjuj_aktualizacje("OstreliaPXD", true);
  ustaw_serwer_aktualizacji("ftp://aktualizacje/pxd");
  // Sent while the service is stopped, these do not count as reported: both go out once it runs.
  sprawdz_aktualizacje("2.1.320");
  EXPECT_TRUE(sent().isEmpty()) << "nothing is sent while the service is stopped";
  serviceRunning();
  sprawdz_aktualizacje("2.1.320");
  sprawdz_aktualizacje("2.1.320");
  QStringList first = sent();
  // Sorted because the two messages come from separate background sends and may arrive in either
  // order.
  first.sort();
  EXPECT_EQ(first, (QStringList{"SERWER OstreliaPXD ftp://aktualizacje/pxd", "WERSJA OstreliaPXD 2.1.320"}));
  sprawdz_aktualizacje("2.1.321");
  ustaw_serwer_aktualizacji("ftp://aktualizacje/pxd");
  // Three: the repeated 2.1.320 and the same server are not sent again, only 2.1.321 is added.
  EXPECT_EQ(sent().size(), 3);
  EXPECT_EQ(sent().last(), "WERSJA OstreliaPXD 2.1.321");
  ustaw_serwer_aktualizacji("ftp://inny/pxd");
  EXPECT_EQ(sent().last(), "SERWER OstreliaPXD ftp://inny/pxd");
}

struct PreparedCase {
  const char* name;
  QByteArray content;  // null: no file
  bool nowsza;
  bool update;
  const char* wersja;
};
void PrintTo(const PreparedCase& c, std::ostream* os) { *os << c.name; }

class PreparedVersion : public UpdateClient, public ::testing::WithParamInterface<PreparedCase> {};

TEST_P(PreparedVersion, IsOfferedOnlyWhenNewerThanTheRunningOne) {
  const PreparedCase c = GetParam();
  if (!c.content.isNull()) prepared(c.content);
  inicjuj_aktualizacje("OstreliaPXD", true);
  // The service is stopped: nothing has been reported, yet only a newer version counts.
  EXPECT_EQ(sprawdz_aktualizacje("2.1.320"), c.update);
  EXPECT_EQ(status_aktualizacji().Nowsza, c.nowsza);
  EXPECT_EQ(status_aktualizacji().Update, c.update);
  EXPECT_EQ(status_aktualizacji().Wersja, QString::fromUtf8(c.wersja));
}

// Nowsza compares the prepared version with 2.1.320 and Update also needs it ready:
// "RemoteListNotPrepared" lists czesc1.zip, absent from Update, so it is newer but not offered; an
// empty file and no file both give an empty Wersja.
INSTANTIATE_TEST_SUITE_P(
    Files, PreparedVersion,
    ::testing::Values(PreparedCase{"Newer", "2.1.321\r\n", true, true, "2.1.321"},
                      PreparedCase{"NewerWithoutLineBreak", "2.2.0", true, true, "2.2.0"},
                      PreparedCase{"Same", "2.1.320\r\n", false, false, "2.1.320"},
                      PreparedCase{"Older", "2.1.319\r\n", false, false, "2.1.319"},
                      PreparedCase{"RemoteListNotPrepared", "2.1.321\r\nczesc1.zip\r\n", true, false, "2.1.321"},
                      PreparedCase{"EmptyFile", "", false, false, ""},
                      PreparedCase{"NoFile", QByteArray(), false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateClient, NoOfferWhileTheServiceWorksOnTheUpdate) {
  prepared("2.1.321\r\n");
  inicjuj_aktualizacje("OstreliaPXD", true);
  serviceRunning();
  // Held through a pointer so the mark can be dropped mid-case; while it stands the version is
  // still newer but not offered.
  auto busy = std::make_unique<ServiceMark>("POS", kMarkLocked);
  EXPECT_TRUE(aktualizacja_zablokowana());
  EXPECT_FALSE(sprawdz_aktualizacje("2.1.320"));
  EXPECT_TRUE(status_aktualizacji().Nowsza);
  busy.reset();
  EXPECT_FALSE(aktualizacja_zablokowana());
  EXPECT_TRUE(sprawdz_aktualizacje("2.1.320"));
}

TEST_F(UpdateClient, CheckedTimeIsTheFileTimeOrNow) {
  inicjuj_aktualizacje("OstreliaPXD", true);
  const QDateTime now(QDate(2026, 3, 4), QTime(10, 20, 30));
  // Without a prepared file the check time is the clock's now; with one it is the file's
  // modification time.
  platform::clock::setNow(now);
  sprawdz_aktualizacje("2.1.320");
  EXPECT_EQ(status_aktualizacji().Sprawdzony, now);
  prepared("2.1.321\r\n");
  const QDateTime fileTime(QDate(2025, 1, 2), QTime(3, 4, 5));
  QFile f(program + "/Update/nwersja.inf");
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  ASSERT_TRUE(f.setFileTime(fileTime, QFileDevice::FileModificationTime));
  f.close();
  sprawdz_aktualizacje("2.1.320");
  EXPECT_EQ(status_aktualizacji().Sprawdzony, fileTime);
}

TEST_F(UpdateClient, StartsTheUpdaterOnlyWhileTheServiceRuns) {
  inicjuj_aktualizacje("OstreliaPXD", true);
  // Three stages: service stopped gives false and no start; a failed start gives false and no
  // quit; a successful one posts one quit and does not end the process.
  EXPECT_FALSE(uruchom_aktualizacje(true));
  EXPECT_TRUE(started.isEmpty());
  serviceRunning();
  startSucceeds = false;
  EXPECT_FALSE(uruchom_aktualizacje(true));
  EXPECT_EQ(quitPosted, 0);
  startSucceeds = true;
  EXPECT_TRUE(uruchom_aktualizacje(true));
  EXPECT_EQ(started.last(), updaterFolder + "/QNV UPDATE OstreliaPXD");
  EXPECT_EQ(quitPosted, 1);
  EXPECT_EQ(processEnded, 0);
}

TEST_F(UpdateClient, UpdaterVersionComesFromItsFolder) {
  inicjuj_aktualizacje("OstreliaPXD", true);
  EXPECT_EQ(zwroc_wersje_aktualizatora(), "");
  // The updater's version is read from nwersja.inf in the folder of the registered updater path;
  // with the root key gone and the client set up again it is empty.
  ASSERT_TRUE(WriteVersionFile(updaterFolder + "/nwersja.inf", {"1.0.110"}));
  EXPECT_EQ(zwroc_wersje_aktualizatora(), "1.0.110");
  reg.deleteKey(kRoot);
  wyczysc_aktualizacje();
  inicjuj_aktualizacje("OstreliaPXD", true);
  EXPECT_EQ(zwroc_wersje_aktualizatora(), "");
}

}  // namespace
