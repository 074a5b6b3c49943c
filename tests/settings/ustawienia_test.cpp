/*
 * Tests the workstation settings dialog Tust against the registry, the workstation globals and the
 * demo database. The Ustawienia fixture empties the registry key, opens the demo data module, sets
 * the globals as the main window leaves them, and installs two fixed serial ports and two
 * printers. otworz queues ModalDriver steps and runs the dialog; the test then reads the registry
 * back through wartosc. Prompts go to pytania_ so their texts and font size can be checked. The
 * parameterised suites cover stored values kept on confirm, refusals on missing data, how the
 * fiscal printer's port list is built, and the payment terminal's protocol defaults.
 */
#include "settings/ustawienia.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/stanowisko.h"
#include "devices/otoczenie.h"
#include "platform/io/SerialPorts.h"
#include "platform/printers/PrinterList.h"
#include "platform/settings/Registry.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "tests/sim/FakeDocumentLock.h"
#include "tests/sim/ThermalPrinter.h"
#include "tests/support/DemoDataModule.h"

#include <gtest/gtest.h>

#include <QTest>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSpinBox>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

#include <map>

using platform::settings::Registry;
using platform::ui::ModalDriver;

namespace {

// Every value lives under this key. ustaw and wartosc split their path at the last backslash:
// "OstreliaPXD\\Bar" means subkey kKlucz+"OstreliaPXD" and value name "Bar".
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// A serial port list that stays fixed. porty is public so a test can empty it after the fixture
// has installed it, since the fixture holds the same shared object.
class StalePorty : public platform::io::SerialPortSource {
 public:
  explicit StalePorty(QStringList p) : porty(std::move(p)) {}
  QStringList paths() const override { return porty; }
  QStringList porty;
};

// "Recepcja" as the default printer is what an empty DrukarkaRozliczenie turns into on save.
class StaleDrukarki : public platform::printers::PrinterSource {
 public:
  QStringList names() const override { return {"Biuro", "Recepcja"}; }
  QString defaultName() const override { return "Recepcja"; }
};

// Records each show and close of the waiting window, in order, so a test can check they came as a
// pair.
class ZapisCzekania : public IOknoCzekania {
 public:
  void pokaz(int ktore) override { zdarzenia << QStringLiteral("pokaz %1").arg(ktore); }
  void zamknij() override { zdarzenia << QStringLiteral("zamknij"); }
  QStringList zdarzenia;
};

// A fresh Registry object on each call, always on the current user's root.
Registry rejestr() { return Registry(Registry::Root::CurrentUser); }

void ustaw(const QString& sciezka, const QString& wartosc) {
  const int i = sciezka.lastIndexOf('\\');
  rejestr().writeValue(kKlucz + sciezka.left(i), sciezka.mid(i + 1), wartosc);
}

// "<brak>" for a value the registry does not hold.
QString wartosc(const QString& sciezka) {
  const int i = sciezka.lastIndexOf('\\');
  return rejestr().readValue(kKlucz + sciezka.left(i), sciezka.mid(i + 1)).value_or(QStringLiteral("<brak>"));
}

// A widget that is missing or of the wrong type gives null. The EXPECT records the failure with
// the widget's name, and the null is still returned.
template <class W>
W* znajdz(QWidget* okno, const char* nazwa) {
  auto* w = qobject_cast<W*>(ModalDriver::find(okno, QString::fromLatin1(nazwa)));
  EXPECT_NE(w, nullptr) << nazwa;
  return w;
}

// A step that switches the "strony" tab widget to page n before the steps that follow.
std::function<void(QWidget*)> strona(int n) {
  return [n](QWidget* w) { znajdz<QTabWidget>(w, "strony")->setCurrentIndex(n); };
}

// The demo database as the main connection, the workstation state as the main window
// leaves it, two serial ports and two printers on this machine.
class Ustawienia : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test from the settings it stores itself: none left by another.
    rejestr().deleteKey(kKlucz);
    dm_ = testenv::openDemoDataModule();
    id_stacji = QStringLiteral("00-11-22-33-44-55");
    // Stored negated: -2 shows as 2 in "nkwb" and is written as NumerStanowiska "2". Setting 4
    // gives -4.
    stolik_stanowiska = -2;
    bar = QStringLiteral("BAR1");
    magazyn_towarow = 1;
    magazyn_uslug = 3;
    id_firmy = 1;
    blokowanie_stacji_klienckiej = false;
    pokazuj_kelnerow_przy_stolikach = true;
    nie_pokazuj_okna_reszty = false;
    ilosc_dzwonkow_kuchnia = 3;
    rooms_service = 10;
    // Installed before any Tust exists, so the dialog lists /dev/ttyS0 and /dev/ttyUSB0.
    platform::io::setSerialPortSource(porty_);
    platform::printers::setSource(std::make_shared<StaleDrukarki>());
  }
  void TearDown() override {
    // Resets the global sources, so a later test without this fixture gets its own ports and
    // printers. DM1 is cleared before dm_ is destroyed with the fixture.
    platform::io::setSerialPortSource(nullptr);
    platform::printers::setSource(nullptr);
    DM1 = nullptr;
    rejestr().deleteKey(kKlucz);
  }

  // Opens the dialog, plays the steps on it and returns its modal result.
  int otworz(const std::function<void(ModalDriver&)>& kroki) {
    ModalDriver d;
    // expect("Tust") must be queued before exec(); the steps kroki adds run once the dialog is
    // open. finished() fails the test if any step went unused.
    kroki(d.expect("Tust"));
    Tust w;
    const int wynik = w.exec();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    return wynik;
  }

  std::unique_ptr<TDM1> dm_;
  // /dev/ttyS0 comes first, so it is the fiscal printer port chosen when nothing is stored.
  std::shared_ptr<StalePorty> porty_ = std::make_shared<StalePorty>(QStringList{"/dev/ttyS0", "/dev/ttyUSB0"});
  platform::ui::ScriptedQuestions pytania_;
  platform::ui::ScopedSeam<platform::ui::Questions> seam_{pytania_};
};

using Wartosci = std::vector<std::pair<const char*, const char*>>;

struct ZapisPrzypadek {
  const char* nazwa;
  Wartosci zapisane;    // in the registry before the dialog opens
  Wartosci zmienione;   // after confirming unchanged, where it differs from what was stored
};
void PrintTo(const ZapisPrzypadek& p, std::ostream* os) { *os << p.nazwa; }

class ZapisUstawien : public Ustawienia, public ::testing::WithParamInterface<ZapisPrzypadek> {};

// Whatever was stored comes back as it was, unless a rule of the dialog says otherwise.
TEST_P(ZapisUstawien, ConfirmingUnchangedKeepsEveryValue) {
  // Stores the values, then confirms without any edit. Expected values are the stored ones, with
  // zmienione overriding; keys in neither list are not checked.
  for (const auto& [k, v] : GetParam().zapisane) ustaw(QString::fromUtf8(k), QString::fromUtf8(v));
  EXPECT_EQ(otworz([](ModalDriver& d) { d.click("Image1"); }), platform::ui::TouchDialog::Confirmed);
  std::map<std::string, std::string> po_zapisie;
  for (const auto& [k, v] : GetParam().zapisane) po_zapisie[k] = v;
  for (const auto& [k, v] : GetParam().zmienione) po_zapisie[k] = v;
  for (const auto& [k, v] : po_zapisie) EXPECT_EQ(wartosc(QString::fromStdString(k)), QString::fromStdString(v)) << k;
  EXPECT_TRUE(pytania_.asked().empty()) << pytania_.texts().join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Przypadki, ZapisUstawien,
    ::testing::Values(
        ZapisPrzypadek{"EmptyRegistryTakesTheDefaults",
                       {},
                       {{"OstreliaPXD\\DrukarkaZarejestrowanaDoFirmy", "1"},
                        {"OstreliaPXD\\BlokowanieWystawianiaParagonow", "0"},
                        {"OstreliaPXD\\BlokowanieStacjiKlienckiej", "0"},
                        {"OstreliaPXD\\RoomsService", "10"},
                        {"OstreliaPXD\\Firma", "1"},
                        {"OstreliaPXD\\MagazynTowarow", "1"},
                        {"OstreliaPXD\\MagazynUslug", "3"},
                        {"OstreliaPXD\\NumerStanowiska", "2"},
                        {"OstreliaPXD\\Bar", "BAR1"},
                        {"OstreliaPXD\\IloscDzwonkowKuchnia", "3"},
                        {"OstreliaPXD\\PokazujKelnerowPrzyStolikach", "1"},
                        {"OstreliaPXD\\TextPrzyczyna1", "Pomyłka kelnera"},
                        {"OstreliaPXD\\TextPrzyczyna4", "Reklamacja"},
                        {"OstreliaPXD\\PrzenoszenieNaBasen", "0"},
                        {"OstreliaPXD\\NiePokazujOknaReszty", "0"},
                        {"OstreliaPXD\\SprawdzanieRozliczeniaStolikow", "0"},
                        {"OstreliaPXD\\DrukarkaRozliczenie", "Recepcja"},
                        {"OstreliaPXD\\DrukarkaRozliczenieKopii", "1"},
                        {"OstreliaPXD\\DrukarkaRozliczeniePodglad", "1"},
                        {"OstreliaPXD\\TabletWydruk", "0"},
                        {"Program\\PortSzeregowyCzytnikaRFID", ""},
                        {"Program\\PredkoscPortuCzytnikaRFID", "9600"},
                        {"Program\\TerminalKartPlatniczychIP", "0.0.0.0"},
                        {"Program\\TerminalKartPlatniczychPORT", "0"},
                        {"Program\\TerminalKartPlatniczychProtokol", ""},
                        {"Program\\TerminalKartPlatniczychDane", ""},
                        {"Sprzedaz\\PotwierdzajKoszykCzytnikiem", "0"},
                        {"EdycjaFaktury\\WymusPrefix", ""},
                        {"DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1", "0"},
                        {"DrukarkaFiskalna\\OtwierajKasetkeNaTymKomputerze_1", "0"},
                        {"DrukarkaFiskalna\\DrukujPotwierdznieGdyNaPokoj_1", "0"},
                        {"DrukarkaFiskalna\\RodzajDrukarki_1", "0"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnej_1", "/dev/ttyS0"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnejSzybkosc_1", "9600"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnejEthIP_1", "0.0.0.0"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnejEthPort_1", "1000"},
                        {"DrukarkaFiskalna\\StawkaNieObjeta_1", "E"},
                        {"DrukarkaFiskalna\\StawkaZero_1", "D"},
                        {"DrukarkaFiskalna\\Stawka5_1", "C"},
                        {"DrukarkaFiskalna\\Stawka8_1", "B"},
                        {"DrukarkaFiskalna\\Stawka23_1", "A"},
                        {"DrukarkaFiskalna\\StawkaNieZnana_1", "A"}}},
        ZapisPrzypadek{"ValuesOnTheListsStay",
                       {{"OstreliaPXD\\TextPrzyczyna2", " z odstępem "},
                        {"OstreliaPXD\\PrzenoszenieNaBasen", "1"},
                        {"OstreliaPXD\\DrukarkaRozliczenie", "Biuro"},
                        {"OstreliaPXD\\DrukarkaRozliczenieKopii", "3"},
                        {"OstreliaPXD\\DrukarkaRozliczeniePodglad", "0"},
                        {"OstreliaPXD\\TabletWydruk", "1"},
                        {"Program\\PortSzeregowyCzytnikaRFID", "/dev/ttyUSB0"},
                        {"Program\\PredkoscPortuCzytnikaRFID", "19200"},
                        {"Program\\TerminalKartPlatniczychIP", "10.0.0.5"},
                        {"Program\\TerminalKartPlatniczychPORT", "5010"},
                        {"Program\\TerminalKartPlatniczychProtokol", "PeP"},
                        {"Program\\TerminalKartPlatniczychDane", "T-0042"},
                        {"Sprzedaz\\PotwierdzajKoszykCzytnikiem", "1"},
                        {"EdycjaFaktury\\WymusPrefix", "PB"},
                        {"DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1", "1"},
                        {"DrukarkaFiskalna\\RodzajDrukarki_1", "3"},
                        {"DrukarkaFiskalna\\DrukujPotwierdznieGdyNaPokoj_1", "1"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnej_1", "ETHERNET"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnejSzybkosc_1", "115200"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnejEthIP_1", "192.168.1.20"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnejEthPort_1", "6666"},
                        {"DrukarkaFiskalna\\Stawka23_1", "G"}},
                       {}},
        // A value a list lacks is kept, and so is a "COMn" the list shows as its device.
        ZapisPrzypadek{"ForeignValuesAreKept",
                       {{"OstreliaPXD\\DrukarkaRozliczenie", "\\\\srv\\Kuchnia"},
                        {"Program\\PortSzeregowyCzytnikaRFID", "/dev/ttyACM7"},
                        {"Program\\PredkoscPortuCzytnikaRFID", "57600"},
                        {"Program\\TerminalKartPlatniczychProtokol", "INNY"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnej_1", "COM7"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnejSzybkosc_1", "38400"}},
                       {}},
        ZapisPrzypadek{"ComNamesOfPortsOnTheListAreKept",
                       {{"Program\\PortSzeregowyCzytnikaRFID", "COM7"},
                        {"DrukarkaFiskalna\\PortDrukarkiFiskalnej_1", "COM1"}},
                       {}},
        // The rules that do change what was stored.
        ZapisPrzypadek{"SeriesKindAndEmptyPrinterFollowTheirRules",
                       {{"EdycjaFaktury\\WymusPrefix", "ZZ"},
                        {"OstreliaPXD\\DrukarkaRozliczenie", ""},
                        {"Program\\TerminalKartPlatniczychIP", ""},
                        {"DrukarkaFiskalna\\RodzajDrukarki_1", "9"},
                        {"DrukarkaFiskalna\\StawkaZero_1", ""}},
                       {{"EdycjaFaktury\\WymusPrefix", ""},
                        {"Program\\TerminalKartPlatniczychIP", "0.0.0.0"},
                        {"DrukarkaFiskalna\\RodzajDrukarki_1", "5"}}}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// The reader's ports as the readers know them, each opening its device, then this computer's others.
TEST_F(Ustawienia, TheReadersPortsAreCom1ToCom9ThenTheOtherPorts) {
  QStringList wpisy, urzadzenia;
  otworz([&](ModalDriver& d) {
    d.run([&](QWidget* w) {
      auto* c = znajdz<QComboBox>(w, "com_rfid");
      // Index 0 is the empty entry. Each COMn entry carries in its tooltip the device it opens:
      // COM7 at index 7 opens /dev/ttyS6, so COMn maps to /dev/ttySn-1. /dev/ttyS0 is COM1's
      // device and is not listed again.
      for (int i = 0; i < c->count(); ++i) {
        wpisy << c->itemText(i);
        urzadzenia << c->itemData(i, Qt::ToolTipRole).toString();
      }
    });
    d.click("Image2");
  });
  EXPECT_EQ(wpisy.join("|"), "|COM1|COM2|COM3|COM4|COM5|COM6|COM7|COM8|COM9|/dev/ttyUSB0");
  EXPECT_EQ(urzadzenia[7], "/dev/ttyS6");
}

// What an operator types: a character no fiscal printer marks a rate with is refused and
// the operator is told; a letter is taken in upper case.
TEST_F(Ustawienia, AVatBoxTakesOnlyAPrintersLetterAndSaysWhyNot) {
  QString po_zlych, po_dobrej;
  otworz([&](ModalDriver& d) {
    d.run([&](QWidget* w) {
      auto* sv = znajdz<QLineEdit>(w, "sv_23");
      // Sends a bare key press with the text only, as typing a character would.
      auto klawisz = [&](const QString& t) {
        QKeyEvent e(QEvent::KeyPress, 0, Qt::NoModifier, t);
        QCoreApplication::sendEvent(sv, &e);
      };
      // The box ends as "G", not "AG", so a letter typed replaces the one there. Each refused key
      // leaves "A" and produces one message.
      sv->setText("A");
      klawisz(QString::fromUtf8("ż"));
      klawisz("1");
      po_zlych = sv->text();
      klawisz("g");
      po_dobrej = sv->text();
    });
    d.click("Image2");
  });
  EXPECT_EQ(po_zlych, "A");
  EXPECT_EQ(po_dobrej, "G");
  EXPECT_EQ(pytania_.texts(),
            QStringList({QString::fromUtf8("\"ż\" nie jest literą stawki VAT: drukarki fiskalne oznaczają stawki literami od A do G."),
                         QString::fromUtf8("\"1\" nie jest literą stawki VAT: drukarki fiskalne oznaczają stawki literami od A do G.")}));
}

// A port typed past its range is brought into it, and the operator is told so.
TEST_F(Ustawienia, APortTypedOutOfRangeIsSaid) {
  struct Przypadek {
    const char* pole;
    const char* wpisany;
    int wziety;
    const char* komunikat;
  };
  const Przypadek przypadki[] = {
      {"dfEthPort", "70000", 65000, "Port 70000 jest poza zakresem od 1 do 65000 - ustawiono 65000."},
      {"dfEthPort", "0", 1, "Port 0 jest poza zakresem od 1 do 65000 - ustawiono 1."},
      {"tp_port", "99999", 65535, "Port 99999 jest poza zakresem od 0 do 65535 - ustawiono 65535."},
  };
  for (const Przypadek& p : przypadki) {
    SCOPED_TRACE(p.wpisany);
    // pytania_ collects across the loop's runs, so each run checks only the messages after przed.
    const qsizetype przed = pytania_.texts().size();
    int wartosc = -1;
    otworz([&](ModalDriver& d) {
      d.run([&](QWidget* w) {
        auto* s = znajdz<QSpinBox>(w, p.pole);
        // Typing into the spin box's own line edit and pressing Return goes past the range the box
        // allows. processEvents lets the resulting handling finish before the value is read.
        s->findChild<QLineEdit*>()->setText(p.wpisany);
        QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(s, &e);
        QCoreApplication::processEvents();
        wartosc = s->value();
      });
      d.click("Image2");
    });
    // dfEthPort clamps into 1..65000 and tp_port into 0..65535, each clamp with its own message.
    EXPECT_EQ(wartosc, p.wziety);
    EXPECT_EQ(pytania_.texts().mid(przed), QStringList{QString::fromUtf8(p.komunikat)});
  }
}

TEST_F(Ustawienia, ForeignEntriesAreShownInRed) {
  ustaw("Program\\PredkoscPortuCzytnikaRFID", "57600");
  ustaw("OstreliaPXD\\DrukarkaRozliczenie", "Magazyn");
  ustaw("DrukarkaFiskalna\\PortDrukarkiFiskalnej_1", "/dev/ttyUSB3");
  otworz([](ModalDriver& d) {
    d.run([](QWidget* w) {
       // All three stored values are absent from their lists, yet each is shown as the current
       // entry, coloured red.
       for (const char* n : {"rfid_com_szybkosc", "drukarka_rozl", "dfInterfejs"}) {
         auto* c = znajdz<QComboBox>(w, n);
         EXPECT_EQ(c->currentData(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red)) << n;
       }
       EXPECT_EQ(znajdz<QComboBox>(w, "rfid_com_szybkosc")->currentText(), "57600");
       EXPECT_EQ(znajdz<QComboBox>(w, "drukarka_rozl")->currentText(), "Magazyn");
     }).click("Image2");
  });
  // The dialog was cancelled, so the foreign printer name stays stored.
  EXPECT_EQ(wartosc("OstreliaPXD\\DrukarkaRozliczenie"), "Magazyn");
}

TEST_F(Ustawienia, ShowsTheWorkstationStateAndSavesItsEdits) {
  ASSERT_EQ(otworz([](ModalDriver& d) {
              d.run([](QWidget* w) {
                 EXPECT_EQ(znajdz<QLineEdit>(w, "komp_nazwa")->text(), "00-11-22-33-44-55");
                 EXPECT_EQ(znajdz<QSpinBox>(w, "nkwb")->value(), 2);
                 EXPECT_EQ(znajdz<QComboBox>(w, "towary")->currentText(), "Bar - towary");
                 EXPECT_EQ(znajdz<QComboBox>(w, "uslugi")->currentText(), "Usługi SPA i gastronomia");
                 EXPECT_TRUE(znajdz<QCheckBox>(w, "pikkddk")->isChecked());
                 EXPECT_EQ(znajdz<QSpinBox>(w, "rs")->value(), 10);
                 // The dialog opens with focus on the computer name.
                 EXPECT_EQ(w->focusWidget(), ModalDriver::find(w, "komp_nazwa"));
                 znajdz<QComboBox>(w, "towary")->setCurrentText("Kuchnia - surowce");
                 znajdz<QSpinBox>(w, "nkwb")->setValue(4);
                 znajdz<QCheckBox>(w, "blok_sta")->setChecked(true);
               })
                  .setText("komp_nazwa", "Kasa przy basenie")
                  .setText("bar", " BAS ")
                  .click("Image1");
            }),
            platform::ui::TouchDialog::Confirmed);
  // "Kuchnia - surowce" is warehouse 2, " BAS " is stored trimmed, and nkwb 4 becomes station -4.
  // Each goes to both the globals and the registry.
  EXPECT_EQ(magazyn_towarow, 2);
  EXPECT_EQ(stolik_stanowiska, -4);
  EXPECT_EQ(bar, "BAS");
  EXPECT_TRUE(blokowanie_stacji_klienckiej);
  EXPECT_EQ(wartosc("OstreliaPXD\\MagazynTowarow"), "2");
  EXPECT_EQ(wartosc("OstreliaPXD\\Bar"), "BAS");
  // The computer name is saved to the database, under the station id, rather than to the registry.
  EXPECT_EQ(DM1->zwroc_opis_komputera(id_stacji), "Kasa przy basenie");
}

struct BrakDanych {
  const char* nazwa;
  // Runs before the dialog opens. Warehouse 99 is on no list, so its combo box starts with nothing
  // chosen.
  std::function<void()> przygotuj;
  const char* pole;
  const char* wpisz;
  const char* komunikat;
};
void PrintTo(const BrakDanych& p, std::ostream* os) { *os << p.nazwa; }

class SprawdzDane : public Ustawienia, public ::testing::WithParamInterface<BrakDanych> {};

TEST_P(SprawdzDane, RefusesWithItsMessageOnTheFirstPageAndSavesNothing) {
  GetParam().przygotuj();
  otworz([](ModalDriver& d) {
    // GetParam is static in gtest, so these lambdas can call it without captures. An empty wpisz
    // leaves the field as the dialog opened it.
    if (*GetParam().wpisz) d.setText(GetParam().pole, GetParam().wpisz);
    // Confirming from page 1 must bring back page 0 and focus the field at fault.
    d.run(strona(1))
        .click("Image1")
        .run([](QWidget* w) {
          EXPECT_EQ(znajdz<QTabWidget>(w, "strony")->currentIndex(), 0);
          EXPECT_EQ(w->focusWidget(), ModalDriver::find(w, GetParam().pole));
        })
        .click("Image2");
  });
  ASSERT_EQ(pytania_.asked().size(), 1u);
  EXPECT_EQ(pytania_.asked()[0].text, QString::fromUtf8(GetParam().komunikat));
  EXPECT_EQ(pytania_.asked()[0].fontSize, 14);
  // Neither a first-page value nor a fiscal printer value is written when the check refuses.
  EXPECT_EQ(wartosc("OstreliaPXD\\Bar"), "<brak>");
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\RodzajDrukarki_1"), "<brak>");
}

// A name message lists each refused character once, in order of first appearance. "Касса 😀 Kasa"
// gives "Кас😀": the repeated letters and the Latin part drop out.
INSTANTIATE_TEST_SUITE_P(
    Braki, SprawdzDane,
    ::testing::Values(BrakDanych{"ComputerName", [] {}, "komp_nazwa", "  ", "Podaj nazwę komputera !"},
                      BrakDanych{"ComputerNameArrow", [] {}, "komp_nazwa", "Kasa → basen",
                                 "Nazwa komputera zawiera znaki, których baza nie przyjmie: →"},
                      BrakDanych{"ComputerNameCyrillicAndEmoji", [] {}, "komp_nazwa", "Касса 😀 Kasa",
                                 "Nazwa komputera zawiera znaki, których baza nie przyjmie: Кас😀"},
                      BrakDanych{"Bar", [] {}, "bar", " ", "Podaj nazwę Baru !"},
                      BrakDanych{"Services", [] { magazyn_uslug = 99; }, "uslugi", "", "Wybierz magazyn usług !"},
                      BrakDanych{"Goods", [] { magazyn_towarow = 99; }, "towary", "", "Wybierz magazyn towarów !"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

struct PortyPrzypadek {
  const char* nazwa;
  QStringList system;
  QString zapisany;
  QStringList wpisy;  // name and colour of each entry
  QString wybrany;
};
void PrintTo(const PortyPrzypadek& p, std::ostream* os) { *os << p.nazwa; }

// No Ustawienia fixture: Tust is built without the registry setup or the demo database, and only
// the port source is swapped.
class ListaPortow : public ::testing::TestWithParam<PortyPrzypadek> {
 protected:
  void TearDown() override { platform::io::setSerialPortSource(nullptr); }
};

TEST_P(ListaPortow, ListsThisMachinesPortsThenTheStoredOneThenEthernet) {
  platform::io::setSerialPortSource(std::make_shared<StalePorty>(GetParam().system));
  Tust w;
  w.wypelnij_interfejsy(GetParam().zapisany);
  QStringList wpisy;
  // Colours: black for this machine's ports, red for a stored port the machine lacks, blue for
  // ETHERNET.
  for (int i = 0; i < w.dfInterfejs->count(); ++i) {
    const QColor c = w.dfInterfejs->itemData(i, Qt::ForegroundRole).value<QColor>();
    wpisy << w.dfInterfejs->itemText(i) + (c == Qt::red ? " red" : c == Qt::blue ? " blue" : " black");
    // Each entry's UserRole+1 data ends with a marker that carries the entry's own text.
    EXPECT_TRUE(w.dfInterfejs->itemData(i, Qt::UserRole + 1).toString().endsWith("<!--[@NAZWA:" + w.dfInterfejs->itemText(i) + "]-->"));
  }
  EXPECT_EQ(wpisy, GetParam().wpisy);
  EXPECT_EQ(w.dfInterfejs->currentText(), GetParam().wybrany);
}

// A stored "COM3" selects /dev/ttyS2, the device it maps to. /dev/ttyS1 does not match /dev/ttyS10
// because whole names are compared. With nothing stored the first entry is chosen, and with no
// ports only ETHERNET remains.
INSTANTIATE_TEST_SUITE_P(
    Porty, ListaPortow,
    ::testing::Values(
        PortyPrzypadek{"AbsentStoredPort", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB3",
                       {"/dev/ttyS0 black", "/dev/ttyUSB0 black", "/dev/ttyUSB3 red", "ETHERNET blue"}, "/dev/ttyUSB3"},
        PortyPrzypadek{"PresentStoredPort", {"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyUSB0",
                       {"/dev/ttyS0 black", "/dev/ttyUSB0 black", "ETHERNET blue"}, "/dev/ttyUSB0"},
        PortyPrzypadek{"ComNameAsItMaps", {"/dev/ttyS0", "/dev/ttyS2"}, "COM3",
                       {"/dev/ttyS0 black", "/dev/ttyS2 black", "ETHERNET blue"}, "/dev/ttyS2"},
        PortyPrzypadek{"NameInsideAnotherIsStillAbsent", {"/dev/ttyS10"}, "/dev/ttyS1",
                       {"/dev/ttyS10 black", "/dev/ttyS1 red", "ETHERNET blue"}, "/dev/ttyS1"},
        PortyPrzypadek{"Ethernet", {"/dev/ttyS0"}, "ETHERNET", {"/dev/ttyS0 black", "ETHERNET blue"}, "ETHERNET"},
        PortyPrzypadek{"NothingStored", {"/dev/ttyS0", "/dev/ttyUSB0"}, "",
                       {"/dev/ttyS0 black", "/dev/ttyUSB0 black", "ETHERNET blue"}, "/dev/ttyS0"},
        PortyPrzypadek{"NoPorts", {}, "", {"ETHERNET blue"}, "ETHERNET"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Ustawienia, EthernetShowsHostAndPortAndStillStoresTheSpeedShownBefore) {
  ustaw("DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1", "1");
  ustaw("DrukarkaFiskalna\\PortDrukarkiFiskalnejSzybkosc_1", "19200");
  otworz([](ModalDriver& d) {
    d.run(strona(2)).run([](QWidget* w) {
       auto* port = znajdz<QComboBox>(w, "dfInterfejs");
       // Before the switch the speed is shown and the address hidden. Choosing ETHERNET swaps them
       // and relabels the speed row "Host:".
       EXPECT_FALSE(znajdz<QComboBox>(w, "dfSzybkosc")->isHidden());
       EXPECT_TRUE(znajdz<QLineEdit>(w, "dfEthIP")->isHidden());
       port->setCurrentIndex(port->findText("ETHERNET"));
       EXPECT_TRUE(znajdz<QComboBox>(w, "dfSzybkosc")->isHidden());
       EXPECT_FALSE(znajdz<QLineEdit>(w, "dfEthIP")->isHidden());
       EXPECT_FALSE(znajdz<QSpinBox>(w, "dfEthPort")->isHidden());
       EXPECT_EQ(znajdz<QLabel>(w, "lSzybkosc")->text(), "Host:");
     })
        .setText("dfEthIP", "10.1.1.9")
        .click("Image1");
  });
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\PortDrukarkiFiskalnej_1"), "ETHERNET");
  // The speed field is hidden yet still saved, with 19200 kept as it was.
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\PortDrukarkiFiskalnejSzybkosc_1"), "19200");
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\PortDrukarkiFiskalnejEthIP_1"), "10.1.1.9");
}

// The list holds this computer's ports (here /dev/ttyS0 and /dev/ttyUSB0); any other is typed.
struct WpisanyPort {
  const char* nazwa;
  QString zapisany;
  QString wybrany;  // the entry chosen before typing; empty: none
  QString wpisany;
  QString oczekiwany;
};
void PrintTo(const WpisanyPort& p, std::ostream* os) { *os << p.nazwa; }

class UstawieniaPort : public Ustawienia, public ::testing::WithParamInterface<WpisanyPort> {};

// The steps choose wybrany if one is given, select all of the combo's text and type over it. siec
// records whether the network fields became visible.
TEST_P(UstawieniaPort, TheFiscalPrintersPortCanBeTyped) {
  const WpisanyPort& p = GetParam();
  ustaw("DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1", "1");
  ustaw("DrukarkaFiskalna\\PortDrukarkiFiskalnej_1", p.zapisany);
  bool siec = false;
  otworz([&](ModalDriver& d) {
    d.run(strona(2)).run([&](QWidget* w) {
       auto* port = znajdz<QComboBox>(w, "dfInterfejs");
       ASSERT_TRUE(port->isEditable());
       if (!p.wybrany.isEmpty()) port->setCurrentIndex(port->findText(p.wybrany));
       port->lineEdit()->selectAll();
       QTest::keyClicks(port->lineEdit(), p.wpisany);
       siec = !znajdz<QLineEdit>(w, "dfEthIP")->isHidden();
     })
        .click("Image1");
  });
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\PortDrukarkiFiskalnej_1"), p.oczekiwany);
  EXPECT_EQ(siec, p.oczekiwany == "ETHERNET");
}

// COM7 is stored though the list lacks it, and spaces around a typed port are trimmed.
INSTANTIATE_TEST_SUITE_P(
    Porty, UstawieniaPort,
    ::testing::Values(WpisanyPort{"StoredComChosenAgain", "COM7", "ETHERNET", "COM7", "COM7"},
                      WpisanyPort{"AbsentDevice", "/dev/ttyS0", "", "/dev/ttyUSB3", "/dev/ttyUSB3"},
                      WpisanyPort{"SpacesAround", "", "", " COM2 ", "COM2"},
                      WpisanyPort{"EthernetTyped", "/dev/ttyS0", "", "ETHERNET", "ETHERNET"}),
    [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Ustawienia, FiscalPageAndRoomConfirmationFollowTheirSwitches) {
  otworz([](ModalDriver& d) {
    d.run([](QWidget* w) {
       auto* strony = znajdz<QTabWidget>(w, "strony");
       // The fiscal page, index 2, stays hidden until fpnk is checked. dpgnp shows for kind 3 and
       // hides for kind 0.
       EXPECT_FALSE(strony->isTabVisible(2));
       znajdz<QCheckBox>(w, "fpnk")->click();
       EXPECT_TRUE(strony->isTabVisible(2));
       auto* rodzaj = znajdz<QComboBox>(w, "dfRodz");
       rodzaj->setCurrentIndex(rodzaj->findData(3));
       EXPECT_FALSE(znajdz<QCheckBox>(w, "dpgnp")->isHidden());
       znajdz<QCheckBox>(w, "dpgnp")->setChecked(true);
       rodzaj->setCurrentIndex(rodzaj->findData(0));
       EXPECT_TRUE(znajdz<QCheckBox>(w, "dpgnp")->isHidden());
     }).click("Image1");
  });
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1"), "1");
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\RodzajDrukarki_1"), "0");
  // Hidden, and still written.
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\DrukujPotwierdznieGdyNaPokoj_1"), "1");
}

TEST_F(Ustawienia, SwitchingCompaniesSavesTheFirstEvenWhenCancelled) {
  // Adds company 2 so that dffirmy can switch to it.
  zwroc_sql("insert into FIRMA (ID, NAZWA_KROTKA) values (2, 'Druga') returning ID", "", {});
  ASSERT_TRUE(ostatni_blad_sql().isEmpty()) << ostatni_blad_sql().toStdString();
  ustaw("DrukarkaFiskalna\\Stawka23_2", "F");
  ustaw("DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1", "1");
  otworz([](ModalDriver& d) {
    d.run(strona(2)).setText("sv_23", "G")
        .run([](QWidget* w) {
          auto* firmy = znajdz<QComboBox>(w, "dffirmy");
          // Switching company writes company 1's typed "G" at once and loads company 2's "F".
          // Cancelling later does not undo that write.
          firmy->setCurrentIndex(firmy->findData(2));
          EXPECT_EQ(znajdz<QLineEdit>(w, "sv_23")->text(), "F");
          EXPECT_EQ(qobject_cast<Tust*>(w)->firmadf, 2);
        })
        .click("Image2");
  });
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\Stawka23_1"), "G");
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\Stawka23_2"), "F");
  // Cancelled, so the registered-company value is never written.
  EXPECT_EQ(wartosc("OstreliaPXD\\DrukarkaZarejestrowanaDoFirmy"), "<brak>");
}

class StawkiVat : public Ustawienia {
 protected:
  // Members are built in order: device hooks reset, messages captured, then waiting window events
  // recorded once seam_czekania_ routes IOknoCzekania to czekanie_.
  sim::DeviceHooksReset hooks_;
  sim::CapturedMessages komunikaty_;
  ZapisCzekania czekanie_;
  platform::ui::ScopedSeam<IOknoCzekania> seam_czekania_{czekanie_};
};

TEST_F(StawkiVat, ReadFromTheThermalPrinterThroughItsDriver) {
  // The reading runs with current operator 2.
  devices::ustaw_biezacego_operatora([] { return 2; });
  auto drukarka = sim::ThermalPrinter::pty();
  ustaw("DrukarkaFiskalna\\RodzajDrukarki_1", "0");
  ustaw("DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1", "1");
  ustaw("DrukarkaFiskalna\\PortDrukarkiFiskalnej_1", drukarka->path());
  otworz([](ModalDriver& d) {
    // HTMLButton7 reads the rates from the printer; Image1 then saves them.
    d.run(strona(2)).click("HTMLButton7").click("Image1");
  });
  // One show and one close of the waiting window, with no error message.
  EXPECT_EQ(czekanie_.zdarzenia, (QStringList{"pokaz 9", "zamknij"}));
  EXPECT_TRUE(komunikaty_.all().isEmpty()) << komunikaty_.all().join('|').toStdString();
  // Rates the printer reported get their letters, and every other rate is stored empty.
  const Wartosci oczekiwane = {{"StawkaNieObjeta_1", ""}, {"StawkaZwolniona_1", "E"}, {"StawkaZero_1", "D"},
                               {"Stawka3_1", ""},         {"Stawka5_1", "C"},         {"Stawka7_1", ""},
                               {"Stawka8_1", "B"},        {"Stawka22_1", ""},         {"Stawka23_1", "A"},
                               {"StawkaNieZnana_1", ""}};
  for (const auto& [k, v] : oczekiwane) EXPECT_EQ(wartosc("DrukarkaFiskalna\\" + QString::fromLatin1(k)), v) << k;
  // The pseudo-terminal is absent from this machine's list, and stays the printer's port.
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\PortDrukarkiFiskalnej_1"), drukarka->path());
}

TEST_F(StawkiVat, AFailedReadingLeavesTheLettersAndSaysWhy) {
  ustaw("DrukarkaFiskalna\\FiskalizujParagonyNaTymKomputerze_1", "1");
  // Emptied before the dialog opens, so ETHERNET is the only interface.
  porty_->porty.clear();
  otworz([](ModalDriver& d) {
    // No port: only ETHERNET, at an address nobody answers.
    d.run(strona(2)).setText("dfEthIP", "").click("HTMLButton7").run([](QWidget* w) {
       // The failed reading leaves the letters the dialog loaded and gives exactly one message.
       EXPECT_EQ(znajdz<QLineEdit>(w, "sv_23")->text(), "A");
       EXPECT_EQ(znajdz<QLineEdit>(w, "sv_nn")->text(), "A");
     }).click("Image2");
  });
  EXPECT_EQ(czekanie_.zdarzenia, (QStringList{"pokaz 9", "zamknij"}));
  EXPECT_EQ(komunikaty_.all().size(), 1) << komunikaty_.all().join('|').toStdString();
}

struct ProtokolPrzypadek {
  const char* nazwa;
  const char* ip;
  const char* protokol;
  int port;
  const char* ip_po;
  bool dane;
};
void PrintTo(const ProtokolPrzypadek& p, std::ostream* os) { *os << p.nazwa; }

class Protokol : public ::testing::TestWithParam<ProtokolPrzypadek> {};

TEST_P(Protokol, SetsTheUsualPortAndForPePTheBroadcastAddress) {
  // Built bare, without the registry fixture, to check only how a protocol choice fills the other
  // fields.
  Tust w;
  w.tp_IP->setText(QString::fromLatin1(GetParam().ip));
  // The defaults applied for a choice depend on tp_protokolEnter having run first. Repeating the
  // same choice afterwards keeps the 1234 typed into the port field.
  w.tp_protokolEnter();
  w.tp_protokol->setCurrentText(QString::fromLatin1(GetParam().protokol));
  EXPECT_EQ(w.tp_port->value(), GetParam().port);
  EXPECT_EQ(w.tp_IP->text(), GetParam().ip_po);
  EXPECT_EQ(!w.tp_dane->isHidden(), GetParam().dane);
  // Chosen again without leaving the choice: nothing changes.
  w.tp_port->setValue(1234);
  w.tp_protokol->setCurrentText(QString::fromLatin1(GetParam().protokol));
  EXPECT_EQ(w.tp_port->value(), 1234);
}

INSTANTIATE_TEST_SUITE_P(Protokoly, Protokol,
                         ::testing::Values(ProtokolPrzypadek{"PeP", "0.0.0.0", "PeP", 5010, "255.255.255.255", true},
                                           ProtokolPrzypadek{"PePWithAddress", "10.0.0.5", "PeP", 5010, "10.0.0.5", true},
                                           ProtokolPrzypadek{"Polcard", "0.0.0.0", "POLCARD", 8282, "0.0.0.0", false},
                                           ProtokolPrzypadek{"Paytel", "10.0.0.5", "PAYTEL", 5002, "10.0.0.5", false}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

TEST_F(Ustawienia, TerminalDataIsSavedWhileHidden) {
  ustaw("Program\\TerminalKartPlatniczychProtokol", "PeP");
  ustaw("Program\\TerminalKartPlatniczychDane", "T-1");
  otworz([](ModalDriver& d) {
    d.run(strona(1)).run([](QWidget* w) {
       EXPECT_FALSE(znajdz<QLineEdit>(w, "tp_dane")->isHidden());
       auto* p = znajdz<QComboBox>(w, "tp_protokol");
       p->setCurrentText("PAYTEL");
       EXPECT_TRUE(znajdz<QLineEdit>(w, "tp_dane")->isHidden());
     })
        .setText("tp_IP", " ")
        .click("Image1");
  });
  // PAYTEL brings port 5002, and a blank IP is stored as 0.0.0.0.
  EXPECT_EQ(wartosc("Program\\TerminalKartPlatniczychProtokol"), "PAYTEL");
  EXPECT_EQ(wartosc("Program\\TerminalKartPlatniczychPORT"), "5002");
  // tp_dane is hidden after PAYTEL is chosen, and "T-1" is still written.
  EXPECT_EQ(wartosc("Program\\TerminalKartPlatniczychDane"), "T-1");
  EXPECT_EQ(wartosc("Program\\TerminalKartPlatniczychIP"), "0.0.0.0");
}

TEST_F(Ustawienia, AGoodsWarehouseWithoutACompanyStoresCompanyZero) {
  // Warehouse 9 has no company, so saving it stores company 0 both in id_firmy and in the
  // registry.
  zwroc_sql("insert into MAGAZYNY_SPIS (ID, NAZWA, TYP) values (9, 'Bez firmy', 'M') returning ID", "", {});
  ASSERT_TRUE(ostatni_blad_sql().isEmpty()) << ostatni_blad_sql().toStdString();
  magazyn_towarow = 9;
  otworz([](ModalDriver& d) { d.click("Image1"); });
  EXPECT_EQ(id_firmy, 0);
  EXPECT_EQ(wartosc("OstreliaPXD\\Firma"), "0");
  EXPECT_EQ(wartosc("OstreliaPXD\\MagazynTowarow"), "9");
}

TEST(PortDrukarki, NoPortChosenStoresNoPort) {
  // No fixture: nothing is installed or cleared, and the read targets company 7's own value.
  Tust w;
  // With no port chosen the index is -1, and saving then stores an empty port.
  ASSERT_EQ(w.dfInterfejs->currentIndex(), -1);
  w.zapisz_drukarke_fiskalna(7);
  EXPECT_EQ(wartosc("DrukarkaFiskalna\\PortDrukarkiFiskalnej_7"), "");
}

TEST_F(Ustawienia, CancellingWritesNothing) {
  ustaw("OstreliaPXD\\Bar", "BAR1");
  // A snapshot of the whole registry file, compared byte for byte after the cancel.
  QFile plik(rejestr().file());
  ASSERT_TRUE(plik.open(QIODevice::ReadOnly));
  const QByteArray przed = plik.readAll();
  plik.close();
  otworz([](ModalDriver& d) {
    d.setText("bar", "INNY").setText("komp_nazwa", "Inna nazwa").click("blok_sta").click("Image2");
  });
  ASSERT_TRUE(plik.open(QIODevice::ReadOnly));
  EXPECT_EQ(plik.readAll(), przed);
  EXPECT_EQ(bar, "BAR1");
  EXPECT_FALSE(blokowanie_stacji_klienckiej);
  // The computer description still reads back as the station id, so nothing was saved to the
  // database.
  EXPECT_EQ(DM1->zwroc_opis_komputera(id_stacji), id_stacji);
}

}  // namespace
