/*
 * Drives the main sales window TPXD_brimal on a freshly created shared database. It covers login
 * through the Tpassword dialog, the station lock timer, error handling for actions, update offers
 * and after-update mail, exit checks and the remote-support shortcut. The Pulpit fixture writes
 * the ini files and registry settings, scales all timers to 1%, and replaces process exit and file
 * opening with counters, so a test sees an end request without the process ending. ModalDriver
 * scripts each modal dialog in the order it will open, ScriptedQuestions answers and records
 * messages, and `ekrany_pulpitu()` holds replaceable callbacks for the screens the buttons open.
 */
#include "sales/main/glowne.h"
#include "sales/main/glowne_logowanie.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/powitanie_.h"
#include "common/helpers/QNV.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_siec.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "common/helpers/typy.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/db/DbError.h"
#include "platform/db/Transaction.h"
#include "platform/io/NamedLock.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/main/program.h"
#include "tests/sim/TestClock.h"
#include "tests/support/LocalServer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <stdexcept>

using namespace std::chrono_literals;
using platform::ui::ModalDriver;
using platform::ui::Questions;
using platform::ui::ScopedSeam;
using platform::ui::ScriptedQuestions;

namespace {

// Registry root for every setting written and read here.
const QString kKlucz = "Software\\BRIMAL\\Ostrelia\\";
// The exit question, checked by the login, lock and close tests.
const QString kPytanieKoniec = QStringLiteral("Czy chcesz zakończyć pracę?");

// Creates the parent folder and then writes the file. The ASSERT returns only from this helper, so
// the calling test goes on after a failed open.
void zapisz(const QString& plik, const QByteArray& tresc) {
  QDir().mkpath(QFileInfo(plik).absolutePath());
  QFile f(plik);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(tresc);
}

// Lets events through until the condition holds or the (generous) deadline passes.
bool doczekaj(const std::function<bool()>& warunek, int ms = 5000) {
  // Polls in 10 ms event slices. The last call reports the condition as it stands at the deadline,
  // so a condition met on the final pass still counts.
  QDeadlineTimer t(ms);
  while (!warunek() && !t.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return warunek();
}

// The main window on the demo database, with the question seam and short timers.
class Pulpit : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clears any end-of-program flag and screen callbacks a previous test left.
    wyczysc_zakonczenie_aplikacji();
    przywroc_ekrany_pulpitu();
    // All platform timers run at 1% of their length, so the lock and splash timers fire within the
    // tests' waits.
    platform::clock::setTimeScale(0.01);
    prog_ = platform::paths::programFolder() + '/';
    // Category 1 is named "Napoje" with group N; the category button test relies on it.
    zapisz(prog_ + "OstreliaPXDSK.ini", "[KATEGORIA1]\nNazwa=Napoje\npxd=N\n");
    testenv::DatabaseOptions o;
    o.fileName = "pxd.fdb";
    // Creates pxd.fdb and drops the returned handle at once. The window opens its own connection
    // through the ini written next.
    testenv::createSharedDatabase(true, o).reset();
    zapisz(prog_ + "OstreliaPXD.ini",
           QString("[Polaczenie]\nSerwerBaza=%1\n").arg(testenv::databasePath("pxd.fdb")).toUtf8());
    // Sales point BAR1 and station 3, with the station lock and the unpaid-table check off unless
    // a test turns them on.
    ustaw("Bar", "BAR1");
    ustaw("NumerStanowiska", "3");
    ustaw("BlokowanieStacjiKlienckiej", "0");
    ustaw("SprawdzanieRozliczeniaStolikow", "0");
    // An empty stored version lets the tests see whether a close records one.
    zapisz_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD", "");
    DM1 = new TDM1();
    zakonczone_ = 0;
    // Ending the process only increments a counter, so tests can check that an end was requested
    // exactly once.
    zakoncz_proces_hak() = [this] { ++zakonczone_; };
    // Files the program would open are collected instead.
    otwieracz_plikow() = [this](const QString& p) { otwarte_ << p; };
  }

  void TearDown() override {
    // Deletes the window first, then the data module and the splash, before the hooks and the
    // clock are restored.
    delete okno_;
    delete DM1;
    DM1 = nullptr;
    delete powitanie;
    powitanie = nullptr;
    przywroc_ekrany_pulpitu();
    // Restores an exit that ends the process at once with status 1.
    zakoncz_proces_hak() = [] { std::_Exit(1); };
    otwieracz_plikow() = nullptr;
    platform::clock::reset();
    // Puts back the scale saved when the fixture was constructed.
    platform::clock::setTimeScale(skala_);
    wyczysc_zakonczenie_aplikacji();
  }
  // The short timers are the desktop's own; the tests after it get the usual ones back.
  const double skala_ = platform::clock::timeScale();

  static void ustaw(const QString& nazwa, const QString& wartosc) {
    zapisz_rej_string(kKlucz, "OstreliaPXD", nazwa, wartosc);
  }

  // Runs one statement in its own committed transaction on a second connection, so the window's
  // connection sees the change.
  void sql(const QString& tekst) {
    auto c = testenv::openDatabase({"pxd.fdb"});
    platform::db::Transaction t(*c);
    t.start();
    t.executeImmediate(tekst);
    t.commit();
  }

  // Window shown; its first login is left to the test.
  TPXD_brimal* pokaz() {
    okno_ = new TPXD_brimal();
    okno_->show();
    // Stopped, so the test decides when `blokowanieTimer` brings up the first login.
    okno_->blokowanie->stop();
    return okno_;
  }

  // Shown and logged in with the password.
  TPXD_brimal* zalogowany(const QString& haslo = "1111") {
    pokaz();
    ModalDriver d;
    // The script is queued first. `blokowanieTimer` then opens Tpassword modally, and inside it
    // the driver types the password and presses Return.
    d.expect("Tpassword").type("haslo1", haslo).press("haslo1", Qt::Key_Return);
    okno_->blokowanieTimer();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    return okno_;
  }

  QString prog_;
  ScriptedQuestions pytania_;
  ScopedSeam<Questions> seam_{pytania_};
  TPXD_brimal* okno_ = nullptr;
  int zakonczone_ = 0;
  QStringList otwarte_;
};

}  // namespace

struct Blokada {
  bool wlaczona;
};

class PierwszeLogowanie : public Pulpit, public ::testing::WithParamInterface<bool> {};

TEST_P(PierwszeLogowanie, StartsTheUpdateAndSplashTimersAndTheLockFollowsTheSetting) {
  ustaw("BlokowanieStacjiKlienckiej", GetParam() ? "1" : "0");
  TPXD_brimal* w = zalogowany();
  // The default password logs in the operator the other tests expect.
  EXPECT_EQ(pxd_operator.nazwisko, "Kowalska Anna");
  EXPECT_TRUE(pytania_.asked().empty());
  // After the first login the update and splash timers run. The lock interval is always the scaled
  // `kBlokowanieMs`, but the timer runs only when the setting is 1.
  EXPECT_FALSE(w->pierwsze_logowanie());
  EXPECT_TRUE(w->uaktualnienie->isActive());
  EXPECT_TRUE(w->powitanie->isActive());
  EXPECT_EQ(w->blokowanie->interval(), platform::clock::scaled(kBlokowanieMs));
  EXPECT_EQ(w->blokowanie->isActive(), GetParam());
  EXPECT_FALSE(aplikacja_konczy_prace());
}

INSTANTIATE_TEST_SUITE_P(Blokowanie, PierwszeLogowanie, ::testing::Bool());

TEST_F(Pulpit, FirstLoginCancelledAndNoShowsTheLoginAgainThenYesEndsTheProgram) {
  TPXD_brimal* w = pokaz();
  // Answers No, then Yes. Each Cancel on the first login asks the exit question: No brings the
  // login back and Yes marks the program as ending.
  pytania_.answer(false).answer(true);
  ModalDriver d;
  d.expect("Tpassword").click("Image2").expect("Tpassword").click("Image2");
  w->blokowanieTimer();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(pytania_.asked().size(), 2u);
  // Each question is a yes/no with No as the default, in font size 22.
  for (const auto& p : pytania_.asked()) {
    EXPECT_TRUE(p.question);
    EXPECT_EQ(p.text, kPytanieKoniec);
    EXPECT_EQ(p.fontSize, 22);
    EXPECT_FALSE(p.defaultYes);
  }
  EXPECT_TRUE(aplikacja_konczy_prace());
  // With no login the operator id stays -1 and none of the three timers runs.
  EXPECT_EQ(pxd_operator.id, -1);
  EXPECT_FALSE(w->uaktualnienie->isActive());
  EXPECT_FALSE(w->powitanie->isActive());
  EXPECT_FALSE(w->blokowanie->isActive());
}

TEST_F(Pulpit, FirstLoginCancelledThenAPermittedLoginGoesOn) {
  TPXD_brimal* w = pokaz();
  // After a No the login returns, and a valid password there continues as a normal first login.
  pytania_.answer(false);
  ModalDriver d;
  d.expect("Tpassword").click("Image2").expect("Tpassword").type("haslo1", "2222").press("haslo1", Qt::Key_Return);
  w->blokowanieTimer();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania_.texts(), QStringList{kPytanieKoniec});
  EXPECT_EQ(pxd_operator.nazwisko, "Nowak Piotr");
  EXPECT_FALSE(aplikacja_konczy_prace());
  EXPECT_TRUE(w->uaktualnienie->isActive());
}

TEST_F(Pulpit, StationLockReturnsAfterAnActionAndOnlyAnOperatorWithARightLeavesIt) {
  ustaw("BlokowanieStacjiKlienckiej", "1");
  sql("delete from OPERATORZY_PRAWA where ID_OPERATORA = 3");                 // Nowak: no right
  sql("delete from OPERATORZY_PRAWA where ID_OPERATORA = 4 and ID_PRAWA = 149");  // Zofia: 150 only
  TPXD_brimal* w = zalogowany();
  int otwarcia = 0;
  bool licznik_w_trakcie = true;
  // The tables screen is replaced by a counter that also records whether the lock timer was
  // running while the screen was open.
  ekrany_pulpitu().stoliki = [&] {
    ++otwarcia;
    licznik_w_trakcie = w->blokowanie->isActive();
  };
  w->blokowanie->stop();
  w->JvTransparentButton1->click();
  EXPECT_EQ(otwarcia, 1);
  // The action pauses the lock timer while its screen is open and starts it again afterwards.
  EXPECT_FALSE(licznik_w_trakcie);
  EXPECT_TRUE(w->blokowanie->isActive());

  // The lock comes by itself: a cancel and an operator without the rights just show the
  // login again, with no way out offered.
  ModalDriver d(10s);
  // Three logins in turn: a cancel, an operator with no right left, then the one with right 150.
  // Nothing here calls the timer; the restarted lock opens each login itself.
  d.expect("Tpassword").click("Image2");
  d.expect("Tpassword").type("haslo1", "2222").press("haslo1", Qt::Key_Return);
  d.expect("Tpassword").type("haslo1", "9999").press("haslo1", Qt::Key_Return);
  // `doczekaj` keeps events flowing until the script is used up and the operator has changed.
  EXPECT_TRUE(doczekaj([&] { return d.finished() && pxd_operator.nazwisko == "Kierownik Zofia"; }, 10000))
      << d.report().toStdString();
  // Unlike the first login, a cancel here asks no exit question.
  EXPECT_TRUE(pytania_.asked().empty()) << pytania_.texts().join('|').toStdString();
  EXPECT_FALSE(aplikacja_konczy_prace());
  EXPECT_TRUE(w->blokowanie->isActive());
  EXPECT_TRUE(w->uaktualnienie->isActive());
  w->blokowanie->stop();
}

TEST_F(Pulpit, LockButtonAfterTheFirstLoginIsAStationLock) {
  TPXD_brimal* w = zalogowany();
  ModalDriver d;
  d.expect("Tpassword").click("Image2").expect("Tpassword").type("haslo1", "2222").press("haslo1", Qt::Key_Return);
  // After the first login, Image2 opens the station lock. A cancel shows the login again with no
  // question, and a second operator then becomes current.
  w->Image2->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(pytania_.asked().empty());
  EXPECT_EQ(pxd_operator.nazwisko, "Nowak Piotr");
  EXPECT_FALSE(w->blokowanie->isActive());  // locking is off
}

// One error case: its test name, the action that throws, the expected start of the message, and
// whether the program ends.
struct BladAkcji {
  const char* nazwa;
  std::function<void()> rzuc;
  const char* komunikat;  // start of the message shown
  bool koniec;            // the program ends
};
void PrintTo(const BladAkcji& b, std::ostream* os) { *os << b.nazwa; }

class AkcjaZBledem : public Pulpit, public ::testing::WithParamInterface<BladAkcji> {};

TEST_P(AkcjaZBledem, RestoresTheLockTimerAndEndsOnlyOnALostConnection) {
  ustaw("BlokowanieStacjiKlienckiej", "1");
  TPXD_brimal* w = zalogowany();
  // The history screen is replaced by the throwing action, so the error comes out of the button's
  // click handler.
  ekrany_pulpitu().historia = GetParam().rzuc;
  w->historia_sprzedazy->click();
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_FALSE(pytania_.asked()[0].question);
  EXPECT_TRUE(pytania_.asked()[0].text.startsWith(QString::fromUtf8(GetParam().komunikat)))
      << pytania_.asked()[0].text.toStdString();
  // Only a lost connection ends the program, once, and leaves the lock timer stopped; every other
  // error keeps it running.
  EXPECT_EQ(aplikacja_konczy_prace(), GetParam().koniec);
  EXPECT_EQ(zakonczone_, GetParam().koniec ? 1 : 0);
  EXPECT_EQ(w->blokowanie->isActive(), !GetParam().koniec);
  w->blokowanie->stop();
}

// Errors after which the program goes on; a library's English text never reaches the
// operator, our own Polish one does.
static std::vector<BladAkcji> bledy_zwykle() {
  // A standard exception shows the generic Polish message and KomunikatBledu shows its own text. A
  // database error while connected is shown in Polish, with the duplicate-key error getting its
  // own wording.
  return {
      BladAkcji{"Ordinary", [] { throw std::out_of_range("vector::_M_range_check"); },
                "Wystąpił nieoczekiwany błąd programu !!!", false},
      BladAkcji{"OwnMessage", [] { throw KomunikatBledu("Coś poszło nie tak"); }, "Coś poszło nie tak", false},
      BladAkcji{"ConstraintWhileConnected",
                [] { throw platform::db::DbError("violation of PRIMARY or UNIQUE KEY constraint", {335544665}); },
                "Taki zapis już istnieje w bazie danych.", false},
      BladAkcji{"OtherDatabaseErrorWhileConnected",
                [] { throw platform::db::DbError("arithmetic exception, numeric overflow", {335544321}); },
                "Błąd bazy danych !!!", false},
  };
}

static std::vector<BladAkcji> wszystkie_bledy() {
  std::vector<BladAkcji> b = bledy_zwykle();
  // Neither of these two errors carries a code, so they are told apart by their text; both end the
  // program.
  b.push_back({"Shutdown", [] { throw platform::db::DbError("connection shutdown"); },
               "Zostałeś odłączony od bazy danych!\r\nProgram zostanie zamknięty.", true});
  b.push_back({"NetworkText", [] { throw platform::db::DbError("Unable to complete network request to host \"srv\"."); },
               "Błąd fizycznego połączenia sieci komputerowej !!!!", true});
  return b;
}

// Each generated test is named after the case's `nazwa`.
INSTANTIATE_TEST_SUITE_P(Bledy, AkcjaZBledem, ::testing::ValuesIn(wszystkie_bledy()),
                         [](const auto& info) { return std::string(info.param.nazwa); });

namespace {

// Presses a window's button as a finger does: the press goes through the application's
// event delivery, where errors of its slot are handled.
void nacisnij(QWidget* okno, const char* nazwa) {
  auto* b = okno->findChild<QPushButton*>(nazwa);
  ASSERT_NE(b, nullptr) << nazwa;
  // Press and release at the button's centre go through `QApplication::sendEvent`, so the clicked
  // signal fires inside the application's event dispatch rather than from a direct call.
  const QPointF c = QRectF(b->rect()).center();
  QMouseEvent down(QEvent::MouseButtonPress, c, b->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(b, &down);
  QMouseEvent up(QEvent::MouseButtonRelease, c, b->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(b, &up);
}

// A modal window of the desktop whose "zly" button raises the given error.
void okno_z_bledem(const std::function<void()>& rzuc) {
  QDialog okno;
  // ModalDriver recognises the dialog by this object name.
  okno.setObjectName("This_lista");
  auto* zly = new QPushButton("zly", &okno);
  zly->setObjectName("zly");
  auto* zamknij = new QPushButton("zamknij", &okno);
  zamknij->setObjectName("zamknij");
  // Moved down, so the two buttons do not overlap and each press hits its own button.
  zamknij->move(0, 40);
  QObject::connect(zly, &QPushButton::clicked, &okno, [rzuc] { rzuc(); });
  QObject::connect(zamknij, &QPushButton::clicked, &okno, &QDialog::accept);
  // Blocks until zamknij accepts the dialog.
  okno.exec();
}

}  // namespace

// An error raised in a slot of a modal window reaches the one handler of the program: the
// operator reads Polish once, the window goes on, closes normally and opens again.
class BladWOknie : public Pulpit, public ::testing::WithParamInterface<BladAkcji> {};

TEST_P(BladWOknie, IsHandledOnceAndTheWindowGoesOn) {
  TPXD_brimal* w = zalogowany();
  const auto rzuc = GetParam().rzuc;
  // Every click on the history button opens the throwing dialog again.
  ekrany_pulpitu().historia = [&] { okno_z_bledem(rzuc); };
  ModalDriver d;
  // In the first showing the failing button is pressed and the dialog is then closed. The second
  // showing is only closed, which shows the dialog still opens after the error.
  d.expect("This_lista").run([](QWidget* o) { nacisnij(o, "zly"); }).run([](QWidget* o) { nacisnij(o, "zamknij"); });
  d.expect("This_lista").click("zamknij");
  w->historia_sprzedazy->click();
  w->historia_sprzedazy->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // Exactly one message, although the error passes through the dialog's own event loop.
  ASSERT_EQ(pytania_.asked().size(), 1u) << pytania_.texts().join('|').toStdString();
  EXPECT_TRUE(pytania_.asked()[0].text.startsWith(QString::fromUtf8(GetParam().komunikat)))
      << pytania_.asked()[0].text.toStdString();
  EXPECT_FALSE(aplikacja_konczy_prace());
  EXPECT_EQ(zakonczone_, 0);
}

// Only the errors after which the program goes on.
INSTANTIATE_TEST_SUITE_P(Bledy, BladWOknie, ::testing::ValuesIn(bledy_zwykle()),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The connection went away under a window: its first database error ends the program in
// order with one Polish message, whatever the layer's own words were.
TEST_F(Pulpit, LostConnectionInsideAModalWindowEndsTheProgramWithOneMessage) {
  TPXD_brimal* w = zalogowany();
  ekrany_pulpitu().historia = [] {
    okno_z_bledem([] {
      // The data module is disconnected before the throw, so the error is met with no connection
      // and ends the program whatever its text says.
      DM1->rozlacz();
      throw platform::db::DbError("The database is not connected.");
    });
  };
  ModalDriver d;
  d.expect("This_lista").run([](QWidget* o) { nacisnij(o, "zly"); }).run([](QWidget* o) { nacisnij(o, "zamknij"); });
  w->historia_sprzedazy->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(aplikacja_konczy_prace());
  EXPECT_EQ(zakonczone_, 1);
  ASSERT_EQ(pytania_.asked().size(), 1u) << pytania_.texts().join('|').toStdString();
  // The network message is shown, not the thrown text.
  EXPECT_TRUE(pytania_.asked()[0].text.startsWith("Błąd fizycznego połączenia sieci komputerowej !!!!"));
}

namespace {

// Registry keys the update component reads: its base folder, and this client's entry with the
// program folder.
const QString kQnv = "\\Software\\brimal\\QNV";
const QString kQnvKlient = "\\Software\\brimal\\QNV\\OstreliaPXD";

}  // namespace

struct Przygotowana {
  const char* nazwa;
  QByteArray plik;  // null: none
  bool oferta;
};
void PrintTo(const Przygotowana& p, std::ostream* os) { *os << p.nazwa; }

class OfertaAktualizacji : public Pulpit, public ::testing::WithParamInterface<Przygotowana> {};

TEST_P(OfertaAktualizacji, ShownForANewerPreparedVersionOnly) {
  // The pipe name is set in the environment before the update component is initialised.
  qputenv("QNV_PIPE_NAME", (testenv::root() + "/qnv.sock").toLocal8Bit());
  wyczysc_aktualizacje();
  platform::settings::Registry reg(platform::settings::Registry::Root::LocalMachine);
  reg.writeValue(kQnv, "", testenv::makeFolder("qnv") + "/QNV");
  reg.writeValue(kQnvKlient, "", "POS");
  reg.writeValue(kQnvKlient, "Katalog", platform::paths::programFolder());
  QDir(prog_ + "Update").removeRecursively();
  // The prepared version is compared with the running 2.1.320; only 2.1.321 is higher and shows
  // the offer.
  if (!GetParam().plik.isNull()) zapisz(prog_ + "Update/nwersja.inf", GetParam().plik);
  inicjuj_aktualizacje("OstreliaPXD", false);

  TPXD_brimal* w = zalogowany();
  // Called directly instead of waiting for the update timer.
  w->uaktualnienieTimer();
  // Visibility is checked relative to the window, which holds the update panel.
  EXPECT_EQ(w->p_akt->isVisibleTo(w), GetParam().oferta);
  if (GetParam().oferta) {
    // Both the label's html property and its plain text carry the offered version.
    EXPECT_TRUE(w->nwersjalabel->property("html").toString().contains("<b>2.1.321</b>"));
    EXPECT_TRUE(w->nwersjalabel->text().contains("2.1.321"));
  }
  // Shuts the update component down and clears it for the next case.
  zakoncz_aktualizacje();
  wyczysc_aktualizacje();
}

INSTANTIATE_TEST_SUITE_P(Wersje, OfertaAktualizacji,
                         ::testing::Values(Przygotowana{"Newer", "2.1.321\r\n", true},
                                           Przygotowana{"Same", "2.1.320\r\n", false},
                                           Przygotowana{"Older", "2.1.300\r\n", false},
                                           Przygotowana{"None", QByteArray(), false}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Pulpit, AfterUpdateMailGoesOnTheFirstRunOfANewVersionOnly) {
  const QString maildir = testenv::makeFolder("maildir");
  // The mail sink stores each message as a file in the "new" subfolder of this maildir.
  for (const char* sub : {"cur", "new", "tmp"}) QDir(maildir).mkpath(sub);
  auto sink = testenv::startSmtpSink(maildir);
  ASSERT_TRUE(sink->running());
  testenv::SilentServer cichy;  // the public-address service never answers
  // Mail goes to the local sink with no account, password or blind copy. The public-address lookup
  // goes to the silent server with a 300 ms limit, so it gives up quickly.
  TKonfiguracjaSieci k = konfiguracja_sieci();
  k.stan_polaczenia = [] { return true; };
  k.serwer_poczty = "127.0.0.1";
  k.port_poczty = sink->port();
  k.konto_poczty.clear();
  k.haslo_poczty.clear();
  k.ukryta_kopia.clear();
  k.adres_ip = QStringLiteral("http://127.0.0.1:%1/ip").arg(cichy.port());
  k.limit_ip = 300ms;
  k.limit_poczty = 10000ms;
  ustaw_konfiguracje_sieci(k);
  zapisz(prog_ + "CoNowego.txt", "Nowości\n");
  // The stored 21310 is below the running 21320, which marks this run as the first of a new
  // version.
  zapisz_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD", "21310");
  zapisz_rej_string(kKlucz, "Siec", "AdresRaportuAktualizacji", "raporty@ostrelia.test");

  auto maile = [&] { return QDir(maildir + "/new").entryList(QDir::Files); };
  TPXD_brimal* w = zalogowany();
  powitanie = new Tpowitanie();
  // The splash tick deletes the splash and sets the global back to null, stops its timer and opens
  // the what's-new file.
  w->powitanieTimer();
  EXPECT_EQ(powitanie, nullptr);
  EXPECT_FALSE(w->powitanie->isActive());
  EXPECT_EQ(otwarte_, QStringList{prog_ + "CoNowego.txt"});
  // Waits for the worker threads and then, with a 15 s limit, for the network threads that send
  // the mail.
  czekaj_na_watki();
  EXPECT_TRUE(czekaj_na_watki_sieci(15s));
  ASSERT_EQ(maile().size(), 1);
  QFile m(maildir + "/new/" + maile()[0]);
  ASSERT_TRUE(m.open(QIODevice::ReadOnly));
  const QByteArray tresc = m.readAll();
  // The mail names the previous and current versions, from the prefix `poprzednia_wersja_tematu`
  // builds.
  EXPECT_TRUE(tresc.contains("2.1.310 - 2.1.320")) << tresc.toStdString();
  EXPECT_TRUE(tresc.contains("raporty@ostrelia.test"));

  // A normal close records the version; the next start sends nothing.
  pytania_.answer(true);
  // The Yes answer closes the window, and the normal close records 21320.
  w->Image1->click();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD", ""), "21320");
  powitanie = new Tpowitanie();
  // Another splash tick now finds the version current, so no second mail is sent and no file is
  // opened again.
  w->powitanieTimer();
  czekaj_na_watki();
  EXPECT_TRUE(czekaj_na_watki_sieci(15s));
  EXPECT_EQ(maile().size(), 1);
  EXPECT_EQ(otwarte_.size(), 1);
  przywroc_konfiguracje_sieci();
}

// Without the mail server or the report's recipient set, the report not sent goes to the
// log; the first touch after an update is not held up by a message.
TEST_F(Pulpit, AfterUpdateMailNotSetUpIsLoggedNotShown) {
  // The handler is a plain function pointer, so the lambda captures nothing and fills a static
  // list instead.
  static QStringList ostrzezenia;
  ostrzezenia.clear();
  const QtMessageHandler poprzedni = qInstallMessageHandler([](QtMsgType typ, const QMessageLogContext&, const QString& t) {
    if (typ == QtWarningMsg) ostrzezenia << t;
  });
  zapisz_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD", "21310");
  // The default network settings used here have neither the mail server nor the recipient set.
  przywroc_konfiguracje_sieci();
  TPXD_brimal* w = zalogowany();
  powitanie = new Tpowitanie();
  w->powitanieTimer();
  czekaj_na_watki();
  EXPECT_TRUE(czekaj_na_watki_sieci(5s));
  // The previous handler goes back before the checks, so later output is handled normally.
  qInstallMessageHandler(poprzedni);
  EXPECT_TRUE(pytania_.asked().empty()) << pytania_.texts().join('|').toStdString();
  // The unsent report is logged exactly once as a warning.
  EXPECT_EQ(ostrzezenia.filter("Nie wysłano raportu aktualizacji").size(), 1) << ostrzezenia.join('|').toStdString();
  w->blokowanie->stop();
}

TEST(WersjaProgramu, NewVersionWhenTheStoredOneIsOlderOrUnknown) {
  const struct {
    const char* zapisana;
    bool nowa;
  } przypadki[] = {{"", true}, {"abc", true}, {"21310", true}, {"21320", false}, {"21400", false}};
  for (const auto& p : przypadki) EXPECT_EQ(nowa_wersja_programu(p.zapisana, 21320), p.nowa) << p.zapisana;
  // "21310" gives the prefix "2.1.310 - "; the three-character "213" gives none.
  EXPECT_EQ(poprzednia_wersja_tematu("21310"), "2.1.310 - ");
  EXPECT_EQ(poprzednia_wersja_tematu("213"), "");
}

TEST(SerwisZdalny, AccessCodeInThreeGroups) {
  EXPECT_EQ(kod_dostepu_tekst(123456789), "Kod dostępu: 123 456 789");
  // 100 draws all stay within nine digits.
  for (int i = 0; i < 100; ++i) {
    const int k = losuj_kod_dostepu();
    EXPECT_GE(k, 100000000);
    EXPECT_LE(k, 999999999);
  }
}

TEST_F(Pulpit, BarcodeTypedAnywhereOnTheWindowLandsInTheBarcodeField) {
  TPXD_brimal* w = zalogowany();
  w->blokowanie->stop();
  // Keys reach only the active window.
  QApplication::setActiveWindow(w);
  // Waits until the window system reports the window as active.
  ASSERT_TRUE(doczekaj([&] { return w->isActiveWindow(); }));
  w->JvTransparentButton1->setFocusPolicy(Qt::StrongFocus);
  // Focus starts on a button, so the first digit arrives away from Edit1.
  w->JvTransparentButton1->setFocus();
  // Keys go where the focus is, as the window system delivers them.
  auto wpisz = [&](const QString& kod) {
    for (const QChar c : kod) {
      // The key code comes from the digit: '5' gives Qt::Key_0 + 5, which is Qt::Key_5. The
      // character itself is the event text.
      QKeyEvent e(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
      // Each key goes to whatever has focus now, so once the first digit moves focus to Edit1, the
      // rest follow it there.
      QWidget* cel = QApplication::focusWidget() ? QApplication::focusWidget() : w;
      QApplication::sendEvent(cel, &e);
      QCoreApplication::processEvents();
    }
  };
  wpisz("5901234123457");
  EXPECT_EQ(w->Edit1->text(), "5901234123457");
  // The focus stays in the barcode field after the code.
  EXPECT_EQ(w->focusWidget(), w->Edit1);
  // The focus went elsewhere: the next code starts the field afresh.
  w->JvTransparentButton1->setFocus();
  wpisz("4006381333931");
  // The second code replaces the first instead of being appended to it.
  EXPECT_EQ(w->Edit1->text(), "4006381333931");
  // Tab, Enter and space are left to the control that has them.
  w->JvTransparentButton1->setFocus();
  for (int klawisz : {int(Qt::Key_Tab), int(Qt::Key_Return), int(Qt::Key_Space)}) {
    QKeyEvent e(QEvent::KeyPress, klawisz, Qt::NoModifier);
    // False means the window's shortcut handler did not take the key.
    EXPECT_FALSE(w->FormShortCut(&e));
  }
  EXPECT_EQ(w->Edit1->text(), "4006381333931");
}

// One unpaid row: its case name, sales point, table number, operator, and whether the close still
// goes ahead.
struct Stolik {
  const char* nazwa;
  const char* bar;
  int stolik;
  const char* operator_;
  bool zamyka;
};
void PrintTo(const Stolik& s, std::ostream* os) { *os << s.nazwa; }

class Zamykanie : public Pulpit, public ::testing::WithParamInterface<Stolik> {};

TEST_P(Zamykanie, RefusedWhileThisOperatorHasUnpaidTablesOfThisSalesPoint) {
  ustaw("SprawdzanieRozliczeniaStolikow", "1");
  TPXD_brimal* w = zalogowany();
  // The row is inserted after the login, so the check at exit finds it.
  sql(QString("insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, OPERATOR) values (9001, '%1', %2, '%3')")
          .arg(GetParam().bar)
          .arg(GetParam().stolik)
          .arg(GetParam().operator_));
  pytania_.answer(true);
  w->Image1->click();
  // A refused close adds its message after the exit question. The version is recorded only when
  // the window really closes.
  EXPECT_EQ(!w->isVisible(), GetParam().zamyka);
  QStringList oczekiwane{kPytanieKoniec};
  if (!GetParam().zamyka) oczekiwane << "Nie rozliczono wszystkich stolików. Nie można zamknąć!";
  EXPECT_EQ(pytania_.texts(), oczekiwane);
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD", ""),
            GetParam().zamyka ? "21320" : "");
}

INSTANTIATE_TEST_SUITE_P(Stoliki, Zamykanie,
                         ::testing::Values(Stolik{"OwnTable", "BAR1", 12, "Kowalska Anna", false},
                                           Stolik{"OtherOperator", "BAR1", 12, "Nowak Piotr", true},
                                           Stolik{"OtherSalesPoint", "BAR2", 12, "Kowalska Anna", true},
                                           Stolik{"CounterBasket", "BAR1", -3, "Kowalska Anna", true}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Pulpit, ExitAnsweredNoStaysOpen) {
  TPXD_brimal* w = zalogowany();
  // No to the exit question leaves the window open and ends nothing.
  pytania_.answer(false);
  w->Image1->click();
  EXPECT_TRUE(w->isVisible());
  EXPECT_FALSE(aplikacja_konczy_prace());
}

TEST_F(Pulpit, CounterReceiptOpensTheBillScreenUnderItsLock) {
  TPXD_brimal* w = zalogowany();
  QString tytul;
  int stolik = 0;
  bool zajete = false;
  // The bill screen records its title and table and, through a second lock object, checks that the
  // counter-receipt lock for BAR1 and table -3 is held while it is open.
  ekrany_pulpitu().rachunek = [&](const QString& t, int s) {
    tytul = t;
    stolik = s;
    TUnikat inny;
    zajete = inny.SprawdzAntywny("PXDsp_BAR1", -3);
  };
  w->paragon_lista->click();
  EXPECT_EQ(tytul, "BIEŻĄCY PARAGON");
  EXPECT_EQ(stolik, -3);
  EXPECT_TRUE(zajete);
  EXPECT_TRUE(pytania_.asked().empty());

  // Held on another workstation: its message, and no bill screen.
  auto druga = testenv::openDatabase({"pxd.fdb"});
  // The same lock taken on a second connection makes the button refuse with a message instead of
  // opening the screen.
  TUnikat obcy(druga.get());
  ASSERT_TRUE(obcy.Dodaj("PXDsp_BAR1", -3, 2, 0));
  tytul.clear();
  w->paragon_lista->click();
  EXPECT_TRUE(tytul.isEmpty());
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_TRUE(pytania_.asked()[0].text.startsWith("Sprzedaż na paragon")) << pytania_.asked()[0].text.toStdString();
}

namespace {

// A stand-in support client: a shell script that records its arguments and then behaves
// as told (keeps running holding the client's name, ends at once, ...).
QString klient(const QString& nazwa, const QString& zachowanie) {
  // Writes an executable shell script that appends its arguments to serwis.log and then runs the
  // given commands. The log is removed first, so each case reads only its own calls.
  const QString plik = testenv::makeFolder("serwis") + '/' + nazwa;
  const QString log = testenv::root() + "/serwis.log";
  QFile::remove(log);
  zapisz(plik, QString("#!/bin/sh\necho \"$@\" >> '%1'\n%2\n").arg(log, zachowanie).toUtf8());
  QFile::setPermissions(plik, QFile::permissions(plik) | QFileDevice::ExeOwner);
  return plik;
}

// Each log line holds one call's arguments; with no log the list is empty.
QStringList wywolania() {
  QFile f(testenv::root() + "/serwis.log");
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

}  // namespace

struct Klient {
  const char* nazwa;
  const char* skrypt;  // empty: no client program
  bool dziala;         // a client holds the name before the start
  const char* wynik;
};
void PrintTo(const Klient& k, std::ostream* os) { *os << k.nazwa; }

class SerwisZdalnyKlient : public ::testing::TestWithParam<Klient> {};

TEST_P(SerwisZdalnyKlient, ShowsTheCodeOnlyForAClientThatKeepsRunningAndNeverWaitsLong) {
  // The remote-support start runs at a 0.1 time scale for this test.
  sim::TimeScale skala(0.1);
  ScriptedQuestions pytania;
  ScopedSeam<Questions> seam(pytania);
  TSerwisZdalny s;
  s.host = "serwis.test";
  // An empty script means the program path points into a folder that does not exist.
  s.program = *GetParam().skrypt ? klient("winvnc_SC.exe", GetParam().skrypt) : testenv::root() + "/brak/winvnc_SC.exe";
  std::unique_ptr<platform::io::NamedLock> stary;
  if (GetParam().dziala) {
    // A client that does not let go of its name when told to stop.
    stary = std::make_unique<platform::io::NamedLock>(mutex_serwisu_zdalnego());
    ASSERT_TRUE(stary->create());
  }
  uruchom_serwis_zdalny(s, 123456789);
  platform::clock::reset();
  ASSERT_EQ(pytania.asked().size(), 1u);
  EXPECT_FALSE(pytania.asked()[0].question);
  EXPECT_EQ(pytania.asked()[0].text, QString::fromUtf8(GetParam().wynik));
  // With the name held, the script is called with "-kill". The script exits without freeing the
  // lock, so the start ends in the error.
  if (GetParam().dziala && *GetParam().skrypt) {
    doczekaj([] { return !wywolania().isEmpty(); });
    EXPECT_EQ(wywolania().value(0), "-kill");
  } else if (QString(GetParam().wynik).startsWith("Kod")) {
    // A running client is started with the code, the host on port 5499 and "-noregistry".
    EXPECT_EQ(wywolania().value(0), "-id 123456789 -connect serwis.test:5499 -noregistry");
  }
}

// Only a client still running after the start gives the code. One that exits at once, a missing
// program, and an old client holding the name all give "Błąd !!!".
INSTANTIATE_TEST_SUITE_P(
    Klienci, SerwisZdalnyKlient,
    ::testing::Values(Klient{"KeepsRunning", "exec sleep 1", false, "Kod dostępu: 123 456 789"},
                      Klient{"EndsAtOnce", "exit 1", false, "Błąd !!!"},
                      Klient{"Missing", "", false, "Błąd !!!"},
                      Klient{"OldClientNeverLetsGo", "exit 0", true, "Błąd !!!"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Pulpit, ShiftF12WhileTheLoginIsOpenDoesNothing) {
  TPXD_brimal* w = pokaz();
  // The remote-support program path the shortcut reads.
  zapisz_rej_string(kKlucz, "Program", "SerwisZdalny", klient("winvnc_SC.exe", "exit 1"));
  bool wziete = true;
  ModalDriver d;
  d.expect("Tpassword").run([&](QWidget*) {
     QKeyEvent e(QEvent::KeyPress, Qt::Key_F12, Qt::ShiftModifier);
     // Shift+F12 is sent while Tpassword is open, and the result is kept for the check after the
     // login.
     wziete = w->ApplicationEvents1ShortCut(&e);
   }).type("haslo1", "1111").press("haslo1", Qt::Key_Return);
  w->blokowanieTimer();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_FALSE(wziete);
  EXPECT_TRUE(pytania_.asked().empty());
  // With the desktop free it starts remote support.
  QKeyEvent e(QEvent::KeyPress, Qt::Key_F12, Qt::ShiftModifier);
  // Once logged in, the shortcut is taken and starts the client that exits at once, so the error
  // message is shown.
  EXPECT_TRUE(w->ApplicationEvents1ShortCut(&e));
  EXPECT_EQ(pytania_.texts(), QStringList{"Błąd !!!"});
  w->blokowanie->stop();
}

TEST_F(Pulpit, ShiftF12WhileTheWaitWindowShowsDoesNothing) {
  TPXD_brimal* w = zalogowany();
  w->blokowanie->stop();
  zapisz_rej_string(kKlucz, "Program", "SerwisZdalny", klient("winvnc_SC.exe", "exit 1"));
  {
    // While the wait window scope is open, the shortcut is not taken and nothing starts.
    WaitWindowScope czekaj(17);
    QKeyEvent e(QEvent::KeyPress, Qt::Key_F12, Qt::ShiftModifier);
    EXPECT_FALSE(w->ApplicationEvents1ShortCut(&e));
  }
  EXPECT_TRUE(pytania_.asked().empty()) << pytania_.texts().join('|').toStdString();
}

// The check of unpaid tables that cannot run counts as unpaid: neither the exit nor the
// report goes ahead, and the operator is told once why.
TEST_F(Pulpit, UnsettledTablesCheckThatFailsRefusesExitAndReportWithOneMessage) {
  ustaw("SprawdzanieRozliczeniaStolikow", "1");
  TPXD_brimal* w = zalogowany();
  w->blokowanie->stop();
  int raporty = 0;
  ekrany_pulpitu().raport_operatora = [&](const auto&) { ++raporty; };
  // A name the database cannot take: the query fails while the connection is fine.
  pxd_operator.nazwisko = "Kowalska ☺";
  pytania_.answer(true);
  w->Image1->click();
  w->drukuj_rozliczenie->click();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(raporty, 0);
  const QString blad = "Nie udało się sprawdzić rozliczenia stolików !!!\n\rSpróbuj ponownie.";
  // The exit, answered Yes, and the report both show the same failure once each. Neither goes
  // ahead and no end is requested.
  EXPECT_EQ(pytania_.texts(), (QStringList{kPytanieKoniec, blad, blad}));
  EXPECT_FALSE(aplikacja_konczy_prace());
  // A refused exit records no version.
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD", ""), "");
}

// Only the operator's close records the version that ran.
TEST_F(Pulpit, EndOfTheProgramWithoutTheExitButtonRecordsNoVersion) {
  TPXD_brimal* w = zalogowany();
  w->blokowanie->stop();
  // `zakoncz_aplikacje` marks the end, and the window closed after it skips the version write.
  zakoncz_aplikacje();
  w->close();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(odczytaj_rej_string(kKlucz, "Program", "OstatnioUruchomionaWersjaPXD", ""), "");
}

TEST_F(Pulpit, SettingsNeedRight215AndAreReadAgainAfterTheDialog) {
  TPXD_brimal* w = zalogowany();
  w->blokowanie->stop();
  int okna = 0;
  ekrany_pulpitu().ustawienia = [&] {
    ++okna;
    ustaw("BlokowanieStacjiKlienckiej", "1");
  };
  {
    // Cancelled: nothing.
    ModalDriver d;
    d.expect("Tpassword").click("Image2");
    // A double-click on the version opens the login. A cancel there opens nothing and shows no
    // message.
    w->wersjaDblClick();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  {
    // Kowalska lacks right 215.
    ModalDriver d;
    // The default operator lacks right 215 and gets the single refusal message.
    d.expect("Tpassword").type("haslo1", "1111").press("haslo1", Qt::Key_Return);
    w->wersjaDblClick();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  EXPECT_EQ(okna, 0);
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_EQ(tekst_pytania(pytania_.asked()[0].text), "Nie masz uprawnień !!!");
  // The lock stays off after the refusal.
  EXPECT_FALSE(w->blokowanie->isActive());
  {
    ModalDriver d;
    // An operator who holds right 215 opens the settings. The callback switches the lock setting
    // on while the dialog is open.
    d.expect("Tpassword").type("haslo1", "ADMIN123").press("haslo1", Qt::Key_Return);
    w->wersjaDblClick();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }
  EXPECT_EQ(okna, 1);
  // The setting changed in the dialog takes effect at once.
  EXPECT_TRUE(blokowanie_stacji_klienckiej);
  // The settings are read again after the dialog, so the lock timer now runs.
  EXPECT_TRUE(w->blokowanie->isActive());
  // The desktop's operator stays the one who logged in.
  EXPECT_EQ(pxd_operator.nazwisko, "Kowalska Anna");
  w->blokowanie->stop();
}

TEST_F(Pulpit, LostConnectionDuringTheLoginEndsTheProgramAfterItsMessage) {
  TPXD_brimal* w = zalogowany();
  ModalDriver d;
  // The connection drops while the login is open, so checking the password meets a lost
  // connection.
  d.expect("Tpassword").run([](QWidget*) { DM1->rozlacz(); }).type("haslo1", "1111").press("haslo1", Qt::Key_Return);
  w->Image2->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // The end is requested once, and the last message is the network one.
  EXPECT_TRUE(aplikacja_konczy_prace());
  EXPECT_EQ(zakonczone_, 1);
  ASSERT_FALSE(pytania_.asked().empty());
  EXPECT_TRUE(pytania_.asked().back().text.startsWith("Błąd fizycznego połączenia sieci komputerowej !!!!"))
      << pytania_.texts().join('|').toStdString();
}

TEST_F(Pulpit, CategoryButtonOpensItsGroupWithTheLockPaused) {
  ustaw("BlokowanieStacjiKlienckiej", "1");
  TPXD_brimal* w = zalogowany();
  QStringList otwarte;
  ekrany_pulpitu().lista = [&](QChar grupa, bool paragon, const QString& kod) {
    // Records the group, receipt flag, code and whether the lock timer ran while the list was
    // open.
    otwarte << QString("%1 %2 %3 %4").arg(grupa).arg(paragon).arg(kod).arg(w->blokowanie->isActive());
  };
  w->Edit1->setText("590");
  w->przycisk_kategorii(1)->click();
  // Category 1 opens group N from the ini in receipt mode with the typed code "590". The lock is
  // off during the list and on again after it.
  EXPECT_EQ(otwarte, QStringList{"N 1 590 0"});
  EXPECT_TRUE(w->blokowanie->isActive());
  w->blokowanie->stop();
}

TEST_F(Pulpit, PassesButtonOpensThePassWindowToInformOnly) {
  TPXD_brimal* w = zalogowany();
  platform::ui::ModalDriver d;
  // The scripted clicks fill the search before szukaj. The holder's name then shows in Label5 and
  // karnet_rozlicz stays hidden, so nothing can be settled from this window.
  d.expect("Tkarnety_form")
      .click("JvTransparentButton2")
      .click("JvTransparentButton11")
      .click("JvTransparentButton11")
      .click("JvTransparentButton2")
      .click("szukaj")
      .run([](QWidget* o) {
        EXPECT_EQ(o->findChild<QLabel*>("Label5")->text(), "Zielińska Maria");
        EXPECT_TRUE(o->findChild<QPushButton*>("karnet_rozlicz")->isHidden());
      })
      .click("Image1");
  w->JvTransparentButton2->click();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(pytania_.asked().empty());
}
