// What the rest of the program calls to fiscalise: receipts of saved documents printed on
// the simulated THERMAL printer, the drawer, the VAT letters and the confirmations.
#include "devices/drukarki_fiskalne_procedury.h"
#include "tests/devices/Dokumenty.h"
#include "tests/devices/TestNames.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/ThermalPrinter.h"

#include <gtest/gtest.h>

namespace {

using namespace devices;
using dokumenty::ustaw;

// Tests the fiscal-printer procedures against a simulated thermal printer reached over a
// pseudo-terminal or TCP. The fixture points the printer settings at that device, fixes the
// current operator, captures the operator messages and routes printer locking to a fake lock
// table. Each test builds a saved document with the dokumenty helpers, calls one procedure and
// then checks what the printer recorded, the messages, the locks and the FISKALIZACJA flag.
// kConnect is the payload sequence recorded for one connection, so tests use it as a prefix or
// strip it with mid().
const QStringList kConnect{"3#e", "#n", "0$e", "3#e"};

// Fixture shared by every test here; SetUp runs the base setup first and then makes the current
// operator 2, which is the "op 2" in the lock journal.
class Fiskalizacja : public dokumenty::Baza {
 protected:
  void SetUp() override {
    dokumenty::Baza::SetUp();
    ustaw_biezacego_operatora([] { return 2; });
  }

  // A serial printer: its pseudo-terminal path becomes the configured port, with no lock identity
  // set.
  void serialPrinter() {
    printer = sim::ThermalPrinter::pty();
    ustaw("PortDrukarkiFiskalnej_", printer->path());
  }

  // A network printer: the port "ETHERNET" plus IP and port settings, and the workstation "KASA-1"
  // registered with the fake lock table so that taking the printer is journalled.
  void networkPrinter() {
    printer = sim::ThermalPrinter::tcp();
    ustaw("PortDrukarkiFiskalnej_", "ETHERNET");
    ustaw("PortDrukarkiFiskalnejEthIP_", "127.0.0.1");
    ustaw("PortDrukarkiFiskalnejEthPort_", QString::number(printer->port()));
    locks->use("KASA-1", "Kowalska Anna");
  }

  // The receipt of a saved sale, as saving a sale prints it (the save marks it afterwards).
  bool fiskalizuj(int id) { return DrukujParagonDokumentu(1, 'P', "Kowalska Anna", id); }

  // Reads the saved document's FISKALIZACJA flag; "N" is the unfiscalised value every test expects
  // after the call.
  QString fiskalizacja(int id) {
    return zwroc_sql("select FISKALIZACJA from DET_NAG where ID = :ID", "ID", {id}).toString();
  }

  // Members are destroyed in reverse order, so the printer goes first and hooks_ last.
  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages;
  std::shared_ptr<sim::FakeLockTable> locks = sim::FakeLockTable::create();
  std::unique_ptr<sim::ThermalPrinter> printer;
};

// Kawa 2 × 8.50 = 17.00, Woda 3.00, Sernik 7.00 less 10% = 6.30, so 26.30 in total, which equals
// the payments G 20.00 + K 6.30; the receipt records 2630 in hundredths.
TEST_F(Fiskalizacja, SavedCashSaleIsPrintedOnce) {
  networkPrinter();
  const int id = dokumenty::paragon(12, {{"Kawa", 8.50, "23", 2}, {"Woda", 3.00, "8"}, {"Sernik", 7.00, "5", 1, 10}},
                                    {{"G", 20.00}, {"K", 6.30}}, "5260250995");
  // The flag starts as "N", so the later check shows the call itself leaves it untouched.
  ASSERT_EQ(fiskalizacja(id), "N");

  // On failure, the captured messages joined by "|" are shown as the reason.
  EXPECT_TRUE(fiskalizuj(id)) << messages.all().join("|").toStdString();
  EXPECT_TRUE(messages.all().isEmpty());
  // Marking the receipt is the save's part, after this answer.
  EXPECT_EQ(fiskalizacja(id), "N");

  EXPECT_EQ(printer->payloads(),
            kConnect + (QStringList{"0$h", "1$lKawa[23]\r2\rA/8.50/17.00/", "2$lWoda[8]\r1\rB/3.00/3.00/",
                                   "3$lSernik[5]\r1\rC/6.30/6.30/", "1$N5260250995\r",
                                   "1;0;0;0;1;1;0;0;0;0;0$x001\r#brimal:DT12/KP/2/2024\r\r\r\r\r\r\r\r"
                                   "26.30/0/20.00/6.30/0/0/0/0/0/"}));
  const auto receipts = printer->receipts();
  ASSERT_EQ(receipts.size(), 1);
  EXPECT_EQ(receipts[0].total, 2630);
  EXPECT_EQ(receipts[0].cash + receipts[0].card, 2630);
  // The printer was held for exactly this receipt.
  const int address = TDrukarkaFiskalna::AdresIPNaLiczbe("127.0.0.1");
  EXPECT_EQ(locks->journal(), (QStringList{QStringLiteral("take DRUK_FISK %1 by KASA-1 op 2").arg(address),
                                           QStringLiteral("release DRUK_FISK %1 by KASA-1").arg(address)}));
}

// The second "$l" command fails with code 112, so the header and the first line go through, the
// second line is refused, and "0$e" follows as the cancellation.
TEST_F(Fiskalizacja, PrinterErrorHalfWayCancelsAndLeavesTheReceiptUnfiscalised) {
  serialPrinter();
  printer->failNth("$l", 2, 112);
  const int id = dokumenty::paragon(13, {{"Kawa", 8.50, "23"}, {"Woda", 3.00, "8"}, {"Ciastko", 4.00, "23"}},
                                    {{"G", 15.50}});
  EXPECT_FALSE(fiskalizuj(id));
  EXPECT_EQ(fiskalizacja(id), "N");
  ASSERT_TRUE(printer->waitForRequests(1 + kConnect.size() + 1 + 2 + 1));
  EXPECT_EQ(printer->payloads().mid(kConnect.size()),
            (QStringList{"0$h", "1$lKawa[23]\r1\rA/8.50/8.50/", "2$lWoda[8]\r1\rB/3.00/3.00/", "0$e"}));
  // The message names the failing line (2) and the printer's error code.
  EXPECT_EQ(messages.all(),
            QStringList{"Błąd 2 linii paragonu: (kod błędu: 112)\r\nDrukarka nie jest gotowa, spróbuj ponownie"});
  EXPECT_EQ(printer->cancelledReceipts(), 1);
}

// 5.00 cash + 150.50 transfer = 155.50; the transfer is sent as the other payment form and printed
// as "/ INNA".
TEST_F(Fiskalizacja, TransferPaymentStillAddsUpOnThePrinter) {
  serialPrinter();
  const int id = dokumenty::paragon(14, {{"Pokój", 155.50, "8"}}, {{"G", 5.00}, {"P", 150.50}});
  EXPECT_TRUE(fiskalizuj(id)) << messages.all().join("|").toStdString();
  const auto receipts = printer->receipts();
  ASSERT_EQ(receipts.size(), 1);
  EXPECT_EQ(receipts[0].cash, 500);
  EXPECT_EQ(receipts[0].other, 15050);
  EXPECT_EQ(receipts[0].otherLine, "/ INNA");
}

// The invoice's 123.00 less the settled 50.00 advance is printed as one line of 73.00, matching
// its payment of 73.00.
TEST_F(Fiskalizacja, InvoiceIsPrintedWithItsAdvanceSettled) {
  serialPrinter();
  const int id = dokumenty::faktura(7, "FV", {{"Pobyt", 123.00, "23"}}, {{"P", 73.00}});
  dokumenty::rozlicza(id, dokumenty::faktura(3, "ZL", {{"Zaliczka", 50.00, "23"}}, {}));
  EXPECT_TRUE(DrukujParagonDokumentu(1, 'F', "Kowalska Anna", id)) << messages.all().join("|").toStdString();
  EXPECT_EQ(printer->payloads().mid(kConnect.size()),
            (QStringList{"0$h", "1$lPobyt[23]\r1\rA/73.00/73.00/", "1;0;1;0$e001\r#brimal:FV7/FV/2/2024\r0/73.00/"}));
}

// Only zero-value lines: the call still returns true, but no command is sent and the operator is
// told.
TEST_F(Fiskalizacja, NothingToPrintIsDoneWithoutThePrinter) {
  serialPrinter();
  const int id = dokumenty::paragon(15, {{"Gratis", 0.00, "23"}}, {});
  EXPECT_TRUE(fiskalizuj(id));
  EXPECT_EQ(fiskalizacja(id), "N");
  EXPECT_TRUE(printer->commands().isEmpty());
  // Not opened, and the operator is told.
  EXPECT_EQ(messages.all(),
            QStringList{"Paragon nie ma pozycji o wartości większej od zera. Paragon fiskalny nie został wydrukowany."});
}

// A one-grosz gap (10.01 against 10.00) is enough to refuse before any command is sent.
TEST_F(Fiskalizacja, PaymentsThatDoNotMatchTheLinesAreRefusedWithoutThePrinter) {
  serialPrinter();
  const int id = dokumenty::paragon(16, {{"Kawa", 10.01, "23"}}, {{"G", 10.00}});
  EXPECT_FALSE(fiskalizuj(id));
  EXPECT_EQ(messages.all(), QStringList{"Kwota płatności niezgodna z sumą kwot pozycji."});
  EXPECT_TRUE(printer->commands().isEmpty());
  EXPECT_EQ(fiskalizacja(id), "N");
}

// An empty letter for the 8% rate stops the receipt before the printer is used.
TEST_F(Fiskalizacja, RateWithoutALetterIsRefusedWithoutThePrinter) {
  serialPrinter();
  ustaw("Stawka8_", "");
  const int id = dokumenty::paragon(17, {{"Woda", 3.00, "8"}}, {{"G", 3.00}});
  EXPECT_FALSE(fiskalizuj(id));
  EXPECT_EQ(messages.all(), QStringList{"Nie zdefinowano stawki VAT 8% w konfiguracji drukarki."});
  EXPECT_TRUE(printer->commands().isEmpty());
}

// A port that cannot be opened yields two messages, the first naming the port.
TEST_F(Fiskalizacja, UnreachablePrinterReportsFalse) {
  ustaw("PortDrukarkiFiskalnej_", "/dev/does-not-exist");
  const int id = dokumenty::paragon(18, {{"Kawa", 8.50, "23"}}, {{"G", 8.50}});
  EXPECT_FALSE(fiskalizuj(id));
  EXPECT_EQ(messages.all(), (QStringList{"Błąd połączenia /dev/does-not-exist z drukarką!", "Błąd połączenia!"}));
  EXPECT_EQ(fiskalizacja(id), "N");
}

// With no main database the procedure throws instead of returning false, and nothing reaches the
// printer.
TEST_F(Fiskalizacja, DatabaseErrorsReachTheCaller) {
  serialPrinter();
  ustaw_baze_glowna(nullptr);
  EXPECT_ANY_THROW(DrukujParagonDokumentu(1, 'P', "Kowalska Anna", 1));
  EXPECT_TRUE(printer->commands().isEmpty());
}

// --- the drawer ---

struct DrawerCase {
  // Used both by PrintTo and by the instantiation's name generator, so it must be a valid, unique
  // test name.
  const char* name;
  QString fiscalises;  // empty: not set
  QString opens;
  long double amount;
  bool opened;
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const DrawerCase& c, std::ostream* os) { *os << c.name; }

class Drawer : public Fiskalizacja, public ::testing::WithParamInterface<DrawerCase> {};

// The drawer opens only when both settings are "1" and the amount is above the limit; otherwise no
// command is sent, not even a connection, and no message is shown.
TEST_P(Drawer, OpensOnlyWhenThisWorkstationFiscalisesAndOpensIt) {
  serialPrinter();
  if (!GetParam().fiscalises.isEmpty()) ustaw("FiskalizujParagonyNaTymKomputerze_", GetParam().fiscalises);
  if (!GetParam().opens.isEmpty()) ustaw("OtwierajKasetkeNaTymKomputerze_", GetParam().opens);
  OtworzKasetkeJesliWlaczone(1, GetParam().amount);
  EXPECT_EQ(printer->drawerOpenings(), GetParam().opened ? 1 : 0);
  EXPECT_EQ(printer->commands().isEmpty(), !GetParam().opened);
  EXPECT_TRUE(messages.all().isEmpty());
}

// 0.0011 opens but 0.001 does not, so the limit is exclusive; a limit taken from a double counts
// as at the limit too, and a setting that is unset behaves like "0".
INSTANTIATE_TEST_SUITE_P(
    Cases, Drawer,
    ::testing::Values(DrawerCase{"BothOn", "1", "1", 1.0L, true},
                      DrawerCase{"JustAboveTheLimit", "1", "1", 0.0011L, true},
                      DrawerCase{"AtTheLimit", "1", "1", 0.001L, false},
                      DrawerCase{"AtTheLimitAsADouble", "1", "1", static_cast<long double>(0.001), false},
                      DrawerCase{"NothingSold", "1", "1", 0.0L, false},
                      DrawerCase{"NotFiscalising", "0", "1", 1.0L, false},
                      DrawerCase{"FiscalisingNotSet", "", "1", 1.0L, false},
                      DrawerCase{"DrawerOff", "1", "0", 1.0L, false},
                      DrawerCase{"DrawerNotSet", "1", "", 1.0L, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure reaches the operator as a message; the call returns normally.
TEST_F(Fiskalizacja, DrawerFailureIsShownAndNotRaised) {
  serialPrinter();
  printer->failNth("$d", 1, 112);
  ustaw("FiskalizujParagonyNaTymKomputerze_", "1");
  ustaw("OtwierajKasetkeNaTymKomputerze_", "1");
  OtworzKasetkeJesliWlaczone(1, 1.0L);
  EXPECT_EQ(messages.all(),
            QStringList{"Błąd otwierania szuflady: (kod błędu: 112)\r\nDrukarka nie jest gotowa, spróbuj ponownie"});
}

// --- VAT letters and confirmations ---

TEST_F(Fiskalizacja, VatLettersOfThePrinter) {
  // Each position holds the letter the printer reports for it, or an empty string where it reports
  // none.
  serialPrinter();
  TdrukarkaStawkiVAT stawki;
  EXPECT_TRUE(OdczytajStawkiVatDrukarki(1, stawki));
  EXPECT_EQ(stawki, (TdrukarkaStawkiVAT{"", "", "E", "D", "", "C", "", "B", "", "A"}));
}

// Without port settings the array is cleared even though it held "old" values, and false is
// returned.
TEST_F(Fiskalizacja, VatLettersWithoutAPrinterAreAllEmpty) {
  TdrukarkaStawkiVAT stawki;
  stawki.fill("old");
  EXPECT_FALSE(OdczytajStawkiVatDrukarki(1, stawki));
  EXPECT_EQ(stawki, TdrukarkaStawkiVAT{});
  EXPECT_EQ(messages.all(), QStringList{"Brak ustawień portu drukarki fiskalnej!"});
}

// A cursor that is at its end from the start, so the confirmation has no rows.
class NoRows : public RowCursor {
 public:
  void first() override {}
  bool eof() const override { return true; }
  void next() override {}
  QVariant field(const QString&) const override { return {}; }
};

// Each call connects before refusing, hence two connection sequences and two identical messages.
TEST_F(Fiskalizacja, ConfirmationsOnAThermalPrinterAreUnavailable) {
  serialPrinter();
  NoRows rows;
  EXPECT_FALSE(DrukujPotwierdzenie(1, rows, "Kowalska Anna", "Nowak", "12", "BAR1", "NAZWA", "CENA", "ILOSC", "JM"));
  EXPECT_FALSE(DrukujPotwierdzenieWZ(1, 5, "Kowalska Anna"));
  EXPECT_EQ(messages.all(), QStringList(2, "Funkcja niedostępna dla wybranego typu drukarki!"));
  EXPECT_EQ(printer->payloads(), kConnect + kConnect);
}

// Missing port settings are reported before any printer type check.
TEST_F(Fiskalizacja, ConfirmationWithoutAPrinterIsFalse) {
  NoRows rows;
  EXPECT_FALSE(DrukujPotwierdzenie(1, rows, "Anna", "", "", "BAR1", "NAZWA", "CENA", "ILOSC", "JM", "ZAZNACZONY"));
  EXPECT_EQ(messages.all(), QStringList{"Brak ustawień portu drukarki fiskalnej!"});
}

// Clearing resets every text to empty and every number to zero, making the header equal to a
// default-built one.
TEST(ReceiptHeader, IsClearedToEmptyTextsAndZeros) {
  TNaglowekParagonu n{"DT-1", "123", 1, 2, 3, 4, 5, 6};
  WyczyscNaglowekParagonu(n);
  EXPECT_EQ(n, TNaglowekParagonu{});
  EXPECT_TRUE(n.nr.isEmpty());
  EXPECT_EQ(n.total, 0);
}

}  // namespace
