/*
 * Exercises the update service TQNVsrv from inside the process: commands go straight into
 * PipeServerReceivedData, the scheduler runs when Timer1Timer and Timer2Timer are called by hand,
 * and results are read back from registry values, version files, named locks and the service and
 * operator logs. FakeSteps replaces preparation and installation through qnv::UpdateSteps,
 * recording each call and which named locks existed at that moment, so lock order can be checked
 * without real transfers. ServiceFixture gives each test one client key pointing at a fresh
 * program folder with AutoUpdate 0, and stops the service and waits for pipe senders afterwards.
 * Parameterised tables cover reported versions, prepared versions, malformed and forged commands
 * and scheduler skips; plain tests cover log format, rotation, escaping and the operator log's
 * limits.
 */
#include "updater/QNVS1.h"

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "updater/qnvcommon/RunFiles.h"
#include "platform/settings/Registry.h"
#include "tests/support/TestEnvironment.h"
#include "tests/updater/UpdateFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using platform::io::NamedLock;
using platform::settings::Registry;

namespace {

// Returns an empty array when the file cannot be opened, so a missing generation compares unequal
// to any non-empty expected content instead of aborting the test.
QByteArray updtestRead(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Registry key of the one client ServiceFixture sets up; its unnamed value "POS" matches the name
// that appears in every lock and run file these tests check.
const QString kClient = "\\Software\\brimal\\QNV\\OstreliaPXD";

// Preparation and installation as the service sees them, recorded.
class FakeSteps : public qnv::UpdateSteps {
 public:
  // Records the address and folder, notes whether the preparation lock and the installation lock
  // exist while preparing, and returns the result set for that address, or -1 when none is set.
  int DoPrepareUpdate(TQNVsrv&, const QString& address, const QString& folder) override {
    std::lock_guard<std::mutex> lock(mutex);
    prepared << address;
    preparedFolder = folder;
    preparedUnderUpdate = MutexExists("Global\\POS Update");
    installLockedWhilePreparing = MutexExists("Global\\POS UpdateUpdateLock");
    return results.value(address, -1);
  }
  // Records "folder|program", for example folder + "/|OstreliaPXD", and whether both update locks
  // were held and the POS run file was released at that moment.
  void DoUpdate(TQNVsrv&, const QString& folder, const QString& program) override {
    std::lock_guard<std::mutex> lock(mutex);
    installed << folder + '|' + program;
    installedUnderLocks = MutexExists("Global\\POS UpdateUpdate") && MutexExists("Global\\POS UpdateUpdateLock");
    runGoneWhenInstalled = !ProgramRunning("POS");
  }
  // Atomic because it is only incremented, never read under the mutex; one Timer2Timer run is
  // expected to raise it to exactly 1.
  void SelfUpdate(TQNVsrv&) override { ++selfUpdates; }

  // Returns a copy taken under the mutex, since installation can run on a QThread started by the
  // test while the main thread polls.
  QStringList installedNow() {
    std::lock_guard<std::mutex> lock(mutex);
    return installed;
  }

  std::mutex mutex;
  QMap<QString, int> results;
  QStringList prepared;
  QString preparedFolder;
  QStringList installed;
  bool preparedUnderUpdate = false;
  bool installLockedWhilePreparing = false;
  bool installedUnderLocks = false;
  bool runGoneWhenInstalled = false;
  std::atomic<int> selfUpdates{0};
};

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the service pipe at a socket under the test root; set before the service is
    // constructed.
    qputenv("QNV_PIPE_NAME", (testenv::root() + "/qnv.sock").toLocal8Bit());
    folder = testenv::makeFolder("pos");
    updtest::serviceGroupOfTests();
    steps = std::make_shared<FakeSteps>();
    service = std::make_unique<TQNVsrv>(steps);
    // AutoUpdate 0 lets the scheduler prepare but, as the scheduler test asserts, never install on
    // its own.
    client({{"", "POS"}, {"Katalog", folder}, {"Program", "OstreliaPXD"}, {"AutoUpdate", "0"}});
  }
  void TearDown() override {
    // Stops before destroying, then gives pipe senders up to 5000 ms, covering the UPDATE the
    // scheduler sends through its own pipe.
    service->ServiceStop();
    service.reset();
    TPBPipeClient::WaitForSenders(5000);
  }
  void client(const QList<QPair<QString, QString>>& values) {
    // An empty name writes the key's unnamed value; a later call overwrites values of the same
    // name, which tests use to change one setting.
    for (const auto& [name, value] : values) reg.writeValue(kClient, name, value);
  }
  QStringList logLines() {
    QFile f(ServiceLogFile());
    if (!f.open(QIODevice::ReadOnly)) return {};
    // Empty parts are skipped, so the final newline does not add a blank line to the counts tests
    // compare.
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
  }
  bool logHas(const QString& text) {
    for (const QString& line : logLines())
      if (line.contains(text)) return true;
    return false;
  }
  // Writes Update/nwersja.inf in the client folder, creating Update first; content is written as
  // given, so empty or multi-line files can be prepared too.
  void prepare(const QByteArray& content) {
    QDir().mkpath(folder + "/Update");
    QFile f(folder + "/Update/nwersja.inf");
    // ASSERT inside a void helper returns only from the helper; the calling test continues.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }

  Registry reg{Registry::Root::LocalMachine};
  QString folder;
  std::shared_ptr<FakeSteps> steps;
  std::unique_ptr<TQNVsrv> service;
};

// A started service writes "1.0.110\r\n" into the program folder's version file, stores its
// executable path as the unnamed value of the parent key and arms both timers; stopping clears the
// running state and Timer1.
TEST_F(ServiceFixture, StartPublishesItselfAndStopWithdraws) {
  ASSERT_TRUE(service->ServiceStart());
  EXPECT_TRUE(IsServiceRunning());
  QFile version(platform::paths::programFolder() + "/nwersja.inf");
  ASSERT_TRUE(version.open(QIODevice::ReadOnly));
  EXPECT_EQ(version.readAll(), QByteArray("1.0.110\r\n"));
  EXPECT_EQ(reg.readValue("\\Software\\brimal\\QNV", ""), ServiceExecutablePath());
  EXPECT_TRUE(service->Timer1.isActive());
  EXPECT_TRUE(service->Timer2.isActive());
  service->ServiceStop();
  EXPECT_FALSE(IsServiceRunning());
  EXPECT_FALSE(service->Timer1.isActive());
}

// The second instance must fail while the first runs, log why, and its ServiceStop must not bring
// the first one down.
TEST_F(ServiceFixture, ASecondServiceFailsToStartAndSaysWhy) {
  ASSERT_TRUE(service->ServiceStart());
  TQNVsrv second;
  EXPECT_FALSE(second.ServiceStart());
  second.ServiceStop();
  EXPECT_TRUE(logHas("ServiceStart Error: "));
  EXPECT_TRUE(IsServiceRunning()) << "the first one keeps running";
}

// Command words are accepted in either case, and each command is echoed verbatim into the service
// log.
TEST_F(ServiceFixture, CommandsWriteTheClientSettings) {
  service->PipeServerReceivedData("SERWER OstreliaPXD ftp://aktualizacje.example/pxd");
  service->PipeServerReceivedData("autoupdate OstreliaPXD 1");
  EXPECT_EQ(reg.readValue(kClient, "serwer"), "ftp://aktualizacje.example/pxd");
  EXPECT_EQ(reg.readValue(kClient, "AutoUpdate"), "1");
  EXPECT_TRUE(logHas("PipeServerReceivedData(SERWER OstreliaPXD ftp://aktualizacje.example/pxd)"));
  EXPECT_TRUE(logHas("PipeServerReceivedData(autoupdate OstreliaPXD 1)"));
}

// The version is stored with a CRLF ending, and the echo is the only log line, separated from the
// line's prefix by one space.
TEST_F(ServiceFixture, WersjaWritesTheInstalledVersionAndIsLogged) {
  service->PipeServerReceivedData("wersja OstreliaPXD 2.1.321");
  QFile f(folder + "/nwersja.inf");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("2.1.321\r\n"));
  ASSERT_EQ(logLines().size(), 1);
  EXPECT_TRUE(logLines().first().endsWith(" PipeServerReceivedData(wersja OstreliaPXD 2.1.321)"));
}

// Another account may report the version the program runs, never lower the installed one:
// the service would then install that version again, or an older one.
struct ReportedVersion {
  const char* name;
  // Account id passed with the command; 0 is root, the only sender allowed to lower the installed
  // version.
  long sender;
  const char* version;
  // Expected content of the version file after the command, without its CRLF.
  const char* installedAfter;
  const char* logged;  // besides the command's own line, naming the sender
};
// gtest prints only the case name when a parameterised case fails.
void PrintTo(const ReportedVersion& c, std::ostream* os) { *os << c.name; }

class ReportedVersions : public ServiceFixture, public ::testing::WithParamInterface<ReportedVersion> {};

TEST_P(ReportedVersions, NeverLowerTheInstalledOneUnlessRootSaysSo) {
  const ReportedVersion& c = GetParam();
  // Every case starts from 4.0.100 installed.
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {"4.0.100"}));
  service->PipeServerReceivedData(QStringLiteral("WERSJA OstreliaPXD ") + c.version, c.sender);
  QFile f(folder + "/nwersja.inf");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray(c.installedAfter) + "\r\n");
  // Non-root senders are named as "konto <id> (<user>)"; 65534 is expected to resolve to nobody.
  const QString sender = c.sender == 0 ? QString() : QStringLiteral("konto %1 (nobody)").arg(c.sender);
  // The echo of the command carries the sender after a space, for example
  // "PipeServerReceivedData(WERSJA OstreliaPXD 1.0) konto 65534 (nobody)".
  EXPECT_TRUE(logHas(QStringLiteral("PipeServerReceivedData(WERSJA OstreliaPXD ") + c.version + ')' + (sender.isEmpty() ? QString() : ' ' + sender)))
      << logLines().join('\n').toStdString();
  if (*c.logged) {
    const QStringList refusals = logLines().filter(QString::fromUtf8(c.logged));
    // A refusal is logged exactly once and ends with ", " followed by the same sender text.
    ASSERT_EQ(refusals.size(), 1) << logLines().join('\n').toStdString();
    EXPECT_TRUE(refusals.first().endsWith(", " + sender)) << refusals.first().toStdString();
  }
}

// An operator sending 1.0 or 0 is refused and 4.0.100 stays; 4.0.100 itself is accepted with no
// refusal; root sending 1.0 lowers the file to 1.0.
INSTANTIATE_TEST_SUITE_P(
    Table, ReportedVersions,
    ::testing::Values(
        ReportedVersion{"AnOlderOneFromAnOperator", 65534, "1.0", "4.0.100",
                        "PipeServerReceivedData Error: WERSJA: wersja 1.0 starsza niż zainstalowana 4.0.100"},
        ReportedVersion{"ZeroFromAnOperator", 65534, "0", "4.0.100", "WERSJA: wersja 0 starsza niż zainstalowana"},
        ReportedVersion{"TheSameFromAnOperator", 65534, "4.0.100", "4.0.100", ""},
        ReportedVersion{"AnOlderOneFromRoot", 0, "1.0", "1.0", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A prepared version no newer than the installed one is never installed (its scripts would
// run again as root); it stops reading as prepared.
struct PreparedCase {
  const char* name;
  const char* installed;
  QByteArray prepared;
  bool installs;
};
void PrintTo(const PreparedCase& c, std::ostream* os) { *os << c.name; }

class UpdateOfPrepared : public ServiceFixture, public ::testing::WithParamInterface<PreparedCase> {};

// The prepared version comes from Update/nwersja.inf and is compared with the installed one before
// anything is installed.
TEST_P(UpdateOfPrepared, InstallsOnlyANewerVersion) {
  const PreparedCase& c = GetParam();
  ASSERT_TRUE(WriteVersionFile(folder + "/nwersja.inf", {c.installed}));
  prepare(c.prepared);
  service->PipeServerReceivedData("UPDATE OstreliaPXD");
  EXPECT_EQ(!steps->installedNow().isEmpty(), c.installs);
  if (!c.installs) {
    EXPECT_TRUE(logHas("PipeServerReceivedData Error: UPDATE: przygotowana wersja")) << logLines().join('\n').toStdString();
    int lines = 0;
    QString first;
    ReadVersionFile(folder + "/Update/nwersja.inf", lines, first);
    // A refused preparation must no longer read back as a single line, the form these tests treat
    // as prepared.
    EXPECT_NE(lines, 1) << "no longer reads as prepared";
  }
}

// Only 4.0.101 over 4.0.100 installs; an equal version is refused like an older one.
INSTANTIATE_TEST_SUITE_P(Table, UpdateOfPrepared,
                         ::testing::Values(PreparedCase{"Older", "4.0.100", "2.0.100\r\n", false},
                                           PreparedCase{"TheSame", "4.0.100", "4.0.100\r\n", false},
                                           PreparedCase{"Newer", "4.0.100", "4.0.101\r\n", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ServiceFixture, WersjaWritesNothingWhenTheFolderIsMissing) {
  // A folder that does not exist must not be created just to hold the version.
  client({{"Katalog", folder + "/gone"}});
  service->PipeServerReceivedData("WERSJA OstreliaPXD 2.1.321");
  EXPECT_FALSE(QFile::exists(folder + "/gone/nwersja.inf"));
  // An empty folder setting must not fall back to the working directory.
  client({{"Katalog", ""}});
  service->PipeServerReceivedData("WERSJA OstreliaPXD 2.1.321");
  EXPECT_FALSE(QFile::exists(QDir::currentPath() + "/nwersja.inf"));
}

struct BadCommand {
  const char* text;
  const char* logged;
};
void PrintTo(const BadCommand& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class BadCommands : public ServiceFixture, public ::testing::WithParamInterface<BadCommand> {};

TEST_P(BadCommands, AreLoggedAndChangeNothing) {
  // Copied by value; the strings it points to are static literals.
  const BadCommand c = GetParam();
  service->PipeServerReceivedData(QString::fromUtf8(c.text));
  EXPECT_TRUE(logHas(QString::fromUtf8(c.logged))) << logLines().join('\n').toStdString();
  // Neither a Serwer value nor the unknown Nieznany key may appear, whatever the command.
  EXPECT_FALSE(reg.readValue(kClient, "Serwer").has_value());
  EXPECT_FALSE(reg.keyExists("\\Software\\brimal\\QNV\\Nieznany"));
}

// Covers an unknown client, missing key or value, a key climbing out through "..\", an unknown
// command (only echoed), and addresses ending in a tab or U+0085, which are refused and shown
// escaped.
INSTANTIATE_TEST_SUITE_P(
    Commands, BadCommands,
    ::testing::Values(BadCommand{"SERWER Nieznany ftp://x", "PipeServerReceivedData Error: OpenKey(\\Software\\brimal\\QNV\\Nieznany) failed"},
                      BadCommand{"SERWER OstreliaPXD", "PipeServerReceivedData Error: SERWER: missing value"},
                      BadCommand{"SERWER", "PipeServerReceivedData Error: SERWER: missing program key"},
                      BadCommand{"UPDATE", "PipeServerReceivedData Error: UPDATE: missing program key"},
                      BadCommand{"WERSJA OstreliaPXD", "PipeServerReceivedData Error: WERSJA: missing value"},
                      BadCommand{"SERWER OstreliaPXD\\..\\Nieznany ftp://x", "PipeServerReceivedData Error: OpenKey("},
                      BadCommand{"FOO OstreliaPXD x", "PipeServerReceivedData(FOO OstreliaPXD x)"},
                      // Checked as stored: a tab would pass a trimmed check and break every preparation.
                      BadCommand{"SERWER OstreliaPXD ftp://aktualizacje/pxd\t", "SERWER: niedozwolony adres ftp://aktualizacje/pxd\\t"},
                      BadCommand{"SERWER OstreliaPXD ftp://aktualizacje/pxd\u0085", "SERWER: niedozwolony adres"}));

TEST_F(ServiceFixture, UpdateWithNothingPreparedInstallsNothingAndFreesTheLocks) {
  // Three cases in turn: no file at all (the null array skips prepare), a file of two lines, and a
  // file holding one empty line.
  for (const QByteArray& content : {QByteArray(), QByteArray("2.1.321\r\nczesc.zip\r\n"), QByteArray("\r\n")}) {
    // Removes the previous round's file so each case sees only its own content.
    QFile::remove(folder + "/Update/nwersja.inf");
    if (!content.isNull()) prepare(content);
    service->PipeServerReceivedData("UPDATE OstreliaPXD");
  }
  EXPECT_TRUE(steps->installedNow().isEmpty());
  // Taking both locks here succeeds only if the service released them after each refused UPDATE.
  NamedLock a("Global\\POS UpdateUpdate", QNVLockFolder());
  NamedLock b("Global\\POS UpdateUpdateLock", QNVLockFolder());
  EXPECT_TRUE(a.tryOwn());
  EXPECT_TRUE(b.tryOwn());
  EXPECT_FALSE(MutexExists("Global\\POS UpdateUpdate"));
}

TEST_F(ServiceFixture, UpdateWaitsForTheProgramToEndThenInstallsUnderBothLocks) {
  prepare("2.1.321\r\n");
  // Holding the POS run file makes the program look running, so UPDATE has to wait.
  auto run = std::make_unique<RunFile>();
  ASSERT_TRUE(run->take("POS"));
  // Captures by reference; the thread is joined and deleted before the fixture is torn down.
  QThread* command = QThread::create([&] { service->PipeServerReceivedData("UPDATE OstreliaPXD"); });
  command->start();
  // 200 ms gives the command time to reach its wait while the run file is still held.
  QThread::msleep(200);
  EXPECT_TRUE(steps->installedNow().isEmpty()) << "installed while the program still runs";
  // The update lock is already held while the command waits for the program.
  EXPECT_TRUE(MutexExists("Global\\POS UpdateUpdate"));
  // Releasing the run file lets the waiting command go on and install within the 5000 ms wait.
  run.reset();
  ASSERT_TRUE(command->wait(5000));
  delete command;
  // The folder handed to DoUpdate ends in '/', and the program name comes from the client's
  // Program value.
  EXPECT_EQ(steps->installedNow(), QStringList{folder + "/|OstreliaPXD"});
  EXPECT_TRUE(steps->installedUnderLocks);
  EXPECT_TRUE(steps->runGoneWhenInstalled);
  EXPECT_FALSE(MutexExists("Global\\POS UpdateUpdate"));
}

TEST_F(ServiceFixture, UpdateIsIgnoredWhenTheClientDoesNotUpdate) {
  prepare("2.1.321\r\n");
  // A non-numeric mode makes UPDATE install nothing.
  client({{"AutoUpdate", "nie"}});
  service->PipeServerReceivedData("UPDATE OstreliaPXD");
  EXPECT_TRUE(steps->installedNow().isEmpty());
}

TEST_F(ServiceFixture, StoppingEndsAnUpdateThatWaitsForTheProgram) {
  prepare("2.1.321\r\n");
  RunFile run;
  ASSERT_TRUE(run.take("POS"));
  QThread* command = QThread::create([&] { service->PipeServerReceivedData("UPDATE OstreliaPXD"); });
  command->start();
  // Lets the command reach its wait before the stop flag is raised.
  QThread::msleep(100);
  // Setting Zamykanie ends the wait without installing, logs the error and frees the update lock.
  service->Zamykanie = true;
  ASSERT_TRUE(command->wait(5000));
  delete command;
  EXPECT_TRUE(steps->installedNow().isEmpty());
  EXPECT_TRUE(logHas("PipeServerReceivedData Error: Niespodziewane zakończenie programu !!!"));
  EXPECT_FALSE(MutexExists("Global\\POS UpdateUpdate"));
}

TEST_F(ServiceFixture, AFailedInstallationIsLogged) {
  prepare("2.1.321\r\n");
  // An empty program file under Update plus a directory at the program's target path make the real
  // installation fail.
  QFile program(folder + "/Update/OstreliaPXD");
  ASSERT_TRUE(program.open(QIODevice::WriteOnly));
  program.close();
  ASSERT_TRUE(QDir().mkpath(folder + "/OstreliaPXD/zajete"));  // a folder where the program must go
  // Shortens the real steps' waits; scale 1.0 is restored right after the call, before any ASSERT
  // could return early and leave it changed for later tests.
  platform::clock::setTimeScale(0.01);
  TQNVsrv plain;  // with the real installation steps
  plain.PipeServerReceivedData("UPDATE OstreliaPXD");
  platform::clock::setTimeScale(1.0);
  // The failure reaches the service log and the client's Update.log.
  EXPECT_TRUE(logHas(") Error: " + folder + "/OstreliaPXD jest katalogiem, a ma tam być plik"));
  QFile log(folder + "/Update.log");
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains("UWAGA: aktualizacja wykonana z błędami !!!!"));
}

struct SkipCase {
  const char* name;
  QList<QPair<QString, QString>> values;
  const char* cause;
};
void PrintTo(const SkipCase& c, std::ostream* os) { *os << c.name; }

class SchedulerSkips : public ServiceFixture, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(SchedulerSkips, ClientsItCannotUpdateAndSaysWhyOnce) {
  client(GetParam().values);
  // Two runs with an unchanged cause must log the skip only once, which the count of 1 checks.
  service->Timer1Timer();
  service->Timer1Timer();
  EXPECT_TRUE(steps->prepared.isEmpty());
  const QStringList told = logLines().filter("OnTimer1: klient OstreliaPXD pominięty: ");
  ASSERT_EQ(told.size(), 1) << logLines().join('\n').toStdString();
  EXPECT_TRUE(told.first().endsWith(QString::fromUtf8(GetParam().cause))) << told.first().toStdString();
}

// No server, an empty folder, AutoUpdate -1, and a non-numeric mode are each skipped; the last row
// shows AltSerwer alone counts as a server, since the cause reported is the mode.
INSTANTIATE_TEST_SUITE_P(
    Clients, SchedulerSkips,
    ::testing::Values(SkipCase{"NoServer", {}, "brak adresu serwera aktualizacji (Serwer, AltSerwer)"},
                      SkipCase{"NoFolder", {{"Serwer", "ftp://a"}, {"Katalog", ""}}, "brak katalogu programu (Katalog)"},
                      SkipCase{"NoUpdating", {{"Serwer", "ftp://a"}, {"AutoUpdate", "-1"}}, "aktualizacje wyłączone (AutoUpdate)"},
                      SkipCase{"ModeNotANumber", {{"AltSerwer", "ftp://a"}, {"AutoUpdate", "tak"}}, "aktualizacje wyłączone (AutoUpdate)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The installation lock is the preparation's own to take around its local steps, never
// around its transfers.
TEST_F(ServiceFixture, SchedulerPreparesUnderItsLockAndTriesTheSecondServerOnlyAfterAFailure) {
  client({{"Serwer", "ftp://a"}, {"AltSerwer", "ftp://b"}});
  steps->results = {{"ftp://a", 0}};
  service->Timer1Timer();
  EXPECT_EQ(steps->prepared, QStringList{"ftp://a"});
  EXPECT_EQ(steps->preparedFolder, folder + "/");
  // The preparation lock is held during preparation and the installation lock is not.
  EXPECT_TRUE(steps->preparedUnderUpdate);
  EXPECT_FALSE(steps->installLockedWhilePreparing);

  steps->prepared.clear();
  steps->results = {{"ftp://a", -1}, {"ftp://b", 1}};
  service->Timer1Timer();
  EXPECT_EQ(steps->prepared, (QStringList{"ftp://a", "ftp://b"}));

  steps->prepared.clear();
  client({{"AltSerwer", "ftp://a"}});
  service->Timer1Timer();
  EXPECT_EQ(steps->prepared, QStringList{"ftp://a"}) << "the same server is not asked twice";
  // Both locks are released after each run.
  EXPECT_FALSE(MutexExists("Global\\POS Update"));
  EXPECT_FALSE(MutexExists("Global\\POS UpdateUpdateLock"));
  EXPECT_TRUE(steps->installedNow().isEmpty()) << "mode 0 never installs";
}

// A lock held by someone else keeps the client out of every run it is held in, each
// time said; the next client is still served.
TEST_F(ServiceFixture, SchedulerSkipsAClientWhoseUpdaterIsWaitingAndSaysSoEachRun) {
  client({{"Serwer", "ftp://a"}});
  // A second client with its own folder and server, to show it is served while the first is
  // blocked.
  const QString other = "\\Software\\brimal\\QNV\\Inny";
  reg.writeValue(other, "", "INNY");
  reg.writeValue(other, "Katalog", testenv::makeFolder("inny"));
  reg.writeValue(other, "Serwer", "ftp://b");
  reg.writeValue(other, "AutoUpdate", "0");
  NamedLock updater("Global\\POS Update", QNVLockFolder());
  // The test holds the first client's preparation lock for both runs.
  ASSERT_TRUE(updater.create());
  service->Timer1Timer();
  service->Timer1Timer();
  // Only the second client prepares, once per run.
  EXPECT_EQ(steps->prepared, (QStringList{"ftp://b", "ftp://b"}));
  const QStringList told = logLines().filter("OnTimer1: klient OstreliaPXD pominięty: blokada \"Global\\POS Update\" zajęta");
  // Unlike a skip for missing settings, a held lock is reported on every run.
  EXPECT_EQ(told.size(), 2) << logLines().join('\n').toStdString();
}

TEST_F(ServiceFixture, SchedulerInstallsThroughItsOwnPipeOnlyWhenTheProgramIsClosed) {
  // Started so the service's pipe exists; the scheduler sends UPDATE through it.
  ASSERT_TRUE(service->ServiceStart());
  client({{"Serwer", "ftp://a"}, {"AutoUpdate", "1"}});
  // Preparation returns 1 and a version is already prepared, so the scheduler goes on to install
  // with AutoUpdate 1.
  steps->results = {{"ftp://a", 1}};
  prepare("2.1.321\r\n");
  {
    // While the run file is held the scheduler installs nothing; leaving the block releases it for
    // the next run.
    RunFile run;
    ASSERT_TRUE(run.take("POS"));
    service->Timer1Timer();
    EXPECT_TRUE(steps->installedNow().isEmpty());
  }
  service->Timer1Timer();
  EXPECT_EQ(steps->installedNow(), QStringList{folder + "/|OstreliaPXD"});
  // The install came in as a pipe command, as its echo in the log shows.
  EXPECT_TRUE(logHas("PipeServerReceivedData(UPDATE OstreliaPXD)"));
}

TEST_F(ServiceFixture, EachRunReArmsItsTimerAndSerwerBringsTheSchedulerForward) {
  ASSERT_TRUE(service->ServiceStart());
  // After a run Timer1 is re-armed at the scaled 300000 interval, and Timer2 at scaled 900000
  // after one self-update.
  service->Timer1Timer();
  EXPECT_TRUE(service->Timer1.isActive());
  EXPECT_EQ(service->Timer1.interval(), platform::clock::scaled(300000));
  service->Timer2Timer();
  EXPECT_EQ(service->Timer2.interval(), platform::clock::scaled(900000));
  EXPECT_EQ(steps->selfUpdates, 1);

  // SERWER from a thread other than the timers' own.
  QThread* pipeThread = QThread::create([&] { service->PipeServerReceivedData("SERWER OstreliaPXD ftp://c"); });
  pipeThread->start();
  ASSERT_TRUE(pipeThread->wait(5000));
  delete pipeThread;
  // The other thread does not touch the timer itself; the change waits for this thread's event
  // loop.
  EXPECT_EQ(service->Timer1.interval(), platform::clock::scaled(300000)) << "the pipe's thread left the timer alone";
  // Once events are processed, Timer1 is re-armed at scaled 1000 so the scheduler runs soon after
  // the server changes.
  QCoreApplication::processEvents();
  EXPECT_TRUE(service->Timer1.isActive());
  EXPECT_EQ(service->Timer1.interval(), platform::clock::scaled(1000));
}

TEST_F(ServiceFixture, ATimerStopsReArmingOnceTheServiceStops) {
  // With Zamykanie set and the service never started, neither timer handler re-arms its timer.
  service->Zamykanie = true;
  service->Timer1Timer();
  service->Timer2Timer();
  EXPECT_FALSE(service->Timer1.isActive());
  EXPECT_FALSE(service->Timer2.isActive());
}

// Only the service writes the operators' log, naming the account a line came from.
TEST(OperatorLog, TheServiceWritesTheLinesNamingTheAccount) {
  // Changing the log's group needs root, so the test is skipped for other users.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the log to the group";
  const group* users = ::getgrnam("users");
  ASSERT_NE(users, nullptr);
  const gid_t gid = users->gr_gid;
  // Prepares the operator log as mode 0640, owned by the given group.
  PrepareOperatorLog(long(gid));
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(OperatorLogFile()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the group reads it, nobody but root writes it";
  EXPECT_EQ(st.st_gid, gid);
  // The embedded newline is written escaped as "\n", keeping the entry on one line after " uid
  // 65534 (nobody) ".
  WriteOperatorLog("QNV Error: Niespodziewany błąd !!! 2\nwiersz", 65534);
  QFile log(OperatorLogFile());
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains(" uid 65534 (nobody) QNV Error: Niespodziewany błąd !!! 2\\nwiersz\n")) << text.toStdString();
  EXPECT_EQ(text.count('\n'), 1) << "one line, whatever the text holds";
}

TEST(ServiceLog, LinesCarryTimeAndThreadId) {
  ServiceLog("PipeServerReceivedData(x)");
  QFile f(ServiceLogFile());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString line = QString::fromUtf8(f.readAll());
  // A timestamp, the thread id right-aligned in at least five columns, one space, then the text
  // and a newline.
  const QRegularExpression format("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [ \\d]{4}\\d+ PipeServerReceivedData\\(x\\)\\n$");
  EXPECT_TRUE(format.match(line).hasMatch()) << line.toStdString();
  // The id shown is the calling thread's, formatted as "%5d ".
  EXPECT_TRUE(line.contains(QString::asprintf("%5d ", int(::gettid()))));
  EXPECT_TRUE(ServiceLogFile().endsWith(".log"));
}

TEST(ServiceLog, RotatesPast52428800BytesKeepingEarlierGenerations) {
  const QString dir = testenv::makeFolder("log");
  const QString log = dir + "/QNV.log";
  // Generation 1 is QNV.bak; later ones are QNV.<n>.bak.
  auto generation = [&dir](int n) { return n == 1 ? dir + "/QNV.bak" : dir + QStringLiteral("/QNV.%1.bak").arg(n); };
  auto write = [](const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  };
  // Each generation holds its own number, so a shift is visible: after rotation generation n holds
  // n - 1.
  for (int n = 1; n <= kLogGenerations; ++n) ASSERT_TRUE(write(generation(n), QByteArray::number(n)));
  QFile big(log);
  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
  // Grows the log to exactly 52428800 bytes without writing content.
  ASSERT_TRUE(big.resize(52428800));
  big.close();
  // A log exactly at the limit is still appended to; rotation needs it past the limit.
  LogToFile("at the limit", log);
  EXPECT_EQ(updtestRead(generation(1)), "1") << "exactly the limit is kept";
  // Now past the limit, the whole log is renamed to QNV.bak before the new line starts a fresh
  // QNV.log.
  LogToFile("past the limit", log);
  EXPECT_EQ(FileSizeByName(generation(1)), 52428800 + 33) << "renamed whole";
  for (int n = 2; n <= kLogGenerations; ++n) EXPECT_EQ(updtestRead(generation(n)), QByteArray::number(n - 1)) << n;
  // The generation past kLogGenerations is dropped, not kept.
  EXPECT_FALSE(QFile::exists(generation(kLogGenerations + 1))) << "the oldest goes";
  const QString text = QString::fromUtf8(updtestRead(log));
  EXPECT_TRUE(text.endsWith(" past the limit\n"));
  EXPECT_EQ(text.count('\n'), 1);
  // A missing file reports size -1.
  EXPECT_EQ(FileSizeByName(testenv::root() + "/none.log"), -1);
}

// Every character that starts a new line in some reader is shown, not written.
TEST(ServiceLog, EscapesEveryLineBreakingCharacter) {
  struct Case {
    QString text;
    QString shown;
  };
  // CR and LF show as \r and \n; NEL, LS, PS, CSI, ESC, VT and FF show as \x followed by the hex
  // code; Polish letters pass unchanged.
  for (const Case& c : {Case{"a\r\nb", "a\\r\\nb"}, Case{QString("a") + QChar(0x85) + "b", "a\\x85b"},
                        Case{QString("a") + QChar(0x2028) + "b" + QChar(0x2029), "a\\x2028b\\x2029"},
                        Case{QString("a") + QChar(0x9b) + QChar(0x1b) + QChar(0x0b) + QChar(0x0c), "a\\x9b\\x1b\\x0b\\x0c"},
                        Case{"zażółć gęślą jaźń", "zażółć gęślą jaźń"}})
    EXPECT_EQ(EscapedForLog(c.text), c.shown) << c.shown.toStdString();
}

// Rotated, the operators' log comes back for the group to read and nobody else.
TEST(OperatorLog, ComesBackReadableByTheGroupOnlyAfterRotation) {
  // Needs root to give the log to the group, so other users skip.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the log to the group";
  const group* users = ::getgrnam("users");
  ASSERT_NE(users, nullptr);
  PrepareOperatorLog(long(users->gr_gid));
  QFile big(OperatorLogFile());
  // One byte past the limit, so the next write rotates.
  ASSERT_TRUE(big.resize(52428801));
  // Umask 022 would leave a fresh file group-unwritable but world-readable; the result must still
  // be exactly 0640 for the group, so the write is done under it and the old umask restored
  // afterwards.
  const mode_t umask = ::umask(022);
  WriteOperatorLog("po rotacji", 4310);
  ::umask(umask);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(OperatorLogFile()).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(st.st_gid, users->gr_gid);
  // The rotated log keeps its old size under the .bak name.
  EXPECT_EQ(FileSizeByName(OperatorLogFile().chopped(4) + ".bak"), 52428801);
  // An id with no user name is shown as "(?)".
  EXPECT_TRUE(QString::fromUtf8(updtestRead(OperatorLogFile())).endsWith(" uid 4310 (?) po rotacji\n"));
}

// One account's flood cannot push earlier lines out: its lines beyond its budget are left
// out and counted, each line is cut to its bound, and other accounts still write.
TEST(OperatorLog, AFloodFromOneAccountKeepsEarlierLinesAndOthersLines) {
  const QString file = OperatorLogFile();
  // Starts from an empty log so the budgets count only this test's lines.
  QFile::remove(file);
  WriteOperatorLog("wcześniejszy wiersz", 4320);
  const QString huge(100000, 'x');
  // 5000 lines of 100000 characters from one account, far past its budget.
  for (int i = 0; i < 5000; ++i) WriteOperatorLog(huge, 4321);
  WriteOperatorLog("inny operator", 4322);
  // Root's 300 lines must all be kept despite the flood before them.
  for (int i = 0; i < 300; ++i) WriteOperatorLog("root", 0);
  const QString text = QString::fromUtf8(updtestRead(file));
  EXPECT_TRUE(text.contains(" uid 4320 (?) wcześniejszy wiersz\n"));
  EXPECT_TRUE(text.contains(" uid 4322 (?) inny operator\n"));
  EXPECT_EQ(text.count(" uid 0 (root) root\n"), 300) << "root is not limited";
  // The file stays within the account budget plus 64 KiB of slack.
  EXPECT_LE(FileSizeByName(file), kAccountLogBytes + 64 * 1024);
  // The account is told once that it went over, not once per dropped line.
  EXPECT_EQ(text.count("konto 4321 (?): ponad "), 1) << "told once";
  const QStringList flood = text.split('\n').filter(" uid 4321 (?) ");
  ASSERT_FALSE(flood.isEmpty());
  EXPECT_LT(flood.first().size(), kOperatorLineChars + 200);
  // A cut line ends with how many characters were cut: 100000 - kOperatorLineChars for these
  // lines.
  EXPECT_TRUE(flood.first().endsWith(QStringLiteral("… (obcięto %1 znaków)").arg(100000 - kOperatorLineChars)));
}

}  // namespace

// What a client sends stays on one log line, and a version stays one line in its file.
struct ForgedCommand {
  const char* name;
  QString text;
  QString logged;
};
void PrintTo(const ForgedCommand& c, std::ostream* os) { *os << c.name; }

// Reuses the fixture from the unnamed namespace, which is visible in the rest of this translation
// unit.
class ForgedCommands : public ServiceFixture, public ::testing::WithParamInterface<ForgedCommand> {};

TEST_P(ForgedCommands, StayOneLogLineAndWriteNoVersion) {
  const ForgedCommand& c = GetParam();
  // Each forged command is sent as a root command, with no sender.
  service->PipeServerReceivedData(c.text);
  const QStringList lines = logLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_TRUE(lines.last().endsWith(c.logged)) << lines.last().toStdString();
  const QRegularExpression ours("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d [ \\d]{4}\\d+ ");
  // Every log line must start with the service's own prefix, so no forged text begins a line.
  for (const QString& line : lines) EXPECT_TRUE(ours.match(line).hasMatch()) << line.toStdString();
  // The forged timestamp must never start a line of its own.
  EXPECT_FALSE(lines.join('\n').contains("\n2026-01-01"));
  // None of the forged commands may write a version file or a Serwer value.
  EXPECT_FALSE(QFile::exists(folder + "/nwersja.inf"));
  EXPECT_FALSE(reg.readValue(kClient, "Serwer").has_value());
}

// A newline inside an unknown command stays escaped in the echo, a two-line version is refused
// with its CRLF shown escaped, and ESC and tab in a key name appear escaped in the OpenKey
// failure.
INSTANTIATE_TEST_SUITE_P(
    Commands, ForgedCommands,
    ::testing::Values(
        ForgedCommand{"ANewlineInACommand", "FOO x\n2026-01-01 00:00:00     1 PipeServerReceivedData(SERWER)",
                      " PipeServerReceivedData(FOO x\\n2026-01-01 00:00:00     1 PipeServerReceivedData(SERWER))"},
        ForgedCommand{"AVersionOfTwoLines", "WERSJA OstreliaPXD 2.1.321\r\n2.1.999",
                      " PipeServerReceivedData Error: WERSJA: wersja nie jest jednym wierszem: 2.1.321\\r\\n2.1.999"},
        ForgedCommand{"OtherControlCharacters", QString("SERWER Ostrelia") + QChar(0x1b) + "PXD\tx ftp://a",
                      " PipeServerReceivedData Error: OpenKey(\\Software\\brimal\\QNV\\Ostrelia\\x1bPXD\\tx) failed"}),
    [](const auto& info) { return std::string(info.param.name); });
