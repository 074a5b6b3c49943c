// The driver base, the factory and the kind list.
#include "devices/drukarka_elzab_esc.h"
#include "devices/drukarka_elzab_stx.h"
#include "devices/drukarka_novitus.h"
#include "devices/drukarka_posnet.h"
#include "devices/drukarka_posnet_thermal.h"
#include "devices/drukarki_fiskalne.h"
#include "platform/db/DbError.h"
#include "platform/db/FirebirdApi.h"
#include "platform/settings/Registry.h"
#include "tests/sim/BlackHoleListener.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/PosnetPrinter.h"
#include "tests/sim/ScriptedDevice.h"
#include "tests/sim/TestClock.h"
#include "tests/sim/ElzabStxPrinter.h"
#include "tests/sim/NovitusPrinter.h"
#include "tests/sim/ThermalPrinter.h"

#include "tests/devices/TestNames.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {

using namespace devices;

// Checks how fiscal printer drivers are chosen, set up and connected from per-company registry
// settings, with simulated serial and TCP printers standing in for the hardware.
// UtworzDrukarkeFiskalna reads the settings, makes the driver for the configured kind and runs its
// Init. Init checks the port settings and works out the operator's initials. For network printers
// it then takes a database lock keyed by the printer's address before connecting, and lets it go
// after the link closes. The static helpers are tested on their own: the address packing, the
// amount formatting and the VAT letter lookup. The list of kinds shown in the settings is checked
// last.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kSekcja = QStringLiteral("DrukarkaFiskalna");
constexpr int kFirma = 1;

// Every setting name ends in the company number, so "RodzajDrukarki_" for company 1 is stored as
// "RodzajDrukarki_1".
void ustaw(const QString& nazwa, const QString& wartosc, int firma = kFirma) {
  zapisz_rej_string(kKlucz, kSekcja, nazwa + QString::number(firma), wartosc);
}

// Gives every test an empty printer settings section and a current operator, and collects the
// messages shown to the operator so tests can compare them.
class Drukarki : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deleting the whole section means a test sees only the settings it writes itself, including
    // when a setting is absent on purpose.
    platform::settings::Registry(platform::settings::Registry::Root::CurrentUser)
        .deleteKey(kKlucz + kSekcja);
    // The lock journal records this operator id 7 when a network printer is taken.
    ustaw_biezacego_operatora([] { return 7; });
  }

  // Writes a serial port path, a speed of 9600 and a kind. The speed is what the factory test
  // later expects in predkosc.
  void serialPrinter(const QString& path, int kind = 0) {
    ustaw("PortDrukarkiFiskalnej_", path);
    ustaw("PortDrukarkiFiskalnejSzybkosc_", "9600");
    ustaw("RodzajDrukarki_", QString::number(kind));
  }

  // Any port value starting with "ETHERNET" marks a network printer. "ETHERNET 1" is accepted too.
  // The address is always loopback, so the lock id is 0x7F000001.
  void networkPrinter(int port, const QString& where = "ETHERNET") {
    ustaw("PortDrukarkiFiskalnej_", where);
    ustaw("PortDrukarkiFiskalnejEthIP_", "127.0.0.1");
    ustaw("PortDrukarkiFiskalnejEthPort_", QString::number(port));
  }

  sim::DeviceHooksReset hooks_;
  // The tests read the messages shown to the operator through all(), in the order they were shown.
  sim::CapturedMessages messages_;
};

// --- kinds and the factory ---

struct KindCase {
  // The value stored in RodzajDrukarki_, including values outside the listed kinds.
  int kind;
  // Driver name as understood by isDriver.
  const char* driver;
  // Expected value of the POSNET driver's online flag. It is checked only when the factory makes
  // that driver.
  bool online;
};

// Names parameter cases like kind_3 or kind_minus1, because test names cannot contain a minus
// sign.
void PrintTo(const KindCase& c, std::ostream* os) { *os << "kind_" << (c.kind < 0 ? "minus" : "") << std::abs(c.kind); }

// An unknown name matches no driver, so a wrong case in the table fails instead of passing.
bool isDriver(TDrukarkaFiskalna* d, const std::string& name) {
  if (name == "PosnetT") return dynamic_cast<TDrukarkaFiskalnaPosnetT*>(d) != nullptr;
  if (name == "ElzabESC") return dynamic_cast<TDrukarkaFiskalnaElzabESC*>(d) != nullptr;
  if (name == "PosnetP") return dynamic_cast<TDrukarkaFiskalnaPosnetP*>(d) != nullptr;
  if (name == "ElzabSTX") return dynamic_cast<TDrukarkaFiskalnaElzabSTX*>(d) != nullptr;
  if (name == "Novitus") return dynamic_cast<TDrukarkaFiskalnaNovitus*>(d) != nullptr;
  return false;
}

class PrinterKind : public Drukarki, public ::testing::WithParamInterface<KindCase> {};

// Each kind gets the simulator its driver needs at connect time. Other kinds get a device that
// only sends single bytes and does not answer.
TEST_P(PrinterKind, FactoryCreatesAndConnectsTheKindsDriver) {
  const KindCase& c = GetParam();
  // The THERMAL, POSNET, Elzab STX and Novitus drivers talk to their printers while connecting.
  std::unique_ptr<sim::ThermalPrinter> thermal;
  std::unique_ptr<sim::PosnetPrinter> posnet;
  std::unique_ptr<sim::NovitusPrinter> novitus;
  std::unique_ptr<sim::ScriptedDevice> silent;
  std::unique_ptr<sim::ElzabStxPrinter> stx;
  if (std::string(c.driver) == "PosnetT") {
    thermal = sim::ThermalPrinter::pty();
    serialPrinter(thermal->path(), c.kind);
  } else if (std::string(c.driver) == "PosnetP") {
    posnet = sim::PosnetPrinter::pty();
    serialPrinter(posnet->path(), c.kind);
  } else if (std::string(c.driver) == "ElzabSTX") {
    stx = sim::ElzabStxPrinter::pty();
    serialPrinter(stx->path(), c.kind);
  } else if (std::string(c.driver) == "Novitus") {
    novitus = sim::NovitusPrinter::pty();
    serialPrinter(novitus->path(), c.kind);
  } else {
    silent = sim::ScriptedDevice::pty(sim::singleBytes());
    serialPrinter(silent->path(), c.kind);
  }
  // The name "Jan Kowal" should give the initials "JK" checked below.
  auto d = UtworzDrukarkeFiskalna(kFirma, "Jan Kowal");
  ASSERT_NE(d, nullptr) << messages_.all().join("|").toStdString();
  EXPECT_TRUE(isDriver(d.get(), c.driver));
  if (auto* p = dynamic_cast<TDrukarkaFiskalnaPosnetP*>(d.get())) {
    EXPECT_EQ(p->online, c.online);
  }
  // A serial port setting must give the COM transport, already connected by the time the factory
  // returns.
  ASSERT_TRUE(dynamic_cast<TTransmisjaCOM*>(d->tran.get()));
  EXPECT_TRUE(d->tran->poloczony());
  EXPECT_EQ(d->op, "JK");
  EXPECT_EQ(d->predkosc, 9600);
  EXPECT_EQ(d->unikat, nullptr);  // serial printers are not locked
  // A successful connect shows the operator nothing.
  EXPECT_TRUE(messages_.all().isEmpty());
}

// Kinds 0 and 2 both give the THERMAL driver, and 3 and 5 both give the POSNET one, with only 5
// online. Unknown kinds -1 and 99 fall back to THERMAL.
INSTANTIATE_TEST_SUITE_P(Kinds, PrinterKind,
                         ::testing::Values(KindCase{0, "PosnetT", false}, KindCase{1, "ElzabESC", false},
                                           KindCase{2, "PosnetT", false}, KindCase{3, "PosnetP", false},
                                           KindCase{4, "ElzabSTX", false}, KindCase{5, "PosnetP", true},
                                           KindCase{6, "Novitus", false}, KindCase{-1, "PosnetT", false},
                                           KindCase{99, "PosnetT", false}));

// With no kind stored at all, the factory picks the THERMAL driver. An empty operator name gives
// the initials "X".
TEST_F(Drukarki, AbsentKindGivesTheThermalDriver) {
  auto device = sim::ThermalPrinter::pty();
  serialPrinter(device->path());
  platform::settings::Registry(platform::settings::Registry::Root::CurrentUser)
      .deleteValue(kKlucz + kSekcja, "RodzajDrukarki_1");
  auto d = UtworzDrukarkeFiskalna(kFirma, "");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(isDriver(d.get(), "PosnetT"));
  EXPECT_EQ(d->op, "X");
}

// --- Init ---

struct InitCase {
  // Used as the test name, so it must be a valid identifier.
  const char* name;
  // Setting name and value pairs, written for company 1 before Init runs.
  std::vector<std::pair<QString, QString>> settings;
  bool result;
  // The single message expected. Empty means no message at all.
  QString message;
};

void PrintTo(const InitCase& c, std::ostream* os) { *os << c.name; }

class InitSettings : public Drukarki, public ::testing::WithParamInterface<InitCase> {};

// Init only checks settings, so the driver is built directly and no printer is reached. Each
// failure case shows exactly one message.
TEST_P(InitSettings, ChecksThePortSettingsInOrder) {
  auto locks = sim::FakeLockTable::create();
  locks->use("KASA-1", "Jan");
  for (const auto& [name, value] : GetParam().settings) ustaw(name, value);
  TDrukarkaFiskalnaPosnetT d;
  EXPECT_EQ(d.Init(kFirma, "Anna"), GetParam().result);
  if (GetParam().message.isEmpty()) {
    EXPECT_TRUE(messages_.all().isEmpty());
  } else {
    EXPECT_EQ(messages_.all(), QStringList{GetParam().message});
  }
}

// The cases follow Init's order of checks. The port is checked first, and a port of blanks counts
// as missing. The speed comes next: text or zero is refused, but an absent speed passes. Only for
// network ports are the IP and then a nonzero TCP port checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, InitSettings,
    ::testing::Values(
        InitCase{"NoPort", {}, false, "Brak ustawień portu drukarki fiskalnej!"},
        InitCase{"BlankPort", {{"PortDrukarkiFiskalnej_", "   "}}, false, "Brak ustawień portu drukarki fiskalnej!"},
        InitCase{"SpeedNotANumber",
                 {{"PortDrukarkiFiskalnej_", "COM1"}, {"PortDrukarkiFiskalnejSzybkosc_", "abc"}},
                 false,
                 "Brak ustawień prędkości portu drukarki fiskalnej!"},
        InitCase{"SpeedZero",
                 {{"PortDrukarkiFiskalnej_", "COM1"}, {"PortDrukarkiFiskalnejSzybkosc_", "0"}},
                 false,
                 "Brak ustawień prędkości portu drukarki fiskalnej!"},
        InitCase{"SpeedDefault", {{"PortDrukarkiFiskalnej_", "COM1"}}, true, ""},
        InitCase{"NoAddress", {{"PortDrukarkiFiskalnej_", "ETHERNET"}}, false, "Brak ustawień IP drukarki fiskalnej!"},
        InitCase{"NoTcpPort",
                 {{"PortDrukarkiFiskalnej_", "ETHERNET 1"}, {"PortDrukarkiFiskalnejEthIP_", "10.0.0.5"}},
                 false,
                 "Brak ustawień portu TCP drukarki fiskalnej!"},
        InitCase{"TcpPortZero",
                 {{"PortDrukarkiFiskalnej_", "ETHERNET"},
                  {"PortDrukarkiFiskalnejEthIP_", "10.0.0.5"},
                  {"PortDrukarkiFiskalnejEthPort_", "0"}},
                 false,
                 "Brak ustawień portu TCP drukarki fiskalnej!"},
        InitCase{"NetworkComplete",
                 {{"PortDrukarkiFiskalnej_", "ETHERNET 1"},
                  {"PortDrukarkiFiskalnejEthIP_", "10.0.0.5"},
                  {"PortDrukarkiFiskalnejEthPort_", "6666"}},
                 true,
                 ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An operator name and the initials Init should produce from it.
struct InitialsCase {
  QString name;
  QString initials;
};

void PrintTo(const InitialsCase& c, std::ostream* os) { *os << safeName(c.name) << "_gives_" << safeName(c.initials); }

class Initials : public Drukarki, public ::testing::WithParamInterface<InitialsCase> {};

// Only a serial port is set, so Init succeeds without touching the network or a lock.
TEST_P(Initials, AreTheFirstLetterAndTheOneAfterTheFirstBlank) {
  ustaw("PortDrukarkiFiskalnej_", "COM1");
  TDrukarkaFiskalnaPosnetT d;
  ASSERT_TRUE(d.Init(kFirma, GetParam().name));
  EXPECT_EQ(d.op, GetParam().initials);
}

// Leading and trailing blanks are ignored and a tab counts as a blank. An escape byte is not taken
// as a letter, so in "\x1b\\Ola" the backslash after it becomes the initial. Empty or all-blank
// names give "X".
INSTANTIATE_TEST_SUITE_P(Cases, Initials,
                         ::testing::Values(InitialsCase{"Jan Kowal", "JK"}, InitialsCase{"Anna", "A"},
                                           InitialsCase{"", "X"}, InitialsCase{"   ", "X"},
                                           InitialsCase{"  Ewa Nowak  ", "EN"},
                                           InitialsCase{QStringLiteral("\x1b\\Ola"), "\\"},
                                           InitialsCase{QStringLiteral("\x1bOla"), "O"},
                                           InitialsCase{QStringLiteral("Ola\tNowak"), "ON"}));

// --- network printers and their lock ---

TEST_F(Drukarki, NetworkPrinterIsLockedByItsAddressAndReleasedAfterTheLinkCloses) {
  // The simulator listens on a local TCP port; device() exposes its connection counters.
  auto printer = sim::ThermalPrinter::tcp();
  auto* device = &printer->device();
  networkPrinter(device->port(), "ETHERNET 1");
  auto locks = sim::FakeLockTable::create();
  locks->use("KASA-1", "Jan Kowal");
  bool linkClosedAtRelease = false;
  // The release hook checks at the moment of release that the simulator has no open link, which
  // proves the link closes before the lock is let go.
  locks->onRelease = [&] { linkClosedAtRelease = device->waitForNoConnection(2000); };

  auto d = UtworzDrukarkeFiskalna(kFirma, "Jan Kowal");
  ASSERT_NE(d, nullptr) << messages_.all().join("|").toStdString();
  ASSERT_TRUE(dynamic_cast<TTransmisjaTCP*>(d->tran.get()));
  const int id = TDrukarkaFiskalna::AdresIPNaLiczbe("127.0.0.1");
  EXPECT_EQ(id, 0x7F000001);
  // The lock is held under the name DRUK_FISK with the packed address as its id, so each printer
  // address is locked separately.
  EXPECT_TRUE(locks->isHeld("DRUK_FISK", id));
  ASSERT_TRUE(device->waitForConnections(1, 2000));

  // Destroying the driver closes the link and then releases the lock.
  d.reset();
  EXPECT_TRUE(linkClosedAtRelease);
  EXPECT_FALSE(locks->isHeld("DRUK_FISK", id));
  // Taking the lock records the workstation and operator id. Releasing it records only the
  // workstation.
  EXPECT_EQ(locks->journal(), (QStringList{QStringLiteral("take DRUK_FISK %1 by KASA-1 op 7").arg(id),
                                           QStringLiteral("release DRUK_FISK %1 by KASA-1").arg(id)}));
}

TEST_F(Drukarki, SecondWorkstationIsRefusedWhileTheFirstHoldsTheNetworkPrinter) {
  sim::TimeScale fast(0.1);  // the 5 s wait becomes 0.5 s; reply limits stay long enough on a busy machine
  auto printer = sim::ThermalPrinter::tcp();
  auto* device = &printer->device();
  networkPrinter(device->port());
  auto locks = sim::FakeLockTable::create();

  locks->use("KASA-1", "Jan Kowal");
  auto first = UtworzDrukarkeFiskalna(kFirma, "Jan Kowal");
  ASSERT_NE(first, nullptr);

  locks->use("KASA-2", "Ewa Nowak");
  // The refused workstation gets a message naming the workstation and operator that hold the
  // printer, and no driver.
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Ewa Nowak"), nullptr);
  EXPECT_EQ(messages_.all(),
            QStringList{QStringLiteral("Drukowanie paragonu fiskalnego odbywa się na KASA-1\r\nprzez: Jan Kowal !")});
  ASSERT_TRUE(device->waitForConnections(1, 2000));
  // The refused attempt never opened a connection of its own.
  EXPECT_EQ(device->connections(), 1);

  first.reset();
  auto second = UtworzDrukarkeFiskalna(kFirma, "Ewa Nowak");
  ASSERT_NE(second, nullptr);
  ASSERT_TRUE(device->waitForConnections(2, 2000));
  // The second workstation connects only after the first link is gone, so there are never two
  // links at once.
  EXPECT_EQ(device->maxConcurrentConnections(), 1);
}

TEST_F(Drukarki, WaitingWorkstationGetsThePrinterWhenTheFirstFinishesWithinTheWait) {
  auto printer = sim::ThermalPrinter::tcp();
  auto* device = &printer->device();
  networkPrinter(device->port());
  auto locks = sim::FakeLockTable::create();
  locks->use("KASA-1", "Jan Kowal");
  auto first = UtworzDrukarkeFiskalna(kFirma, "Jan Kowal");
  ASSERT_NE(first, nullptr);

  locks->use("KASA-2", "Ewa Nowak");
  // The first driver is released 300 ms in, inside the second workstation's wait, so the second
  // call should succeed instead of being refused.
  std::thread finishFirst([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    first.reset();
  });
  auto second = UtworzDrukarkeFiskalna(kFirma, "Ewa Nowak");
  finishFirst.join();
  ASSERT_NE(second, nullptr) << messages_.all().join("|").toStdString();
  ASSERT_TRUE(device->waitForConnections(2, 2000));
  EXPECT_EQ(device->maxConcurrentConnections(), 1);
  EXPECT_TRUE(messages_.all().isEmpty());
}

// No lock table is created here, so the lock cannot be taken. The factory then refuses the printer
// without connecting to it.
TEST_F(Drukarki, NetworkPrinterIsNotUsedWithoutALock) {
  auto device = sim::ScriptedDevice::tcp(sim::singleBytes());
  networkPrinter(device->port());
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Jan"), nullptr);
  EXPECT_EQ(messages_.all(), QStringList{"Drukowanie paragonu fiskalnego odbywa się na innym komputerze !"});
  EXPECT_EQ(device->connections(), 0);
}

// A lock that cannot even be asked for: the database fails under it.
class FailingLock : public IBlokadaDokumentu {
 public:
  // The callback runs inside Dodaj, so whatever it throws comes from the lock request itself.
  explicit FailingLock(std::function<void()> fail) : fail_(std::move(fail)) {}
  // Only the throw matters here. The return value is never reached when the callback throws.
  bool Dodaj(const QString&, int, int, int) override {
    fail_();
    return true;
  }
  // Returns the text unchanged, adding no holder details.
  QString Komunikat(const QString& poczatek) const override { return poczatek; }

 private:
  std::function<void()> fail_;
};

struct RaisedCase {
  const char* name;
  std::function<void()> fail;
  QString message;
};

void PrintTo(const RaisedCase& c, std::ostream* os) { *os << c.name; }

class RaisedWhilePreparing : public Drukarki, public ::testing::WithParamInterface<RaisedCase> {};

// The thrown error must be caught during preparation and turned into exactly one message. The
// printer is never connected.
TEST_P(RaisedWhilePreparing, IsToldToTheOperatorOnce) {
  auto device = sim::ScriptedDevice::tcp(sim::singleBytes());
  networkPrinter(device->port());
  // Makes the factory get a FailingLock wherever it would ask for a lock.
  ustaw_tworzenie_blokady([fail = GetParam().fail] { return std::make_unique<FailingLock>(fail); });
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Jan"), nullptr);
  EXPECT_EQ(messages_.all(), QStringList{GetParam().message});
  EXPECT_EQ(device->connections(), 0);
}

// A DbError carrying isc_lost_db_connection gets its own message. Any other DbError gives the
// database message. Standard exceptions and non-exception values such as an int give the
// unexpected-error message.
INSTANTIATE_TEST_SUITE_P(
    Errors, RaisedWhilePreparing,
    ::testing::Values(
        RaisedCase{"DatabaseError", [] { throw platform::db::DbError("lock conflict on no wait transaction"); },
                   QStringLiteral("Drukarka fiskalna niedostępna: błąd bazy danych.")},
        RaisedCase{"ConnectionLost",
                   [] { throw platform::db::DbError("connection lost to database", {isc_lost_db_connection}); },
                   QStringLiteral("Drukarka fiskalna niedostępna: utracono połączenie z bazą danych.")},
        RaisedCase{"OtherError", [] { throw std::runtime_error("bad_alloc"); },
                   QStringLiteral("Drukarka fiskalna niedostępna: nieoczekiwany błąd programu.")},
        RaisedCase{"NotAnException", [] { throw 7; },
                   QStringLiteral("Drukarka fiskalna niedostępna: nieoczekiwany błąd programu.")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- connect failures ---

TEST_F(Drukarki, SerialPortThatDoesNotOpenIsNamedInTheMessage) {
  // A serial connect failure puts the configured port path into the message.
  serialPrinter("/dev/does-not-exist", 3);
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Jan"), nullptr);
  EXPECT_EQ(messages_.all(), QStringList{"Błąd połączenia /dev/does-not-exist z drukarką!"});
}

// A refused TCP connect shows two messages, the TCP one first. The lock taken before connecting
// must already be released.
TEST_F(Drukarki, RefusedNetworkPrinterGivesTheTcpMessageAndReleasesTheLock) {
  networkPrinter(sim::refusedPort());
  auto locks = sim::FakeLockTable::create();
  locks->use("KASA-1", "Jan");
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Jan"), nullptr);
  // The second, general message follows the TCP one.
  EXPECT_EQ(messages_.all(), (QStringList{"Błąd połączenia TCP z drukarką!", "Błąd połączenia!"}));
  EXPECT_FALSE(locks->isHeld("DRUK_FISK", 0x7F000001));
}

TEST_F(Drukarki, SwitchedOffNetworkPrinterGivesUpWithTheTcpMessage) {
  // Scales the waits to 2% so giving up on a listener that never answers takes only a fraction of
  // its real limit.
  sim::TimeScale fast(0.02);
  sim::BlackHoleListener hole;
  networkPrinter(hole.port());
  auto locks = sim::FakeLockTable::create();
  locks->use("KASA-1", "Jan");
  EXPECT_EQ(UtworzDrukarkeFiskalna(kFirma, "Jan"), nullptr);
  EXPECT_EQ(messages_.all(), (QStringList{"Błąd połączenia TCP z drukarką!", "Błąd połączenia!"}));
}

// --- helpers ---

struct AddressCase {
  // Dotted address text, possibly malformed.
  QString address;
  // Expected unsigned value of the packed address.
  quint32 id;
};

void PrintTo(const AddressCase& c, std::ostream* os) { *os << safeName(c.address); }

class AddressId : public ::testing::TestWithParam<AddressCase> {};

// The function returns a signed int, so the result is cast to compare whole 32-bit patterns.
TEST_P(AddressId, PacksTheAddressIntoThirtyTwoBits) {
  EXPECT_EQ(static_cast<quint32>(TDrukarkaFiskalna::AdresIPNaLiczbe(GetParam().address)), GetParam().id);
}

// Each of the four parts fills one byte. A part above 255 keeps only its low eight bits, so 300
// gives 0x2C. Text that is not four numeric parts, or empty text, gives 0.
INSTANTIATE_TEST_SUITE_P(Cases, AddressId,
                         ::testing::Values(AddressCase{"192.168.1.10", 0xC0A8010A}, AddressCase{"10.0.0.5", 0x0A000005},
                                           AddressCase{"1.2.3.300", 0x0102032C}, AddressCase{"a.b", 0},
                                           AddressCase{"drukarka", 0}, AddressCase{"", 0}));

// 0xC0A8010A is 3232235786 unsigned, and as a signed int that is 3232235786 - 4294967296 =
// -1062731510.
TEST(AddressIdSign, HighAddressesAreNegative) {
  EXPECT_EQ(TDrukarkaFiskalna::AdresIPNaLiczbe("192.168.1.10"), -1062731510);
}

// Amount in grosze, where 100 grosze make one unit.
struct AmountCase {
  qint32 grosze;
  // Empty means the driver's default separator.
  QString separator;
  QString text;
};

// Names cases like minus1234_dot, because test names cannot contain signs or separators.
void PrintTo(const AmountCase& c, std::ostream* os) { *os << (c.grosze < 0 ? "minus" : "") << std::abs(c.grosze) << "_" << (c.separator.isEmpty() ? "default" : c.separator == "," ? "comma" : "dot"); }

class Amount : public ::testing::TestWithParam<AmountCase> {};

// The amount is split into units and two-digit grosze, with a minus sign kept in front. For
// example, 1234 becomes "12,34".
TEST_P(Amount, IsFormattedWithTwoDecimals) {
  TDrukarkaFiskalnaElzabESC d;
  EXPECT_EQ(d.FormatujKwote(GetParam().grosze, GetParam().separator), GetParam().text);
}

// There is no thousands grouping: 123456789 gives "1234567,89". With no separator given, the comma
// is used. For 5, the unit part is written as "0".
INSTANTIATE_TEST_SUITE_P(Cases, Amount,
                         ::testing::Values(AmountCase{5, ",", "0,05"}, AmountCase{1234, ",", "12,34"},
                                           AmountCase{0, ",", "0,00"}, AmountCase{100, ".", "1.00"},
                                           AmountCase{123456789, "", "1234567,89"}, AmountCase{1234, "", "12,34"},
                                           AmountCase{-5, ",", "-0,05"}, AmountCase{-1234, ".", "-12.34"}));

// FormatSett is the driver's own copy, so changing its separator affects this driver only and
// leaves the shared formats at a comma.
TEST(AmountSeparator, FollowsTheDriversOwnCopyOfTheFormats) {
  TDrukarkaFiskalnaElzabSTX d;
  d.FormatSett.DecimalSeparator = QLatin1Char('.');
  EXPECT_EQ(d.FormatujKwote(1234), "12.34");
  EXPECT_EQ(formaty().DecimalSeparator, QLatin1Char(','));
}

// Company 2 gets the letters A to J for the ten rate settings, in the order of names, plus Z for
// the unknown rate.
TEST_F(Drukarki, VatLetterOfEachRateKind) {
  const QStringList names{"StawkaVatMarza_", "StawkaNieObjeta_", "StawkaZwolniona_", "StawkaZero_", "Stawka3_",
                          "Stawka5_",        "Stawka7_",         "Stawka8_",         "Stawka22_",   "Stawka23_"};
  // Rate kind k+1 reads the k-th setting name, so kind 1 gives "A" and kind 10 gives "J".
  for (int k = 0; k < names.size(); ++k) ustaw(names[k], QString(QChar('A' + k)), 2);
  ustaw("StawkaNieZnana_", "Z", 2);
  for (int kind = 1; kind <= 10; ++kind) {
    QString litera;
    TDrukarkaFiskalna::LiteraStawkiVat(static_cast<quint8>(kind), 2, litera);
    EXPECT_EQ(litera, QString(QChar('A' + kind - 1))) << kind;
  }
  // Kinds outside 1..10 use the unknown-rate setting and overwrite the old value.
  for (int kind : {0, 11, 255}) {
    QString litera = "old";
    TDrukarkaFiskalna::LiteraStawkiVat(static_cast<quint8>(kind), 2, litera);
    EXPECT_EQ(litera, "Z") << kind;
  }
  QString other = "old";
  // Nothing is stored for company 3, and the result is empty rather than the old text.
  TDrukarkaFiskalna::LiteraStawkiVat(10, 3, other);  // another company: not configured
  EXPECT_EQ(other, "");
}

// --- identification and optional operations ---

template <typename Base>
class CountingVersion : public Base {
 public:
  // When set, replaces the driver's own version query; when empty, the base query runs.
  std::function<QString()> answer;
  // Counts every call to OdczytajWersje, so tests can see when Wersja uses a stored answer.
  int asked = 0;

 protected:
  // Counts the call before answering, so queries that return nothing are counted too.
  QString OdczytajWersje() override {
    ++asked;
    return answer ? answer() : Base::OdczytajWersje();
  }
};

// With no real query, the driver's empty version is kept after the first call and not asked for
// again.
TEST(Identification, DriverWithoutAQueryIsAskedOnceAndReadsEmpty) {
  CountingVersion<TDrukarkaFiskalnaElzabESC> d;
  EXPECT_EQ(d.Wersja(), "");
  EXPECT_EQ(d.Wersja(), "");
  EXPECT_EQ(d.asked, 1);
}

// For a driver with a query, an empty answer counts as a failure and is asked for again. A
// nonempty answer is kept, so the count stops at 3.
TEST(Identification, FailedQueryIsAskedAgainAndAnAnswerIsKept) {
  CountingVersion<TDrukarkaFiskalnaPosnetT> d;
  d.answer = [] { return QString(); };
  EXPECT_EQ(d.Wersja(), "");
  EXPECT_EQ(d.Wersja(), "");
  EXPECT_EQ(d.asked, 2);
  d.answer = [] { return QStringLiteral("POSNET THERMAL/1.02"); };
  EXPECT_EQ(d.Wersja(), "POSNET THERMAL/1.02");
  EXPECT_EQ(d.Wersja(), "POSNET THERMAL/1.02");
  EXPECT_EQ(d.asked, 3);
}

// A cursor that is at its end from the start, so operations that walk rows get nothing.
class NoRows : public RowCursor {
 public:
  void first() override {}
  bool eof() const override { return true; }
  void next() override {}
  QVariant field(const QString&) const override { return {}; }
};

// Each optional operation of this driver fails and shows the same "unavailable" message once.
TEST_F(Drukarki, OptionalOperationsOfTheBaseAreUnavailable) {
  const QString unavailable = "Funkcja niedostępna dla wybranego typu drukarki!";
  TDrukarkaFiskalnaElzabESC d;
  NoRows rows;
  EXPECT_FALSE(d.Potwierdzenie(rows, "Jan", "Kowal", "12", "BAR1", "NAZWA", "CENA", "ILOSC", "JM", ""));
  EXPECT_FALSE(d.PotwierdzeniePosilki("Jan", "obiad", "lekka", "2024-02-05", "12:00", ""));
  EXPECT_FALSE(d.PotwierdzenieWZ("Jan", 15));
  EXPECT_FALSE(d.PotwierdzenieKomercja("Jan", "Kowal", "masaż", "2024-02-05", "12:00"));
  TdrukarkaStawkiVAT stawki;
  stawki.fill("A");
  EXPECT_FALSE(d.OdczytStawekVat(stawki));
  // Reading VAT rates empties every entry that was filled with "A".
  for (const QString& s : stawki) EXPECT_TRUE(s.isEmpty());
  // One message for each of the five calls.
  EXPECT_EQ(messages_.all(), QStringList(5, unavailable));
}

// --- kind list ---

TEST(KindList, SevenLabelsInTheSettingsOrder) {
  // The stale entry checks that the list is replaced, not added to.
  TListaRodzajow lista{{"stale", 42}};
  ListaRodzajowDrukarek(lista);
  const TListaRodzajow expected{
      {"<p><font color=\"clGreen\">Posnet Online </font><font color=\"clNavy\" size=\"8\">(protokół POSNET)</font></p>", 5},
      {"<p><font color=\"clGreen\">Novitus</font></p>", 6},
      {"<p><font color=\"clGray\">Posnet </font><font color=\"clNavy\" size=\"8\">(protokół POSNET)</font></p>", 3},
      {"<p><font color=\"clGray\">Posnet i zgodne </font><font color=\"clNavy\" size=\"8\">(protokół THERMAL)</font></p>", 0},
      {"<p><font color=\"clGray\">Epson TM-T801FV</font></p>", 2},
      {"<p><font color=\"clGray\">Elzab </font><font color=\"clNavy\" size=\"8\">(portokół ElzabESC)</font></p>", 1},
      {"<p><font color=\"clGray\">Elzab </font><font color=\"clNavy\" size=\"8\">(protokół ElzabSTX)</font></p>", 4},
  };
  // Seven entries in the order the settings show them, each an HTML label with its kind value.
  // Kinds 5 and 6 come first, shown in green.
  EXPECT_EQ(lista, expected);
}

}  // namespace
