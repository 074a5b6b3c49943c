#pragma once
// The whole program started in the test's process as its executable starts it, on the demo
// database, with a THERMAL fiscal printer simulator on a pseudo-terminal and a print server
// of the test's own (queues "KUCHNIA", the demo kitchen printer, and "raporty"). A road runs
// in place of the message loop once operator Kowalska has logged in through the login window;
// everything it does goes through the windows' own buttons, played by the modal driver.

#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "platform/core/Paths.h"
#include "platform/report/PrintBackend.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/main/glowne.h"
#include "sales/main/glowne_logowanie.h"
#include "sales/main/program.h"
#include "tests/sim/ThermalPrinter.h"
#include "tests/support/DemoFixture.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QThread>
#include <QToolButton>

#include <cups/cups.h>

#include <chrono>
#include <functional>
#include <memory>

namespace drogi {

using platform::ui::ModalDriver;

inline const QString kKluczDrog = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// The script of one stretch of a road. A driver left alive meets the windows of the next
// stretch as unexpected and closes them, so its end must be checked too.
class Skrypt : public ModalDriver {
 public:
  explicit Skrypt(std::chrono::milliseconds limit = std::chrono::seconds(20)) : ModalDriver(limit) {}
  ~Skrypt() override { EXPECT_TRUE(finished()) << report().toStdString(); }
};

// Keeps the event loop running until the condition holds; false after the limit.
inline bool czekaj_az(const std::function<bool()>& warunek, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  while (!warunek()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A finger on a cell of a grid: press and release at its centre, delivered by the event loop
// (a touch that opens a window must not block the step that made it).
inline void dotknij(QAbstractItemView* widok, int wiersz, int kolumna) {
  const QModelIndex i = widok->model()->index(wiersz, kolumna);
  widok->scrollTo(i);
  const QPoint p = widok->visualRect(i).center();
  QWidget* v = widok->viewport();
  const QPointF g = v->mapToGlobal(QPointF(p));
  QCoreApplication::postEvent(v, new QMouseEvent(QEvent::MouseButtonPress, p, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
  QCoreApplication::postEvent(v, new QMouseEvent(QEvent::MouseButtonRelease, p, g, Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
}

// The grid of that name in the window.
inline QAbstractItemView* siatka(QWidget* okno, const char* nazwa) {
  return qobject_cast<QAbstractItemView*>(ModalDriver::find(okno, QString::fromLatin1(nazwa)));
}

// The login window answered with a demo operator's password.
inline void zaloguj(ModalDriver& d, const QString& haslo = QStringLiteral("1111")) {
  d.expect(QStringLiteral("Tpassword")).type(QStringLiteral("haslo1"), haslo).press(QStringLiteral("haslo1"), Qt::Key_Return);
}

// Text of a PDF file (pdftotext), once the file has been written whole.
inline QString tekst_pdf(const QString& plik, int ms = 30000) {
  QString tekst;
  QElapsedTimer t;
  t.start();
  while (tekst.isEmpty() && t.elapsed() < ms) {
    QThread::msleep(100);
    if (QFile(plik).size() <= 0) continue;
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), plik, QStringLiteral("-")});
    p.waitForFinished(20000);
    if (p.exitCode() == 0) tekst = QString::fromUtf8(p.readAllStandardOutput());
  }
  return tekst;
}

struct ZadanieKolejki {
  QString tytul;
  int stan = 0;
};

// The jobs of a queue of the private print server, oldest first, once all have ended.
inline QList<ZadanieKolejki> zadania_kolejki(const char* kolejka, int ms = 30000) {
  QList<ZadanieKolejki> wynik;
  QElapsedTimer t;
  t.start();
  do {
    wynik.clear();
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, kolejka, 0, CUPS_WHICHJOBS_ALL);
    bool skonczone = true;
    for (int i = n - 1; i >= 0; --i) {
      wynik.append({QString::fromUtf8(jobs[i].title), jobs[i].state});
      skonczone = skonczone && jobs[i].state >= IPP_JSTATE_CANCELED;
    }
    cupsFreeJobs(n, jobs);
    if (skonczone && !wynik.isEmpty()) break;
    QThread::msleep(100);
  } while (t.elapsed() < ms);
  return wynik;
}

class DrogiStolikaIRaportu : public testenv::DemoDane {
 protected:
  void SetUp() override {
    DemoDane::SetUp();
    // The program connects by itself, as it does from its INI file.
    DM1 = nullptr;
    dm.reset();
    ASSERT_TRUE(cups.running()) << qPrintable(cups.log());
    ASSERT_EQ(cups.addFileQueue(QStringLiteral("KUCHNIA"), QStringLiteral("Kuchnia"),
                                testenv::fixture(QStringLiteral("cups/rolka-80mm.ppd")))
                  .toStdString(),
              "");
    ASSERT_EQ(cups.addFileQueue(QStringLiteral("raporty"), QStringLiteral("Drukarka raportów"),
                                testenv::fixture(QStringLiteral("cups/test-pdf.ppd")))
                  .toStdString(),
              "");
    platform::report::setPrintBackend(nullptr);
    przygotuj_folder_programu();
    przygotuj_stanowisko();
    wyczysc_zakonczenie_aplikacji();
  }
  void TearDown() override {
    wyczysc_zakonczenie_aplikacji();
    DemoDane::TearDown();
  }

  // Runs the program; `droga` takes the place of the message loop after the first login.
  void uruchom(const std::function<void()>& droga) {
    TStartProgramu s = start_programu();
    // Neither the update service nor another copy of the program belong to these roads.
    s.inicjuj_aktualizacje = nullptr;
    s.jedyna_kopia = nullptr;
    s.inicjuj_aplikacje = nullptr;
    bool zalogowany = false;
    s.petla = [&] {
      if (aplikacja_konczy_prace() || !PXD_brimal) {
        ADD_FAILURE() << "the program ended before its main window showed";
        return 1;
      }
      {
        Skrypt d;
        zaloguj(d);
        PXD_brimal->showMaximized();
        czekaj_az([&] { return d.stepsLeft() == 0 && !QApplication::activeModalWidget(); });
        EXPECT_TRUE(d.finished()) << d.report().toStdString();
        zalogowany = d.finished();
      }
      if (!zalogowany) return 1;
      droga();
      // The operator ends the day with the exit button.
      Skrypt d;
      d.expect(QStringLiteral("Tpytanie")).click(QStringLiteral("bitbtn1"));
      akcja(d, PXD_brimal->Image1);
      EXPECT_FALSE(PXD_brimal->isVisible());
      return 0;
    };
    TFormularzeProgramu formy;
    uruchom_program(s, formy);
    EXPECT_TRUE(zalogowany);
  }

  // One desktop action: the script for its windows, then the touch on the main window's button.
  static void akcja(ModalDriver& d, QAbstractButton* przycisk) {
    ASSERT_NE(przycisk, nullptr);
    przycisk->click();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
  }

  // Through the windows: a category's product list, the counter receipt opened with the
  // current row, paid in cash with the operator's password; the change window closed.
  void sprzedaj_za_gotowke(int kategoria) {
    Skrypt d;
    d.expect(QStringLiteral("Tlista")).click(QStringLiteral("wystaw"));
    d.expect(QStringLiteral("Trachunek_szcz")).click(QStringLiteral("gotowka"));
    zaloguj(d);
    d.expect(QStringLiteral("reszta")).click(QStringLiteral("HTMLButton1"));
    akcja(d, PXD_brimal->przycisk_kategorii(kategoria));
  }

  std::string zapytaj(const char* sql) { return zobacz(QString::fromUtf8(sql)); }

  testenv::PrivateCups cups;
  std::unique_ptr<sim::ThermalPrinter> drukarka = sim::ThermalPrinter::pty();
  platform::ui::ScopedScreenMetrics ekran{QRect(0, 0, 1024, 768)};

 private:
  // The program folder as the build leaves it: the INI naming the database and the demo
  // categories and tables.
  void przygotuj_folder_programu() {
    const QString folder = platform::paths::programFolder() + QLatin1Char('/');
    QFile ini(folder + QStringLiteral("OstreliaPXD.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QStringLiteral("[Polaczenie]\nSerwerBaza=%1\nSerwerSkrot=lokalny\n").arg(testenv::databasePath()).toUtf8());
    ini.close();
    QFile::remove(folder + QStringLiteral("OstreliaPXDSK.ini"));
    ASSERT_TRUE(QFile::copy(testenv::sourceDir() + QStringLiteral("/sql/demo/OstreliaPXDSK.ini"),
                            folder + QStringLiteral("OstreliaPXDSK.ini")));
  }

  // Station 1 of sales point BAR1 as the demo data expects it, its fiscal printer the
  // simulator, its reports going to "raporty".
  void przygotuj_stanowisko() {
    const std::pair<const char*, const char*> pxd[] = {
        {"MagazynTowarow", "1"}, {"MagazynUslug", "3"}, {"Firma", "1"}, {"NumerStanowiska", "1"},
        {"Bar", "BAR1"},         {"DrukarkaRozliczenie", "raporty"}};
    for (const auto& [nazwa, wartosc] : pxd)
      zapisz_rej_string(kKluczDrog, QStringLiteral("OstreliaPXD"), QString::fromLatin1(nazwa), QString::fromLatin1(wartosc));
    zapisz_rej_string(kKluczDrog, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QStringLiteral("PA"));
    // This version ran here before: no after-update actions when the splash closes.
    zapisz_rej_string(kKluczDrog, QStringLiteral("Program"), QStringLiteral("OstatnioUruchomionaWersjaPXD"),
                      QString::number(numer_wersji()));
    const std::pair<const char*, QString> fiskalna[] = {
        {"RodzajDrukarki_1", QStringLiteral("0")},   {"PortDrukarkiFiskalnej_1", drukarka->path()},
        {"PortDrukarkiFiskalnejSzybkosc_1", "9600"}, {"Stawka23_1", QStringLiteral("A")},
        {"Stawka8_1", QStringLiteral("B")},          {"Stawka5_1", QStringLiteral("C")},
        {"StawkaZero_1", QStringLiteral("D")},       {"StawkaZwolniona_1", QStringLiteral("E")},
        {"StawkaNieObjeta_1", QStringLiteral("F")}};
    for (const auto& [nazwa, wartosc] : fiskalna)
      zapisz_rej_string(kKluczDrog, QStringLiteral("DrukarkaFiskalna"), QString::fromLatin1(nazwa), wartosc);
  }
};

}  // namespace drogi
