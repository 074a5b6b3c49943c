// A counter sale paid in cash, then found to have been paid by card: the sales history opens
// the payment-change window for it and the cash goes out of the cash book again.
#include "tests/drogi/DrogiStolikaIRaportu.h"

#include "reports/podglad_wydruku.h"
#include "tests/sim/PolcardTerminal.h"

#include <QDate>

#include <gtest/gtest.h>

using drogi::dotknij;
using drogi::siatka;
using platform::ui::ModalDriver;

namespace {

class DrogaZmianyPlatnosci : public drogi::DrogiStolikaIRaportu {
 protected:
  void SetUp() override {
    DrogiStolikaIRaportu::SetUp();
    // The workstation's card terminal: a change of the payment form must not charge the card.
    const std::pair<const char*, QString> t[] = {{"TerminalKartPlatniczychProtokol", QStringLiteral("POLCARD")},
                                                 {"TerminalKartPlatniczychIP", QStringLiteral("127.0.0.1")},
                                                 {"TerminalKartPlatniczychPORT", QString::number(terminal.port())}};
    for (const auto& [nazwa, wartosc] : t)
      zapisz_rej_string(drogi::kKluczDrog, QStringLiteral("Program"), QString::fromLatin1(nazwa), wartosc);
  }
  sim::PolcardTerminal terminal;
};

TEST_F(DrogaZmianyPlatnosci, ACashReceiptBecomesACardReceiptWithItsCashDisbursement) {
  QString raport;
  uruchom([&] {
    // Category 3, drinks: one Coca-Cola on the counter receipt, cash.
    sprzedaj_za_gotowke(3);
    EXPECT_EQ(zapytaj("select L.RODZAJ, L.KWOTA from DET_NAG_PL L"), "G;6.5");

    drogi::Skrypt d;
    d.expect(QStringLiteral("This_lista")).run([](QWidget* o) { dotknij(siatka(o, "sprzedaz_lista"), 0, 3); });
    d.expect(QStringLiteral("Tplat_zm"))
        .run([](QWidget* o) {
          EXPECT_EQ(ModalDriver::find(o, "gotowka")->property("text").toString(), "6,50 zł");
          EXPECT_EQ(ModalDriver::find(o, "karta")->property("text").toString(), "0,00 zł");
        })
        .click(QStringLiteral("zamien"))
        .run([](QWidget* o) { EXPECT_EQ(ModalDriver::find(o, "karta")->property("text").toString(), "6,50 zł"); })
        .click(QStringLiteral("zatwierdz"));
    d.expect(QStringLiteral("Tpytanie"))
        .run([](QWidget* o) {
          EXPECT_EQ(ModalDriver::find(o, "p")->property("text").toString(), "Czy na pewno chcesz zmienić formę płatności?");
        })
        .click(QStringLiteral("bitbtn1"));
    // The day's report counts the receipt as paid by card now.
    d.expect(QStringLiteral("This_lista")).click(QStringLiteral("drukuj_sprzedaz"));
    d.expect(QStringLiteral("TQRStandardPreview"))
        .waitUntil(QStringLiteral("pages made"), [](QWidget* o) { return static_cast<TQRStandardPreview*>(o)->kompletny(); })
        .run([&](QWidget* o) { raport = static_cast<TQRStandardPreview*>(o)->dokument().textLines(0).join('\n'); })
        .press(QStringLiteral("QRPreview"), Qt::Key_Escape);
    d.expect(QStringLiteral("This_lista")).click(QStringLiteral("wyjdz1"));
    akcja(d, PXD_brimal->historia_sprzedazy);
  });

  // The receipt is paid by card only.
  EXPECT_EQ(zapytaj("select N.NR, N.SERIA, N.BRUTTO, L.RODZAJ, L.KWOTA from DET_NAG N join DET_NAG_PL L on L.ID_NAG = N.ID"),
            "1;PA;6.5;K;6.5");
  // The sale's cash receipt, then the change's cash disbursement with the series' cash and
  // sales accounts the other way round, each numbered in its own type.
  const QDate dzis = QDate::currentDate();
  EXPECT_EQ(zapytaj("select TYP, NR, KWOTA, KONTO_WN, KONTO_MA, SERIA, OPIS from KASA where TYP_TRANZAKCJI = 'PD' order by ID"),
            QStringLiteral("KP;1;6.5;null;null;PA;Paragon detaliczny nr 1/PA/%1/%2|"
                           "KW;1;6.5;730-1;100-1;PA;Paragon detaliczny nr 1/PA/%1/%2. Zmiana formy płatności.")
                .arg(dzis.month())
                .arg(dzis.year())
                .toStdString());
  // The cash book and the receipt buffers were told of the change.
  EXPECT_EQ(zapytaj("select count(*) from BUF_LOG where PROC = 'BUF_KASA' and ID_DOK = (select ID from KASA where TYP = 'KW')"), "1");
  EXPECT_EQ(zapytaj("select count(*) from BUF_LOG where PROC = 'BUF_DET'"), "2");
  // One fiscal receipt, of the cash sale; nothing went to the card terminal.
  const auto paragony = drukarka->receipts();
  ASSERT_EQ(paragony.size(), 1);
  EXPECT_EQ(paragony[0].total, 650);
  EXPECT_EQ(paragony[0].cash, 650);
  EXPECT_TRUE(terminal.heard().isEmpty()) << terminal.heard().join('|').toStdString();
  // Cash 0,00, card 6,50 on the report.
  EXPECT_TRUE(raport.contains(QStringLiteral("PARAGONY (wszystkie) 0,00 zł 6,50 zł 0,00 zł 0,00 zł 0,00 zł 6,50 zł")))
      << raport.toStdString();
}

}  // namespace
