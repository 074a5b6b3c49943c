// Sales from the main window to the database and the devices, as an operator makes them:
// goods from two categories, the receipt button, a payment button and its windows.

#include "tests/drogi/DrogaSprzedazy.h"
#include "tests/drogi/DrogaSprzedazyDrukarki.h"

#include <QLineEdit>

using platform::ui::ModalDriver;
using namespace std::chrono_literals;

namespace drogi {
namespace {

// Two Coca-Cola (6.50, 23 %) from "Napoje" and one orange juice (6.00, 8 %) from "Soki": 19.00.
constexpr int kNapoje = 3;
constexpr int kSoki = 4;
const QString kCola = QStringLiteral("Coca-Cola 0,33 l");
const QString kSok = QStringLiteral("Sok pomarańczowy 0,2 l");

class SprzedazGotowkowa : public DrogaSprzedazy, public ::testing::WithParamInterface<RodzajDrukarki> {
 protected:
  void SetUp() override {
    DrogaSprzedazy::SetUp();
    const RodzajDrukarki& r = GetParam();
    drukarka = r.uruchom(r.tcp);
    ustaw("DrukarkaFiskalna", "RodzajDrukarki_1", QString::number(r.rodzaj));
    if (r.tcp) {
      ustaw("DrukarkaFiskalna", "PortDrukarkiFiskalnej_1", "ETHERNET");
      ustaw("DrukarkaFiskalna", "PortDrukarkiFiskalnejEthIP_1", "127.0.0.1");
      ustaw("DrukarkaFiskalna", "PortDrukarkiFiskalnejEthPort_1", QString::number(drukarka->port()));
    } else {
      ustaw("DrukarkaFiskalna", "PortDrukarkiFiskalnej_1", drukarka->sciezka());
      ustaw("DrukarkaFiskalna", "PortDrukarkiFiskalnejSzybkosc_1", "9600");
    }
  }
  std::unique_ptr<DrukarkaDrogi> drukarka;
};

TEST_P(SprzedazGotowkowa, CashSaleIsSavedFiscalisedAndPrinted) {
  uruchom_i_zaloguj();
  const std::string stan_przed = zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID");
  ASSERT_EQ(stan_przed, "1;120|3;60");

  ModalDriver d(20s);
  do_paragonu(d, kCola, "2");
  do_paragonu(d, kSok, "1");
  d.expect("Trachunek_szcz")
      .run([](QWidget* w) { EXPECT_EQ(w->findChild<QLabel*>("Label2")->text(), QStringLiteral("19,00")); })
      .click("gotowka");
  zaloguj(d);
  QString reszta;
  d.expect("reszta")
      .click("JvTransparentButton5")
      .click("JvTransparentButton10")
      .run([&reszta](QWidget* w) { reszta = w->findChild<QLabel*>("reszta1")->text(); })
      .click("HTMLButton1");
  kategoria(kNapoje);
  kategoria(kSoki);
  paragon();
  EXPECT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(reszta, QStringLiteral("31,00 zł"));

  // The receipt, its lines and its cash, fiscalised by this operator.
  EXPECT_EQ(zobacz("select SERIA, NETTO + VAT, FISKALIZACJA, FISKALIZOWAL, ZATWIERDZIL from DET_NAG"),
            "PA;19;T;Kowalska Anna;Kowalska Anna");
  EXPECT_EQ(zobacz("select NAZWA, ILOSC, VAT_SPRZ_OPIS from DET_POZ order by NAZWA"),
            "Coca-Cola 0,33 l;2;23|Sok pomarańczowy 0,2 l;1;8");
  EXPECT_EQ(zobacz("select RODZAJ, KWOTA from DET_NAG_PL"), "G;19");
  EXPECT_EQ(zobacz("select k.TYP, k.KWOTA, k.TYP_TRANZAKCJI from KASA k join DET_NAG n on n.ID = k.ID_TRANZAKCJI"),
            "KP;19;PD");
  EXPECT_EQ(zobacz("select ID, ILOSC from MAGAZYN where ID in (1, 3) order by ID"), "1;118|3;59");
  EXPECT_EQ(jeden("select count(*) from PXD_KOSZYK").toInt(), 0);

  const QList<ParagonDrukarki> paragony = drukarka->paragony();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].pozycje, (QStringList{kCola + " x 2 = 1300", kSok + " x 1 = 600"}));
  EXPECT_EQ(paragony[0].suma, 1900);
  EXPECT_EQ(paragony[0].platnosci, QStringList{"gotówka 1900"});
}

INSTANTIATE_TEST_SUITE_P(
    Drukarki, SprzedazGotowkowa,
    ::testing::Values(RodzajDrukarki{"Thermal", 0, false, uruchom_thermal}, RodzajDrukarki{"Posnet", 3, false, uruchom_posnet},
                      RodzajDrukarki{"ElzabEsc", 1, false, uruchom_elzab_esc},
                      RodzajDrukarki{"ElzabStx", 4, false, uruchom_elzab_stx},
                      RodzajDrukarki{"NovitusOverTcp", 6, true, uruchom_novitus}),
    [](const auto& info) { return std::string(info.param.nazwa); });

}  // namespace
}  // namespace drogi
