// Sales from the main window to the database and the devices, as an operator makes them:
// goods from two categories, the receipt button, a payment button and its windows.

#include "tests/drogi/DrogaSprzedazy.h"
#include "tests/drogi/DrogaSprzedazyDrukarki.h"
#include "tests/drogi/DrogaSprzedazyTerminale.h"

#include "platform/core/Clock.h"
#include "tests/sales/payment/klawiatura_karnetu.h"

#include <QLineEdit>

using platform::ui::ModalDriver;
using namespace std::chrono_literals;

namespace drogi {
namespace {

// Two Coca-Cola (6.50, 23 %) from "Napoje" and one orange juice (6.00, 8 %) from "Soki": 19.00.
constexpr int kNapoje = 3;
// The category numbers are passed to kategoria(), which presses that category's button on the main
// window. Both tests that fill the basket press them in this order, drinks first.
constexpr int kSoki = 4;
// The names must match the goods' names exactly: they are checked against DET_POZ, the printer's
// lines and the room-charge form, so a renamed product must be renamed here too.
const QString kCola = QStringLiteral("Coca-Cola 0,33 l");
const QString kSok = QStringLiteral("Sok pomarańczowy 0,2 l");

// The workstation's fiscal printer, as the settings dialog stores a serial or a network one.
std::unique_ptr<DrukarkaDrogi> podlacz_drukarke(const RodzajDrukarki& r) {
  // The simulator is started before any setting is written, because the settings need its port
  // (TCP) or its device path (serial).
  auto drukarka = r.uruchom(r.tcp);
  // Every setting goes into the "DrukarkaFiskalna" section under kKlucz, with the value stored as
  // a string.
  const auto ustaw = [](const char* nazwa, const QString& wartosc) {
    zapisz_rej_string(kKlucz, QStringLiteral("DrukarkaFiskalna"), QString::fromLatin1(nazwa), wartosc);
  };
  // rodzaj is the printer type number as the settings store it: 0 for Thermal, 3 for Posnet, 1 and
  // 4 for the Elzab drivers, 6 for Novitus over TCP.
  ustaw("RodzajDrukarki_1", QString::number(r.rodzaj));
  // A TCP printer is reached on the loopback address at the simulator's own port. A serial one is
  // reached at its device path at 9600.
  if (r.tcp) {
    ustaw("PortDrukarkiFiskalnej_1", QStringLiteral("ETHERNET"));
    ustaw("PortDrukarkiFiskalnejEthIP_1", QStringLiteral("127.0.0.1"));
    ustaw("PortDrukarkiFiskalnejEthPort_1", QString::number(drukarka->port()));
  } else {
    ustaw("PortDrukarkiFiskalnej_1", drukarka->sciezka());
    ustaw("PortDrukarkiFiskalnejSzybkosc_1", QStringLiteral("9600"));
  }
  // The simulator must outlive the sale, so every fixture keeps the returned pointer as a member
  // for the whole test.
  return drukarka;
}

// Serial, type 0, with an empty lost-close message. The answer-lost test reads an empty message as
// "the driver settles the outcome itself" and then expects the receipt marked T.
const RodzajDrukarki kThermal{"Thermal", 0, false, uruchom_thermal, {}};

// The goods of every road into the station's basket, and its receipt button.
class Sprzedaz : public DrogaSprzedazy {
 protected:
  // The basket always holds colas first, then one juice. Only the pass tests change the cola
  // count, to "8".
  void do_koszyka(ModalDriver& d, const QString& coli = QStringLiteral("2")) {
    do_paragonu(d, kCola, coli);
    do_paragonu(d, kSok, "1");
  }
  // The main window's receipt picture shows lines while the basket holds goods and a
  // blank slip once they were paid or moved.
  void sprzedaj() {
    // The script queued on the ModalDriver before this call answers the windows these presses
    // open. The calls here only press buttons and check the picture before, during and after.
    EXPECT_EQ(obrazek_paragonu(), "Paragon0");
    kategoria(kNapoje);
    kategoria(kSoki);
    EXPECT_EQ(obrazek_paragonu(), "Paragon1");
    // The whole payment, with its windows, runs inside this press. When it returns, the basket
    // must be empty again.
    paragon();
    EXPECT_EQ(obrazek_paragonu(), "Paragon0");
  }
  static std::string obrazek_paragonu() {
    // The picture name is read from the "obrazek" property of the main window's receipt list, not
    // from its pixels.
    return PXD_brimal->paragon_lista->property("obrazek").toString().toStdString();
  }
  // The lambda keeps the pointer, not a copy. Only string literals are passed, so the text
  // outlives the check.
  static std::function<void(QWidget*)> suma(const char* tekst) {
    return [tekst](QWidget* w) { EXPECT_EQ(w->findChild<QLabel*>("Label2")->text(), QString::fromUtf8(tekst)); };
  }
};

// Runs once per printer type from the Drukarki instantiation below, each with its own simulator.
class SprzedazGotowkowa : public Sprzedaz, public ::testing::WithParamInterface<RodzajDrukarki> {
 protected:
  void SetUp() override {
    Sprzedaz::SetUp();
    // The printer is connected after the base set-up, so its settings are written before each test
    // starts the program.
    drukarka = podlacz_drukarke(GetParam());
  }
  std::unique_ptr<DrukarkaDrogi> drukarka;
};

// Stock rows 1 and 3 are the cola and the juice. Their counts before and after prove that the sale
// took 2 and 1.
TEST_P(SprzedazGotowkowa, CashSaleIsSavedFiscalisedAndPrinted) {
  uruchom_i_zaloguj();
  const std::string stan_przed = zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID");
  // An assertion, not an expectation: every later stock number is this state minus the sale.
  ASSERT_EQ(stan_przed, "1;120|3;60");

  ModalDriver d(20s);
  do_koszyka(d);
  // 2 × 6.50 + 6.00 = 19.00, shown with a comma as the window formats it.
  d.expect("Trachunek_szcz").run(suma("19,00")).click("gotowka");
  // Choosing a payment asks for the operator's login before the change window opens.
  zaloguj(d);
  QString reszta;
  // The change label must read 31,00 zł. That is 50,00 tendered less the 19,00 bill.
  d.expect("reszta")
      .click("JvTransparentButton5")
      .click("JvTransparentButton10")
      .run([&reszta](QWidget* w) { reszta = w->findChild<QLabel*>("reszta1")->text(); })
      .click("HTMLButton1");
  sprzedaj();
  // finished() is false if a queued window never came. The report then says which step waited.
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(reszta, QStringLiteral("31,00 zł"));

  // The receipt, its lines and its cash, fiscalised by this operator.
  EXPECT_EQ(zobacz("select SERIA, NETTO + VAT, FISKALIZACJA, FISKALIZOWAL, ZATWIERDZIL from DET_NAG"),
            "PA;19;T;Kowalska Anna;Kowalska Anna");
  // The VAT descriptions are the rates of the two goods, 23 and 8.
  EXPECT_EQ(zobacz("select NAZWA, ILOSC, VAT_SPRZ_OPIS from DET_POZ order by NAZWA"),
            "Coca-Cola 0,33 l;2;23|Sok pomarańczowy 0,2 l;1;8");
  // G is the cash payment kind here. The card tests write K and the pass tests R.
  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL"), "G;19");
  EXPECT_EQ(zobacz("select k.TYP, k.KWOTA, k.TYP_TRANZAKCJI from KASA k join DET_NAG n on n.ID = k.ID_TRANZAKCJI"),
            "KP;19;PD");
  // 120 − 2 = 118 colas and 60 − 1 = 59 juices.
  EXPECT_EQ(zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID"), "1;118|3;59");
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 0);
  // The stock now follows the receipt's lines, not the basket's.
  EXPECT_EQ(
      zobacz("select i.TYP_DOK, i.ID_MAG, i.ILOSC from MAGAZYN_IDENTF_DOK i join DET_POZ p on p.ID = i.ID_DOK_POZ "
             "and p.ID_MAG = i.ID_MAG order by i.ID_MAG"),
      "D;1;2|D;3;1");
  // Links of type S belong to basket lines. None may survive once the lines moved to the receipt
  // as D.
  EXPECT_EQ(jeden("select count(*) from MAGAZYN_IDENTF_DOK where TYP_DOK in ('S', 'T')").toInt(), 0);

  // The simulator records receipts in grosze: each cola line is 2 × 650 = 1300.
  const QList<ParagonDrukarki> paragony = drukarka->paragony();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].pozycje, (QStringList{kCola + " x 2 = 1300", kSok + " x 1 = 600"}));
  EXPECT_EQ(paragony[0].suma, 1900);
  EXPECT_EQ(paragony[0].platnosci, QStringList{"gotówka 1900"});
}

// The printer ends the receipt but its answer is lost on the line: the receipt is printed
// once, and the sale, saved before, is marked fiscalised, or, where the printer cannot be
// asked, marked uncertain and the operator told to look at the printer.
TEST_P(SprzedazGotowkowa, ReceiptEndedWithItsAnswerLostIsNeitherRepeatedNorHidden) {
  // The simulator performs the close but drops its reply, so the driver sees a timeout while the
  // receipt has been printed.
  drukarka->zgub_odpowiedz_na_zamkniecie();
  platform::clock::setTimeScale(0.1);  // the driver's wait for the lost answer
  uruchom_i_zaloguj();
  ModalDriver d(30s);
  do_koszyka(d);
  d.expect("Trachunek_szcz").click("gotowka");
  zaloguj(d);
  // An empty expected message (Thermal, Posnet, Novitus) means the driver settles the outcome
  // without asking the operator.
  const bool ustalony = GetParam().zgubione_zamkniecie.isEmpty();
  QStringList komunikaty;
  const auto zapamietaj = [&komunikaty](QWidget* w) { komunikaty << w->findChild<QLabel*>("p")->text(); };
  if (!ustalony)
    d.expect("Tpytanie").run(zapamietaj).click("bitbtn1").expect("Tpytanie").run(zapamietaj).click("bitbtn1");
  d.expect("reszta").click("HTMLButton1");
  sprzedaj();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  if (ustalony) {
    EXPECT_EQ(zobacz("select FISKALIZACJA from DET_NAG"), "T");
  } else {
    EXPECT_EQ(komunikaty, (QStringList{GetParam().zgubione_zamkniecie,
                                       "Sprzedaż została zapisana. Paragon fiskalny mógł zostać wydrukowany: sprawdź na "
                                       "drukarce, zanim wydrukujesz go ponownie."}));
    // "?" marks the receipt as uncertain, neither T nor N.
    EXPECT_EQ(zobacz("select FISKALIZACJA from DET_NAG"), "?");
  }
  // The receipt is printed once and none is cancelled, so the lost answer caused neither a repeat
  // nor a void.
  EXPECT_EQ(drukarka->paragony_gdy(1).size(), 1);
  EXPECT_EQ(drukarka->anulowane(), 0);
}

// Appended after a CRLF to each Elzab driver's own message, so the expected text is that message
// followed by this sentence.
const QString kMozliwyWydruk = QStringLiteral(
    "\r\nParagon mógł zostać wydrukowany. Sprawdź na drukarce, czy paragon się wydrukował, zanim wydrukujesz go "
    "ponownie.");

// The fields are the test name, the settings' type number, whether it is TCP, the simulator's
// starter and the expected lost-close message. The name lambda makes each test's suffix the
// printer's name.
INSTANTIATE_TEST_SUITE_P(Drukarki, SprzedazGotowkowa,
                         ::testing::Values(kThermal, RodzajDrukarki{"Posnet", 3, false, uruchom_posnet, {}},
                                           RodzajDrukarki{
                                               "ElzabEsc", 1, false, uruchom_elzab_esc,
                                               "Zakończenie paragonu: brak odpowiedzi na rozkaz!" + kMozliwyWydruk},
                                           RodzajDrukarki{"ElzabStx", 4, false, uruchom_elzab_stx,
                                                          "Zakończenie paragonu: Brak odpowiedzi!" + kMozliwyWydruk},
                                           RodzajDrukarki{"NovitusOverTcp", 6, true, uruchom_novitus, {}}),
                         [](const auto& info) { return std::string(info.param.nazwa); });

// The printer's cable pulled out: the sale stays saved and the operator is told so.
TEST_F(Sprzedaz, CashSaleWithoutAPrinterIsSavedAndSaysSo) {
  // Type 0 on a path that does not exist under the test root, so opening the port fails.
  ustaw("DrukarkaFiskalna", "RodzajDrukarki_1", "0");
  ustaw("DrukarkaFiskalna", "PortDrukarkiFiskalnej_1", testenv::root() + "/brak-drukarki");
  uruchom_i_zaloguj();
  ModalDriver d(20s);
  do_koszyka(d);
  d.expect("Trachunek_szcz").click("gotowka");
  zaloguj(d);
  QStringList komunikaty;
  const auto zapamietaj = [&komunikaty](QWidget* w) { komunikaty << w->findChild<QLabel*>("p")->text(); };
  // Three questions in order: the connection error naming the path, a general connection error,
  // and the note that the sale was saved without a receipt.
  for (int i = 0; i < 3; ++i) d.expect("Tpytanie").run(zapamietaj).click("bitbtn1");
  d.expect("reszta").click("HTMLButton1");
  sprzedaj();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(komunikaty, (QStringList{"Błąd połączenia " + testenv::root() + "/brak-drukarki z drukarką!",
                                     "Błąd połączenia!", "Sprzedaż została zapisana bez paragonu fiskalnego."}));
  // N marks the receipt as not fiscalised, while payment, cash and stock are booked as in a
  // printed sale.
  EXPECT_EQ(zobacz("select SERIA, NETTO + VAT, FISKALIZACJA from DET_NAG"), "PA;19;N");
  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL"), "G;19");
  EXPECT_EQ(zobacz("select TYP, KWOTA from KASA"), "KP;19");
  EXPECT_EQ(zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID"), "1;118|3;59");
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 0);
}

// Runs once per terminal from the Terminale instantiation, always with the Thermal printer.
class SprzedazKarta : public Sprzedaz, public ::testing::WithParamInterface<RodzajTerminala> {
 protected:
  void SetUp() override {
    Sprzedaz::SetUp();
    drukarka = podlacz_drukarke(kThermal);
    // The simulated terminal is started for 1900 grosze, the 19,00 bill.
    terminal = GetParam().uruchom(1900);
    ustaw_terminal(terminal->protokol(), terminal->adres(), terminal->port());
    // Besides protocol, address and port, each terminal supplies its own extra settings string.
    ustaw("Program", "TerminalKartPlatniczychDane", terminal->dane());
  }
  std::unique_ptr<DrukarkaDrogi> drukarka;
  std::unique_ptr<TerminalDrogi> terminal;
};

TEST_P(SprzedazKarta, CardSaleIsPaidOnTheTerminalSavedAndPrinted) {
  uruchom_i_zaloguj();
  ModalDriver d(20s);
  do_koszyka(d);
  d.expect("Trachunek_szcz").run(suma("19,00")).click("karta");
  zaloguj(d);
  // The card dialog opens prefilled with the whole bill.
  d.expect("Tplat_karta")
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLineEdit*>("kwota")->text(), QStringLiteral("19,00")); })
      .click("potwierdz");
  sprzedaj();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(terminal->bledy().isEmpty()) << terminal->bledy().join(" / ").toStdString();
  // kwota_w_prosbie formats 1900 as each protocol writes it. Polcard gives "|000000001900|" (12
  // digits, zero-padded), Paytel "|1900|", Pep a fixed prefix and "00001900".
  EXPECT_TRUE(terminal->prosba_o_platnosc().contains(GetParam().kwota_w_prosbie(1900)))
      << terminal->prosba_o_platnosc().toStdString();

  EXPECT_EQ(zobacz("select SERIA, NETTO + VAT, FISKALIZACJA from DET_NAG"), "PA;19;T");
  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL"), "K;19");
  // The terminal's approval belongs to the receipt; no cash came in.
  EXPECT_EQ(zobacz("select p.STATUS, p.KWOTA, p.RODZAJ from KARTA_POTW_ZAPL p join DET_NAG n on n.ID = p.ID_POW"),
            "T;19;P");
  // A card sale makes no KASA row, unlike the cash sale's KP.
  EXPECT_EQ(jeden("select count(*) from KASA").toInt(), 0);
  EXPECT_EQ(zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID"), "1;118|3;59");
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 0);

  const QList<ParagonDrukarki> paragony = drukarka->paragony();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].suma, 1900);
  EXPECT_EQ(paragony[0].platnosci, QStringList{"karta 1900"});
}

// The terminal refuses the card; the customer pays the card part in cash from the card dialog.
TEST_F(Sprzedaz, RefusedCardIsPaidInCashFromTheCardDialog) {
  const auto drukarka = podlacz_drukarke(kThermal);
  sim::PolcardTerminal terminal;
  // The simulator is scripted to decline a 1900-grosze request.
  terminal.play(sim::PolcardTerminal::declining(1900, "1000"));
  ustaw_terminal("POLCARD", "127.0.0.1", terminal.port());
  uruchom_i_zaloguj();
  ModalDriver d(20s);
  do_koszyka(d);
  d.expect("Trachunek_szcz").click("karta");
  zaloguj(d);
  QString odmowa;
  d.expect("Tplat_karta").click("potwierdz");
  d.expect("Tpytanie").run(zapamietaj_tekst(odmowa)).click("bitbtn1");
  // The refused card's dialog stays open. "nagotowke" there turns the amount into cash and leads
  // to the change window.
  d.expect("Tplat_karta").click("nagotowke");
  d.expect("reszta").click("HTMLButton1");
  sprzedaj();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(odmowa, QStringLiteral("Płatność odrzucona!"));

  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL"), "G;19");
  EXPECT_EQ(zobacz("select TYP, KWOTA from KASA"), "KP;19");
  // The refused attempt is still recorded, with status N and the 19 that was asked for.
  EXPECT_EQ(zobacz("select STATUS, KWOTA from KARTA_POTW_ZAPL"), "N;19");
  const QList<ParagonDrukarki> paragony = drukarka->paragony();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].platnosci, QStringList{"gotówka 1900"});
}

// The terminal authorises twice the bill: the operator hears both amounts, the card dialog
// waits for them instead of closing, and no receipt books less than the card gave.
TEST_F(Sprzedaz, TerminalAuthorisingMoreThanTheBillIsToldAndNothingIsBookedForLess) {
  const auto drukarka = podlacz_drukarke(kThermal);
  sim::PaytelTerminal terminal;
  sim::PaytelTerminal::Behaviour b;
  // 3800 grosze, twice the 1900 requested.
  b.authorised = QStringLiteral("3800");
  terminal.setBehaviour(b);
  ustaw_terminal("PAYTEL", "127.0.0.1", terminal.port());
  uruchom_i_zaloguj();
  ModalDriver d(30s);
  do_koszyka(d);
  d.expect("Trachunek_szcz").click("karta");
  zaloguj(d);
  QString nadwyzka, pobrano;
  d.expect("Tplat_karta").click("potwierdz");
  // The first question reports the authorised and requested amounts and that the first exceeds the
  // bill.
  d.expect("Tpytanie").run(zapamietaj_tekst(nadwyzka)).click("bitbtn1");
  d.expect("Tplat_karta")
      .run([](QWidget* w) {
        // The dialog stays open showing what the terminal took, 38,00, rather than closing on a
        // paid bill.
        EXPECT_EQ(w->findChild<QLabel*>("zaplacono")->text(), QStringLiteral("Zapłacono: 38,00 zł"));
      })
      .click("pomin");
  // Skipping leads to the second question: the card was charged 38,00 and the sale was not saved.
  d.expect("Tpytanie").run(zapamietaj_tekst(pobrano)).click("bitbtn1");
  // Image1 closes the bill window. The presses below then run the script, and sprzedaj() is not
  // used because the receipt picture stays filled.
  d.expect("Trachunek_szcz").click("Image1");
  kategoria(kNapoje);
  kategoria(kSoki);
  paragon();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(nadwyzka.startsWith(QStringLiteral("Terminal autoryzował kwotę 38,00 zł, a wysłano 19,00 zł.")))
      << nadwyzka.toStdString();
  EXPECT_TRUE(nadwyzka.contains(QStringLiteral("więcej niż wynosi rachunek (19,00 zł)"))) << nadwyzka.toStdString();
  EXPECT_EQ(pobrano, QStringLiteral("Terminal pobrał z karty 38,00 zł. Sprzedaż nie została zapisana."));

  // The terminal's approval is kept as it gave it; nothing was booked and the bill waits.
  EXPECT_EQ(zobacz("select STATUS, KWOTA from KARTA_POTW_ZAPL"), "T;38");
  EXPECT_EQ(jeden("select count(*) from DET_NAG").toInt(), 0);
  EXPECT_EQ(jeden("select count(*) from KASA").toInt(), 0);
  // Both basket lines wait for another payment.
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 2);
  EXPECT_TRUE(drukarka->paragony().isEmpty());
}

// Each terminal's starter and its formatter of the requested amount, used by the card-sale test.
INSTANTIATE_TEST_SUITE_P(
    Terminale, SprzedazKarta,
    ::testing::Values(RodzajTerminala{"Polcard", [](qint64 g) { return std::make_unique<PolcardDrogi>(g); },
                                      [](qint64 g) { return QStringLiteral("|%1|").arg(g, 12, 10, QLatin1Char('0')); }},
                      RodzajTerminala{"Paytel", [](qint64) { return std::make_unique<PaytelDrogi>(); },
                                      [](qint64 g) { return QStringLiteral("|%1|").arg(g); }},
                      RodzajTerminala{
                          "Pep", [](qint64) { return std::make_unique<PepDrogi>(); },
                          [](qint64 g) { return QStringLiteral("DF020521%1").arg(g, 8, 10, QLatin1Char('0')); }}),
    [](const auto& info) { return std::string(info.param.nazwa); });

// Pass payments print on the Thermal printer.
class SprzedazKarnetem : public Sprzedaz {
 protected:
  void SetUp() override {
    Sprzedaz::SetUp();
    drukarka = podlacz_drukarke(kThermal);
  }
  std::unique_ptr<DrukarkaDrogi> drukarka;
};

// Pass 1002 holds 50.00; with its 5 % off, taken from each unit's price in whole grosze,
// eight Coca-Colas (6.17) and a juice (5.70) come to 55.06.
TEST_F(SprzedazKarnetem, PassPaysItsBalanceAndTheSurchargeGoesInCash) {
  // Without the discount 8 × 6.50 + 6.00 = 58.00. With it, 6.50 × 0.95 = 6.175 becomes 6.17 and
  // 6.00 becomes 5.70, so 8 × 6.17 + 5.70 = 55.06, and 55.06 − 50.00 = 5.06 is left to pay.
  uruchom_i_zaloguj();
  ModalDriver d(20s);
  do_koszyka(d, "8");
  // The bill window shows 58,00, before the pass discount.
  d.expect("Trachunek_szcz").run(suma("58,00")).click("karnet");
  // The pass is found by its number and then settled.
  testokna::wpisz_karnet(d.expect("Tkarnety_form"), "1002").click("szukaj").click("karnet_rozlicz");
  zaloguj(d);
  // The surcharge window shows the 5,06 the pass did not cover.
  d.expect("TDoplata")
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLabel*>("Label2")->text(), QStringLiteral("5,06")); })
      .click("wyb_kar");  // the button with the coin and the word Gotówka
  sprzedaj();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();

  EXPECT_EQ(zobacz("select SERIA, NETTO + VAT, FISKALIZACJA from DET_NAG"), "PA;55.06;T");
  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL order by RODZAJ"), "G;5.06|R;50");
  EXPECT_EQ(zobacz("select k.TYP, k.KWOTA from KASA k join DET_NAG n on n.ID = k.ID_TRANZAKCJI"), "KP;5.06");
  // The pass's balance is used up to 0.
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where NUMER = 1002").toInt(), 0);
  EXPECT_EQ(zobacz("select p.RODZAJ, k.NUMER from KARNET_PLATNOSCI p join KARNET_KWOTOWY k on k.ID = p.ID_KARNETU "
                   "join DET_NAG n on n.ID = p.ID_POWIAZANE"),
            "P;1002");
  // 120 − 8 = 112 colas and 60 − 1 = 59 juices.
  EXPECT_EQ(zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID"), "1;112|3;59");
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 0);

  const QList<ParagonDrukarki> paragony = drukarka->paragony();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].suma, 5506);
  // The pass's 5000 grosze and the 506 in cash together make the 5506 total.
  EXPECT_EQ(paragony[0].platnosci, (QStringList{"gotówka 506", "karnet 5000"}));
}

// The same sale with the surcharge paid by card on the terminal.
TEST_F(SprzedazKarnetem, SurchargeByCardIsPaidOnTheTerminal) {
  // The simulator expects 506 grosze, only the surcharge, not the whole bill.
  PolcardDrogi terminal(506);
  ustaw_terminal(terminal.protokol(), terminal.adres(), terminal.port());
  uruchom_i_zaloguj();
  ModalDriver d(20s);
  do_koszyka(d, "8");
  d.expect("Trachunek_szcz").click("karnet");
  testokna::wpisz_karnet(d.expect("Tkarnety_form"), "1002").click("szukaj").click("karnet_rozlicz");
  zaloguj(d);
  d.expect("TDoplata").click("wyb_got");  // the button with the card and the word Karta
  d.expect("Tplat_karta")
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLineEdit*>("kwota")->text(), QStringLiteral("5,06")); })
      .click("potwierdz");
  sprzedaj();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  // Polcard writes the amount as 12 zero-padded digits between bars.
  EXPECT_TRUE(terminal.prosba_o_platnosc().contains("|000000000506|")) << terminal.prosba_o_platnosc().toStdString();

  // The surcharge is booked as card (K) and the balance as pass (R), with no KASA row for the card
  // part.
  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL order by RODZAJ"), "K;5.06|R;50");
  EXPECT_EQ(jeden("select count(*) from KASA").toInt(), 0);
  EXPECT_EQ(zobacz("select p.STATUS, p.KWOTA from KARTA_POTW_ZAPL p join DET_NAG n on n.ID = p.ID_POW"), "T;5.06");
  EXPECT_EQ(jeden("select KWOTA_DO_WYKORZYSTANIA from KARNET_KWOTOWY where NUMER = 1002").toInt(), 0);
  const QList<ParagonDrukarki> paragony = drukarka->paragony();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].platnosci, (QStringList{"karta 506", "karnet 5000"}));
}

// The POSNET printer prints the confirmation of a room charge when the workstation asks for it.
class NaPokoj : public Sprzedaz {
 protected:
  void SetUp() override {
    Sprzedaz::SetUp();
    // A Posnet simulator on a pseudo-terminal, set up as type 3 at its path.
    drukarka = sim::PosnetPrinter::pty();
    ustaw("DrukarkaFiskalna", "RodzajDrukarki_1", "3");
    ustaw("DrukarkaFiskalna", "PortDrukarkiFiskalnej_1", drukarka->path());
    // This flag makes the room charge print a confirmation form instead of a receipt.
    ustaw("DrukarkaFiskalna", "DrukujPotwierdznieGdyNaPokoj_1", "1");
  }
  std::unique_ptr<sim::PosnetPrinter> drukarka;
};

// Lewandowski Krzysztof stays in room 102 with a limit of 300.00.
TEST_F(NaPokoj, RoomChargeMovesTheGoodsToTheStayingPatient) {
  uruchom_i_zaloguj();
  ModalDriver d(20s);
  do_koszyka(d);
  d.expect("Trachunek_szcz").run(suma("19,00")).click("pokoj");
  // "lew" is typed into the search field to find the patient.
  d.expect("Twybor_kuracjusza").type("Edit1", "lew").click("bitbtn1");
  d.expect("Tiden_wiz")
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLabel*>("nz")->text(), QStringLiteral("Lewandowski Krzysztof")); })
      .click("Image1");
  zaloguj(d);
  QString pytanie;
  // The first question offers a copy. Answering it with bitbtn1 leads to the two forms checked
  // below.
  d.expect("Tpytanie").run(zapamietaj_tekst(pytanie)).click("bitbtn1");
  QString przeniesc;
  d.expect("Tpytanie").run(zapamietaj_tekst(przeniesc)).click("bitbtn1");
  sprzedaj();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytanie, QStringLiteral("Wydrukować kopię potwierdzenia?"));
  EXPECT_EQ(przeniesc, QStringLiteral("Przenieść towary na koszyk Krzysztof Lewandowski?"));

  // The goods move to the patient's basket with their counts, prices and the operator who sold
  // them.
  EXPECT_EQ(zobacz("select NAZWA, ILOSC, CENA, OPERATOR from KURACJUSZE_KOSZYK where ID_KURACJUSZA = 3 order by NAZWA"),
            "Coca-Cola 0,33 l;2;6.5;Kowalska Anna|Sok pomarańczowy 0,2 l;1;6;Kowalska Anna");
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 0);
  // A room charge saves no receipt.
  EXPECT_EQ(jeden("select count(*) from DET_NAG").toInt(), 0);
  // The goods left the warehouse with the basket and stay out with the patient.
  EXPECT_EQ(zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID"), "1;118|3;59");
  // The stock links are retyped to K and point at the patient's basket lines.
  EXPECT_EQ(zobacz("select i.TYP_DOK, i.ID_MAG, i.ILOSC from MAGAZYN_IDENTF_DOK i join KURACJUSZE_KOSZYK k on k.ID = "
                   "i.ID_DOK_POZ and k.ID_MAG = i.ID_MAG and k.ID_KURACJUSZA = 3 order by i.ID_MAG"),
            "K;1;2|K;3;1");
  EXPECT_EQ(jeden("select count(*) from MAGAZYN_IDENTF_DOK where TYP_DOK in ('S', 'T')").toInt(), 0);
  // No receipt: the confirmation and its copy, naming the patient, the room and the goods.
  EXPECT_TRUE(drukarka->receipts().isEmpty());
  const QList<sim::PosnetForm> formy = drukarka->forms();
  // Two forms: the confirmation and its copy.
  ASSERT_EQ(formy.size(), 2);
  for (const sim::PosnetForm& f : formy) {
    QStringList linie;
    for (const auto& [rodzaj, tekst] : f.lines) linie << tekst;
    EXPECT_EQ(f.number, 42);
    // Each form names the patient and the room, the station and the operator, then each good with
    // its count and price, the 19,00 total and the patient's name again, ending with an empty
    // line.
    EXPECT_EQ(linie, (QStringList{"Krzysztof Lewandowski  Pokój: 102", "BAR1", "Kowalska Anna", kCola,
                                  "2 szt. x 6,50 zł = 13,00 zł", kSok, "1 szt. x 6,00 zł = 6,00 zł", "19,00 zł",
                                  "Krzysztof Lewandowski", ""}));
  }
}

}  // namespace
}  // namespace drogi
