// The road of an update as it runs on a site: the update service's own executable on its
// socket, an FTP server publishing the program's next release, the point of sale that
// offers the prepared version and quits for it, the updater window installing it, and the
// program started again in its new version.
#include "common/helpers/QNV.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/db/Transaction.h"
#include "platform/io/NamedLock.h"
#include "updater/qnvcommon/RunFiles.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ModalDriver.h"
#include "sales/main/glowne.h"
#include "sales/main/program.h"
#include "tests/sim/RfidReader.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/updater/UpdateFixture.h"
#include "updater/qnvcommon/Pipes.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <grp.h>
#include <sys/prctl.h>
#include <sys/wait.h>

using namespace std::chrono_literals;
using platform::settings::Registry;

namespace {

const QString kKlucz = "Software\\BRIMAL\\Ostrelia\\";
const QString kKluczKlienta = "\\Software\\brimal\\QNV\\OstreliaPXD";
const QString kFolderNaSerwerze = "programy/OstreliaPXDXE2/aktualizacje";
const QString kKartaOperatora = "0004711";

QString biezaca() { return zwroc_wersje(WERSJA_GLOWNA, WERSJA_POBOCZNA, WERSJA_WYDANIE); }
QString nastepna() { return zwroc_wersje(WERSJA_GLOWNA, WERSJA_POBOCZNA, WERSJA_WYDANIE + 1); }

QByteArray plik(const QString& sciezka) {
  QFile f(sciezka);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<brak>");
}

bool doczekaj(const std::function<bool()>& warunek, std::chrono::milliseconds limit) {
  for (QDeadlineTimer t(limit);; QCoreApplication::processEvents(QEventLoop::AllEvents, 20)) {
    if (warunek()) return true;
    if (t.hasExpired()) return false;
  }
}

// The processes of this process's descendants whose parent ended (the programs started
// detached by the point of sale and by the updater) come back to it; each is found by its
// name.
std::vector<pid_t> przejete(const QString& nazwa, pid_t pomin = 0) {
  std::vector<pid_t> wynik;
  for (const QString& wpis : QDir("/proc").entryList(QDir::Dirs)) {
    bool liczba = false;
    const pid_t pid = pid_t(wpis.toInt(&liczba));
    if (!liczba || pid == pomin) continue;
    const QByteArray stat = plik("/proc/" + wpis + "/stat");
    const qsizetype od = stat.indexOf('('), do_ = stat.lastIndexOf(')');
    if (od < 0 || do_ < od) continue;
    const QList<QByteArray> pola = stat.mid(do_ + 2).split(' ');
    if (stat.mid(od + 1, do_ - od - 1) == nazwa.toUtf8() && pola.size() > 1 && pola[1].toInt() == ::getpid())
      wynik.push_back(pid);
  }
  return wynik;
}

// The exit code of an adopted process once it has ended, -1 while it runs, 128 and the
// signal's number when a signal ended it (as a shell tells it).
int zakonczenie(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// An environment variable as it was, put back when the object goes.
class ZmiennaSrodowiska {
 public:
  explicit ZmiennaSrodowiska(const char* nazwa)
      : nazwa_(nazwa), byla_(qEnvironmentVariableIsSet(nazwa)), wartosc_(qgetenv(nazwa)) {}
  ~ZmiennaSrodowiska() { byla_ ? qputenv(nazwa_, wartosc_) : qunsetenv(nazwa_); }
  ZmiennaSrodowiska(const ZmiennaSrodowiska&) = delete;
  ZmiennaSrodowiska& operator=(const ZmiennaSrodowiska&) = delete;

 private:
  const char* nazwa_;
  bool byla_;
  QByteArray wartosc_;
};

// The service's updating mode of the program: prepare only, or also install on its own
// once the program is closed; either way the operator's acceptance installs it.
struct Tryb {
  const char* nazwa;
  const char* autoUpdate;
};
void PrintTo(const Tryb& t, std::ostream* os) { *os << t.nazwa; }

class DrogaAktualizacji : public ::testing::TestWithParam<Tryb> {
 protected:
  void SetUp() override {
    // Programs started detached by the road's programs stay this test's own to end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    qputenv("OSTRELIA_TIME_SCALE", "0.05");
    platform::clock::setTimeScale(0.05);
    qunsetenv("QNV_PIPE_NAME");
    wyczysc_zakonczenie_aplikacji();
    // Each case installs, publishes and receives anew, also after another in this process.
    program_ = platform::paths::programFolder() + '/';
    for (const QString& folder : {program_, testenv::root() + "/opt", testenv::root() + "/ftp", testenv::root() + "/poczta"})
      QDir(folder).removeRecursively();
    QDir().mkpath(program_);
    serwis_ = testenv::makeFolder("opt/ostrelia") + '/';
    ftp_ = testenv::makeFolder("ftp");

    zainstaluj_program();
    przygotuj_baze();
    ustaw_stanowisko();
    opublikuj_nastepna_wersje();
    ASSERT_TRUE(QFile::copy(QStringLiteral(QNV_PROGRAM), serwis_ + "QNV"));
    Registry hklm(Registry::Root::LocalMachine);
    // Nothing the service kept from an earlier case (its servers, its versions) is left.
    hklm.deleteKey("\\Software\\brimal\\QNV");
    hklm.writeValue(kKluczKlienta, "", "OstreliaPXD");
    hklm.writeValue(kKluczKlienta, "Katalog", program_);
    hklm.writeValue(kKluczKlienta, "Program", "OstreliaPXD");
    hklm.writeValue(kKluczKlienta, "AutoUpdate", GetParam().autoUpdate);
    // The service's socket is for this account's own group.
    const group* grupa = ::getgrgid(::getegid());
    ASSERT_NE(grupa, nullptr);
    hklm.writeValue("\\Software\\brimal\\QNV", "Grupa", QString::fromLocal8Bit(grupa->gr_name));
  }

  void TearDown() override {
    // Whatever the road left running is ended by its process id.
    for (const char* nazwa : {"QNV", "OstreliaPXD"})
      for (pid_t pid : przejete(nazwa, pid_t(serwis.processId()))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    if (serwis.state() != QProcess::NotRunning) {
      serwis.kill();
      serwis.waitForFinished(5000);
    }
    TPBPipeClient::WaitForSenders(5000);
    platform::clock::setTimeScale(skala_);
  }

  // The program folder of the running release, as an installation leaves it.
  void zainstaluj_program() {
    ASSERT_TRUE(QFile::copy(QStringLiteral(PXD_BIEZACY), program_ + "OstreliaPXD"));
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/sql/demo/OstreliaPXDSK.ini", program_ + "OstreliaPXDSK.ini"));
    ASSERT_TRUE(updtest::writeFile(program_ + "stary_modul.dat", "poprzednie wydanie"));
    ASSERT_TRUE(WriteVersionFile(program_ + "nwersja.inf", {biezaca()}));
  }

  void przygotuj_baze() {
    testenv::DatabaseOptions o;
    o.fileName = "pxd.fdb";
    testenv::createSharedDatabase(true, o).reset();
    ASSERT_TRUE(updtest::writeFile(program_ + "OstreliaPXD.ini",
                                   QString("[Polaczenie]\nSerwerBaza=%1\n").arg(testenv::databasePath("pxd.fdb")).toUtf8()));
  }

  void ustaw_stanowisko() {
    for (const auto& [nazwa, wartosc] : std::vector<std::pair<QString, QString>>{
             {"Bar", "BAR1"}, {"NumerStanowiska", "3"}, {"BlokowanieStacjiKlienckiej", "0"},
             {"SprawdzanieRozliczeniaStolikow", "0"}})
      zapisz_rej_string(kKlucz, "OstreliaPXD", nazwa, wartosc);
    zapisz_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD",
                      QString::number(WERSJA_GLOWNA * 10000 + WERSJA_POBOCZNA * 1000 + WERSJA_WYDANIE));
    zapisz_rej_string(kKlucz, "Program", "PortSzeregowyCzytnikaRFID", czytnik.path());
    // The after-update report of the restarted program goes to this sink.
    for (const char* sub : {"cur", "new", "tmp"}) QDir().mkpath(testenv::root() + "/poczta/" + sub);
    poczta = testenv::startSmtpSink(testenv::root() + "/poczta");
    zapisz_rej_string(kKlucz, "Siec", "SerwerPoczty", "127.0.0.1");
    zapisz_rej_string(kKlucz, "Siec", "PortPoczty", QString::number(poczta->port()));
    zapisz_rej_string(kKlucz, "Siec", "Nadawca", "pxd@ostrelia.test");
    zapisz_rej_string(kKlucz, "Siec", "AdresRaportuAktualizacji", "raporty@ostrelia.test");
  }

  // The next release on the FTP server, with the scripts of its version; the program's
  // database names the server as the site's own update host.
  void opublikuj_nastepna_wersje() {
    const QString folder = ftp_ + '/' + kFolderNaSerwerze + '/';
    ASSERT_TRUE(updtest::writeFile(folder + "nwersja.txt", (nastepna() + "\r\npxd.tar.gz\r\n").toUtf8()));
    updtest::Entry pxd{"OstreliaPXD", plik(QStringLiteral(PXD_NASTEPNY))};
    pxd.executable = true;
    ASSERT_TRUE(updtest::writeArchive(
        folder + "pxd.tar.gz", "tar.gz",
        {pxd,
         {"pre_update.cmd", "test -x OstreliaPXD && printf '%s' \"$1\" > przygotowane_dla.txt\n"},
         {"post_update.cmd", "rm \"${1}stary_modul.dat\"\n"},
         {"nowy_modul.dat", "nowe wydanie"}}));
    ftpSerwer = updtest::startFtpServer(ftp_);
    ASSERT_TRUE(ftpSerwer->running());
    auto c = testenv::openDatabase({"pxd.fdb"});
    platform::db::Transaction t(*c);
    t.start();
    t.executeImmediate(QStringLiteral("insert into POMOCNICZA (POLE, P_STRING100) values ('FTP_LOCAL', '127.0.0.1:%1')")
                           .arg(ftpSerwer->port()));
    t.commit();
  }

  // The service as the system starts it: from its own folder, with nothing redirected.
  bool uruchom_serwis() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("OSTRELIA_PROGRAM_DIR");
    serwis.setProcessEnvironment(env);
    serwis.setProcessChannelMode(QProcess::ForwardedChannels);
    serwis.start(serwis_ + "QNV", {});
    return serwis.waitForStarted(5000) && doczekaj([] { return IsServiceRunning(); }, 10s);
  }

  QString dziennik_serwisu() { return QString::fromUtf8(plik(serwis_ + "QNV.log")); }
  // What the crash handler of a program of the road wrote, should one have crashed.
  std::string raporty_awarii() {
    const QDir dane(platform::paths::userDataFolder());
    std::string wynik;
    for (const QString& f : dane.entryList({"crash-*.txt"}, QDir::Files)) wynik += plik(dane.filePath(f)).toStdString();
    return wynik;
  }
  QStringList maile() { return QDir(testenv::root() + "/poczta/new").entryList(QDir::Files); }

  // The running release, with its real start, windows and timers, until the operator
  // accepts the offered update; the offer's text.
  QString pracuj_do_przyjecia_oferty() {
    TStartProgramu start = start_programu();
    // The crash handler does not belong to a test process.
    start.inicjuj_aplikacje = nullptr;
    platform::ui::ModalDriver d(30s);
    d.expect("Tpassword").type("haslo1", "1111").press("haslo1", Qt::Key_Return);
    QString oferta;
    QTimer operator_;
    QObject::connect(&operator_, &QTimer::timeout, [&] {
      if (!oferta.isEmpty() || !PXD_brimal || !PXD_brimal->p_akt->isVisible()) return;
      oferta = PXD_brimal->nwersjalabel->text();
      // The updater and the restarted program are installed programs: each finds its own folder.
      qunsetenv("OSTRELIA_PROGRAM_DIR");
      PXD_brimal->p_akt->click();
    });
    operator_.start(50);
    QTimer::singleShot(60s, [&] {
      if (oferta.isEmpty()) zatrzymaj_program();
    });
    TFormularzeProgramu formy;
    EXPECT_EQ(uruchom_program(start, formy), 0);
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(PXD_brimal, nullptr) << "the program ended for the update";
    return oferta;
  }

  // The updater window the program started: its exit code once it has ended.
  int kod_aktualizatora() {
    std::vector<pid_t> aktualizator;
    if (!doczekaj([&] { return !(aktualizator = przejete("QNV", pid_t(serwis.processId()))).empty(); }, 10s))
      return -3;
    // It holds none of the program's files: the new release opens the same database.
    const QDir pliki(QStringLiteral("/proc/%1/fd").arg(aktualizator[0]));
    const std::string baza = QFileInfo(testenv::databasePath("pxd.fdb")).canonicalFilePath().toStdString();
    for (const QString& fd : pliki.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
      EXPECT_NE(QFileInfo(pliki.filePath(fd)).symLinkTarget().toStdString(), baza) << "the updater holds the database";
    int kod = -1;
    doczekaj([&] { return (kod = zakonczenie(aktualizator[0])) != -1; }, 60s);
    return kod;
  }

  void sprawdz_folder_programu() {
    EXPECT_EQ(plik(program_ + "OstreliaPXD"), plik(QStringLiteral(PXD_NASTEPNY))) << "the new release replaced the old";
    EXPECT_TRUE(QFileInfo(program_ + "OstreliaPXD").isExecutable());
    EXPECT_EQ(plik(program_ + "nwersja.inf"), (nastepna() + "\r\n").toUtf8());
    EXPECT_EQ(plik(program_ + "przygotowane_dla.txt"), program_.toUtf8()) << "the version's preparation script ran";
    EXPECT_FALSE(QFile::exists(program_ + "stary_modul.dat")) << "the version's post-update script ran";
    EXPECT_EQ(plik(program_ + "nowy_modul.dat"), "nowe wydanie");
    EXPECT_TRUE(QFile::exists(program_ + "OstreliaPXDSK.ini")) << "files the update does not carry stay";
    EXPECT_FALSE(QFile::exists(program_ + "pre_update.cmd"));
    EXPECT_FALSE(QFile::exists(program_ + "post_update.cmd"));
    EXPECT_FALSE(QFile::exists(program_ + "Update.log")) << plik(program_ + "Update.log").toStdString();
  }

  // Once the service has ended, so no check of the server is writing there: nothing stays
  // prepared; a later check of the server may leave its list there.
  void sprawdz_ze_nic_nie_czeka() {
    const QStringList przygotowane =
        QDir(program_ + "Update").entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_TRUE(przygotowane.isEmpty() || przygotowane == QStringList{"nwersja.inf"})
        << przygotowane.join(' ').toStdString();
    int linie = 0;
    QString wersja;
    ReadVersionFile(program_ + "Update/nwersja.inf", linie, wersja);
    EXPECT_NE(linie, 1);
  }

  // Holds the operator's card to the reader until the program has let someone in and sent
  // its after-update report (or has ended); the report's text.
  QByteArray zaloguj_karta_i_czekaj_na_raport(pid_t program) {
    QDeadlineTimer karta(0);
    doczekaj(
        [&] {
          if (karta.hasExpired()) {
            czytnik.present(kKartaOperatora);
            karta.setRemainingTime(500);
          }
          return !maile().isEmpty() || zakonczenie(program) != -1;
        },
        60s);
    return maile().size() == 1 ? plik(testenv::root() + "/poczta/new/" + maile()[0]) : QByteArray();
  }

  // Ends a program in order, as logging out does; its exit code.
  int zatrzymaj(pid_t program) {
    ::kill(program, SIGTERM);
    int kod = -1;
    doczekaj([&] { return (kod = zakonczenie(program)) != -1; }, 20s);
    return kod;
  }

  // Put back for the tests that come after in this process.
  const double skala_ = platform::clock::timeScale();
  ZmiennaSrodowiska skala_programow_{"OSTRELIA_TIME_SCALE"};
  ZmiennaSrodowiska folder_programu_{"OSTRELIA_PROGRAM_DIR"};
  ZmiennaSrodowiska potok_{"QNV_PIPE_NAME"};
  QString program_;
  QString serwis_;
  QString ftp_;
  QProcess serwis;
  sim::RfidReader czytnik;
  std::unique_ptr<testenv::LocalServer> ftpSerwer;
  std::unique_ptr<testenv::LocalServer> poczta;
};

TEST_P(DrogaAktualizacji, PreparedFromFtpOfferedInstalledAndRestartedInItsNewVersion) {
  ASSERT_TRUE(uruchom_serwis()) << dziennik_serwisu().toStdString();

  const QString oferta = pracuj_do_przyjecia_oferty();
  ASSERT_FALSE(oferta.isEmpty()) << "no update offered; the service's log:\n" << dziennik_serwisu().toStdString();
  EXPECT_TRUE(oferta.contains(nastepna())) << oferta.toStdString();

  // The updater window has the service install the prepared version once the program is
  // gone, and ends.
  EXPECT_EQ(kod_aktualizatora(), 0) << dziennik_serwisu().toStdString();
  sprawdz_folder_programu();

  // The program started again in its new release registers with the service, lets an
  // operator in with a card and sends the after-update report naming both releases.
  std::vector<pid_t> nowy;
  ASSERT_TRUE(doczekaj([&] { return !(nowy = przejete("OstreliaPXD")).empty(); }, 10s));
  EXPECT_TRUE(doczekaj([] { return ProgramRunning("OstreliaPXD"); }, 20s));
  const QByteArray raport = zaloguj_karta_i_czekaj_na_raport(nowy[0]);
  EXPECT_TRUE(raport.contains((biezaca() + " - " + nastepna()).toUtf8())) << raport.toStdString();
  EXPECT_TRUE(raport.contains(("OstreliaPXD " + nastepna()).toUtf8())) << raport.toStdString();
  EXPECT_EQ(zatrzymaj(nowy[0]), 0) << raporty_awarii();
  EXPECT_FALSE(ProgramRunning("OstreliaPXD"));

  ASSERT_GT(serwis.processId(), 0) << "the service ended on its own";
  ::kill(pid_t(serwis.processId()), SIGTERM);
  ASSERT_TRUE(serwis.waitForFinished(10000));
  EXPECT_EQ(serwis.exitCode(), 0);
  sprawdz_ze_nic_nie_czeka();
  const QString log = dziennik_serwisu();
  const QString adres = QStringLiteral("ftp://127.0.0.1:%1/%2").arg(ftpSerwer->port()).arg(kFolderNaSerwerze);
  EXPECT_EQ(log.count("PipeServerReceivedData(SERWER OstreliaPXD " + adres + ")"), 2)
      << "each release names its server: " << log.toStdString();
  EXPECT_TRUE(log.contains("Nowa wersja " + biezaca() + " -> " + nastepna())) << log.toStdString();
  EXPECT_EQ(log.count("PipeServerReceivedData(UPDATE OstreliaPXD)"), 1) << log.toStdString();
  EXPECT_FALSE(log.contains("Error")) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Tryby, DrogaAktualizacji,
                         ::testing::Values(Tryb{"PrepareOnly", "0"}, Tryb{"InstallWhenClosed", "1"}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace
