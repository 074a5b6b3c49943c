#include "sales/dialogs/czekaj_.h"

#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Transaction.h"
#include "platform/ui/CallOffScreen.h"
#include "platform/ui/EventPump.h"
#include "platform/ui/Seam.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTest>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

int pokazane_okna_czekaj() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<Tczekaj*>(w) && w->isVisible()) ++n;
  return n;
}

// The program's lock-wait window shown as for a wait without a limit; none when not installed.
TOczekiwanieBlokady* pokazane_oczekiwanie_blokady() {
  zainstaluj_oczekiwanie_blokady();
  TOczekiwanieBlokady* blokada = platform::ui::Seam<TOczekiwanieBlokady>::current();
  if (blokada) blokada->pokaz(QStringLiteral("Czekam na zwolnienie blokady."), true);
  return blokada;
}

}  // namespace

struct Komunikat {
  int ktore;
  const char* tekst;
};

static void PrintTo(const Komunikat& k, std::ostream* os) { *os << k.ktore << " -> " << k.tekst; }

class CzekajKomunikat : public ::testing::TestWithParam<Komunikat> {};

TEST_P(CzekajKomunikat, ShowsTheMessageOfTheNumber) {
  const auto c = GetParam();
  Tczekaj::czekaj_1(c.ktore);
  ASSERT_NE(czekaj, nullptr);
  EXPECT_EQ(czekaj->napis->text(), QString::fromUtf8(c.tekst));
  EXPECT_TRUE(czekaj->isVisible());
  Tczekaj::czekaj_0();
  EXPECT_EQ(czekaj, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Numery, CzekajKomunikat,
    ::testing::Values(Komunikat{1, "Czekaj ! Trwa rejestracja ..."}, Komunikat{2, "Czekaj ! Realizuje zamówienie ..."},
                      Komunikat{3, "Czekaj ! Sprawdzam ..."}, Komunikat{4, "Czekaj ! Sprzątam ..."},
                      Komunikat{5, "Czekaj ! Liczę ..."}, Komunikat{6, "Czekaj ! Przygotowuje wydruk ..."},
                      Komunikat{7, "Aktualizacja ! Proszę czekać!"}, Komunikat{8, "Wysyłam wiadomość ! Czekaj !"},
                      Komunikat{9, "Czekaj ! Szukam ..."}, Komunikat{10, "Czekaj ! Nadaje numer ..."},
                      Komunikat{11, "Czekaj ! Pakuje ..."}, Komunikat{12, "Czekaj ! Planuje zabieg ..."},
                      Komunikat{13, "Czekaj ! Fiskalizuję ..."}, Komunikat{14, "Czekaj ! Przygotowuje kamerę ..."},
                      Komunikat{15, "Czekaj ! Wyświetlam rezerwacje ..."}, Komunikat{16, "Czekaj ! Kasuję rezerwacje ..."},
                      Komunikat{17, "Czekaj ! Przygotowuje dane ..."}, Komunikat{18, "Czekaj ! Kończe pracę ..."},
                      Komunikat{19, "Czekaj ! Trwa export ..."}, Komunikat{0, "Czekaj ! Po prostu czekaj ..."},
                      Komunikat{20, "Czekaj ! Po prostu czekaj ..."}, Komunikat{-1, "Czekaj ! Po prostu czekaj ..."}));

TEST(Tczekaj, SecondCallLeavesOneWindowWithTheSecondMessage) {
  Tczekaj::czekaj_1(3);
  Tczekaj::czekaj_1(13);
  EXPECT_EQ(pokazane_okna_czekaj(), 1);
  EXPECT_EQ(czekaj->napis->text(), "Czekaj ! Fiskalizuję ...");
  Tczekaj::czekaj_0();
  EXPECT_EQ(pokazane_okna_czekaj(), 0);
}

TEST(Tczekaj, CloseWithoutAWindowDoesNothing) {
  ASSERT_EQ(czekaj, nullptr);
  Tczekaj::czekaj_0();
  EXPECT_EQ(czekaj, nullptr);
}

TEST(Tczekaj, ProgressBarStepsAndWrapsWhileShown) {
  Tczekaj::czekaj_1(5);
  EXPECT_TRUE(czekaj->Timer1->isActive());
  const int start = czekaj->skala->value();
  czekaj->Timer1Timer();
  EXPECT_GT(czekaj->skala->value(), start);
  for (int i = 0; i < 20 && czekaj->skala->value() != czekaj->skala->minimum(); ++i) czekaj->Timer1Timer();
  EXPECT_EQ(czekaj->skala->value(), czekaj->skala->minimum());
  Tczekaj::czekaj_0();
}

TEST(Tczekaj, QueuedTouchDoesNotRunInTheMiddleOfTheOperation) {
  QPushButton zaplac("Gotówka");
  zaplac.show();
  int operacje = 0;
  int w_trakcie = 0;
  QObject::connect(&zaplac, &QPushButton::clicked, [&] {
    ++operacje;
    if (czekaj) ++w_trakcie;
  });
  // A double touch on the payment button: the second one waits in the queue while the
  // first payment runs under the wait window.
  const QPointF c(5, 5);
  auto dotknij = [&] {
    QCoreApplication::postEvent(&zaplac, new QMouseEvent(QEvent::MouseButtonPress, c, zaplac.mapToGlobal(c), Qt::LeftButton,
                                                         Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(&zaplac, new QMouseEvent(QEvent::MouseButtonRelease, c, zaplac.mapToGlobal(c),
                                                         Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
  };
  bool odswiezone = false;
  QTimer::singleShot(0, [&] { odswiezone = true; });
  dotknij();
  Tczekaj::czekaj_1(1);
  EXPECT_TRUE(odswiezone);  // non-input events still run, so the window paints
  Tczekaj::czekaj_0();
  EXPECT_EQ(operacje, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(operacje, 1);
  EXPECT_EQ(w_trakcie, 0);
}

TEST(Tczekaj, ScopeClosesTheWindowWhenTheWorkThrows) {
  try {
    WaitWindowScope w(6);
    ASSERT_NE(czekaj, nullptr);
    throw std::runtime_error("błąd wydruku");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(czekaj, nullptr);
}


// A server's answer the operator waits for shows in the wait window after a moment, over the
// window the work shows already, which gets its own message back when the answer came.
TEST(Tczekaj, AServersAnswerIsWaitedForInTheWaitWindow) {
  zainstaluj_oczekiwanie_blokady();
  QString widziane;
  QTimer t;
  t.setInterval(20);
  QObject::connect(&t, &QTimer::timeout, [&] {
    if (czekaj && czekaj->isVisible()) widziane = czekaj->napis->text();
  });
  t.start();
  const auto odpowiedz = [] { std::this_thread::sleep_for(std::chrono::milliseconds(700)); };
  EXPECT_TRUE(platform::ui::callOffScreen(odpowiedz, 5000, QStringLiteral("Czekam na serwer")));
  EXPECT_EQ(widziane, "Czekam na serwer");
  EXPECT_EQ(czekaj, nullptr);
  {
    WaitWindowScope w(6);
    widziane.clear();
    EXPECT_TRUE(platform::ui::callOffScreen(odpowiedz, 5000, QStringLiteral("Czekam na serwer")));
    EXPECT_EQ(widziane, "Czekam na serwer");
    ASSERT_NE(czekaj, nullptr);
    EXPECT_EQ(czekaj->napis->text(), komunikat_czekaj(6));
  }
  // One the operator does not wait for shows nothing.
  widziane.clear();
  {
    platform::ui::UnattendedWork sama;
    EXPECT_TRUE(platform::ui::callOffScreen(odpowiedz, 5000, QStringLiteral("Czekam na serwer")));
  }
  EXPECT_TRUE(widziane.isEmpty());
}

// A stock edit waiting for another workstation: the wait window names the holder, keeps
// moving, lets nothing else be pressed, and its "Anuluj" refuses the lock.
TEST(Tczekaj, LockWaitShowsTheHolderAndItsCancelRefusesTheLock) {
  auto stacja1 = testenv::createSharedDatabase(false);
  auto stacja2 = testenv::openDatabase();
  {
    platform::db::Transaction tr(*stacja1);
    tr.executeImmediate("insert into OPERATORZY (ID, NAZWISKO, WAZNOSC_HASLA) values (2, 'Kowalska Anna', '2099-01-01')");
    tr.executeImmediate("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-01', 'Bar przy basenie')");
    tr.commit();
  }
  zainstaluj_oczekiwanie_blokady();
  id_stacji = "AA-01";
  TUnikat trzymajacy(stacja1.get());
  ASSERT_TRUE(trzymajacy.Dodaj("MAG_SPIS", 1, 2, 0));

  Tczekaj::czekaj_1(17);  // a wait window already up keeps its own message afterwards
  // The wait starts from a modal window, as a product list or the bill screen is.
  QDialog inne;
  inne.setModal(true);
  auto* przycisk = new QPushButton("inny", &inne);
  int inne_klikniecia = 0;
  QObject::connect(przycisk, &QPushButton::clicked, [&] { ++inne_klikniecia; });
  inne.show();
  QCoreApplication::processEvents();

  QString napis;
  int postep = 0;
  // Once the window names the holder and its bar has moved (a loaded machine may take its
  // time), or at the bound.
  QTimer patrz;
  const QDeadlineTimer limit(30000);
  QObject::connect(&patrz, &QTimer::timeout, [&] {
    const bool gotowe = czekaj && czekaj->napis->text().contains("Kowalska Anna") && czekaj->skala->value() > 0;
    if (!gotowe && !limit.hasExpired()) return;
    patrz.stop();
    ASSERT_NE(czekaj, nullptr);
    napis = czekaj->napis->text();
    postep = czekaj->skala->value();
    // Touches as the window system delivers them: the wait's own button takes one, the
    // window below does not.
    QTest::mouseClick(przycisk, Qt::LeftButton);
    EXPECT_TRUE(czekaj->anuluj->isVisible());
    QTest::mouseClick(czekaj->anuluj, Qt::LeftButton);
  });
  patrz.start(20);
  TUnikat czekajacy(stacja2.get());
  EXPECT_FALSE(czekajacy.Dodaj("MAG_SPIS", 1, 5, -1));
  EXPECT_TRUE(napis.contains("Bar przy basenie")) << napis.toStdString();
  EXPECT_TRUE(napis.contains("Kowalska Anna")) << napis.toStdString();
  EXPECT_GT(postep, 0);
  EXPECT_EQ(inne_klikniecia, 0);
  ASSERT_NE(czekaj, nullptr);
  EXPECT_EQ(czekaj->napis->text(), komunikat_czekaj(17));
  EXPECT_FALSE(czekaj->anuluj->isVisible());
  Tczekaj::czekaj_0();
  platform::ui::Seam<TOczekiwanieBlokady>::install(nullptr);
  id_stacji.clear();
}

// Something the wait's events ran opens a question: it takes the touch and the wait goes
// on, instead of a window that stands on screen holding the till until forced shut.
TEST(Tczekaj, AWindowOpenedInsideAWaitTakesTheTouch) {
  bool odpowiedziano = false, zamknieto_sila = false;
  QTimer::singleShot(50, [&] {
    QDialog pytanie;
    pytanie.setModal(true);
    auto* tak = new QPushButton(QStringLiteral("Tak"), &pytanie);
    QObject::connect(tak, &QPushButton::clicked, &pytanie, &QDialog::accept);
    QTimer::singleShot(100, tak, [tak] { QTest::mouseClick(tak, Qt::LeftButton); });
    QTimer::singleShot(3000, &pytanie, [&] {
      zamknieto_sila = true;
      pytanie.reject();
    });
    odpowiedziano = pytanie.exec() == QDialog::Accepted;
  });
  const auto koniec = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < koniec) platform::ui::keepScreenAlive(10);
  EXPECT_TRUE(odpowiedziano);
  EXPECT_FALSE(zamknieto_sila);
}

// The operator cancelled one wait; a lock held for moments later is still waited for, not
// refused at its first retry before its window shows.
TEST(Tczekaj, ACancelledWaitLeavesTheNextWaitToRetry) {
  TOczekiwanieBlokady* blokada = pokazane_oczekiwanie_blokady();
  ASSERT_NE(blokada, nullptr);
  ASSERT_NE(czekaj, nullptr);
  czekaj->anuluj->click();
  EXPECT_TRUE(blokada->czekaj(5));
  blokada->ukryj();

  EXPECT_FALSE(blokada->czekaj(5));
  platform::ui::Seam<TOczekiwanieBlokady>::install(nullptr);
}

// The window is kept between waits: what a lock wait set on it (its button, size, modality)
// is gone when the next wait shows it.
TEST(Tczekaj, WindowShownAfterALockWaitIsAsMade) {
  TOczekiwanieBlokady* blokada = pokazane_oczekiwanie_blokady();
  ASSERT_NE(blokada, nullptr);
  ASSERT_NE(czekaj, nullptr);
  EXPECT_TRUE(czekaj->anuluj->isVisible());
  blokada->ukryj();
  platform::ui::Seam<TOczekiwanieBlokady>::install(nullptr);
  ASSERT_EQ(czekaj, nullptr);

  Tczekaj::czekaj_1(13);
  ASSERT_NE(czekaj, nullptr);
  EXPECT_FALSE(czekaj->anuluj->isVisible());
  EXPECT_EQ(czekaj->size(), QSize(420, 110));
  EXPECT_FALSE(czekaj->isModal());
  EXPECT_EQ(czekaj->skala->value(), 0);
  EXPECT_EQ(czekaj->napis->text(), "Czekaj ! Fiskalizuję ...");
  EXPECT_EQ(pokazane_okna_czekaj(), 1);
  Tczekaj::czekaj_0();
  EXPECT_EQ(pokazane_okna_czekaj(), 0);
}

// A window waiting for a touch opened during the work (the card dialog, a question over it):
// the wait window, always on top, steps aside while any of them is up and comes back, still
// moving, when the last one goes, even one freed while shown.
TEST(Tczekaj, StepsAsideWhileAWindowWaitsForATouch) {
  Tczekaj::czekaj_1(7);
  ASSERT_TRUE(czekaj->isVisible());
  QWidget zwykle;
  zwykle.show();
  EXPECT_TRUE(czekaj->isVisible()) << "a window that does not hold the input leaves it be";

  auto* okno = new QDialog;
  okno->setModal(true);
  okno->show();
  EXPECT_FALSE(czekaj->isVisible());
  {
    QDialog pytanie(okno);
    pytanie.setModal(true);
    pytanie.show();
    EXPECT_FALSE(czekaj->isVisible());
    pytanie.hide();
    EXPECT_FALSE(czekaj->isVisible()) << "the dialog under the question still waits";
  }
  delete okno;
  ASSERT_NE(czekaj, nullptr);
  EXPECT_TRUE(czekaj->isVisible());
  EXPECT_TRUE(czekaj->Timer1->isActive());
  Tczekaj::czekaj_0();

  // With the work over, a modal window brings back no wait window.
  QDialog po;
  po.setModal(true);
  po.show();
  po.hide();
  EXPECT_EQ(pokazane_okna_czekaj(), 0);
}
