// Saved documents printed on the simulated POSNET printer through the entry procedures:
// a sale's receipt and the goods-issue confirmation read from the database.
#include "devices/drukarki_fiskalne_procedury.h"
#include "tests/devices/Dokumenty.h"
#include "tests/devices/TestNames.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/PosnetPrinter.h"

#include <QThread>
#include <gtest/gtest.h>

namespace {

using namespace devices;
using dokumenty::ustaw;

// Each conversation the simulated printer records starts with these two status queries: a refused
// goods issue sends nothing past them, and a printed receipt's expected payloads are prefixed with
// them.
const QStringList kStatus{"!sdev|", "!sprn|"};

class FiskalizacjaPosnet : public dokumenty::Baza {
 protected:
  void SetUp() override {
    dokumenty::Baza::SetUp();
    // The current operator id set here is the one that appears as "op 2" when the network test's
    // lock is taken.
    ustaw_biezacego_operatora([] { return 2; });
  }

  // Stores the printer kind in the registry and points the port setting at a fresh pseudo-terminal
  // printer, so the entry procedures reach the simulator instead of a device.
  void serialPrinter(int kind) {
    zapisz_rej_integer(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("DrukarkaFiskalna"),
                       QStringLiteral("RodzajDrukarki_1"), kind);
    printer = sim::PosnetPrinter::pty();
    ustaw("PortDrukarkiFiskalnej_", printer->path());
  }

  // For a network printer the port setting holds "ETHERNET" and the address and port go in
  // separate settings; the lock holder named here is the one the lock journal later records.
  void networkPrinter(int kind) {
    zapisz_rej_integer(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("DrukarkaFiskalna"),
                       QStringLiteral("RodzajDrukarki_1"), kind);
    printer = sim::PosnetPrinter::tcp();
    ustaw("PortDrukarkiFiskalnej_", "ETHERNET");
    ustaw("PortDrukarkiFiskalnejEthIP_", "127.0.0.1");
    ustaw("PortDrukarkiFiskalnejEthPort_", QString::number(printer->port()));
    locks->use("KASA-1", "Kowalska Anna");
  }

  // What saving a sale does with the answer: the receipt is marked only when it printed.
  bool fiskalizuj(int id) {
    const bool ok = DrukujParagonDokumentu(1, 'P', "Kowalska Anna", id);
    // The FISKALIZACJA flag is written only on success, which is why the refusal test still reads
    // "N".
    if (ok) {
      dokumenty::wstaw("update DET_NAG set FISKALIZACJA = 'T', FISKALIZOWAL = 'Kowalska Anna' where ID = :ID "
                       "returning ID",
                       "ID", {id});
    }
    return ok;
  }

  QString fiskalizacja(int id) {
    return zwroc_sql("select FISKALIZACJA from DET_NAG where ID = :ID", "ID", {id}).toString();
  }

  // The header is fixed at number 5, series WZ, month 2, year 2024, so the printed document number
  // is "5/WZ/2/2024"; each quantity goes through Currency, and 2.5 comes out as "2,5 szt.".
  int wz(const QString& opis, const std::vector<std::pair<QString, double>>& pozycje) {
    const int id = dokumenty::wstaw("insert into WZ_NAG (FIRMA, NR, ROK, MIESIAC, SERIA, OPIS) "
                                    "values (1, 5, 2024, 2, 'WZ', :OPIS) returning ID",
                                    "OPIS", {opis});
    for (const auto& [nazwa, ilosc] : pozycje)
      dokumenty::wstaw("insert into WZ_POZ (ID_NAG, NAZWA, ILOSC, J_M) values (:ID, :NAZWA, :ILOSC, 'szt.') "
                       "returning ID",
                       "ID;NAZWA;ILOSC", {id, nazwa, platform::Currency::fromDouble(ilosc)});
    return id;
  }

  // Members are built and destroyed with each test, so captured messages, the lock journal and the
  // printer never leak between tests.
  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages;
  std::shared_ptr<sim::FakeLockTable> locks = sim::FakeLockTable::create();
  std::unique_ptr<sim::PosnetPrinter> printer;
};

TEST_F(FiskalizacjaPosnet, SavedSaleIsPrintedAndMarkedFiscalised) {
  networkPrinter(3);
  // Totals traced: Kawa 8.50 x2 = 17.00, Woda 3.00, Sernik 7.00 with the extra 10 becomes pr630;
  // 17.00 + 3.00 + 6.30 = 26.30, matching to2630 and the two payments 20.00 + 6.30.
  const int id = dokumenty::paragon(12, {{"Kawa", 8.50, "23", 2}, {"Woda", 3.00, "8"}, {"Sernik", 7.00, "5", 1, 10}},
                                    {{"G", 20.00}, {"K", 6.30}}, "5260250995");
  // On failure the captured messages are printed so the printer's complaint is visible.
  EXPECT_TRUE(fiskalizuj(id)) << messages.all().join("|").toStdString();
  EXPECT_TRUE(messages.all().isEmpty());
  EXPECT_EQ(fiskalizacja(id), "T");
  EXPECT_EQ(printer->payloadsShown(),
            (kStatus + QStringList{"prncancel|", "ftrcfg|cc |", "trinit|", "trnipset|ni5260250995|",
                                  "trline|naKawa[23]|vt0|pr850|il2|", "trline|naWoda[8]|vt1|pr300|il1|",
                                  "trline|naSernik[5]|vt2|pr630|il1|", "trpayment|ty0|wa2000|re0|",
                                  "trpayment|ty2|wa630|re0|", "trend|to2630|fp2630|fe0|",
                                  "trftrln|id25|naNr brimal.erp: DT-12/KP/2/2024|", "trftrln|id25|na |", "trftrend|"}));
  ASSERT_EQ(printer->receipts().size(), 1);
  EXPECT_EQ(printer->receipts()[0].total, 2630);
  // The lock key is the printer address as an integer, taken before printing and released
  // afterwards.
  const int address = TDrukarkaFiskalna::AdresIPNaLiczbe("127.0.0.1");
  EXPECT_EQ(locks->journal(), (QStringList{QStringLiteral("take DRUK_FISK %1 by KASA-1 op 2").arg(address),
                                           QStringLiteral("release DRUK_FISK %1 by KASA-1").arg(address)}));
}

TEST_F(FiskalizacjaPosnet, PrinterRefusalCancelsAndLeavesTheSaleUnfiscalised) {
  serialPrinter(5);
  // Only the second trline is refused with code 2102, so the first line is accepted before the
  // receipt has to be cancelled.
  printer->failNth("trline", 2, 2102);
  const int id = dokumenty::paragon(13, {{"Kawa", 8.50, "23"}, {"Woda", 3.00, "8"}}, {{"G", 11.50}});
  EXPECT_FALSE(fiskalizuj(id));
  EXPECT_EQ(fiskalizacja(id), "N");
  EXPECT_EQ(messages.all(), QStringList{"Błąd 2 linii paragonu: trline Stawka nieaktywna"});
  // The start of every receipt already sends one prncancel, so this waits up to 200 x 10 ms for a
  // second one, which arrives after the refusal rather than in step with the call.
  for (int i = 0; i < 200 && printer->payloadsShown().count("prncancel|") < 2; ++i) QThread::msleep(10);
  EXPECT_EQ(printer->payloadsShown().last(), "prncancel|");
  EXPECT_EQ(printer->cancelledReceipts(), 1);
  EXPECT_TRUE(printer->receipts().isEmpty());
}

TEST_F(FiskalizacjaPosnet, GoodsIssueConfirmationIsReadAndPrinted) {
  serialPrinter(3);
  const int id = wz(QStringLiteral("Dla pokoju 12"), {{QStringLiteral("Ręcznik"), 2.5}, {"Szlafrok", 1}});
  EXPECT_TRUE(DrukujPotwierdzenieWZ(1, id, "Anna")) << messages.all().join("|").toStdString();
  ASSERT_EQ(printer->forms().size(), 1);
  const auto lines = printer->forms()[0].lines;
  // The first three form lines carry the document number, the description and the person passed
  // in, in that order; the rest are only checked for presence.
  EXPECT_EQ(lines.mid(0, 3), (QList<QPair<int, QString>>{{4, "5/WZ/2/2024"}, {10, "Dla pokoju 12"}, {23, "Anna"}}));
  EXPECT_TRUE(lines.contains(qMakePair(11, QStringLiteral("Ręcznik"))));
  EXPECT_TRUE(lines.contains(qMakePair(27, QStringLiteral("2,5 szt."))));
  EXPECT_TRUE(lines.contains(qMakePair(56, QStringLiteral("ODBIORCY"))));
  EXPECT_TRUE(messages.all().isEmpty());
}

TEST_F(FiskalizacjaPosnet, GoodsIssueWithoutLinesPrintsNothingAndSaysSo) {
  serialPrinter(3);
  // An empty description and no lines exercise the early refusal.
  const int id = wz("", {});
  EXPECT_FALSE(DrukujPotwierdzenieWZ(1, id, "Anna"));
  // Nothing beyond the status queries reaches the printer when there are no lines.
  EXPECT_EQ(printer->payloadsShown(), kStatus);
  EXPECT_EQ(messages.all(), QStringList{QStringLiteral("Dokument WZ nie ma pozycji: potwierdzenie nie zostało wydrukowane.")});
}

}  // namespace
