#pragma once
// The point of sale started as its executable starts it (its units, splash and long-lived
// forms, the demo database made at the first start), driven from the main window through
// its real windows, with another workstation's connection to see what was committed.

#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/db/Connection.h"
#include "platform/ui/ModalDriver.h"
#include "sales/main/glowne.h"
#include "sales/main/glowne_logowanie.h"
#include "sales/main/program.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QToolButton>

#include <functional>
#include <memory>

namespace drogi {

inline const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// Lets the program work until the condition holds or the deadline passes.
inline bool doczekaj(const std::function<bool()>& warunek, int ms = 30000) {
  QDeadlineTimer t(ms);
  while (!warunek() && !t.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return warunek();
}

// A tap on the row of a list whose first column holds the text.
inline void dotknij_wiersza(QAbstractItemView* lista, const QString& tekst) {
  const QModelIndexList w =
      lista->model()->match(lista->model()->index(0, 0), Qt::DisplayRole, tekst, 1, Qt::MatchContains | Qt::MatchWrap);
  ASSERT_FALSE(w.isEmpty()) << "no row " << tekst.toStdString();
  lista->scrollTo(w.first());
  const QPoint p = lista->visualRect(w.first()).center();
  for (QEvent::Type typ : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(typ, p, lista->viewport()->mapToGlobal(p), Qt::LeftButton,
                  typ == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(lista->viewport(), &e);
  }
}

class DrogaSprzedazy : public ::testing::Test {
 protected:
  void SetUp() override {
    wyczysc_zakonczenie_aplikacji();
    // Beside the program, as the build and the installation put them: the database script
    // with its sql folder and the demo categories.
    const QString program = platform::paths::programFolder();
    QDir().mkpath(program);
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/scripts/create-db", program + "/create-db"));
    ASSERT_TRUE(QFile::link(testenv::sourceDir() + "/sql", program + "/sql"));
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + "/sql/demo/OstreliaPXDSK.ini", program + "/OstreliaPXDSK.ini"));
    // The workstation as its settings dialog leaves it: the counter of BAR1, no station lock.
    ustaw("OstreliaPXD", "Bar", "BAR1");
    ustaw("OstreliaPXD", "NumerStanowiska", "1");
    ustaw("OstreliaPXD", "BlokowanieStacjiKlienckiej", "0");
    // This version ran here before: no news of an update at the start.
    ustaw("Program", "OstatnioUruchomionaWersjaPXD", QString::number(numer_wersji()));
  }

  void TearDown() override {
    if (uruchomiony_) {
      start_.czekaj_na_watki();
      formy_.zwolnij();
      start_.zakonczenie();
    }
    inna_.reset();
    wyczysc_zakonczenie_aplikacji();
    platform::clock::reset();
    platform::clock::setTimeScale(skala_);
  }

  static void ustaw(const QString& sekcja, const QString& nazwa, const QString& wartosc) {
    zapisz_rej_string(kKlucz, sekcja, nazwa, wartosc);
  }
  // The workstation's card terminal: its protocol and where it listens.
  static void ustaw_terminal(const QString& protokol, const QString& adres, int port) {
    ustaw("Program", "TerminalKartPlatniczychProtokol", protokol);
    ustaw("Program", "TerminalKartPlatniczychIP", adres);
    ustaw("Program", "TerminalKartPlatniczychPORT", QString::number(port));
  }

  // The program's start up to its main window shown and the first login done.
  void uruchom_i_zaloguj() {
    start_ = start_programu();
    start_.inicjuj_jednostki();
    start_.pokaz_powitanie();
    formy_.utworz(start_.formularze(), [] { QCoreApplication::processEvents(); });
    uruchomiony_ = true;
    ASSERT_NE(PXD_brimal, nullptr);
    ASSERT_FALSE(aplikacja_konczy_prace());
    platform::ui::ModalDriver d;
    zaloguj(d);
    PXD_brimal->showMaximized();
    ASSERT_TRUE(doczekaj([&] { return d.stepsLeft() == 0 && QApplication::activeModalWidget() == nullptr; }))
        << d.report().toStdString();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    ASSERT_EQ(pxd_operator.nazwisko, QStringLiteral("Kowalska Anna"));
    inna_ = polacz(platform::paths::userDataFolder() + "/OSTRELIA.FDB");
  }

  // The operator's password at a login window.
  static platform::ui::ModalDriver& zaloguj(platform::ui::ModalDriver& d) {
    return d.expect("Tpassword").type("haslo1", "1111").press("haslo1", Qt::Key_Return);
  }

  // A category's product list: the row tapped, the count typed on its keypad, DO PARAGONU.
  static platform::ui::ModalDriver& do_paragonu(platform::ui::ModalDriver& d, const QString& towar,
                                                const QString& ilosc) {
    d.expect("Tlista").run(
        [towar](QWidget* w) { dotknij_wiersza(w->findChild<QAbstractItemView*>("produkty"), towar); });
    for (QChar c : ilosc)
      d.click(c == QLatin1Char('0') ? QStringLiteral("JvTransparentButton10")
                                    : QStringLiteral("JvTransparentButton%1").arg(c));
    return d.click("do_paragonu");
  }

  void kategoria(int n) { PXD_brimal->przycisk_kategorii(n)->click(); }
  void paragon() { PXD_brimal->paragon_lista->click(); }

  // The question dialog's text, kept for the test to look at.
  static std::function<void(QWidget*)> zapamietaj_tekst(QString& tekst) {
    return [&tekst](QWidget* w) { tekst = w->findChild<QLabel*>("p")->text(); };
  }

  std::string zobacz(const QString& sql) { return testenv::committedRows(*inna_, sql); }
  platform::db::Variant jeden(const QString& sql) { return testenv::firstValue(*inna_, sql); }
  void wykonaj(const QString& sql) { testenv::executeCommitted(*inna_, sql); }

  static std::unique_ptr<platform::db::Connection> polacz(const QString& plik) {
    platform::db::ConnectionParameters p;
    p.database = plik;
    p.user = QStringLiteral("SYSDBA");
    p.charset = QStringLiteral("UTF8");
    auto c = std::make_unique<platform::db::Connection>(p);
    c->open();
    return c;
  }

  TStartProgramu start_;
  TFormularzeProgramu formy_;
  bool uruchomiony_ = false;
  std::unique_ptr<platform::db::Connection> inna_;
  // A case may shorten the program's waits; the tests after it get them back.
  const double skala_ = platform::clock::timeScale();
};

}  // namespace drogi
