// The demo as scripts/run starts it: the print server of its own (scripts/demo-printers) with
// the queues the demo data names, and a card terminal of ostrelia-sim made the workstation's
// terminal. A table's kitchen ticket lands as a PDF file in the folder, and the bill is paid
// by card on that terminal.
#include "tests/drogi/DrogiStolikaIRaportu.h"

#include <QDir>
#include <QProcess>

namespace {

using drogi::dotknij;
using drogi::siatka;

// Starts a program of the demo and gives its first line.
QString pierwsza_linia(QProcess& p, const QString& program, const QStringList& argumenty) {
  p.start(program, argumenty);
  if (!p.waitForStarted(5000)) return {};
  while (!p.canReadLine() && p.waitForReadyRead(20000)) {
  }
  return QString::fromUtf8(p.readLine()).trimmed();
}

void zatrzymaj(QProcess& p) {
  if (p.state() == QProcess::NotRunning) return;
  p.terminate();
  if (!p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(5000);
  }
}

class DrogaDemo : public drogi::DrogiStolikaIRaportu {
 protected:
  void SetUp() override {
    DrogiStolikaIRaportu::SetUp();
    if (HasFatalFailure()) return;
    wydruki_ = testenv::makeFolder(QStringLiteral("wydruki"));
    const QString serwer = pierwsza_linia(drukarki_, testenv::sourceDir() + QStringLiteral("/scripts/demo-printers"), {wydruki_});
    // Its socket, in a folder of this account's alone.
    ASSERT_TRUE(serwer.startsWith(QStringLiteral("CUPS_SERVER=/"))) << serwer.toStdString()
                                                                             << drukarki_.readAllStandardError().toStdString();
    // The program prints to it as the script's export makes it.
    qputenv("CUPS_SERVER", serwer.mid(12).toLatin1());
    cupsSetServer(serwer.mid(12).toLatin1().constData());
    const QString terminal =
        pierwsza_linia(terminal_, QStringLiteral(OSTRELIA_SIM_PROGRAM), {"--kind", "POLCARD", "--workstation"});
    ASSERT_TRUE(terminal.startsWith(QStringLiteral("ostrelia-sim: POLCARD on 127.0.0.1:"))) << terminal.toStdString();
  }
  void TearDown() override {
    zatrzymaj(terminal_);
    zatrzymaj(drukarki_);
    qputenv("CUPS_SERVER", cups.server().toLatin1());
    cupsSetServer(cups.server().toLatin1().constData());
    DrogiStolikaIRaportu::TearDown();
  }

  QString wydruki_;
  QProcess drukarki_;
  QProcess terminal_;
};

TEST_F(DrogaDemo, AKitchenTicketBecomesAPdfFileAndTheBillIsPaidOnTheTerminal) {
  uruchom([&] {
    {
      // Category 8, desserts: one cheesecake on table 1.
      drogi::Skrypt d;
      d.expect(QStringLiteral("Tlista"));
      d.run([](QWidget* o) { dotknij(siatka(o, "produkty"), 0, 0); }).click(QStringLiteral("JvTransparentButton1"));
      d.click(QStringLiteral("dodaj_rachunek"));
      d.expect(QStringLiteral("Tr_edycja")).click(QStringLiteral("l11"));
      akcja(d, PXD_brimal->przycisk_kategorii(8));
    }
    drogi::Skrypt d;
    d.expect(QStringLiteral("Tr_edycja")).click(QStringLiteral("l11"));
    d.expect(QStringLiteral("Trachunek_szcz")).click(QStringLiteral("zm_kucnia"));
    d.expect(QStringLiteral("Tdok_wyd")).click(QStringLiteral("drukuj_nowe"));
    d.expect(QStringLiteral("Tpytanie"))
        .run([](QWidget* o) {
          EXPECT_EQ(drogi::ModalDriver::find(o, "p")->property("text").toString().trimmed(), "Wydrukowano zamówienie");
        })
        .click(QStringLiteral("bitbtn1"));
    d.expect(QStringLiteral("Trachunek_szcz")).click(QStringLiteral("karta"));
    drogi::zaloguj(d);
    d.expect(QStringLiteral("Tplat_karta")).click(QStringLiteral("potwierdz"));
    d.expect(QStringLiteral("Tr_edycja")).click(QStringLiteral("Image1"));
    akcja(d, PXD_brimal->JvTransparentButton1);
  });

  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL"), "K;13");
  EXPECT_EQ(zobacz("select STATUS, KWOTA from KARTA_POTW_ZAPL"), "T;13");
  // The ticket is a file of its own in the folder.
  QStringList pliki;
  for (int i = 0; i < 100 && pliki.isEmpty(); ++i) {
    QThread::msleep(100);
    pliki = QDir(wydruki_).entryList({QStringLiteral("*KUCHNIA*.pdf")});
  }
  ASSERT_EQ(pliki.size(), 1) << QDir(wydruki_).entryList().join(' ').toStdString();
  EXPECT_TRUE(drogi::tekst_pdf(wydruki_ + '/' + pliki[0]).contains(QStringLiteral("1 x Sernik")));
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 0);
}

}  // namespace
