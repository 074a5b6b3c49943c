// A restaurant table from the first order to the last payment, through the program's windows:
// desserts and drinks ordered to table 1, the desserts sent to the kitchen printer, the drinks
// moved to table 2, one cheesecake split off onto a sub-bill of its own, both sub-bills paid
// in cash on the fiscal printer; the day ends only after table 2 is paid too.
#include "tests/drogi/DrogiStolikaIRaportu.h"

#include <gtest/gtest.h>

using drogi::dotknij;
using drogi::siatka;
using platform::ui::ModalDriver;

namespace {

// The tables the tables screen shows taken.
std::string zajete(QWidget* stoliki) {
  QStringList z;
  for (int w = 1; w <= 7; ++w)
    for (int k = 1; k <= 7; ++k) {
      const QString nazwa = QStringLiteral("l%1%2").arg(w).arg(k);
      if (ModalDriver::find(stoliki, nazwa)->property("zajety").toBool()) z << nazwa;
    }
  return z.join(',').toStdString();
}

class DrogaStolika : public drogi::DrogiStolikaIRaportu {
 protected:
  void SetUp() override {
    DrogiStolikaIRaportu::SetUp();
    // The station refuses to end the day while a waiter's table is unpaid.
    zapisz_rej_string(drogi::kKluczDrog, QStringLiteral("OstreliaPXD"), QStringLiteral("SprawdzanieRozliczeniaStolikow"),
                      QStringLiteral("1"));
  }
  // Table 1 gets the rows typed on a category's list: {row, count} touched in turn.
  void zamow_na_stolik_1(int kategoria, std::vector<std::pair<int, int>> wiersze) {
    drogi::Skrypt d;
    d.expect(QStringLiteral("Tlista"));
    for (const auto& [wiersz, ile] : wiersze) {
      d.run([w = wiersz](QWidget* o) { dotknij(siatka(o, "produkty"), w, 0); });
      d.click(QStringLiteral("JvTransparentButton%1").arg(ile));
    }
    d.click(QStringLiteral("dodaj_rachunek"));
    d.expect(QStringLiteral("Tr_edycja")).click(QStringLiteral("l11"));
    akcja(d, PXD_brimal->przycisk_kategorii(kategoria));
  }
  std::string koszyk() {
    return zapytaj("select STOLIK, NAZWA, ILOSC, coalesce(PODRACHUNEK, '-'), trim(iif(WYDRUK_NR is null, 'nowa', 'w kuchni')) "
                   "from PXD_KOSZYK order by STOLIK, ID");
  }
};

TEST_F(DrogaStolika, OrderedSentToTheKitchenMovedSplitAndPaidBeforeTheDayEnds) {
  const std::string stany_przed = zapytaj("select ILOSC from MAGAZYN where ID = 1");
  std::string numer_bonu, koszyk_po_stoliku_1, ilosc_po_stoliku_1, powiazania_po_stoliku_1;
  uruchom([&] {
    // Category 8, desserts: 2 cheesecakes and 1 apple pie; category 3, drinks: 3 Coca-Colas.
    zamow_na_stolik_1(8, {{0, 2}, {1, 1}});
    zamow_na_stolik_1(3, {{0, 3}});
    EXPECT_EQ(koszyk(), "1;Sernik;2;-;nowa|1;Szarlotka na ciepło;1;-;nowa|1;Coca-Cola 0,33 l;3;-;nowa");

    {
      drogi::Skrypt d;
      d.expect(QStringLiteral("Tr_edycja"))
          .run([](QWidget* o) { EXPECT_EQ(zajete(o), "l11"); })
          .click(QStringLiteral("l11"));
      // The kitchen order of the new lines.
      d.expect(QStringLiteral("Trachunek_szcz")).click(QStringLiteral("zm_kucnia"));
      d.expect(QStringLiteral("Tdok_wyd")).click(QStringLiteral("drukuj_nowe"));
      d.expect(QStringLiteral("Tpytanie"))
          .run([](QWidget* o) { EXPECT_EQ(ModalDriver::find(o, "p")->property("text").toString().trimmed(), "Wydrukowano zamówienie"); })
          .click(QStringLiteral("bitbtn1"));
      d.expect(QStringLiteral("Trachunek_szcz")).run([&](QWidget*) {
        EXPECT_EQ(koszyk(), "1;Sernik;2;-;w kuchni|1;Szarlotka na ciepło;1;-;w kuchni|1;Coca-Cola 0,33 l;3;-;nowa");
        numer_bonu = zapytaj("select list(distinct WYDRUK_NR) from PXD_KOSZYK");
      });
      // The ticked drinks go to table 2.
      d.run([](QWidget* o) { dotknij(siatka(o, "rachunek_wykaz"), 2, 0); }).click(QStringLiteral("przenies"));
      d.expect(QStringLiteral("Tpytanie"))
          .run([](QWidget* o) { EXPECT_EQ(ModalDriver::find(o, "p")->property("text").toString(), "Czy przenieść 1 pozycję?"); })
          .click(QStringLiteral("bitbtn1"));
      d.expect(QStringLiteral("Tr_edycja")).click(QStringLiteral("l12"));
      // One cheesecake split off and put on sub-bill 2.
      d.expect(QStringLiteral("Trachunek_szcz")).run([](QWidget* o) { dotknij(siatka(o, "rachunek_wykaz"), 0, 5); });
      d.expect(QStringLiteral("Tpodz_poz")).click(QStringLiteral("wydziel"));
      d.expect(QStringLiteral("Trachunek_szcz")).run([&](QWidget* o) {
        EXPECT_EQ(koszyk(), "1;Sernik;1;-;w kuchni|1;Szarlotka na ciepło;1;-;w kuchni|1;Sernik;1;-;w kuchni|"
                            "2;Coca-Cola 0,33 l;3;-;nowa");
        dotknij(siatka(o, "rachunek_wykaz"), 2, 8);
      });
      d.run([&](QWidget*) {
        EXPECT_EQ(koszyk(), "1;Sernik;1;-;w kuchni|1;Szarlotka na ciepło;1;-;w kuchni|1;Sernik;1;2;w kuchni|"
                            "2;Coca-Cola 0,33 l;3;-;nowa");
      });
      // The current line's sub-bill paid, then the rest.
      for (const char* kwota : {"13,00", "27,00"}) {
        d.click(QStringLiteral("gotowka"));
        drogi::zaloguj(d);
        // The change window starts from the amount of the receipt just saved.
        d.expect(QStringLiteral("reszta"))
            .run([kwota](QWidget* o) { EXPECT_EQ(ModalDriver::find(o, "zo_zaplaty")->property("text").toString(), kwota); })
            .click(QStringLiteral("HTMLButton1"));
        if (std::string(kwota) == "13,00")
          d.expect(QStringLiteral("Trachunek_szcz")).run([](QWidget* o) { dotknij(siatka(o, "rachunek_wykaz"), 0, 1); });
      }
      // The bill closed with its last line; the tables screen shows table 2 taken.
      d.expect(QStringLiteral("Tr_edycja")).run([](QWidget* o) { EXPECT_EQ(zajete(o), "l12"); }).click(QStringLiteral("Image1"));
      akcja(d, PXD_brimal->JvTransparentButton1);
    }
    koszyk_po_stoliku_1 = koszyk();
    ilosc_po_stoliku_1 = zapytaj("select ILOSC from MAGAZYN where ID = 1");
    powiazania_po_stoliku_1 =
        zapytaj("select L.TYP_DOK, L.ID_MAG, L.ILOSC from MAGAZYN_IDENTF_DOK L join PXD_KOSZYK K on K.ID = L.ID_DOK_POZ");

    // The day cannot end while table 2 is unpaid.
    {
      drogi::Skrypt z;
      z.expect(QStringLiteral("Tpytanie")).click(QStringLiteral("bitbtn1"));
      z.expect(QStringLiteral("Tpytanie"))
          .run([](QWidget* o) {
            EXPECT_EQ(ModalDriver::find(o, "p")->property("text").toString(),
                      "Nie rozliczono wszystkich stolików. Nie można zamknąć!");
          })
          .click(QStringLiteral("bitbtn1"));
      akcja(z, PXD_brimal->Image1);
      EXPECT_TRUE(PXD_brimal->isVisible());
    }

    // Table 2 paid; then the exit goes through.
    drogi::Skrypt p;
    p.expect(QStringLiteral("Tr_edycja")).click(QStringLiteral("l12"));
    p.expect(QStringLiteral("Trachunek_szcz")).click(QStringLiteral("gotowka"));
    drogi::zaloguj(p);
    p.expect(QStringLiteral("reszta")).click(QStringLiteral("HTMLButton1"));
    p.expect(QStringLiteral("Tr_edycja")).run([](QWidget* o) { EXPECT_EQ(zajete(o), ""); }).click(QStringLiteral("Image1"));
    akcja(p, PXD_brimal->JvTransparentButton1);
  });

  // Table 1 paid, table 2 kept the drinks with their stock booked on the moved line.
  EXPECT_EQ(koszyk_po_stoliku_1, "2;Coca-Cola 0,33 l;3;-;nowa");
  EXPECT_EQ(ilosc_po_stoliku_1, std::to_string(std::stoi(stany_przed) - 3));
  EXPECT_EQ(powiazania_po_stoliku_1, "S;1;3");
  // Then table 2 was paid: no basket is left and the drinks' stock went with the receipt.
  EXPECT_EQ(koszyk(), "");
  EXPECT_EQ(zapytaj("select ILOSC from MAGAZYN where ID = 1"), ilosc_po_stoliku_1);
  EXPECT_EQ(zapytaj("select L.TYP_DOK, L.ID_MAG, L.ILOSC from MAGAZYN_IDENTF_DOK L join DET_POZ P on P.ID = L.ID_DOK_POZ "
                    "where L.TYP_DOK = 'D'"),
            "D;1;3");
  // Two receipts, each paid in cash with its cash document.
  EXPECT_EQ(zapytaj("select N.NR, N.SERIA, N.BRUTTO, N.FISKALIZACJA, "
                    "(select list(P.NAZWA || ' x' || cast(P.ILOSC as integer), ', ') from DET_POZ P where P.ID_NAG = N.ID), "
                    "(select list(L.RODZAJ || ' ' || L.KWOTA) from DET_NAG_PL L where L.ID_NAG = N.ID), "
                    "(select list(K.TYP || ' ' || K.KWOTA) from KASA K where K.ID_TRANZAKCJI = N.ID and K.TYP_TRANZAKCJI = 'PD') "
                    "from DET_NAG N order by N.ID"),
            "1;PA;13;T;Sernik x1;G 13.00;KP 13.00|2;PA;27;T;Sernik x1, Szarlotka na ciepło x1;G 27.00;KP 27.00|"
            "3;PA;19.5;T;Coca-Cola 0,33 l x3;G 19.50;KP 19.50");
  // The fiscal printer printed both.
  const auto paragony = drukarka->receipts();
  ASSERT_EQ(paragony.size(), 3);
  EXPECT_EQ(paragony[0].total, 1300);
  EXPECT_EQ(paragony[0].cash, 1300);
  EXPECT_EQ(paragony[1].total, 2700);
  ASSERT_EQ(paragony[1].lines.size(), 2);
  EXPECT_EQ(paragony[1].lines[1].name, "Szarlotka na ciepło");
  EXPECT_EQ(paragony[1].lines[1].letter, "B");
  EXPECT_EQ(paragony[2].total, 1950);
  EXPECT_EQ(paragony[2].lines[0].letter, "A");
  // One kitchen ticket with the desserts and not the drinks.
  const auto zadania = drogi::zadania_kolejki("KUCHNIA");
  ASSERT_EQ(zadania.size(), 1) << qPrintable(cups.log());
  // Its job's title carries the number of the ticket's record.
  EXPECT_EQ(zadania[0].tytul, "Zamówienie na kuchnię (bon BAR1/1)");
  EXPECT_EQ(zadania[0].stan, IPP_JSTATE_COMPLETED) << qPrintable(cups.log());
  const QString bon = drogi::tekst_pdf(cups.outputFile(QStringLiteral("KUCHNIA")));
  // The ticket bears the number its lines were marked with.
  EXPECT_TRUE(bon.contains(QStringLiteral("ZAMÓWIENIE %1\n").arg(QString::fromStdString(numer_bonu)))) << bon.toStdString();
  EXPECT_TRUE(bon.contains("2 x Sernik") && bon.contains("1 x Szarlotka na ciepło")) << bon.toStdString();
  EXPECT_FALSE(bon.contains("Coca-Cola")) << bon.toStdString();
}

}  // namespace
