// The updater window driven through its button and timer, with the service in this
// process or as a child process, and the command-line forwarder.
#include "common/helpers/QNV.h"
#include "tests/updater/HeldServiceLock.h"
#include "tests/updater/UpdateFixture.h"
#include "updater/QNVF1.h"
#include "updater/QNVS1.h"
#include "updater/UpdateSteps.h"
#include "updater/qnvcommon/RunFiles.h"

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "platform/settings/Registry.h"
#include "tests/support/TestEnvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::io::NamedLock;
using platform::settings::Registry;
using updtest::readAll;
using updtest::writeFile;

namespace {

// The client's registry key. Its default value "POS" is the name under which run files, marks and
// locks appear in these tests.
const QString kClient = "\\Software\\brimal\\QNV\\OstreliaPXD";

class WindowFixture : public ::testing::Test {
 protected:
  // Each test gets its own pipe socket under the test root, so the window and the in-process
  // service meet there. terminating() is shared static state, so it is reset here in case an
  // earlier test left it set.
  void SetUp() override {
    qputenv("QNV_PIPE_NAME", (testenv::root() + "/qnv.sock").toLocal8Bit());
    TForm1::terminating() = false;
    // The trailing slash matters: the tests build paths as folder + "nwersja.inf" with no
    // separator.
    folder = testenv::makeFolder("pos") + "/";
    updtest::serviceGroupOfTests();
    Registry reg(Registry::Root::LocalMachine);
    reg.writeValue(kClient, "", "POS");
    reg.writeValue(kClient, "Katalog", folder);
    reg.writeValue(kClient, "Program", "OstreliaPXD");
    reg.writeValue(kClient, "AutoUpdate", "0");
  }
  // The window goes first, then the service. WaitForSenders gives pipe messages still in flight up
  // to 5 s before the next test reuses the socket name.
  void TearDown() override {
    form.reset();
    if (service) service->ServiceStop();
    TPBPipeClient::WaitForSenders(5000);
  }
  void startService() {
    service = std::make_unique<TQNVsrv>(std::make_shared<qnv::FileUpdateSteps>());
    ASSERT_TRUE(service->ServiceStart());
  }
  // The ending and program-starting hooks are swapped for recorders. The window then never ends
  // the process or runs anything, and ended and started show what it would have done.
  void open(const QStringList& arguments) {
    form = std::make_unique<TForm1>(arguments);
    form->zakoncz = [this] { ++ended; };
    form->uruchom = [this](const QString& program, const QString& dir) { started << program + '|' + dir; };
    // A 10 ms start timer makes the window begin its work almost at once after show().
    form->start.setInterval(10);
    form->show();
  }
  // Until the window has ended or has given up waiting (its exit button back).
  bool finish(int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
      QTest::qWait(20);
      if (ended > 0 || (!form->start.isActive() && form->BitBtn4->isEnabled() && !form->Memo1->toPlainText().isEmpty()))
        return true;
    }
    return false;
  }
  // One entry per memo line, so tests can compare the whole text as a list.
  QStringList memo() const { return form->Memo1->toPlainText().split('\n'); }
  // Lets a run file go after ms, as a program that closes.
  static void releaseLater(RunFile& run, int ms) {
    QTimer::singleShot(ms, [&run] { run.release(); });
  }
  // Takes a mark of the service down after ms, as the service does when it is done.
  static void releaseLater(std::unique_ptr<ServiceMark>& mark, int ms) {
    QTimer::singleShot(ms, [&mark] { mark.reset(); });
  }

  QString folder;
  std::unique_ptr<TQNVsrv> service;
  std::unique_ptr<TForm1> form;
  int ended = 0;
  QStringList started;
};

// One way the window refuses to update. The arguments it is opened with produce exactly these memo
// lines.
struct Refusal {
  const char* name;
  bool serviceRunning;
  QStringList arguments;
  QStringList lines;
  // When empty the fixture's folder stays in the registry. Otherwise this value replaces "Katalog"
  // before the window opens.
  QString katalog = {};  // the client's folder instead of the test's
};

void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

// Only the first row leaves the service lock free. All the others hold it, so the refusal must
// come from the arguments or the registry. In the last row the expected line shows the folder with
// a slash added.
const Refusal kRefusals[] = {
    {"ServiceNotRunning", false, {"UPDATE", "OstreliaPXD"},
     {"Serwis aktualizacji nie jest uruchomiony !!!", "Proszę ponowenie uruchomić komputer !!!"}},
    {"NoKey", true, {"UPDATE"}, {"Zła ilość parametrów wywołania programu !!!"}},
    {"TwoKeys", true, {"UPDATE", "OstreliaPXD", "Inny"}, {"Zła ilość parametrów wywołania programu !!!"}},
    {"UnknownKey", true, {"UPDATE", "Nieznany"}, {"Błąd: QNV OpenKey(\\Software\\brimal\\QNV\\Nieznany) failed !!!"}},
    {"AKeyReachingAnother", true, {"UPDATE", "OstreliaPXD\\..\\Inny"},
     {"Błąd: QNV OpenKey(\\Software\\brimal\\QNV\\OstreliaPXD\\..\\Inny) failed !!!"}},
    {"AMissingProgramFolder", true, {"UPDATE", "OstreliaPXD"},
     {"Błąd: Katalog /nie/ma/takiego/ nie istnieje !!!"}, "/nie/ma/takiego"},
};

class WindowRefuses : public WindowFixture, public ::testing::WithParamInterface<Refusal> {};

TEST_P(WindowRefuses, AndStaysOpenUntilTheOperatorLeaves) {
  const Refusal& r = GetParam();
  updtest::HeldServiceLock running;
  // HeldServiceLock makes the service look as if it is running while nothing listens on the pipe.
  if (r.serviceRunning) { ASSERT_TRUE(running.hold()); }
  if (!r.katalog.isEmpty()) Registry(Registry::Root::LocalMachine).writeValue(kClient, "Katalog", r.katalog);
  open(r.arguments);
  ASSERT_TRUE(finish());
  EXPECT_EQ(memo(), r.lines);
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(started.isEmpty());
  // The window and its parts fit the smallest screen.
  EXPECT_LE(form->width(), 800);
  EXPECT_LE(form->height(), 600);
  EXPECT_TRUE(form->rect().contains(form->BitBtn4->geometry()));
  EXPECT_TRUE(form->rect().contains(form->Memo1->geometry()));
  // After a refusal the window ends only when the exit button is clicked, as ended going from 0 to
  // 1 shows.
  QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
  EXPECT_EQ(ended, 1);
}

INSTANTIATE_TEST_SUITE_P(Table, WindowRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Version 2.1.320 is installed and 2.1.321 is prepared. A run file held under "POS" stands for the
// open program and keeps the window waiting until it is released 300 ms in.
TEST_F(WindowFixture, InstallsOnceTheProgramHasClosedAndStartsItAgain) {
  startService();
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(QDir().mkpath(folder + "Update"));
  ASSERT_TRUE(WriteVersionFile(folder + "Update/nwersja.inf", {"2.1.321"}));
  ASSERT_TRUE(writeFile(folder + "Update/OstreliaPXD", "new"));
  RunFile run;
  ASSERT_TRUE(run.take("POS"));
  open({"UPDATE", "OstreliaPXD"});
  releaseLater(run, 300);
  // The window waits inside its own event loop; look at it from there.
  bool exitEnabled = false;
  // Sampled at 150 ms, before the run file goes at 300 ms, so the exit button is seen while the
  // window is still waiting.
  QTimer::singleShot(150, [&] { exitEnabled = form->BitBtn4->isEnabled(); });
  ASSERT_TRUE(finish());
  EXPECT_TRUE(exitEnabled) << "the operator may leave while the window waits";
  EXPECT_EQ(memo(), QStringList({"Czekam na zamknięcie programu !!!", "Program zamknięty aktualizuje wersje ...",
                                 "Zaktualizowano...", "Poczekaj na ponowne uruchomienie programu ..."}));
  EXPECT_EQ(readAll(folder + "OstreliaPXD"), "new");
  // The prepared version file replaces the installed one, written with a CRLF line ending.
  EXPECT_EQ(readAll(folder + "nwersja.inf"), "2.1.321\r\n");
  // The recorder joins program and folder with '|'. Here the program started is the installed
  // OstreliaPXD, run from its own folder.
  EXPECT_EQ(started, QStringList({folder + "OstreliaPXD|" + folder}));
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(MutexExists("Global\\POS Update"));
  EXPECT_FALSE(NamedLock::exists("Local\\POS"));
}

// The prepared post_update.cmd echoes one line. That line ends up in the memo between the error
// heading and the final error, and the window stays open without starting anything.
TEST_F(WindowFixture, AnInstallationLogKeepsTheWindowOpenWithItsLines) {
  startService();
  ASSERT_TRUE(QDir().mkpath(folder + "Update"));
  ASSERT_TRUE(WriteVersionFile(folder + "Update/nwersja.inf", {"2.1.321"}));
  ASSERT_TRUE(writeFile(folder + "Update/post_update.cmd", "echo 'baza: brak kolumny'\n"));
  open({"UPDATE", "OstreliaPXD"});
  ASSERT_TRUE(finish());
  const QStringList lines = memo();
  ASSERT_GE(lines.size(), 4);
  EXPECT_EQ(lines[1], "Program zamknięty aktualizuje wersje ...");
  EXPECT_EQ(lines[2], "Błędy podczas aktualizacji !!!");
  EXPECT_TRUE(lines.contains("baza: brak kolumny"));
  EXPECT_EQ(lines.last(), "Błąd: Wystąpiły błędy podczas aktualizacji !!! !!!");
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(form->BitBtn4->isEnabled());
  // The same failure is also written to the service's log file.
  EXPECT_TRUE(QString::fromUtf8(readAll(ServiceLogFile())).contains("QNV Error: Wystąpiły błędy podczas aktualizacji !!!"));
}

// With no Update folder at all the window still reaches its last line, starts the program once and
// ends.
TEST_F(WindowFixture, NothingPreparedStillRestartsTheProgram) {
  startService();
  open({"UPDATE", "OstreliaPXD"});
  ASSERT_TRUE(finish());
  EXPECT_EQ(memo().last(), "Poczekaj na ponowne uruchomienie programu ...");
  EXPECT_EQ(started.size(), 1);
  EXPECT_EQ(ended, 1);
}

TEST_F(WindowFixture, AnInstallationAlreadyRunningIsWaitedFor) {
  startService();
  // The installing mark is up before the window opens and comes down at 500 ms, so the window must
  // wait for it and only then go on.
  auto installing = std::make_unique<ServiceMark>("POS", kMarkInstalling);
  open({"UPDATE", "OstreliaPXD"});
  releaseLater(installing, 500);
  ASSERT_TRUE(finish());
  EXPECT_EQ(memo(), QStringList({"Czekam na zamknięcie programu !!!", "Program zamknięty aktualizauje wersje ...",
                                 "Zaktualizowano...", "Poczekaj na ponowne uruchomienie programu ..."}));
  EXPECT_EQ(ended, 1);
}

// An installation mark that never comes down: the window waits for the installation only
// so long, says what it waits for, and does not start the program.
TEST_F(WindowFixture, AnInstallationThatNeverEndsIsWaitedForOnlySoLong) {
  // At this scale the 30 minute limit named in the last line becomes 1800 × 0.007 = 12.6 s, which
  // the waiting line shows as 12 s. The mark never comes down, so finish is given 30 s.
  platform::clock::setTimeScale(0.007);
  startService();
  const ServiceMark installing("POS", kMarkInstalling);
  open({"UPDATE", "OstreliaPXD"});
  ASSERT_TRUE(finish(30000));
  const QStringList lines = memo();
  EXPECT_TRUE(lines.contains("Czekam na zakończenie instalacji przez serwis (najdłużej 12 s) ...")) << lines.join('\n').toStdString();
  EXPECT_EQ(lines.last(), "Błąd: instalacja trwa dłużej niż 30 min !!!");
  EXPECT_TRUE(started.isEmpty());
  EXPECT_EQ(ended, 0);
}

// FIFOs an operator left at the names the window's locks once had, in the machine's lock
// folder: the window holds nothing there any more, so it neither waits on them nor stops.
TEST_F(WindowFixture, AFifoAtALockNameIsNotWaitedOn) {
  startService();
  // Each name must be created as a FIFO. Otherwise the test would pass without anything at those
  // names.
  for (const char* name : {"POS.lock", "POS.gate", "POS Update.gate", "POS Update.lock", "POS UpdateUpdate.own"})
    ASSERT_EQ(::mkfifo(QFile::encodeName(platform::paths::lockFolder() + "/" + name).constData(), 0666), 0) << name;
  open({"UPDATE", "OstreliaPXD"});
  ASSERT_TRUE(finish(10000));
  EXPECT_EQ(memo().last(), "Poczekaj na ponowne uruchomienie programu ...") << memo().join('\n').toStdString();
  EXPECT_EQ(ended, 1);
}

// Whatever the window waits for, the operator may leave: the wait ends at once.
TEST_F(WindowFixture, TheOperatorMayLeaveWhileTheWindowWaits) {
  startService();
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(QDir().mkpath(folder + "Update"));
  ASSERT_TRUE(WriteVersionFile(folder + "Update/nwersja.inf", {"2.1.321"}));
  RunFile run;  // a program that does not close
  ASSERT_TRUE(run.take("POS"));
  open({"UPDATE", "OstreliaPXD"});
  QElapsedTimer waited;
  QTimer::singleShot(300, [&] {
    waited.start();
    form->close();
  });
  ASSERT_TRUE(finish());
  EXPECT_LT(waited.elapsed(), 2000);
  EXPECT_EQ(ended, 1);
  EXPECT_TRUE(started.isEmpty());
  // After closing, no lock named "Local\\POS" may remain held by the window.
  EXPECT_FALSE(NamedLock::exists("Local\\POS")) << "nothing of the window is held any longer";
}

// The service died part-way: no "Update.log", yet the program is half old, half new.
TEST_F(WindowFixture, AnInstallationCutShortIsNoSuccess) {
  startService();
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(QDir().mkpath(folder + "Update"));
  ASSERT_TRUE(WriteVersionFile(folder + "Update/nwersja.inf", {"2.1.321"}));
  ASSERT_TRUE(writeFile(folder + "Update/libpos.so", "new"));
  ASSERT_TRUE(writeFile(folder + "OstreliaPXD", "new"));
  auto installing = std::make_unique<ServiceMark>("POS", kMarkInstalling);
  open({"UPDATE", "OstreliaPXD"});
  releaseLater(installing, 300);
  ASSERT_TRUE(finish());
  const QStringList lines = memo();
  EXPECT_TRUE(lines.contains("Aktualizacja nie została dokończona: zainstalowana wersja 2.1.320, przygotowana 2.1.321"))
      << lines.join('\n').toStdString();
  EXPECT_EQ(lines.last(), "Błąd: Wystąpiły błędy podczas aktualizacji !!! !!!");
  EXPECT_TRUE(started.isEmpty()) << "a half-installed program is not started";
  EXPECT_EQ(ended, 0);
}

TEST_F(WindowFixture, APreparationUnderWayIsWaitedFor) {
  startService();
  // The preparing mark comes down at 400 ms. The window says it is waiting for the preparation,
  // then installs as usual.
  auto preparing = std::make_unique<ServiceMark>("POS", kMarkPreparing);
  open({"UPDATE", "OstreliaPXD"});
  releaseLater(preparing, 400);
  ASSERT_TRUE(finish());
  EXPECT_EQ(memo(), QStringList({"Czekam na zamknięcie programu !!!",
                                 "Program zamknięty czekam na przygotowanie aktualizacji ...", "Aktualizauje wersje ...",
                                 "Zaktualizowano...", "Poczekaj na ponowne uruchomienie programu ..."}));
}

// The scheduler busy at a slow server: a version already prepared is installed without
// waiting for it, and the window says why.
TEST_F(WindowFixture, APreparationUnderWayDoesNotHoldUpAVersionAlreadyPrepared) {
  startService();
  ASSERT_TRUE(WriteVersionFile(folder + "nwersja.inf", {"2.1.320"}));
  // gotowy.txt sits in Update next to the prepared 2.1.321. The test expects it in the program
  // folder afterwards, so everything in Update is installed while the preparing mark stays up.
  ASSERT_TRUE(writeFile(folder + "Update/gotowy.txt", "gotowy"));
  ASSERT_TRUE(WriteVersionFile(folder + "Update/nwersja.inf", {"2.1.321"}));
  const ServiceMark preparing("POS", kMarkPreparing);  // up for as long as the test runs
  open({"UPDATE", "OstreliaPXD"});
  ASSERT_TRUE(finish());
  EXPECT_EQ(memo(), QStringList({"Czekam na zamknięcie programu !!!",
                                 "Program zamknięty; serwis pobiera nowszą wersję, instaluję przygotowaną 2.1.321 ...",
                                 "Zaktualizowano...", "Poczekaj na ponowne uruchomienie programu ..."}));
  EXPECT_EQ(readAll(folder + "nwersja.inf"), "2.1.321\r\n");
  EXPECT_EQ(readAll(folder + "gotowy.txt"), "gotowy");
  EXPECT_EQ(ended, 1);
}

// Nothing prepared and a preparation that does not end: the window waits for it only so
// long, says so, and has the service install what there is.
TEST_F(WindowFixture, AWaitForAPreparationEnds) {
  // At this scale the 60 s limit named in the memo ends after about 0.6 s. The window then
  // installs what is prepared, here nothing, and still restarts the program.
  platform::clock::setTimeScale(0.01);
  startService();
  const ServiceMark preparing("POS", kMarkPreparing);
  open({"UPDATE", "OstreliaPXD"});
  ASSERT_TRUE(finish());
  EXPECT_EQ(memo(), QStringList({"Czekam na zamknięcie programu !!!",
                                 "Program zamknięty czekam na przygotowanie aktualizacji ...",
                                 "Przygotowanie aktualizacji trwa dłużej niż 60 s (serwis czeka na serwer aktualizacji); "
                                 "instaluję to, co jest przygotowane ...",
                                 "Aktualizauje wersje ...", "Zaktualizowano...",
                                 "Poczekaj na ponowne uruchomienie programu ..."}));
  EXPECT_EQ(ended, 1);
}

TEST_F(WindowFixture, AServiceThatNeverAnswersEndsInAnError) {
  // The lock claims the service runs but no pipe server exists. The window's request fails with
  // the system error code 2 shown in the last line, and the window stays open with its exit button
  // enabled.
  updtest::HeldServiceLock running;  // says it runs, but nobody listens
  ASSERT_TRUE(running.hold());
  open({"UPDATE", "OstreliaPXD"});
  ASSERT_TRUE(finish(30000));
  EXPECT_EQ(memo().last(), "Błąd: Niespodziewany błąd !!! Błąd systemu. Kod: 2. Nie można odnaleźć określonego pliku. !!!")
      << memo().join('\n').toStdString();
  EXPECT_EQ(ended, 0);
  EXPECT_TRUE(form->BitBtn4->isEnabled());
}

// The command line: what reaches the service.
struct Forward {
  const char* name;
  QStringList arguments;
  QString sent;  // nothing when empty
};

void PrintTo(const Forward& f, std::ostream* os) { *os << f.name; }

// Command words match in any case. SERWER passes only with exactly three words. Wersja and
// AUTOUPDATE with five words send their first three, and WERSJA with three sends nothing.
const Forward kForwards[] = {
    {"Serwer", {"SERWER", "OstreliaPXD", "ftp://serwer/pxd"}, "SERWER OstreliaPXD ftp://serwer/pxd"},
    {"SerwerWithAFourthWord", {"serwer", "OstreliaPXD", "ftp://serwer/pxd", "x"}, ""},
    {"WersjaSendsThreeOfFive", {"Wersja", "OstreliaPXD", "2.1.321", "a", "b"}, "Wersja OstreliaPXD 2.1.321"},
    {"WersjaWithThree", {"WERSJA", "OstreliaPXD", "2.1.321"}, ""},
    {"AutoupdateSendsThreeOfFive", {"AUTOUPDATE", "OstreliaPXD", "1", "a", "b"}, "AUTOUPDATE OstreliaPXD 1"},
};

class Forwarder : public ::testing::TestWithParam<Forward> {};

TEST_P(Forwarder, SendsWhatTheTableSays) {
  const QString pipe = testenv::root() + "/forward.sock";
  std::mutex m;
  QStringList received;
  // The handler may run on a thread other than this one, so received is guarded by m both here and
  // when it is read below.
  TPBPipeServer server(pipe, [&](const QString& text) {
    std::lock_guard<std::mutex> lock(m);
    received << text;
  });
  QProcess qnv;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QNV_PIPE_NAME", pipe);
  qnv.setProcessEnvironment(env);
  qnv.start(QStringLiteral(QNV_EXECUTABLE), GetParam().arguments);
  // The process must finish within 10 s and exit with 0 whether or not it sent anything.
  ASSERT_TRUE(qnv.waitForFinished(10000));
  EXPECT_EQ(qnv.exitCode(), 0);
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(received, GetParam().sent.isEmpty() ? QStringList() : QStringList{GetParam().sent});
}

INSTANTIATE_TEST_SUITE_P(Table, Forwarder, ::testing::ValuesIn(kForwards),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing listens on nikt.sock, so sending fails. The process exits with 1 and logs the whole
// command line before the error, in QNV.log in the program folder.
TEST(ForwarderFailure, IsLoggedWithTheWholeCommandLine) {
  QProcess qnv;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QNV_PIPE_NAME", testenv::root() + "/nikt.sock");
  qnv.setProcessEnvironment(env);
  qnv.start(QStringLiteral(QNV_EXECUTABLE), {"SERWER", "OstreliaPXD", "ftp://serwer/pxd"});
  ASSERT_TRUE(qnv.waitForFinished(10000));
  EXPECT_EQ(qnv.exitCode(), 1);
  const QString log = QString::fromUtf8(readAll(platform::paths::programFolder() + "/QNV.log"));
  EXPECT_TRUE(log.contains(" SERWER OstreliaPXD ftp://serwer/pxd Error: Błąd systemu. Kod: 2. Nie można odnaleźć określonego pliku."))
      << log.toStdString();
}

// The whole road: the service, a child process, prepares a newer version from the FTP
// server; the point of sale is offered it; the updater window installs it.
TEST_F(WindowFixture, EndToEndFromTheServerToTheRestartedProgram) {
  const QString ftpRoot = testenv::makeFolder("ftp");
  auto ftp = updtest::startFtpServer(ftpRoot);
  ASSERT_TRUE(ftp->running());
  // The server-side version file names the version on its first line and the archive on its
  // second. Both lines end in CRLF.
  ASSERT_TRUE(writeFile(ftpRoot + "/pxd/nwersja.txt", "2.1.321\r\npos.tar.gz\r\n"));
  ASSERT_TRUE(updtest::writeArchive(ftpRoot + "/pxd/pos.tar.gz", "tar.gz",
                                    {{"OstreliaPXD", "nowy program"}, {"raporty/dzienny.frx", "raport"}}));
  const QString pos = platform::paths::programFolder() + "/";
  ASSERT_TRUE(QDir().mkpath(pos));
  ASSERT_TRUE(WriteVersionFile(pos + "nwersja.inf", {"2.1.320"}));
  ASSERT_TRUE(writeFile(pos + "OstreliaPXD", "stary program"));
  Registry reg(Registry::Root::LocalMachine);
  reg.writeValue(kClient, "Katalog", pos);
  reg.writeValue(kClient, "Serwer", QStringLiteral("ftp://127.0.0.1:%1/pxd").arg(ftp->port()));

  QProcess daemon;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The service runs as a child with its own program folder. Its log is read from there and its
  // path appears in the updater start line below.
  env.insert("OSTRELIA_PROGRAM_DIR", testenv::makeFolder("qnv"));
  daemon.setProcessEnvironment(env);
  daemon.setProcessChannelMode(QProcess::ForwardedChannels);
  daemon.start(QStringLiteral(QNV_EXECUTABLE), {});
  ASSERT_TRUE(daemon.waitForStarted(5000));
  int lines = 0;
  QString prepared;
  // Ready once marked and the preparation has let the installation lock go.
  for (int i = 0; i < 1000 && (lines != 1 || MutexExists("Global\\POS UpdateUpdateLock")); ++i) {
    QTest::qWait(20);
    ReadVersionFile(pos + "Update/nwersja.inf", lines, prepared);
  }
  ASSERT_EQ(lines, 1) << readAll(testenv::root() + "/qnv/QNV.log").toStdString();
  EXPECT_EQ(prepared, "2.1.321");

  // The point of sale registers, reports its version and is offered the new one.
  QStringList updaterStarts;
  // Starting the updater is recorded instead of done, and closing the program does nothing, so the
  // test process keeps running as the point of sale.
  system_aktualizacji().uruchom_program = [&](const QString& program, const QStringList& arguments) {
    updaterStarts << program + ' ' + arguments.join(' ');
    return true;
  };
  system_aktualizacji().zamknij_program = [] {};
  // false means the program goes on. The check against 2.1.320 must then report the prepared
  // 2.1.321 as on offer.
  EXPECT_FALSE(inicjuj_aktualizacje("OstreliaPXD", false));
  EXPECT_TRUE(sprawdz_aktualizacje("2.1.320"));
  EXPECT_EQ(status_aktualizacji().Wersja, "2.1.321");
  ASSERT_TRUE(uruchom_aktualizacje(true));
  EXPECT_EQ(updaterStarts, QStringList{testenv::root() + "/qnv/QNV UPDATE OstreliaPXD"});

  // The updater window the point of sale started; the program then ends.
  open({"UPDATE", "OstreliaPXD"});
  // At 300 ms the point of sale ends its part, which is what the window is waiting for before it
  // installs.
  QTimer::singleShot(300, [] { zakoncz_aktualizacje(); });
  ASSERT_TRUE(finish(20000));
  EXPECT_EQ(memo().last(), "Poczekaj na ponowne uruchomienie programu ...") << memo().join('\n').toStdString();
  EXPECT_EQ(readAll(pos + "nwersja.inf"), "2.1.321\r\n");
  EXPECT_EQ(readAll(pos + "OstreliaPXD"), "nowy program");
  EXPECT_EQ(readAll(pos + "raporty/dzienny.frx"), "raport");
  EXPECT_EQ(started, QStringList{pos + "OstreliaPXD|" + pos});

  // A pid above zero shows the child is still running. It is then stopped with SIGTERM and must
  // finish within 10 s.
  ASSERT_GT(daemon.processId(), 0) << "the service ended on its own";
  ::kill(pid_t(daemon.processId()), SIGTERM);
  EXPECT_TRUE(daemon.waitForFinished(10000));
}

}  // namespace
