#include "sales/main/program.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "platform/core/Paths.h"
#include "platform/io/NamedLock.h"
#include "updater/qnvcommon/RunFiles.h"
#include "platform/io/SingleInstance.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/dialogs/edycja_ceny.h"
#include "sales/dialogs/ilosc_zmiana.h"
#include "sales/dialogs/nip_ed.h"
#include "sales/dialogs/przycz_zmiany.h"
#include "sales/main/glowne.h"
#include "sales/payment/karnety.h"
#include "sales/payment/rachunek_platnosci.h"
#include "tests/support/InneKonto.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>
#include <csignal>
#include <memory>

namespace {

const QStringList kKolejnosc{"DM1",     "PXD_brimal",   "lista",         "rachunek_szcz", "edycja_ceny",
                             "nip_ed",  "r_edycja",     "karnety_form",  "ilosc_zmiana",  "przycz_zmiany",
                             "reszta",  "us_powiazane", "us_pow_opcj",   "klawiat",       "his_lista"};

// A start whose every step writes into a log; the forms are the program's names made as
// empty objects.
struct StartZDziennikiem {
  QStringList log;
  bool aktualizacja = false;
  bool jedyna = true;
  QString konczacy;  // the form whose creation asks the program to end

  TStartProgramu start() {
    TStartProgramu s;
    s.inicjuj_jednostki = [this] { log << "jednostki"; };
    s.inicjuj_aktualizacje = [this] {
      log << "aktualizacje";
      return aktualizacja;
    };
    s.jedyna_kopia = [this] {
      log << "kopia";
      return jedyna;
    };
    s.inicjuj_aplikacje = [this] { log << "aplikacja"; };
    s.pokaz_powitanie = [this] { log << "powitanie"; };
    s.formularze = [this] {
      std::vector<TFormularz> f;
      for (const TFormularz& p : formularze_programu())
        f.push_back({p.nazwa, [this, n = p.nazwa]() -> QObject* {
                       log << n;
                       if (n == konczacy) zakoncz_aplikacje();
                       auto* o = new QObject();
                       QObject::connect(o, &QObject::destroyed, [this, n] { log << "~" + n; });
                       return o;
                     }});
      return f;
    };
    s.petla = [this] {
      log << (aplikacja_konczy_prace() ? "bez petli" : "petla");
      return 0;
    };
    s.czekaj_na_watki = [this] { log << "watki"; };
    s.zakonczenie = [this] { log << "koniec"; };
    return s;
  }
};

class Start : public ::testing::Test {
 protected:
  void SetUp() override { wyczysc_zakonczenie_aplikacji(); }
  void TearDown() override { wyczysc_zakonczenie_aplikacji(); }
};

}  // namespace

TEST_F(Start, FormsAreMadeInTheirOrderAfterTheSplashAndFreedInReverse) {
  EXPECT_EQ(QStringList([] {
              QStringList n;
              for (const TFormularz& f : formularze_programu()) n << f.nazwa;
              return n;
            }()),
            kKolejnosc);
  StartZDziennikiem d;
  TFormularzeProgramu formy;
  EXPECT_EQ(uruchom_program(d.start(), formy), 0);
  QStringList oczekiwany{"jednostki", "aktualizacje", "kopia", "aplikacja", "powitanie"};
  oczekiwany << kKolejnosc << "petla" << "watki";
  for (auto it = kKolejnosc.rbegin(); it != kKolejnosc.rend(); ++it) oczekiwany << "~" + *it;
  oczekiwany << "koniec";
  EXPECT_EQ(d.log, oczekiwany);
}

TEST_F(Start, UpdateHandOverOrASecondCopyMakesNoForm) {
  for (int przypadek = 0; przypadek < 2; ++przypadek) {
    StartZDziennikiem d;
    d.aktualizacja = przypadek == 0;
    d.jedyna = przypadek != 1;
    TFormularzeProgramu formy;
    EXPECT_EQ(uruchom_program(d.start(), formy), 0);
    EXPECT_FALSE(d.log.contains("aplikacja")) << przypadek;
    EXPECT_FALSE(d.log.contains("powitanie")) << przypadek;
    EXPECT_FALSE(d.log.contains("DM1")) << przypadek;
    EXPECT_FALSE(d.log.contains("petla")) << przypadek;
    EXPECT_TRUE(formy.utworzone().isEmpty());
  }
}

TEST_F(Start, EndAskedDuringCreationStillMakesTheRestButRunsNoLoop) {
  StartZDziennikiem d;
  d.konczacy = "PXD_brimal";
  TFormularzeProgramu formy;
  uruchom_program(d.start(), formy);
  EXPECT_TRUE(d.log.contains("his_lista"));
  EXPECT_TRUE(d.log.contains("bez petli"));
  EXPECT_FALSE(d.log.contains("petla"));
}

// The program's own forms, on a workstation whose database cannot be reached: the refusal,
// every form still made with its global set, no message loop, and the globals cleared.
TEST_F(Start, RealFormsWithoutDatabaseRefuseAndEnd) {
  QFile ini(platform::paths::programFolder() + "/OstreliaPXD.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write(QString("[Polaczenie]\nSerwerBaza=%1/brak/OSTRELIA.FDB\n").arg(testenv::root()).toUtf8());
  ini.close();
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);

  TStartProgramu s = start_programu();
  s.inicjuj_jednostki = nullptr;
  s.inicjuj_aktualizacje = nullptr;
  s.jedyna_kopia = nullptr;
  s.inicjuj_aplikacje = nullptr;
  s.czekaj_na_watki = nullptr;
  s.zakonczenie = nullptr;
  bool widziane = false;
  auto formularze = s.formularze;
  s.formularze = [&] {
    auto f = formularze();
    f.push_back({"sprawdzenie", [&]() -> QObject* {
                   widziane = DM1 && PXD_brimal && edycja_ceny && nip_ed && ilosc_zmiana && przycz_zmiany && karnety_form;
                   return new QObject();
                 }});
    return f;
  };
  TFormularzeProgramu formy;
  // A start that failed ends the process with 1.
  EXPECT_EQ(uruchom_program(s, formy), 1);
  EXPECT_TRUE(widziane);
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_EQ(pytania.asked()[0].fontSize, 16);
  EXPECT_TRUE(aplikacja_konczy_prace());
  EXPECT_EQ(DM1, nullptr);
  EXPECT_EQ(PXD_brimal, nullptr);
  EXPECT_EQ(edycja_ceny, nullptr);
  EXPECT_EQ(karnety_form, nullptr);
}

// The real program started while this test holds the single-instance lock: it asks the
// holder to come forward and ends without a window.
TEST_F(Start, SecondCopyOfTheProgramActivatesTheFirstAndEnds) {
  platform::io::SingleInstance pierwsza(nazwa_kopii_programu(), nazwa_kopii_programu());
  ASSERT_TRUE(pierwsza.acquire()) << pierwsza.errorString().toStdString();
  int wezwan = 0;
  ASSERT_TRUE(pierwsza.listen([&] { ++wezwan; })) << pierwsza.errorString().toStdString();

  const QString program = QDir(QCoreApplication::applicationDirPath() + "/../../sales").absoluteFilePath("OstreliaPXD");
  ASSERT_TRUE(QFile::exists(program)) << program.toStdString();
  QProcess druga;
  druga.setProcessChannelMode(QProcess::MergedChannels);
  const QString dane = testenv::root() + "/dane-drugiej-kopii";
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OSTRELIA_DATA_DIR", dane);
  druga.setProcessEnvironment(env);
  druga.start(program, {});
  ASSERT_TRUE(druga.waitForStarted(5000));
  QDeadlineTimer limit(20000);
  while (druga.state() != QProcess::NotRunning && !limit.hasExpired()) {
    QCoreApplication::processEvents();
    druga.waitForFinished(20);
  }
  if (druga.state() != QProcess::NotRunning) {
    druga.kill();
    druga.waitForFinished(2000);
    FAIL() << "the second copy did not end: " << druga.readAll().toStdString();
  }
  EXPECT_EQ(druga.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(druga.exitCode(), 0) << druga.readAll().toStdString();
  for (QDeadlineTimer t(5000); wezwan == 0 && !t.hasExpired();) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(wezwan, 1);
  // It made nothing: no data folder, no database.
  EXPECT_FALSE(QDir(dane).exists());
}

namespace {

// A start that can open no window of its own says why in one line, in the language of what
// it was started by, and starts, makes and brings up to date nothing: this user's copy runs
// already (and is asked to the front), there is no display to open a window on, or the
// display named answers nobody, takes the connection and never answers (a frozen server, a
// stalled forwarded display), or refuses this user (a stale ssh session's, another account's).
enum class Ekran { KopiaDziala, BrakEkranu, NiktNieOdpowiada, Milczy, Odmawia };

struct StartBezOkna {
  const char* nazwa;
  Ekran ekran;
  bool przez_skrypt;  // scripts/run, else the program itself
  const char* wiersz;  // after "run: " or "OstreliaPXD: "; "%1": the display named
  int kod;
};

void PrintTo(const StartBezOkna& s, std::ostream* os) { *os << s.nazwa; }

class StartBezWlasnegoOkna : public Start, public ::testing::WithParamInterface<StartBezOkna> {};

// An X server that answers every connection's setup as a server refusing this user does.
class OdmawiajacySerwerX : public QTcpServer {
 public:
  OdmawiajacySerwerX() {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [s] {
          s->readAll();
          // Failed, the reason's length, protocol 11.0, the reason in 4-byte units, the reason.
          const QByteArray powod("No protocol specified\n");
          QByteArray odpowiedz(8, '\0');
          odpowiedz[1] = char(powod.size());
          odpowiedz[2] = 11;
          odpowiedz[6] = char((powod.size() + 3) / 4);
          s->write(odpowiedz + powod + QByteArray((4 - powod.size() % 4) % 4, '\0'));
          s->disconnectFromHost();
        });
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
};

}  // namespace

TEST_P(StartBezWlasnegoOkna, SaysWhyInOneLineAndStartsNothing) {
  const StartBezOkna& c = GetParam();
  std::unique_ptr<platform::io::SingleInstance> pierwsza;
  int wezwan = 0;
  if (c.ekran == Ekran::KopiaDziala) {
    pierwsza = std::make_unique<platform::io::SingleInstance>(nazwa_kopii_programu(), nazwa_kopii_programu());
    ASSERT_TRUE(pierwsza->acquire()) << pierwsza->errorString().toStdString();
    ASSERT_TRUE(pierwsza->listen([&] { ++wezwan; })) << pierwsza->errorString().toStdString();
  }
  // The display: X display n is TCP port 6000 + n, on a port the kernel chose. Nobody answers
  // at a port held bound but not listening.
  QString ekran;
  OdmawiajacySerwerX odmawiajacy;
  QTcpSocket zajety;
  QTcpServer milczacy;  // takes connections and never reads or answers them
  if (c.ekran == Ekran::NiktNieOdpowiada) {
    ASSERT_TRUE(zajety.bind(QHostAddress::LocalHost, 0));
    ekran = QStringLiteral("127.0.0.1:%1").arg(zajety.localPort() - 6000);
  } else if (c.ekran == Ekran::Milczy) {
    ASSERT_TRUE(milczacy.listen(QHostAddress::LocalHost, 0));
    ekran = QStringLiteral("127.0.0.1:%1").arg(milczacy.serverPort() - 6000);
  } else if (c.ekran == Ekran::Odmawia) {
    ASSERT_TRUE(odmawiajacy.listen(QHostAddress::LocalHost, 0));
    ekran = QStringLiteral("127.0.0.1:%1").arg(odmawiajacy.serverPort() - 6000);
  }
  // A build folder with the real program and a simulator that notes its start, nothing else.
  const QString program = QDir(QCoreApplication::applicationDirPath() + "/../../sales").absoluteFilePath("OstreliaPXD");
  const QString budowa = testenv::makeFolder("build");
  ASSERT_TRUE(QDir().mkpath(budowa + "/sales"));
  ASSERT_TRUE(QFile::link(program, budowa + "/sales/OstreliaPXD"));
  ASSERT_TRUE(QDir().mkpath(budowa + "/tests/sim/tool"));
  {
    QFile symulator(budowa + "/tests/sim/tool/ostrelia-sim");
    ASSERT_TRUE(symulator.open(QIODevice::WriteOnly));
    symulator.write("#!/bin/sh\ntouch \"$OSTRELIA_DATA_DIR/symulator\"\n");
    symulator.setPermissions(symulator.permissions() | QFile::ExeOwner);
  }
  // The demo database of an earlier start, which a start would bring up to date.
  const QString dane = testenv::makeFolder("dane");
  {
    QFile baza(dane + "/OSTRELIA.FDB");
    ASSERT_TRUE(baza.open(QIODevice::WriteOnly));
    baza.write("baza");
  }
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OSTRELIA_DATA_DIR", dane);
  env.insert("BUILD_DIR", budowa);
  if (c.ekran != Ekran::KopiaDziala) {
    for (const char* zmienna : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(zmienna);
    if (!ekran.isEmpty()) env.insert("DISPLAY", ekran);
  }
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setProcessEnvironment(env);
  p.start(c.przez_skrypt ? testenv::sourceDir() + "/scripts/run" : program, {});
  ASSERT_TRUE(p.waitForStarted(5000));
  // The running copy and the refusing server answer on this thread's loop.
  for (QDeadlineTimer limit(60000); p.state() != QProcess::NotRunning && !limit.hasExpired();) {
    QCoreApplication::processEvents();
    p.waitForFinished(20);
  }
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished(2000);
    FAIL() << "the start did not end: " << p.readAll().toStdString();
  }
  const QString wyjscie = QString::fromUtf8(p.readAll());
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << wyjscie.toStdString();
  EXPECT_EQ(p.exitCode(), c.kod) << wyjscie.toStdString();
  QString wiersz = QString::fromUtf8(c.wiersz);
  if (wiersz.contains("%1")) wiersz = wiersz.arg(ekran);
  EXPECT_EQ(wyjscie, (c.przez_skrypt ? "run: " : "OstreliaPXD: ") + wiersz + "\n");
  if (c.ekran == Ekran::KopiaDziala) {
    for (QDeadlineTimer t(5000); wezwan == 0 && !t.hasExpired();) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(wezwan, 1);
  }
  // The database as it was, and nothing beside it: no simulator, no print server's folder.
  EXPECT_EQ(QDir(dane).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"OSTRELIA.FDB"});
  QFile baza(dane + "/OSTRELIA.FDB");
  ASSERT_TRUE(baza.open(QIODevice::ReadOnly));
  EXPECT_EQ(baza.readAll(), QByteArray("baza"));
}

constexpr const char* kNieosiagalny =
    "nie można połączyć się z sesją graficzną (DISPLAY=%1): nikt tam nie odpowiada albo nie wpuszcza tego użytkownika";
constexpr const char* kBezEkranu = "potrzebna jest sesja graficzna: nie ustawiono ani DISPLAY, ani WAYLAND_DISPLAY";

INSTANTIATE_TEST_SUITE_P(
    Przypadki, StartBezWlasnegoOkna,
    ::testing::Values(
        StartBezOkna{"DrugaKopiaPrzezSkrypt", Ekran::KopiaDziala, true,
                     "the point of sale already runs for this user; its window is brought to the front", 0},
        StartBezOkna{"BezEkranuPrzezSkrypt", Ekran::BrakEkranu, true, kBezEkranu, 1},
        StartBezOkna{"BezEkranuProgram", Ekran::BrakEkranu, false, kBezEkranu, 1},
        StartBezOkna{"EkranBezSerweraPrzezSkrypt", Ekran::NiktNieOdpowiada, true, kNieosiagalny, 1},
        StartBezOkna{"EkranBezSerweraProgram", Ekran::NiktNieOdpowiada, false, kNieosiagalny, 1},
        StartBezOkna{"EkranMilczyPrzezSkrypt", Ekran::Milczy, true, kNieosiagalny, 1},
        StartBezOkna{"EkranMilczyProgram", Ekran::Milczy, false, kNieosiagalny, 1},
        StartBezOkna{"EkranOdmawiaPrzezSkrypt", Ekran::Odmawia, true, kNieosiagalny, 1},
        StartBezOkna{"EkranOdmawiaProgram", Ekran::Odmawia, false, kNieosiagalny, 1}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Another user of the machine runs a copy of their own: this user's start is not refused,
// while the update service's lock of a running program stays one for the whole machine.
TEST_F(Start, AnotherUsersCopyDoesNotStopThisUsersStart) {
  platform::io::NamedLock innego(platform::io::NamedLock::nameForAccount(nazwa_kopii_programu(), ::geteuid() + 1));
  bool istniala = false;
  ASSERT_TRUE(innego.create(&istniala));
  ASSERT_FALSE(istniala);
  TStartProgramu s = start_programu();
  EXPECT_TRUE(s.jedyna_kopia());
  // This user's second copy is refused.
  platform::io::SingleInstance druga(nazwa_kopii_programu(), nazwa_kopii_programu());
  EXPECT_FALSE(druga.acquire());
  EXPECT_TRUE(druga.errorString().isEmpty());
  // The update service sees every user's running program.
  RunFile run;
  ASSERT_TRUE(run.take("OstreliaPXD"));
  EXPECT_TRUE(ProgramRunning("OstreliaPXD"));
}

// An ordinary account's start through scripts/run where there is no XDG_RUNTIME_DIR (su,
// some kiosk logins), while another account has made /tmp/firebird-UID first: the till
// still starts, its engine's locks in the user's own data folder.
TEST_F(Start, AnotherAccountsFolderInTmpDoesNotStopTheStart) {
  testenv::InneKonto konto;
  if (!konto.jest()) GTEST_SKIP() << "needs root and useradd to make an ordinary account";
  char wzor[] = "/tmp/ostrelia-konto-XXXXXX";  // the account must reach it
  ASSERT_NE(::mkdtemp(wzor), nullptr);
  const QString folder = QString::fromLocal8Bit(wzor);
  const QString obcy = QStringLiteral("/tmp/firebird-%1").arg(konto.uid());
  struct Sprzataj {
    QString folder, obcy;
    ~Sprzataj() {
      QDir(folder).removeRecursively();
      QDir(obcy).removeRecursively();
    }
  } sprzataj{folder, obcy};
  ASSERT_EQ(::chmod(wzor, 0755), 0);
  ASSERT_FALSE(QFileInfo::exists(obcy)) << "left by another run: " << obcy.toStdString();
  ASSERT_TRUE(QDir().mkpath(obcy));
  ASSERT_EQ(::chown(QFile::encodeName(obcy).constData(), 1, 1), 0);  // daemon's, 0700
  ASSERT_EQ(::chmod(QFile::encodeName(obcy).constData(), 0700), 0);
  // A build folder whose program is the real one.
  ASSERT_TRUE(QDir().mkpath(folder + "/build/sales"));
  ASSERT_TRUE(QFile::link(QDir(QCoreApplication::applicationDirPath() + "/../../sales").absoluteFilePath("OstreliaPXD"),
                          folder + "/build/sales/OstreliaPXD"));
  ASSERT_TRUE(QDir().mkpath(folder + "/home"));
  ASSERT_EQ(::chown(QFile::encodeName(folder + "/home").constData(), konto.uid(), konto.uid()), 0);
  const QString dane = folder + "/home/dane";
  // Under the sanitizers the other account can neither read the leak suppressions nor write
  // the reports' folder: its copy checks everything but leaks, which other cases check.
  const QString sanitizery = qEnvironmentVariableIsSet("ASAN_OPTIONS") ? QStringLiteral("ASAN_OPTIONS=detect_leaks=0 ") : QString();
  std::unique_ptr<QProcess> p(konto.uruchom(
      QStringLiteral("exec env -i %4PATH=/usr/local/bin:/usr/bin:/bin HOME=%1/home OSTRELIA_DATA_DIR=%2 "
                     "BRIMAL_LOCK_DIR=%1/home/locks QT_QPA_PLATFORM=offscreen BUILD_DIR=%1/build %3/scripts/run")
          .arg(folder, dane, testenv::sourceDir(), sanitizery)));
  for (QDeadlineTimer t(90000); !QFile::exists(dane + "/OSTRELIA.FDB") && !t.hasExpired() && p->state() == QProcess::Running;)
    p->waitForFinished(50);
  EXPECT_TRUE(QFile::exists(dane + "/OSTRELIA.FDB")) << p->readAll().toStdString();
  ASSERT_EQ(p->state(), QProcess::Running) << p->readAll().toStdString();
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(dane + "/run/firebird").constData(), &st), 0);
  EXPECT_EQ(int(st.st_uid), konto.uid());
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(QDir(obcy).isEmpty());
  ::kill(static_cast<pid_t>(p->processId()), SIGTERM);
  if (!p->waitForFinished(20000)) {
    p->kill();
    p->waitForFinished(2000);
    FAIL() << "still running after SIGTERM";
  }
  EXPECT_EQ(p->exitCode(), 0) << p->readAll().toStdString();
}

// The running copy's answer to a later start: its minimised main window comes back.
TEST_F(Start, ActivationRestoresTheMinimisedMainWindow) {
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  TStartProgramu s = start_programu();
  ASSERT_TRUE(s.jedyna_kopia());
  DM1 = new TDM1();
  PXD_brimal = new TPXD_brimal();
  PXD_brimal->showMinimized();
  PXD_brimal->blokowanie->stop();  // no first login in this test
  ASSERT_TRUE(PXD_brimal->windowState() & Qt::WindowMinimized);

  platform::io::SingleInstance druga(nazwa_kopii_programu(), nazwa_kopii_programu());
  EXPECT_FALSE(druga.acquire());
  EXPECT_TRUE(druga.activateRunning());
  for (QDeadlineTimer t(5000); (PXD_brimal->windowState() & Qt::WindowMinimized) && !t.hasExpired();)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_FALSE(PXD_brimal->windowState() & Qt::WindowMinimized);
  delete PXD_brimal;
  delete DM1;
}

// Logging out sends SIGTERM: the program ends in order, with exit code 0, instead of
// staying on or dying half-way.
TEST_F(Start, TerminationSignalEndsTheProgramInOrder) {
  const QString program = QDir(QCoreApplication::applicationDirPath() + "/../../sales").absoluteFilePath("OstreliaPXD");
  const QString wlasny = testenv::makeFolder("sygnal");
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OSTRELIA_DATA_DIR", wlasny + "/dane");
  const QString folder_programu = testenv::makeFolder("sygnal/program");
  env.insert("OSTRELIA_PROGRAM_DIR", folder_programu);
  // The demo database is made by the create-db that travels beside the program.
  ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/scripts/create-db", folder_programu + "/create-db"));
  ASSERT_TRUE(QFile::link(testenv::sourceDir() + "/sql", folder_programu + "/sql"));
  env.insert("BRIMAL_LOCK_DIR", wlasny + "/locks");
  // Its one-copy lock is its own, not this process's.
  env.insert("XDG_RUNTIME_DIR", wlasny + "/runtime");
  env.insert("TMPDIR", testenv::makeFolder("sygnal/tmp"));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setProcessEnvironment(env);
  p.start(program, {});
  ASSERT_TRUE(p.waitForStarted(5000));
  // The database is made while the main window is created, after the handler is in place.
  for (QDeadlineTimer t(20000); !QFile::exists(wlasny + "/dane/OSTRELIA.FDB") && !t.hasExpired();)
    p.waitForFinished(20);
  ASSERT_EQ(p.state(), QProcess::Running) << p.readAll().toStdString();
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(2000);
    FAIL() << "still running after SIGTERM";
  }
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAll().toStdString();
  EXPECT_EQ(p.exitCode(), 0);
  // Not a normal close: the version that ran is not recorded.
  EXPECT_EQ(odczytaj_rej_string("Software\\BRIMAL\\Ostrelia\\", "Program", "OstatnioUruchomionaWersjaPXD", ""), "");
}

// A stop while a message box waits for the operator, here before the main loop even runs
// (the database cannot be reached): the box goes and the program ends in order, with 0 as
// every stop from outside.
TEST_F(Start, TerminationSignalEndsTheProgramWhileAMessageBoxIsUp) {
  const QString program = QDir(QCoreApplication::applicationDirPath() + "/../../sales").absoluteFilePath("OstreliaPXD");
  const QString wlasny = testenv::makeFolder("skrzynka");
  const QString folder = testenv::makeFolder("skrzynka/program");
  QFile ini(folder + "/OstreliaPXD.ini");
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  ini.write("[Polaczenie]\nSerwerBaza=127.0.0.1/1:/nie/ma/takiej.fdb\n");
  ini.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("OSTRELIA_DATA_DIR", wlasny + "/dane");
  env.insert("OSTRELIA_PROGRAM_DIR", folder);
  env.insert("BRIMAL_LOCK_DIR", wlasny + "/locks");
  // Its one-copy lock is its own, not this process's.
  env.insert("XDG_RUNTIME_DIR", wlasny + "/runtime");
  env.insert("TMPDIR", testenv::makeFolder("skrzynka/tmp"));
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setProcessEnvironment(env);
  p.start(program, {});
  ASSERT_TRUE(p.waitForStarted(5000));
  // Both connection attempts failed: the message box is up.
  QByteArray wyjscie;
  for (QDeadlineTimer t(20000); wyjscie.count("OstreliaPXD:") < 2 && !t.hasExpired();) {
    p.waitForReadyRead(50);
    wyjscie += p.readAll();
  }
  ASSERT_GE(wyjscie.count("OstreliaPXD:"), 2) << wyjscie.toStdString();
  QThread::msleep(500);
  ASSERT_EQ(p.state(), QProcess::Running) << wyjscie.toStdString();
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(2000);
    FAIL() << "still running with its message box after SIGTERM";
  }
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
}

// The windows the payment buttons and the product list choose through are the program's
// own once its units are set up.
TEST_F(Start, UnitsRegisterThePassPatientAndPoolWindows) {
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  TStartProgramu s = start_programu();
  s.inicjuj_jednostki();
  IPlatnosci_otoczenie& ot = platnosci_otoczenie_domyslne();
  int id = 0;
  platform::Currency saldo;
  platform::ui::ModalDriver d;
  d.expect("Tkarnety_form").click("Image1");
  d.expect("TDoplata").click("wyb_got");
  d.expect("Twybor_kuracjusza").click("Image1");
  d.expect("Tiden_wiz").click("Image2");
  d.expect("Twybor_basen").click("Image1");
  EXPECT_FALSE(ot.wybierz_karnet("1,00 zł.", id, saldo));
  EXPECT_TRUE(ot.doplata_karta(platform::Currency::fromInt(1)));
  EXPECT_FALSE(ot.wybierz_kuracjusza(id));
  EXPECT_EQ(ot.identyfikacja(1), 2);
  ASSERT_NE(WyborBasenuListySeam::current(), nullptr);
  EXPECT_FALSE(WyborBasenuListySeam::current()->wybierz_basen(id));
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  s.czekaj_na_watki();
}

// The updater starts the new release as soon as the program has closed: by then the ended
// copy no longer holds the one-copy lock, so the new one is not turned away.
TEST_F(Start, AtItsEndTheProgramLetsTheNextCopyStart) {
  TStartProgramu s = start_programu();
  s.inicjuj_jednostki = nullptr;
  s.inicjuj_aktualizacje = nullptr;
  s.inicjuj_aplikacje = nullptr;
  s.pokaz_powitanie = nullptr;
  s.formularze = nullptr;
  s.petla = [] {
    platform::io::SingleInstance druga(nazwa_kopii_programu(), nazwa_kopii_programu());
    EXPECT_FALSE(druga.acquire()) << "one copy while the program runs";
    return 0;
  };
  s.czekaj_na_watki = nullptr;
  TFormularzeProgramu formy;
  EXPECT_EQ(uruchom_program(s, formy), 0);
  platform::io::SingleInstance nastepna(nazwa_kopii_programu(), nazwa_kopii_programu());
  EXPECT_TRUE(nastepna.acquire()) << nastepna.errorString().toStdString();
}
