// A receipt whose printing the sale could not settle is settled from the sales history: the
// operator finds it missing on the printer, and it is printed there now.
#include "tests/drogi/DrogiStolikaIRaportu.h"

#include "platform/core/Clock.h"

#include <gtest/gtest.h>

using drogi::dotknij;
using drogi::siatka;
using platform::ui::ModalDriver;

namespace {

class DrogaNiepewnegoParagonu : public drogi::DrogiStolikaIRaportu {};

TEST_F(DrogaNiepewnegoParagonu, AReceiptTheSaleCouldNotSettleIsPrintedFromTheHistory) {
  // The closing never reaches the printer's works, and the printer cannot be asked after it.
  drukarka->failNth(QStringLiteral("$x"), 1, sim::ThermalPrinter::kNoReply);
  drukarka->failNth(QStringLiteral("ENQ"), 1, sim::ThermalPrinter::kNoReply);
  platform::clock::setTimeScale(0.1);  // the driver's waits for the lost answers
  QStringList komunikaty;
  const auto zapamietaj = [&komunikaty](QWidget* o) { komunikaty << ModalDriver::find(o, "p")->property("text").toString(); };
  std::string w_trakcie;
  uruchom([&] {
    {
      // Category 3, drinks: one Coca-Cola on the counter receipt, cash.
      drogi::Skrypt d(std::chrono::seconds(60));
      d.expect(QStringLiteral("Tlista")).click(QStringLiteral("wystaw"));
      d.expect(QStringLiteral("Trachunek_szcz")).click(QStringLiteral("gotowka"));
      drogi::zaloguj(d);
      d.expect(QStringLiteral("Tpytanie")).run(zapamietaj).click(QStringLiteral("bitbtn1"));
      d.expect(QStringLiteral("Tpytanie")).run(zapamietaj).click(QStringLiteral("bitbtn1"));
      d.expect(QStringLiteral("reszta")).click(QStringLiteral("HTMLButton1"));
      akcja(d, PXD_brimal->przycisk_kategorii(3));
    }
    w_trakcie = zapytaj("select FISKALIZACJA from DET_NAG");
    drogi::Skrypt d;
    d.expect(QStringLiteral("This_lista")).run([](QWidget* o) { dotknij(siatka(o, "sprzedaz_lista"), 0, 0); });
    // Not on the printer; printed now.
    d.expect(QStringLiteral("Tpytanie")).run(zapamietaj).click(QStringLiteral("bitbtn2"));
    d.expect(QStringLiteral("Tpytanie")).run(zapamietaj).click(QStringLiteral("bitbtn1"));
    d.expect(QStringLiteral("This_lista")).click(QStringLiteral("wyjdz1"));
    akcja(d, PXD_brimal->historia_sprzedazy);
  });
  EXPECT_EQ(w_trakcie, "?");
  ASSERT_EQ(komunikaty.size(), 4) << komunikaty.join('|').toStdString();
  EXPECT_TRUE(komunikaty[1].startsWith("Sprzedaż została zapisana. Paragon fiskalny mógł zostać wydrukowany"))
      << komunikaty[1].toStdString();
  EXPECT_TRUE(komunikaty[2].endsWith("jest wydrukowany?")) << komunikaty[2].toStdString();
  EXPECT_TRUE(komunikaty[3].endsWith("wydrukować go teraz na drukarce fiskalnej?")) << komunikaty[3].toStdString();
  // Printed once, now, and on record as printed; the journal says who settled it and how.
  const auto paragony = drukarka->receipts();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].total, 650);
  EXPECT_EQ(zapytaj("select FISKALIZACJA from DET_NAG"), "T");
  EXPECT_EQ(zapytaj("select count(*) from HISTORIA where GDZIE = 'HISTORIA SPRZEDAŻY' and CO_ZROBIONO containing "
                    "'wydrukowany ponownie'"),
            "1");
}

}  // namespace
