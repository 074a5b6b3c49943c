// The simulator program: started as a person starts it, the THERMAL driver prints a receipt
// on it and the receipt appears as readable text; a workstation with a printer of its own
// is left alone; a card terminal approves the workstation's payments.
#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/drukarka_posnet_thermal.h"
#include "devices/terminale_platnicze.h"
#include "platform/core/Paths.h"
#include "platform/ui/Questions.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/FakeTerminal.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <utility>
#include <vector>

namespace {

using namespace devices;

// Settings key and printer section behind every setting this file reads or writes. The terminal
// test reuses the key with sections of its own.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kSekcja = QStringLiteral("DrukarkaFiskalna");

// Reads one setting of the printer section, with an empty default when it is absent.
QString ustawienie(const QString& nazwa) { return odczytaj_rej_string(kKlucz, kSekcja, nazwa, QString()); }

// Gets a free local port by letting the system pick one for a listener on port 0. The listener
// closes when s leaves scope, so the simulator can then bind that port.
int wolnyPort() {
  QTcpServer s;
  s.listen(QHostAddress::LocalHost, 0);
  return s.serverPort();
}

// Polls the file every 50 ms for up to 5 seconds, rereading it whole each time, and stops once the
// text is in it. If the text never comes, the last content read is still returned, so the caller's
// checks fail with the file shown. A file that cannot be opened keeps the previous content.
QString czekajNaTekst(const QString& plik, const QString& tekst) {
  QElapsedTimer t;
  t.start();
  QString tresc;
  while (t.elapsed() < 5000) {
    QFile f(plik);
    if (f.open(QIODevice::ReadOnly)) tresc = QString::fromUtf8(f.readAll());
    if (tresc.contains(tekst)) break;
    QThread::msleep(50);
  }
  return tresc;
}

// Settings a test starts without (whatever an earlier test left) and gives back as they were.
class ZachowaneUstawienia {
 public:
  using Wartosc = std::pair<const char*, const char*>;  // section, name
  // The defaults cover the printer's port, kind and speed. For each pair, the current value is
  // kept in przed_ at the same index and then blanked, so the program under test starts from empty
  // settings.
  explicit ZachowaneUstawienia(std::vector<Wartosc> wartosci = {{"DrukarkaFiskalna", "PortDrukarkiFiskalnej_1"},
                                                               {"DrukarkaFiskalna", "RodzajDrukarki_1"},
                                                               {"DrukarkaFiskalna", "PortDrukarkiFiskalnejSzybkosc_1"}})
      : wartosci_(std::move(wartosci)) {
    for (const auto& [sekcja, nazwa] : wartosci_) {
      przed_ << odczytaj_rej_string(kKlucz, sekcja, nazwa, QString());
      zapisz_rej_string(kKlucz, sekcja, nazwa, QString());
    }
  }
  // Writes every saved value back by index, empty ones included, so anything the test or the
  // program set is overwritten.
  ~ZachowaneUstawienia() {
    for (size_t i = 0; i < wartosci_.size(); ++i)
      zapisz_rej_string(kKlucz, wartosci_[i].first, wartosci_[i].second, przed_[qsizetype(i)]);
  }

 private:
  std::vector<Wartosc> wartosci_;
  QStringList przed_;
};

// How the simulator offers the printer: a pseudo-terminal link or a TCP port.
enum class Lacze { Pty, Tcp };
// Gives gtest a readable name for the parameter in failure output.
void PrintTo(Lacze l, std::ostream* os) { *os << (l == Lacze::Pty ? "Pty" : "Tcp"); }

template <class Parametr>
class ProgramSymulatoraBaza : public ::testing::TestWithParam<Parametr> {
 protected:
  // Stops a program a test left running, waiting up to 5 seconds. Members are destroyed after
  // this, and zachowane_, declared first, goes last, so the settings are put back only once the
  // process is gone.
  void TearDown() override {
    if (proces_.state() != QProcess::NotRunning) {
      proces_.terminate();
      proces_.waitForFinished(5000);
    }
  }

  // Starts the program and returns its first line.
  QString uruchom(const QStringList& argumenty) {
    // The program's path comes from the OSTRELIA_SIM_PROGRAM macro.
    proces_.start(QStringLiteral(OSTRELIA_SIM_PROGRAM), argumenty);
    EXPECT_TRUE(proces_.waitForStarted(5000));
    // Waits for a whole line. The loop ends once one is buffered, or when 10 seconds pass with no
    // new output; stderr is shown if no line came.
    while (!proces_.canReadLine() && proces_.waitForReadyRead(10000)) {
    }
    EXPECT_TRUE(proces_.canReadLine()) << proces_.readAllStandardError().toStdString();
    // The ready line, without its line end.
    return QString::fromUtf8(proces_.readLine()).trimmed();
  }

  // Built before proces_ starts, so the three printer settings are blank when the program reads
  // them.
  ZachowaneUstawienia zachowane_;
  QProcess proces_;
  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages_;
  std::shared_ptr<sim::FakeLockTable> locks_ = sim::FakeLockTable::create();
};

using ProgramSymulatora = ProgramSymulatoraBaza<Lacze>;

TEST_P(ProgramSymulatora, PrintsTheDriversReceiptAsReadableText) {
  ustaw_biezacego_operatora([] { return 7; });
  const QString dane = platform::paths::userDataFolder() + '/';
  QString wydruk = dane + QStringLiteral("drukarka-THERMAL.txt");
  // With a pseudo-terminal, the program writes its text to drukarka-THERMAL.txt in the user data
  // folder and points the workstation's settings at the link. Over TCP, the test names the output
  // file and writes those settings itself.
  if (GetParam() == Lacze::Pty) {
    const QString gotowy = uruchom({"--kind", "thermal", "--pty", "--workstation"});
    // The ready line names the link's path and, in brackets, the pseudo-terminal device behind it.
    ASSERT_TRUE(gotowy.startsWith("ostrelia-sim: THERMAL on " + dane + "drukarka-THERMAL (/dev/pts/")) << gotowy.toStdString();
    // The workstation's printer now points at the link, at the printer's speed.
    EXPECT_EQ(ustawienie("PortDrukarkiFiskalnej_1"), dane + "drukarka-THERMAL");
    // The link runs at 9600, and the printer kind is set to 0.
    EXPECT_EQ(ustawienie("PortDrukarkiFiskalnejSzybkosc_1"), "9600");
    EXPECT_EQ(ustawienie("RodzajDrukarki_1"), "0");
  } else {
    const int port = wolnyPort();
    wydruk = testenv::makeFolder("wydruki") + "/tcp.txt";
    const QString gotowy = uruchom({"--kind", "THERMAL", "--tcp", QString::number(port), "--out", wydruk});
    ASSERT_EQ(gotowy, "ostrelia-sim: THERMAL on 127.0.0.1:" + QString::number(port) + ", printing to " + wydruk);
    // Nothing ties the workstation to the port in this case, so the driver is pointed at it by
    // these three settings, written once the program is listening.
    zapisz_rej_string(kKlucz, kSekcja, "PortDrukarkiFiskalnej_1", "ETHERNET");
    zapisz_rej_string(kKlucz, kSekcja, "PortDrukarkiFiskalnejEthIP_1", "127.0.0.1");
    zapisz_rej_string(kKlucz, kSekcja, "PortDrukarkiFiskalnejEthPort_1", QString::number(port));
    locks_->use("KASA-1", "Anna");
  }

  // Made after the settings are in place, so the driver uses the link or port they name. messages_
  // shows why, if it cannot.
  auto d = UtworzDrukarkeFiskalna(1, "Anna Kowalska");
  ASSERT_NE(d, nullptr) << messages_.all().join("|").toStdString();
  // Cash of 50,00 on a total of 22,00, so the text must show change of 50,00 - 22,00 = 28,00.
  TNaglowekParagonu n;
  n.nr = "DT-12/KP/2024";
  n.gotowka = 5000;
  n.total = 2200;
  // Amounts are in grosze: 1 x 12,00 at rate A and 2 x 5,00 = 10,00 at rate B, which sum to the
  // header's 2200.
  const std::vector<TPozycjaParagonu> linie{
      TPozycjaParagonu{1, QStringLiteral("Kawa latte"), 1200, 1200, 1, "szt.", "A", "23", false},
      TPozycjaParagonu{2, QStringLiteral("Woda źródlana"), 500, 1000, 2, "szt.", "B", "8", false}};
  ASSERT_TRUE(d->DrukujParagon(linie, n)) << messages_.all().join("|").toStdString();
  ASSERT_TRUE(d->OtworzKasetke());
  // The driver is released before its output is read.
  d.reset();

  // Waits for the drawer line, which comes after the receipt, so all receipt lines are in tresc by
  // then. The footer line checks the document number with its first dash dropped.
  const QString tresc = czekajNaTekst(wydruk, "otwarcie szuflady");
  for (const QString& wiersz :
       {QStringLiteral("PARAGON FISKALNY"), QStringLiteral("Kawa latte\n  1 x 12,00                      12,00 A"),
        QStringLiteral("Woda źródlana\n  2 x 5,00                       10,00 B"),
        QStringLiteral("SUMA PLN                           22,00"), QStringLiteral("Gotówka                            50,00"),
        QStringLiteral("Reszta                             28,00"), QStringLiteral("#brimal:DT12/KP/2024"),
        QStringLiteral("otwarcie szuflady")})
    EXPECT_TRUE(tresc.contains(wiersz)) << wiersz.toStdString() << "\nin:\n" << tresc.toStdString();

  // Ending the program takes its link away.
  proces_.terminate();
  // Terminate must end the program with code 0, and the link path it made must be gone afterwards.
  ASSERT_TRUE(proces_.waitForFinished(5000));
  EXPECT_EQ(proces_.exitCode(), 0);
  EXPECT_FALSE(QFileInfo::exists(dane + "drukarka-THERMAL"));
}

// Runs the receipt test once per link, named Pty and Tcp.
INSTANTIATE_TEST_SUITE_P(Lacza, ProgramSymulatora, ::testing::Values(Lacze::Pty, Lacze::Tcp),
                         [](const auto& info) { return info.param == Lacze::Pty ? "Pty" : "Tcp"; });

// A serial port already set for the workstation makes the program quit by itself with code 3 and a
// message on stderr, and the setting stays as it was.
TEST(ProgramSymulatoraStanowisko, APrinterOfTheWorkstationsOwnIsLeftAlone) {
  ZachowaneUstawienia zachowane;
  zapisz_rej_string(kKlucz, kSekcja, "PortDrukarkiFiskalnej_1", "/dev/ttyS0");
  QProcess p;
  p.start(QStringLiteral(OSTRELIA_SIM_PROGRAM), {"--kind", "THERMAL", "--pty", "--workstation"});
  // No ready line is read: the program must end without being terminated, within 10 seconds.
  ASSERT_TRUE(p.waitForFinished(10000));
  EXPECT_EQ(p.exitCode(), 3);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains("printer of its own"));
  EXPECT_EQ(ustawienie("PortDrukarkiFiskalnej_1"), "/dev/ttyS0");
}

// A printer kind chosen in the workstation's settings is kept at every start: the
// simulator of that kind serves it instead.
TEST(ProgramSymulatoraStanowisko, TheWorkstationsChosenPrinterKindIsKeptAndServed) {
  ZachowaneUstawienia zachowane;
  // Kind 3 is chosen before the start, though the program is asked for THERMAL.
  zapisz_rej_string(kKlucz, kSekcja, "RodzajDrukarki_1", "3");
  // Two starts show the choice survives the settings the first run wrote. Each process is
  // terminated before the next one starts.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    QProcess p;
    p.start(QStringLiteral(OSTRELIA_SIM_PROGRAM), {"--kind", "THERMAL", "--pty", "--workstation"});
    ASSERT_TRUE(p.waitForStarted(5000));
    while (!p.canReadLine() && p.waitForReadyRead(10000)) {
    }
    const QString gotowy = QString::fromUtf8(p.readLine());
    // The ready line names POSNET, the kind for 3, and the port setting points at the POSNET link
    // in the user data folder.
    EXPECT_TRUE(gotowy.startsWith("ostrelia-sim: POSNET on ")) << gotowy.toStdString() << p.readAllStandardError().toStdString();
    EXPECT_EQ(ustawienie("RodzajDrukarki_1"), "3");
    EXPECT_EQ(ustawienie("PortDrukarkiFiskalnej_1"), platform::paths::userDataFolder() + "/drukarka-POSNET");
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(5000));
  }
}

}  // namespace

// Every other printer of the program's table: the workstation pointed at it, its own driver
// prints a receipt, and the names reach the text file.
struct InnaDrukarka {
  // Passed to --kind, and part of the output file name drukarka-<name>.txt.
  const char* rodzaj;
  const char* numer;  // RodzajDrukarki_ the program writes
};
// Prints the kind and its number as the case name in failure output.
void PrintTo(const InnaDrukarka& d, std::ostream* os) { *os << d.rodzaj << ", kind " << d.numer; }

using ProgramSymulatoraRodzaje = ProgramSymulatoraBaza<InnaDrukarka>;

// Cash equals the 22,00 total, so there is no change. The wait is for the last item's name.
TEST_P(ProgramSymulatoraRodzaje, PrintsTheKindsReceiptAsReadableText) {
  const InnaDrukarka& c = GetParam();
  ustaw_biezacego_operatora([] { return 7; });
  const QString dane = platform::paths::userDataFolder() + '/';
  const QString nazwa = QString::fromLatin1(c.rodzaj);
  // The kind name goes to --kind as given, and the ready line must start with it.
  const QString gotowy = uruchom({"--kind", nazwa, "--pty", "--workstation"});
  ASSERT_TRUE(gotowy.startsWith("ostrelia-sim: " + nazwa + " on ")) << gotowy.toStdString();
  // While the program runs, the workstation's kind setting holds the number for that printer.
  EXPECT_EQ(ustawienie("RodzajDrukarki_1"), c.numer);

  auto d = UtworzDrukarkeFiskalna(1, "Anna Kowalska");
  ASSERT_NE(d, nullptr) << messages_.all().join("|").toStdString();
  TNaglowekParagonu n;
  n.nr = "DT-12/KP/2024";
  n.gotowka = 2200;
  n.total = 2200;
  const std::vector<TPozycjaParagonu> linie{
      TPozycjaParagonu{1, QStringLiteral("Kawa latte"), 1200, 1200, 1, "szt.", "A", "23", false},
      TPozycjaParagonu{2, QStringLiteral("Woda mineralna"), 500, 1000, 2, "szt.", "B", "8", false}};
  ASSERT_TRUE(d->DrukujParagon(linie, n)) << messages_.all().join("|").toStdString();
  d.reset();

  // Reads the kind's own text file in the user data folder until the last item's name shows.
  const QString tresc = czekajNaTekst(dane + "drukarka-" + nazwa + ".txt", "Woda mineralna");
  EXPECT_TRUE(tresc.contains("Kawa latte")) << tresc.toStdString();
  EXPECT_TRUE(tresc.contains("Woda mineralna")) << tresc.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rodzaje, ProgramSymulatoraRodzaje,
                         ::testing::Values(InnaDrukarka{"POSNET", "3"}, InnaDrukarka{"ELZAB-ESC", "1"},
                                           InnaDrukarka{"ELZAB-STX", "4"}, InnaDrukarka{"NOVITUS", "6"}),
                         [](const auto& info) {
                           // gtest parameter names may hold only letters, digits and underscores,
                           // so the dash is removed: ELZAB-ESC becomes ELZABESC.
                           QString n = QString::fromLatin1(info.param.rodzaj);
                           return n.remove('-').toStdString();
                         });

// Every card terminal of the program as a program of its own: it becomes the workstation's
// terminal while it runs, approves each payment the register asks for (one after another, as
// a till pays), writes them down, and gives the workstation its own terminal back when it ends.
using ProgramSymulatoraTerminale = ProgramSymulatoraBaza<const char*>;

TEST_P(ProgramSymulatoraTerminale, ApprovesEveryPaymentAndRestoresTheWorkstationsTerminal) {
  // The name in upper case, as the ready line and the protocol setting give it. The program itself
  // is started with the lower-case form.
  const QString nazwa = QString::fromLatin1(GetParam());
  // A PAYTEL terminal pairs with the workstation: its key and token go with the test.
  ZachowaneUstawienia para({{"TerminalePlatnicze", "PayTel_PT000123"}, {"TerminalePlatnicze", "PayTelToken"},
                            {"Program", "TerminalKartPlatniczychProtokol"}, {"Program", "TerminalKartPlatniczychIP"},
                            {"Program", "TerminalKartPlatniczychPORT"}, {"Program", "TerminalKartPlatniczychDane"}});
  // Reads the four terminal settings in a fixed order: protocol, address, port, data. ustawiony
  // and wlasny are indexed by that order.
  const auto terminal = [] {
    QStringList w;
    for (const char* n : {"TerminalKartPlatniczychProtokol", "TerminalKartPlatniczychIP", "TerminalKartPlatniczychPORT",
                          "TerminalKartPlatniczychDane"})
      w << odczytaj_rej_string(kKlucz, "Program", n, QString());
    return w;
  };
  // A terminal of the workstation's own is set up first, so the end can check that the program
  // gives it back.
  zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychProtokol", "POLCARD");
  zapisz_rej_string(kKlucz, "Program", "TerminalKartPlatniczychIP", "10.0.0.9");
  const QStringList wlasny = terminal();

  const QString gotowy = uruchom({"--kind", nazwa.toLower(), "--workstation"});
  ASSERT_TRUE(gotowy.startsWith("ostrelia-sim: " + nazwa + " on ")) << gotowy.toStdString();
  const QStringList ustawiony = terminal();
  // While the program runs, the protocol setting is the terminal's name and the port is a nonzero
  // number.
  EXPECT_EQ(ustawiony[0], nazwa);
  EXPECT_NE(ustawiony[2].toInt(), 0);

  // Tterm_plat needs a main database and a station id. The questions a payment asks go to pytania,
  // whose texts are printed if a payment fails.
  auto db = testenv::createSharedDatabase(false);
  ustaw_baze_glowna(db.get());
  id_stacji = "aa-bb-cc-dd-ee-ff";
  platform::ui::ScriptedQuestions pytania;
  platform::ui::ScopedSeam<platform::ui::Questions> seam(pytania);
  sim::FakeTerminalControls ui;
  // Two payments, one after another, each through a fresh Tterm_plat set from the settings the
  // program wrote, as a till pays.
  for (double kwota : {19.0, 46.25}) {
    SCOPED_TRACE(kwota);
    Tterm_plat term(&ui);
    term.ustaw(ustawiony[0], ustawiony[1], ustawiony[2].toInt(), ustawiony[3]);
    term.oper.id = 4;
    term.id_plat = 812;
    EXPECT_TRUE(term.realizuj_platnosc(kwota)) << pytania.texts().join('|').toStdString();
  }
  ustaw_baze_glowna(nullptr);

  const QString plik = platform::paths::userDataFolder() + "/terminal-" + nazwa + ".txt";
  QString tresc;
  QElapsedTimer czas;
  czas.start();
  // Polls the terminal's log file every 50 ms for up to 5 seconds, until two approvals are in it.
  while (tresc.count("płatność zatwierdzona") < 2 && czas.elapsed() < 5000) {
    QThread::msleep(50);
    QFile f(plik);
    if (f.open(QIODevice::ReadOnly)) tresc = QString::fromUtf8(f.readAll());
  }
  EXPECT_EQ(tresc.count("płatność zatwierdzona"), 2) << tresc.toStdString();
  // Terminating the program must restore the four settings read before it started.
  proces_.terminate();
  ASSERT_TRUE(proces_.waitForFinished(5000));
  EXPECT_EQ(terminal(), wlasny);
}

// Parameter names come straight from the terminal names, which are plain letters.
INSTANTIATE_TEST_SUITE_P(Terminale, ProgramSymulatoraTerminale, ::testing::Values("POLCARD", "PAYTEL", "PEP"),
                         [](const auto& info) { return std::string(info.param); });
