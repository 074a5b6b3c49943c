// Two workstations sharing one network fiscal printer through the database lock.
#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/blokada_unikat.h"
#include "devices/drukarki_fiskalne.h"
#include "platform/settings/Registry.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/ScriptedDevice.h"
#include "tests/sim/TestClock.h"
#include "tests/sim/ThermalPrinter.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace devices;
using platform::db::Connection;
using platform::db::Transaction;

// Root of the settings; each setting name below ends in _1, the number of company kFirma.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
constexpr int kFirma = 1;

// Two connections to one shared database play two workstations, and one simulated printer on TCP
// is the printer both use; stanowisko switches roles between driver creations.
class WspolnaDrukarka : public ::testing::Test {
 protected:
  void SetUp() override {
    stacja1 = testenv::createSharedDatabase(true);
    stacja2 = testenv::openDatabase();
    Transaction tr(*stacja1);
    // This row lets the lock holder's MAC be shown as KASA-1 in the refusal message.
    tr.executeImmediate(QStringLiteral("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-00-00-00-00-01', 'KASA-1')"));
    tr.commit();

    printer = sim::ThermalPrinter::tcp();
    device = &printer->device();
    const QString sekcja = QStringLiteral("DrukarkaFiskalna");
    zapisz_rej_string(kKlucz, sekcja, QStringLiteral("PortDrukarkiFiskalnej_1"), QStringLiteral("ETHERNET"));
    zapisz_rej_string(kKlucz, sekcja, QStringLiteral("PortDrukarkiFiskalnejEthIP_1"), QStringLiteral("127.0.0.1"));
    zapisz_rej_string(kKlucz, sekcja, QStringLiteral("PortDrukarkiFiskalnejEthPort_1"),
                      QString::number(device->port()));
  }
  void TearDown() override {
    // The operator and station id are process-wide, so they are reset for the next test.
    pxd_operator = R_oper();
    id_stacji.clear();
  }

  // This process now plays the workstation: its id, its operator and its connection.
  void stanowisko(Connection& polaczenie, const QString& mac, int id, const QString& nazwisko) {
    id_stacji = mac;
    pxd_operator.id = id;
    pxd_operator.nazwisko = nazwisko;
    // The id and operator are set before the hooks are installed, and lock creation is bound to
    // this workstation's connection, so every lock taken afterwards goes through it.
    zainstaluj_blokady_urzadzen();
    ustaw_tworzenie_blokady(tworzenie_blokady_unikat(&polaczenie));
  }

  std::unique_ptr<Connection> stacja1, stacja2;
  std::unique_ptr<sim::ThermalPrinter> printer;
  sim::ScriptedDevice* device = nullptr;
  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages messages_;
};

TEST_F(WspolnaDrukarka, SecondWorkstationIsRefusedWithTheHolderNamedThenServed) {
  sim::TimeScale fast(0.01);  // the 5 s wait becomes 50 ms
  stanowisko(*stacja1, QStringLiteral("AA-00-00-00-00-01"), 2, QStringLiteral("Kowalska Anna"));
  auto pierwsza = UtworzDrukarkeFiskalna(kFirma, QStringLiteral("Kowalska Anna"));
  ASSERT_NE(pierwsza, nullptr) << messages_.all().join("|").toStdString();

  stanowisko(*stacja2, QStringLiteral("AA-00-00-00-00-02"), 3, QStringLiteral("Nowak Piotr"));
  // The first driver still holds the lock, so creation fails after the wait with one message
  // naming the holder's workstation and operator.
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, QStringLiteral("Nowak Piotr")), nullptr);
  EXPECT_EQ(messages_.all(), QStringList{QStringLiteral(
                                 "Drukowanie paragonu fiskalnego odbywa się na KASA-1\r\nprzez: Kowalska Anna !")});
  // Only the first workstation reached the printer.
  ASSERT_TRUE(device->waitForConnections(1, 2000));

  pierwsza.reset();
  auto druga = UtworzDrukarkeFiskalna(kFirma, QStringLiteral("Nowak Piotr"));
  ASSERT_NE(druga, nullptr);
  ASSERT_TRUE(device->waitForConnections(2, 2000));
  // Releasing the first driver freed the lock; the printer never saw two open connections at once.
  EXPECT_EQ(device->maxConcurrentConnections(), 1);
}

TEST_F(WspolnaDrukarka, WaitingWorkstationGetsThePrinterWhenTheFirstFinishes) {
  stanowisko(*stacja1, QStringLiteral("AA-00-00-00-00-01"), 2, QStringLiteral("Kowalska Anna"));
  auto pierwsza = UtworzDrukarkeFiskalna(kFirma, QStringLiteral("Kowalska Anna"));
  ASSERT_NE(pierwsza, nullptr);

  stanowisko(*stacja2, QStringLiteral("AA-00-00-00-00-02"), 3, QStringLiteral("Nowak Piotr"));
  // Released after 300 ms from another thread while the main thread waits inside
  // UtworzDrukarkeFiskalna; unscaled, the wait outlasts that delay, so the second workstation is
  // served with no message.
  std::thread koniec([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pierwsza.reset();
  });
  auto druga = UtworzDrukarkeFiskalna(kFirma, QStringLiteral("Nowak Piotr"));
  koniec.join();
  ASSERT_NE(druga, nullptr) << messages_.all().join("|").toStdString();
  ASSERT_TRUE(device->waitForConnections(2, 2000));
  EXPECT_EQ(device->maxConcurrentConnections(), 1);
  EXPECT_TRUE(messages_.all().isEmpty());
}

TEST_F(WspolnaDrukarka, InstalledHooksUseTheMainConnectionAndTheLoggedInOperator) {
  // No stanowisko here: the installed hooks must find the main connection and pxd_operator by
  // themselves.
  ustaw_baze_glowna(stacja1.get());
  id_stacji = QStringLiteral("AA-00-00-00-00-01");
  pxd_operator.id = 4;
  zainstaluj_blokady_urzadzen();
  EXPECT_EQ(id_biezacego_operatora(), 4);
  {
    auto drukarka = UtworzDrukarkeFiskalna(kFirma, QStringLiteral("Kierownik Zofia"));
    ASSERT_NE(drukarka, nullptr);
    TUnikat inny(stacja2.get());
    // A lock on the same key from the other connection is refused and names the holder by the
    // operator passed to the driver, not by pxd_operator.
    EXPECT_FALSE(inny.Dodaj(QStringLiteral("DRUK_FISK"), TDrukarkaFiskalna::AdresIPNaLiczbe(QStringLiteral("127.0.0.1")),
                            0, 0));
    EXPECT_EQ(inny.Kto(), QStringLiteral("Kierownik Zofia"));
  }
  // Cleared so later tests do not reach this test's connection.
  ustaw_baze_glowna(nullptr);
}

}  // namespace
